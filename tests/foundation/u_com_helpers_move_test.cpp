// A move that never replaces a file, on every kind of folder a shop may
// give: a local disk, and FUSE folders that can neither rename without
// replacing nor link (as bindfs under fs.protected_hardlinks, or exFAT).
// The program runs as an ordinary account, the files are another's.
#include "app/foundation/u_com_helpers.h"

#include "app/foundation/move_claim_seam.h"

#include "tests/support/other_account.h"
#include "tests/support/plain_rename_mount.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::kProgramAccount;
using testsupport::kProgramGroup;
using testsupport::kSalesAccount;
using testsupport::kSalesGroup;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

std::vector<std::string> Names(const fs::path& AFolder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(AFolder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder of the given mode (root's) with AFile in it, the sales
// program's.
fs::path Folder(const fs::path& AWhere, const std::string& AName, mode_t AMode) {
  const fs::path folder = AWhere / AName;
  fs::create_directories(folder);
  ::chmod(folder.c_str(), AMode);
  return folder;
}

void SalesFile(const fs::path& AFile, const std::string& ABytes) {
  WriteFileBytes(AFile, ABytes);
  ASSERT_EQ(::chown(AFile.c_str(), kSalesAccount, kSalesGroup), 0);
  ::chmod(AFile.c_str(), 0644);
}

struct TMove {
  bool Moved = false;
  int Error = 0;
};

// MoveFileNoReplace as the program's account.
TMove MoveAsProgram(const fs::path& AFrom, const fs::path& ATo) {
  TMove move;
  EXPECT_TRUE(testsupport::RunAsAccount(kProgramAccount, kProgramGroup, {kProgramGroup}, [&] {
    move.Moved = MoveFileNoReplace(AFrom.c_str(), ATo.c_str());
    move.Error = move.Moved ? 0 : errno;
  }));
  return move;
}

// Where the folders of a case lie: a local disk, or a FUSE mount whose
// links fail with LinkError.
struct TWhere {
  const char* Name;
  int LinkError;  // 0: a local disk
};
void PrintTo(const TWhere& AWhere, std::ostream* AOut) { *AOut << AWhere.Name; }

class MoveFileNoReplaceTest : public ::testing::TestWithParam<TWhere> {
 protected:
  void SetUp() override {
    if (GetParam().LinkError == 0) {
      ::chmod(local.path().c_str(), 0755);
      where = local.path();
      return;
    }
    mount = std::make_unique<testsupport::TPlainRenameMount>(GetParam().LinkError);
    if (!mount->Available()) GTEST_SKIP() << mount->Why();
    where = mount->Point();
  }
  testsupport::TempDir local;
  std::unique_ptr<testsupport::TPlainRenameMount> mount;
  fs::path where;
};

TEST_P(MoveFileNoReplaceTest, MovesOntoAFreeNameAndNeverOntoATakenOne) {
  const fs::path folder = Folder(where, "Bonuri", 0777);
  SalesFile(folder / "a.txt", "bon a");
  SalesFile(folder / "b.txt", "bon b");

  const TMove taken = MoveAsProgram(folder / "a.txt", folder / "b.txt");
  EXPECT_FALSE(taken.Moved);
  EXPECT_EQ(taken.Error, EEXIST) << std::strerror(taken.Error);
  EXPECT_EQ(ReadFileBytes(folder / "a.txt"), "bon a");
  EXPECT_EQ(ReadFileBytes(folder / "b.txt"), "bon b");

  // Another account's file in a folder everyone may write, without the
  // sticky bit: fs.protected_hardlinks refuses the link, the move goes.
  const TMove free = MoveAsProgram(folder / "a.txt", folder / ".a.txt.parcat");
  EXPECT_TRUE(free.Moved) << std::strerror(free.Error);
  EXPECT_EQ(ReadFileBytes(folder / ".a.txt.parcat"), "bon a");
  EXPECT_EQ(Names(folder), (std::vector<std::string>{".a.txt.parcat", "b.txt"}));
}

TEST_P(MoveFileNoReplaceTest, AnotherAccountsFileInAStickyFolderIsRefusedWithEpermAndNothingLeftBehind) {
  const fs::path folder = Folder(where, "Bonuri", 01777);
  SalesFile(folder / "a.txt", "bon a");
  const TMove move = MoveAsProgram(folder / "a.txt", folder / ".a.txt.parcat");
  EXPECT_FALSE(move.Moved);
  EXPECT_EQ(move.Error, EPERM) << std::strerror(move.Error);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(ReadFileBytes(folder / "a.txt"), "bon a");
}

TEST_P(MoveFileNoReplaceTest, TheProgramsOwnFileMovesIntoAStickyFolderOfOthers) {
  const fs::path folder = Folder(where, "Bonuri", 01777);
  const fs::path result = Folder(folder, "BonOK", 0777);
  ASSERT_TRUE(testsupport::RunAsAccount(kProgramAccount, kProgramGroup, {kProgramGroup},
                                        [&] { WriteFileBytes(folder / "http_1.tmp", "job"); }));
  SalesFile(result / "ocupat.bon", "altul");
  EXPECT_FALSE(MoveAsProgram(folder / "http_1.tmp", result / "ocupat.bon").Moved);
  EXPECT_EQ(ReadFileBytes(result / "ocupat.bon"), "altul");
  const TMove move = MoveAsProgram(folder / "http_1.tmp", folder / "http_1.bon");
  EXPECT_TRUE(move.Moved) << std::strerror(move.Error);
  EXPECT_EQ(ReadFileBytes(folder / "http_1.bon"), "job");
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"BonOK", "http_1.bon"}));
}

