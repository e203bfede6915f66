#include "app/services/tax_export/u_duk_manager.h"

#include "app/bankpos/curl_global.h"
#include "app/foundation/descriptor_limit.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "app/services/native_path.h"
#include "app/services/intake/receipt_answer_files.h"
#include "app/services/online/http_answer_limit.h"
#include "platform/program_folder.h"
#include "platform/windows_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("DUK");
const QString kSummaryName = QStringLiteral("Perioada_raportare.p7b");

// Serialises updates and runs for the whole process; never destroyed, so
// a background task still running at exit can use it.
std::recursive_mutex& DukLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

QString Join(const QString& AFolder, const QString& AName) { return QDir(AFolder).filePath(AName); }

QString JarPath() { return Join(DukFolderPath(), QStringLiteral("DUKIntegrator.jar")); }
QString DukIniPath() { return Join(DukFolderPath(), QStringLiteral("duk.ini")); }
QString TempFolderPath() { return Join(DukFolderPath(), QStringLiteral("temp")); }

// The Java program that runs the validator; false when there is none.
bool FindJava(QString& AProgram) {
  AProgram.clear();
  const QString setting = GetSetting(QStringLiteral("DukJavaPath")).trimmed();
  if (!setting.isEmpty()) {
    if (!setting.contains(QLatin1Char('/'))) {
      AProgram = QStandardPaths::findExecutable(setting);
      return !AProgram.isEmpty();
    }
    AProgram = setting;
    return QFileInfo(setting).isFile();
  }
  const QString bundled = Join(DukFolderPath(), QStringLiteral("jre6/bin/java"));
  const QFileInfo info(bundled);
  if (info.isFile() && info.isExecutable()) {
    AProgram = bundled;
    return true;
  }
  AProgram = QStandardPaths::findExecutable(QStringLiteral("java"));
  return !AProgram.isEmpty();
}

void LogDuk(const QString& AMessage) {
  AppLog(QStringLiteral("DUK"), AMessage, acGeneral, alError);
}

// ---- the mirror (HTTPS only) ----

struct TCurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

using TSink = std::function<bool(const char*, size_t)>;

// Where a GET's answer goes, and how much of it is taken.
struct TAnswerTarget {
  TSink Sink;
  THttpAnswerLimit Limit;
};

size_t WriteToSink(char* AData, size_t ASize, size_t ACount, void* ATarget) {
  auto* target = static_cast<TAnswerTarget*>(ATarget);
  const size_t bytes = ASize * ACount;
  if (!target->Limit.Take(bytes)) return 0;
  return target->Sink(AData, bytes) ? bytes : 0;
}

// GETs AUrl over HTTPS (redirects too) with the server's certificate and
// name checked, handing the body to ASink, at most AMaxBytes of it (an
// error answer's too). False with AError ("<url>: <reason>") when nothing
// came back, or the answer passed that size; otherwise AStatus is the HTTP
// status.
bool HttpsGet(const QString& AUrl, int AConnectMs, int AResponseMs, std::int64_t AMaxBytes, TSink ASink,
              long& AStatus, QString& AError) {
  InitCurlOnce();
  AStatus = 0;
  std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
  if (!curl) {
    AError = AUrl + QStringLiteral(": ") + QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
    return false;
  }
  CURL* c = curl.get();
  char details[CURL_ERROR_SIZE] = {};
  const QByteArray url = AUrl.toUtf8();
  const QByteArray caFile = Native(GetSetting(QStringLiteral("HttpsCaFile")).trimmed());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, details);
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // An extra CA file replaces libcurl's bundle; the system's CA folder
  // stays in use beside it.
  if (!caFile.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(AConnectMs));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(AConnectMs) + AResponseMs);
  TAnswerTarget target{std::move(ASink), THttpAnswerLimit(AMaxBytes)};
  target.Limit.Announce(c);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteToSink);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &target);
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    const QString reason = target.Limit.Stopped(code) ? target.Limit.TooLargeText()
                           : details[0] != '\0'       ? QString::fromUtf8(details)
                                                      : QString::fromUtf8(curl_easy_strerror(code));
    AError = AUrl + QStringLiteral(": ") + reason;
    return false;
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &AStatus);
  return true;
}

QString HttpStatusError(const QString& AUrl, long AStatus) {
  return AUrl + QStringLiteral(": HTTP ") + QString::number(AStatus);
}

