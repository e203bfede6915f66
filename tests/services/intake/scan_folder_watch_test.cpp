// The folder watch of the scan thread: a file renamed into the scan folder,
// or closed after writing, ends the pause between passes; one renamed in is
// taken at first sight (without the 100 ms second look) when the read lease
// shows no writer; without inotify the passes run on the clock as before.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/scan_folder_watch.h"

#include "tests/services/intake/scan_fixture.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/services/intake/fork_quiet.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <linux/fuse.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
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

// ---------------------------------------------------------------------------
// What the events say of each name
// ---------------------------------------------------------------------------

// What is done to the scan folder after the watch began (the file
// "old.txt", there before it, holds a line).
struct THistoryCase {
  const char* Name;
  std::function<void(const fs::path& AFolder, std::vector<int>& AOpen)> Act;
  TNameHistory History;  // of "r.txt"
};
void PrintTo(const THistoryCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class NameHistoryTest : public ::testing::TestWithParam<THistoryCase> {};

int OpenFor(const fs::path& AFile, int AFlags) { return ::open(AFile.c_str(), AFlags | O_CLOEXEC, 0644); }
void WriteText(int AFd, const char* AText) {
  ASSERT_EQ(::write(AFd, AText, std::strlen(AText)), static_cast<ssize_t>(std::strlen(AText)));
}

TEST_P(NameHistoryTest, TheLastEventOfTheNameTellsWhatItIs) {
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir / "old.txt", "S^a^1^1^buc^1^1\r\n");
  IScanFolderWatchPtr watch = MakeInotifyScanFolderWatch();
  ASSERT_TRUE(watch->Watch(Q(dir.path()), {QStringLiteral("*.txt")}));
  watch->BeginListing();
  const TNameEvents before = watch->Events(QStringLiteral("r.txt"));
  std::vector<int> open;
  GetParam().Act(dir.path(), open);
  const TNameEvents after = watch->Events(QStringLiteral("r.txt"));
  EXPECT_EQ(after.History, GetParam().History);
  // Something happened to the name: its mark moved; read again, unchanged.
  EXPECT_NE(after.Mark, before.Mark);
  EXPECT_EQ(watch->Events(QStringLiteral("r.txt")).Mark, after.Mark);
  // The file there before the watch began has no history.
  EXPECT_EQ(watch->Events(QStringLiteral("old.txt")).History, TNameHistory::nhNone);
  for (const int fd : open) ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Acts, NameHistoryTest,
    ::testing::Values(
        THistoryCase{"RenamedIn",
                     [](const fs::path& d, std::vector<int>&) {
                       testsupport::WriteFileBytes(d / "r.tmp", "S^a^1^1^buc^1^1\r\n");
                       fs::rename(d / "r.tmp", d / "r.txt");
                     },
                     TNameHistory::nhRenamedIn},
        THistoryCase{"WrittenAndStillOpen",
                     [](const fs::path& d, std::vector<int>& o) {
                       o.push_back(OpenFor(d / "r.txt", O_WRONLY | O_CREAT));
                       WriteText(o.back(), "S^a^1^1^buc^1^1\r\n");
                     },
                     TNameHistory::nhWritten},
        THistoryCase{"WrittenAndClosed",
                     [](const fs::path& d, std::vector<int>&) {
                       testsupport::WriteFileBytes(d / "r.txt", "S^a^1^1^buc^1^1\r\n");
                     },
                     TNameHistory::nhClosed},
        THistoryCase{"CreatedNothingWrittenYet",
                     [](const fs::path& d, std::vector<int>& o) {
                       o.push_back(OpenFor(d / "r.txt", O_WRONLY | O_CREAT));
                     },
                     TNameHistory::nhCreated},
        THistoryCase{"AHardLinkOfAFileWithBytes",
                     [](const fs::path& d, std::vector<int>&) { fs::create_hard_link(d / "old.txt", d / "r.txt"); },
                     TNameHistory::nhCreated},
        THistoryCase{"RenamedInThenWrittenStillOpen",
                     [](const fs::path& d, std::vector<int>& o) {
                       testsupport::WriteFileBytes(d / "r.tmp", "S^a^1^1^buc^1^1\r\n");
                       fs::rename(d / "r.tmp", d / "r.txt");
                       o.push_back(OpenFor(d / "r.txt", O_WRONLY | O_APPEND));
                       WriteText(o.back(), "P^1^1\r\n");
                     },
                     TNameHistory::nhWritten},
        THistoryCase{"TruncatedByPath",
                     [](const fs::path& d, std::vector<int>&) {
                       testsupport::WriteFileBytes(d / "r.tmp", "S^a^1^1^buc^1^1\r\n");
                       fs::rename(d / "r.tmp", d / "r.txt");
                       fs::resize_file(d / "r.txt", 3);
                     },
                     TNameHistory::nhWritten},
        THistoryCase{"Removed",
                     [](const fs::path& d, std::vector<int>&) {
                       testsupport::WriteFileBytes(d / "r.txt", "S^a^1^1^buc^1^1\r\n");
                       fs::remove(d / "r.txt");
                     },
                     TNameHistory::nhNone}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// More events than the kernel queues: every name loses its history (and
// its mark moves), as for a file there before the watch began.
TEST(NameHistoryOverflow, AnOverflowedQueueLeavesNoNameAHistory) {
  testsupport::TempDir dir;
  IScanFolderWatchPtr watch = MakeInotifyScanFolderWatch();
  ASSERT_TRUE(watch->Watch(Q(dir.path()), {QStringLiteral("*.txt")}));
  watch->BeginListing();
  testsupport::WriteFileBytes(dir / "r.txt", "S^a^1^1^buc^1^1\r\n");
  const TNameEvents closed = watch->Events(QStringLiteral("r.txt"));
  ASSERT_EQ(closed.History, TNameHistory::nhClosed);
  int queued = 16384;
  if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (std::fscanf(f, "%d", &queued) != 1) queued = 16384;
    std::fclose(f);
  }
  ASSERT_LE(queued, 1 << 20) << "too many events to overflow the queue in a test";
  // Two names written in turn: no two events in a row are alike, so the
  // kernel merges none.
  const int a = OpenFor(dir / "a.txt", O_WRONLY | O_CREAT);
  const int b = OpenFor(dir / "b.txt", O_WRONLY | O_CREAT);
  for (int i = 0; i <= queued / 2 + 1; ++i) {
    WriteText(a, "x");
    WriteText(b, "x");
  }
  ::close(a);
  ::close(b);
  const TNameEvents after = watch->Events(QStringLiteral("r.txt"));
  EXPECT_EQ(after.History, TNameHistory::nhNone);
  EXPECT_NE(after.Mark, closed.Mark);
  // The names start over: the next event gives a history again.
  fs::remove(dir / "r.txt");
  testsupport::WriteFileBytes(dir / "r.tmp", "S^a^1^1^buc^1^1\r\n");
  fs::rename(dir / "r.tmp", dir / "r.txt");
  EXPECT_EQ(watch->Events(QStringLiteral("r.txt")).History, TNameHistory::nhRenamedIn);
}

// ---------------------------------------------------------------------------
// Folders whose writers may raise no event here
// ---------------------------------------------------------------------------

TEST(UnseenWriters, TheFileSystemTypeTellsAFolderWhoseWritersMayRaiseNoEvent) {
  const struct {
    const char* Name;
    std::uint64_t Type;
    bool Unseen;
  } rows[] = {
      {"ext4", 0xEF53, false},
      {"xfs", 0x58465342, false},
      {"btrfs", 0x9123683E, false},
      {"tmpfs", 0x01021994, false},
      {"overlayfs", 0x794C7630, false},
      {"f2fs", 0xF2F52010, false},
      {"nfs", 0x6969, true},
      {"smb", 0x517B, true},
      {"cifs", 0xFF534D42, true},
      {"smb2", 0xFE534D42, true},
      {"fuse", 0x65735546, true},
      {"9p", 0x01021997, true},
      {"ceph", 0x00C36400, true},
      {"afs", 0x5346414F, true},
      {"kafs", 0x6B414653, true},
      {"coda", 0x73757245, true},
      {"ocfs2", 0x7461636F, true},
      {"gfs2", 0x01161970, true},
      {"lustre", 0x0BD00BD0, true},
      {"vboxsf", 0x786F4256, true},
      // f_type read as a negative 32-bit number (a 32-bit build's long).
      {"cifs as a signed 32-bit value", static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(0xFF534D42u))), true},
  };
  for (const auto& row : rows) EXPECT_EQ(UnseenWritersPossible(row.Type), row.Unseen) << row.Name;
  // This machine's temporary folder is on a local disk or in memory.
  testsupport::TempDir dir;
  struct statfs st {};
  ASSERT_EQ(::statfs(dir.path().c_str(), &st), 0);
  if (!UnseenWritersPossible(static_cast<std::uint64_t>(st.f_type))) {
    EXPECT_FALSE(FolderMayHaveUnseenWriters(Q(dir.path())));
  }
  EXPECT_TRUE(FolderMayHaveUnseenWriters(Q(dir / "none")));  // cannot be told
}

