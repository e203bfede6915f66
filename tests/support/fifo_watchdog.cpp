#include "tests/support/fifo_watchdog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

TFifoWatchdog::TFifoWatchdog(std::vector<std::filesystem::path> AFifos,
                             std::vector<std::filesystem::path> AFolders, std::chrono::seconds ATimeout)
    : FFifos(std::move(AFifos)), FFolders(std::move(AFolders)) {
  FThread = std::thread([this, ATimeout] {
    std::unique_lock lock(FLock);
    if (FStop.wait_for(lock, ATimeout, [this] { return FStopping; })) return;
    FFired = true;
    do {
      for (const auto& fifo : FFifos) Release(fifo);
      for (const auto& folder : FFolders) {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
          Release(it->path());
      }
    } while (!FStop.wait_for(lock, std::chrono::milliseconds(100), [this] { return FStopping; }));
  });
}

void TFifoWatchdog::Release(const std::filesystem::path& APath) {
  struct stat st {};
  if (::lstat(APath.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  if (FHeld.insert({st.st_dev, st.st_ino}).second) {
    const int fd = ::open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) FOpened.push_back(fd);
  }
  const int writer = ::open(APath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
}

TFifoWatchdog::~TFifoWatchdog() {
  {
    std::lock_guard lock(FLock);
    FStopping = true;
  }
  FStop.notify_all();
  FThread.join();
  for (const int fd : FOpened) ::close(fd);
}

bool TFifoWatchdog::Fired() {
  std::lock_guard lock(FLock);
  return FFired;
}

void MakeFifo(const std::filesystem::path& APath) {
  ASSERT_EQ(::mkfifo(APath.c_str(), 0644), 0) << APath << ": " << std::strerror(errno);
}

}  // namespace testsupport
