#include "app/ui/u_embedded_dll_deployer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/foundation/u_com_helpers.h"
#include "platform/program_folder.h"

namespace {

std::mutex& StateLock() {
  static std::mutex lock;
  return lock;
}

std::vector<TEmbeddedResource>& Resources() {
  static std::vector<TEmbeddedResource> resources;
  return resources;
}

std::function<void(const QString&)>& DebugSink() {
  static std::function<void(const QString&)> sink;
  return sink;
}

QString ErrnoText(int AErrno) { return QString::fromLocal8Bit(std::strerror(AErrno)); }

void FlushFolder(const QString& AFolder) {
  const int fd = ::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void SetEmbeddedResources(std::vector<TEmbeddedResource> AResources) {
  std::lock_guard guard(StateLock());
  Resources() = std::move(AResources);
}

const TEmbeddedResource* FindEmbeddedResource(const QString& AName) {
  std::lock_guard guard(StateLock());
  for (const TEmbeddedResource& resource : Resources())
    if (AName.compare(QLatin1String(resource.Name), Qt::CaseInsensitive) == 0) return &resource;
  return nullptr;
}

void SetDeployDebugSinkForTests(std::function<void(const QString&)> ASink) {
  std::lock_guard guard(StateLock());
  DebugSink() = std::move(ASink);
}

void DeployDebugLog(const QString& AText) {
  const QString line = QStringLiteral("[DLLDeploy] ") + AText;
  std::function<void(const QString&)> sink;
  {
    std::lock_guard guard(StateLock());
    sink = DebugSink();
  }
  if (sink) {
    sink(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  std::fflush(stderr);
}

QString StreamSha256Hex(const unsigned char* AData, std::size_t ASize) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  constexpr std::size_t block = 4096;
  for (std::size_t offset = 0; offset < ASize; offset += block)
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(AData) + offset,
                                static_cast<qsizetype>(std::min(block, ASize - offset))));
  return QString::fromLatin1(hash.result().toHex());
}

QString FileSha256Hex(const QString& APath) {
  const int fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EDeployError(ErrnoText(errno).toStdString());
  QCryptographicHash hash(QCryptographicHash::Sha256);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw EDeployError(ErrnoText(error).toStdString());
    }
    if (n == 0) break;
    hash.addData(QByteArrayView(buffer, n));
  }
  ::close(fd);
  return QString::fromLatin1(hash.result().toHex());
}

int DeployErrorCode(int AErrno) {
  switch (AErrno) {
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY:
      return 5;
    case ENOENT:
      return 2;
    default:
      return AErrno;
  }
}

bool MoveFileIntoPlace(const QString& ATemporaryPath, const QString& ATargetPath) {
  if (::rename(QFile::encodeName(ATemporaryPath).constData(),
               QFile::encodeName(ATargetPath).constData()) != 0)
    return false;
  FlushFolder(QFileInfo(ATargetPath).absolutePath());
  return true;
}

bool DeployEmbeddedDll(const QString& AResourceName, const QString& ATargetPath) {
  const TEmbeddedResource* resource = FindEmbeddedResource(AResourceName);
  if (!resource) throw EDeployError(("Resource " + AResourceName + " not found").toStdString());
  const QString resourceHash = StreamSha256Hex(resource->Data, resource->Size);

  bool needsWrite = true;
  if (QFileInfo::exists(ATargetPath)) {
    try {
      needsWrite = FileSha256Hex(ATargetPath).compare(resourceHash, Qt::CaseInsensitive) != 0;
    } catch (const EDeployError&) {
      needsWrite = true;
    }
  }
  if (!needsWrite) {
    DeployDebugLog(QStringLiteral("Up-to-date: ") + ATargetPath);
    return true;
  }

  const QFileInfo target(ATargetPath);
  QByteArray pattern =
      QFile::encodeName(QDir(target.absolutePath()).filePath(target.fileName() + ".XXXXXX.tmp"));
  int moveError = 0;
  const int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) {
    // No temporary file: the file cannot be put in place either.
    moveError = errno;
  } else {
    const QString temporaryPath = QFile::decodeName(pattern);
    if (!WriteAllBytes(fd, reinterpret_cast<const char*>(resource->Data), resource->Size) ||
        ::fsync(fd) != 0 || ::fchmod(fd, 0755) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(pattern.constData());
      throw EDeployError(ErrnoText(error).toStdString());
    }
    if (::close(fd) != 0) {
      const int error = errno;
      ::unlink(pattern.constData());
      throw EDeployError(ErrnoText(error).toStdString());
    }
    if (MoveFileIntoPlace(temporaryPath, ATargetPath)) {
      DeployDebugLog(QStringLiteral("Deployed: ") + ATargetPath);
      return true;
    }
    moveError = errno;
    ::unlink(pattern.constData());
  }
  DeployDebugLog(QStringLiteral("Deploy failed: ") + ATargetPath + QStringLiteral(" (WinErr ") +
                 QString::number(DeployErrorCode(moveError)) + u')');
  return false;
}

void DeployEmbeddedDlls() {
  const QString folder =
      QFile::decodeName(QByteArray::fromStdString(platform::ProgramFolder().string()));
  for (const TDllItem& item : kDeployedDlls) {
    const QString target = QDir(folder).filePath(QLatin1String(item.FileName));
    try {
      if (!DeployEmbeddedDll(QLatin1String(item.ResourceName), target))
        DeployDebugLog(QStringLiteral("Failed deploy: ") + target);
    } catch (const std::exception& e) {
      DeployDebugLog(QString::asprintf("Deploy error for %s: %s", target.toUtf8().constData(), e.what()));
    }
  }
}
