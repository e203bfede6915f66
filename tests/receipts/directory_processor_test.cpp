// The folder monitor on a real folder with inotify: what it prints, in what
// order, and how often, for the ways files arrive; failures; stop.
//
// The receipt runner here reads the file and decides by its content:
// "OK..." succeeds, "FAIL" fails with "Eroare test", "THROW" throws,
// "BLOCK" waits until the test releases it and succeeds, "REPORT" writes a report over
// the receipt file (report folder = watched folder) and fails.
#include "driver/receipts/directory_processor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/receipts/utf16_text.h"
#include "tests/receipts/processing_events.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testreceipts::EventRecorder;
using testreceipts::RecordedEvent;
using testreceipts::U16;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

class DirectoryProcessorTest : public ::testing::Test {
 protected:
  DirectoryProcessorTest()
      : folder(dir.path() / "in"),
        monitor(U16(folder.string()), &EventRecorder::Callback,
                [this](const std::u16string& path, std::string& error) { return run(path, error); }) {
    fs::create_directory(folder);
    monitor.setSettleTime(0ms);
  }
  ~DirectoryProcessorTest() override {
    release();
    monitor.stop();
  }

  bool run(const std::u16string& path16, std::string& error) {
    const std::string path(path16.begin(), path16.end());
    const std::string content = ReadFileBytes(path);
    {
      std::unique_lock<std::mutex> lock(mutex);
      runs.push_back(fs::path(path).filename().string());
      ++started;
      changed.notify_all();
      if (content == "BLOCK") changed.wait(lock, [&] { return released; });
    }
    if (content == "THROW") throw std::runtime_error("boom");
    if (content == "THROW_OTHER") throw 42;
    if (content == "REPORT") {
      std::ofstream(path, std::ios::trunc) << "BONOK = 0\r\r\nrefuzat\r\n";
      error = "refuzat";
      return false;
    }
    if (content == "UNDELETABLE") {
      fs::remove(path);
      fs::create_directory(path);
      return true;
    }
    if (content == "NEXT") {
      // The host, told the receipt is done, hands in its next receipt under
      // the same name (written elsewhere, renamed over) before the monitor
      // has deleted the printed one.
      const fs::path next = fs::path(path).parent_path().parent_path() / "next";
      WriteFileBytes(next, "OK next");
      fs::rename(next, path);
      return true;
    }
    if (content.rfind("OK", 0) == 0 || content == "BLOCK") return true;
    error = "Eroare test";
    return false;
  }

  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  bool waitStarted(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return started >= n; });
  }
  std::vector<std::string> runNames() {
    std::lock_guard<std::mutex> lock(mutex);
    return runs;
  }

  std::u16string path(const std::string& name) const { return U16((folder / name).string()); }
  std::u16string ok(const std::string& name) const { return u"Procesare: OK Fisierul: " + path(name); }

  void start() {
    const char16_t* message = nullptr;
    ASSERT_TRUE(monitor.start(message));
    ASSERT_TRUE(events.waitForCode(EVENT_MONITOR_STARTED));
  }
  // Moves a file written elsewhere into the folder and waits until it was
  // printed: every notification before it has been handled by then.
  void sync(const std::string& name = "zz_sync") {
    WriteFileBytes(dir.path() / name, "OK");
    fs::rename(dir.path() / name, folder / name);
    ASSERT_TRUE(events.waitFor(EVENT_FILE_PROCESSED, ok(name)));
    ++syncs;
  }
  std::size_t runsOf(const std::string& name) {
    std::size_t n = 0;
    for (const auto& r : runNames()) n += r == name;
    return n;
  }

  EventRecorder events;
  TempDir dir;
  fs::path folder;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> runs;
  int started = 0;
  bool released = false;
  int syncs = 0;
  DirectoryProcessor monitor;
};

TEST_F(DirectoryProcessorTest, StartOnMissingFolderIsRefused) {
  DirectoryProcessor missing(U16((dir.path() / "nu").string()), &EventRecorder::Callback,
                             [](const std::u16string&, std::string&) { return true; });
  const char16_t* message = nullptr;
  EXPECT_FALSE(missing.start(message));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(std::u16string(message),
            u"Procesarea nu poate incepe! Directorul '" + U16((dir.path() / "nu").string()) + u"' nu exista!");
  EXPECT_FALSE(missing.running());
  EXPECT_TRUE(events.all().empty());
}

