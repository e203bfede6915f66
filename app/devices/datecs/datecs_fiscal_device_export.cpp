// The Datecs device's signed-file export: the tax authority's signed files
// of a Z report, the period summary of a Z range and the files of a date
// range. The device prepares an export (command 128 "0"), hands out a
// listing of the files, and then each file, as an item read with 128 "1":
// first its name and size, then Base64 pieces.
//
// Names in the listing and in the answers come from the device: only their
// last part is used, and a part that is empty, "." or "..", or holds a
// control character, is never used, so no answer can place a file outside
// the export folder. Files are written through a ".tmp" beside them, synced
// and renamed, so a failed download or write leaves an earlier file whole.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/devices/whole_file_write.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/windows_1250.h"

namespace {

const QString kPeriodSummary = QStringLiteral("perioada_raportare");
constexpr int kExportCommand = 128;
// The largest file the device may announce. Signed files are a few
// kilobytes; the size comes from the device, so it must not decide how long
// a download goes on or how much memory it takes.
constexpr qint64 kMaxSignedFileSize = qint64(64) * 1024 * 1024;

bool IsPeriodSummary(const TDatecsXMLFileInfo& AFile) {
  return AFile.CashRegisterPath.contains(kPeriodSummary, Qt::CaseInsensitive) ||
         AFile.LocalFileName.contains(kPeriodSummary, Qt::CaseInsensitive);
}

// The value of attribute AName in a tag: AName="..." first, then AName='...'.
QString AttributeValue(const QString& ATag, const QString& AName) {
  for (const QChar quote : {QLatin1Char('"'), QLatin1Char('\'')}) {
    const QString opening = AName + QLatin1Char('=') + quote;
    const qsizetype start = ATag.indexOf(opening);
    if (start < 0) continue;
    const qsizetype from = start + opening.size();
    const qsizetype end = ATag.indexOf(quote, from);
    if (end < 0) continue;
    return ATag.mid(from, end - from);
  }
  return QString();
}

std::vector<TDatecsXMLFileInfo> ParseListingText(const QString& AText) {
  std::vector<TDatecsXMLFileInfo> files;
  qsizetype at = 0;
  while (true) {
    const qsizetype start = AText.indexOf(QLatin1StringView("<file"), at, Qt::CaseInsensitive);
    if (start < 0) break;
    const qsizetype end = AText.indexOf(QLatin1Char('>'), start);
    const QString tag = end < 0 ? AText.mid(start) : AText.mid(start, end - start + 1);
    TDatecsXMLFileInfo file;
    file.CashRegisterPath = AttributeValue(tag, QStringLiteral("name"));
    file.LocalFileName = AttributeValue(tag, QStringLiteral("saveas"));
    if (!file.CashRegisterPath.isEmpty() && !file.LocalFileName.isEmpty()) files.push_back(file);
    if (end < 0) break;
    at = end + 1;
  }
  return files;
}

// A new private folder under the temporary folder.
bool MakePrivateExportFolder(QString& AFolder, QString& AError) {
  QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/Vornak_DatecsXML_XXXXXX"));
  if (::mkdtemp(pattern.data()) == nullptr) {
    AError = QStringLiteral("Cannot create export folder under %1: %2")
                 .arg(QDir::tempPath(), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  AFolder = QFile::decodeName(pattern);
  return true;
}

bool HasExtension(const QString& APath) {
  const qsizetype slash = std::max(APath.lastIndexOf(QLatin1Char('/')), APath.lastIndexOf(QLatin1Char('\\')));
  return APath.indexOf(QLatin1Char('.'), slash + 1) >= 0;
}

QString JoinPath(const QString& AFolder, const QString& AName) {
  return AFolder.endsWith(QLatin1Char('/')) ? AFolder + AName : AFolder + QLatin1Char('/') + AName;
}

// A path as one export compares it with the paths it has already saved.
QString ComparablePath(const QString& APath) { return QDir::cleanPath(QFileInfo(APath).absoluteFilePath()); }

// AName with "_<ANumber>" before its extension.
QString NumberedName(const QString& AName, int ANumber) {
  const qsizetype dot = AName.lastIndexOf(QLatin1Char('.'));
  const QString suffix = QLatin1Char('_') + QString::number(ANumber);
  return dot <= 0 ? AName + suffix : AName.left(dot) + suffix + AName.mid(dot);
}

}  // namespace

QString DatecsSafeFileNamePart(const QString& AName) {
  const qsizetype slash = std::max(AName.lastIndexOf(QLatin1Char('/')), AName.lastIndexOf(QLatin1Char('\\')));
  const QString part = AName.mid(slash + 1).trimmed();
  if (part.isEmpty() || part == QLatin1StringView(".") || part == QLatin1StringView("..")) return QString();
  for (const QChar c : part)
    if (c.unicode() < 0x20) return QString();
  return part;
}

std::vector<TDatecsXMLFileInfo> ParseXMLFileList(const QByteArray& AListing, QString* AText) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString asUtf8 = utf8.decode(AListing);
  if (!utf8.hasError()) {
    std::vector<TDatecsXMLFileInfo> files = ParseListingText(asUtf8);
    if (!files.empty()) {
      if (AText) *AText = asUtf8;
      return files;
    }
  }
  const QString asAnsi = FromWindows1250(AListing);
  if (AText) *AText = utf8.hasError() ? asAnsi : asUtf8;
  return ParseListingText(asAnsi);
}

bool ResolveExportFolder(const QString& ASavePath, QString& AFolder, bool& AFileTarget, QString& AError,
                         bool* AMadePrivate) {
  AFolder.clear();
  AFileTarget = false;
  if (AMadePrivate) *AMadePrivate = false;
  const QString path = ASavePath.trimmed();
  if (!path.isEmpty()) {
    if (!QFileInfo(path).isDir() && HasExtension(path)) {
      AFileTarget = true;
      if (path.contains(QLatin1Char('/'))) AFolder = QFileInfo(path).path();
    } else {
      AFolder = path;
    }
  }
  if (AFolder.isEmpty()) {
    if (!MakePrivateExportFolder(AFolder, AError)) return false;
    if (AMadePrivate) *AMadePrivate = true;
    return true;
  }
  if (!QDir().mkpath(AFolder) || !QFileInfo(AFolder).isDir()) {
    AError = QStringLiteral("Cannot create export folder: ") + AFolder;
    return false;
  }
  return true;
}

TFiscalOperationResult SaveBytesToFile(const QString& APath, const QByteArray& ABytes) {
  static const QString kOperation = QStringLiteral("SaveBytesToFile");
  TFiscalOperationResult r;
  r.RawRequest = kOperation;
  const QString folder = QFileInfo(APath).path();
  if (!folder.isEmpty() && !QDir().mkpath(folder)) {
    r.ErrorMessage = QStringLiteral("Failed to save XML file: cannot create folder ") + folder;
    return r;
  }
  QString reason;
  if (!WriteFileWhole(APath, ABytes, reason)) {
    r.ErrorMessage = QStringLiteral("Failed to save XML file: ") + reason;
    return r;
  }
  r.Success = true;
  r.RawResponse = APath;
  return r;
}

// ---- the prepared item ------------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::DownloadPreparedXMLFileToBytes(QString& AName, QByteArray& ABytes) {
  static const QString kOperation = QStringLiteral("DownloadPreparedXMLFileToBytes");
  AName.clear();
  ABytes.clear();
  return Guarded(kOperation, true, [&] {
    TDatecsAnswer answer;
    TFiscalOperationResult r = ExecuteCommand(kExportCommand, {QStringLiteral("1")}, answer);
    if (!r.Success) return r;
    if (answer.DataFields.size() < 2)
      return PlainResult(false, QStringLiteral("Invalid Datecs XML file info response."), r.RawRequest, r.RawResponse);
    const QString name = answer.DataFields[0].trimmed();
    const QString sizeText = answer.DataFields[1].trimmed();
    bool sizeOk = false;
    const qint64 size = sizeText.toLongLong(&sizeOk, 10);
    if (!sizeOk)
      return PlainResult(false, QStringLiteral("Invalid Datecs XML file size: ") + answer.DataFields[1], r.RawRequest,
                         r.RawResponse);
    if (size < 0) return PlainResult(false, QStringLiteral("Invalid Datecs XML file size."), r.RawRequest, r.RawResponse);
    if (size > kMaxSignedFileSize)
      return PlainResult(false, QStringLiteral("Datecs XML file too large: %1 bytes.").arg(size), r.RawRequest,
                         r.RawResponse);
    QByteArray bytes;
    while (bytes.size() < size) {
      r = ExecuteCommand(kExportCommand, {QStringLiteral("1")}, answer);
      if (!r.Success) return r;
      if (answer.DataFields.isEmpty())
        return PlainResult(false, QStringLiteral("Invalid Datecs XML file data response."), r.RawRequest,
                           r.RawResponse);
      const QString piece = answer.DataFields[0].trimmed();
      if (piece.isEmpty())
        return PlainResult(false, QStringLiteral("Datecs returned empty XML data chunk."), r.RawRequest, r.RawResponse);
      const auto decoded = QByteArray::fromBase64Encoding(piece.toLatin1(), QByteArray::Base64Encoding |
                                                                               QByteArray::AbortOnBase64DecodingErrors);
      bool ascii = true;
      for (const QChar c : piece) ascii = ascii && c.unicode() < 0x80;
      if (!ascii || decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return PlainResult(false,
                           QStringLiteral("Invalid Datecs XML Base64 data: the piece is not valid Base64."),
                           r.RawRequest, r.RawResponse);
      if (decoded.decoded.isEmpty())
        return PlainResult(false, QStringLiteral("Datecs returned empty decoded XML data chunk."), r.RawRequest,
                           r.RawResponse);
      bytes += decoded.decoded.left(static_cast<qsizetype>(size - bytes.size()));
    }
    AName = name;
    ABytes = bytes;
    return PlainResult(true, QString(), kOperation, name);
  });
}

// ---- a Z report's files and a Z range's summary -----------------------------------------

struct TDatecsFiscalDevice::TSignedExportTexts {
  QString Operation;
  QString EmptyListing;
  QString SuccessRequest;
  QString SavedFormat;  // count, CR LF, the paths
  QString NoneSaved;
  QString FallbackFormat;  // the last-resort name: two numbers
  int FallbackFirst = 0;   // the first of them; the second is ASecond or the count
  bool FallbackCounts = true;
  int FallbackSecond = 0;
};

TFiscalOperationResult TDatecsFiscalDevice::ExportSignedFiles(const QString& ASavePath, int AStartZ, int AStopZ,
                                                              bool ASummaries, const TSignedExportTexts& ATexts) {
  QString folder;
  bool fileTarget = false;
  QString error;
  bool privateFolder = false;
  if (!ResolveExportFolder(ASavePath, folder, fileTarget, error, &privateFolder))
    return PlainResult(false, error, ATexts.Operation, QString());
  // A private folder made for this export goes again when nothing was saved
  // in it (rmdir removes only an empty folder).
  QStringList saved;
  QStringList savedComparable;
  struct TEmptyFolderCleanup {
    bool Active;
    const QString& Folder;
    const QStringList& Saved;
    ~TEmptyFolderCleanup() {
      if (Active && Saved.isEmpty()) ::rmdir(QFile::encodeName(Folder).constData());
    }
  } cleanup{privateFolder, folder, saved};
  TDatecsAnswer answer;
  TFiscalOperationResult r =
      ExecuteCommand(kExportCommand, {QStringLiteral("0"), QString::number(AStartZ), QString::number(AStopZ)}, answer);
  if (!r.Success) return r;
  QString listingName;
  QByteArray listingBytes;
  r = DownloadPreparedXMLFileToBytes(listingName, listingBytes);
  if (!r.Success) return r;
  QString listing;
  const std::vector<TDatecsXMLFileInfo> files = ParseXMLFileList(listingBytes, &listing);
  if (files.empty()) return PlainResult(false, ATexts.EmptyListing, ATexts.Operation, listing);
  for (const TDatecsXMLFileInfo& file : files) {
    if (IsPeriodSummary(file) != ASummaries) continue;
    r = ExecuteCommand(kExportCommand, {QStringLiteral("0"), file.CashRegisterPath}, answer);
    if (!r.Success) return r;
    QString name;
    QByteArray bytes;
    r = DownloadPreparedXMLFileToBytes(name, bytes);
    if (!r.Success) return r;
    QString target;
    if (fileTarget && saved.isEmpty()) {
      target = ASavePath.trimmed();
    } else {
      const auto taken = [&](const QString& APart) {
        return savedComparable.contains(ComparablePath(JoinPath(folder, APart)));
      };
      QString part = DatecsSafeFileNamePart(file.LocalFileName);
      if (part.isEmpty()) part = DatecsSafeFileNamePart(name);
      // A name this export has already saved a file under would replace
      // that file: the listing named two files alike.
      if (part.isEmpty() || taken(part)) {
        const QString fallback = ATexts.FallbackFormat.arg(ATexts.FallbackFirst)
                                     .arg(ATexts.FallbackCounts ? saved.size() + 1 : ATexts.FallbackSecond);
        part = fallback;
        for (int n = 2; taken(part); ++n) part = NumberedName(fallback, n);
      }
      target = JoinPath(folder, part);
    }
    r = SaveBytesToFile(target, bytes);
    if (!r.Success) return r;
    saved.append(target);
    savedComparable.append(ComparablePath(target));
  }
  if (saved.isEmpty()) return PlainResult(false, ATexts.NoneSaved, ATexts.Operation, listing);
  return PlainResult(true, QString(), ATexts.SuccessRequest,
                     ATexts.SavedFormat.arg(saved.size()).arg(kCrLf, saved.join(kCrLf)));
}

TFiscalOperationResult TDatecsFiscalDevice::GetXMLForZNumber(const QString& ACacheFilePath, int AZNumber) {
  static const QString kOperation = QStringLiteral("GetXMLForZNumber");
  return Guarded(kOperation, true, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    if (AZNumber <= 0) return PlainResult(false, QStringLiteral("Invalid Z number: %1.").arg(AZNumber), kOperation, QString());
    TSignedExportTexts texts;
    texts.Operation = kOperation;
    texts.EmptyListing = QStringLiteral("Datecs XML export list contains no files.");
    texts.SuccessRequest = QStringLiteral("GetXMLForZNumber Z=%1").arg(AZNumber);
    texts.SavedFormat = QStringLiteral("Saved %1 Datecs XML file(s).%2%3");
    texts.NoneSaved =
        QStringLiteral("Datecs XML export for Z %1 did not contain a downloadable Z file.").arg(AZNumber);
    texts.FallbackFormat = QStringLiteral("Datecs_Z_%1_%2.bin");
    texts.FallbackFirst = AZNumber;
    return ExportSignedFiles(ACacheFilePath, AZNumber, AZNumber, false, texts);
  });
}