QString MirrorBase() {
  QString base = GetSetting(QStringLiteral("DukMirrorUrl")).trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}

QString FileError(const QString& AFile, int AErrno) {
  return AFile + QStringLiteral(": ") + QString::fromStdString(platform::ErrnoWords(AErrno));
}

// The bytes free on AFolder's disk, as the limits tell them; -1 with AError
// when they cannot be told.
std::int64_t FreeBytesFor(const QString& AFolder, const TDukLimits& ALimits, QString& AError) {
  errno = 0;
  const std::int64_t free = ALimits.FreeBytes ? ALimits.FreeBytes(AFolder) : FreeBytesOnDisk(AFolder);
  if (free < 0) AError = FileError(AFolder, errno != 0 ? errno : EIO);
  return free;
}

// Whether AFolder's disk holds a package of the largest size taken and
// still keeps the reserve; AError tells why not.
bool RoomForPackage(const QString& AFolder, const TDukLimits& ALimits, QString& AError) {
  const std::int64_t free = FreeBytesFor(AFolder, ALimits, AError);
  if (free < 0) return false;
  const std::int64_t needed = ALimits.MaxPackageBytes + ALimits.DiskReserveBytes;
  if (free >= needed) return true;
  constexpr std::int64_t kMiB = 1024 * 1024;
  AError = QStringLiteral("Spațiu insuficient pe disc în %1: liber %2 MiB, necesar %3 MiB.")
               .arg(AFolder)
               .arg(free / kMiB)
               .arg((needed + kMiB - 1) / kMiB);
  return false;
}

// Downloads the package archive into AFile, at most AMaxBytes of it. What
// lies under that name (a leftover, a link to another file) goes first: the
// archive is written into a file of its own, never through a link.
// Whatever fails, nothing of the file is left.
bool DownloadPackage(const QString& AUrl, const QString& AFile, const TDukTimeouts& ATimeouts,
                     std::int64_t AMaxBytes, QString& AError) {
  const QByteArray path = Native(AFile);
  if (::unlink(path.constData()) != 0 && errno != ENOENT) {
    AError = FileError(AFile, errno);
    return false;
  }
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (!file) {
    AError = FileError(AFile, errno);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(path.constData());
    }
    return false;
  }
  int writeError = 0;
  long status = 0;
  const bool transferred = HttpsGet(
      AUrl, ATimeouts.ConnectMs, ATimeouts.PackageResponseMs, AMaxBytes,
      [&](const char* AData, size_t ASize) {
        errno = 0;
        if (std::fwrite(AData, 1, ASize, file) == ASize) return true;
        writeError = errno != 0 ? errno : EIO;
        return false;
      },
      status, AError);
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  const int closeError = errno != 0 ? errno : EIO;
  if (writeError != 0)
    AError = FileError(AFile, writeError);
  else if (transferred && status != 200)
    AError = HttpStatusError(AUrl, status);
  else if (transferred && !closed)
    AError = FileError(AFile, closeError);
  else if (transferred)
    return true;
  ::unlink(Native(AFile).constData());
  return false;
}

// ---- unpacking (RAR 4 and RAR 5) ----

struct TReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct TWriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};

QString EntryName(archive_entry* AEntry) {
  if (const char* utf8 = archive_entry_pathname_utf8(AEntry)) return QString::fromUtf8(utf8);
  if (const char* name = archive_entry_pathname(AEntry)) return QString::fromLocal8Bit(name);
  return QString();
}

// An entry path that stays inside the folder it is unpacked into: not
// absolute (no leading "/" or "\", no drive letter), no ".." part, "\"
// counting as a separator like "/".
bool IsInsideFolder(const QString& AName) {
  QString name = AName;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) return false;
  if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter()) return false;
  for (const QString& part : name.split(QLatin1Char('/')))
    if (part == QLatin1String("..")) return false;
  return true;
}

// Whether a folder on the way to ARelative inside AFolder is a link, which
// would lead the write elsewhere.
bool PassesThroughLink(const QString& AFolder, const QString& ARelative) {
  const QStringList parts = ARelative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString path = AFolder;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    path += QLatin1Char('/') + parts[i];
    struct stat info {};
    if (::lstat(Native(path).constData(), &info) != 0) return false;  // nothing there yet
    if (S_ISLNK(info.st_mode)) return true;
  }
  return false;
}

