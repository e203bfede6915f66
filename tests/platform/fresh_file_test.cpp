// Files written through a fresh temporary file: whatever lies under the
// temporary's name is never written through nor waited for; a name taken
// again and again gives way to a random hidden one.
#include "platform/fresh_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fifo_watchdog.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// What is planted under the temporary's name.
struct PlantRow {
  const char* Name;
  std::function<void(const fs::path& ATemporary, const fs::path& AOutside)> Plant;
};
void PrintTo(const PlantRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

class FreshFilePlantTest : public ::testing::TestWithParam<PlantRow> {
 protected:
  testsupport::TempDir dir;
  testsupport::TempDir elsewhere;
};

TEST_P(FreshFilePlantTest, TheFileIsWrittenWholeAndNothingPlantedIsTouched) {
  const fs::path outside = elsewhere / "settings.ini";
  WriteFileBytes(outside, "the sales program's own file");
  WriteFileBytes(dir / "answer.txt", "old answer");
  GetParam().Plant(dir / "answer.txt.tmp", outside);
  testsupport::TFifoWatchdog watchdog({dir / "answer.txt.tmp"});

  const std::string text = "BONOK=1\r\nNRBON=58";
  const platform::TFreshWrite write = platform::WriteThroughFreshFile(
      dir.path().string(), "answer.txt.tmp", "answer.txt", text.data(), text.size(), 0644, platform::fwDurable);

  EXPECT_FALSE(watchdog.Fired()) << "the write waited on the FIFO";
  EXPECT_TRUE(write.Ok()) << std::strerror(write.Error);
  EXPECT_EQ(ReadFileBytes(dir / "answer.txt"), text);
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "answer.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(ReadFileBytes(outside), "the sales program's own file");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "answer.txt.tmp")));
  EXPECT_FALSE(write.NameReplaced);
}

INSTANTIATE_TEST_SUITE_P(
    Plants, FreshFilePlantTest,
    ::testing::Values(
        PlantRow{"LeftOver", [](const fs::path& ATmp, const fs::path&) { WriteFileBytes(ATmp, "half"); }},
        PlantRow{"SymbolicLink", [](const fs::path& ATmp, const fs::path& AOutside) { fs::create_symlink(AOutside, ATmp); }},
        PlantRow{"HardLink", [](const fs::path& ATmp, const fs::path& AOutside) { fs::create_hard_link(AOutside, ATmp); }},
        PlantRow{"Fifo", [](const fs::path& ATmp, const fs::path&) { testsupport::MakeFifo(ATmp); }}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Without the flag the umask narrows the mode as for any file; with it the
// file has the mode asked for.
TEST(FreshFile, TheModeAsGivenHoldsWhateverTheUmask) {
  testsupport::TempDir dir;
  const mode_t saved = ::umask(077);
  for (const unsigned flags : {0u, static_cast<unsigned>(platform::fwModeAsGiven)}) {
    const std::string name = flags == 0 ? "umask.txt" : "given.txt";
    const platform::TFreshWrite write =
        platform::WriteThroughFreshFile(dir.path().string(), name + ".tmp", name, "x", 1, 0644, flags);
    ASSERT_TRUE(write.Ok()) << std::strerror(write.Error);
    struct stat st {};
    ASSERT_EQ(::lstat((dir.path() / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, flags == 0 ? 0600u : 0644u) << name;
  }
  ::umask(saved);
}

TEST(FreshFile, ANameTakenAgainAndAgainGivesWayToARandomHiddenName) {
  testsupport::TempDir dir;
  testsupport::TempDir elsewhere;
  WriteFileBytes(elsewhere / "victim", "kept");
  std::vector<std::string> tried;
  // Whoever planted the link plants it again each time it is taken away.
  platform::SetFreshFileHookForTests([&](const std::string& APath) {
    tried.push_back(fs::path(APath).filename().string());
    if (fs::path(APath).filename() == "j.txt.tmp") fs::create_symlink(elsewhere / "victim", APath);
  });
  const std::string text = "journal";
  const platform::TFreshWrite write = platform::WriteThroughFreshFile(
      dir.path().string(), "j.txt.tmp", "j.txt", text.data(), text.size(), 0644, 0);
  platform::SetFreshFileHookForTests(nullptr);

  ASSERT_TRUE(write.Ok()) << std::strerror(write.Error);
  EXPECT_TRUE(write.NameReplaced);
  EXPECT_EQ(std::count(tried.begin(), tried.end(), "j.txt.tmp"), platform::kFreshFileNameTries);
  ASSERT_EQ(write.Temporary.size(), 1u + 16u + 4u) << write.Temporary;
  EXPECT_EQ(write.Temporary.front(), '.');
  EXPECT_EQ(write.Temporary.substr(17), ".tmp");
  EXPECT_EQ(ReadFileBytes(dir / "j.txt"), "journal");
  EXPECT_FALSE(fs::exists(dir / write.Temporary));
  EXPECT_EQ(ReadFileBytes(elsewhere / "victim"), "kept");
}

TEST(FreshFile, AFolderInTheWayIsPassedByAndLeftAlone) {
  testsupport::TempDir dir;
  fs::create_directories(dir / "s.ini.tmp" / "inner");
  const std::string text = "[General]";
  const platform::TFreshWrite write = platform::WriteThroughFreshFile(
      dir.path().string(), "s.ini.tmp", "s.ini", text.data(), text.size(), 0600, platform::fwDurable);
  ASSERT_TRUE(write.Ok()) << std::strerror(write.Error);
  EXPECT_TRUE(write.NameReplaced);
  EXPECT_EQ(ReadFileBytes(dir / "s.ini"), "[General]");
  EXPECT_TRUE(fs::is_directory(dir / "s.ini.tmp" / "inner"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "s.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(FreshFile, AFailedRenameKeepsTheWholeTemporaryUnlessAskedToRemoveIt) {
  testsupport::TempDir dir;
  fs::create_directories(dir / "a.txt" / "inner");  // the final name is a folder
  const std::string text = "BONOK=1";
  platform::TFreshWrite write = platform::WriteThroughFreshFile(dir.path().string(), "a.txt.tmp", "a.txt",
                                                                text.data(), text.size(), 0644, 0);
  EXPECT_EQ(write.Error, EISDIR);
  EXPECT_EQ(write.FailedStep, platform::TFreshStep::Rename);
  EXPECT_EQ(write.FailedPath, (dir / "a.txt").string());
  EXPECT_EQ(write.Temporary, "a.txt.tmp");
  EXPECT_EQ(ReadFileBytes(dir / "a.txt.tmp"), "BONOK=1");

  write = platform::WriteThroughFreshFile(dir.path().string(), "a.txt.tmp", "a.txt", text.data(), text.size(),
                                          0644, platform::fwRemoveOnFailure);
  EXPECT_EQ(write.Error, EISDIR);
  EXPECT_TRUE(write.Temporary.empty());
  EXPECT_FALSE(fs::exists(dir / "a.txt.tmp"));
}

TEST(FreshFile, ABlockedFolderFailsTheCreateAndLeavesNothing) {
  testsupport::TempDir dir;
  WriteFileBytes(dir / "a.txt", "earlier");
  {
    testsupport::TFreshFileBlocker blocker(dir.path());
    const std::string text = "new";
    const platform::TFreshWrite write = platform::WriteThroughFreshFile(
        dir.path().string(), "a.txt.tmp", "a.txt", text.data(), text.size(), 0644, 0);
    EXPECT_EQ(write.Error, EEXIST);
    EXPECT_EQ(write.FailedStep, platform::TFreshStep::Create);
    EXPECT_TRUE(write.Temporary.empty());
  }
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "earlier");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"a.txt"});
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