// The least of a FUSE file system: an empty root folder, served from
// /dev/fuse on this thread until it is unmounted.
void ServeEmptyFuse(int AFd) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(AFd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) return;  // unmounted
    fuse_in_header in {};
    std::memcpy(&in, buffer.data(), sizeof in);
    if (in.opcode == FUSE_FORGET || in.opcode == FUSE_BATCH_FORGET) continue;
    std::vector<char> body;
    int error = 0;
    const auto put = [&](const auto& AValue) {
      body.resize(sizeof AValue);
      std::memcpy(body.data(), &AValue, sizeof AValue);
    };
    switch (in.opcode) {
      case FUSE_INIT: {
        fuse_init_in init {};
        std::memcpy(&init, buffer.data() + sizeof in, std::min(sizeof init, static_cast<std::size_t>(n) - sizeof in));
        fuse_init_out out {};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = std::min<std::uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
        out.max_write = 4096;
        out.max_readahead = init.max_readahead;
        put(out);
        break;
      }
      case FUSE_GETATTR: {
        fuse_attr_out out {};
        out.attr.ino = FUSE_ROOT_ID;
        out.attr.mode = S_IFDIR | 0755;
        out.attr.nlink = 2;
        put(out);
        break;
      }
      case FUSE_STATFS: {
        fuse_statfs_out out {};
        out.st.bsize = 4096;
        out.st.frsize = 4096;
        out.st.namelen = 255;
        put(out);
        break;
      }
      case FUSE_OPENDIR: {
        fuse_open_out out {};
        put(out);
        break;
      }
      case FUSE_READDIR:
      case FUSE_RELEASEDIR:
      case FUSE_ACCESS:
      case FUSE_FLUSH:
      case FUSE_DESTROY:
        break;
      case FUSE_LOOKUP:
        error = -ENOENT;
        break;
      default:
        error = -ENOSYS;
        break;
    }
    fuse_out_header out {};
    out.unique = in.unique;
    out.error = error;
    out.len = static_cast<std::uint32_t>(sizeof out + (error == 0 ? body.size() : 0));
    std::vector<char> reply(sizeof out);
    std::memcpy(reply.data(), &out, sizeof out);
    if (error == 0) reply.insert(reply.end(), body.begin(), body.end());
    if (::write(AFd, reply.data(), reply.size()) < 0 && errno == ENODEV) return;
  }
}

