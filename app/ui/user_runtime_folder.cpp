#include "app/ui/user_runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

bool IsPrivateFolder(const QByteArray& APath, uid_t AUid, bool ACreate) {
  if (APath.isEmpty()) return false;
  if (ACreate && ::mkdir(APath.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st{};
  if (::lstat(APath.constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == AUid && (st.st_mode & 077) == 0;
}

QString UserRuntimeFolderOf(uid_t AUid, const QString& ARunUserBase, const QString& ATmpBase) {
  // The session manager's folder, made for the user at the first logon
  // and kept while any session of the user lasts.
  const QString run = QDir(ARunUserBase).filePath(QString::number(AUid));
  if (IsPrivateFolder(QFile::encodeName(run), AUid, false)) return run;
  const QString tmp = QDir(ATmpBase).filePath(QStringLiteral("vornak-%1").arg(AUid));
  if (IsPrivateFolder(QFile::encodeName(tmp), AUid, true)) return tmp;
  std::fprintf(stderr, "%s is not a private folder of user %u: one program per user is not ensured\n",
               QFile::encodeName(tmp).constData(), static_cast<unsigned>(AUid));
  return QString();
}

QStringList UserRuntimeFoldersOf(uid_t AUid, const QString& ARunUserBase, const QString& ATmpBase) {
  QStringList folders;
  const QString run = QDir(ARunUserBase).filePath(QString::number(AUid));
  if (IsPrivateFolder(QFile::encodeName(run), AUid, false)) folders.append(run);
  const QString tmp = QDir(ATmpBase).filePath(QStringLiteral("vornak-%1").arg(AUid));
  if (IsPrivateFolder(QFile::encodeName(tmp), AUid, true)) folders.append(tmp);
  return folders;
}

QStringList UserRuntimeFolders() {
  const uid_t uid = ::geteuid();
  if (const char* folder = std::getenv(kRuntimeDirVariable); folder && *folder) {
    const QString path = QFile::decodeName(folder);
    return IsPrivateFolder(QFile::encodeName(path), uid, true) ? QStringList{path} : QStringList();
  }
  return UserRuntimeFoldersOf(uid, QStringLiteral("/run/user"), QStringLiteral("/tmp"));
}

QString UserRuntimeFolder() {
  const uid_t uid = ::geteuid();
  if (const char* folder = std::getenv(kRuntimeDirVariable); folder && *folder) {
    const QString path = QFile::decodeName(folder);
    return IsPrivateFolder(QFile::encodeName(path), uid, true) ? path : QString();
  }
  return UserRuntimeFolderOf(uid, QStringLiteral("/run/user"), QStringLiteral("/tmp"));
}