// Unpacks into AFolder what its disk holds beside the reserve: the
// downloaded archive is still there, and the files may be far larger than
// it; an entry that would eat into the reserve stops the unpacking, and
// nothing of it stays.
bool Unpack(const QString& AArchive, const QString& AFolder, const TDukLimits& ALimits, QString& AError) {
  const QString shown = QFileInfo(AArchive).fileName();
  const std::int64_t free = FreeBytesFor(AFolder, ALimits, AError);
  if (free < 0) return false;
  // What may still be written.
  std::int64_t room = free - ALimits.DiskReserveBytes;
  const auto noRoom = [&](const QString& AName) {
    constexpr std::int64_t kMiB = 1024 * 1024;
    LogDuk(shown + QStringLiteral(": ") + AName + QStringLiteral(": no room left on the disk"));
    AError = QStringLiteral("Spațiu insuficient pe disc în %1 pentru %2 din arhiva %3: liber %4 MiB, "
                            "din care %5 MiB rămân pentru program.")
                 .arg(AFolder, AName, shown)
                 .arg(free / kMiB)
                 .arg((ALimits.DiskReserveBytes + kMiB - 1) / kMiB);
    return false;
  };
  std::unique_ptr<archive, TReadFree> in(archive_read_new());
  archive_read_support_format_rar(in.get());
  archive_read_support_format_rar5(in.get());
  int r = archive_read_open_filename(in.get(), Native(AArchive).constData(), 64 * 1024);
  if (r != ARCHIVE_OK) {
    LogDuk(shown + QStringLiteral(": ") + QString::fromUtf8(archive_error_string(in.get())));
    AError = QStringLiteral("Arhiva %1 nu poate fi deschisă (cod %2).").arg(shown).arg(r);
    return false;
  }
  std::unique_ptr<archive, TWriteFree> out(archive_write_disk_new());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  for (;;) {
    archive_entry* entry = nullptr;
    r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) return true;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      LogDuk(shown + QStringLiteral(": ") + QString::fromUtf8(archive_error_string(in.get())));
      AError = QStringLiteral("Arhiva %1: eroare la citire (cod %2).").arg(shown).arg(r);
      return false;
    }
    const QString name = EntryName(entry);
    const auto refuse = [&](int ACode, const QString& AReason) {
      LogDuk(shown + QStringLiteral(": ") + name + QStringLiteral(": ") + AReason);
      AError = QStringLiteral("Arhiva %1: %2 nu poate fi despachetat (cod %3).")
                   .arg(shown, name)
                   .arg(ACode);
      return false;
    };
    // Only files and folders, and only inside the validator's folder.
    const auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR))
      return refuse(ARCHIVE_FAILED, QStringLiteral("not a file or a folder"));
    if (!IsInsideFolder(name)) return refuse(ARCHIVE_FAILED, QStringLiteral("outside the folder"));
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (PassesThroughLink(AFolder, relative))
      return refuse(ARCHIVE_FAILED, QStringLiteral("a link on the way"));
    const QByteArray target = Native(AFolder + QLatin1Char('/') + relative);
    archive_entry_copy_pathname(entry, target.constData());
    if (type == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) > room)
      return noRoom(name);

    r = archive_write_header(out.get(), entry);
    if (r < ARCHIVE_WARN) return refuse(r, QString::fromUtf8(archive_error_string(out.get())));
    if (type == AE_IFREG && archive_entry_size(entry) > 0) {
      for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        r = archive_read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return refuse(r, QString::fromUtf8(archive_error_string(in.get())));
        // Counted as it comes: an entry may hold more than its header says.
        room -= static_cast<std::int64_t>(size);
        if (room < 0) {
          archive_write_finish_entry(out.get());
          ::unlink(target.constData());
          return noRoom(name);
        }
        const la_ssize_t written = archive_write_data_block(out.get(), block, size, offset);
        if (written < ARCHIVE_WARN)
          return refuse(static_cast<int>(written), QString::fromUtf8(archive_error_string(out.get())));
      }
    }
    r = archive_write_finish_entry(out.get());
    if (r < ARCHIVE_WARN) return refuse(r, QString::fromUtf8(archive_error_string(out.get())));
  }
}

// ---- the version index ----

struct TIndexLine {
  QString Line;
  QString Name;     // the key in "duk.ini"
  QString Package;  // the name without "DUK_"
  QString Version;
};