TFiscalOperationResult TDatecsFiscalDevice::GetXMLCentralizatorForZNumbers(const QString& ASavePath, int AStartZ,
                                                                            int AStopZ) {
  static const QString kOperation = QStringLiteral("GetXMLCentralizatorForZNumbers");
  return Guarded(kOperation, true, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    if (AStartZ <= 0)
      return PlainResult(false, QStringLiteral("Invalid start Z number: %1.").arg(AStartZ), kOperation, QString());
    if (AStopZ < AStartZ)
      return PlainResult(false, QStringLiteral("Stop Z cannot be before start Z."), kOperation, QString());
    TSignedExportTexts texts;
    texts.Operation = kOperation;
    texts.EmptyListing = QStringLiteral("Datecs XML centralizer export list contains no files.");
    texts.SuccessRequest = QStringLiteral("GetXMLCentralizatorForZNumbers Z=%1-%2").arg(AStartZ).arg(AStopZ);
    texts.SavedFormat = QStringLiteral("Saved %1 Datecs centralizer XML file(s).%2%3");
    texts.NoneSaved = QStringLiteral("Datecs XML centralizer export for Z range %1-%2 did not contain "
                                     "perioada_raportare file.")
                          .arg(AStartZ)
                          .arg(AStopZ);
    texts.FallbackFormat = QStringLiteral("Datecs_Perioada_raportare_Z_%1_%2.p7b");
    texts.FallbackFirst = AStartZ;
    texts.FallbackCounts = false;
    texts.FallbackSecond = AStopZ;
    return ExportSignedFiles(ASavePath, AStartZ, AStopZ, true, texts);
  });
}

