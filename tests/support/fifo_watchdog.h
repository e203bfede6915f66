#pragma once
// A test that plants FIFOs where a program writes must fail, not hang, when
// the program opens one: opening a FIFO waits for the other end. After the
// time-out the watchdog gives every FIFO it finds (the listed ones, and any
// in the listed folders and their subfolders, where the program may have
// moved one) the other end, until it goes: it holds each open for reading
// (a writer waiting in open goes on, and what it writes fits the pipe) and
// opens it for writing and closes it again (a reader waiting in open goes
// on and reads the end of it). Fired() says so; the test then fails on it.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class TFifoWatchdog {
 public:
  explicit TFifoWatchdog(std::vector<std::filesystem::path> AFifos,
                         std::vector<std::filesystem::path> AFolders = {},
                         std::chrono::seconds ATimeout = std::chrono::seconds(20));
  ~TFifoWatchdog();
  TFifoWatchdog(const TFifoWatchdog&) = delete;
  TFifoWatchdog& operator=(const TFifoWatchdog&) = delete;

  bool Fired();

 private:
  void Release(const std::filesystem::path& APath);

  std::vector<std::filesystem::path> FFifos;
  std::vector<std::filesystem::path> FFolders;
  std::mutex FLock;
  std::condition_variable FStop;
  bool FStopping = false;
  bool FFired = false;
  std::set<std::pair<dev_t, ino_t>> FHeld;
  std::vector<int> FOpened;
  std::thread FThread;
};

// Makes a FIFO at APath (the test fails when it cannot).
void MakeFifo(const std::filesystem::path& APath);

}  // namespace testsupport