// A line "DUK_<package>=<version>" whose package name can be a file name.
bool ParseIndexLine(const QString& ALine, TIndexLine& AOut) {
  const qsizetype equals = ALine.indexOf(QLatin1Char('='));
  if (equals < 0) return false;
  AOut.Line = ALine;
  AOut.Name = ALine.left(equals).trimmed();
  AOut.Version = ALine.mid(equals + 1).trimmed();
  if (!AOut.Name.startsWith(QLatin1String("DUK_"), Qt::CaseInsensitive)) return false;
  AOut.Package = AOut.Name.mid(4);
  if (AOut.Package.isEmpty() || AOut.Package.contains(QLatin1String(".."))) return false;
  for (QChar c : AOut.Package)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20) return false;
  return true;
}

QString PackageUrl(const QString& ABase, const QString& APackage) {
  return ABase + QStringLiteral("/services/DUK/") +
         QString::fromLatin1(QUrl::toPercentEncoding(APackage)) + QStringLiteral(".rar");
}

void DeleteIfPresent(const QString& APath) {
  if (::unlink(Native(APath).constData()) != 0 && errno != ENOENT)
    throw EFileOperationError(errno, APath);
}

QString TrimmedFileText(const QString& APath) {
  if (!QFileInfo::exists(APath)) return QString();
  try {
    return ReadTextFileAutoEncoding(APath).trimmed();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

// The Windows number of the reason a program cannot be started.
int StartErrorNumber(const QString& AProgram, const QProcess& AProcess) {
  if (::access(Native(AProgram).constData(), X_OK) != 0)
    return static_cast<int>(platform::WindowsErrorFromErrno(errno));
  // Qt names the reason with the C library's words; find which it was.
  for (int error : {ENOENT, EACCES, ENOEXEC, ENOTDIR, ELOOP, ENOMEM, E2BIG, ETXTBSY, EPERM}) {
    if (AProcess.errorString().endsWith(QString::fromLocal8Bit(std::strerror(error))) ||
        AProcess.errorString().endsWith(QString::fromStdString(platform::ErrnoWords(error))))
      return static_cast<int>(platform::WindowsErrorFromErrno(error));
  }
  return static_cast<int>(platform::WindowsErrorFromErrno(-1));
}

}  // namespace

QString DukFolderPath() {
  return QFile::decodeName(QByteArray::fromStdString((platform::ProgramFolder() / "DUK").string()));
}

bool IsDukInstalled() {
  QString java;
  return QFileInfo(JarPath()).isFile() && FindJava(java);
}

bool UpdateDUK(QString& AMessage, const TDukTimeouts& ATimeouts, const TDukLimits& ALimits) {
  std::lock_guard lock(DukLock());
  AMessage.clear();
  const QString base = MirrorBase();
  const QString indexUrl = base + QStringLiteral("/services/DUK/DUK.versions");
  QByteArray body;
  long status = 0;
  QString error;
  const bool read = HttpsGet(
      indexUrl, ATimeouts.ConnectMs, ATimeouts.IndexResponseMs, kShortTextAnswerMaxBytes,
      [&](const char* AData, size_t ASize) {
        body.append(AData, static_cast<qsizetype>(ASize));
        return true;
      },
      status, error);
  if (read && status != 200) error = HttpStatusError(indexUrl, status);
  if (!read || status != 200) {
    AMessage = QStringLiteral("DUK: versiunile nu pot fi citite de pe server: ") + error;
    return false;
  }

  // UTF-8; a byte-order mark in front is not part of the first line.
  if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
  const QString text = QString::fromUtf8(body).trimmed();
  if (text.isEmpty()) {
    AMessage = QStringLiteral("DUK: lista de versiuni de pe server e goală.");
    return false;
  }
  // Every line is checked before anything is downloaded.
  std::vector<TIndexLine> lines;
  for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
    TIndexLine parsed;
    if (!ParseIndexLine(line, parsed)) {
      AMessage = QStringLiteral("DUK: rând neașteptat în lista de versiuni: ") + line;
      return false;
    }
    lines.push_back(parsed);
  }

  if (!QDir().mkpath(TempFolderPath())) {
    AMessage = QStringLiteral("DUK: ") + TempFolderPath() + QStringLiteral(": ") +
               QString::fromStdString(platform::ErrnoWords(errno));
    return false;
  }
  int installed = 0;
  for (const TIndexLine& line : lines) {
    if (TIniImage::FromFile(DukIniPath()).ReadString(kSection, line.Name) == line.Version) continue;
    const QString archiveFile = Join(TempFolderPath(), line.Package + QStringLiteral(".rar"));
    if (!RoomForPackage(TempFolderPath(), ALimits, error) ||
        !DownloadPackage(PackageUrl(base, line.Package), archiveFile, ATimeouts, ALimits.MaxPackageBytes,
                         error)) {
      AMessage = QStringLiteral("DUK: ") + error;
      return false;
    }
    const bool unpacked = Unpack(archiveFile, DukFolderPath(), ALimits, error);
    DeleteIfPresent(archiveFile);
    if (!unpacked) {
      AMessage = QStringLiteral("DUK: ") + error;
      return false;
    }
    UpdateIniFile(DukIniPath(), [&](TIniImage& AIni) { AIni.WriteString(kSection, line.Name, line.Version); });
    ++installed;
  }

  if (!IsDukInstalled()) {
    AMessage = QStringLiteral("DUK: după actualizare lipsesc java.exe sau DUKIntegrator.jar.");
    return false;
  }
  if (installed > 0) AMessage = QStringLiteral("DUK actualizat (%1 componente).").arg(installed);
  return true;
}

