#pragma once
// The tax export: the device-signed files (".p7b") of a month, a date range
// or a range of Z reports gathered into one export folder, with the period
// summary "Perioada_raportare.p7b" when asked for, and the folder's signed
// files packed into a ZIP archive on request.
//
// Two folders in the program's folder belong to it:
// - "DailyXML", the cache of per-Z signed files: the Z-report automation
//   fills it after every new Z report, and every export looks there before
//   it asks the device;
// - "Temp_XML_Mail", the export folder of the automatic (mailed) export,
//   emptied before every automatic run.
//
// Calling order: construct, set FiscalDevice and the callbacks, call one
// range setter (any thread: it talks to the device), then Start on the main
// thread. The run goes on a QThreadPool task; OnProgress, OnError and
// OnCompleted always run on the main thread, queued in the order raised
// (the two start-up errors of Start run at once, before Start returns).
// Every started run ends with exactly one OnCompleted, unless the exporter
// is destroyed first: the run then stops before its next file and no
// callback of it runs any more.
//
// Every copy of a signed file (into the cache, and from the cache into the
// export folder) goes through "<target>.tmp" in the target's folder, is
// flushed to disk and then renamed onto the target, so no name ever shows
// part of a signed file.
#include "app/foundation/fiscal_device_intf.h"
#include "app/services/tax_export/xml_export_archive.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

enum class TXMLRangeType { XMLRangeNotSet, MonthRange, DateRange, ZRange };

enum class TAnafZExportCompletedKind { ekSuccess, ekCancelled, ekFailed };

// One progress report; each file of a run is reported before it is fetched
// and again once it is in place.
struct TAnafZExportProgress {
  int LastExtractedIndex = 0;  // files finished so far
  int Current = 0;             // 0-based position of the file being fetched
  int Total = 0;               // files of the run
  // Z-range run: the Z number (the last Z plus one for the period summary);
  // device-file run: the 1-based position of the file.
  int ZNumber = 0;
  QString FilePath;            // full path of the file being written
  bool IsCentralizator = false;  // the period summary
  QString FileName;            // device-file run: the device's file name
};

using TOnAnafZExportProgress = std::function<void(const TAnafZExportProgress&)>;
using TOnAnafZExportError = std::function<void(int AZ, const QString& AMsg)>;
using TOnAnafZExportCompleted = std::function<void(TAnafZExportCompletedKind)>;

class TAnafZExporter final : public IXmlExportArchive {
 public:
  // A manual export into a folder named after the range inside ABasePath.
  TAnafZExporter(const QString& ABasePath, bool AIncludeCentralization);
  // The automatic export: into "Temp_XML_Mail", with the period summary.
  static std::unique_ptr<TAnafZExporter> CreateAutomatic();
  ~TAnafZExporter() override;
  TAnafZExporter(const TAnafZExporter&) = delete;
  TAnafZExporter& operator=(const TAnafZExporter&) = delete;

  // The file name of a Z's signed file when the device gives none:
  // "Z%.4d.p7b" ("Z0042.p7b").
  static QString XMLFileNameForZ(int AZNumber);
  // "DailyXML" in the program's folder, created when missing (the path is
  // returned even when it cannot be created).
  static QString GetDailyXMLPath();
  // OutPath: "Temp_XML_Mail" in the program's folder, deleted with its
  // contents when it exists and made again. False with AErrorMessage when
  // that fails.
  static bool GetPathAndPrepareTempMailStorage(QString& AOutPath, QString& AErrorMessage);

  // The range setters. Each answers false with AErrorMessage when the range
  // cannot be exported; the exporter then has no range (Start reports
  // "XMLRangeNotSet"). A month or date range is resolved on the device, under
  // the global device lock, into a Z range, or into the device's own file
  // list when its profile exports by date.
  bool SetXMLRangeMonth(int AMonth, int AYear, QString& AErrorMessage);
  bool SetXMLRangeDate(const QDateTime& AStartDate, const QDateTime& AStopDate,
                       QString& AErrorMessage);
  bool SetXMLRangeZ(int AStartZ, int AStopZ, QString& AErrorMessage);

  // APrefix ("Export" when empty), " XML ", then the range: "2024 Luna 03",
  // "Perioada_01.03.2024-31.03.2024" or "Interval Z 10-20".
  QString GetFriendlyExportName(const QString& APrefix) const override;

