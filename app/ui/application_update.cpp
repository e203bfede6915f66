#include "app/ui/application_update.h"

#include "app/foundation/application_version.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_settings.h"
#include "app/services/online/u_thread_interogare_http.h"
#include "app/ui/u_embedded_dll_deployer.h"
#include "platform/program_folder.h"
#include "platform/windows_errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kMarkerPrefix[] = VORNAK_FILE_VERSION_PREFIX;
constexpr qsizetype kMarkerPrefixLength = sizeof(kMarkerPrefix) - 1;
// The prefix, four numbers of at most five digits, three points, the NUL.
constexpr qsizetype kMarkerMaxLength = kMarkerPrefixLength + 4 * 5 + 3 + 1;
constexpr qint64 kSmallestProgramFile = 1048576;
constexpr char kVersionQueryPath[] = "/services/update/vornak2/getversion.php?filename=Vornak.exe";
constexpr char kDownloadPath[] = "/services/update/vornak2/Vornak.exe";

struct TUnitState {
  QString ExpectedUpdateVersion;
  QString ExpectedUpdateSha256;
  bool UpdateDownloadRunning = false;
};

TUnitState& UpdateState() {
  static TUnitState state;
  return state;
}

// The name of the running program file, read once: after the swap
// /proc/self/exe names the ".old" file.
QString RunningProgramFileName(const std::filesystem::path& AFolder) {
  static const std::filesystem::path exe = [] {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
  }();
  if (!exe.empty() && exe.parent_path() == AFolder)
    return QFile::decodeName(QByteArray::fromStdString(exe.filename().string()));
  return QStringLiteral("vornak");
}

QString DefaultProgramPath() {
  const std::filesystem::path folder = platform::ProgramFolder();
  return QDir(QFile::decodeName(QByteArray::fromStdString(folder.string())))
      .filePath(RunningProgramFileName(folder));
}

int DefaultStartProgram(const QString& AProgram, const QStringList& AArguments, const QString& AFolder) {
  if (::access(QFile::encodeName(AProgram).constData(), X_OK) != 0) return errno;
  QProcess process;
  process.setProgram(AProgram);
  process.setArguments(AArguments);
  process.setWorkingDirectory(AFolder);
  errno = 0;
  if (process.startDetached()) return 0;
  return errno != 0 ? errno : ENOEXEC;
}

bool DefaultLinkFile(const QString& AFrom, const QString& ATo) {
  return ::link(QFile::encodeName(AFrom).constData(), QFile::encodeName(ATo).constData()) == 0;
}

TApplicationUpdateEnvironment DefaultEnvironment() {
  TApplicationUpdateEnvironment e;
  e.RunningVersion = [] { return ::CurrentExeVersion(); };
  e.ProgramPath = DefaultProgramPath;
  e.RenameFile = [](const QString& AFrom, const QString& ATo) { return MoveFileIntoPlace(AFrom, ATo); };
  e.LinkFile = DefaultLinkFile;
  e.StartProgram = DefaultStartProgram;
  return e;
}

QString ProgramPath() {
  const TApplicationUpdateEnvironment& e = TApplicationUpdate::Environment();
  return e.ProgramPath ? e.ProgramPath() : DefaultProgramPath();
}

bool IsHexDigit(QChar AChar) {
  const char16_t c = AChar.unicode();
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool IsSha256Hex(const QString& AText) {
  if (AText.size() != 64) return false;
  for (QChar c : AText)
    if (!IsHexDigit(c)) return false;
  return true;
}

// One number of a marker at APos: one to five digits, at most 65535.
bool ReadMarkerNumber(const QByteArray& AData, qsizetype& APos, std::uint16_t& AValue) {
  std::uint32_t value = 0;
  qsizetype digits = 0;
  while (APos < AData.size() && AData[APos] >= '0' && AData[APos] <= '9' && digits < 6) {
    value = value * 10 + static_cast<std::uint32_t>(AData[APos] - '0');
    ++APos;
    ++digits;
  }
  if (digits == 0 || digits > 5 || value > 65535) return false;
  AValue = static_cast<std::uint16_t>(value);
  return true;
}

// A whole marker at AStart: "major.minor.release.build" and the NUL.
bool ParseMarkerAt(const QByteArray& AData, qsizetype AStart, std::uint16_t (&AParts)[4]) {
  qsizetype pos = AStart + kMarkerPrefixLength;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= AData.size() || AData[pos] != '.') return false;
      ++pos;
    }
    if (!ReadMarkerNumber(AData, pos, AParts[i])) return false;
  }
  return pos < AData.size() && AData[pos] == '\0';
}

