#include "app/services/intake/scan_folder_guard.h"

#include "app/services/intake/receipt_answer_files.h"
#include "app/services/intake/receipt_file_taking.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList& TakenFolderNames() {
  static const QStringList names = {QStringLiteral("BonOK"), QStringLiteral("BonERR"),
                                    QStringLiteral("BonANSWER")};
  return names;
}

// Which folder the scan folder now leads to (AWhere: that folder's path).
QString Described(const TForbiddenFolder& AWhat, const QString& AWhere) {
  switch (AWhat.Kind) {
    case TForbiddenKind::fkProgram:
      return QStringLiteral("folderul programului (%1)").arg(AWhere);
    case TForbiddenKind::fkCopies:
      return QStringLiteral("folderul \"%1\" al programului (%2)").arg(AWhat.Name, AWhere);
    case TForbiddenKind::fkTaken:
      return QStringLiteral("un folder \"%1\" (%2)").arg(AWhat.Name, AWhere);
    case TForbiddenKind::fkAnswers:
    case TForbiddenKind::fkNone:
      break;
  }
  return QStringLiteral("un folder \"Raspuns\" (%1)").arg(AWhere);
}

// The path an open descriptor's file has now (links resolved); empty when
// it cannot be read.
QString OpenedPath(int AFd) {
  const std::string link = "/proc/self/fd/" + std::to_string(AFd);
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return QString();
  return QFile::decodeName(QByteArray(buffer.data(), static_cast<qsizetype>(n)));
}

}  // namespace