TEST_F(DirectoryProcessorTest, StartTwiceIsRefused) {
  start();
  const char16_t* message = nullptr;
  EXPECT_FALSE(monitor.start(message));
  EXPECT_EQ(std::u16string(message), u"Procesarea ruleza deja!");
}

TEST_F(DirectoryProcessorTest, FilesPresentAtStartComeFirstInNameOrder) {
  for (const char* name : {"c", "a", "B", "b"}) WriteFileBytes(folder / name, "OK");
  fs::create_directory(folder / "sub");
  start();
  sync();
  const auto all = events.all();
  ASSERT_GE(all.size(), 6u);
  EXPECT_EQ(all[0], (RecordedEvent{EVENT_MONITOR_STARTED, u"Procesare: Monitorizare director initiata: " +
                                                          U16(folder.string())}));
  EXPECT_EQ(all[1], (RecordedEvent{EVENT_FILE_PROCESSED, ok("B")}));
  EXPECT_EQ(all[2], (RecordedEvent{EVENT_FILE_PROCESSED, ok("a")}));
  EXPECT_EQ(all[3], (RecordedEvent{EVENT_FILE_PROCESSED, ok("b")}));
  EXPECT_EQ(all[4], (RecordedEvent{EVENT_FILE_PROCESSED, ok("c")}));
  EXPECT_EQ(runNames(), (std::vector<std::string>{"B", "a", "b", "c", "zz_sync"}));
  // Printed files are deleted; the subfolder stays untouched.
  EXPECT_FALSE(fs::exists(folder / "a"));
  EXPECT_TRUE(fs::is_directory(folder / "sub"));
}

TEST_F(DirectoryProcessorTest, EachWayOfDeliveringPrintsOnce) {
  // The writer's moment: in use 100 ms; here long enough that this thread's
  // rename always comes within it, even on a loaded machine, so the
  // temporary name is never taken.
  monitor.setSettleTime(2000ms);
  start();
  // Created, written and closed in place.
  { std::ofstream(folder / "written") << "OK written"; }
  // Written under a temporary name in the folder and renamed at once.
  WriteFileBytes(folder / "renamed.tmp", "OK renamed");
  fs::rename(folder / "renamed.tmp", folder / "renamed");
  // Written elsewhere and moved in.
  WriteFileBytes(dir.path() / "moved", "OK moved");
  fs::rename(dir.path() / "moved", folder / "moved");
  // A subfolder is no receipt.
  fs::create_directory(folder / "sub");
  ASSERT_TRUE(events.waitFor(EVENT_FILE_PROCESSED, ok("written")));
  ASSERT_TRUE(events.waitFor(EVENT_FILE_PROCESSED, ok("renamed")));
  ASSERT_TRUE(events.waitFor(EVENT_FILE_PROCESSED, ok("moved")));
  sync();
  EXPECT_EQ(runsOf("written"), 1u);
  EXPECT_EQ(runsOf("renamed"), 1u);
  EXPECT_EQ(runsOf("moved"), 1u);
  EXPECT_EQ(runsOf("renamed.tmp"), 0u);
  EXPECT_EQ(runNames().size(), 4u);
  EXPECT_EQ(events.count(EVENT_FILE_FAILED), 0u);
}

TEST_F(DirectoryProcessorTest, FailedFileStaysAndIsNotRetriedAfterAnEditInPlace) {
  start();
  { std::ofstream(folder / "bad") << "FAIL"; }
  ASSERT_TRUE(events.waitFor(EVENT_FILE_FAILED, u"Procesare: EROARE Fisierul: " + path("bad") + u"\r\nEroare test"));
  EXPECT_TRUE(fs::exists(folder / "bad"));
  // Edited in place (opened, truncated, written): not taken again.
  { std::ofstream(folder / "bad", std::ios::trunc) << "OK now"; }
  sync();
  EXPECT_EQ(runsOf("bad"), 1u);
  EXPECT_EQ(events.count(EVENT_FILE_FAILED), 1u);
}