// What one reading of a program file finds.
struct TProgramFileScan {
  qint64 Size = 0;
  bool ElfMagic = false;
  bool HasVersion = false;
  std::uint16_t Version[4] = {0, 0, 0, 0};
  QString Sha256;        // lower-case hexadecimal, when asked for
  QString ReadError;     // the system's text when opening or reading failed
  bool TooSmall = false; // below ASmallest; nothing further was read
  TDownloadedFileIdentity Identity;
};

TDownloadedFileIdentity IdentityOf(const struct stat& AStat) {
  TDownloadedFileIdentity id;
  id.Device = AStat.st_dev;
  id.Inode = AStat.st_ino;
  id.Size = AStat.st_size;
  id.ModifiedSeconds = AStat.st_mtim.tv_sec;
  id.ModifiedNanoseconds = AStat.st_mtim.tv_nsec;
  return id;
}

// Opens the file for reading (others may read, not write: a Linux file has
// no share modes, the descriptor is simply read-only), then reads it once:
// size, magic, the first version marker and, when asked, the SHA-256.
TProgramFileScan ScanProgramFile(const QString& AFile, qint64 ASmallest, bool AWithDigest,
                                 bool ANoFollow = false) {
  TProgramFileScan scan;
  const int fd =
      ::open(QFile::encodeName(AFile).constData(), O_RDONLY | O_CLOEXEC | (ANoFollow ? O_NOFOLLOW : 0));
  if (fd < 0) {
    scan.ReadError = QString::fromStdString(platform::ErrnoWords(errno));
    return scan;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    scan.ReadError = QString::fromStdString(platform::ErrnoWords(errno));
    ::close(fd);
    return scan;
  }
  if (!S_ISREG(st.st_mode)) {
    scan.ReadError = QString::fromStdString(platform::ErrnoWords(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
    ::close(fd);
    return scan;
  }
  scan.Size = st.st_size;
  scan.Identity = IdentityOf(st);
  if (scan.Size < ASmallest) {
    scan.TooSmall = true;
    ::close(fd);
    return scan;
  }

  unsigned char magic[4] = {};
  const ssize_t m = ::pread(fd, magic, sizeof magic, 0);
  if (m < 0) {
    scan.ReadError = QString::fromStdString(platform::ErrnoWords(errno));
    ::close(fd);
    return scan;
  }
  scan.ElfMagic = m == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';

  QCryptographicHash hash(QCryptographicHash::Sha256);
  QByteArray window;  // the undecided tail of what was read, then the new bytes
  QByteArray chunk(65536, Qt::Uninitialized);
  qint64 total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), static_cast<size_t>(chunk.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      scan.ReadError = QString::fromStdString(platform::ErrnoWords(errno));
      ::close(fd);
      return scan;
    }
    const bool eof = n == 0;
    total += n;
    if (AWithDigest && !eof) hash.addData(QByteArrayView(chunk.constData(), n));
    if (!scan.HasVersion) {
      window.append(chunk.constData(), n);
      // Without a marker start in it, only the last bytes may begin one.
      qsizetype keepFrom = qMax<qsizetype>(0, window.size() - (kMarkerPrefixLength - 1));
      for (qsizetype at = window.indexOf(kMarkerPrefix); at >= 0;
           at = window.indexOf(kMarkerPrefix, at + 1)) {
        if (!eof && at + kMarkerMaxLength > window.size()) {
          keepFrom = at;  // decided once more bytes are there
          break;
        }
        if (ParseMarkerAt(window, at, scan.Version)) {
          scan.HasVersion = true;
          break;
        }
      }
      window = scan.HasVersion ? QByteArray() : window.mid(keepFrom);
      if (!scan.HasVersion) std::fill(std::begin(scan.Version), std::end(scan.Version), 0);
    }
    if (eof || (scan.HasVersion && !AWithDigest)) break;
  }
  // Written to while it was read: not the file that was checked.
  if (::fstat(fd, &st) == 0 && IdentityOf(st) != scan.Identity) scan.Identity = TDownloadedFileIdentity{};
  ::close(fd);
  if (AWithDigest) scan.Sha256 = QString::fromLatin1(hash.result().toHex());
  if (AWithDigest) scan.Size = total;
  return scan;
}

