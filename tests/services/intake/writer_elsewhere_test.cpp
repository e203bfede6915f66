// A receipt file is taken only once its writer has closed it, whoever the
// writer is. The program runs as an ordinary user here (a thread without
// CAP_LEASE: the kernel itself answers its read lease on another user's
// file with EACCES), and the sales program writes the file in place under
// another account (nobody), keeping it open, one line at a time by the
// program's clock: the folder's events tell it is being written; where no
// event tells (no inotify, a file there before the watch began, a hard link
// of a file written elsewhere), it is taken only once it has stood still
// 2 s; a write seen while the file is hashed discards the take; in a folder
// whose writers may raise no event (a network or FUSE folder), every file
// waits until it stands still.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/scan_folder_watch.h"

#include "tests/services/intake/scan_fixture.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/services/intake/slow_in_place_writer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

using namespace scantest;
using intaketest::RunWithoutLeaseRight;
using intaketest::TSlowInPlaceWriter;
namespace fs = std::filesystem;

// Ten sales and a payment.
std::string TenSalesAndAPayment() {
  std::string text;
  for (int i = 1; i <= 10; ++i) text += "S^Articol " + std::to_string(i) + "^100^1000^buc^1^1\r\n";
  return text + "P^1^1000\r\n";
}

class WriterElsewhereTest : public ScanFixture {
 protected:
  void Start(IScanFolderWatchPtr AWatch) {
    scanner = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scanDir), history,
                                                  TFolderScanServices{post, toasts, nullptr, waits, AWatch});
    scanner->Initialize();
  }
  // Passes until the writer has written every line (each pass sleeps, so
  // the program's clock moves on and the writer with it); nothing may be
  // printed meanwhile.
  void PassesWhileWriting(TSlowInPlaceWriter& AWriter) {
    waits->OnClock = [&] { AWriter.Pace(waits->ClockMs); };
    AWriter.Pace(waits->ClockMs);
    for (int pass = 0; pass < 5000 && AWriter.Ok() && !AWriter.AllWritten(); ++pass) {
      scanner->RunPass();
      ASSERT_TRUE(device->Prints.empty()) << "taken half-written at " << waits->ClockMs << " ms";
    }
    waits->OnClock = nullptr;
    ASSERT_TRUE(AWriter.AllWritten());
  }
  // Its writer still has it open, idle: the events hold it, however long.
  void ExpectHeldWhileOpen() {
    const std::int64_t from = waits->ClockMs;
    while (waits->ClockMs - from < 60000) scanner->RunPass();
    ASSERT_TRUE(device->Prints.empty()) << "taken before its writer closed it";
  }
  // Once the writer closed it: printed once, every line of it, answered.
  void ExpectPrintedWhole(const std::string& AName, const std::string& AText) {
    for (int pass = 0; pass < 10 && device->Prints.empty(); ++pass) scanner->RunPass();
    Passes(3);
    ASSERT_EQ(device->Prints.size(), 1u);
    EXPECT_EQ(device->Prints[0].Name, QString::fromStdString(AName));
    EXPECT_EQ(device->Prints[0].Content.toStdString(), AText);
    ASSERT_EQ(post->Posts.size(), 1u);
    EXPECT_TRUE(post->Posts[0].Outcome.Ok);
    EXPECT_TRUE(fs::exists(scanDir / "BonOK" / AName));
  }
};

