// Files held open for writing in the scan folder (a sales program stopped
// mid-write, an editor) cost the scan little: once the files behind them
// have gone on, a pass looks at each only by its lease, without waiting or
// reading, so a receipt behind thousands of them is still answered; each is
// taken once, whole, when its writer closes it; and a pass waits once for
// its second looks, however many files it looks at.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/scan_folder_watch.h"

#include "tests/services/intake/scan_fixture.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/held_open_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace scantest;
namespace fs = std::filesystem;
using testsupport::HeldOpenFiles;
using testsupport::HeldOpenWriter;

const std::string kReceipt = "S^Paine^100^1000^buc^1^1\r\n";

// Names "<prefix>0000.txt" and on, in the scan folder.
std::vector<fs::path> Names(const fs::path& AFolder, const char* APrefix, int ACount) {
  std::vector<fs::path> files;
  char name[64];
  for (int i = 0; i < ACount; ++i) {
    std::snprintf(name, sizeof name, "%s%04d.txt", APrefix, i);
    files.push_back(AFolder / name);
  }
  return files;
}

// Written under a name no mask matches, then renamed into place.
void RenameIn(const fs::path& AFolder, const std::string& AName, const std::string& AContent) {
  testsupport::WriteFileBytes(AFolder / (AName + ".tmp"), AContent);
  fs::rename(AFolder / (AName + ".tmp"), AFolder / AName);
}

// The lease's word alone: whether a file is open for writing anywhere, by
// the lease call's outcome; no lease is left behind (a writer opens the
// file at once after the look); a link, a FIFO or a missing name is no
// writer's file.
TEST(HeldOpenForWriting, TheLeaseTellsAWriterAndIsGivenBack) {
  testsupport::TempDir dir;
  const fs::path file = dir / "r.txt";
  const QString path = Q(file);
  const struct {
    int Error;  // the lease call's errno; 0: the kernel is asked
    bool WhileOpen, WhenClosed;
  } rows[] = {
      {0, true, false},
      {EACCES, false, false},  // another user's file: the lease cannot tell
      {EINVAL, false, false},  // a file system without leases
      {EAGAIN, true, true},
  };
  HeldOpenFiles writer({file}, kReceipt);
  ASSERT_TRUE(writer.ok());
  for (const auto& row : rows) EXPECT_EQ(HeldOpenForWriting(path, TLeaseCall{row.Error}), row.WhileOpen) << row.Error;
  fs::create_symlink(file, dir / "link.txt");
  EXPECT_FALSE(HeldOpenForWriting(Q(dir / "link.txt"), TLeaseCall{}));
  writer.closeAll();
  for (const auto& row : rows) EXPECT_EQ(HeldOpenForWriting(path, TLeaseCall{row.Error}), row.WhenClosed) << row.Error;
  const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(fd, 0) << std::strerror(errno);
  if (fd >= 0) ::close(fd);
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0644), 0);
  EXPECT_FALSE(HeldOpenForWriting(Q(dir / "fifo.txt"), TLeaseCall{}));
  EXPECT_FALSE(HeldOpenForWriting(Q(dir / "none.txt"), TLeaseCall{}));
}

class HeldOpenFilesTest : public ScanFixture {};

// The thread as the program runs it (its own waits and folder watch): a
// receipt behind 2,000 files held open for writing is answered once they
// have held it the few seconds a writer may, not after a wait for each.
TEST_F(HeldOpenFilesTest, AReceiptBehindTwoThousandFilesHeldOpenForWritingIsAnswered) {
  scanner = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scanDir), history,
                                                TFolderScanServices{post, toasts, nullptr, nullptr});
  HeldOpenFiles held(Names(scanDir, "deschis", 2000), kReceipt);
  ASSERT_TRUE(held.ok());
  RenameIn(scanDir, "zz.txt", kReceipt);
  scanner->Start();
  // Far more than it takes, far less than a wait for each file would.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(scanDir / "BonOK" / "zz.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool answered = fs::exists(scanDir / "BonOK" / "zz.txt");
  scanner->Terminate();
  scanner->WaitFor();
  ASSERT_TRUE(answered) << "zz.txt not answered within 60 s";
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Name, "zz.txt");
  EXPECT_EQ(device->Prints[0].Content, QByteArray::fromStdString(kReceipt));
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_TRUE(post->Posts[0].Outcome.Ok);
}

struct THeldCase {
  const char* Name;
  bool Watch;      // with the folder watch, or on the clock alone
  bool RenamedIn;  // renamed into the folder while still open, or written in place
};
void PrintTo(const THeldCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class HeldOpenFileTest : public ScanFixture, public ::testing::WithParamInterface<THeldCase> {
 protected:
  void Start() {
    IScanFolderWatchPtr watch;
    if (GetParam().Watch) watch = std::make_shared<TNoPauseWatch>();
    scanner = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scanDir), history,
                                                  TFolderScanServices{post, toasts, nullptr, waits, watch});
    scanner->Initialize();
  }
  // Where the file's print is among the prints; -1 when it was not printed.
  int PrintIndex(const QString& AName) const {
    for (std::size_t i = 0; i < device->Prints.size(); ++i)
      if (device->Prints[i].Name == AName) return static_cast<int>(i);
    return -1;
  }
};

