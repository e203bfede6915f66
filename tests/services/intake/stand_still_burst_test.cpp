// Files whose writer nothing can tell about (another account's files with no
// history of events, every file of a folder whose writers may raise no
// event) are taken once they have stood still 2 s. Each name's count begins
// when it is first seen and runs beside every other's, so a burst of files
// pays the stand-still once, not once per file; the scan never sleeps on one
// file while others wait; a change of size or times starts a count again.
// The program's clock here is the scan's waits: it moves only as far as the
// scan waits.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/scan_folder_watch.h"

#include "tests/services/intake/scan_fixture.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/services/intake/slow_in_place_writer.h"
#include "tests/support/plain_rename_mount.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace scantest;
using intaketest::RunWithoutLeaseRight;
namespace fs = std::filesystem;

constexpr int kBurst = 20;

std::string NameOf(int AIndex) {
  char name[16];
  std::snprintf(name, sizeof name, "r%02d.txt", AIndex);
  return name;
}

std::string ReceiptOf(int AIndex) { return "S^Articol " + std::to_string(AIndex) + "^100^1000^buc^1^1\r\n"; }

class StandStillBurstTest : public ScanFixture {
 protected:
  void Start() {
    scanner = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scanDir), history,
                                                  TFolderScanServices{post, toasts, nullptr, waits,
                                                                      std::make_shared<TClockedWatch>(waits)});
    scanner->Initialize();
  }
  // Passes until AWanted receipts are printed (bounded).
  void PassesUntilPrinted(std::size_t AWanted) {
    for (int pass = 0; pass < 2000 && device->Prints.size() < AWanted; ++pass) scanner->RunPass();
  }
  // Each receipt printed once, in the order of the names.
  void ExpectBurstPrintedInOrder() {
    ASSERT_EQ(device->Prints.size(), static_cast<std::size_t>(kBurst));
    for (int i = 0; i < kBurst; ++i) EXPECT_EQ(device->Prints[i].Name, QString::fromStdString(NameOf(i + 1)));
    for (int i = 0; i < kBurst; ++i) EXPECT_TRUE(fs::exists(scanDir / "BonOK" / NameOf(i + 1))) << NameOf(i + 1);
  }
  // The scan never slept on one file: no wait longer than the pause between
  // passes, and the burst stood still once by the program's clock (one by
  // one, twenty files would take twenty times as long).
  void ExpectStoodStillOnce(std::int64_t AFromMs) {
    EXPECT_LE(*std::max_element(waits->Sleeps.begin(), waits->Sleeps.end()), 500u);
    EXPECT_GE(waits->ClockMs - AFromMs, kStandStillMs);
    EXPECT_LT(waits->ClockMs - AFromMs, 2 * kStandStillMs);
  }
};

// Renamed together into a folder whose writers may raise no event (a
// network or FUSE folder), where even a file renamed in must stand still.
TEST_F(StandStillBurstTest, FilesDroppedTogetherOnAShareStandStillTogether) {
  Start();
  scanner->SetUnseenWritersForTests(true);
  scanner->RunPass();
  for (int i = 1; i <= kBurst; ++i) {
    testsupport::WriteFileBytes(scanDir / (NameOf(i) + ".tmp"), ReceiptOf(i));
    fs::rename(scanDir / (NameOf(i) + ".tmp"), scanDir / NameOf(i));
  }
  const std::int64_t dropped = waits->ClockMs;
  PassesUntilPrinted(kBurst);
  ExpectBurstPrintedInOrder();
  ExpectStoodStillOnce(dropped);
}