// ---- a date range -----------------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::PrepareXMLExportByDate(QDateTime AStartDate, QDateTime AStopDate,
                                                                    TFiscalXMLFileArray& AFiles) {
  static const QString kOperation = QStringLiteral("PrepareXMLExportByDate");
  AFiles.clear();
  return Guarded(kOperation, true, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    const QDateTime from(AStartDate.date(), QTime(0, 0, 0));
    const QDateTime to(AStopDate.date(), QTime(23, 59, 59));
    TDatecsAnswer answer;
    TFiscalOperationResult r = ExecuteCommand(
        kExportCommand, {QStringLiteral("0"), FormatJournalDateTime(from), FormatJournalDateTime(to)}, answer);
    if (!r.Success) {
      const bool noReports = r.ErrorCode.contains(QLatin1StringView("-100001")) ||
                             r.ErrorCode.contains(QLatin1StringView("-105000")) ||
                             r.ErrorCode.contains(QLatin1StringView("-101004")) ||
                             r.ErrorMessage.contains(QLatin1StringView("Nu exista inreg"), Qt::CaseInsensitive);
      if (noReports) return PlainResult(true, QString(), kOperation, QStringLiteral("No Z reports in period."));
      return r;
    }
    QString listingName;
    QByteArray listingBytes;
    r = DownloadPreparedXMLFileToBytes(listingName, listingBytes);
    if (!r.Success) return r;
    TFiscalXMLFileArray files;
    for (const TDatecsXMLFileInfo& info : ParseXMLFileList(listingBytes)) {
      TFiscalXMLFile file;
      file.DevicePath = info.CashRegisterPath;
      file.FileName = DatecsSafeFileNamePart(info.LocalFileName);
      if (file.FileName.isEmpty())
        file.FileName = DatecsSafeFileNamePart(QString(info.CashRegisterPath).replace(QLatin1Char('/'), QLatin1Char('\\')));
      if (file.FileName.isEmpty()) continue;  // no name it could safely be saved under
      file.IsPeriodSummary = IsPeriodSummary(info);
      files.push_back(file);
    }
    AFiles = files;
    return PlainResult(true, QString(), kOperation, QStringLiteral("%1 files").arg(files.size()));
  });
}

TFiscalOperationResult TDatecsFiscalDevice::DownloadXMLFile(const TFiscalXMLFile& AFile, const QString& ASavePath) {
  static const QString kOperation = QStringLiteral("DownloadXMLFile");
  return Guarded(kOperation, true, [&] {
    if (!FConnected) return PlainResult(false, kDatecsNotConnected, kOperation, QString());
    TDatecsAnswer answer;
    TFiscalOperationResult r = ExecuteCommand(kExportCommand, {QStringLiteral("0"), AFile.DevicePath}, answer);
    if (!r.Success) return r;
    QString name;
    QByteArray bytes;
    r = DownloadPreparedXMLFileToBytes(name, bytes);
    if (!r.Success) return r;
    return SaveBytesToFile(ASavePath, bytes);
  });
}