bool GenerateA4200(const QString& AExportFolder, QString& APdfPath, QString& AErrorMessage,
                   const TDukTimeouts& ATimeouts) {
  APdfPath.clear();
  AErrorMessage.clear();
  const QString summary = Join(AExportFolder, kSummaryName);
  if (!QFileInfo(summary).isFile()) {
    AErrorMessage = QStringLiteral("Lipsește fișierul Perioada_raportare.p7b din export.");
    return false;
  }
  if (!IsDukInstalled()) {
    QString message;
    if (!UpdateDUK(message, ATimeouts)) {
      AErrorMessage = QStringLiteral("DUKIntegrator nu este instalat. ") + message;
      return false;
    }
  }

  std::lock_guard lock(DukLock());
  const QString answer = Join(AExportFolder, QStringLiteral("answer.txt"));
  const QString produced = summary + QStringLiteral(".pdf");
  const QString details = summary + QStringLiteral(".err.txt");
  const QString pdf = Join(AExportFolder, QStringLiteral("A4200_De_Semnat.p7b.pdf"));
  for (const QString& file : {answer, produced, details, pdf}) DeleteIfPresent(file);

  QString java;
  FindJava(java);
  QProcess process;
  process.setProgram(java);
  process.setArguments({QStringLiteral("-jar"), JarPath(), QStringLiteral("-p"), QStringLiteral("A4200"),
                        summary, answer});
  process.setWorkingDirectory(AExportFolder);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  StartWithInheritedDescriptorLimit(process);
  process.start();
  if (!process.waitForStarted(ATimeouts.RunMs)) {
    AErrorMessage = QStringLiteral("DUKIntegrator nu poate fi pornit (eroare Windows %1).")
                        .arg(StartErrorNumber(java, process));
    return false;
  }
  if (!process.waitForFinished(ATimeouts.RunMs)) {
    process.kill();
    process.waitForFinished(10000);
    AErrorMessage = QStringLiteral("DUKIntegrator nu a terminat în %1 s.").arg(ATimeouts.RunMs / 1000);
    return false;
  }
  // A validator killed by a signal has no exit code of its own.
  const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  const QString answerText = TrimmedFileText(answer);
  if (exitCode == 0 && answerText.compare(QLatin1String("OK"), Qt::CaseInsensitive) == 0 &&
      QFileInfo(produced).isFile()) {
    if (::rename(Native(produced).constData(), Native(pdf).constData()) != 0)
      throw EFileOperationError(errno, pdf);
    DeleteIfPresent(answer);
    APdfPath = pdf;
    return true;
  }

  AErrorMessage = QStringLiteral("DUKIntegrator nu a generat declarația");
  if (exitCode != 0) AErrorMessage += QStringLiteral(" (cod %1)").arg(exitCode);
  AErrorMessage += QLatin1Char('.');
  if (!answerText.isEmpty()) AErrorMessage += kCrLf + answerText;
  const QString detailsText = TrimmedFileText(details);
  if (!detailsText.isEmpty()) AErrorMessage += kCrLf + detailsText;
  AppLog(QStringLiteral("Declaratia A4200"), AExportFolder + kCrLf + AErrorMessage, acGeneral, alError);
  return false;
}
