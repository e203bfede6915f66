#include "app/services/intake/receipt_answer_files.h"

#include "app/foundation/u_com_helpers.h"
#include "app/services/native_path.h"
#include "app/services/intake/receipt_answer_texts.h"
#include "app/services/intake/scan_folder_look.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary name for AName: APrefix + AName + ASuffix, or, for a name too
// long for a folder to take that, "." + 32 hexadecimal digits of its
// digest + ASuffix.
QByteArray TemporaryNameFor(const QByteArray& AName, const char* APrefix, const char* ASuffix) {
  const QByteArray name = APrefix + AName + ASuffix;
  if (name.size() <= NAME_MAX) return name;
  return '.' + QCryptographicHash::hash(AName, QCryptographicHash::Sha256).toHex().left(32) + ASuffix;
}

// ABytes through the fresh temporary ATemporary in AFolder, renamed onto
// AFinal when it is not empty. Raises EFileOperationError; returns the
// line of a temporary that took a random name, and in ATaken (when given)
// the name the temporary took.
// With AAccess, the file is made with no more than the receipt allows
// whatever its group, and given what the receipt allows (GiveReceiptAccess)
// before it is written.
QString WriteFresh(const QByteArray& AFolder, const QByteArray& ATemporary, const QByteArray& AFinal,
                   const QByteArray& ABytes, QByteArray* ATaken = nullptr, mode_t AMode = 0644,
                   unsigned AFlags = 0, TAnswerAccess* AAccess = nullptr) {
  QString notice;
  std::function<void(int)> give;
  if (AAccess) {
    AMode = AAccess->Receipt.Valid ? ModeFromReceipt(AAccess->Receipt, false) : AAccess->Fallback;
    AFlags &= ~static_cast<unsigned>(platform::fwModeAsGiven);
    give = [AAccess](int AFd) { GiveReceiptAccess(AFd, *AAccess); };
  }
  const platform::TFreshWrite write =
      WriteThroughFreshFile(AFolder, ATemporary, AFinal, ABytes, AMode, AFlags, &notice, give);
  if (!write.Ok()) throw EFileOperationError(write.Error, QFile::decodeName(write.FailedPath.c_str()));
  if (ATaken) *ATaken = QByteArray::fromStdString(write.Temporary);
  return notice;
}

// The permissions of a file written from one read: the usual ones (0644),
// never more than the file read had.
mode_t ModeFrom(mode_t ARead) { return ARead & 0644; }

// What a file written from the file read (AAccess: its owner, group and
// mode) is given: no more than it allowed, and where that cannot be, what
// such a file has always had (ModeFrom).
TAnswerAccess AccessFromRead(const TReceiptAccess& AAccess) {
  TAnswerAccess access;
  access.Receipt = AAccess;
  access.Fallback = ModeFrom(AAccess.Mode);
  return access;
}

// What the entry of that lstat is, for a refusal's text: empty for a
// regular file.
QString NotRegularReason(const struct stat& AEntry) {
  if (S_ISREG(AEntry.st_mode)) return QString();
  if (S_ISLNK(AEntry.st_mode))
    return QStringLiteral("it is a symbolic link, which is never followed here");
  const char* kind = S_ISFIFO(AEntry.st_mode)                             ? "a FIFO (named pipe)"
                     : S_ISSOCK(AEntry.st_mode)                           ? "a Unix socket"
                     : S_ISCHR(AEntry.st_mode) || S_ISBLK(AEntry.st_mode) ? "a device file"
                     : S_ISDIR(AEntry.st_mode)                            ? "a folder"
                                                                          : "something else";
  return QStringLiteral("it is %1, not a regular file").arg(QLatin1String(kind));
}

QString TooLargeReason(qint64 ASize, qint64 AMaxBytes) {
  return QStringLiteral("it holds %1 bytes, more than the %2 any file here may hold")
      .arg(ASize)
      .arg(AMaxBytes);
}

bool& CrossDeviceMoves() {
  static bool on = false;
  return on;
}

}  // namespace

mode_t SharedFolderMode(mode_t AScanMode) {
  mode_t mode = S_IRWXU | (AScanMode & (S_IRGRP | S_IXGRP | S_IWGRP | S_IROTH | S_IXOTH | S_ISGID));
  if ((AScanMode & S_IWOTH) && !(AScanMode & S_ISVTX)) mode |= S_IWOTH;
  return mode;
}

