#include "app/services/tax_export/u_anaf_z_exporter.h"

#include "app/foundation/fiscal_types.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_criticals.h"
#include "app/foundation/u_main_thread.h"
#include "app/foundation/utils_ex.h"
#include "app/services/native_path.h"
#include "app/services/intake/receipt_answer_files.h"
#include "platform/program_folder.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const QString kSummaryFileName = QStringLiteral("Perioada_raportare.p7b");

QString FromFsPath(const fs::path& APath) {
  return QFile::decodeName(QByteArray::fromStdString(APath.string()));
}

QString ErrorCodeText(const std::error_code& AError) { return QString::fromStdString(AError.message()); }

QString Quoted(const QString& APath) { return QLatin1Char('"') + APath + QLatin1Char('"'); }

QString ProgramFolderPath(const char* AName) {
  return FromFsPath(platform::ProgramFolder() / AName);
}

// "dd.mm.yyyy", the same whatever the locale.
QString DayText(const QDateTime& ADate) { return ADate.date().toString(QStringLiteral("dd.MM.yyyy")); }

// A name the device gave that can stand as one file name inside a folder:
// not empty, not "." or "..", no "/" or "\" and no control character.
bool IsPlainFileName(const QString& AName) {
  if (AName.isEmpty() || AName == QLatin1String(".") || AName == QLatin1String("..")) return false;
  return std::none_of(AName.cbegin(), AName.cend(), [](QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 ||
           c.unicode() == 0x7F;
  });
}

bool FileExists(const QString& APath) {
  std::error_code ec;
  return fs::exists(FsPath(APath), ec);
}

// Copies a signed file over ATarget: the bytes go to a fresh ATarget +
// ".tmp" (WriteThroughFreshFile: whatever lay under that name is taken away
// unopened, and a name taken again and again gives way to a random one),
// which is flushed to disk and then renamed onto ATarget, so ATarget is
// either its earlier self or the whole copy. A failed copy leaves no
// temporary file.
bool CopySignedFile(const QString& ASource, const QString& ATarget, QString& AError) {
  QByteArray bytes;
  try {
    bytes = ReadWholeFile(ASource);
  } catch (const EFileOperationError& e) {
    AError = QString::fromUtf8(e.what());
    return false;
  }
  const QFileInfo target(ATarget);
  const QByteArray name = Native(target.fileName());
  const platform::TFreshWrite write =
      WriteThroughFreshFile(Native(target.absolutePath()), name + ".tmp", name, bytes, 0644,
                            platform::fwDurable | platform::fwRemoveOnFailure);
  if (!write.Ok())
    AError = ErrnoText(write.Error) + QStringLiteral(" (") + QFile::decodeName(write.FailedPath.c_str()) +
             QLatin1Char(')');
  return write.Ok();
}

