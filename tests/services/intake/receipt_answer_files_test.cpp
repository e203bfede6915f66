#include "app/services/intake/receipt_answer_files.h"

#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using testsupport::Q;

class AnswerFilesTest : public testing::Test {
 protected:
  testsupport::TempDir dir;
};

TEST_F(AnswerFilesTest, WritesThroughTemporaryNameReplacingTheOldFile) {
  WriteFileBytes(dir / "a.txt", "old answer");
  WriteFileBytes(dir / "a.txt.tmp", "stale temporary from an earlier failure");
  WriteFileThroughTemporary(Q(dir.path()), "a.txt", "BONOK=1");
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "BONOK=1");
  EXPECT_FALSE(fs::exists(dir / "a.txt.tmp"));
}

TEST_F(AnswerFilesTest, FolderInTheWayKeepsTheTemporaryAndRaises) {
  fs::create_directories(dir / "a.txt" / "inner");
  try {
    WriteFileThroughTemporary(Q(dir.path()), "a.txt", "BONOK=1");
    FAIL() << "no error";
  } catch (const EFileOperationError& e) {
    EXPECT_NE(std::string(e.what()).find(Q(dir / "a.txt").toStdString()), std::string::npos);
  }
  EXPECT_EQ(ReadFileBytes(dir / "a.txt.tmp"), "BONOK=1");
  EXPECT_TRUE(fs::is_directory(dir / "a.txt"));
}

TEST_F(AnswerFilesTest, DeleteIfPresent) {
  QString error;
  EXPECT_TRUE(DeleteFileIfPresent(Q(dir / "missing"), error));
  WriteFileBytes(dir / "there", "x");
  EXPECT_TRUE(DeleteFileIfPresent(Q(dir / "there"), error));
  EXPECT_FALSE(fs::exists(dir / "there"));
  fs::create_directories(dir / "folder");
  EXPECT_FALSE(DeleteFileIfPresent(Q(dir / "folder"), error));
  EXPECT_EQ(error, "Is a directory");
}

TEST_F(AnswerFilesTest, MoveReplacesAFileButNotAFolder) {
  WriteFileBytes(dir / "bon.txt", "receipt");
  WriteFileBytes(dir / "old.txt", "earlier receipt");
  QString error;
  EXPECT_EQ(MoveReceiptFile(Q(dir / "bon.txt"), Q(dir / "old.txt"), error), TMoveResult::Moved);
  EXPECT_EQ(ReadFileBytes(dir / "old.txt"), "receipt");
  EXPECT_FALSE(fs::exists(dir / "bon.txt"));

  WriteFileBytes(dir / "bon.txt", "receipt");
  fs::create_directories(dir / "BonOK" / "bon.txt" / "x");
  EXPECT_EQ(MoveReceiptFile(Q(dir / "bon.txt"), Q(dir / "BonOK" / "bon.txt"), error),
            TMoveResult::Failed);
  EXPECT_EQ(error, "Is a directory");
  EXPECT_EQ(ReadFileBytes(dir / "bon.txt"), "receipt");
}

TEST_F(AnswerFilesTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  struct stat here {}, shm {};
  if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev)
    GTEST_SKIP() << "/dev/shm is not another file system here";
  const fs::path other = fs::path("/dev/shm") / ("vornak_move_" + std::to_string(::getpid()));
  fs::create_directories(other);
  WriteFileBytes(other / "bon.txt", "earlier");
  WriteFileBytes(dir / "bon.txt", "receipt");
  QString error;
  const TMoveResult result = MoveReceiptFile(Q(dir / "bon.txt"), Q(other / "bon.txt"), error);
  const std::string moved = ReadFileBytes(other / "bon.txt");
  fs::remove_all(other);
  EXPECT_EQ(result, TMoveResult::CopiedAcross);
  EXPECT_EQ(moved, "receipt");
  EXPECT_FALSE(fs::exists(dir / "bon.txt"));
}