TScanFolderGuard::TScanFolderGuard(const QString& AScanFolder, const QString& AProgramFolder,
                                   const QString& AFiscalNetFolder)
    : FScanFolder(QDir::cleanPath(AScanFolder)) {
  const QDir program(AProgramFolder);
  const TForbiddenFolder answers{TForbiddenKind::fkAnswers, QStringLiteral("Raspuns")};
  Keep(program.absolutePath(), {TForbiddenKind::fkProgram, QString()}, true);
  for (const QString& own : {QStringLiteral("Istoric"), QStringLiteral("BonuriPreluate")})
    Keep(program.filePath(own), {TForbiddenKind::fkCopies, own}, true);
  Keep(program.filePath(QStringLiteral("Raspuns")), answers, true);
  if (FScanFolder != QLatin1String("/"))
    Keep(QDir(QFileInfo(FScanFolder).absolutePath()).filePath(QStringLiteral("Raspuns")), answers, true);
  if (!AFiscalNetFolder.isEmpty()) Keep(QDir(AFiscalNetFolder).absolutePath(), answers, true);
  const int fd = ::open(QFile::encodeName(FScanFolder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    const QString where = OpenedPath(fd);
    Allow(TFolderIdentity{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}, fd,
          where.isEmpty() ? FScanFolder : where);
  } else if (fd >= 0) {
    ::close(fd);
  }
  TakeOwnFolders();
}

TScanFolderGuard::~TScanFolderGuard() {
  for (const TKnown& known : FKnown)
    if (known.Fd >= 0) ::close(known.Fd);
  for (const TAllowedFolder& folder : FAllowedFolders)
    if (folder.Fd >= 0) ::close(folder.Fd);
}

void TScanFolderGuard::Allow(const TFolderIdentity& AIdentity, int AFd, const QString& APath) {
  FAllowed = AIdentity;
  FAllowedPath = APath;
  // One of those allowed before, allowed again: kept once, last.
  for (auto it = FAllowedFolders.begin(); it != FAllowedFolders.end(); ++it) {
    if (it->Identity != AIdentity) continue;
    ::close(it->Fd);
    FAllowedFolders.erase(it);
    break;
  }
  FAllowedFolders.push_back({AIdentity, AFd});
  if (FAllowedFolders.size() > kAllowedKept) {
    ::close(FAllowedFolders.front().Fd);
    FAllowedFolders.erase(FAllowedFolders.begin());
  }
}

QString TScanFolderGuard::WhereNow(const TFolderIdentity& AIdentity) const {
  for (const TAllowedFolder& folder : FAllowedFolders)
    if (folder.Identity == AIdentity) return OpenedPath(folder.Fd);
  return QString();
}

bool TScanFolderGuard::Keep(const QString& APath, const TForbiddenFolder& AWhat, bool AByPath) {
  // The scan folder's own folders lie where others may write: another
  // user's link in place of one is never looked through.
  const int fd = AByPath ? ::open(QFile::encodeName(APath).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                         : OpenSubFolder(FScanFolder, QFileInfo(APath).fileName());
  struct stat st {};
  const bool there = fd >= 0 && ::fstat(fd, &st) == 0;
  const TFolderIdentity identity =
      there ? TFolderIdentity{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}
            : TFolderIdentity();
  // A scan folder's own folder taken again: kept once.
  for (const TKnown& known : FKnown) {
    if (!AByPath && there && known.Fd >= 0 && known.Identity == identity) {
      ::close(fd);
      return true;
    }
  }
  if (!there) {
    if (fd >= 0) ::close(fd);
    // A fixed folder missing now (made later) is still looked up by its path.
    if (AByPath) FKnown.push_back({APath, -1, {}, AWhat});
    return false;
  }
  FKnown.push_back({AByPath ? APath : QString(), fd, identity, AWhat});
  if (FKnown.size() > kMaxKept) {
    // The oldest folders of scan folders left behind.
    for (auto it = FKnown.begin(); it != FKnown.end(); ++it) {
      if (!it->Path.isEmpty()) continue;
      if (it->Fd >= 0) ::close(it->Fd);
      FKnown.erase(it);
      break;
    }
  }
  return true;
}

void TScanFolderGuard::TakeOwnFolders() {
  FOwnFoldersTaken = true;
  for (const QString& name : TakenFolderNames())
    if (!Keep(QDir(FScanFolder).filePath(name), {TForbiddenKind::fkTaken, name}, false))
      FOwnFoldersTaken = false;
}

TForbiddenFolder TScanFolderGuard::Forbidden(const TFolderIdentity& AIdentity, const QString& AWhere) const {
  for (const TKnown& known : FKnown) {
    struct stat st {};
    // Deleted since: its inode number may belong to another folder by now
    // (no longer, while it is held open; but it is gone as that folder).
    if (known.Fd >= 0 && ::fstat(known.Fd, &st) == 0 && st.st_nlink > 0 && known.Identity == AIdentity)
      return known.What;
    // A fixed folder, as its path leads now (made again, or made since).
    if (!known.Path.isEmpty() && FolderIdentityOf(known.Path) == AIdentity) return known.What;
  }
  // A "BonOK", "BonERR", "BonANSWER" or "Raspuns" of anything else, told by
  // the name of the folder the path leads to.
  return ForbiddenFolderByName(QFileInfo(AWhere).fileName());
}

QString TScanFolderGuard::Check() {
  // The identity and the path told are those of one folder, opened once: a
  // path re-pointed between two looks at it would otherwise name another
  // folder than the one refused (and say so a second time).
  const int fd = ::open(QFile::encodeName(FScanFolder).constData(), O_PATH | O_CLOEXEC);
  if (fd < 0) return QString();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return QString();
  }
  const TFolderIdentity now{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (now == FAllowed) {
    ::close(fd);
    if (!FOwnFoldersTaken) TakeOwnFolders();
    return QString();
  }
  QString where = OpenedPath(fd);
  if (where.isEmpty()) where = FScanFolder;
  const TForbiddenFolder what = Forbidden(now, where);
  if (what.Kind == TForbiddenKind::fkNone) {
    // Another folder the scan may read (a folder made again, a link to
    // another one): its own folders are forbidden from now on too.
    Allow(now, fd, where);
    TakeOwnFolders();
    return QString();
  }
  ::close(fd);
  return QStringLiteral(
             "Folderul de scanat %1 duce acum la %2: nu se preia niciun fișier din el până când duce "
             "din nou la alt folder.")
      .arg(FScanFolder, Described(what, where));
}

QString FileInAnswerFolderPlace(const QString& AFolder) {
  QStringList places;
  for (const QString& name : TakenFolderNames()) places << QDir(AFolder).filePath(name);
  const QString folder = QDir::cleanPath(AFolder);
  if (folder != QLatin1String("/"))
    places << QDir::cleanPath(QFileInfo(folder).absolutePath() + QStringLiteral("/Raspuns"));
  for (const QString& path : places) {
    struct stat entry {};
    // The entry itself: a link is the links' own case.
    if (::lstat(QFile::encodeName(path).constData(), &entry) == 0 && !S_ISDIR(entry.st_mode) &&
        !S_ISLNK(entry.st_mode))
      return path;
  }
  return QString();
}

QString AnswerFoldersRefusal(const QString& AFolder, bool AMissingCounts, const QString& ANotMade) {
  const auto refused = [&](const QString& AWhy) {
    return QStringLiteral(
               "Răspunsurile bonurilor nu pot fi scrise în folderul de scanat %1: %2. Nu se preia niciun fișier din "
               "el până când programul poate scrie acolo.")
        .arg(AFolder, AWhy);
  };
  for (const QString& name : TakenFolderNames()) {
    const QString path = QDir(AFolder).filePath(name);
    const QByteArray native = QFile::encodeName(path);
    struct stat entry {};
    const bool there = ::lstat(native.constData(), &entry) == 0;
    // Written in itself; missing (or another user's link, removed first),
    // made in the scan folder.
    bool own = false;
    if (there && S_ISDIR(entry.st_mode)) {
      own = true;
    } else if (there && IsTrustedLink(entry)) {
      // The shop's own link: written where it leads, which must be a folder.
      struct stat target {};
      if (::stat(native.constData(), &target) != 0 || !S_ISDIR(target.st_mode))
        return refused(QStringLiteral("legătura %1 nu duce la un folder").arg(path));
      own = true;
    } else if (there && !S_ISLNK(entry.st_mode)) {
      // A file under the folder's name: no folder can be made there, and
      // it is not the program's to delete.
      return refused(QStringLiteral("în locul folderului %1 se află un fișier").arg(path));
    } else if (!there && !AMissingCounts) {
      continue;
    } else if (there) {
      // Another user's link, removed before the folder is made: in a
      // folder with the sticky bit only its owner or the folder's may.
      struct stat folder {};
      const uid_t me = ::geteuid();
      if (::stat(QFile::encodeName(AFolder).constData(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
          me != 0 && folder.st_uid != me && entry.st_uid != me)
        return refused(QStringLiteral("în locul folderului %1 se află legătura altui utilizator, pe care programul "
                                      "nu o poate șterge")
                           .arg(path));
    }
    const QString& where = own ? path : AFolder;
    if (::faccessat(AT_FDCWD, QFile::encodeName(where).constData(), W_OK | X_OK, AT_EACCESS) == 0) continue;
    const int error = errno;
    return refused(QStringLiteral("programul nu poate scrie în %1 (%2)").arg(where, SystemErrorText(error)));
  }
  if (!ANotMade.isEmpty()) return refused(ANotMade);
  return QString();
}
