#include "app/devices/whole_file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <cstring>

#include "app/foundation/u_com_helpers.h"

bool WriteFileWhole(const QString& APath, const unsigned char* AData, std::uint32_t ALength,
                    QString& AReason) {
  const QByteArray path = QFile::encodeName(APath);
  const QByteArray tmp = path + ".tmp";
  const auto fail = [&](const char* AStep, int AErrno) {
    AReason = QStringLiteral("%1 %2: %3")
                  .arg(QString::fromUtf8(AStep), QFile::decodeName(tmp),
                       QString::fromLocal8Bit(std::strerror(AErrno)));
    return false;
  };
  // The temporary file is always a new one: a file or link left there by
  // an earlier run is taken away first (a link itself, never what it points
  // at), so nothing is ever written through it.
  const auto create = [&] {
    return ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  };
  int fd = create();
  if (fd < 0 && errno == EEXIST && ::unlink(tmp.constData()) == 0) fd = create();
  if (fd < 0) return fail("cannot create", errno);
  if (!WriteAllBytes(fd, reinterpret_cast<const char*>(AData), ALength)) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.constData());
    return fail("cannot write", err);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.constData());
    return fail("cannot flush", err);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.constData());
    return fail("cannot close", err);
  }
  if (::rename(tmp.constData(), path.constData()) != 0) {
    const int err = errno;
    ::unlink(tmp.constData());
    return fail("cannot move into place", err);
  }
  return true;
}