QString AccountName(uid_t AUid) {
  if (const passwd* account = ::getpwuid(AUid)) return QString::fromLocal8Bit(account->pw_name);
  return QString::number(AUid);
}

QString GroupName(gid_t AGid) {
  if (const group* found = ::getgrgid(AGid)) return QString::fromLocal8Bit(found->gr_name);
  return QString::number(AGid);
}

namespace {

// Whether the account AUid is in the group AGid (by the system's account
// and group lists); false when it cannot be told.
bool AccountInGroup(uid_t AUid, gid_t AGid) {
  const passwd* account = ::getpwuid(AUid);
  if (!account) return false;
  if (account->pw_gid == AGid) return true;
  const std::string name = account->pw_name;
  const gid_t primary = account->pw_gid;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), AGid) != groups.end();
}

}  // namespace

namespace {

std::function<bool(uid_t, gid_t)>& GroupMembershipForTests() {
  static std::function<bool(uid_t, gid_t)> inGroup;
  return inGroup;
}

}  // namespace

void SetGroupMembershipForTests(std::function<bool(uid_t, gid_t)> AInGroup) {
  GroupMembershipForTests() = std::move(AInGroup);
}

mode_t ModeFromReceipt(const TReceiptAccess& AReceipt, bool ASameGroup) {
  const bool groupReads = (AReceipt.Mode & S_IRGRP) != 0;
  const bool othersRead = (AReceipt.Mode & S_IROTH) != 0;
  mode_t mode = S_IRUSR | S_IWUSR;
  // Another group's members read the file as the receipt's others did, or
  // as its group did: they could read the receipt only where both could.
  if (groupReads && (ASameGroup || othersRead)) mode |= S_IRGRP;
  // Members of the receipt's group are no others to it: where they could
  // not read it, others read the file only where its group is theirs.
  if (othersRead && (groupReads || ASameGroup)) mode |= S_IROTH;
  return mode;
}

void GiveReceiptAccess(int AFd, TAnswerAccess& AAccess) {
  const TReceiptAccess& receipt = AAccess.Receipt;
  struct stat own {};
  if (!receipt.Valid || ::fstat(AFd, &own) != 0) {
    (void)::fchmod(AFd, receipt.Valid ? ModeFromReceipt(receipt, false) : AAccess.Fallback);
    return;
  }
  // The receipt's group where the program may give it (it is in that
  // group, or it is root); else the file keeps the program's own.
  gid_t group = own.st_gid;
  if (group != receipt.Group && ::fchown(AFd, static_cast<uid_t>(-1), receipt.Group) == 0) group = receipt.Group;
  mode_t mode = ModeFromReceipt(receipt, group == receipt.Group);
  const uid_t owner = receipt.Owner;
  const auto& inGroupForTests = GroupMembershipForTests();
  const bool inGroup = inGroupForTests ? inGroupForTests(owner, group) : AccountInGroup(owner, group);
  const bool ownerReads =
      owner == 0 || owner == own.st_uid || (inGroup ? (mode & S_IRGRP) != 0 : (mode & S_IROTH) != 0);
  if (!ownerReads && !(::geteuid() == 0 && ::fchown(AFd, owner, static_cast<gid_t>(-1)) == 0)) {
    mode = AAccess.Fallback;
    AAccess.OwnerLeftOut = true;
  }
  (void)::fchmod(AFd, mode);
}

QString WritersWhoCannotDelete(const struct stat& AScan, const struct stat& AFolder) {
  const bool sticky = (AFolder.st_mode & S_ISVTX) != 0;
  const bool othersDelete = !sticky && (AFolder.st_mode & S_IWOTH) && (AFolder.st_mode & S_IXOTH);
  auto groupDeletes = [&](gid_t AGid) {
    return othersDelete || (!sticky && AFolder.st_gid == AGid && (AFolder.st_mode & S_IWGRP) &&
                            (AFolder.st_mode & S_IXGRP));
  };
  QStringList who;
  if ((AScan.st_mode & S_IWOTH) && !othersDelete) who << QStringLiteral("ceilalti utilizatori");
  if ((AScan.st_mode & S_IWGRP) && !groupDeletes(AScan.st_gid))
    who << QStringLiteral("grupul %1").arg(GroupName(AScan.st_gid));
  const uid_t owner = AScan.st_uid;
  if ((AScan.st_mode & S_IWUSR) && owner != 0 && owner != AFolder.st_uid && !othersDelete &&
      !(AccountInGroup(owner, AFolder.st_gid) && groupDeletes(AFolder.st_gid)))
    who << QStringLiteral("contul %1").arg(AccountName(owner));
  return who.join(QStringLiteral(", "));
}

