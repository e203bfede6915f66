// Files still being written are not taken: a writer holding the file open
// (refused read lease) and a file that keeps growing (size or time changing
// across the pass's wait), on the lease path and on the stability path alone.
#include "app/services/folder_scan_thread.h"

#include "tests/services/scan_test_doubles.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/qt_text.h"

namespace {

using namespace scantest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;

using testsupport::Q;

// A child process that opens the file for writing, writes, and keeps it
// open until told to close it.
class THoldingWriter {
 public:
  explicit THoldingWriter(const fs::path& file) {
    int ready[2], release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    FPid = ::fork();
    if (FPid == 0) {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const char text[] = "S^Paine^100^1000^buc^1^1\r\n";
      const bool ok = fd >= 0 && ::write(fd, text, sizeof text - 1) == sizeof text - 1;
      char c = ok ? 'r' : 'x';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);
      ::close(fd);
      ::_exit(0);
    }
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'r');
    FRelease = release[1];
    ::close(ready[0]);
    ::close(ready[1]);
    ::close(release[0]);
  }
  void Close() {
    if (FPid <= 0) return;
    const char c = 'c';
    (void)!::write(FRelease, &c, 1);
    ::close(FRelease);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = 0;
  }
  ~THoldingWriter() { Close(); }

 private:
  pid_t FPid = 0;
  int FRelease = -1;
};

class FileTakingFixture : public ::testing::Test {
 protected:
  int leaseError = 0;  // the lease call's errno; 0: the kernel is asked
  testsupport::ScopedProgramFolder program;
  fs::path scanDir = program.path() / "Bonuri";
  std::shared_ptr<TFakeDevice> device = std::make_shared<TFakeDevice>();
  std::shared_ptr<TRecordingPostProcessor> post =
      std::make_shared<TRecordingPostProcessor>(Q(scanDir));
  std::shared_ptr<TRecordingHistory> history = std::make_shared<TRecordingHistory>();
  std::shared_ptr<TRecordingWaits> waits = std::make_shared<TRecordingWaits>();
  std::unique_ptr<TFolderScanThread> scanner;

  void Start() {
    scanner = std::make_unique<TFolderScanThread>(nullptr, device, 500, Q(scanDir), history,
                                                  TFolderScanServices{post, nullptr, nullptr, waits});
    scanner->SetLeaseErrorForTests(leaseError);
    scanner->Initialize();
  }
};

// The same on the lease path and on the stability path alone (the lease
// call failing as on a file system without leases, or on another user's
// file).
class FileTakingTest : public FileTakingFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override { leaseError = GetParam(); }
};

TEST(FileTaking, AFileOpenForWritingIsRefusedTheLease) {
  testsupport::TempDir dir;
  const fs::path file = dir / "r.txt";
  THoldingWriter writer(file);
  const QString path = Q(file);
  QString key, reason;
  EXPECT_EQ(ComputeFileKey(path, StatFileStamp(path), true, key, reason),
            TFileKeyStatus::fksInUse);
  EXPECT_TRUE(key.isEmpty());
  // Without the lease nothing tells a quiet writer apart.
  EXPECT_EQ(ComputeFileKey(path, StatFileStamp(path), false, key, reason), TFileKeyStatus::fksOk);
  writer.Close();
  EXPECT_EQ(ComputeFileKey(path, StatFileStamp(path), true, key, reason), TFileKeyStatus::fksOk);
  EXPECT_EQ(ComputeFileKey(Q(dir / "none.txt"), StatFileStamp(Q(dir / "none.txt")), true, key,
                           reason),
            TFileKeyStatus::fksGone);
}

// Removes the hashing hook when a test ends.
struct THashedHook {
  explicit THashedHook(std::function<void(const QString&)> AHook) {
    SetFileHashedHookForTests(std::move(AHook));
  }
  ~THashedHook() { SetFileHashedHookForTests({}); }
};

// A writer that opens the file while it is being hashed is held back by
// the kernel until the lease goes; the file must not be taken, since the
// writer rewrites it right after.
TEST(FileTaking, AWriterOpeningWhileTheFileIsHashedIsNoticed) {
  testsupport::TempDir dir;
  const QString path = Q(dir / "r.txt");
  WriteFileBytes(dir / "r.txt", "S^Paine^100^1000^buc^1^1\r\n");
  int writerError = 0;
  QString key, reason;
  {
    THashedHook hook([&](const QString& APath) {
      // Non-blocking, the open fails at once but the lease break starts.
      const int fd = ::open(QFile::encodeName(APath).constData(), O_WRONLY | O_NONBLOCK);
      writerError = fd < 0 ? errno : 0;
      if (fd >= 0) ::close(fd);
    });
    EXPECT_EQ(ComputeFileKey(path, StatFileStamp(path), true, key, reason),
              TFileKeyStatus::fksInUse);
    EXPECT_EQ(writerError, EWOULDBLOCK);
    EXPECT_TRUE(key.isEmpty());
  }
  // Once the writer is gone the file is taken.
  EXPECT_EQ(ComputeFileKey(path, StatFileStamp(path), true, key, reason), TFileKeyStatus::fksOk);
}