  // Makes the folder the run fills (FinalDestinationFolder). Manual: the
  // base folder is made when missing, and the range's folder inside it is
  // deleted with its contents and made again. Automatic: see
  // GetPathAndPrepareTempMailStorage.
  bool CreateDestinationFolder(QString& AErrorMessage);
  // The manual export's folders as CreateDestinationFolder makes them, from
  // values only, so that a caller makes them where its window does not
  // wait (the folder may lie on a share that stops answering): ABasePath
  // made when missing, and the folder AName inside it (the range's: see
  // GetFriendlyExportName) emptied, deleted and made again. AAnswered (when
  // given) is told after each call that answered. AFolder: the folder the
  // run fills (ABasePath when the base folder cannot be made).
  static bool MakeDestinationFolder(const QString& ABasePath, const QString& AName, QString& AFolder,
                                    QString& AErrorMessage, const std::function<void()>& AAnswered = {});

  // Starts the run. Does nothing while a run is under way; without a range,
  // or when the folder cannot be made, only OnError(-1, ...) follows.
  void Start();
  // Starts the run in AFolder, made by MakeDestinationFolder: as Start,
  // with no call on the folder here.
  void StartInFolder(const QString& AFolder);
  // The run stops before its next file and completes as ekCancelled.
  void Cancel();
  // True while the run's task is executing.
  bool IsRunning() const;

  // (1 with the period summary) + StopZ - StartZ + 1.
  int TotalSteps() const;

  // Packs every "*.p7b" file directly in FinalDestinationFolder into
  // "<folder>/Arhiva XML <range>.zip" (deflated, names without folders),
  // replacing an earlier archive of that name.
  bool ZipFolderToFile(QString& AErrorMessage) override;
  QString GetResultedZipPath() const override { return ResultedZipPath; }

  const QString& BasePath() const { return FBasePath; }
  int StartZ() const { return FStartZ; }
  int StopZ() const { return FStopZ; }
  bool NoZReportsInRange() const { return FNoZReportsInRange; }
  TXMLRangeType XMLRangeType() const { return FXMLRangeType; }
  bool AutomaticExport() const { return FAutomaticExport; }

  const IFiscalDevicePtr& FiscalDevice() const { return FFiscalDevice; }
  void SetFiscalDevice(IFiscalDevicePtr ADevice) { FFiscalDevice = std::move(ADevice); }

  void SetOnProgress(TOnAnafZExportProgress AHandler) { FOnProgress = std::move(AHandler); }
  void SetOnError(TOnAnafZExportError AHandler) { FOnError = std::move(AHandler); }
  void SetOnCompleted(TOnAnafZExportCompleted AHandler) { FOnCompleted = std::move(AHandler); }

  QString FinalDestinationFolder;  // the folder the run fills
  QString ResultedZipPath;         // the archive ZipFolderToFile wrote

  // Shared between the exporter and its run's task.
  struct TRunState;

 private:
  TAnafZExporter();
  void Start(bool AFolderMade);
  bool SetRangeByDate(const QString& AEmptyMessage, TXMLRangeType AType, QString& AErrorMessage);
  bool PrepareDeviceFileList(const QString& AEmptyMessage, QString& AErrorMessage);
  bool Refuse(const QString& AMessage, QString& AErrorMessage);
  QString MonthEmptyMessage() const;

  QString FBasePath;
  int FStartZ = 0;
  int FStopZ = 0;
  TXMLRangeType FXMLRangeType = TXMLRangeType::XMLRangeNotSet;
  int FMonth = 0;
  int FYear = 0;
  bool FAutomaticExport = false;
  QDateTime FStartDate;
  QDateTime FStopDate;
  bool FIncludeCentralization = false;
  bool FNoZReportsInRange = false;
  IFiscalDevicePtr FFiscalDevice;
  bool FUseDeviceFileList = false;
  TFiscalXMLFileArray FDeviceFiles;
  TOnAnafZExportProgress FOnProgress;
  TOnAnafZExportError FOnError;
  TOnAnafZExportCompleted FOnCompleted;
  // The current or last run; null before the first Start.
  std::shared_ptr<TRunState> FRun;
};
