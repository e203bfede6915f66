// An answer is never more readable than its receipt: it quotes the receipt
// (a refused line, with the goods and any name on it). Each answer (in
// "BonANSWER", in the "Raspuns" beside the scan folder and in the
// program's own) and a failed receipt's rewritten copy in "BonERR" take the
// receipt's group where the program may give it, and its group's and
// others' read rights; the receipt's owner can read them (the program
// running as root gives them to it). Where the program cannot, they stay
// as answers always were (0644) and the history says so once. The modes
// are the answers' before they take their names.
#include "app/services/intake/receipt_answer_files.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/other_account.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::kProgramAccount;
using testsupport::kProgramGroup;
using testsupport::kSalesAccount;
using testsupport::kSalesGroup;
using testsupport::kSharedGroup;
using testsupport::WriteFileBytes;

// An account in none of the shop's groups.
constexpr uid_t kOutsider = 4444;
constexpr gid_t kOutsiderGroup = 4444;

struct TAnswerModeCase {
  const char* Name;
  mode_t ReceiptMode;
  uid_t ReceiptOwner;
  gid_t ReceiptGroup;
  bool ProgramIsRoot;  // else it runs under its own account, in the shared group
  bool Fails;          // the register refuses the receipt (its copy in "BonERR" is rewritten)
  mode_t Expected;     // of every answer
  uid_t ExpectedOwner;
  gid_t ExpectedGroup;
  bool SalesReads;     // the sales program's account (in the shared group) reads the answers
  bool OutsiderReads;  // an account of none of the groups does
  bool Told;           // the history says the answers are left readable by all
};
void PrintTo(const TAnswerModeCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

bool ReadableBy(uid_t AUid, gid_t AGid, const std::vector<gid_t>& AGroups, const fs::path& AFile) {
  bool read = false;
  EXPECT_TRUE(testsupport::RunAsAccount(AUid, AGid, AGroups, [&] {
    const int fd = ::open(AFile.c_str(), O_RDONLY | O_CLOEXEC);
    read = fd >= 0;
    if (fd >= 0) ::close(fd);
  }));
  return read;
}

class AnswerModesTest : public testing::TestWithParam<TAnswerModeCase>, protected intaketest::TScanWorld {
 protected:
  // A shop folder of the program's account; in it the scan folder the two
  // accounts share through a group (02775), as a shop sets it up.
  void Lay() {
    ::chmod(root.path().c_str(), 0755);
    prog = progDir.path();
    shop = root.path() / "shop";
    scan = shop / "Bonuri";
    fs::create_directories(scan);
    ASSERT_EQ(::chown(prog.c_str(), kProgramAccount, kProgramGroup), 0);
    ASSERT_EQ(::chown(shop.c_str(), kProgramAccount, kProgramGroup), 0);
    ::chmod(prog.c_str(), 0755);
    ::chmod(shop.c_str(), 0755);
    ASSERT_EQ(::chown(scan.c_str(), kSalesAccount, kSharedGroup), 0);
    ASSERT_EQ(::chmod(scan.c_str(), 02775), 0);
    device->Lock = &lock;
    device->JournalPath = testsupport::Q(prog / "bonuri_trimise.txt");
  }
  // The accounts' groups as the cases give them (the system's lists do
  // not know the test accounts).
  AnswerModesTest() {
    SetGroupMembershipForTests([](uid_t AUid, gid_t AGid) {
      if (AUid == kSalesAccount) return AGid == kSalesGroup || AGid == kSharedGroup;
      if (AUid == kProgramAccount) return AGid == kProgramGroup || AGid == kSharedGroup;
      return AGid == static_cast<gid_t>(AUid);
    });
  }
  ~AnswerModesTest() override {
    thread.reset();
    post.reset();
    SetGroupMembershipForTests({});
  }
  void AsProgram(bool ARoot, const std::function<void()>& AWork) {
    if (ARoot) {
      AWork();
      return;
    }
    ASSERT_TRUE(testsupport::RunAsAccount(kProgramAccount, kProgramGroup, {kProgramGroup, kSharedGroup}, AWork));
  }
  // A refused receipt carries an earlier refusal's "#" line (sent again
  // from "BonERR"): its copy there is written anew without it.
  void Drop(const std::string& AName, const TAnswerModeCase& ACase) {
    WriteFileBytes(scan / AName, std::string("S^Paine^100^1\r\n") + (ACase.Fails ? "#refuzat\r\n" : ""));
    ASSERT_EQ(::chown((scan / AName).c_str(), ACase.ReceiptOwner, ACase.ReceiptGroup), 0);
    ASSERT_EQ(::chmod((scan / AName).c_str(), ACase.ReceiptMode), 0);
  }
  int PrintsOf(const std::string& AName) const {
    int n = 0;
    for (const auto& print : device->Prints) n += print.Name == QString::fromStdString(AName) ? 1 : 0;
    return n;
  }
  int HistoryLinesWith(const QString& AText) const {
    int n = 0;
    for (const auto& line : history->Lines) n += line.Text.contains(AText) ? 1 : 0;
    return n;
  }

  testsupport::ScopedProgramFolder progDir;
  testsupport::TempDir root;
  std::shared_ptr<scantest::TFakeDevice> device = std::make_shared<scantest::TFakeDevice>();
};

TEST_P(AnswerModesTest, AnswersAreReadableByTheReceiptsOwnerAndNoOneWhoCouldNotReadIt) {
  const TAnswerModeCase& c = GetParam();
  Lay();
  const std::vector<std::string> names = {"a.txt", "b.txt"};
  for (std::size_t i = 0; i < names.size() && c.Fails; ++i)
    device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
      AInfo.ErrorMessage = QStringLiteral("Linia 1 | S^Paine^100^1: cota TVA inexistenta");
      AInfo.RefusedForContent = true;
      return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "cota TVA inexistenta");
    });
  AsProgram(c.ProgramIsRoot, [&] { StartScan(device); });
  // The answer waiting under its hidden name has its mode already.
  std::vector<mode_t> staged;
  post->SetStepHookForTests([&](TReceiptPostProcessor::TPostStep AStep) {
    if (AStep != TReceiptPostProcessor::TPostStep::psCompatibleWritten) return;
    for (const fs::path& folder : {scan / "BonANSWER", shop / "Raspuns"})
      for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat st {};
        if (entry.path().filename().string().ends_with(".vornak-raspuns.tmp") &&
            ::lstat(entry.path().c_str(), &st) == 0)
          staged.push_back(st.st_mode & 07777);
      }
  });
  for (const std::string& name : names) {
    Drop(name, c);
    AsProgram(c.ProgramIsRoot, [&] {
      for (int i = 0; i < 200 && PrintsOf(name) == 0; ++i) thread->RunPass();
      Passes(3);
    });
    ASSERT_EQ(PrintsOf(name), 1) << name;
  }
  ASSERT_EQ(staged.size(), 2 * names.size());
  for (const mode_t mode : staged) EXPECT_EQ(mode, c.Expected) << std::oct << mode;

  // The program's own folder is no group's: a file there the program may
  // not give the receipt's group keeps the program's.
  const gid_t ownFolderGroup =
      c.ProgramIsRoot || c.ExpectedGroup == c.ReceiptGroup ? c.ExpectedGroup : kProgramGroup;
  std::vector<std::pair<fs::path, gid_t>> answers;
  for (const std::string& name : names) {
    answers.emplace_back(scan / "BonANSWER" / name, c.ExpectedGroup);
    answers.emplace_back(shop / "Raspuns" / name, c.ExpectedGroup);
    answers.emplace_back(prog / "Raspuns" / name, ownFolderGroup);
    if (c.Fails) answers.emplace_back(scan / "BonERR" / name, c.ExpectedGroup);
  }
  for (const auto& [answer, group] : answers) {
    SCOPED_TRACE(answer.string());
    struct stat st {};
    ASSERT_EQ(::lstat(answer.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.Expected) << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(st.st_uid, c.ExpectedOwner);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(ReadableBy(kSalesAccount, kSalesGroup, {kSalesGroup, kSharedGroup}, answer), c.SalesReads);
    EXPECT_EQ(ReadableBy(kOutsider, kOutsiderGroup, {kOutsiderGroup}, answer), c.OutsiderReads);
  }
  if (c.Fails) {
    const std::string refused = testsupport::ReadFileBytes(scan / "BonERR" / "a.txt");
    EXPECT_NE(refused.find("Linia 1"), std::string::npos);
    EXPECT_EQ(refused.find("#refuzat"), std::string::npos);
  }
  // Said once, not with every receipt.
  EXPECT_EQ(HistoryLinesWith(QStringLiteral("sunt citibile de toate conturile")), c.Told ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Receipts, AnswerModesTest,
    testing::Values(
        TAnswerModeCase{"GroupReceiptInAGroupFolder", 0660, kSalesAccount, kSharedGroup, false, false, 0640,
                        kProgramAccount, kSharedGroup, true, false, false},
        TAnswerModeCase{"GroupReceiptRefused", 0660, kSalesAccount, kSharedGroup, false, true, 0640,
                        kProgramAccount, kSharedGroup, true, false, false},
        TAnswerModeCase{"PrivateReceiptOfTheProgramsAccount", 0600, kProgramAccount, kProgramGroup, false, false,
                        0600, kProgramAccount, kProgramGroup, false, false, false},
        TAnswerModeCase{"ReceiptEveryoneReads", 0644, kSalesAccount, kSalesGroup, false, false, 0644,
                        kProgramAccount, kSharedGroup, true, true, false},
        TAnswerModeCase{"AnotherAccountsPrivateReceiptUnderRoot", 0600, kSalesAccount, kSalesGroup, true, true,
                        0600, kSalesAccount, kSalesGroup, true, false, false},
        // Its owner outside the group that may read it (a setgid folder
        // gave it the group): an answer only that group may read would be
        // lost to the sales program, and only root could give it to it.
        TAnswerModeCase{"ReceiptOfAnOwnerOutsideItsGroupUnderAnAccount", 0640, kOutsider, kSharedGroup, false,
                        false, 0644, kProgramAccount, kSharedGroup, true, true, true}),
    [](const testing::TestParamInfo<TAnswerModeCase>& AInfo) { return std::string(AInfo.param.Name); });

// A receipt held back (paper out) and withdrawn by the sales program is
// answered "not issued" from what was kept of it: its answers are no more
// readable than it was.
using HeldAnswerModesTest = AnswerModesTest;
TEST_F(HeldAnswerModesTest, AWithdrawnHeldReceiptsAnswersAreNoMoreReadableThanIt) {
  Lay();
  for (int i = 0; i < 40; ++i)
    device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& AInfo) {
      AInfo.Stage = TReceiptAttemptStage::rasNothing;
      AInfo.NotIssued = true;
      AInfo.ErrorMessage = QStringLiteral("Lipsa hartie");
      return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Lipsa hartie");
    });
  AsProgram(false, [&] { StartScan(device); });
  const TAnswerModeCase receipt{"", 0660, kSalesAccount, kSharedGroup};
  Drop("a.txt", receipt);
  AsProgram(false, [&] {
    for (int i = 0; i < 200 && PrintsOf("a.txt") == 0; ++i) thread->RunPass();
  });
  ASSERT_EQ(PrintsOf("a.txt"), 1);
  ASSERT_TRUE(fs::exists(scan / "a.txt"));
  fs::remove(scan / "a.txt");
  AsProgram(false, [&] {
    for (int i = 0; i < 400 && !fs::exists(scan / "BonANSWER" / "a.txt"); ++i) thread->RunPass();
  });
  for (const fs::path& answer : {scan / "BonANSWER" / "a.txt", shop / "Raspuns" / "a.txt"}) {
    SCOPED_TRACE(answer.string());
    struct stat st {};
    ASSERT_EQ(::lstat(answer.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(st.st_gid, kSharedGroup);
    EXPECT_FALSE(ReadableBy(kOutsider, kOutsiderGroup, {kOutsiderGroup}, answer));
  }
}

// Without the test's group lists, the system's: "nobody" is in "nogroup"
// (its primary group), so an answer of its receipt that "nogroup" may read
// is its to read, and root keeps it; one of a group it is not in is given
// to it.
TEST(AnswerAccessTest, TheSystemsGroupListsTellWhetherTheReceiptsOwnerReadsAnAnswerOfItsGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file another account's group and owner";
  struct TCase {
    gid_t ReceiptGroup;
    uid_t ExpectedOwner;
  };
  for (const TCase& c : {TCase{kSalesGroup, 0}, TCase{kOutsiderGroup, kSalesAccount}}) {
    SCOPED_TRACE(c.ReceiptGroup);
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "raspuns.txt";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    TAnswerAccess access;
    access.Receipt = {true, kSalesAccount, c.ReceiptGroup, 0640};
    GiveReceiptAccess(fd, access);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, c.ReceiptGroup);
    EXPECT_EQ(st.st_uid, c.ExpectedOwner);
    EXPECT_FALSE(access.OwnerLeftOut);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
