#include "app/services/intake/receipt_file_taking.h"

#include "app/foundation/u_com_helpers.h"
#include "app/services/native_path.h"
#include "app/services/intake/receipt_answer_files.h"
#include "app/services/intake/sent_receipts_journal.h"
#include "app/services/intake/unmovable_files.h"
#include "platform/fresh_file.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <pthread.h>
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

std::function<void()>& TakenFileLookHook() {
  static std::function<void()> hook;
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

// The private copy of a file being taken, written from the reads that hash
// it; removed unless kept.
class TCopyWriter {
 public:
  TCopyWriter(const QString& AFolder, const QString& AName)
      : FPath(AFolder.isEmpty() ? QString() : QDir(AFolder).filePath(AName)) {}
  ~TCopyWriter() {
    if (FFd >= 0) ::close(FFd);
    if (!FPath.isEmpty() && !FKept) ::unlink(Native(FPath).constData());
  }
  TCopyWriter(const TCopyWriter&) = delete;
  TCopyWriter& operator=(const TCopyWriter&) = delete;

  bool Open(QString& AReason) {
    if (FPath.isEmpty()) return true;
    // Whatever lies under the name is ours and stale.
    ::unlink(Native(FPath).constData());
    FFd = ::open(Native(FPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (FFd >= 0) return true;
    return Fail(errno, AReason);
  }
  bool Write(const char* AData, std::size_t ACount, QString& AReason) {
    if (FFd < 0) return true;
    return WriteAllBytes(FFd, AData, ACount) || Fail(errno, AReason);
  }
  bool Finish(QString& AReason) {
    if (FFd < 0) return true;
    const int fd = std::exchange(FFd, -1);
    return ::close(fd) == 0 || Fail(errno, AReason);
  }
  // The copy's path (empty when none is made); it is no longer removed.
  QString Keep() {
    FKept = true;
    return FPath;
  }

 private:
  bool Fail(int AError, QString& AReason) {
    AReason = QStringLiteral("copia bonului nu poate fi scrisa (%1): %2").arg(FPath, SystemErrorText(AError));
    return false;
  }
  QString FPath;
  int FFd = -1;
  bool FKept = false;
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

TCompiledMasks::TCompiledMasks(const QStringList& AMasks) {
  for (const QString& mask : AMasks) FMasks << mask.toLower();
  FSuffixesOnly = !FMasks.isEmpty();
  for (const QString& mask : FMasks) {
    const QString text = mask.mid(1);
    bool plain = mask.startsWith(QLatin1Char('*'));
    for (const QChar c : text)
      plain = plain && c.unicode() < 0x80 && c != QLatin1Char('*') && c != QLatin1Char('?');
    if (!plain) {
      FSuffixesOnly = false;
      FSuffixes.clear();
      return;
    }
    FSuffixes.push_back(text.toLatin1());
  }
}

bool TCompiledMasks::Matches(const char* ANative, std::size_t ALength) const {
  if (FMasks.isEmpty()) return false;
  // A "*" in the name itself is matched the long way (MatchesMasks may
  // take it for the mask's own).
  bool plain = true;
  for (std::size_t i = 0; i < ALength && plain; ++i)
    plain = static_cast<unsigned char>(ANative[i]) < 0x80 && ANative[i] != '*';
  if (FSuffixesOnly && plain) {
    // Lower-casing ASCII gives ASCII: the name ends with the text, ignoring
    // the case of its ASCII letters.
    for (const QByteArray& suffix : FSuffixes) {
      const auto length = static_cast<std::size_t>(suffix.size());
      if (length > ALength) continue;
      const char* tail = ANative + (ALength - length);
      bool same = true;
      for (std::size_t i = 0; i < length && same; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == suffix[static_cast<qsizetype>(i)];
      }
      if (same) return true;
    }
    return false;
  }
  return MatchesMasks(FMasks, QFile::decodeName(QByteArray(ANative, static_cast<qsizetype>(ALength))));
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

TFileStamp EntryFileStamp(const QString& APath) {
  struct stat st {};
  if (::lstat(QFile::encodeName(APath).constData(), &st) != 0) return {};
  return StampOf(st);
}

QString SystemErrorText(int AError) { return QString::fromLocal8Bit(std::strerror(AError)); }

namespace {

QString LinkRefusedText() {
  return QStringLiteral(
      "Fisierul este o legatura simbolica (link); nu a fost citit si nu a fost trimis la casa de "
      "marcat sau la POS.");
}

QString TooLargeText(std::int64_t ASize) {
  return QStringLiteral(
             "Fisierul are %1 octeti, mai mult decat poate avea un bon (cel mult %2 octeti); nu a "
             "fost citit si nu a fost trimis la casa de marcat sau la POS.")
      .arg(ASize)
      .arg(kMaxScanFileBytes);
}

}  // namespace

namespace {

QString NotAFileText(const QString& AKind) {
  return QStringLiteral(
             "Fisierul este %1, nu un fisier obisnuit; nu a fost deschis si nu a fost trimis la casa "
             "de marcat sau la POS.")
      .arg(AKind);
}

QString NotReadableText(int AError) {
  return QStringLiteral(
             "Fisierul nu poate fi citit de utilizatorul programului (%1); nu a fost trimis la casa "
             "de marcat sau la POS.")
      .arg(SystemErrorText(AError));
}

// A C0 control character or DEL.
constexpr bool IsControlCode(unsigned AValue) { return AValue < 0x20 || AValue == 0x7F; }

// Two upper-case hexadecimal digits.
QString HexByte(unsigned AValue) {
  return QString::number(AValue, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

// The control characters (C0 and DEL) of a name given as its bytes, in
// order, each once, as "0x0A"; empty when it holds none. Such a byte is
// never part of a longer UTF-8 sequence.
QString ControlCharactersOf(const QByteArray& AName) {
  QStringList found;
  for (const char c : AName) {
    const auto byte = static_cast<unsigned char>(c);
    if (!IsControlCode(byte)) continue;
    const QString code = QStringLiteral("0x") + HexByte(byte);
    if (!found.contains(code)) found << code;
  }
  return found.join(QStringLiteral(", "));
}

QString ControlCharacterNameText(const QString& ACodes) {
  return QStringLiteral(
             "Numele fisierului contine caractere de control (%1); fisierul nu a fost citit si nu a "
             "fost trimis la casa de marcat sau la POS.")
      .arg(ACodes);
}

// Why the entry whose lstat is AEntry is refused; empty when it is not.
QString RefusedEntryReason(const char* APath, const struct stat& AEntry) {
  if (S_ISLNK(AEntry.st_mode)) return LinkRefusedText();
  if (S_ISFIFO(AEntry.st_mode)) return NotAFileText(QStringLiteral("un FIFO (pipe cu nume)"));
  if (S_ISSOCK(AEntry.st_mode)) return NotAFileText(QStringLiteral("un socket Unix"));
  if (S_ISCHR(AEntry.st_mode) || S_ISBLK(AEntry.st_mode))
    return NotAFileText(QStringLiteral("un fisier de dispozitiv"));
  if (!S_ISREG(AEntry.st_mode)) return QString();
  // A line feed, a carriage return or a TAB in the name would split the
  // sent-receipts journal's line of the receipt: such a file is never sent.
  const char* slash = std::strrchr(APath, '/');
  if (const QString codes = ControlCharactersOf(QByteArray(slash ? slash + 1 : APath));
      !codes.isEmpty())
    return ControlCharacterNameText(codes);
  if (AEntry.st_size > kMaxScanFileBytes) return TooLargeText(AEntry.st_size);
  // Asked of the permissions, not by opening it.
  if (::faccessat(AT_FDCWD, APath, R_OK, AT_EACCESS) != 0 && errno == EACCES)
    return NotReadableText(EACCES);
  return QString();
}

}  // namespace

QString RefusedFileReason(const QByteArray& ANativePath) {
  struct stat st {};
  if (::lstat(ANativePath.constData(), &st) != 0) return QString();
  return RefusedEntryReason(ANativePath.constData(), st);
}

QString RefusedFileReason(const QString& APath) { return RefusedFileReason(QFile::encodeName(APath)); }

bool HasControlCharacter(const QString& AText) {
  for (const QChar c : AText)
    if (IsControlCode(c.unicode())) return true;
  return false;
}

QString VisibleFileName(const QString& AName) {
  QString shown;
  for (const QChar c : AName) {
    if (IsControlCode(c.unicode()))
      shown += QStringLiteral("\\x") + HexByte(c.unicode());
    else
      shown += c;
  }
  return shown;
}

TTakenFile& TTakenFile::operator=(TTakenFile&& AOther) noexcept {
  if (this != &AOther) {
    Close();
    FCopyFolder = AOther.FCopyFolder;
    FFd = std::exchange(AOther.FFd, -1);
    FLeased = std::exchange(AOther.FLeased, false);
    FRef = std::exchange(AOther.FRef, TTakenFileRef());
  }
  return *this;
}

bool TTakenFile::Unchanged() const {
  if (FFd < 0) return false;
  if (TakenFileLookHook()) TakenFileLookHook()();
  if (FLeased && ::fcntl(FFd, F_GETLEASE) != F_RDLCK) return false;
  const TFileStamp now = FStatStamp(FFd);
  return now.Valid && now == FRef.Stamp;
}

void TTakenFile::ReleaseFile() {
  if (FFd < 0) return;
  if (FLeased) ::fcntl(FFd, F_SETLEASE, F_UNLCK);
  ::close(FFd);
  FFd = -1;
  FLeased = false;
}

int TTakenFile::DuplicateHandle() const {
  return FFd < 0 ? -1 : ::fcntl(FFd, F_DUPFD_CLOEXEC, 0);
}

bool TTakenFile::KeepCopyAs(const QString& APath, THeldCopyFlusher& AFlusher) {
  if (FRef.CopyPath.isEmpty()) return false;
  const QByteArray from = Native(FRef.CopyPath);
  const QByteArray to = Native(APath);
  const int fd = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // A second name for the same bytes, whole already: no bytes copied, no
  // flush waited for. A copy of the same key there before (an earlier
  // attempt's) is replaced in one step.
  bool named = ::link(from.constData(), to.constData()) == 0;
  if (!named && errno == EEXIST) {
    const QByteArray temporary = to + ".tmp";
    ::unlink(temporary.constData());
    named = ::link(from.constData(), temporary.constData()) == 0 &&
            ::rename(temporary.constData(), to.constData()) == 0;
    if (!named) ::unlink(temporary.constData());
  }
  if (!named) {
    ::close(fd);
    return false;
  }
  AFlusher.Flush(fd, QFileInfo(APath).absolutePath());
  return true;
}

void TTakenFile::Close() {
  ReleaseFile();
  if (!FRef.CopyPath.isEmpty()) ::unlink(QFile::encodeName(FRef.CopyPath).constData());
  TTakenFileRef kept;
  kept.Masks = FRef.Masks;
  kept.Folder = FRef.Folder;
  FRef = std::move(kept);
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
  TCopyWriter copy(ATaken ? ATaken->FCopyFolder : QString(), QFileInfo(APath).fileName());
  const QByteArray encoded = QFile::encodeName(APath);
  // The entry's type first, without opening or following it: a FIFO or a
  // device is never opened (that may block, or act on the device), and a
  // link never opened through (it would hand the scan any file the program
  // can read).
  struct stat entry {};
  if (::lstat(encoded.constData(), &entry) != 0) {
    const int error = errno;
    if (error == ENOENT) return TFileKeyStatus::fksGone;
    return FailedWith(error, AReason);
  }
  AReason = RefusedEntryReason(encoded.constData(), entry);
  if (!AReason.isEmpty()) return TFileKeyStatus::fksRefused;
  if (!S_ISREG(entry.st_mode)) {
    AReason = QStringLiteral("nu este un fisier obisnuit");
    return TFileKeyStatus::fksUnreadable;
  }
  const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    const int error = errno;
    struct stat now {};
    const bool there = ::lstat(encoded.constData(), &now) == 0;
    if (there && S_ISLNK(now.st_mode)) {
      AReason = LinkRefusedText();
      return TFileKeyStatus::fksRefused;
    }
    if (error == ENOENT && !there) return TFileKeyStatus::fksGone;
    return FailedWith(error, AReason);
  }
  TFdCloser closer(fd);
  // Replaced under the name between the look and the open: looked at again.
  {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) return FailedWith(errno, AReason);
    if (opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino)
      return TFileKeyStatus::fksInUse;
  }

  struct statx stx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
    return FailedWith(errno, AReason);
  if (!S_ISREG(stx.stx_mode)) {
    AReason = QStringLiteral("nu este un fisier obisnuit");
    return TFileKeyStatus::fksUnreadable;
  }
  if (static_cast<std::int64_t>(stx.stx_size) > kMaxScanFileBytes) {
    AReason = TooLargeText(static_cast<std::int64_t>(stx.stx_size));
    return TFileKeyStatus::fksRefused;
  }

  GuardAgainstLeaseSignal();
  int leaseError = ALease.FailWith;
  if (leaseError == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) leaseError = errno;
  if (leaseError == 0) {
    closer.SetLeased();
  } else if ((leaseError != EACCES && leaseError != EINVAL) || ALease.Required) {
    // EAGAIN: someone has the file open for writing.
    return TFileKeyStatus::fksInUse;
  }
  // EACCES, EINVAL: no lease can be had; the stamps decide alone.

  const TFileStamp opened = FStatStamp(fd);
  if (!opened.Valid || !ABefore.Valid || !(opened == ABefore)) return TFileKeyStatus::fksInUse;
  if (!copy.Open(AReason)) return TFileKeyStatus::fksNoCopy;

  QCryptographicHash hash(QCryptographicHash::Sha256);
  char buffer[4096];
  std::int64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailedWith(errno, AReason);
    }
    if (n == 0) break;
    // Growing while it is read: still being written.
    total += n;
    if (total > kMaxScanFileBytes) return TFileKeyStatus::fksInUse;
    hash.addData(QByteArrayView(buffer, n));
    if (!copy.Write(buffer, static_cast<std::size_t>(n), AReason)) return TFileKeyStatus::fksNoCopy;
  }
  if (!copy.Finish(AReason)) return TFileKeyStatus::fksNoCopy;
  // One fstat gives the stamp compared and the change time kept.
  struct stat hashedStat {};
  const bool hashedRead = ::fstat(fd, &hashedStat) == 0;
  const TFileStamp hashed = hashedRead ? StampOf(hashedStat) : TFileStamp();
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
    ATaken->FRef.Path = APath;
    ATaken->FRef.Stamp = hashed;
    ATaken->FRef.CTimeNs =
        static_cast<std::int64_t>(hashedStat.st_ctim.tv_sec) * 1000000000 + hashedStat.st_ctim.tv_nsec;
    ATaken->FRef.Access = {true, hashedStat.st_uid, hashedStat.st_gid, hashedStat.st_mode & 07777};
    ATaken->FRef.CopyPath = copy.Keep();
  }
  return TFileKeyStatus::fksOk;
}

namespace {

// Opens the regular file APath as the key does: never through a link, and
// only the very file its lstat showed. -1 when it is none or cannot be.
int OpenRegularFile(const QByteArray& AEncoded) {
  struct stat entry {};
  if (::lstat(AEncoded.constData(), &entry) != 0 || !S_ISREG(entry.st_mode)) return -1;
  const int fd = ::open(AEncoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TLeaseWord AskLease(const QString& APath, TLeaseCall ALease) {
  const int fd = OpenRegularFile(QFile::encodeName(APath));
  if (fd < 0) return TLeaseWord::lwNoFile;
  TFdCloser closer(fd);
  int error = ALease.FailWith;
  if (error == 0) {
    GuardAgainstLeaseSignal();
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
      closer.SetLeased();
      return TLeaseWord::lwGranted;
    }
    error = errno;
  }
  return error == EACCES || error == EINVAL ? TLeaseWord::lwNotToBeHad : TLeaseWord::lwRefused;
}

bool HeldOpenForWriting(const QString& APath, TLeaseCall ALease) {
  return AskLease(APath, ALease) == TLeaseWord::lwRefused;
}

TFileStamp OpenedFileStamp(const QString& APath, std::int64_t* ACTimeNs) {
  const int fd = OpenRegularFile(QFile::encodeName(APath));
  if (fd < 0) return {};
  struct stat st {};
  const bool read = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!read) return {};
  if (ACTimeNs) *ACTimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return StampOf(st);
}

std::int64_t TStandStills::Look(const QString& AName, const TFileStamp& AStamp, std::int64_t ACTimeNs,
                                std::int64_t ANowMs, bool* AChanged) {
  if (AChanged) *AChanged = false;
  const auto it = FSince.find(AName);
  if (!AStamp.Valid) {
    if (AChanged) *AChanged = it != FSince.end();
    if (it != FSince.end()) FSince.erase(it);
    return kStandStillMs;
  }
  if (it == FSince.end()) {
    FSince.emplace(AName, TSince{AStamp, ACTimeNs, ANowMs});
    return kStandStillMs;
  }
  if (!(it->second.Stamp == AStamp) || it->second.CTimeNs != ACTimeNs) {
    if (AChanged) *AChanged = true;
    it->second = TSince{AStamp, ACTimeNs, ANowMs};
    return kStandStillMs;
  }
  return std::max<std::int64_t>(0, kStandStillMs - (ANowMs - it->second.SinceMs));
}

TFileStamp TStandStills::Stamp(const QString& AName) const {
  const auto it = FSince.find(AName);
  return it == FSince.end() ? TFileStamp{} : it->second.Stamp;
}

void TStandStills::KeepOnly(const std::function<bool(const QString&)>& AListed) {
  std::erase_if(FSince, [&](const auto& AEntry) { return !AListed(AEntry.first); });
}

// ---------------------------------------------------------------------------
// The ways of taking a file of the scan folder
// ---------------------------------------------------------------------------

TScanTaking::TScanTaking(IScanWaitsPtr AWaits, const TLeaseCall& ALease, IHistorySinkPtr AOnLog)
    : FWaits(std::move(AWaits)), FLease(ALease), FOnLog(std::move(AOnLog)) {}

void TScanTaking::Log(const QString& S, TLogLevel ALevel) {
  if (FOnLog) FOnLog->Log(S, ALevel, QString());
}

std::vector<QString> TScanTaking::KeepListed(const std::vector<QString>& ANames) {
  const std::int64_t now = FWaits->NowMs();
  std::vector<QString> first;
  for (const QString& name : ANames)
    if (!FTakenNames.contains(name) && FListedSince.try_emplace(name, now).second) first.push_back(name);
  const auto listed = [&](const QString& AName) {
    return std::binary_search(ANames.begin(), ANames.end(), AName,
                              [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
  };
  std::erase_if(FWriterHolds, [&](const auto& AHold) { return !listed(AHold.first); });
  std::erase_if(FListedSince, [&](const auto& AEntry) { return !listed(AEntry.first); });
  std::erase_if(FTakenNames, [&](const QString& AName) { return !listed(AName); });
  FStandStills.KeepOnly(listed);
  return first;
}

void TScanTaking::FirstSeen(const QString& AName, const QString& APath, const TNameEvents& AEvents) {
  if (TakeWayOf(APath, AEvents) != TTakeWay::twStoodStill) return;
  std::int64_t changed = 0;
  const TFileStamp stamp = OpenedFileStamp(APath, &changed);
  if (stamp.Valid) FStandStills.Look(AName, stamp, changed, FWaits->NowMs());
}

void TScanTaking::Settled(const QString& AName, TFileKeyStatus AStatus) {
  FWriterHolds.erase(AName);
  if (AStatus != TFileKeyStatus::fksOk && AStatus != TFileKeyStatus::fksNoCopy) {
    FStandStills.Forget(AName);
    return;
  }
  // Taken: whatever is put under its name from now on is another file,
  // whose time as held does not begin when this one was listed.
  FListedSince.erase(AName);
  FTakenNames.insert(AName);
}

void TScanTaking::WaitedElsewhere(const QString& AName) {
  FWriterHolds.erase(AName);
  if (const auto listed = FListedSince.find(AName); listed != FListedSince.end())
    listed->second = FWaits->NowMs();
}

bool TScanTaking::PassedOver(const QString& AName) const {
  const auto hold = FWriterHolds.find(AName);
  return hold != FWriterHolds.end() && hold->second.PassedOver;
}

bool TScanTaking::StillPassedOver(const QString& AName, const QString& APath, const TNameEvents& AEvents) {
  const auto hold = FWriterHolds.find(AName);
  return hold != FWriterHolds.end() && hold->second.PassedOver &&
         (AEvents.History == TNameHistory::nhWritten || HeldOpenForWriting(APath, FLease));
}

TScanTaking::TTakeWay TScanTaking::TakeWayOf(const QString& APath, const TNameEvents& AEvents) {
  TNameHistory history = AEvents.History;
  // Being written, whoever writes it (the events see every writer here).
  if (history == TNameHistory::nhWritten) return TTakeWay::twBeingWritten;
  if (history == TNameHistory::nhCreated) {
    // Opened to be written and still empty; with bytes and no write seen,
    // a hard link, which nothing tells about.
    const TFileStamp entry = EntryFileStamp(APath);
    if (entry.Valid && entry.Size == 0) return TTakeWay::twBeingWritten;
    history = TNameHistory::nhNone;
  }
  // Writers elsewhere may raise no event and no lease here sees them.
  if (FUnseenWriters) return TTakeWay::twStoodStill;
  if (history != TNameHistory::nhNone) return TTakeWay::twCareful;
  // Nothing in the events: the lease tells, where one can be had.
  return AskLease(APath, FLease) == TLeaseWord::lwNotToBeHad ? TTakeWay::twStoodStill : TTakeWay::twCareful;
}

TFileKeyStatus TScanTaking::TakeStoodStill(const QString& AName, const QString& APath, QString& AKey,
                                           QString& AReason, TTakenFile& ATaken, std::int64_t& ALeftMs) {
  ALeftMs = 0;
  TLeaseCall lease = FLease;
  lease.Required = false;
  std::int64_t changedAt = 0;
  const TFileStamp now = OpenedFileStamp(APath, &changedAt);
  // Gone, or no longer a file to open: the key tells why.
  if (!now.Valid) {
    FStandStills.Forget(AName);
    return ComputeFileKey(APath, now, lease, AKey, AReason, &ATaken);
  }
  // Its count runs by the program's clock whatever the pass does meanwhile:
  // nothing sleeps on it. Changed since it was last looked at: being
  // written.
  bool changed = false;
  const std::int64_t left = FStandStills.Look(AName, now, changedAt, FWaits->NowMs(), &changed);
  if (changed) return TFileKeyStatus::fksInUse;
  if (left > 0) {
    ALeftMs = left;
    return TFileKeyStatus::fksInUse;
  }
  // Its stamp when the count began must still be its stamp after the open.
  return ComputeFileKey(APath, FStandStills.Stamp(AName), lease, AKey, AReason, &ATaken);
}

bool TScanTaking::PassOverWriter(const QString& AName) {
  const std::int64_t now = FWaits->NowMs();
  const auto listed = FListedSince.find(AName);
  const std::int64_t since = listed == FListedSince.end() ? now : std::min(now, listed->second);
  TWriterHold& hold = FWriterHolds.try_emplace(AName, TWriterHold{since, false}).first->second;
  if (hold.PassedOver) return true;
  if (now - hold.SinceMs < kWriterWaitMs) return false;
  hold.PassedOver = true;
  Log(QStringLiteral("%1 este inca scris de alt program (deschis pentru scriere) de %2 secunde; "
                     "bonurile de dupa el se proceseaza, iar el se preia cand este scris complet.")
          .arg(AName)
          .arg((now - hold.SinceMs) / 1000),
      TLogLevel::llError);
  return true;
}

void SetFileHashedHookForTests(std::function<void(const QString& APath)> AHook) {
  FileHashedHook() = std::move(AHook);
}

void SetTakenFileLookHookForTests(std::function<void()> AHook) { TakenFileLookHook() = std::move(AHook); }

// ---------------------------------------------------------------------------
// Private copies
// ---------------------------------------------------------------------------

bool PrepareCopyFolder(const QString& AFolder, QString& AError) {
  const QByteArray folder = Native(AFolder);
  if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
    AError = SystemErrorText(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    AError = QStringLiteral("nu este un folder");
    return false;
  }
  ::chmod(folder.constData(), 0700);
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(folder.toStdString()), error)) {
    std::error_code ignored;
    if (!entry.is_symlink(ignored) && (entry.is_regular_file(ignored) || entry.is_directory(ignored)) &&
        IsHeldCopyName(QFile::decodeName(QByteArray::fromStdString(entry.path().filename().string()))))
      continue;
    std::filesystem::remove_all(entry.path(), ignored);
  }
  if (error) {
    AError = QString::fromStdString(error.message());
    return false;
  }
  return true;
}

namespace {
const QString kHeldCopyPrefix = QStringLiteral("retinut-");
}  // namespace

QString HeldCopyName(const QString& AKey) {
  return kHeldCopyPrefix +
         QString::fromLatin1(QCryptographicHash::hash(AKey.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString HeldCopyPath(const QString& ACopyFolder, const QString& AKey) {
  return QDir(ACopyFolder).filePath(HeldCopyName(AKey));
}

bool IsHeldCopyName(const QString& AName) {
  static const QRegularExpression kName(QStringLiteral("^retinut-[0-9a-f]{64}$"));
  return kName.match(AName).hasMatch();
}

void RemoveHeldCopy(const QString& ACopyFolder, const QString& AKey) {
  if (ACopyFolder.isEmpty() || AKey.isEmpty()) return;
  const QByteArray path = Native(HeldCopyPath(ACopyFolder, AKey));
  // An earlier build's: a folder.
  if (::unlink(path.constData()) != 0 && errno == EISDIR) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path.toStdString()), ignored);
  }
}

void MoveHeldCopy(const QString& ACopyFolder, const QString& AFromKey, const QString& AToKey) {
  if (ACopyFolder.isEmpty() || AFromKey == AToKey) return;
  if (::rename(Native(HeldCopyPath(ACopyFolder, AFromKey)).constData(),
               Native(HeldCopyPath(ACopyFolder, AToKey)).constData()) == 0)
    platform::SyncFolder(Native(ACopyFolder).toStdString());
}

bool ReadHeldCopy(const QString& ACopyFolder, const QString& AKey, const QString& AName, QByteArray& ABytes,
                  QString* APath) {
  ABytes.clear();
  if (ACopyFolder.isEmpty()) return false;
  bool sized = false;
  const qint64 size =
      AKey.count(QLatin1Char('|')) == 3 ? AKey.section(QLatin1Char('|'), 0, 0).toLongLong(&sized) : -1;
  if (!sized || size < 0 || size > kMaxScanFileBytes) return false;
  // Read as any file others could have touched, through the one reader:
  // the entry itself (a link, a FIFO or a device under the name is never
  // opened), and never more than the key's size (a sparse file of
  // gigabytes is refused by its size, unread). An earlier build's copy lies
  // under its file's name in a folder of the held name: a folder itself,
  // never one a link leads to.
  QString path = HeldCopyPath(ACopyFolder, AKey);
  QByteArray bytes;
  try {
    const QByteArray folder = Native(ACopyFolder);
    const int copies = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (copies < 0) return false;
    const QByteArray held = Native(HeldCopyName(AKey));
    struct stat entry {};
    int dir = copies;
    QByteArray name = held;
    if (::fstatat(copies, held.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(entry.st_mode)) {
      dir = ::openat(copies, held.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ::close(copies);
      if (dir < 0) return false;
      path = QDir(path).filePath(AName);
      name = Native(AName);
    }
    const struct TClose {
      int Fd;
      ~TClose() { ::close(Fd); }
    } closing{dir};
    bytes = ReadSharedFileAt(dir, name, path, size);
  } catch (...) {
    return false;
  }
  if (bytes.size() != size ||
      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) != FileKeyDigest(AKey))
    return false;
  ABytes = std::move(bytes);
  if (APath) *APath = path;
  return true;
}

namespace {

std::function<void()>& HeldCopyFlushHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void SetHeldCopyFlushHookForTests(std::function<void()> AHook) { HeldCopyFlushHook() = std::move(AHook); }

namespace {

// The flushers' threads running in this process, for a test that forks.
struct TRunningFlushers {
  std::mutex Lock;
  std::condition_variable Idle;
  int Count = 0;
  // Waiters that want every copy flushed now.
  std::atomic<int> Hurry{0};
};
TRunningFlushers& RunningFlushers() {
  static TRunningFlushers running;
  return running;
}

}  // namespace

void WaitHeldCopyFlushesForTests() {
  TRunningFlushers& running = RunningFlushers();
  ++running.Hurry;
  {
    std::unique_lock lock(running.Lock);
    running.Idle.wait(lock, [&] { return running.Count == 0; });
  }
  --running.Hurry;
}

bool THeldCopyFlusher::FlushJob(const TJob& AJob) {
  if (HeldCopyFlushHook()) HeldCopyFlushHook()();
  struct stat st {};
  // Answered meanwhile, its names gone: nothing left to keep.
  const bool ok = (::fstat(AJob.Fd, &st) == 0 && st.st_nlink == 0) ||
                  (platform::SyncFile(AJob.Fd) && platform::SyncFolder(AJob.Folder));
  ::close(AJob.Fd);
  return ok;
}

void THeldCopyFlusher::FlushNext(std::unique_lock<std::mutex>& ALock) {
  const TJob job = FJobs.front();
  FJobs.pop_front();
  ALock.unlock();
  const bool ok = FlushJob(job);
  ALock.lock();
  FFailed = FFailed || !ok;
}

void THeldCopyFlusher::Run() {
  pthread_setname_np(pthread_self(), "HeldCopyFlush");
  {
    std::unique_lock lock(FLock);
    while (!FJobs.empty()) {
      // Its turn comes once it has been kept kFlushAfterMs, or at once when
      // waited for; a receipt answered before then leaves nothing to flush.
      // (A wait of every flusher is looked for every 10 ms.)
      const auto due = FJobs.front().Due;
      while (!FHurry && RunningFlushers().Hurry == 0 && std::chrono::steady_clock::now() < due)
        FChanged.wait_until(lock, std::min(due, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)));
      FlushNext(lock);
    }
    FRunning = false;
    FChanged.notify_all();
  }
  // Nothing of this object is touched from here on.
  TRunningFlushers& running = RunningFlushers();
  std::lock_guard lock(running.Lock);
  if (--running.Count == 0) running.Idle.notify_all();
}

void THeldCopyFlusher::LeaveInheritedThread() {
  if (!FThread.joinable() || FThreadOwner == ::getpid()) return;
  // Forked while the parent's thread ran: it is not in this process (never
  // joined here); its copies are the parent's to flush.
  FThread.detach();
  for (const TJob& job : FJobs) ::close(job.Fd);
  FJobs.clear();
  FRunning = false;
}

void THeldCopyFlusher::Flush(int AFd, const QString& AFolder) {
  std::unique_lock lock(FLock);
  LeaveInheritedThread();
  FJobs.push_back(
      TJob{AFd, Native(AFolder).toStdString(), std::chrono::steady_clock::now() + std::chrono::milliseconds(kFlushAfterMs)});
  if (FRunning) return;
  // The thread that ran before has ended, or is ending.
  if (FThread.joinable()) FThread.join();
  FRunning = true;
  {
    TRunningFlushers& running = RunningFlushers();
    std::lock_guard countLock(running.Lock);
    ++running.Count;
  }
  try {
    FThread = std::thread([this] { Run(); });
    FThreadOwner = ::getpid();
  } catch (...) {
    // No thread to be had: flushed here (the queue held only this one).
    FRunning = false;
    FlushNext(lock);
    TRunningFlushers& running = RunningFlushers();
    std::lock_guard countLock(running.Lock);
    if (--running.Count == 0) running.Idle.notify_all();
  }
}

bool THeldCopyFlusher::WaitFlushed() {
  std::unique_lock lock(FLock);
  LeaveInheritedThread();
  FHurry = true;
  FChanged.notify_all();
  FChanged.wait(lock, [this] { return !FRunning; });
  FHurry = false;
  return !std::exchange(FFailed, false);
}

THeldCopyFlusher::~THeldCopyFlusher() {
  if (FThread.joinable() && FThreadOwner != ::getpid()) {
    // Forked while the parent's thread ran: nothing of it to wait for here.
    FThread.detach();
    return;
  }
  std::thread ending;
  {
    std::lock_guard lock(FLock);
    FHurry = true;
    FChanged.notify_all();
    ending = std::move(FThread);
  }
  if (ending.joinable()) ending.join();
}

// ---------------------------------------------------------------------------
// The identity-checked move
// ---------------------------------------------------------------------------

namespace {

const QString kParkedInfix = QStringLiteral(".vornak-mutare-");

// The parked name of AName: "." + AName + ".vornak-mutare-" + ANumber. A
// name too long for that loses characters at its front (its extension
// stays), and would come back shortened should the program end while it is
// parked.
QString ParkedName(const QString& AName, int ANumber) {
  constexpr qsizetype kNameMax = 255;
  const QString tail = kParkedInfix + QString::number(ANumber);
  QString base = AName;
  while (!base.isEmpty() && QFile::encodeName(QStringLiteral(".") + base + tail).size() > kNameMax)
    base.remove(0, 1);
  return QStringLiteral(".") + base + tail;
}

std::function<void(TMoveStep, const QString&)>& MoveHook() {
  static std::function<void(TMoveStep, const QString&)> hook;
  return hook;
}

// Renames AFrom to ATo unless ATo exists; errno EEXIST when it does.
bool RenameNoReplace(const QString& AFrom, const QString& ATo) {
  return MoveFileNoReplace(Native(AFrom).constData(), Native(ATo).constData());
}

// AName with "_N" before its extension.
QString NumberedName(const QString& AName, int ANumber) {
  const qsizetype dot = AName.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0) return AName + QStringLiteral("_%1").arg(ANumber);
  return AName.left(dot) + QStringLiteral("_%1").arg(ANumber) + AName.mid(dot);
}

// Puts the parked file back under AName, or, when that name has been taken
// again, under the first free numbered name the masks match (the first
// free one at all when none of them does). False with AError when it must
// stay parked.
bool PutBack(const QString& AParked, const QString& AFolder, const QString& AName,
             const QStringList& AMasks, QString& AKeptAs, bool& AMatchesMasks, QString& AError) {
  AMatchesMasks = true;
  if (RenameNoReplace(AParked, QDir(AFolder).filePath(AName))) {
    AKeptAs = AName;
    return true;
  }
  if (errno != EEXIST) {
    AError = SystemErrorText(errno);
    return false;
  }
  constexpr int kTries = 1000;
  for (const bool mustMatch : {true, false}) {
    for (int n = 1; n <= kTries; ++n) {
      const QString candidate = NumberedName(AName, n);
      if (mustMatch && !MatchesMasks(AMasks, candidate)) break;  // none of them will
      if (RenameNoReplace(AParked, QDir(AFolder).filePath(candidate))) {
        AKeptAs = candidate;
        AMatchesMasks = MatchesMasks(AMasks, candidate);
        return true;
      }
      if (errno != EEXIST) {
        AError = SystemErrorText(errno);
        return false;
      }
    }
  }
  AError = QStringLiteral("niciun nume liber");
  return false;
}

// Writes the private copy's bytes over ADest (through a fresh temporary
// file, so ADest never shows part of them); ANotice gets the line of a
// temporary that had to take a random name. It is never readable by more
// accounts than the receipt taken (AAccess).
bool ArchiveCopy(const QString& ACopyPath, const QString& ADest, QString& AError, QString& ANotice,
                 const TReceiptAccess& AAccess) {
  if (ACopyPath.isEmpty()) {
    AError = QStringLiteral("nu exista copia bonului tiparit");
    return false;
  }
  try {
    const QFileInfo dest(ADest);
    // A short temporary name: the receipt's own may leave no room for more.
    TAnswerAccess access;
    access.Receipt = AAccess;
    ANotice = WriteFileThroughTemporary(dest.absolutePath(), dest.fileName(),
                                        ReadSharedFile(ACopyPath, kMaxScanFileBytes),
                                        QStringLiteral(".vornak-arhiva.tmp"), &access);
    return true;
  } catch (const ESharedFileRefused& e) {
    AError = e.Reason();
    return false;
  } catch (const EFileOperationError& e) {
    AError = QString::fromLocal8Bit(e.what());
    return false;
  }
}

// Whether the file at AParked is the taken receipt put under its name
// again before its first answer: the same bytes as the printed copy, put
// under the name (ANamed: its stat before it was parked) no later than the
// answer.
bool HandedOverAgain(const QString& AParked, const struct stat& ANamed, const TTakenFileRef& AFile) {
  if (AFile.AnsweredAtNs <= 0 || AFile.CopyPath.isEmpty()) return false;
  struct stat st {};
  if (::lstat(QFile::encodeName(AParked).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_dev != ANamed.st_dev || st.st_ino != ANamed.st_ino)
    return false;
  const std::int64_t changed =
      static_cast<std::int64_t>(ANamed.st_ctim.tv_sec) * 1000000000 + ANamed.st_ctim.tv_nsec;
  // Stamped by the same clock as the answer; one stamped in the same tick
  // (a clock coarser than the two writes) counts as put there before it: a
  // next customer's receipt cannot follow its answer that closely.
  if (changed > AFile.AnsweredAtNs) return false;
  struct stat copy {};
  if (::stat(QFile::encodeName(AFile.CopyPath).constData(), &copy) != 0 || copy.st_size != st.st_size)
    return false;
  try {
    return ReadSharedFile(AParked, kMaxScanFileBytes) == ReadSharedFile(AFile.CopyPath, kMaxScanFileBytes);
  } catch (...) {
    return false;
  }
}

// The name in AFolder, among those the scan takes, that holds the file of
// AStamp now (the taken file renamed while it printed), or empty.
QString NameHolding(const QString& AFolder, const TFileStamp& AStamp, const QStringList& AMasks) {
  if (!AStamp.Valid) return QString();
  const QDir folder(AFolder);
  DIR* dir = ::opendir(QFile::encodeName(AFolder).constData());
  if (!dir) return QString();
  QString found;
  // Each entry as it is: a link is never followed (it may lead to a mount
  // that never answers), and holds no taken file.
  while (const dirent* entry = ::readdir(dir)) {
    if (!S_ISREG(ListedEntryType(dir, entry))) continue;
    const QString name = QFile::decodeName(entry->d_name);
    if ((AMasks.isEmpty() || MatchesMasks(AMasks, name)) && EntryFileStamp(folder.filePath(name)) == AStamp) {
      found = name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// MoveTakenFile, looking for the taken file under another name at most
// ASearchesLeft times.
TTakenMoveResult MoveTakenFileFrom(const TTakenFileRef& AFile, const QString& ADest, int ASearchesLeft) {
  TTakenMoveResult result;
  const QFileInfo info(AFile.Path);
  const QString folder = info.absolutePath();
  const QString name = info.fileName();

  if (MoveHook()) MoveHook()(TMoveStep::msBeforePark, AFile.Path);
  // When the name's file came there: parking it changes that.
  struct stat named {};
  const bool namedRead = ::lstat(QFile::encodeName(AFile.Path).constData(), &named) == 0;
  // 1. Park whatever the name holds.
  QString parked;
  bool nameEmpty = false;
  for (int n = 0;; ++n) {
    const QString candidate = QDir(folder).filePath(ParkedName(name, n));
    if (RenameNoReplace(AFile.Path, candidate)) {
      parked = candidate;
      break;
    }
    if (errno == ENOENT) {
      nameEmpty = true;
      break;
    }
    if (errno != EEXIST || n >= 1000) {
      const int error = errno;
      const QString unmovable = UnmovableReason(folder, AFile.Path, error);
      result.StickyRefused = !unmovable.isEmpty();
      result.Error = result.StickyRefused ? unmovable : ErrnoText(error);
      return result;
    }
  }
  if (!nameEmpty && MoveHook()) MoveHook()(TMoveStep::msParked, parked);

  // 2. and 3. The taken file goes on.
  if (!nameEmpty) {
    if (EntryFileStamp(parked) == AFile.Stamp && AFile.Stamp.Valid) {
      if (MoveReceiptFile(parked, ADest, result.Error, &result.Notice) != TMoveResult::Failed) {
        result.Outcome = TTakenMoveOutcome::tmoMoved;
        return result;
      }
      // It stays where it was, to be moved on a later pass.
      QString keptAs, ignored;
      bool matches = true;
      PutBack(parked, folder, name, AFile.Masks, keptAs, matches, ignored);
      return result;
    }
    // 4. The same receipt handed over again while it printed: it leaves
    // as the printed one, or it would print a second time.
    if (namedRead && HandedOverAgain(parked, named, AFile)) {
      if (MoveReceiptFile(parked, ADest, result.Error, &result.Notice) != TMoveResult::Failed) {
        result.Outcome = TTakenMoveOutcome::tmoMoved;
        result.SameReceiptAgain = true;
        return result;
      }
      QString keptAs, ignored;
      bool matches = true;
      PutBack(parked, folder, name, AFile.Masks, keptAs, matches, ignored);
      return result;
    }
    // Another file: back under the name, or a free one.
    result.OtherFileFound = true;
    QString error;
    if (!PutBack(parked, folder, name, AFile.Masks, result.OtherFileName,
                 result.OtherFileNameMatchesMasks, error)) {
      result.OtherFileName = QFileInfo(parked).fileName();
      result.OtherFileNameMatchesMasks = false;
    }
  }

  // 5. The taken file renamed while it printed stays the taken file: left
  // in the folder under its new name, it would print again.
  if (nameEmpty && ASearchesLeft > 0) {
    const QString renamed = NameHolding(folder, AFile.Stamp, AFile.Masks);
    if (!renamed.isEmpty()) {
      TTakenFileRef moved = AFile;
      moved.Path = QDir(folder).filePath(renamed);
      // A failure leaves it in the folder, where a later pass finds its key
      // done and moves it then.
      TTakenMoveResult fromRenamed = MoveTakenFileFrom(moved, ADest, ASearchesLeft - 1);
      if (fromRenamed.Outcome == TTakenMoveOutcome::tmoMoved) fromRenamed.RenamedFrom = renamed;
      return fromRenamed;
    }
  }

  // 6. The printed bytes from the copy.
  if (!ArchiveCopy(AFile.CopyPath, ADest, result.Error, result.Notice, AFile.Access)) return result;
  result.Outcome = TTakenMoveOutcome::tmoArchived;
  return result;
}

}  // namespace

std::int64_t ChangeTimeNs(const QString& APath) {
  struct stat st {};
  if (::lstat(QFile::encodeName(APath).constData(), &st) == 0)
    return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

TTakenNameHolds WhatTakenNameHolds(const TTakenFileRef& AFile, bool ASameBytesAreIt) {
  struct stat st {};
  if (::lstat(QFile::encodeName(AFile.Path).constData(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? TTakenNameHolds::tnhNothing : TTakenNameHolds::tnhUnknown;
  if (S_ISDIR(st.st_mode)) return TTakenNameHolds::tnhNothing;
  // A link, a FIFO or the like is never the taken file, nor looked through.
  if (!S_ISREG(st.st_mode)) return TTakenNameHolds::tnhOther;
  const std::int64_t changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  const TFileStamp& taken = AFile.Stamp;
  if (taken.Valid && taken.Device == static_cast<std::uint64_t>(st.st_dev) &&
      taken.Inode == static_cast<std::uint64_t>(st.st_ino) && taken.Size == static_cast<std::int64_t>(st.st_size) &&
      taken.MTimeSec == static_cast<std::int64_t>(st.st_mtim.tv_sec) &&
      taken.MTimeNsec == static_cast<std::int64_t>(st.st_mtim.tv_nsec) &&
      (AFile.CTimeNs == 0 || AFile.CTimeNs == changed))
    return TTakenNameHolds::tnhTaken;
  // Renamed away and back, touched, or written again whole: the same bytes
  // are the same receipt.
  struct stat copy {};
  const bool copied =
      !AFile.CopyPath.isEmpty() && ::stat(QFile::encodeName(AFile.CopyPath).constData(), &copy) == 0;
  if (ASameBytesAreIt && copied && copy.st_size == st.st_size) {
    try {
      if (ReadSharedFile(AFile.Path, kMaxScanFileBytes) == ReadSharedFile(AFile.CopyPath, kMaxScanFileBytes))
        return TTakenNameHolds::tnhSame;
    } catch (...) {
    }
  }
  // Nothing known of the taken file to tell it by.
  if (!taken.Valid && !copied) return TTakenNameHolds::tnhUnknown;
  return TTakenNameHolds::tnhOther;
}

TTakenMoveResult MoveTakenFile(const TTakenFileRef& AFile, const QString& ADest) {
  return MoveTakenFileFrom(AFile, ADest, 2);
}

QStringList RestoreParkedFiles(const QString& AScanFolder, const QStringList& AMasks) {
  QStringList restored;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(Native(AScanFolder).toStdString()), error)) {
    const QString parkedName = QFile::decodeName(QByteArray::fromStdString(entry.path().filename().string()));
    const qsizetype at = parkedName.lastIndexOf(kParkedInfix);
    if (!parkedName.startsWith(QLatin1Char('.')) || at <= 1) continue;
    bool number = false;
    parkedName.mid(at + kParkedInfix.size()).toInt(&number);
    if (!number) continue;
    const QString name = parkedName.mid(1, at - 1);
    QString keptAs, putBackError;
    bool matches = true;
    if (PutBack(QDir(AScanFolder).filePath(parkedName), AScanFolder, name, AMasks, keptAs, matches,
                putBackError))
      restored << parkedName + QStringLiteral(" -> ") + keptAs;
  }
  return restored;
}

void SetMoveHookForTests(std::function<void(TMoveStep AStep, const QString& APath)> AHook) {
  MoveHook() = std::move(AHook);
}