// Makes the folder and its missing parents; a folder already there is kept.
bool TryEnsureFolder(const QString& APath, QString& AError) {
  if (APath.isEmpty()) {
    AError = ErrnoText(ENOENT);
    return false;
  }
  const fs::path path = FsPath(APath);
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  fs::create_directories(path, ec);
  if (!ec && !fs::is_directory(path, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    AError = ErrorCodeText(ec);
    return false;
  }
  return true;
}

// Deletes the folder with everything in it when it is there. Links inside
// it are removed as links, never followed.
bool DeleteFolderTree(const QString& APath, QString& AError) {
  std::error_code ec;
  fs::remove_all(FsPath(APath), ec);
  if (ec) {
    AError = QStringLiteral("Could not delete ") + Quoted(APath) + QStringLiteral(": ") + ErrorCodeText(ec);
    return false;
  }
  return true;
}

// ZIP writing through libzip; errors come back as text.
class TZipWriter {
 public:
  explicit TZipWriter(const QString& APath) {
    int error = 0;
    FArchive = ::zip_open(Native(APath).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!FArchive) {
      zip_error_t details;
      ::zip_error_init_with_code(&details, error);
      FError = QString::fromUtf8(::zip_error_strerror(&details));
      ::zip_error_fini(&details);
    }
  }
  ~TZipWriter() {
    if (FArchive) ::zip_discard(FArchive);
  }
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  bool Ok() const { return FArchive != nullptr; }
  const QString& Error() const { return FError; }

  bool AddDeflated(const QString& AFile, const QString& AName) {
    zip_source_t* source = ::zip_source_file(FArchive, Native(AFile).constData(), 0, -1);
    if (!source) return Fail();
    const QByteArray name = AName.toUtf8();
    const zip_int64_t index = ::zip_file_add(FArchive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      ::zip_source_free(source);
      return Fail();
    }
    if (::zip_set_file_compression(FArchive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
      return Fail();
    return true;
  }

  bool Close() {
    if (::zip_close(FArchive) == 0) {
      FArchive = nullptr;
      return true;
    }
    return Fail();
  }

 private:
  bool Fail() {
    FError = QString::fromUtf8(::zip_strerror(FArchive));
    return false;
  }

  zip_t* FArchive = nullptr;
  QString FError;
};

// An archive without entries: only the end-of-central-directory record
// (libzip writes no file at all for an empty archive).
const QByteArray kEmptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');

}  // namespace

// ---------------------------------------------------------------------------
// The run on the pool task
// ---------------------------------------------------------------------------

struct TAnafZExporter::TRunState {
  std::atomic<bool> Cancel{false};
  std::atomic<bool> Running{false};
  // Started, and its OnCompleted not yet delivered; read and cleared on the
  // main thread.
  std::atomic<bool> Active{true};
  // The exporter is gone: no more callbacks.
  std::atomic<bool> Detached{false};
};

namespace {

// What a run works from: a copy of the exporter's state at Start, so the
// task never touches the exporter itself.
struct TRunPlan {
  std::shared_ptr<TAnafZExporter::TRunState> State;
  IFiscalDevicePtr Device;
  QString Folder;
  int StartZ = 0;
  int StopZ = 0;
  bool IncludeCentralization = false;
  bool UseDeviceFileList = false;
  TFiscalXMLFileArray DeviceFiles;
  TOnAnafZExportProgress OnProgress;
  TOnAnafZExportError OnError;
  TOnAnafZExportCompleted OnCompleted;
};

class TExportRun {
 public:
  explicit TExportRun(TRunPlan APlan) : P(std::move(APlan)) {}

  void Execute() {
    P.State->Running = true;
    const TAnafZExportCompletedKind outcome = P.UseDeviceFileList ? RunDeviceFiles() : RunZRange();
    P.State->Running = false;
    Complete(outcome);
  }

 private:
  // ---- callbacks, queued to the main thread in the order raised ----
  void Progress(const TAnafZExportProgress& AProgress) {
    if (!P.OnProgress) return;
    QueueToMainThread([state = P.State, handler = P.OnProgress, AProgress] {
      if (!state->Detached) handler(AProgress);
    });
  }
  void Error(int AZ, const QString& AMessage) {
    if (!P.OnError) return;
    QueueToMainThread([state = P.State, handler = P.OnError, AZ, AMessage] {
      if (!state->Detached) handler(AZ, AMessage);
    });
  }
  void Complete(TAnafZExportCompletedKind AKind) {
    QueueToMainThread([state = P.State, handler = P.OnCompleted, AKind] {
      state->Active = false;
      if (!state->Detached && handler) handler(AKind);
    });
  }

  // ---- Z-range run ----

  // The name of Z's signed file: the device's name for it, or the fallback
  // "Z%.4d.p7b" when there is no device or it cannot give one. ADeviceNamed
  // tells which. Called under the device lock.
  QString ZFileName(int AZ, bool& ADeviceNamed) {
    ADeviceNamed = false;
    if (P.Device) {
      QString name;
      if (P.Device->GetXMLFileNameForZ(AZ, name).Success && IsPlainFileName(name)) {
        ADeviceNamed = true;
        return name;
      }
    }
    return TAnafZExporter::XMLFileNameForZ(AZ);
  }

  // One Z: from the cache when it holds the file, else from the device,
  // whose file then goes into the cache. The fallback name is shared by
  // every device, so a step that has a device but no device name for the Z
  // leaves the cache alone. Called under the device lock.
  bool FetchZ(int AZ, QString& AError) {
    bool deviceNamed = false;
    const QString name = ZFileName(AZ, deviceNamed);
    const QString target = JoinPath(P.Folder, name);
    const bool useCache = deviceNamed || !P.Device;
    QString cacheFile;
    if (useCache) {
      cacheFile = JoinPath(TAnafZExporter::GetDailyXMLPath(), name);
      QString ignored;
      if (FileExists(cacheFile) && CopySignedFile(cacheFile, target, ignored)) return true;
    }
    if (!P.Device) {
      AError = kFiscalDeviceNotAssigned;
      return false;
    }
    const TFiscalOperationResult result = P.Device->GetXMLForZNumber(target, AZ);
    if (!result.Success) {
      AError = result.ErrorMessage;
      return false;
    }
    if (useCache) {
      QString ignored;  // a cache that cannot take the file only misses later
      CopySignedFile(target, cacheFile, ignored);
    }
    return true;
  }

  TAnafZExportCompletedKind RunZRange() {
    const int count = P.StopZ - P.StartZ + 1;
    if (count <= 0) {
      Error(0, QStringLiteral("Invalid Z range."));
      return TAnafZExportCompletedKind::ekFailed;
    }
    TAnafZExportProgress progress;
    progress.Total = count + (P.IncludeCentralization ? 1 : 0);
    const int last = P.StopZ + (P.IncludeCentralization ? 1 : 0);
    int k = 0;
    for (int z = P.StartZ; z <= last; ++z) {
      ++k;
      if (P.State->Cancel) return TAnafZExportCompletedKind::ekCancelled;
      const bool summary = z > P.StopZ;
      QString error;
      bool ok = false;
      {
        std::lock_guard lock(GlobalCashRegisterLock());
        bool deviceNamed = false;
        progress.Current = k - 1;
        progress.ZNumber = z;
        progress.IsCentralizator = summary;
        progress.FilePath = JoinPath(P.Folder, summary ? kSummaryFileName : ZFileName(z, deviceNamed));
        Progress(progress);
        if (summary) {
          ok = FetchSummary(error);
        } else {
          ok = FetchZ(z, error);
        }
      }
      if (!ok) {
        Error(z, error);
        return TAnafZExportCompletedKind::ekFailed;
      }
      progress.LastExtractedIndex = k;
      Progress(progress);
    }
    return TAnafZExportCompletedKind::ekSuccess;
  }

  bool FetchSummary(QString& AError) {
    if (!P.Device) {
      AError = kFiscalDeviceNotAssigned;
      return false;
    }
    const TFiscalOperationResult result = P.Device->GetXMLCentralizatorForZNumbers(
        JoinPath(P.Folder, kSummaryFileName), P.StartZ, P.StopZ);
    if (!result.Success) AError = result.ErrorMessage;
    return result.Success;
  }

  // ---- device-file run ----

  TAnafZExportCompletedKind RunDeviceFiles() {
    TFiscalXMLFileArray work;
    for (const TFiscalXMLFile& file : P.DeviceFiles)
      if (!file.IsPeriodSummary) work.push_back(file);
    if (P.IncludeCentralization)
      for (const TFiscalXMLFile& file : P.DeviceFiles)
        if (file.IsPeriodSummary) work.push_back(file);

    TAnafZExportProgress progress;
    progress.Total = static_cast<int>(work.size());
    int k = 0;
    for (const TFiscalXMLFile& file : work) {
      ++k;
      if (P.State->Cancel) return TAnafZExportCompletedKind::ekCancelled;
      const bool summary = file.IsPeriodSummary;
      const bool plain = summary || IsPlainFileName(file.FileName);
      progress.IsCentralizator = summary;
      progress.Current = k - 1;
      progress.ZNumber = k;
      progress.FileName = file.FileName;
      progress.FilePath = JoinPath(P.Folder, summary ? kSummaryFileName
                                                     : (plain ? file.FileName : QString()));
      Progress(progress);
      QString error;
      if (!plain) {
        error = QStringLiteral("numele fișierului de pe casa de marcat nu poate fi folosit ca nume "
                               "de fișier.");
      } else if (!FetchDeviceFile(file, progress.FilePath, error)) {
        // error set
      } else {
        progress.LastExtractedIndex = k;
        Progress(progress);
        continue;
      }
      Error(k, file.FileName + QStringLiteral(": ") + error);
      return TAnafZExportCompletedKind::ekFailed;
    }
    return TAnafZExportCompletedKind::ekSuccess;
  }

  bool FetchDeviceFile(const TFiscalXMLFile& AFile, const QString& ATarget, QString& AError) {
    QString cacheFile;
    if (!AFile.IsPeriodSummary) {
      cacheFile = JoinPath(TAnafZExporter::GetDailyXMLPath(), AFile.FileName);
      QString ignored;
      if (FileExists(cacheFile) && CopySignedFile(cacheFile, ATarget, ignored)) return true;
    }
    if (!P.Device) {
      AError = kFiscalDeviceNotAssigned;
      return false;
    }
    TFiscalOperationResult result;
    {
      std::lock_guard lock(GlobalCashRegisterLock());
      result = P.Device->DownloadXMLFile(AFile, ATarget);
    }
    if (!result.Success) {
      AError = result.ErrorMessage;
      return false;
    }
    if (!AFile.IsPeriodSummary) {
      QString ignored;
      CopySignedFile(ATarget, cacheFile, ignored);
    }
    return true;
  }

  TRunPlan P;
};

}  // namespace

// ---------------------------------------------------------------------------
// The exporter
// ---------------------------------------------------------------------------

TAnafZExporter::TAnafZExporter() = default;

TAnafZExporter::TAnafZExporter(const QString& ABasePath, bool AIncludeCentralization)
    : FBasePath(ABasePath), FIncludeCentralization(AIncludeCentralization) {}

std::unique_ptr<TAnafZExporter> TAnafZExporter::CreateAutomatic() {
  std::unique_ptr<TAnafZExporter> exporter(new TAnafZExporter());
  exporter->FIncludeCentralization = true;
  exporter->FAutomaticExport = true;
  return exporter;
}

TAnafZExporter::~TAnafZExporter() {
  if (FRun) {
    FRun->Detached = true;
    FRun->Cancel = true;
  }
}

QString TAnafZExporter::XMLFileNameForZ(int AZNumber) {
  return QString::asprintf("Z%.4d.p7b", AZNumber);
}

QString TAnafZExporter::GetDailyXMLPath() {
  const QString path = ProgramFolderPath("DailyXML");
  QString ignored;
  TryEnsureFolder(path, ignored);
  return path;
}

bool TAnafZExporter::GetPathAndPrepareTempMailStorage(QString& AOutPath, QString& AErrorMessage) {
  AErrorMessage.clear();
  AOutPath = ProgramFolderPath("Temp_XML_Mail");
  try {
    if (!DeleteFolderTree(AOutPath, AErrorMessage)) return false;
    std::error_code ec;
    fs::create_directory(FsPath(AOutPath), ec);
    if (ec) {
      AErrorMessage = QStringLiteral("Could not create ") + Quoted(AOutPath) + QStringLiteral(": ") +
                      ErrorCodeText(ec);
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    AErrorMessage = QStringLiteral("Unexpected error preparing temp mail folder ") + Quoted(AOutPath) +
                    QStringLiteral(": ") + QString::fromUtf8(e.what());
    return false;
  }
}

bool TAnafZExporter::Refuse(const QString& AMessage, QString& AErrorMessage) {
  AErrorMessage = AMessage;
  FXMLRangeType = TXMLRangeType::XMLRangeNotSet;
  FUseDeviceFileList = false;
  return false;
}

QString TAnafZExporter::MonthEmptyMessage() const {
  return QString::asprintf("Nu există rapoarte Z în luna %.2d.%d", FMonth, FYear);
}

bool TAnafZExporter::SetXMLRangeMonth(int AMonth, int AYear, QString& AErrorMessage) {
  AErrorMessage.clear();
  FNoZReportsInRange = false;
  FMonth = AMonth;
  FYear = AYear;
  QDate first;
  QDate last;
  QString error;
  if (!TryMonthYearToRange(QString::number(AMonth), QString::number(AYear), first, last, error))
    return Refuse(error, AErrorMessage);
  if (!FFiscalDevice) return Refuse(kFiscalDeviceNotAssigned, AErrorMessage);
  FStartDate = QDateTime(first, QTime(0, 0));
  FStopDate = QDateTime(last, QTime(0, 0));
  return SetRangeByDate(MonthEmptyMessage(), TXMLRangeType::MonthRange, AErrorMessage);
}

bool TAnafZExporter::SetXMLRangeDate(const QDateTime& AStartDate, const QDateTime& AStopDate,
                                     QString& AErrorMessage) {
  AErrorMessage.clear();
  FNoZReportsInRange = false;
  if (!FFiscalDevice) return Refuse(kFiscalDeviceNotAssigned, AErrorMessage);
  FStartDate = AStartDate;
  FStopDate = AStopDate;
  const QString empty = QStringLiteral("Nu există rapoarte Z în perioada ") + DayText(FStartDate) +
                        QStringLiteral(" - ") + DayText(FStopDate);
  return SetRangeByDate(empty, TXMLRangeType::DateRange, AErrorMessage);
}

bool TAnafZExporter::SetRangeByDate(const QString& AEmptyMessage, TXMLRangeType AType,
                                    QString& AErrorMessage) {
  if (TFiscalDeviceProfile::ForKind(FFiscalDevice->GetDeviceKind()).CanExportXMLByDate) {
    if (!PrepareDeviceFileList(AEmptyMessage, AErrorMessage))
      return Refuse(AErrorMessage, AErrorMessage);
    FXMLRangeType = AType;
    return true;
  }
  TFiscalZRange range;
  TFiscalOperationResult result;
  {
    std::lock_guard lock(GlobalCashRegisterLock());
    result = FFiscalDevice->GetFirstLastZForStartStopDate(FStartDate, FStopDate, range);
  }
  if (!result.Success) return Refuse(result.ErrorMessage, AErrorMessage);
  FStartZ = range.StartZ;
  FStopZ = range.StopZ;
  FNoZReportsInRange = FStartZ <= 0 || FStopZ <= 0 || FStopZ < FStartZ;
  if (FNoZReportsInRange) return Refuse(AEmptyMessage, AErrorMessage);
  FUseDeviceFileList = false;
  FXMLRangeType = AType;
  return true;
}

bool TAnafZExporter::PrepareDeviceFileList(const QString& AEmptyMessage, QString& AErrorMessage) {
  FDeviceFiles.clear();
  FUseDeviceFileList = false;
  TFiscalOperationResult result;
  {
    std::lock_guard lock(GlobalCashRegisterLock());
    result = FFiscalDevice->PrepareXMLExportByDate(FStartDate, FStopDate, FDeviceFiles);
  }
  if (!result.Success) {
    FDeviceFiles.clear();
    AErrorMessage = result.ErrorMessage;
    return false;
  }
  const auto count = std::count_if(FDeviceFiles.begin(), FDeviceFiles.end(),
                                   [](const TFiscalXMLFile& f) { return !f.IsPeriodSummary; });
  FNoZReportsInRange = count == 0;
  if (FNoZReportsInRange) {
    AErrorMessage = AEmptyMessage;
    return false;
  }
  FStartZ = 1;
  FStopZ = static_cast<int>(count);
  FUseDeviceFileList = true;
  return true;
}

bool TAnafZExporter::SetXMLRangeZ(int AStartZ, int AStopZ, QString& AErrorMessage) {
  AErrorMessage.clear();
  if (AStartZ <= 0 || AStopZ < AStartZ)
    return Refuse(QStringLiteral("Intervalul de Z-uri este incorect"), AErrorMessage);
  FStartZ = AStartZ;
  FStopZ = AStopZ;
  FUseDeviceFileList = false;
  FXMLRangeType = TXMLRangeType::ZRange;
  return true;
}

QString TAnafZExporter::GetFriendlyExportName(const QString& APrefix) const {
  QString name = (APrefix.isEmpty() ? QStringLiteral("Export") : APrefix) + QStringLiteral(" XML ");
  switch (FXMLRangeType) {
    case TXMLRangeType::MonthRange:
      name += QString::asprintf("%d Luna %.2d", FYear, FMonth);
      break;
    case TXMLRangeType::DateRange:
      name += QStringLiteral("Perioada_") + DayText(FStartDate) + QLatin1Char('-') + DayText(FStopDate);
      break;
    case TXMLRangeType::ZRange:
      name += QString::asprintf("Interval Z %d-%d", FStartZ, FStopZ);
      break;
    case TXMLRangeType::XMLRangeNotSet:
      break;
  }
  return name;
}

bool TAnafZExporter::MakeDestinationFolder(const QString& ABasePath, const QString& AName, QString& AFolder,
                                           QString& AErrorMessage, const std::function<void()>& AAnswered) {
  AErrorMessage.clear();
  const auto answered = [&AAnswered] {
    if (AAnswered) AAnswered();
  };
  const QString kUnreachable = QStringLiteral("Folderul destinație nu există sau nu este accesibil.");
  AFolder = ABasePath;
  QString error;
  if (!TryEnsureFolder(ABasePath, error)) {
    AErrorMessage = kUnreachable + kCrLf + error;
    return false;
  }
  answered();
  AFolder = JoinPath(ABasePath, AName);
  // What an earlier export of the range left, one name at a time (each
  // call that answers is told).
  std::error_code ec;
  const fs::path folder = FsPath(AFolder);
  if (fs::is_directory(fs::symlink_status(folder, ec))) {
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      answered();
      std::error_code removeError;
      fs::remove_all(it->path(), removeError);
      if (removeError) {
        AErrorMessage = QStringLiteral("Could not delete ") + Quoted(AFolder) + QStringLiteral(": ") +
                        ErrorCodeText(removeError);
        return false;
      }
    }
    if (ec) {
      AErrorMessage =
          QStringLiteral("Could not delete ") + Quoted(AFolder) + QStringLiteral(": ") + ErrorCodeText(ec);
      return false;
    }
  }
  answered();
  if (!DeleteFolderTree(AFolder, AErrorMessage)) return false;
  answered();
  ec.clear();
  fs::create_directory(folder, ec);
  if (ec) {
    AErrorMessage = kUnreachable + kCrLf + ErrorCodeText(ec);
    return false;
  }
  return true;
}

bool TAnafZExporter::CreateDestinationFolder(QString& AErrorMessage) {
  AErrorMessage.clear();
  if (FAutomaticExport) return GetPathAndPrepareTempMailStorage(FinalDestinationFolder, AErrorMessage);
  return MakeDestinationFolder(FBasePath, GetFriendlyExportName(QString()), FinalDestinationFolder, AErrorMessage);
}

void TAnafZExporter::Start() { Start(false); }

void TAnafZExporter::StartInFolder(const QString& AFolder) {
  FinalDestinationFolder = AFolder;
  Start(true);
}

void TAnafZExporter::Start(bool AFolderMade) {
  if (FRun && FRun->Active) return;
  // On the main thread the queue runs the call at once, before Start returns.
  const auto report = [this](int AZ, const QString& AMessage) {
    if (FOnError) QueueToMainThread([handler = FOnError, AZ, AMessage] { handler(AZ, AMessage); });
  };
  if (FXMLRangeType == TXMLRangeType::XMLRangeNotSet) {
    report(-1, QStringLiteral("XMLRangeNotSet"));
    return;
  }
  QString error;
  if (!AFolderMade && !CreateDestinationFolder(error)) {
    report(-1, QStringLiteral("CreateDestinationFolder: ") + error);
    return;
  }

  TRunPlan plan;
  plan.State = std::make_shared<TRunState>();
  plan.Device = FFiscalDevice;
  plan.Folder = FinalDestinationFolder;
  plan.StartZ = FStartZ;
  plan.StopZ = FStopZ;
  plan.IncludeCentralization = FIncludeCentralization;
  plan.UseDeviceFileList = FUseDeviceFileList;
  plan.DeviceFiles = FDeviceFiles;
  plan.OnProgress = FOnProgress;
  plan.OnError = FOnError;
  plan.OnCompleted = FOnCompleted;
  FRun = plan.State;
  auto run = std::make_shared<TExportRun>(std::move(plan));
  QThreadPool::globalInstance()->start([run] { run->Execute(); });
}

void TAnafZExporter::Cancel() {
  if (FRun) FRun->Cancel = true;
}

bool TAnafZExporter::IsRunning() const { return FRun && FRun->Running; }

int TAnafZExporter::TotalSteps() const {
  return (FIncludeCentralization ? 1 : 0) + FStopZ - FStartZ + 1;
}

bool TAnafZExporter::ZipFolderToFile(QString& AErrorMessage) {
  AErrorMessage.clear();
  QString folder = FinalDestinationFolder;
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  ResultedZipPath = folder.isEmpty() ? QString()
                                     : folder + GetFriendlyExportName(QStringLiteral("Arhiva")) +
                                           QStringLiteral(".zip");
  std::error_code ec;
  if (folder.isEmpty() || !fs::is_directory(FsPath(folder), ec)) {
    AErrorMessage = QStringLiteral("ZIP Source folder does not exist: ") + folder;
    return false;
  }
  const auto fail = [&](const QString& AReason) {
    AErrorMessage = QStringLiteral("Error creating zip ") + Quoted(ResultedZipPath) +
                    QStringLiteral(": ") + AReason;
    return false;
  };

  QString error;
  if (!DeleteFileIfPresent(ResultedZipPath, error)) return fail(error);

  // Only the signed files that lie directly in the folder: no subfolders,
  // no links, nothing else (the archive itself, the declaration's files).
  QStringList names;
  for (fs::directory_iterator it(FsPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    const QString name = FromFsPath(it->path().filename());
    std::error_code statusError;
    if (!it->is_symlink(statusError) && it->is_regular_file(statusError) &&
        name.endsWith(QStringLiteral(".p7b"), Qt::CaseInsensitive))
      names.append(name);
  }
  if (ec) return fail(ErrorCodeText(ec));
  names.sort();

  if (names.isEmpty()) {
    try {
      WriteWholeFile(ResultedZipPath, kEmptyZip);
    } catch (const EFileOperationError& e) {
      return fail(ErrnoText(e.ErrorCode()));
    }
    return true;
  }
  TZipWriter zip(ResultedZipPath);
  if (!zip.Ok()) return fail(zip.Error());
  for (const QString& name : names)
    if (!zip.AddDeflated(folder + name, name)) return fail(zip.Error());
  if (!zip.Close()) return fail(zip.Error());
  return true;
}
