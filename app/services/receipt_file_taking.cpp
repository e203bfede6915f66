#include "app/services/receipt_file_taking.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// ---------------------------------------------------------------------------
// Masks
// ---------------------------------------------------------------------------

// "*" any run, "?" one character; both texts already lower case.
bool WildcardMatch(const QString& AMask, const QString& AName) {
  qsizetype m = 0, n = 0, star = -1, mark = 0;
  while (n < AName.size()) {
    if (m < AMask.size() && (AMask[m] == QLatin1Char('?') || AMask[m] == AName[n])) {
      ++m;
      ++n;
    } else if (m < AMask.size() && AMask[m] == QLatin1Char('*')) {
      star = m++;
      mark = n;
    } else if (star >= 0) {
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < AMask.size() && AMask[m] == QLatin1Char('*')) ++m;
  return m == AMask.size();
}

// ---------------------------------------------------------------------------
// Taking a file
// ---------------------------------------------------------------------------

// A lease break is signalled with SIGIO, whose default action ends the
// process: ignore it unless someone has installed a handler.
void GuardAgainstLeaseSignal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        !(current.sa_flags & SA_SIGINFO)) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGIO, &ignore, nullptr);
    }
  });
}

TFileStamp StampOf(const struct stat& st) {
  TFileStamp s;
  s.Valid = true;
  s.Device = st.st_dev;
  s.Inode = st.st_ino;
  s.Size = st.st_size;
  s.MTimeSec = st.st_mtim.tv_sec;
  s.MTimeNsec = st.st_mtim.tv_nsec;
  return s;
}

TFileStamp FStatStamp(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return StampOf(st);
}

std::function<void(const QString&)>& FileHashedHook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

// A failed open, stat or read: a passing condition (the file is being
// written, the system is short of descriptors or memory) is "in use", to be
// looked at again at once; anything else is a lasting reason, and the file
// must not hold up the ones behind it.
TFileKeyStatus FailedWith(int AError, QString& AReason) {
  switch (AError) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EBUSY:
    case ETXTBSY:
      return TFileKeyStatus::fksInUse;
    default:
      AReason = SystemErrorText(AError);
      return TFileKeyStatus::fksUnreadable;
  }
}

class TFdCloser {
 public:
  explicit TFdCloser(int fd) : FFd(fd) {}
  ~TFdCloser() {
    if (FFd < 0) return;
    if (FLeased) ::fcntl(FFd, F_SETLEASE, F_UNLCK);
    ::close(FFd);
  }
  void SetLeased() { FLeased = true; }
  bool Leased() const { return FLeased; }
  void ReleaseLease() {
    if (FLeased) ::fcntl(FFd, F_SETLEASE, F_UNLCK);
    FLeased = false;
  }
  // Hands the descriptor (and its lease) over; nothing is closed.
  int Release(bool& ALeased) {
    ALeased = FLeased;
    FLeased = false;
    return std::exchange(FFd, -1);
  }

 private:
  int FFd;
  bool FLeased = false;
};

}  // namespace

QStringList ParseMasks(const QString& AText) {
  QStringList masks;
  QString piece;
  auto flush = [&] {
    const QString p = piece.trimmed().toLower();
    piece.clear();
    if (p.isEmpty()) return;
    if (p.contains(QLatin1Char('*')) || p.contains(QLatin1Char('?')))
      masks << p;
    else if (p.startsWith(QLatin1Char('.')))
      masks << QStringLiteral("*") + p;
    else
      masks << QStringLiteral("*.") + p;
  };
  for (const QChar c : AText) {
    if (c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('|') ||
        c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(' '))
      flush();
    else
      piece += c;
  }
  flush();
  return masks;
}

bool MatchesMasks(const QStringList& AMasks, const QString& AFileName) {
  const QString name = AFileName.toLower();
  for (const QString& mask : AMasks)
    if (WildcardMatch(mask.toLower(), name)) return true;
  return false;
}

std::int64_t WindowsFileTime(std::int64_t ASeconds, std::int64_t ANanoseconds) {
  return (ASeconds + 11644473600LL) * 10000000LL + ANanoseconds / 100;
}

QString FormatFileKey(std::int64_t ASize, std::int64_t ALastWriteTicks,
                      std::int64_t ACreationTicks, const QString& AHexDigest) {
  return QStringLiteral("%1|%2|%3|%4")
      .arg(ASize)
      .arg(ALastWriteTicks)
      .arg(ACreationTicks)
      .arg(AHexDigest);
}

TFileStamp StatFileStamp(const QString& APath) {
  struct stat st {};
  if (::stat(QFile::encodeName(APath).constData(), &st) != 0) return {};
  return StampOf(st);
}