// Across file systems only the entry itself is copied: a link put under the
// source's name is not followed (nothing of its target reaches the
// destination) and a FIFO is not waited on; both stay where they are.
TEST_F(AnswerFilesTest, MoveAcrossFileSystemsNeverCopiesWhatALinkLeadsTo) {
  SetCrossDeviceMovesForTests(true);
  struct TOff {
    ~TOff() { SetCrossDeviceMovesForTests(false); }
  } off;
  WriteFileBytes(dir / "secret.txt", "not a receipt");
  fs::create_directories(dir / "BonOK");
  fs::create_symlink(dir / "secret.txt", dir / "link.txt");
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0644), 0);
  for (const char* name : {"link.txt", "fifo.txt"}) {
    SCOPED_TRACE(name);
    QString error;
    EXPECT_EQ(MoveReceiptFile(Q(dir / name), Q(dir / "BonOK" / name), error), TMoveResult::Failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "BonOK" / name)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / name)));
  }
  EXPECT_EQ(ReadFileBytes(dir / "secret.txt"), "not a receipt");
  // A plain file still goes.
  WriteFileBytes(dir / "bon.txt", "receipt");
  QString error;
  EXPECT_EQ(MoveReceiptFile(Q(dir / "bon.txt"), Q(dir / "BonOK" / "bon.txt"), error), TMoveResult::CopiedAcross);
  EXPECT_EQ(ReadFileBytes(dir / "BonOK" / "bon.txt"), "receipt");
  EXPECT_FALSE(fs::exists(dir / "bon.txt"));
}

TEST_F(AnswerFilesTest, CopiesUnderTheFirstFreeNameNeverReplacing) {
  WriteFileBytes(dir / "bon.txt", "receipt");
  fs::create_directories(dir / "Istoric");
  WriteFileBytes(dir / "Istoric" / "T_bon.txt", "older copy");
  fs::create_directories(dir / "Istoric" / "T_1_bon.txt");  // taken by a folder
  const auto name = [](int c) {
    return c == 0 ? QString("T_bon.txt") : QString("T_%1_bon.txt").arg(c);
  };
  EXPECT_EQ(CopyFileUnderFreeName(Q(dir / "bon.txt"), Q(dir / "Istoric"), name), "T_2_bon.txt");
  EXPECT_EQ(ReadFileBytes(dir / "Istoric" / "T_2_bon.txt"), "receipt");
  EXPECT_EQ(ReadFileBytes(dir / "Istoric" / "T_bon.txt"), "older copy");
  EXPECT_EQ(ReadFileBytes(dir / "bon.txt"), "receipt");
  // Nothing else is left in the folder.
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "Istoric")) ++count;
  EXPECT_EQ(count, 3);
}

TEST_F(AnswerFilesTest, CopyFailsWhenTheFolderIsMissing) {
  WriteFileBytes(dir / "bon.txt", "receipt");
  EXPECT_THROW(CopyFileUnderFreeName(Q(dir / "bon.txt"), Q(dir / "nope"),
                                     [](int) { return QString("x"); }),
               EFileOperationError);
}

TEST_F(AnswerFilesTest, StripCommentLinesOnDisk) {
  WriteFileBytes(dir / "bon.txt", "S^x\r\n#old\r\n");
  StripCommentLines(Q(dir / "bon.txt"));
  EXPECT_EQ(ReadFileBytes(dir / "bon.txt"), "\xEF\xBB\xBFS^x\r\n");
  EXPECT_FALSE(fs::exists(dir / "bon.txt.tmp"));
  WriteFileBytes(dir / "clean.txt", "S^x");
  StripCommentLines(Q(dir / "clean.txt"));
  EXPECT_EQ(ReadFileBytes(dir / "clean.txt"), "S^x");
  StripCommentLines(Q(dir / "missing.txt"));  // nothing happens
  EXPECT_FALSE(fs::exists(dir / "missing.txt"));
  fs::create_directories(dir / "folder.txt");
  EXPECT_THROW(StripCommentLines(Q(dir / "folder.txt")), EFileOperationError);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