// Sixty files held open for writing, one more ("m.txt") whose writer
// finishes it later, and a receipt behind them all: the receipt goes once
// they have held it the few seconds of the scan's clock a writer may; while
// they stay open, a pass costs no more than the pause between passes and
// takes none of them; closed, "m.txt" is taken once, whole, looked at twice
// first.
TEST_P(HeldOpenFileTest, IsTakenOnceWholeWhenClosedAfterTheOthersWentOn) {
  Start();
  scanner->RunPass();  // the watch begins; nothing there yet
  HeldOpenFiles others(Names(scanDir, "a", 60), kReceipt);
  ASSERT_TRUE(others.ok());
  const std::string first = "S^Paine^100^1000^buc^1^1\r\n";
  const std::string rest = "S^Lapte^700^1000^buc^1^1\r\nP^1^800\r\n";
  HeldOpenWriter writer(scanDir / "m.txt", first, rest,
                        GetParam().RenamedIn ? scanDir / "m.txt.part" : fs::path());
  ASSERT_TRUE(writer.ok());
  RenameIn(scanDir, "z.txt", "S^Oua^150^1000^buc^1^1\r\n");
  const std::int64_t appeared = waits->ClockMs;

  for (int i = 0; i < 200 && PrintIndex("z.txt") < 0; ++i) scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Name, "z.txt");
  EXPECT_LE(waits->ClockMs - appeared, TFolderScanThread::kWriterWaitMs + 500);

  // Still open: passed over at the cost of the pause between passes alone.
  const std::int64_t held = waits->ClockMs;
  Passes(5);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_LE(waits->ClockMs - held, 5 * 500);

  ASSERT_TRUE(writer.finish());
  const std::size_t sleepsBefore = waits->Sleeps.size();
  for (int i = 0; i < 5 && PrintIndex("m.txt") < 0; ++i) scanner->RunPass();
  ASSERT_EQ(PrintIndex("m.txt"), 1);
  EXPECT_EQ(device->Prints[1].Content, QByteArray::fromStdString(first + rest));
  // Written after it came (in place, or after its rename): looked at twice.
  EXPECT_NE(std::find(waits->Sleeps.begin() + static_cast<std::ptrdiff_t>(sleepsBefore), waits->Sleeps.end(), 100u),
            waits->Sleeps.end());
  Passes(5);
  EXPECT_EQ(device->Prints.size(), 2u);  // once, and none of the others
  EXPECT_TRUE(fs::exists(scanDir / "BonOK" / "m.txt"));
  EXPECT_TRUE(fs::exists(scanDir / "a0000.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HeldOpenFileTest,
    ::testing::Values(THeldCase{"InPlaceWithWatch", true, false}, THeldCase{"InPlaceWithoutWatch", false, false},
                      THeldCase{"RenamedInWithWatch", true, true}, THeldCase{"RenamedInWithoutWatch", false, true}),
    [](const ::testing::TestParamInfo<THeldCase>& AInfo) { return std::string(AInfo.param.Name); });

// Files already answered whose move keeps failing are looked at on every
// pass, and the receipt behind them too: the pass waits once for all their
// second looks, and a receipt changed during that wait is not taken until
// it holds still.
TEST_F(HeldOpenFilesTest, APassWaitsOnceForTheSecondLooksOfAllItsFiles) {
  scanner = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scanDir), history,
                                                TFolderScanServices{post, toasts, nullptr, waits});
  scanner->Initialize();
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    post->Unmovable.insert(QString::fromLatin1(name));
    Drop(name, std::string("S^") + name + "^1^1^buc^1^1\r\n");
    scanner->RunPass();
  }
  ASSERT_EQ(device->Prints.size(), 3u);
  Drop("d.txt", "S^d^1^1^buc^1^1\r\n");
  bool appended = false;
  waits->OnSleep = [&](std::uint32_t AMs) {
    if (AMs != 100 || appended) return;
    appended = true;
    const int fd = ::open((scanDir / "d.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::string more = "P^1^1\r\n";
    EXPECT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(fd);
  };
  waits->Sleeps.clear();
  scanner->RunPass();
  EXPECT_TRUE(appended);
  EXPECT_EQ(device->Prints.size(), 3u);  // d.txt changed between its two looks
  EXPECT_EQ(waits->Sleeps, (std::vector<std::uint32_t>{100}));
  waits->Sleeps.clear();
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 4u);
  EXPECT_EQ(device->Prints[3].Name, "d.txt");
  EXPECT_EQ(device->Prints[3].Content, "S^d^1^1^buc^1^1\r\nP^1^1\r\n");
  EXPECT_EQ(waits->Sleeps, (std::vector<std::uint32_t>{100}));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