// Another account's files waiting in the folder when the program starts:
// no event tells of them, and the kernel gives no lease on them.
TEST_F(StandStillBurstTest, AnotherAccountsFilesWaitingAtAStartStandStillTogether) {
  ASSERT_TRUE(RunWithoutLeaseRight([&] {
    for (int i = 1; i <= kBurst; ++i) {
      Drop(NameOf(i), ReceiptOf(i));
      ASSERT_EQ(::chown((scanDir / NameOf(i)).c_str(), intaketest::kOtherAccount, intaketest::kOtherAccount), 0);
    }
    ASSERT_EQ(AskLease(Q(scanDir / NameOf(1)), TLeaseCall{}), TLeaseWord::lwNotToBeHad);
    Start();
    PassesUntilPrinted(kBurst);
    ExpectBurstPrintedInOrder();
    ExpectStoodStillOnce(0);
  }));
}

// A change of its size, its modification time or its change time alone
// starts a file's count again; the other files' counts run on.
enum class TChange { Size, ModificationTime, ChangeTime };
struct TChangeCase {
  const char* Name;
  TChange Change;
};
void PrintTo(const TChangeCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class StandStillChangeTest : public StandStillBurstTest, public ::testing::WithParamInterface<TChangeCase> {};

TEST_P(StandStillChangeTest, AChangeStartsTheCountAgain) {
  Start();
  scanner->SetUnseenWritersForTests(true);
  scanner->RunPass();
  Drop("a.txt", ReceiptOf(1));
  Drop("b.txt", ReceiptOf(2));
  scanner->RunPass();  // both first seen
  const fs::path changed = scanDir / "a.txt";
  // A second on, a.txt changes.
  while (waits->ClockMs < 1000) scanner->RunPass();
  ASSERT_TRUE(device->Prints.empty());
  switch (GetParam().Change) {
    case TChange::Size:
      testsupport::WriteFileBytes(changed, ReceiptOf(1) + ReceiptOf(3));
      break;
    case TChange::ModificationTime: {
      struct stat st {};
      ASSERT_EQ(::stat(changed.c_str(), &st), 0);
      timespec times[2] = {st.st_atim, st.st_mtim};
      times[1].tv_sec -= 60;
      ASSERT_EQ(::utimensat(AT_FDCWD, changed.c_str(), times, 0), 0);
      break;
    }
    case TChange::ChangeTime:
      ASSERT_EQ(::chmod(changed.c_str(), 0640), 0);
      break;
  }
  const std::int64_t changedAt = waits->ClockMs;
  PassesUntilPrinted(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  // a.txt first, in its order, once it has stood still from its change.
  EXPECT_EQ(device->Prints[0].Name, QStringLiteral("a.txt"));
  EXPECT_GE(waits->ClockMs - changedAt, kStandStillMs);
  // b.txt, counted from its first sight, has stood still long since: it
  // goes at the next pass, without a wait of its own.
  const std::size_t sleeps = waits->Sleeps.size();
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Name, QStringLiteral("b.txt"));
  EXPECT_EQ(waits->Sleeps.size(), sleeps);
}

INSTANTIATE_TEST_SUITE_P(Changes, StandStillChangeTest,
                         ::testing::Values(TChangeCase{"Size", TChange::Size},
                                           TChangeCase{"ModificationTime", TChange::ModificationTime},
                                           TChangeCase{"ChangeTime", TChange::ChangeTime}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The scan thread asks the scan folder's own file system whether its
// writers may raise no event here: on a FUSE folder, a file renamed in is
// not taken at first sight, but once it has stood still, though the test
// seam says nothing.
TEST_F(StandStillBurstTest, OnAFuseFolderARenamedInFileStandsStill) {
  testsupport::TPlainRenameMount mount(EPERM);
  if (!mount.Available()) GTEST_SKIP() << mount.Why();
  ASSERT_TRUE(FolderMayHaveUnseenWriters(Q(mount.Point())));
  scanDir = mount.Point() / "Bonuri";
  fs::create_directories(scanDir);
  Start();
  scanner->RunPass();
  testsupport::WriteFileBytes(scanDir / "r.tmp", ReceiptOf(1));
  fs::rename(scanDir / "r.tmp", scanDir / "r.txt");
  const std::int64_t dropped = waits->ClockMs;
  PassesUntilPrinted(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_GE(waits->ClockMs - dropped, kStandStillMs);
  scanner.reset();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