// What the lease call's failure means, with a writer holding the file open
// and with a quiet file.
TEST(FileTaking, TheLeaseCallsErrorDecidesThePath) {
  testsupport::TempDir dir;
  const fs::path file = dir / "r.txt";
  const QString path = Q(file);
  const struct {
    int Error;
    TFileKeyStatus WhileOpen, WhenClosed;
  } rows[] = {
      {0, TFileKeyStatus::fksInUse, TFileKeyStatus::fksOk},        // the kernel refuses
      {EACCES, TFileKeyStatus::fksOk, TFileKeyStatus::fksOk},      // stamps alone
      {EINVAL, TFileKeyStatus::fksOk, TFileKeyStatus::fksOk},      // stamps alone
      {EAGAIN, TFileKeyStatus::fksInUse, TFileKeyStatus::fksInUse},
      {ENOLCK, TFileKeyStatus::fksInUse, TFileKeyStatus::fksInUse},
  };
  THoldingWriter writer(file);
  QString key, reason;
  for (const auto& row : rows)
    EXPECT_EQ(ComputeFileKey(path, StatFileStamp(path), TLeaseCall{row.Error}, key, reason),
              row.WhileOpen)
        << row.Error;
  writer.Close();
  for (const auto& row : rows)
    EXPECT_EQ(ComputeFileKey(path, StatFileStamp(path), TLeaseCall{row.Error}, key, reason),
              row.WhenClosed)
        << row.Error;
}

TEST(FileTaking, AFileReplacedOrChangedSinceTheFirstLookIsInUse) {
  testsupport::TempDir dir;
  const QString path = Q(dir / "r.txt");
  WriteFileBytes(dir / "r.txt", "one");
  const TFileStamp before = StatFileStamp(path);
  WriteFileBytes(dir / "other.txt", "one");
  fs::rename(dir / "other.txt", dir / "r.txt");  // same size, another file
  QString key, reason;
  EXPECT_EQ(ComputeFileKey(path, before, false, key, reason), TFileKeyStatus::fksInUse);
  EXPECT_EQ(ComputeFileKey(path, TFileStamp{}, false, key, reason), TFileKeyStatus::fksInUse);
}

// Only the lease sees a writer that holds the file open without writing.
TEST_F(FileTakingFixture, AWriterHoldingTheFileOpenDelaysIt) {
  Start();
  THoldingWriter writer(scanDir / "r.txt");
  for (int i = 0; i < 3; ++i) scanner->RunPass();
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(history->Lines.size(), 1u);  // only the device's preparation message
  writer.Close();
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Content, "S^Paine^100^1000^buc^1^1\r\n");
}

TEST_P(FileTakingTest, AFileGrowingDuringTheWaitIsNotTaken) {
  Start();
  WriteFileBytes(scanDir / "r.txt", "line 0\r\n");
  int appended = 0;
  waits->OnSleep = [&](std::uint32_t ms) {
    if (ms != 100 || appended >= 3) return;
    const int fd = ::open((scanDir / "r.txt").c_str(), O_WRONLY | O_APPEND);
    const std::string line = "line " + std::to_string(++appended) + "\r\n";
    EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
  };
  for (int i = 0; i < 5; ++i) scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Content, "line 0\r\nline 1\r\nline 2\r\nline 3\r\n");
}

TEST_P(FileTakingTest, AFileAppendedEveryTwentyMillisecondsIsTakenWhenStable) {
  Start();
  // The pass's wait runs on real time here, the idle sleep does not. It is
  // stretched to 500 ms so that only a writer stalled for that long by a
  // loaded machine could look finished; the writer's 20 ms rhythm is kept.
  waits->OnSleep = [](std::uint32_t ms) {
    if (ms == 100) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  };
  const fs::path file = scanDir / "r.txt";
  std::string expected;
  for (int i = 0; i < 15; ++i) expected += "line " + std::to_string(i) + "\r\n";
  WriteFileBytes(file, "");
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int i = 0; i < 15; ++i) {
      const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
      const std::string line = "line " + std::to_string(i) + "\r\n";
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
      ::usleep(20000);
    }
    ::_exit(0);
  }
  bool done = false;
  while (!done) {
    scanner->RunPass();
    done = ::waitpid(pid, nullptr, WNOHANG) == pid;
  }
  for (int i = 0; i < 3; ++i) scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Content.toStdString(), expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, FileTakingTest, ::testing::Values(0, EINVAL, EACCES),
                         [](const auto& info) {
                           return info.param == 0        ? "Lease"
                                  : info.param == EINVAL ? "NoLeasesOnFileSystem"
                                                         : "AnotherUsersFile";
                         });

}  // namespace