// How the scan learns what the sales program does to the file.
enum class TLearns {
  Events,          // the folder's events, the watch begun before the file
  NoInotify,       // none: inotify cannot be had
  WatchBeganAfter, // the file was there, its first line written, before the watch began
};
struct TWriterCase {
  const char* Name;
  TLearns Learns;
  std::int64_t EveryMs;  // the program's clock between two lines
};
void PrintTo(const TWriterCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class WriterOfAnotherAccountTest : public WriterElsewhereTest,
                                   public ::testing::WithParamInterface<TWriterCase> {};

TEST_P(WriterOfAnotherAccountTest, TheReceiptPrintedHoldsEveryLine) {
  const TWriterCase& row = GetParam();
  const std::string text = TenSalesAndAPayment();
  ASSERT_TRUE(RunWithoutLeaseRight([&] {
    std::unique_ptr<TSlowInPlaceWriter> writer;
    if (row.Learns == TLearns::WatchBeganAfter) {
      fs::create_directories(scanDir);
      writer = std::make_unique<TSlowInPlaceWriter>(scanDir / "r.txt", text, row.EveryMs);
      writer->Pace(waits->ClockMs);  // its first line
      ASSERT_TRUE(writer->Ok());
      waits->OnClock = [&] { writer->Pace(waits->ClockMs); };
    }
    Start(row.Learns == TLearns::NoInotify ? MakeInotifyScanFolderWatch(ENOSYS)
                                           : std::make_shared<TClockedWatch>(waits));
    scanner->RunPass();  // the watch begins
    if (!writer) writer = std::make_unique<TSlowInPlaceWriter>(scanDir / "r.txt", text, row.EveryMs);
    ASSERT_TRUE(writer->Ok());
    // The kernel refuses this thread a lease on the other account's file.
    ASSERT_EQ(AskLease(Q(scanDir / "r.txt"), TLeaseCall{}), TLeaseWord::lwNotToBeHad);
    PassesWhileWriting(*writer);
    if (row.Learns == TLearns::Events) ExpectHeldWhileOpen();
    ASSERT_TRUE(writer->Close());
    ExpectPrintedWhole("r.txt", text);
    // Held the files behind it a while: said once.
    EXPECT_EQ(history->CountStartingWith("r.txt este inca scris de alt program"), 1);
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WriterOfAnotherAccountTest,
    ::testing::Values(TWriterCase{"EventsALineEveryTwoSeconds", TLearns::Events, 2000},
                      // Slower than a file must stand still: the events alone hold it.
                      TWriterCase{"EventsALineEveryFiveSeconds", TLearns::Events, 5000},
                      TWriterCase{"NoInotifyALineEverySecond", TLearns::NoInotify, 1000},
                      TWriterCase{"ThereBeforeTheWatchALineEverySecond", TLearns::WatchBeganAfter, 1000}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The other account creates the file and pauses longer than a file must
// stand still before its first write (a sales program that opens its file
// first and fills it once the sale is done): the events tell it is being
// written from its creation on, empty as it is; it is taken once closed,
// whole, once.
TEST_F(WriterElsewhereTest, AWriterThatPausesBeforeItsFirstWriteIsWaitedFor) {
  const std::string text = TenSalesAndAPayment();
  ASSERT_TRUE(RunWithoutLeaseRight([&] {
    Start(std::make_shared<TClockedWatch>(waits));
    scanner->RunPass();
    TSlowInPlaceWriter writer(scanDir / "r.txt", text, 100);
    ASSERT_TRUE(writer.Ok());
    const std::int64_t created = waits->ClockMs;
    waits->OnClock = [&] {
      if (waits->ClockMs - created >= 2500) writer.Pace(waits->ClockMs);
    };
    for (int pass = 0; pass < 5000 && writer.Ok() && !writer.AllWritten(); ++pass) {
      scanner->RunPass();
      ASSERT_TRUE(device->Prints.empty()) << "taken before its writer wrote it, at " << waits->ClockMs << " ms";
    }
    waits->OnClock = nullptr;
    ASSERT_TRUE(writer.AllWritten());
    ASSERT_TRUE(writer.Close());
    ExpectPrintedWhole("r.txt", text);
  }));
}

// A hard link into the scan folder of a file that the other account is
// still writing elsewhere: no event in the scan folder tells of its
// writes, and no lease can be had: it waits until it stands still.
TEST_F(WriterElsewhereTest, AHardLinkOfAFileStillWrittenElsewhereWaitsUntilItStandsStill) {
  const std::string text = TenSalesAndAPayment();
  ASSERT_TRUE(RunWithoutLeaseRight([&] {
    Start(std::make_shared<TClockedWatch>(waits));
    scanner->RunPass();
    TSlowInPlaceWriter writer(program.path() / "r.txt", text, 1000);
    ASSERT_TRUE(writer.Ok());
    writer.Pace(waits->ClockMs);
    fs::create_hard_link(program.path() / "r.txt", scanDir / "r.txt");
    PassesWhileWriting(writer);
    ASSERT_TRUE(writer.Close());
    ExpectPrintedWhole("r.txt", text);
  }));
}

// Rewritten while it is hashed, its size and time kept (as on a file
// system whose clock is coarser than the writes): only the events show it.
// The bytes taken are not sent; the file is taken again as it is now.
TEST_F(WriterElsewhereTest, AWriteSeenWhileTheFileIsHashedDiscardsTheTake) {
  const std::string first = "S^Apa^500^1000^buc^1^1\r\n";
  const std::string now = "S^Bec^500^1000^buc^1^1\r\n";
  ASSERT_TRUE(RunWithoutLeaseRight([&] {
    Start(std::make_shared<TClockedWatch>(waits));
    scanner->RunPass();
    Drop("r.txt", first);
    ASSERT_EQ(::chown((scanDir / "r.txt").c_str(), intaketest::kOtherAccount, intaketest::kOtherAccount), 0);
    int rewrites = 0;
    SetFileHashedHookForTests([&](const QString& APath) {
      if (rewrites++ > 0) return;
      struct stat st {};
      ASSERT_EQ(::stat(QFile::encodeName(APath).constData(), &st), 0);
      const int fd = ::open(QFile::encodeName(APath).constData(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::pwrite(fd, now.data(), now.size(), 0), static_cast<ssize_t>(now.size()));
      const timespec times[2] = {st.st_atim, st.st_mtim};
      EXPECT_EQ(::futimens(fd, times), 0);
      ::close(fd);
    });
    for (int pass = 0; pass < 5 && device->Prints.empty(); ++pass) scanner->RunPass();
    SetFileHashedHookForTests({});
    EXPECT_GE(rewrites, 2);
    ExpectPrintedWhole("r.txt", now);
  }));
}

// A folder whose writers may raise no event here (a network or FUSE
// folder): a writer there that opens, appends a line and closes, a line
// every second of the program's clock, is seen neither by the events nor by
// the lease. Even a file renamed in waits until it has stood still.
TEST_F(WriterElsewhereTest, InAFolderOfUnseenWritersEveryFileWaitsUntilItStandsStill) {
  Start(std::make_shared<TClockedWatch>(waits));
  scanner->SetUnseenWritersForTests(true);
  scanner->RunPass();
  const std::vector<std::string> lines = intaketest::LinesOf(TenSalesAndAPayment());
  testsupport::WriteFileBytes(scanDir / "r.tmp", lines[0]);
  fs::rename(scanDir / "r.tmp", scanDir / "r.txt");
  std::size_t written = 1;
  std::int64_t lastLineAt = waits->ClockMs;
  waits->OnClock = [&] {
    if (written >= lines.size() || waits->ClockMs - lastLineAt < 1000) return;
    const int fd = ::open((scanDir / "r.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, lines[written].data(), lines[written].size()), static_cast<ssize_t>(lines[written].size()));
    ::close(fd);
    ++written;
    lastLineAt = waits->ClockMs;
  };
  for (int pass = 0; pass < 5000 && device->Prints.empty(); ++pass) scanner->RunPass();
  waits->OnClock = nullptr;
  EXPECT_EQ(written, lines.size());
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Content.toStdString(), TenSalesAndAPayment());
  EXPECT_GE(waits->ClockMs - lastLineAt, kStandStillMs);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
