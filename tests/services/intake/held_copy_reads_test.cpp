// The held copy of a receipt sent and never answered is read at a start as
// any file others could have touched: through the one bounded reader,
// never through a link, never more than its key's size. Replaced by a link
// to /dev/zero, by an older build's folder form holding such a link, or by
// a sparse file of gigabytes, it counts as no copy (the receipt is answered
// "interrupted", never sent again), and the start costs the process no more
// memory than a few receipts would.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_file_taking.h"
#include "tests/services/intake/fake_scan_fixture.h"
#include "tests/services/intake/scan_fixture.h"
#include "tests/support/own_process.h"
#include "tests/support/process_memory.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const std::string kReceipt = "S^Apa^100^1\r\n";

struct THeldCopyRow {
  const char* Kind;
  // Puts it in the place of the held copy APath (the receipt's file named
  // AName).
  std::function<void(const fs::path& APath, const std::string& AName)> Make;
};
void PrintTo(const THeldCopyRow& ARow, std::ostream* AOut) { *AOut << ARow.Kind; }

class HeldCopyReadTest : public intaketest::FakeDeviceScanFixture,
                         public ::testing::WithParamInterface<THeldCopyRow> {};

TEST_P(HeldCopyReadTest, AReplacedHeldCopyCountsAsNoneAndCostsLittleAtAStart) {
  const fs::path file = scan / "r.txt";
  WriteFileBytes(file, kReceipt);
  const QString key = KeyOf(file);
  // Sent by a run of this program that stopped before its answer; its
  // file gone since.
  {
    TSentReceiptsJournal journal(Q(prog / "bonuri_trimise.txt"));
    journal.Load();
    TSentReceiptData data;
    data.Version = kSentReceiptsJournalVersion;
    ASSERT_TRUE(journal.SetState(key, QStringLiteral("r.txt"), TSentReceiptState::srsSent, data));
  }
  fs::remove(file);
  fs::create_directories(prog / "BonuriPreluate");
  GetParam().Make(prog / "BonuriPreluate" / HeldCopyName(key).toStdString(), "r.txt");

  // Measured in a process of its own: its peak is this start's alone.
  EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
#if !defined(__SANITIZE_ADDRESS__)
    // Should it be read whole after all, the child fails rather than the
    // machine.
    const rlimit limit{4ull << 30, 4ull << 30};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    ASSERT_TRUE(testsupport::ResetPeakResident());
    const long before = testsupport::ResidentKiB();
    Start();
    Passes(3);
    EXPECT_LT(testsupport::PeakResidentKiB() - before, 64 * 1024) << "KiB";
    // Never sent again.
    EXPECT_TRUE(device->Prints.empty());
  }));
  // No copy to judge it by: answered interrupted under its name.
  const std::string answer = ReadFileBytes(scan / "BonANSWER" / "r.txt");
  EXPECT_NE(answer.find(scantest::kInterrupted.toStdString()), std::string::npos) << answer;
}

INSTANTIATE_TEST_SUITE_P(
    Copies, HeldCopyReadTest,
    ::testing::Values(
        THeldCopyRow{"LinkToDevZero",
                     [](const fs::path& APath, const std::string&) { fs::create_symlink("/dev/zero", APath); }},
        THeldCopyRow{"OlderFolderFormOfALink",
                     [](const fs::path& APath, const std::string& AName) {
                       fs::create_directory(APath);
                       fs::create_symlink("/dev/zero", APath / AName);
                     }},
        THeldCopyRow{"OlderFolderFormThatIsALink",
                     [](const fs::path& APath, const std::string& AName) {
                       const fs::path elsewhere = APath.parent_path().parent_path() / "altundeva";
                       fs::create_directories(elsewhere);
                       fs::create_symlink("/dev/zero", elsewhere / AName);
                       fs::create_directory_symlink(elsewhere, APath);
                     }},
        THeldCopyRow{"SparseFileOfTwoGiB",
                     [](const fs::path& APath, const std::string&) {
                       WriteFileBytes(APath, kReceipt);
                       fs::resize_file(APath, 2ull << 30);
                     }}),
    [](const auto& info) { return std::string(info.param.Kind); });

}  // namespace VORNAK_UNITY_ID
}  // namespace
