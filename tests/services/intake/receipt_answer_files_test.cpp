#include "app/services/intake/receipt_answer_files.h"

#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/fifo_watchdog.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// What lies in a folder others can write is read only when it is a regular
// file within the bound: a link (to the program's settings, to /dev/zero,
// dangling), a FIFO or a file of gigabytes is refused with its reason, and
// nothing of what it holds or leads to is in the text.
TEST_F(AnswerFilesTest, SharedFilesAreReadOnlyAsRegularFilesWithinTheBound) {
  const fs::path secret = dir / "settings.ini";
  WriteFileBytes(secret, "[General]\r\nOperatorPassword=parola-secreta\r\n");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  struct TCase {
    const char* Name;
    std::function<void(const fs::path&)> Plant;
    qint64 Bound;
    // Empty: read whole, its bytes "S^x\r\n" (or Size bytes); else the reason.
    std::string Reason;
    std::int64_t Size = 5;
  };
  const std::string link = "it is a symbolic link, which is never followed here";
  const std::vector<TCase> cases = {
      {"a plain file", [](const fs::path& A) { WriteFileBytes(A, "S^x\r\n"); }, kMaxSharedFileBytes, ""},
      {"a link to the program's settings", [&](const fs::path& A) { fs::create_symlink(secret, A); },
       kMaxSharedFileBytes, link},
      {"a link to /dev/zero", [](const fs::path& A) { fs::create_symlink("/dev/zero", A); }, kMaxSharedFileBytes,
       link},
      {"a dangling link", [&](const fs::path& A) { fs::create_symlink(dir / "nowhere", A); }, kMaxSharedFileBytes,
       link},
      {"a FIFO", [](const fs::path& A) { testsupport::MakeFifo(A); }, kMaxSharedFileBytes,
       "it is a FIFO (named pipe), not a regular file"},
      {"a sparse file of 40 GB",
       [](const fs::path& A) {
         WriteFileBytes(A, "S^x\r\n");
         fs::resize_file(A, 40LL << 30);
       },
       kMaxSharedFileBytes, "it holds 42949672960 bytes, more than the 8388608 any file here may hold"},
      {"a file at the bound", [](const fs::path& A) { WriteFileBytes(A, std::string(64, 'x')); }, 64, "", 64},
      {"a file a byte over the bound", [](const fs::path& A) { WriteFileBytes(A, std::string(65, 'x')); }, 64,
       "it holds 65 bytes, more than the 64 any file here may hold"},
  };
  std::vector<fs::path> planted;
  for (std::size_t i = 0; i < cases.size(); ++i) planted.push_back(dir / ("entry" + std::to_string(i)));
  testsupport::TFifoWatchdog watchdog(planted);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    c.Plant(planted[i]);
    const QString path = Q(planted[i]);
    if (c.Reason.empty()) {
      mode_t mode = 0;
      const QByteArray bytes = ReadSharedFile(path, c.Bound, &mode);
      EXPECT_EQ(bytes.size(), c.Size);
      if (c.Size == 5) {
        EXPECT_EQ(bytes.toStdString(), "S^x\r\n");
      }
      struct stat st {};
      ASSERT_EQ(::stat(planted[i].c_str(), &st), 0);
      EXPECT_EQ(mode, st.st_mode & 07777);
      continue;
    }
    try {
      ReadSharedFile(path, c.Bound);
      ADD_FAILURE() << "read";
    } catch (const ESharedFileRefused& e) {
      EXPECT_EQ(e.Reason().toStdString(), c.Reason);
      EXPECT_EQ(std::string(e.what()), path.toStdString() + " was not read: " + c.Reason);
    }
  }
  EXPECT_FALSE(watchdog.Fired()) << "a FIFO was opened";
  EXPECT_EQ(ReadFileBytes(secret), "[General]\r\nOperatorPassword=parola-secreta\r\n");
  // A private file read is known as such.
  mode_t mode = 0;
  fs::create_hard_link(secret, dir / "private");
  ReadSharedFile(Q(dir / "private"), kMaxSharedFileBytes, &mode);
  EXPECT_EQ(mode, 0600u);
  // A file that is not there, or a folder, is an error of the file system.
  EXPECT_THROW(ReadSharedFile(Q(dir / "missing")), EFileOperationError);
  fs::create_directories(dir / "folder");
  EXPECT_THROW(ReadSharedFile(Q(dir / "folder")), EFileOperationError);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