QString ShortVersionOf(const std::uint16_t (&AVersion)[4]) {
  return QStringLiteral("%1.%2").arg(AVersion[0]).arg(AVersion[3]);
}

QString WindowsErrorText(int AErrno) { return QString::number(DeployErrorCode(AErrno)); }

}  // namespace

QStringList TApplicationUpdate::RestartArguments() {
  return {QStringLiteral("AUTO_START_REZIDENT"), QStringLiteral("UPDATE_RESTART")};
}

TApplicationUpdateEnvironment& TApplicationUpdate::Environment() {
  static TApplicationUpdateEnvironment environment = DefaultEnvironment();
  return environment;
}

void TApplicationUpdate::ResetForTests() {
  Environment() = DefaultEnvironment();
  UpdateState() = TUnitState{};
}

bool TApplicationUpdate::UpdateDownloadRunning() { return UpdateState().UpdateDownloadRunning; }
QString TApplicationUpdate::ExpectedUpdateVersion() { return UpdateState().ExpectedUpdateVersion; }

bool TApplicationUpdate::TryGetFileVersion(const QString& AFile, std::uint16_t& AMajor,
                                           std::uint16_t& AMinor, std::uint16_t& ARelease,
                                           std::uint16_t& ABuild) {
  const TProgramFileScan scan = ScanProgramFile(AFile, 0, false);
  const bool found = scan.ReadError.isEmpty() && scan.HasVersion;
  AMajor = found ? scan.Version[0] : 0;
  AMinor = found ? scan.Version[1] : 0;
  ARelease = found ? scan.Version[2] : 0;
  ABuild = found ? scan.Version[3] : 0;
  return found;
}

QString TApplicationUpdate::CurrentExeVersion() {
  const TApplicationUpdateEnvironment& e = Environment();
  return e.RunningVersion ? e.RunningVersion() : ::CurrentExeVersion();
}

QString TApplicationUpdate::CurrentExeShortVersion() {
  const QStringList parts = CurrentExeVersion().split(QLatin1Char('.'));
  if (parts.size() != 4) return QString();
  for (const QString& part : parts)
    if (!IsAllDigits(part)) return QString();
  return parts[0] + QLatin1Char('.') + parts[3];
}

bool IsAllDigits(const QString& AText) {
  if (AText.isEmpty()) return false;
  for (QChar c : AText)
    if (c.unicode() < u'0' || c.unicode() > u'9') return false;
  return true;
}

bool ParseShortVersion(const QString& AText, int& AMajor, int& AMinor) {
  const qsizetype dot = AText.indexOf(QLatin1Char('.'));
  if (dot <= 0 || dot == AText.size() - 1) return false;
  const QString before = AText.left(dot);
  const QString after = AText.mid(dot + 1);
  if (!IsAllDigits(before) || !IsAllDigits(after)) return false;
  bool okMajor = false;
  bool okMinor = false;
  const int major = before.toInt(&okMajor);
  const int minor = after.toInt(&okMinor);
  if (!okMajor || !okMinor) return false;
  AMajor = major;
  AMinor = minor;
  return true;
}

bool TApplicationUpdate::UpdateIsPossible(const QString& AOnlineShortVersion) {
  int onlineMajor = 0;
  int onlineBuild = 0;
  int currentMajor = 0;
  int currentBuild = 0;
  if (!ParseShortVersion(AOnlineShortVersion.trimmed(), onlineMajor, onlineBuild)) return false;
  if (!ParseShortVersion(CurrentExeShortVersion(), currentMajor, currentBuild)) return false;
  return currentMajor < onlineMajor || (currentMajor == onlineMajor && currentBuild < onlineBuild);
}