QString ErrnoText(int AErrorCode) {
  return QString::fromStdString(std::generic_category().message(AErrorCode));
}

QString JoinPath(const QString& AFolder, const QString& AName) {
  return QDir(AFolder).filePath(AName);
}

EFileOperationError::EFileOperationError(int AErrorCode, const QString& AFileName)
    : std::runtime_error(std::generic_category().message(AErrorCode) + " (" +
                         AFileName.toStdString() + ")"),
      FErrorCode(AErrorCode) {}

QString WriteFileThroughTemporary(const QString& AFolder, const QString& AName,
                                  const QByteArray& ABytes) {
  return WriteNativeFileThroughTemporary(Native(AFolder), Native(AName), ABytes);
}

QString WriteNativeFileThroughTemporary(const QByteArray& AFolder, const QByteArray& AName,
                                        const QByteArray& ABytes) {
  return WriteFresh(AFolder, TemporaryNameFor(AName, "", ".tmp"), AName, ABytes, nullptr, 0644,
                    platform::fwModeAsGiven);
}

QString WriteFileThroughTemporary(const QString& AFolder, const QString& AName,
                                  const QByteArray& ABytes, const QString& ATemporaryName,
                                  TAnswerAccess* AAccess) {
  return WriteFresh(Native(AFolder), Native(ATemporaryName), Native(AName), ABytes, nullptr, 0644,
                    platform::fwModeAsGiven, AAccess);
}

QString StagedAnswerName(const QString& AName) {
  return QFile::decodeName(TemporaryNameFor(Native(AName), ".", ".vornak-raspuns.tmp"));
}

QString StageAnswerFile(const QString& AFolder, const QString& AName, const QByteArray& ABytes,
                        QString& ANotice, TAnswerAccess* AAccess) {
  const QString target = JoinPath(AFolder, AName);
  // The entry itself: a link under the name is replaced by the answer,
  // never looked through.
  if (EntryIsFolder(target)) throw EFileOperationError(EISDIR, target);
  QByteArray taken;
  // Readable by whoever may read the folder, whatever the umask; with its
  // receipt known, by no one who could not read the receipt.
  ANotice = WriteFresh(Native(AFolder), Native(StagedAnswerName(AName)), QByteArray(), ABytes, &taken, 0644,
                       platform::fwDurable | platform::fwModeAsGiven, AAccess);
  return QFile::decodeName(taken);
}

void FlushFolder(const QString& AFolder) {
  if (!platform::SyncFolder(Native(AFolder).toStdString())) throw EFileOperationError(errno, AFolder);
}

void PlaceStagedAnswer(const QString& AFolder, const QString& AName, const QString& AStagedName) {
  const QString target = JoinPath(AFolder, AName);
  const QString staged = AStagedName.isEmpty() ? StagedAnswerName(AName) : AStagedName;
  if (::rename(Native(JoinPath(AFolder, staged)).constData(), Native(target).constData()) != 0)
    throw EFileOperationError(errno, target);
}

