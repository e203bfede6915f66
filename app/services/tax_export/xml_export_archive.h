#pragma once
// What the export mail needs of a finished tax export: the export's name and
// a ZIP archive of its signed files. The tax exporter provides it.
#include <QString>

class IXmlExportArchive {
 public:
  virtual ~IXmlExportArchive() = default;
  // The prefix ("Export" when empty), " XML ", then the range ("Export XML
  // 2024 Luna 03" for March 2024).
  virtual QString GetFriendlyExportName(const QString& APrefix) const = 0;
  // Packs the export folder's signed files into the archive; false with
  // AErrorMessage set when it cannot.
  virtual bool ZipFolderToFile(QString& AErrorMessage) = 0;
  // The archive the last ZipFolderToFile wrote.
  virtual QString GetResultedZipPath() const = 0;
};