bool ParseVersionAnswer(const QString& AText, TUpdateAnnouncement& AAnnouncement) {
  const QStringList lines = AText.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  if (lines.isEmpty()) return false;
  const QString version = lines.first().trimmed();
  int major = 0;
  int build = 0;
  if (!ParseShortVersion(version, major, build)) return false;
  QString digest;
  int digestLines = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (!line.startsWith(QLatin1String("sha256="))) continue;
    ++digestLines;
    digest = line.mid(7);
  }
  if (digestLines != 1 || !IsSha256Hex(digest)) return false;
  AAnnouncement.ShortVersion = version;
  AAnnouncement.Sha256 = digest.toLower();
  return true;
}

QString UpdateServerAddress() {
  const QString text = GetSetting(QStringLiteral("UpdateServerUrl")).trimmed();
  if (text.isEmpty()) return QString();
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
      url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
      !(url.path().isEmpty() || url.path() == QLatin1String("/")))
    return QString();
  return QStringLiteral("https://") + url.authority(QUrl::FullyEncoded);
}

QString UpdateVersionQueryUrl() {
  const QString server = UpdateServerAddress();
  return server.isEmpty() ? QString() : server + QLatin1String(kVersionQueryPath);
}

QString UpdateDownloadUrl() {
  const QString server = UpdateServerAddress();
  return server.isEmpty() ? QString() : server + QLatin1String(kDownloadPath);
}

QString NewExePath() { return ProgramPath() + QStringLiteral(".new"); }
QString OldExePath() { return ProgramPath() + QStringLiteral(".old"); }

void ReportUpdateFailure(const QString& AMessage) {
  AppLog(QStringLiteral("Update"), AMessage, acGeneral, alError);
  if (const auto& show = TApplicationUpdate::Environment().ShowFailure) show(AMessage);
}

bool TApplicationUpdate::ValidateDownloadedExe(const QString& AFile, const QString& AExpectedShortVersion,
                                               const QString& AExpectedSha256, QString& AErrorMessage,
                                               TDownloadedFileIdentity* AIdentity) {
  AErrorMessage.clear();
  struct stat st {};
  if (::stat(QFile::encodeName(AFile).constData(), &st) != 0 && errno == ENOENT) {
    AErrorMessage = QStringLiteral("Fisierul descarcat lipseste: ") + AFile;
    return false;
  }
  const TProgramFileScan scan = ScanProgramFile(AFile, kSmallestProgramFile, true, true);
  if (!scan.ReadError.isEmpty()) {
    AErrorMessage = QStringLiteral("Fisierul descarcat nu poate fi citit: ") + scan.ReadError;
    return false;
  }
  if (scan.TooSmall) {
    AErrorMessage = QStringLiteral("Fisierul descarcat este prea mic (%1 octeti).").arg(scan.Size);
    return false;
  }
  if (!scan.ElfMagic) {
    AErrorMessage = QStringLiteral("Fisierul descarcat nu este un program Linux valid.");
    return false;
  }
  if (!scan.HasVersion) {
    AErrorMessage = QStringLiteral("Fisierul descarcat nu are informatii de versiune (descarcare incompleta?).");
    return false;
  }
  const QString fileVersion = ShortVersionOf(scan.Version);
  const QString expected = AExpectedShortVersion.trimmed();
  if (fileVersion.compare(expected, Qt::CaseInsensitive) != 0) {
    AErrorMessage = QStringLiteral("Versiunea descarcata (%1) nu corespunde celei anuntate (%2).")
                        .arg(fileVersion, expected);
    return false;
  }
  if (!IsSha256Hex(AExpectedSha256.trimmed()) ||
      scan.Sha256.compare(AExpectedSha256.trimmed(), Qt::CaseInsensitive) != 0) {
    AErrorMessage =
        QStringLiteral("Amprenta SHA-256 a fisierului descarcat nu corespunde celei anuntate.");
    return false;
  }
  if (AIdentity) *AIdentity = scan.Identity;
  return true;
}

