// The folder watch of the scan thread: a file renamed into the scan folder,
// or closed after writing, ends the pause between passes; one renamed in is
// taken at first sight (without the 100 ms second look) when the read lease
// shows no writer; without inotify the passes run on the clock as before.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/scan_folder_watch.h"

#include "tests/services/intake/scan_fixture.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace scantest;
namespace fs = std::filesystem;

// The inotify watch, with the pauses it is asked for recorded. Unless
// RealWaits is set, a pause only reads what is queued (a pass that found
// nothing then ends at once), so that passes can be run one by one.
class TRecordingWatch final : public IScanFolderWatch {
 public:
  explicit TRecordingWatch(IScanFolderWatchPtr AInner) : FInner(std::move(AInner)) {}
  bool RealWaits = false;

  bool Watch(const QString& AFolder, const QStringList& AMasks) override {
    return FInner->Watch(AFolder, AMasks);
  }
  void BeginListing() override { FInner->BeginListing(); }
  TNameEvents Events(const QString& AName) override { return FInner->Events(AName); }
  void Doubt(const QString& AName) override { FInner->Doubt(AName); }
  bool Wait(std::uint32_t AMs) override {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FWaits.push_back(AMs);
      FWaiting = true;
    }
    FChanged.notify_all();
    const bool woken = FInner->Wait(RealWaits ? AMs : 0);
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FWaiting = false;
      FWoken.push_back(woken);
    }
    FChanged.notify_all();
    return woken;
  }
  void Wake() override { FInner->Wake(); }

  std::vector<std::uint32_t> Waits() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FWaits;
  }
  std::vector<bool> Woken() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FWoken;
  }
  // Waits until a pause has begun and not yet ended; false after 10 s.
  bool WaitUntilPausing() {
    std::unique_lock<std::mutex> lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FWaiting; });
  }

 private:
  IScanFolderWatchPtr FInner;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<std::uint32_t> FWaits;
  std::vector<bool> FWoken;
  bool FWaiting = false;
};

class ScanFolderWatchTest : public ScanFixture {
 protected:
  std::shared_ptr<TRecordingWatch> watch =
      std::make_shared<TRecordingWatch>(MakeInotifyScanFolderWatch());

  // AInitialize false: the thread's own start initializes it.
  void Start(IScanFolderWatchPtr AWatch, std::uint32_t AIntervalMs = 500, bool AInitialize = true) {
    scanner = std::make_unique<TFolderScanThread>(&lock, device, AIntervalMs, QStringLiteral("Bonuri"),
                                                  history,
                                                  TFolderScanServices{post, toasts, nullptr, waits, AWatch});
    if (AInitialize) scanner->Initialize();
  }
  // Written under a name no mask matches, then renamed into place.
  void RenameIn(const std::string& AName, const std::string& AContent) {
    testsupport::WriteFileBytes(scanDir / (AName + ".tmp"), AContent);
    fs::rename(scanDir / (AName + ".tmp"), scanDir / AName);
  }
  // Prints so far, read under the device lock (the device runs under it).
  std::size_t PrintCount() {
    lock.Acquire();
    const std::size_t n = device->Prints.size();
    lock.Release();
    return n;
  }
};

// Without events (no watch, or inotify not to be had) the passes run on the
// clock as before: the idle sleep between passes and the second look.
struct TNoEventsCase {
  const char* name;
  std::function<IScanFolderWatchPtr()> watch;
};

class WithoutEventsTest : public ScanFolderWatchTest,
                          public testing::WithParamInterface<TNoEventsCase> {};

TEST_P(WithoutEventsTest, TheTimedPassesTakeFilesAsBefore) {
  Start(GetParam().watch());
  scanner->RunPass();  // nothing there yet: the idle sleep
  RenameIn("a.txt", "S^a^1^1^buc^1^1\r\n");
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Content, "S^a^1^1^buc^1^1\r\n");
  Drop("b.txt", "S^b^1^1^buc^1^1\r\n");
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Name, "b.txt");
  scanner->RunPass();
  EXPECT_EQ(waits->Sleeps, (std::vector<std::uint32_t>{500, 100, 100, 500}));
}

INSTANTIATE_TEST_SUITE_P(
    Watches, WithoutEventsTest,
    testing::Values(TNoEventsCase{"NoWatch", [] { return IScanFolderWatchPtr(); }},
                    TNoEventsCase{"NoInotify", [] { return MakeInotifyScanFolderWatch(ENOSYS); }},
                    TNoEventsCase{"TooManyInotifyInstances",
                                  [] { return MakeInotifyScanFolderWatch(EMFILE); }}),
    [](const testing::TestParamInfo<TNoEventsCase>& AInfo) { return std::string(AInfo.param.name); });