bool HasStagedAnswer(const QString& AFolder, const QString& AName, const QString& AStagedName) {
  const QString staged = AStagedName.isEmpty() ? StagedAnswerName(AName) : AStagedName;
  struct stat st {};
  return ::lstat(Native(JoinPath(AFolder, staged)).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteFileIfPresent(const QString& APath, QString& AError) {
  if (::unlink(Native(APath).constData()) == 0 || errno == ENOENT) return true;
  AError = ErrnoText(errno);
  return false;
}

TMoveResult MoveReceiptFile(const QString& ASource, const QString& ADest, QString& AError,
                            QString* ANotice) {
  return MoveNativeReceiptFile(Native(ASource), Native(ADest), AError, ANotice);
}

TMoveResult MoveNativeReceiptFile(const QByteArray& ASource, const QByteArray& ADest, QString& AError,
                                  QString* ANotice) {
  const int error = CrossDeviceMoves()                                         ? EXDEV
                    : ::rename(ASource.constData(), ADest.constData()) == 0 ? 0
                                                                            : errno;
  if (error == 0) return TMoveResult::Moved;
  if (error != EXDEV) {
    AError = ErrnoText(error);
    return TMoveResult::Failed;
  }
  try {
    // The entry itself, a plain file: a link put under the name meanwhile
    // is not followed, a FIFO not waited on.
    TReceiptAccess read;
    const QByteArray bytes = ReadSharedFile(QFile::decodeName(ASource), kMaxSharedFileBytes, nullptr,
                                            TSharedReadFor::srProgram, &read);
    const qsizetype slash = ADest.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : ADest.left(slash);
    const QByteArray name = ADest.mid(slash + 1);
    TAnswerAccess access = AccessFromRead(read);
    const QString notice = WriteFresh(folder, TemporaryNameFor(name, ".", ".tmp"), name, bytes, nullptr,
                                      access.Fallback, 0, &access);
    if (ANotice && !notice.isEmpty()) *ANotice = notice;
  } catch (const ESharedFileRefused& e) {
    AError = e.Reason();
    return TMoveResult::Failed;
  } catch (const EFileOperationError& e) {
    AError = ErrnoText(e.ErrorCode());
    return TMoveResult::Failed;
  }
  ::unlink(ASource.constData());
  return TMoveResult::CopiedAcross;
}

void SetCrossDeviceMovesForTests(bool AOn) { CrossDeviceMoves() = AOn; }

QString CopyFileUnderFreeName(const QString& ASource, const QString& AFolder,
                              const std::function<QString(int)>& AName, QString* ANotice) {
  mode_t mode = 0;
  const QByteArray bytes = ReadSharedFile(ASource, kMaxSharedFileBytes, &mode);
  // The copy is complete under a name of its own before it gets its final
  // name, so the final name never shows half a file.
  QByteArray taken;
  const QString notice = WriteFresh(Native(AFolder), TemporaryNameFor(Native(AName(0)), "", ".copy"), QByteArray(),
                                    bytes, &taken, ModeFrom(mode));
  if (ANotice && !notice.isEmpty()) *ANotice = notice;
  const QString temporary = JoinPath(AFolder, QFile::decodeName(taken));
  for (int counter = 0;; ++counter) {
    const QString name = AName(counter);
    const QString target = JoinPath(AFolder, name);
    if (::link(Native(temporary).constData(), Native(target).constData()) == 0) {
      ::unlink(Native(temporary).constData());
      return name;
    }
    const int error = errno;
    if (error != EEXIST) {
      ::unlink(Native(temporary).constData());
      throw EFileOperationError(error, target);
    }
  }
}

QByteArray ReadWholeFile(const QString& APath) {
  // A FIFO under the name gives what is in it now, never a wait.
  const int fd = ::open(Native(APath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw EFileOperationError(errno, APath);
  QByteArray bytes;
  if (!ReadAllAndClose(fd, bytes)) throw EFileOperationError(errno, APath);
  return bytes;
}

ESharedFileRefused::ESharedFileRefused(const QString& APath, const QString& AReason, const struct stat& AEntry)
    : std::runtime_error((APath + QStringLiteral(" was not read: ") + AReason).toStdString()),
      FPath(APath),
      FReason(AReason),
      FEntry(QStringLiteral("%1:%2:%3.%4")
                 .arg(AEntry.st_dev)
                 .arg(AEntry.st_ino)
                 .arg(AEntry.st_ctim.tv_sec)
                 .arg(AEntry.st_ctim.tv_nsec)) {}

QByteArray ReadSharedFileAt(int ADir, const QByteArray& AName, const QString& APath, qint64 AMaxBytes,
                            mode_t* AMode, TSharedReadFor AFor, TReceiptAccess* AAccess) {
  // Its type first, unopened: a FIFO or a device is never opened (that may
  // block, or act on the device), a link never followed.
  struct stat entry {};
  if (::fstatat(ADir, AName.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) throw EFileOperationError(errno, APath);
  // A folder holds no bytes of its own to give: the error a read of it has.
  if (S_ISDIR(entry.st_mode)) throw EFileOperationError(EISDIR, APath);
  if (const QString reason = NotRegularReason(entry); !reason.isEmpty()) throw ESharedFileRefused(APath, reason, entry);
  if (entry.st_size > AMaxBytes)
    throw ESharedFileRefused(APath, TooLargeReason(entry.st_size, AMaxBytes), entry);
  const int fd = ::openat(ADir, AName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // Replaced by a link (or something that cannot be opened) since the look.
    struct stat now {};
    if (::fstatat(ADir, AName.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0)
      if (const QString reason = NotRegularReason(now); !reason.isEmpty()) throw ESharedFileRefused(APath, reason, now);
    throw EFileOperationError(error, APath);
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int error = errno;
    ::close(fd);
    throw EFileOperationError(error, APath);
  }
  if (!S_ISREG(opened.st_mode) || opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino) {
    ::close(fd);
    const QString reason = NotRegularReason(opened);
    throw ESharedFileRefused(APath,
                             reason.isEmpty() ? QStringLiteral("it was replaced by another file while it was opened")
                                              : reason,
                             opened);
  }
  if (AFor == TSharedReadFor::srCallers && opened.st_nlink > 1 && (opened.st_mode & S_IROTH) == 0) {
    ::close(fd);
    throw ESharedFileRefused(
        APath, QStringLiteral("it is another name (a hard link) of a file that other users may not read"), opened);
  }
  QByteArray bytes;
  const qint64 wanted = std::min<qint64>(opened.st_size, AMaxBytes);
  bytes.reserve(static_cast<qsizetype>(wanted) + 1);
  char buffer[65536];
  // One byte more than the bound tells a file that grew past it.
  while (bytes.size() <= AMaxBytes) {
    const std::size_t room = static_cast<std::size_t>(std::min<qint64>(sizeof buffer, AMaxBytes + 1 - bytes.size()));
    const ssize_t got = ::read(fd, buffer, room);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw EFileOperationError(error, APath);
    }
    bytes.append(buffer, got);
    // A read that goes on is no folder that stopped answering.
    ScanFolderLookAnswered();
  }
  if (bytes.size() > AMaxBytes) {
    // Grown past the bound while read: told by the size it has now.
    struct stat grown {};
    const qint64 size = ::fstat(fd, &grown) == 0 ? std::max<qint64>(grown.st_size, bytes.size()) : bytes.size();
    ::close(fd);
    throw ESharedFileRefused(APath, TooLargeReason(size, AMaxBytes), opened);
  }
  ::close(fd);
  if (AMode) *AMode = opened.st_mode & 07777;
  if (AAccess) *AAccess = {true, opened.st_uid, opened.st_gid, opened.st_mode & 07777};
  return bytes;
}

mode_t ListedEntryType(DIR* ADir, const struct dirent* ADirEntry) {
  switch (ADirEntry->d_type) {
    case DT_REG: return S_IFREG;
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    default: break;
  }
  struct stat entry {};
  if (::fstatat(::dirfd(ADir), ADirEntry->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return entry.st_mode & S_IFMT;
}

mode_t EntryType(const QString& APath) {
  struct stat entry {};
  if (::lstat(Native(APath).constData(), &entry) != 0) return 0;
  return entry.st_mode & S_IFMT;
}

namespace {

// Closes a descriptor when it goes out of scope.
struct TClosingFd {
  int Fd;
  ~TClosingFd() { ::close(Fd); }
};

// The folder APath open for lookups (O_PATH), following links as a path
// does; -1 with errno set when it cannot be.
int OpenFolder(const QByteArray& APath) {
  return ::open(APath.isEmpty() ? "." : APath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

QByteArray ReadSharedFile(const QString& APath, qint64 AMaxBytes, mode_t* AMode, TSharedReadFor AFor,
                          TReceiptAccess* AAccess) {
  const QByteArray path = Native(APath);
  const qsizetype slash = path.lastIndexOf('/');
  const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
  const int dir = OpenFolder(folder);
  if (dir < 0) throw EFileOperationError(errno, APath);
  const TClosingFd closing{dir};
  return ReadSharedFileAt(dir, path.mid(slash + 1), APath, AMaxBytes, AMode, AFor, AAccess);
}

bool IsTrustedLink(const struct stat& AEntry) {
  return S_ISLNK(AEntry.st_mode) && (AEntry.st_uid == ::geteuid() || AEntry.st_uid == 0);
}

int OpenSubFolder(const QString& AFolder, const QString& ASubFolder) {
  const int folder = OpenFolder(Native(AFolder));
  if (folder < 0) return -1;
  // The entry itself, as it is now: the link looked at is the one followed.
  const int entry = ::openat(folder, Native(ASubFolder).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  int result = -1;
  int error = errno;
  struct stat st {};
  if (entry >= 0 && ::fstat(entry, &st) != 0) {
    error = errno;
  } else if (entry >= 0 && S_ISDIR(st.st_mode)) {
    result = ::openat(entry, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    error = errno;
  } else if (entry >= 0 && IsTrustedLink(st)) {
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(entry, "", target, sizeof target - 1);
    if (length < 0) {
      error = errno;
    } else {
      target[length] = '\0';
      // Relative to the folder the link lies in.
      result = ::openat(folder, target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      error = errno;
    }
  } else if (entry >= 0) {
    error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
  }
  if (entry >= 0) ::close(entry);
  ::close(folder);
  errno = error;
  return result;
}

bool MayEnterSubFolder(const QString& AFolder, const QString& ASubFolder) {
  const int fd = OpenSubFolder(AFolder, ASubFolder);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

QByteArray ReadSharedFileIn(const QString& AFolder, const QString& ASubFolder, const QString& AName,
                            qint64 AMaxBytes, mode_t* AMode, TSharedReadFor AFor) {
  const QString path = JoinPath(JoinPath(AFolder, ASubFolder), AName);
  const int sub = OpenSubFolder(AFolder, ASubFolder);
  if (sub < 0) {
    const int error = errno;
    struct stat entry {};
    if (error == ELOOP && ::lstat(Native(JoinPath(AFolder, ASubFolder)).constData(), &entry) == 0 &&
        S_ISLNK(entry.st_mode))
      throw ESharedFileRefused(
          path,
          QStringLiteral("its folder %1 is a symbolic link made by another user, which is never followed here")
              .arg(ASubFolder),
          entry);
    throw EFileOperationError(error, path);
  }
  const TClosingFd closing{sub};
  return ReadSharedFileAt(sub, Native(AName), path, AMaxBytes, AMode, AFor);
}

QString WriteWholeFile(const QString& APath, const QByteArray& ABytes) {
  const QFileInfo file(APath);
  const QByteArray name = Native(file.fileName());
  return WriteFresh(Native(file.absolutePath()), TemporaryNameFor(name, ".", ".tmp"), name, ABytes);
}

QString AppendToFile(const QString& APath, const QByteArray& ABytes) {
  // Only a plain file of the name itself: never through a link, never
  // waiting on a FIFO put under the name.
  const int fd = ::open(Native(APath).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  // Another account's file the program may not write: the name gets a file
  // of the program's own, as for a file with other names below.
  bool notOwn = false;
  if (fd < 0) {
    const int error = errno;
    notOwn = (error == EACCES || error == EPERM) && ::lstat(Native(APath).constData(), &info) == 0 &&
             S_ISREG(info.st_mode);
    if (!notOwn) throw EFileOperationError(error, APath);
  } else {
    const int statError = ::fstat(fd, &info) == 0 ? 0 : errno;
    if (statError != 0 || !S_ISREG(info.st_mode)) {
      const int error = statError != 0 ? statError : EINVAL;
      ::close(fd);
      throw EFileOperationError(error, APath);
    }
  }
  if (notOwn || info.st_nlink > 1) {
    // Its bytes are another name's too (a hard link, perhaps outside every
    // folder of the program), or the file is not the program's to write:
    // the name gets a file of its own with them and the new lines (written
    // whole before it takes the name, so its bytes are never lost), and
    // the other names keep theirs.
    if (fd >= 0) ::close(fd);
    const QFileInfo file(APath);
    TReceiptAccess read;
    const QByteArray bytes =
        ReadSharedFile(APath, kMaxSharedFileBytes, nullptr, TSharedReadFor::srProgram, &read) + ABytes;
    const QByteArray name = Native(file.fileName());
    TAnswerAccess access = AccessFromRead(read);
    return WriteFresh(Native(file.absolutePath()), TemporaryNameFor(name, "", ".tmp"), name, bytes, nullptr,
                      access.Fallback, 0, &access);
  }
  const bool written = WriteAllBytes(fd, ABytes);
  const int error = errno;
  if (::close(fd) != 0 && written) throw EFileOperationError(errno, APath);
  if (!written) throw EFileOperationError(error, APath);
  return QString();
}

QString StripCommentLines(const QString& APath) {
  struct stat info {};
  if (::lstat(Native(APath).constData(), &info) != 0 && errno == ENOENT) return QString();
  TReceiptAccess read;
  const QByteArray bytes = ReadSharedFile(APath, kMaxSharedFileBytes, nullptr, TSharedReadFor::srProgram, &read);
  bool changed = false;
  const QByteArray stripped = StripCommentLinesText(bytes, changed);
  if (!changed) return QString();
  const QFileInfo file(APath);
  const QByteArray name = Native(file.fileName());
  TAnswerAccess access = AccessFromRead(read);
  return WriteFresh(Native(file.absolutePath()), TemporaryNameFor(name, "", ".tmp"), name, stripped, nullptr,
                    access.Fallback, 0, &access);
}