QString SystemErrorText(int AError) { return QString::fromLocal8Bit(std::strerror(AError)); }

TTakenFile& TTakenFile::operator=(TTakenFile&& AOther) noexcept {
  if (this != &AOther) {
    Close();
    FFd = std::exchange(AOther.FFd, -1);
    FLeased = std::exchange(AOther.FLeased, false);
    FStamp = AOther.FStamp;
  }
  return *this;
}

bool TTakenFile::StillNames(const QString& APath) const {
  if (FFd < 0) return false;
  if (FLeased && ::fcntl(FFd, F_GETLEASE) != F_RDLCK) return false;
  const TFileStamp now = FStatStamp(FFd);
  return now.Valid && now == FStamp && StatFileStamp(APath) == FStamp;
}

void TTakenFile::Close() {
  if (FFd < 0) return;
  if (FLeased) ::fcntl(FFd, F_SETLEASE, F_UNLCK);
  ::close(FFd);
  FFd = -1;
  FLeased = false;
}

TFileKeyStatus ComputeFileKey(const QString& APath, const TFileStamp& ABefore, bool AUseLease,
                              QString& AKey, QString& AReason, TTakenFile* ATaken) {
  return ComputeFileKey(APath, ABefore, TLeaseCall{AUseLease ? 0 : EINVAL}, AKey, AReason, ATaken);
}

TFileKeyStatus ComputeFileKey(const QString& APath, const TFileStamp& ABefore, TLeaseCall ALease,
                              QString& AKey, QString& AReason, TTakenFile* ATaken) {
  if (ATaken) ATaken->Close();
  AKey.clear();
  AReason.clear();
  const QByteArray encoded = QFile::encodeName(APath);
  const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat entry {};
    // A dangling link is there but can never be opened.
    if (error == ENOENT && ::lstat(encoded.constData(), &entry) != 0) return TFileKeyStatus::fksGone;
    return FailedWith(error, AReason);
  }
  TFdCloser closer(fd);

  struct statx stx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
    return FailedWith(errno, AReason);
  if (!S_ISREG(stx.stx_mode)) {
    AReason = QStringLiteral("nu este un fisier obisnuit");
    return TFileKeyStatus::fksUnreadable;
  }

  GuardAgainstLeaseSignal();
  int leaseError = ALease.FailWith;
  if (leaseError == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) leaseError = errno;
  if (leaseError == 0) {
    closer.SetLeased();
  } else if (leaseError != EACCES && leaseError != EINVAL) {
    // EAGAIN: someone has the file open for writing.
    return TFileKeyStatus::fksInUse;
  }
  // EACCES, EINVAL: no lease can be had; the stamps decide alone.

  const TFileStamp opened = FStatStamp(fd);
  if (!opened.Valid || !ABefore.Valid || !(opened == ABefore)) return TFileKeyStatus::fksInUse;

  QCryptographicHash hash(QCryptographicHash::Sha256);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailedWith(errno, AReason);
    }
    if (n == 0) break;
    hash.addData(QByteArrayView(buffer, n));
  }
  const TFileStamp hashed = FStatStamp(fd);
  if (FileHashedHook()) FileHashedHook()(APath);
  // A writer that opened the file while it was hashed waits for the lease
  // to go and then rewrites the file: its pending break shows as a lease
  // that is no longer a read lease.
  if (closer.Leased() && ::fcntl(fd, F_GETLEASE) != F_RDLCK) return TFileKeyStatus::fksInUse;
  if (!ATaken) closer.ReleaseLease();
  if (!(hashed == opened)) return TFileKeyStatus::fksInUse;

  const std::int64_t mtime = WindowsFileTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec);
  const std::int64_t btime = (stx.stx_mask & STATX_BTIME)
                                 ? WindowsFileTime(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec)
                                 : 0;
  // The size and times of the descriptor agree with the stamps compared.
  if (static_cast<std::int64_t>(stx.stx_size) != opened.Size ||
      stx.stx_mtime.tv_sec != opened.MTimeSec || stx.stx_mtime.tv_nsec != opened.MTimeNsec)
    return TFileKeyStatus::fksInUse;
  AKey = FormatFileKey(static_cast<std::int64_t>(stx.stx_size), mtime, btime,
                       QString::fromLatin1(hash.result().toHex()));
  if (ATaken) {
    ATaken->FFd = closer.Release(ATaken->FLeased);
    ATaken->FStamp = hashed;
  }
  return TFileKeyStatus::fksOk;
}

void SetFileHashedHookForTests(std::function<void(const QString& APath)> AHook) {
  FileHashedHook() = std::move(AHook);
}
