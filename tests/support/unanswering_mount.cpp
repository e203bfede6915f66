#include "tests/support/unanswering_mount.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

TUnansweringMount::TUnansweringMount() {
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    FWhy = std::string("this machine has no usable FUSE device (/dev/fuse: ") + std::strerror(errno) + ")";
    return;
  }
  std::string point = (std::filesystem::temp_directory_path() / "vornak-fara-raspuns-XXXXXX").string();
  if (!::mkdtemp(point.data())) {
    FWhy = std::string("no temporary folder for the mount: ") + std::strerror(errno);
    ::close(fd);
    return;
  }
  char options[128];
  std::snprintf(options, sizeof options, "fd=%d,rootmode=40000,user_id=%u,group_id=%u", fd,
                static_cast<unsigned>(::getuid()), static_cast<unsigned>(::getgid()));
  if (::mount("vornak-test", point.c_str(), "fuse.vornak-test", MS_NOSUID | MS_NODEV | MS_NOEXEC, options) != 0) {
    FWhy = std::string("a FUSE file system cannot be mounted here (") + std::strerror(errno) +
           "; mounting needs root or CAP_SYS_ADMIN)";
    ::close(fd);
    ::rmdir(point.c_str());
    return;
  }
  FPoint = point;
  FFd = fd;
}

TUnansweringMount::~TUnansweringMount() { End(); }

int TUnansweringMount::WaitingThreads(int APid) {
  int waiting = 0;
  std::error_code error;
  const std::string tasks = APid == 0 ? std::string("/proc/self/task") : "/proc/" + std::to_string(APid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream channel(task.path() / "wchan");
    std::string name;
    if (channel >> name && name.rfind("fuse", 0) == 0) ++waiting;
  }
  return waiting;
}

void TUnansweringMount::End() {
  if (FFd < 0) return;
  // Detached first (nothing looks it up any more), then the connection
  // broken: what waits on it fails and returns.
  ::umount2(FPoint.c_str(), MNT_DETACH);
  ::close(FFd);
  FFd = -1;
  ::rmdir(FPoint.c_str());
}

}  // namespace testsupport