TEST_F(DirectoryProcessorTest, ThrowingReceiptIsReportedAndMonitoringGoesOn) {
  start();
  WriteFileBytes(dir.path() / "x", "THROW");
  fs::rename(dir.path() / "x", folder / "x");
  ASSERT_TRUE(events.waitFor(EVENT_FILE_FAILED, u"Procesare: EROARE Fisierul: " + path("x") + u"\r\nboom"));
  WriteFileBytes(dir.path() / "y", "THROW_OTHER");
  fs::rename(dir.path() / "y", folder / "y");
  ASSERT_TRUE(events.waitFor(EVENT_FILE_FAILED,
                             u"Procesare: EROARE Fisierul: " + path("y") + u"\r\nUnknown exception Procesare!"));
  sync();
  EXPECT_TRUE(monitor.running());
  EXPECT_EQ(events.count(EVENT_MONITOR_ENDED), 0u);
  EXPECT_TRUE(fs::exists(folder / "x"));
}

TEST_F(DirectoryProcessorTest, ReportWrittenOverTheReceiptCausesNoLoop) {
  start();
  WriteFileBytes(dir.path() / "r", "REPORT");
  fs::rename(dir.path() / "r", folder / "r");
  ASSERT_TRUE(events.waitForCode(EVENT_FILE_FAILED));
  sync();
  sync("zz_sync2");
  EXPECT_EQ(runsOf("r"), 1u);
  EXPECT_EQ(ReadFileBytes(folder / "r"), "BONOK = 0\r\r\nrefuzat\r\n");
}

TEST_F(DirectoryProcessorTest, FileThatCannotBeDeletedIsReportedOnce) {
  start();
  WriteFileBytes(dir.path() / "u", "UNDELETABLE");
  fs::rename(dir.path() / "u", folder / "u");
  ASSERT_TRUE(events.waitFor(EVENT_FILE_NOT_DELETED, ok("u") + u"Procesare: EROARE STERGERE Fisierul: " + path("u")));
  sync();
  EXPECT_EQ(runsOf("u"), 1u);
}

TEST_F(DirectoryProcessorTest, NextReceiptUnderThePrintedNameIsPrintedNotDeleted) {
  start();
  WriteFileBytes(dir.path() / "bon", "NEXT");
  fs::rename(dir.path() / "bon", folder / "bon");
  ASSERT_TRUE(events.waitFor(EVENT_FILE_PROCESSED, ok("bon")));
  sync();
  // The second receipt was printed too, once, and then deleted.
  EXPECT_EQ(runsOf("bon"), 2u);
  EXPECT_EQ(events.count(EVENT_FILE_PROCESSED), 3u);
  EXPECT_EQ(events.count(EVENT_FILE_NOT_DELETED), 0u);
  EXPECT_FALSE(fs::exists(folder / "bon"));
}

// A runner that tells which file it read: the host replaces the waiting
// receipt just before it is read, so the replacement is what gets printed.
TEST(DirectoryProcessorIdentity, ReceiptReplacedBeforeItIsReadIsPrintedOnceAndDeleted) {
  EventRecorder events;
  TempDir dir;
  const fs::path folder = dir.path() / "in";
  fs::create_directory(folder);
  std::mutex mutex;
  std::vector<std::string> printed;
  DirectoryProcessor monitor(
      U16(folder.string()), &EventRecorder::Callback,
      [&](const std::u16string& path16, std::string&, std::optional<FileIdentity>& read) {
        const std::string path(path16.begin(), path16.end());
        if (ReadFileBytes(path) == "OLD") {
          WriteFileBytes(dir.path() / "new", "NEW");
          fs::rename(dir.path() / "new", path);
        }
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) read = FileIdentity{st.st_dev, st.st_ino};
        std::lock_guard<std::mutex> lock(mutex);
        printed.push_back(fs::path(path).filename().string() + ":" + ReadFileBytes(path));
        return true;
      });
  monitor.setSettleTime(0ms);
  WriteFileBytes(folder / "bon", "OLD");
  const char16_t* message = nullptr;
  ASSERT_TRUE(monitor.start(message));
  ASSERT_TRUE(events.waitFor(EVENT_FILE_PROCESSED, u"Procesare: OK Fisierul: " + U16((folder / "bon").string())));
  WriteFileBytes(dir.path() / "zz", "SYNC");
  fs::rename(dir.path() / "zz", folder / "zz");
  ASSERT_TRUE(events.waitFor(EVENT_FILE_PROCESSED, u"Procesare: OK Fisierul: " + U16((folder / "zz").string())));
  monitor.stop();
  EXPECT_EQ(printed, (std::vector<std::string>{"bon:NEW", "zz:SYNC"}));
  EXPECT_FALSE(fs::exists(folder / "bon"));
  EXPECT_EQ(events.count(EVENT_FILE_NOT_DELETED), 0u);
}