bool TApplicationUpdate::ReplaceRunningExe(const QString& ANewFile, QString& AErrorMessage,
                                           const TDownloadedFileIdentity* AExpected) {
  AErrorMessage.clear();
  const TApplicationUpdateEnvironment& e = Environment();
  const QString program = ProgramPath();
  const QString old = OldExePath();
  const auto rename = [&e](const QString& AFrom, const QString& ATo) {
    errno = 0;
    return e.RenameFile ? e.RenameFile(AFrom, ATo) : MoveFileIntoPlace(AFrom, ATo);
  };
  const auto link = [&e](const QString& AFrom, const QString& ATo) {
    errno = 0;
    return e.LinkFile ? e.LinkFile(AFrom, ATo) : DefaultLinkFile(AFrom, ATo);
  };
  const auto installError = [&ANewFile](int AErrno) {
    return QStringLiteral("Nu se poate instala %1 (Windows error %2).").arg(ANewFile, WindowsErrorText(AErrno));
  };

  // The new program must be runnable before it takes the place of the old:
  // the file itself, never what a link points at, and the file checked.
  {
    const int fd = ::open(QFile::encodeName(ANewFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      AErrorMessage = installError(errno == ELOOP ? EACCES : errno);
      return false;
    }
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
      error = errno;
    else if (!S_ISREG(st.st_mode) || (AExpected && IdentityOf(st) != *AExpected))
      error = EACCES;
    else if (::fchmod(fd, 0755) != 0)
      error = errno;
    ::close(fd);
    if (error != 0) {
      AErrorMessage = installError(error);
      return false;
    }
  }

  // A leftover of the previous update; unlink deletes no folder.
  struct stat st {};
  const QByteArray oldName = QFile::encodeName(old);
  if (::lstat(oldName.constData(), &st) == 0 ? ::unlink(oldName.constData()) != 0 : errno != ENOENT) {
    AErrorMessage = QStringLiteral("Nu se poate sterge %1 (Windows error %2).").arg(old, WindowsErrorText(errno));
    return false;
  }

  // The running program stays at its path until the new one replaces it in
  // one rename: ".old" is a second name of it, or a copy where the folder
  // knows no second names.
  if (!link(program, old)) {
    const int error = errno;
    const bool noLinks = error == EPERM || error == EXDEV || error == EMLINK || error == ENOTSUP ||
                         error == EOPNOTSUPP;
    if (!noLinks || !QFile::copy(program, old)) {
      AErrorMessage = QStringLiteral("Nu se poate redenumi %1 (Windows error %2).")
                          .arg(program, WindowsErrorText(noLinks ? EACCES : error));
      return false;
    }
  }
  if (rename(ANewFile, program)) return true;
  AErrorMessage = installError(errno);
  return false;
}

bool TApplicationUpdate::RestartWithNewExe(QString& AErrorMessage) {
  AErrorMessage.clear();
  const TApplicationUpdateEnvironment& e = Environment();
  const QString program = ProgramPath();
  const QString folder = QFileInfo(program).absolutePath();
  const int error = e.StartProgram ? e.StartProgram(program, RestartArguments(), folder)
                                   : DefaultStartProgram(program, RestartArguments(), folder);
  if (error == 0) {
    if (e.ExitApplication) e.ExitApplication();
    return true;
  }
  AErrorMessage = QStringLiteral(
                      "Versiunea noua a fost instalata, dar nu a putut fi pornita (ShellExecute %1). "
                      "Reporniti aplicatia.")
                      .arg(WindowsErrorText(error));
  return false;
}

int TApplicationUpdate::DownloadTotalTimeoutMs() {
  const TApplicationUpdateEnvironment& e = Environment();
  constexpr qint64 kLargest = std::numeric_limits<int>::max();
  const qint64 rate = std::max<qint64>(e.DownloadSlowLineBytesPerSecond, 1);
  // In whole seconds first: the product in ms could pass 64 bits.
  const qint64 seconds = e.MaxDownloadBytes / rate + (e.MaxDownloadBytes % rate != 0 ? 1 : 0);
  const qint64 ms = seconds > kLargest / 1000 ? kLargest : seconds * 1000;
  return static_cast<int>(std::clamp<qint64>(ms, std::max(e.DownloadTotalTimeoutFloorMs, 1), kLargest));
}

void TApplicationUpdate::DownloadAndInstallNewVersion(std::shared_ptr<THttpDownloadProgress> AProgressBar,
                                                      const QString& AExpectedShortVersion,
                                                      const QString& AExpectedSha256) {
  TUnitState& state = UpdateState();
  if (state.UpdateDownloadRunning) return;
  const QString version = AExpectedShortVersion.trimmed();
  if (version.isEmpty()) {
    ReportUpdateFailure(QStringLiteral("Versiunea noua nu este cunoscuta, update anulat."));
    return;
  }
  if (!IsSha256Hex(AExpectedSha256.trimmed())) {
    ReportUpdateFailure(QStringLiteral("Amprenta SHA-256 a versiunii noi nu este cunoscuta, update anulat."));
    return;
  }
  const QString url = UpdateDownloadUrl();
  if (url.isEmpty()) {
    ReportUpdateFailure(QStringLiteral(
        "Descarcare esuata: adresa serverului de update (UpdateServerUrl) lipseste sau nu este https."));
    return;
  }
  // A leftover download (a killed program, or anything planted there) goes
  // first: the download creates its file new and writes through no link.
  {
    const QString newFile = NewExePath();
    const QByteArray name = QFile::encodeName(newFile);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && (S_ISDIR(st.st_mode) || ::unlink(name.constData()) != 0)) {
      ReportUpdateFailure(QStringLiteral("Nu se poate sterge %1 (Windows error %2).")
                              .arg(newFile, WindowsErrorText(S_ISDIR(st.st_mode) ? EISDIR : errno)));
      return;
    }
  }
  state.ExpectedUpdateVersion = version;
  state.ExpectedUpdateSha256 = AExpectedSha256.trimmed().toLower();
  state.UpdateDownloadRunning = true;

  auto* thread = new THttpQueryThread(true, url, 0, false);
  thread->SetHttpsOnly(true);
  thread->SetIsFileDownload(true);
  thread->SetDestinationFile(NewExePath());
  thread->SetCreateDestinationNew(true);
  thread->SetMaxDownloadBytes(Environment().MaxDownloadBytes);
  thread->SetDiskReserve(Environment().DiskReserveBytes, Environment().FreeBytes);
  thread->SetConnectTimeout(Environment().ConnectTimeoutMs);
  thread->SetReadTimeout(Environment().DownloadReadTimeoutMs);
  // A server that sends a byte now and then never trips the read time-out.
  thread->SetTotalTimeout(DownloadTotalTimeoutMs());
  thread->SetDownloadProgressBar(std::move(AProgressBar));
  thread->SetFreeOnTerminate(true);
  thread->SetOnTerminate(&TApplicationUpdate::FinishedDownload);
  thread->Start();
}

void TApplicationUpdate::FinishedDownload(THttpQueryThread* ASender) {
  TUnitState& state = UpdateState();
  state.UpdateDownloadRunning = false;

  const QString message = [ASender, &state]() -> QString {
    QString error;
    if (!ASender || !ASender->Ok())
      return QStringLiteral("Descarcare esuata: ") + (ASender ? ASender->ErrorMessage() : QString());
    TDownloadedFileIdentity checked;
    if (!ValidateDownloadedExe(NewExePath(), state.ExpectedUpdateVersion, state.ExpectedUpdateSha256, error,
                               &checked))
      return error;
    if (!ReplaceRunningExe(NewExePath(), error, &checked)) return error;
    AppLog(QStringLiteral("Update"),
           QStringLiteral("Versiunea ") + state.ExpectedUpdateVersion + QStringLiteral(" instalata, repornire."),
           acGeneral, alInfo);
    RestartWithNewExe(error);
    return error;  // empty: the program is closing
  }();
  if (message.isEmpty()) return;

  const QByteArray newFile = QFile::encodeName(NewExePath());
  struct stat st {};
  if (::lstat(newFile.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(newFile.constData());
  ReportUpdateFailure(message);
}
