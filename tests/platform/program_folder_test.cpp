#include "platform/program_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "tests/support/fresh_file_blocker.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

TEST(ProgramFolder, DefaultsToTheExecutablesFolderAndCanBeOverridden) {
  auto exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  // The test environment may set VORNAK_PROGRAM_DIR; without it the
  // executable's folder is used.
  if (!std::getenv("VORNAK_PROGRAM_DIR")) {
    EXPECT_EQ(platform::ProgramFolder(), exeDir);
  }
  {
    testsupport::ScopedProgramFolder scoped;
    EXPECT_EQ(platform::ProgramFolder(), scoped.path());
    EXPECT_NE(platform::ProgramFolder(), exeDir);
  }
  if (!std::getenv("VORNAK_PROGRAM_DIR")) {
    EXPECT_EQ(platform::ProgramFolder(), exeDir);
  }
}

// A folder the program can write leaves nothing behind; one it cannot
// (a folder in the way of every file made there, a missing folder, a path
// through a file) gives the reason's errno.
TEST(ProgramFolder, WriteCheckTellsWhyAFolderCannotBeWritten) {
  testsupport::TempDir dir;
  EXPECT_EQ(platform::FolderWriteError(dir.path()), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(platform::FolderWriteError(dir.path() / "missing"), ENOENT);
  testsupport::WriteFileBytes(dir.path() / "file", "x");
  EXPECT_EQ(platform::FolderWriteError(dir.path() / "file"), ENOTDIR);
  {
    testsupport::TFreshFileBlocker blocker(dir.path());
    EXPECT_NE(platform::FolderWriteError(dir.path()), 0);
  }
  EXPECT_EQ(platform::FolderWriteError(dir.path()), 0);
}

TEST(PtyPair, CarriesBytesBothWays) {
  testsupport::PtyPair pty;
  int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  pty.write({0x01, 0x02, 0xFF});
  unsigned char buf[8] = {};
  ASSERT_EQ(::read(fd, buf, sizeof buf), 3);
  EXPECT_EQ(buf[2], 0xFF);
  ASSERT_EQ(::write(fd, "\x10\x00", 2), 2);
  auto got = pty.read(8, std::chrono::milliseconds(10000));  // at once, unless the machine is loaded
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], 0x10);
  EXPECT_EQ(got[1], 0x00);
  ::close(fd);
}