TEST_F(DirectoryProcessorTest, FailedFileNotRetriedAfterLostNotifications) {
  start();
  WriteFileBytes(dir.path() / "bad", "FAIL");
  fs::rename(dir.path() / "bad", folder / "bad");
  ASSERT_TRUE(events.waitForCode(EVENT_FILE_FAILED));
  // Keep the monitor busy while more notifications arrive than the kernel
  // queues for it.
  WriteFileBytes(dir.path() / "block", "BLOCK");
  fs::rename(dir.path() / "block", folder / "block");
  ASSERT_TRUE(waitStarted(2));
  const int limit = std::stoi(ReadFileBytes("/proc/sys/fs/inotify/max_queued_events"));
  for (int i = 0; i <= limit / 2 + 1; ++i) {
    const fs::path junk = folder / "junk";
    { std::ofstream(junk) << ""; }
    fs::remove(junk);
  }
  WriteFileBytes(dir.path() / "late", "OK late");
  fs::rename(dir.path() / "late", folder / "late");
  release();
  ASSERT_TRUE(events.waitFor(EVENT_FILE_PROCESSED, ok("late")));
  sync();
  EXPECT_EQ(runsOf("bad"), 1u);
  EXPECT_EQ(runsOf("late"), 1u);
  EXPECT_EQ(runsOf("junk"), 0u);
}

TEST_F(DirectoryProcessorTest, StopWhileIdleReturnsAndEndsWithEvent1) {
  start();
  monitor.stop();
  EXPECT_FALSE(monitor.running());
  const auto all = events.all();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), (RecordedEvent{EVENT_MONITOR_ENDED, u""}));
  // It can be started again.
  const char16_t* message = nullptr;
  EXPECT_TRUE(monitor.start(message));
  monitor.stop();
  EXPECT_EQ(events.count(EVENT_MONITOR_ENDED), 2u);
}

TEST_F(DirectoryProcessorTest, StopDuringAReceiptReturnsAfterIt) {
  start();
  WriteFileBytes(dir.path() / "slow", "BLOCK");
  fs::rename(dir.path() / "slow", folder / "slow");
  ASSERT_TRUE(waitStarted(1));
  auto stopped = std::async(std::launch::async, [&] { monitor.stop(); });
  EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
  release();
  stopped.get();
  const auto all = events.all();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[all.size() - 2], (RecordedEvent{EVENT_FILE_PROCESSED, ok("slow")}));
  EXPECT_EQ(all.back(), (RecordedEvent{EVENT_MONITOR_ENDED, u""}));
}

TEST_F(DirectoryProcessorTest, LossOfTheFolderEndsMonitoring) {
  start();
  fs::remove(folder);
  ASSERT_TRUE(events.waitForCode(EVENT_MONITOR_ENDED));
  const auto all = events.all();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1], (RecordedEvent{EVENT_MONITOR_FAILED, u"Procesare: Monitorizare director esuata: GetOverlappedResult."}));
  EXPECT_EQ(all[2], (RecordedEvent{EVENT_MONITOR_ENDED, u""}));
  // The thread is over: a new start finds the folder missing.
  monitor.stop();
  const char16_t* message = nullptr;
  EXPECT_FALSE(monitor.start(message));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