// A scan folder on a real FUSE mount (where this machine lets a test mount
// one, in a mount namespace of its own) counts as one whose writers may
// raise no event, and is watched all the same.
TEST(UnseenWriters, AFolderOnAFuseMountIsOneWhoseWritersMayRaiseNoEvent) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse on this machine";
  testsupport::TempDir dir;
  const fs::path mountPoint = dir / "fuse";
  fs::create_directories(mountPoint);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = intaketest::ForkQuiet();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    const auto say = [&](const std::string& AText, int ACode) {
      (void)!::write(report[1], AText.data(), AText.size());
      ::_exit(ACode);
    };
    // A mount namespace of its own: the mount ends with this process.
    if (::unshare(CLONE_NEWNS) != 0) say(std::string("no mount namespace: ") + std::strerror(errno), 77);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      say(std::string("mounts cannot be made private: ") + std::strerror(errno), 77);
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) say(std::string("/dev/fuse cannot be opened: ") + std::strerror(errno), 77);
    const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0";
    if (::mount("vornak-test", mountPoint.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
      say(std::string("FUSE cannot be mounted here: ") + std::strerror(errno), 77);
    std::thread server([fd] { ServeEmptyFuse(fd); });
    server.detach();
    struct statfs st {};
    if (::statfs(mountPoint.c_str(), &st) != 0) say(std::string("statfs: ") + std::strerror(errno), 1);
    if (static_cast<std::uint64_t>(st.f_type) != FUSE_SUPER_MAGIC) say("not a FUSE mount", 1);
    if (!FolderMayHaveUnseenWriters(Q(mountPoint))) say("the FUSE folder was taken for a local disk's", 1);
    IScanFolderWatchPtr watch = MakeInotifyScanFolderWatch();
    if (!watch->Watch(Q(mountPoint), {QStringLiteral("*.txt")})) say("the FUSE folder cannot be watched", 1);
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    say("", 0);
  }
  ::close(report[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status = 0;
  ASSERT_TRUE(intaketest::WaitChild(child, status, std::chrono::seconds(60)));
  ASSERT_TRUE(WIFEXITED(status)) << said;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << said;
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