TEST_F(ScanFolderWatchTest, AFileRenamedInIsTakenAtFirstSightAndOneWrittenInPlaceIsLookedAtTwice) {
  Start(watch);
  scanner->RunPass();  // the watch begins; nothing there
  EXPECT_EQ(watch->Waits(), (std::vector<std::uint32_t>{500}));
  RenameIn("a.txt", "S^a^1^1^buc^1^1\r\n");
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Content, "S^a^1^1^buc^1^1\r\n");
  // No second look for the renamed file, and no pass slept on the clock.
  EXPECT_TRUE(waits->Sleeps.empty());
  Drop("b.txt", "S^b^1^1^buc^1^1\r\n");  // written in place and closed
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Name, "b.txt");
  // Its writer could have opened it again: the second look.
  EXPECT_EQ(waits->Sleeps, (std::vector<std::uint32_t>{100}));
}

TEST_F(ScanFolderWatchTest, AFileStillOpenForWritingWaitsForItsClose) {
  Start(watch);
  scanner->RunPass();
  // Created and written, still open: only its creation is seen.
  const std::string path = (scanDir / "a.txt").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string content = "S^a^1^1^buc^1^1\r\n";
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  scanner->RunPass();
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(waits->Sleeps, (std::vector<std::uint32_t>{100}));  // looked at twice, in use
  ::close(fd);
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Content, QByteArray::fromStdString(content));
  // Written in place: looked at twice after its close too.
  EXPECT_EQ(waits->Sleeps, (std::vector<std::uint32_t>{100, 100}));
}

TEST_F(ScanFolderWatchTest, AFileOpenedForWritingAfterItsRenameIsNotTakenAtFirstSight) {
  Start(watch);
  scanner->RunPass();
  RenameIn("a.txt", "S^a^1^1^buc^1^1\r\n");
  // A writer opens it again: its lease is refused, whatever the events say.
  const std::string path = (scanDir / "a.txt").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  scanner->RunPass();  // first sight: in use
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_TRUE(waits->Sleeps.empty());
  scanner->RunPass();  // then the careful way: still in use
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(waits->Sleeps, (std::vector<std::uint32_t>{100}));
  const std::string more = "P^1^1\r\n";
  ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  ::close(fd);
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Content, "S^a^1^1^buc^1^1\r\nP^1^1\r\n");
}

TEST_F(ScanFolderWatchTest, WithoutALeaseAFileSeenWholeGetsTheSecondLook) {
  Start(watch);
  scanner->SetUseFileLeases(false);  // a file system without leases
  scanner->RunPass();
  RenameIn("a.txt", "S^a^1^1^buc^1^1\r\n");
  scanner->RunPass();
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_TRUE(waits->Sleeps.empty());
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(waits->Sleeps, (std::vector<std::uint32_t>{100}));
}

TEST_F(ScanFolderWatchTest, AFileRenamedInEndsThePauseBetweenPasses) {
  watch->RealWaits = true;
  // The pause is a minute: only the event can bring the file in sooner.
  Start(watch, 60000, false);
  scanner->Start();
  ASSERT_TRUE(watch->WaitUntilPausing());
  RenameIn("a.txt", "S^a^1^1^buc^1^1\r\n");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (PrintCount() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(PrintCount(), 1u);
  ASSERT_FALSE(watch->Woken().empty());
  EXPECT_TRUE(watch->Woken()[0]);
  // Ending the thread ends its pause too (it would otherwise last a minute).
  ASSERT_TRUE(watch->WaitUntilPausing());
  const auto stopAsked = std::chrono::steady_clock::now();
  scanner->Terminate();
  scanner->WaitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, std::chrono::seconds(30));
  EXPECT_EQ(device->Prints[0].Name, "a.txt");
}

// The scan folder's path re-pointed to another folder (a link replaced):
// the watch follows it there, so that a file renamed into the folder the
// path leads to now ends the pause, and one renamed into the old one is not
// taken for it.
TEST(ScanFolderWatchRepointTest, ThePathIsWatchedWhereItLeadsNow) {
  testsupport::TempDir root;
  const fs::path first = root.path() / "first";
  const fs::path second = root.path() / "second";
  const fs::path link = root.path() / "Bonuri";
  fs::create_directories(first);
  fs::create_directories(second);
  fs::create_directory_symlink(first, link);
  const QStringList masks = {QStringLiteral("*.txt")};
  IScanFolderWatchPtr watch = MakeInotifyScanFolderWatch();
  ASSERT_TRUE(watch->Watch(Q(link), masks));
  watch->BeginListing();

  fs::create_directory_symlink(second, root.path() / "next");
  fs::rename(root.path() / "next", link);
  ASSERT_TRUE(watch->Watch(Q(link), masks));
  watch->BeginListing();
  for (const fs::path& folder : {first, second}) {
    testsupport::WriteFileBytes(folder / "a.tmp", "S^a^1^1^buc^1^1\r\n");
    fs::rename(folder / "a.tmp", folder / (folder == first ? "old.txt" : "new.txt"));
  }
  EXPECT_TRUE(watch->Wait(10000));
  EXPECT_EQ(watch->Events(QStringLiteral("new.txt")).History, TNameHistory::nhRenamedIn);
  EXPECT_EQ(watch->Events(QStringLiteral("old.txt")).History, TNameHistory::nhNone);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
