#include "app/services/intake/answer_folder_probe.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const kProbeFileName = ".vornak-proba";
const char* const kProbeMovedName = ".vornak-proba-mutat";

bool IsProbeFileName(const QString& AName) {
  return AName == QLatin1String(kProbeFileName) || AName == QLatin1String(kProbeMovedName);
}

namespace {

TProbeResult ProbeRefused(TProbeAct AAct, int AError) {
  TProbeResult result;
  result.Refused = AAct;
  result.Error = AError;
  return result;
}

// Opens the probe file for writing, made anew or reused; another's file or
// a link under its name is removed first, never written through.
int OpenProbeFile(const QByteArray& APath) {
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(APath.constData(), flags, 0600);
  if (fd >= 0) return fd;
  const int error = errno;
  struct stat entry {};
  if (::lstat(APath.constData(), &entry) != 0 || ::unlink(APath.constData()) != 0) {
    errno = error;
    return -1;
  }
  fd = ::open(APath.constData(), flags | O_EXCL, 0600);
  return fd;
}

}  // namespace

TProbeResult ProbeFolder(const QString& AFolder) {
  const QByteArray file = QFile::encodeName(QDir(AFolder).filePath(QLatin1String(kProbeFileName)));
  const QByteArray moved = QFile::encodeName(QDir(AFolder).filePath(QLatin1String(kProbeMovedName)));
  struct stat entry {};
  // One left under the other name by an earlier probe comes back first.
  if (::lstat(moved.constData(), &entry) == 0 && ::lstat(file.constData(), &entry) != 0 &&
      ::rename(moved.constData(), file.constData()) != 0)
    return ProbeRefused(TProbeAct::paRename, errno);
  const int fd = OpenProbeFile(file);
  if (fd < 0) return ProbeRefused(TProbeAct::paMake, errno);
  static const char kText[] = "vornak\n";
  const bool written = ::write(fd, kText, sizeof kText - 1) == static_cast<ssize_t>(sizeof kText - 1);
  const int writeError = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) return ProbeRefused(TProbeAct::paMake, written ? errno : writeError);
  // Gone under it meanwhile (another program's probe in a folder both
  // write, a cleaner): nothing was refused.
  if (::rename(file.constData(), moved.constData()) != 0)
    return errno == ENOENT ? TProbeResult() : ProbeRefused(TProbeAct::paRename, errno);
  if (::rename(moved.constData(), file.constData()) != 0)
    return errno == ENOENT ? TProbeResult() : ProbeRefused(TProbeAct::paRename, errno);
  if (::unlink(file.constData()) != 0 && errno != ENOENT) return ProbeRefused(TProbeAct::paRemove, errno);
  return TProbeResult();
}

QString ProbeActText(TProbeAct AAct) {
  switch (AAct) {
    case TProbeAct::paMake:
      return QStringLiteral("crearea unui fișier");
    case TProbeAct::paRename:
      return QStringLiteral("redenumirea unui fișier");
    case TProbeAct::paRemove:
      return QStringLiteral("ștergerea unui fișier");
    case TProbeAct::paNone:
      break;
  }
  return QString();
}