INSTANTIATE_TEST_SUITE_P(Folders, MoveFileNoReplaceTest,
                         ::testing::Values(TWhere{"LocalDisk", 0}, TWhere{"FuseWithoutOthersLinks", EPERM},
                                           TWhere{"FuseWithoutLinks", ENOSYS}),
                         [](const ::testing::TestParamInfo<TWhere>& AInfo) { return std::string(AInfo.param.Name); });

// Nothing but the rename itself leaves the name free: the move onto a FUSE
// folder that can only rename plainly goes through, and the file it moves
// is the one that was there.
TEST(MoveFileNoReplaceOnFuse, AFolderWithoutLinksTakesTheFileWholeUnderItsName) {
  testsupport::TPlainRenameMount mount(ENOSYS);
  if (!mount.Available()) GTEST_SKIP() << mount.Why();
  const fs::path folder = Folder(mount.Point(), "Bonuri", 0755);
  WriteFileBytes(folder / "x.tmp", std::string(100000, 'x'));
  ASSERT_TRUE(MoveFileNoReplace((folder / "x.tmp").c_str(), (folder / "x.bon").c_str())) << std::strerror(errno);
  EXPECT_EQ(ReadFileBytes(folder / "x.bon"), std::string(100000, 'x'));
  EXPECT_EQ(Names(folder), std::vector<std::string>{"x.bon"});
  EXPECT_EQ(Names(mount.Backing() / "Bonuri"), std::vector<std::string>{"x.bon"});
}

// Where the move claims the new name and renames the file over the claim
// (a FUSE folder without links), whatever happens between the claim and
// the rename (ABetween, given the new name and the file moved) never costs
// another's file: the claim is the program's alone, a file put over it
// stays, and a rename that fails leaves no claim behind.
class MoveClaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mount = std::make_unique<testsupport::TPlainRenameMount>(ENOSYS);
    if (!mount->Available()) GTEST_SKIP() << mount->Why();
    folder = Folder(mount->Point(), "Bonuri", 0755);
    WriteFileBytes(folder / "x.tmp", "bon\n");
  }
  void TearDown() override { SetMoveClaimHookForTests({}); }
  bool MoveWith(const std::function<void(const fs::path&)>& ABetween) {
    SetMoveClaimHookForTests([&](const char* ATo) { ABetween(fs::path(ATo)); });
    const bool moved = MoveFileNoReplace((folder / "x.tmp").c_str(), (folder / "x.bon").c_str());
    error = moved ? 0 : errno;
    SetMoveClaimHookForTests({});
    return moved;
  }
  std::unique_ptr<testsupport::TPlainRenameMount> mount;
  fs::path folder;
  int error = 0;
};

TEST_F(MoveClaimTest, TheClaimIsAnEmptyFileOnlyItsOwnerMayOpen) {
  struct stat claim {};
  bool seen = false;
  ASSERT_TRUE(MoveWith([&](const fs::path& ATo) { seen = ::lstat(ATo.c_str(), &claim) == 0; }))
      << std::strerror(error);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(S_ISREG(claim.st_mode));
  EXPECT_EQ(claim.st_mode & 07777, 0600u);
  EXPECT_EQ(claim.st_size, 0);
  EXPECT_EQ(ReadFileBytes(folder / "x.bon"), "bon\n");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"x.bon"});
}

TEST_F(MoveClaimTest, AFileRenamedOverTheClaimStaysAndTheMoveFails) {
  EXPECT_FALSE(MoveWith([&](const fs::path& ATo) {
    WriteFileBytes(folder / "al_vanzarii.tmp", "alt bon\n");
    fs::rename(folder / "al_vanzarii.tmp", ATo);
  }));
  EXPECT_EQ(error, EEXIST);
  EXPECT_EQ(ReadFileBytes(folder / "x.bon"), "alt bon\n");
  EXPECT_EQ(ReadFileBytes(folder / "x.tmp"), "bon\n");
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"x.bon", "x.tmp"}));
}

TEST_F(MoveClaimTest, ARenameThatFailsLeavesNoClaim) {
  EXPECT_FALSE(MoveWith([&](const fs::path&) { fs::rename(folder / "x.tmp", folder / "plecat.tmp"); }));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"plecat.tmp"});
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
