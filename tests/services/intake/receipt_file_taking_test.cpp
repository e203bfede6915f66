// Taking a file out of the scan folder: the masks; files still being
// written are not taken (a writer holding the file open, refused the read
// lease, and a file that keeps growing, on the lease path and on the
// stability path alone); the private copy of the bytes taken; and the move
// that lets only the taken file leave the scan folder.
#include "app/services/intake/receipt_file_taking.h"

#include "app/services/intake/folder_scan_thread.h"

#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/qt_text.h"
#include "tests/services/intake/fork_quiet.h"

namespace {
namespace VORNAK_UNITY_ID {

using namespace scantest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;

using testsupport::Q;

TEST(Masks, ParsedFromTheSetting) {
  const struct {
    const char* Text;
    QStringList Masks;
  } rows[] = {
      {"*.bon;*.inp;*.txt", {"*.bon", "*.inp", "*.txt"}},
      {"bon; .INP", {"*.bon", "*.inp"}},
      {"a|b,c\r\nd e", {"*.a", "*.b", "*.c", "*.d", "*.e"}},
      {"Bon?.TXT;x*", {"bon?.txt", "x*"}},
      {"txt;txt", {"*.txt", "*.txt"}},
      {" ;,| \r\n", {}},
      {"", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(ParseMasks(QString::fromUtf8(row.Text)), row.Masks) << row.Text;
}

TEST(Masks, MatchNamesIgnoringCase) {
  const QStringList masks = {"*.txt", "bon?.inp"};
  EXPECT_TRUE(MatchesMasks(masks, "A.TXT"));
  EXPECT_TRUE(MatchesMasks(masks, ".txt"));
  EXPECT_TRUE(MatchesMasks(masks, "Bon1.inp"));
  EXPECT_FALSE(MatchesMasks(masks, "bon12.inp"));
  EXPECT_FALSE(MatchesMasks(masks, "a.txt.tmp"));
  EXPECT_FALSE(MatchesMasks(masks, "a.tx"));
  EXPECT_FALSE(MatchesMasks({}, "a.txt"));
}

// The listing tests the masks on a name's bytes: every name it is given
// matches exactly as MatchesMasks says of the name decoded. ASCII names
// against "*.ext" masks take the short way; others (names that are not
// ASCII or hold a "*", bytes that are not UTF-8, masks with "?" or a letter
// that is not ASCII) the long one.
TEST(Masks, TheListingsMatchIsMatchesMasksOfTheDecodedName) {
  const std::vector<QStringList> maskSets = {
      ParseMasks("*.bon;*.inp;*.txt"), ParseMasks("TXT"), ParseMasks("*.k;*.bon"), ParseMasks("bon?.TXT;x*"),
      ParseMasks(QString::fromUtf8("*.b\xC3\xB6n")), ParseMasks("*"), QStringList()};
  const std::vector<QByteArray> names = {
      "a.txt", "A.TXT", "b.Txt", ".txt", "txt", "a.txt.tmp", "a.tx", "vanzari000001.log", "x", "bon1.txt",
      "BON1.TXT", "bon12.txt", "a.K", "a.bon", "a.BON ", "\xC3\xA9.txt", "\xC3\xA9.TXT", "a.\xE2\x84\xAA",
      "a.b\xC3\xB6n", "a.B\xC3\x96N", "\xFF.txt", "a.t\xFFt", "", "*.txt", "?.txt"};
  for (const QStringList& masks : maskSets) {
    const TCompiledMasks compiled(masks);
    for (const QByteArray& name : names) {
      SCOPED_TRACE(masks.join(';').toStdString() + " / " + name.toStdString());
      EXPECT_EQ(compiled.Matches(name.constData(), static_cast<std::size_t>(name.size())),
                MatchesMasks(masks, QFile::decodeName(name)));
    }
  }
  // A few outcomes spelt out.
  const TCompiledMasks compiled(ParseMasks("*.k;*.txt"));
  EXPECT_TRUE(compiled.Matches("A.TXT", 5));
  EXPECT_FALSE(compiled.Matches("a.txt.tmp", 9));
  EXPECT_FALSE(TCompiledMasks(QStringList()).Matches("a.txt", 5));
}

// A child process that opens the file for writing, writes, and keeps it
// open until told to close it.
class THoldingWriter {
 public:
  explicit THoldingWriter(const fs::path& file) {
    int ready[2], release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    FPid = intaketest::ForkQuiet();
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
  EXPECT_EQ(ComputeFileKey(path, EntryFileStamp(path), true, key, reason),
            TFileKeyStatus::fksInUse);
  EXPECT_TRUE(key.isEmpty());
  // Without the lease nothing tells a quiet writer apart.
  EXPECT_EQ(ComputeFileKey(path, EntryFileStamp(path), false, key, reason), TFileKeyStatus::fksOk);
  writer.Close();
  EXPECT_EQ(ComputeFileKey(path, EntryFileStamp(path), true, key, reason), TFileKeyStatus::fksOk);
  EXPECT_EQ(ComputeFileKey(Q(dir / "none.txt"), EntryFileStamp(Q(dir / "none.txt")), true, key,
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
    EXPECT_EQ(ComputeFileKey(path, EntryFileStamp(path), true, key, reason),
              TFileKeyStatus::fksInUse);
    EXPECT_EQ(writerError, EWOULDBLOCK);
    EXPECT_TRUE(key.isEmpty());
  }
  // Once the writer is gone the file is taken.
  EXPECT_EQ(ComputeFileKey(path, EntryFileStamp(path), true, key, reason), TFileKeyStatus::fksOk);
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
    EXPECT_EQ(ComputeFileKey(path, EntryFileStamp(path), TLeaseCall{row.Error}, key, reason),
              row.WhileOpen)
        << row.Error;
  writer.Close();
  for (const auto& row : rows)
    EXPECT_EQ(ComputeFileKey(path, EntryFileStamp(path), TLeaseCall{row.Error}, key, reason),
              row.WhenClosed)
        << row.Error;
}

TEST(FileTaking, AFileReplacedOrChangedSinceTheFirstLookIsInUse) {
  testsupport::TempDir dir;
  const QString path = Q(dir / "r.txt");
  WriteFileBytes(dir / "r.txt", "one");
  const TFileStamp before = EntryFileStamp(path);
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

// A writer that keeps one file open for good (a sales program stopped
// mid-write, an editor) holds the files behind it a few seconds of the
// scan's clock, no longer: they then print in their order, the user is told
// once, and the file prints once it is closed.
TEST_F(FileTakingFixture, AFileKeptOpenForWritingHoldsTheOthersOnlyAFewSeconds) {
  Start();
  THoldingWriter writer(scanDir / "a.txt");
  WriteFileBytes(scanDir / "b.txt", "S^b^1^1^buc^1^1\r\n");
  WriteFileBytes(scanDir / "c.txt", "S^c^1^1^buc^1^1\r\n");
  // While it may still be finished, nothing behind it goes first.
  while (waits->ClockMs < 4900) {
    scanner->RunPass();
    ASSERT_TRUE(device->Prints.empty()) << waits->ClockMs;
  }
  for (int i = 0; i < 20 && device->Prints.size() < 2; ++i) scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[0].Name, "b.txt");
  EXPECT_EQ(device->Prints[1].Name, "c.txt");
  EXPECT_LE(waits->ClockMs, 6000);
  // Still open: looked at on every pass, never taken, told once.
  for (int i = 0; i < 10; ++i) scanner->RunPass();
  EXPECT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(history->CountStartingWith("a.txt"), 1);
  EXPECT_EQ(history->Count("a.txt este inca scris de alt program (deschis pentru scriere) de 5 "
                           "secunde; bonurile de dupa el se proceseaza, iar el se preia cand este "
                           "scris complet."),
            1);
  writer.Close();
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 3u);
  EXPECT_EQ(device->Prints[2].Name, "a.txt");
  EXPECT_EQ(device->Prints[2].Content, "S^Paine^100^1000^buc^1^1\r\n");
}

// Several files kept open for writing together hold the files behind them
// the same few seconds as one does: each has been open since it appeared,
// not only since the scan reached it.
TEST_F(FileTakingFixture, FilesKeptOpenTogetherHoldTheOthersOnlyAFewSecondsInAll) {
  Start();
  THoldingWriter a(scanDir / "a.txt");
  THoldingWriter b(scanDir / "b.txt");
  THoldingWriter c(scanDir / "c.txt");
  WriteFileBytes(scanDir / "d.txt", "S^d^1^1^buc^1^1\r\n");
  while (waits->ClockMs < 4900) {
    scanner->RunPass();
    ASSERT_TRUE(device->Prints.empty()) << waits->ClockMs;
  }
  for (int i = 0; i < 60 && device->Prints.empty(); ++i) scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Name, "d.txt");
  EXPECT_LE(waits->ClockMs, 6000);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(history->CountStartingWith(name), 1) << name;
}

TEST_P(FileTakingTest, AFileGrowingDuringTheWaitIsNotTaken) {
  Start();
  WriteFileBytes(scanDir / "r.txt", "line 0\r\n");
  int appended = 0;
  // A line appended at each of the scan's first three waits: the pass's
  // look, or (where the file must stand still) the pause between passes.
  waits->OnSleep = [&](std::uint32_t) {
    if (appended >= 3) return;
    const int fd = ::open((scanDir / "r.txt").c_str(), O_WRONLY | O_APPEND);
    const std::string line = "line " + std::to_string(++appended) + "\r\n";
    EXPECT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(fd);
  };
  for (int i = 0; i < 20 && device->Prints.empty(); ++i) scanner->RunPass();
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Content, "line 0\r\nline 1\r\nline 2\r\nline 3\r\n");
}

TEST_P(FileTakingTest, AFileAppendedEveryTwentyMillisecondsIsTakenWhenStable) {
  Start();
  // The scan's waits run on real time here. The pass's look is
  // stretched to 2 s so that only a writer stalled for that long (by a
  // loaded machine or a sanitizer build) could look finished; the writer's
  // 20 ms rhythm is kept.
  // Where the file must stand still, the count runs on the scan's clock
  // between passes: those pauses pass in real time too.
  waits->OnSleep = [](std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms == 100 ? 2000 : ms));
  };
  const fs::path file = scanDir / "r.txt";
  std::string expected;
  for (int i = 0; i < 15; ++i) expected += "line " + std::to_string(i) + "\r\n";
  WriteFileBytes(file, "");
  const pid_t pid = intaketest::ForkQuiet();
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
  for (int i = 0; i < 10 && device->Prints.empty(); ++i) scanner->RunPass();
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


// ---------------------------------------------------------------------------
// The private copy
// ---------------------------------------------------------------------------

// A file taken into a copy folder: the copy holds the very bytes hashed,
// readable by this user alone, and goes with the taken file.
TEST(FileTaking, TheTakenBytesGetAPrivateCopyThatGoesWithTheTakenFile) {
  testsupport::TempDir dir;
  const fs::path copies = dir / "copies";
  QString error;
  ASSERT_TRUE(PrepareCopyFolder(Q(copies), error)) << error.toStdString();
  EXPECT_EQ(fs::status(copies).permissions() & fs::perms::all, fs::perms::owner_all);
  const QString path = Q(dir / "r.txt");
  WriteFileBytes(dir / "r.txt", "S^Paine^100^1000^buc^1^1\r\n");
  QString key, reason;
  {
    TTakenFile taken(Q(copies));
    ASSERT_EQ(ComputeFileKey(path, EntryFileStamp(path), true, key, reason, &taken),
              TFileKeyStatus::fksOk);
    EXPECT_EQ(taken.Path(), path);
    EXPECT_EQ(taken.CopyPath(), Q(copies / "r.txt"));
    EXPECT_EQ(ReadFileBytes(copies / "r.txt"), "S^Paine^100^1000^buc^1^1\r\n");
    EXPECT_EQ(fs::status(copies / "r.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(taken.Stamp(), EntryFileStamp(path));
    EXPECT_TRUE(taken.Unchanged());
    // Released after the device call, the copy stays for the move.
    taken.ReleaseFile();
    EXPECT_FALSE(taken.IsOpen());
    EXPECT_TRUE(fs::exists(copies / "r.txt"));
  }
  EXPECT_FALSE(fs::exists(copies / "r.txt"));
  // Without a copy folder no copy is made.
  TTakenFile plain;
  ASSERT_EQ(ComputeFileKey(path, EntryFileStamp(path), true, key, reason, &plain),
            TFileKeyStatus::fksOk);
  EXPECT_TRUE(plain.CopyPath().isEmpty());
}

// A take that fails leaves no copy; a copy that cannot be written fails the
// take; a run that ended without cleaning up leaves nothing behind once the
// folder is prepared again.
TEST(FileTaking, NoCopyOutlivesAFailedTakeOrAnEarlierRun) {
  testsupport::TempDir dir;
  const fs::path copies = dir / "copies";
  QString error, key, reason;
  ASSERT_TRUE(PrepareCopyFolder(Q(copies), error));
  const QString path = Q(dir / "r.txt");
  WriteFileBytes(dir / "r.txt", "one");
  {
    THoldingWriter writer(dir / "w.txt");
    TTakenFile taken(Q(copies));
    EXPECT_EQ(ComputeFileKey(Q(dir / "w.txt"), EntryFileStamp(Q(dir / "w.txt")), true, key, reason,
                             &taken),
              TFileKeyStatus::fksInUse);
    EXPECT_TRUE(fs::is_empty(copies));
  }
  TTakenFile changed(Q(copies));
  EXPECT_EQ(ComputeFileKey(path, TFileStamp{}, true, key, reason, &changed), TFileKeyStatus::fksInUse);
  EXPECT_TRUE(fs::is_empty(copies));

  WriteFileBytes(copies / "left.txt", "from an earlier run");
  fs::create_directories(copies / "sub");
  fs::permissions(copies, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  ASSERT_TRUE(PrepareCopyFolder(Q(copies), error));
  EXPECT_TRUE(fs::is_empty(copies));
  EXPECT_EQ(fs::status(copies).permissions() & fs::perms::all, fs::perms::owner_all);

  fs::remove_all(copies);
  TTakenFile noFolder(Q(copies));
  EXPECT_EQ(ComputeFileKey(path, EntryFileStamp(path), true, key, reason, &noFolder),
            TFileKeyStatus::fksNoCopy);
  EXPECT_TRUE(reason.startsWith("copia bonului nu poate fi scrisa")) << reason.toStdString();
  WriteFileBytes(copies, "a file where the folder should be");
  EXPECT_FALSE(PrepareCopyFolder(Q(copies), error));
}

// ---------------------------------------------------------------------------
// The identity-checked move
// ---------------------------------------------------------------------------

class TakenMoveTest : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(scan / "BonOK");
    QString error;
    ASSERT_TRUE(PrepareCopyFolder(Q(copies), error));
  }
  void TearDown() override { SetMoveHookForTests({}); }
  // Takes scan/AName as the scan thread does and lets its descriptor go, as
  // after the device call.
  const TTakenFileRef& Take(const std::string& AName, const std::string& ABytes) {
    WriteFileBytes(scan / AName, ABytes);
    const QString path = Q(scan / AName);
    QString key, reason;
    EXPECT_EQ(ComputeFileKey(path, EntryFileStamp(path), true, key, reason, &taken),
              TFileKeyStatus::fksOk);
    taken.SetMasks(masks);
    taken.ReleaseFile();
    return taken.Ref();
  }
  void RenameOnto(const std::string& AName, const std::string& ABytes) {
    WriteFileBytes(scan / "incoming.tmp", ABytes);
    fs::rename(scan / "incoming.tmp", scan / AName);
  }
  std::vector<std::string> ScanListing() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scan))
      if (!entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::TempDir dir;
  fs::path scan = dir / "Bonuri";
  fs::path copies = dir / "copies";
  QStringList masks = {"*.txt"};
  TTakenFile taken{Q(dir / "copies")};
};

TEST_F(TakenMoveTest, TheTakenFileUnderItsNameIsMoved) {
  const TTakenFileRef& file = Take("r.txt", "printed");
  const TTakenMoveResult result = MoveTakenFile(file, Q(scan / "BonOK" / "r.txt"));
  EXPECT_EQ(result.Outcome, TTakenMoveOutcome::tmoMoved);
  EXPECT_FALSE(result.OtherFileFound);
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "r.txt"), "printed");
  EXPECT_EQ(ScanListing(), std::vector<std::string>{});
}

// A link is never opened through, whatever it points to, and a file larger
// than any receipt is never read: refused with the answer's text, no key,
// no copy, the target untouched.
TEST_F(TakenMoveTest, ALinkOrAFileTooLargeIsRefusedUnread) {
  const std::string linkText =
      "Fisierul este o legatura simbolica (link); nu a fost citit si nu a fost trimis la casa de "
      "marcat sau la POS.";
  WriteFileBytes(dir / "target.txt", "S^secret^100^1");
  fs::create_symlink(dir / "target.txt", scan / "link.txt");
  fs::create_symlink(dir / "nowhere.txt", scan / "dangling.txt");
  fs::create_symlink("loop.txt", scan / "loop.txt");
  // Sparse: a gigabyte on paper, nothing on the disk.
  { std::FILE* f = std::fopen((scan / "big.txt").c_str(), "wb"); std::fclose(f); }
  fs::resize_file(scan / "big.txt", 1LL << 30);
  WriteFileBytes(scan / "edge.txt", std::string(kMaxScanFileBytes, 'x'));
  WriteFileBytes(scan / "over.txt", std::string(kMaxScanFileBytes + 1, 'x'));
  const struct {
    const char* Name;
    TFileKeyStatus Status;
    std::string Reason;
  } rows[] = {
      {"link.txt", TFileKeyStatus::fksRefused, linkText},
      {"dangling.txt", TFileKeyStatus::fksRefused, linkText},
      {"loop.txt", TFileKeyStatus::fksRefused, linkText},
      {"big.txt", TFileKeyStatus::fksRefused,
       "Fisierul are 1073741824 octeti, mai mult decat poate avea un bon (cel mult 4194304 "
       "octeti); nu a fost citit si nu a fost trimis la casa de marcat sau la POS."},
      {"over.txt", TFileKeyStatus::fksRefused,
       "Fisierul are 4194305 octeti, mai mult decat poate avea un bon (cel mult 4194304 "
       "octeti); nu a fost citit si nu a fost trimis la casa de marcat sau la POS."},
      {"edge.txt", TFileKeyStatus::fksOk, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const QString path = Q(scan / row.Name);
    QString key, reason;
    EXPECT_EQ(ComputeFileKey(path, EntryFileStamp(path), false, key, reason, &taken), row.Status);
    EXPECT_EQ(reason.toStdString(), row.Reason);
    EXPECT_EQ(RefusedFileReason(path).toStdString(), row.Reason);
    EXPECT_EQ(key.isEmpty(), row.Status != TFileKeyStatus::fksOk);
    EXPECT_EQ(taken.IsOpen(), row.Status == TFileKeyStatus::fksOk);
    EXPECT_EQ(fs::exists(copies / row.Name), row.Status == TFileKeyStatus::fksOk);
    taken.Close();
  }
  EXPECT_EQ(ReadFileBytes(dir / "target.txt"), "S^secret^100^1");
}

// The name no longer holds the taken file: what leaves for "BonOK" is the
// printed bytes from the copy, and whatever the name holds stays in the
// scan folder with its bytes, under its name or, when that was taken again
// while it was parked, under a free name the masks match.
struct OtherRow {
  const char* Name;
  std::function<void(TakenMoveTest&)> Before;  // before the move
  bool RetakenWhileParked;
  QStringList Masks;
  std::vector<std::string> Listing;  // the scan folder afterwards
  bool OtherFound;
  std::string OtherName;
  bool OtherMatches;
};
void PrintTo(const OtherRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

class TakenMoveOtherFileTest : public TakenMoveTest, public ::testing::WithParamInterface<OtherRow> {};

TEST_P(TakenMoveOtherFileTest, TheCopyIsArchivedAndTheOtherFileStays) {
  const OtherRow& row = GetParam();
  masks = row.Masks;
  const TTakenFileRef& file = Take("r.txt", "printed");
  row.Before(*this);
  const std::string other = fs::exists(scan / "r.txt") ? ReadFileBytes(scan / "r.txt") : "";
  if (row.RetakenWhileParked)
    SetMoveHookForTests([&](TMoveStep AStep, const QString&) {
      if (AStep == TMoveStep::msParked) WriteFileBytes(scan / "r.txt", "third");
    });
  const TTakenMoveResult result = MoveTakenFile(file, Q(scan / "BonOK" / "r.txt"));
  EXPECT_EQ(result.Outcome, TTakenMoveOutcome::tmoArchived) << result.Error.toStdString();
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "r.txt"), "printed");
  EXPECT_EQ(ScanListing(), row.Listing);
  EXPECT_EQ(result.OtherFileFound, row.OtherFound);
  if (row.OtherFound) {
    EXPECT_EQ(result.OtherFileName.toStdString(), row.OtherName);
    EXPECT_EQ(ReadFileBytes(scan / row.OtherName), other);
    EXPECT_EQ(result.OtherFileNameMatchesMasks, row.OtherMatches);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TakenMoveOtherFileTest,
    ::testing::Values(
        OtherRow{"RenamedOver", [](TakenMoveTest& t) { t.RenameOnto("r.txt", "newer"); }, false,
                 {"*.txt"}, {"r.txt"}, true, "r.txt", true},
        OtherRow{"RenamedOverAndRetakenWhileParked",
                 [](TakenMoveTest& t) { t.RenameOnto("r.txt", "newer"); }, true, {"*.txt"},
                 {"r.txt", "r_1.txt"}, true, "r_1.txt", true},
        // Only the exact name matches: the other file stays, its name
        // logged as one the masks do not match.
        OtherRow{"RetakenWithAnExactMask", [](TakenMoveTest& t) { t.RenameOnto("r.txt", "newer"); },
                 true, {"r.txt"}, {"r.txt", "r_1.txt"}, true, "r_1.txt", false},
        OtherRow{"Deleted", [](TakenMoveTest& t) { fs::remove(t.scan / "r.txt"); }, false, {"*.txt"},
                 {}, false, "", true},
        // Rewritten in place after the print: the bytes there are not what
        // printed.
        OtherRow{"RewrittenInPlace",
                 [](TakenMoveTest& t) {
                   WriteFileBytes(t.scan / "r.txt", "rewritten");
                   fs::last_write_time(t.scan / "r.txt",
                                       fs::last_write_time(t.scan / "r.txt") + std::chrono::seconds(1));
                 },
                 false, {"*.txt"}, {"r.txt"}, true, "r.txt", true}),
    [](const auto& info) { return std::string(info.param.Name); });

// Renamed in the folder while it printed, the taken file leaves from its new
// name: left there, it would print again. A file the scan would not take
// is not looked for.
TEST_F(TakenMoveTest, ATakenFileRenamedWhileItPrintedLeavesFromItsNewName) {
  const TTakenFileRef& file = Take("r.txt", "printed");
  fs::rename(scan / "r.txt", scan / "s.txt");
  TTakenMoveResult result = MoveTakenFile(file, Q(scan / "BonOK" / "r.txt"));
  EXPECT_EQ(result.Outcome, TTakenMoveOutcome::tmoMoved) << result.Error.toStdString();
  EXPECT_EQ(result.RenamedFrom, "s.txt");
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "r.txt"), "printed");
  EXPECT_EQ(ScanListing(), std::vector<std::string>{});

  const TTakenFileRef& second = Take("t.txt", "printed too");
  fs::rename(scan / "t.txt", scan / "t.bak");
  result = MoveTakenFile(second, Q(scan / "BonOK" / "t.txt"));
  EXPECT_EQ(result.Outcome, TTakenMoveOutcome::tmoArchived);
  EXPECT_TRUE(result.RenamedFrom.isEmpty());
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "t.txt"), "printed too");
  EXPECT_EQ(ScanListing(), std::vector<std::string>{"t.bak"});
}

// A name as long as a name can be still moves (its parked name is
// shortened), and the newer file under it stays.
TEST_F(TakenMoveTest, ALongestNameIsMovedToo) {
  const std::string name = std::string(251, 'n') + ".txt";
  const TTakenFileRef& file = Take(name, "printed");
  EXPECT_EQ(MoveTakenFile(file, Q(scan / "BonOK" / name)).Outcome, TTakenMoveOutcome::tmoMoved);
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / name), "printed");
  const TTakenFileRef& second = Take(name, "printed again");
  RenameOnto(name, "newer");
  const TTakenMoveResult result = MoveTakenFile(second, Q(scan / "BonOK" / name));
  EXPECT_EQ(result.Outcome, TTakenMoveOutcome::tmoArchived);
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / name), "printed again");
  EXPECT_EQ(ScanListing(), std::vector<std::string>{name});
  EXPECT_EQ(ReadFileBytes(scan / name), "newer");
}

// A move that cannot be made leaves the taken file under its name, to be
// tried again.
TEST_F(TakenMoveTest, AMoveThatFailsLeavesTheTakenFileWhereItWas) {
  const TTakenFileRef& file = Take("r.txt", "printed");
  fs::create_directories(scan / "BonOK" / "r.txt" / "inner");
  const TTakenMoveResult result = MoveTakenFile(file, Q(scan / "BonOK" / "r.txt"));
  EXPECT_EQ(result.Outcome, TTakenMoveOutcome::tmoFailed);
  EXPECT_FALSE(result.Error.isEmpty());
  EXPECT_EQ(ScanListing(), std::vector<std::string>{"r.txt"});
  EXPECT_EQ(ReadFileBytes(scan / "r.txt"), "printed");
}

// Files a move left parked when the program ended go back under their
// names; a name taken meanwhile gives a free one.
TEST_F(TakenMoveTest, ParkedFilesArePutBackAtTheNextStart) {
  WriteFileBytes(scan / ".a.txt.vornak-mutare-0", "a");
  WriteFileBytes(scan / ".b.txt.vornak-mutare-3", "old b");
  WriteFileBytes(scan / "b.txt", "new b");
  WriteFileBytes(scan / ".c.txt.vornak-mutare-x", "not ours");
  const QStringList restored = RestoreParkedFiles(Q(scan), masks);
  EXPECT_EQ(restored.size(), 2);
  EXPECT_EQ(ScanListing(), (std::vector<std::string>{".c.txt.vornak-mutare-x", "a.txt", "b.txt",
                                                     "b_1.txt"}));
  EXPECT_EQ(ReadFileBytes(scan / "a.txt"), "a");
  EXPECT_EQ(ReadFileBytes(scan / "b.txt"), "new b");
  EXPECT_EQ(ReadFileBytes(scan / "b_1.txt"), "old b");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace

namespace {
namespace VORNAK_UNITY_ID {

// The sales program hands the same receipt over again (same bytes renamed
// onto the name) while it prints, and its first answer is written right
// after: the file renamed before the answer is the printed receipt, not a
// new one. The kernel's file times are not bound to the coarse clock
// (multigrain time stamps: a change may be stamped finer than, and after,
// a coarse read that follows it), so each round re-hands the receipt
// immediately before the answer is written, and the answer's own change
// time is the moment compared. The same hand-over right after the answer
// is the next receipt.
TEST_F(TakenMoveTest, TheSameReceiptHandedOverJustBeforeItsAnswerLeavesAsThePrintedOne) {
  int newReceipts = 0;
  constexpr int kRounds = 40;
  for (int i = 0; i < kRounds; ++i) {
    const std::string name = "r" + std::to_string(i) + ".txt";
    TTakenFileRef file = Take(name, "S^Apa^500^1000^buc^A^1\r\n");
    // Someone looks at the name (the sales program polling, a file manager).
    (void)EntryFileStamp(Q(scan / name));
    RenameOnto(name, "S^Apa^500^1000^buc^A^1\r\n");
    WriteFileBytes(scan / ("answer-" + name), "[Answer]");  // as the post-processing writes it
    file.AnsweredAtNs = ChangeTimeNs(Q(scan / ("answer-" + name)));
    const TTakenMoveResult result = MoveTakenFile(file, Q(scan / "BonOK" / name));
    EXPECT_EQ(result.Outcome, TTakenMoveOutcome::tmoMoved);
    if (!result.SameReceiptAgain) ++newReceipts;
  }
  // Handed over after its answer: the next customer's, left in the folder.
  TTakenFileRef file = Take("next.txt", "S^Apa^500^1000^buc^A^1\r\n");
  WriteFileBytes(scan / "answer-next.txt", "[Answer]");
  file.AnsweredAtNs = ChangeTimeNs(Q(scan / "answer-next.txt"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the sales program reads it first
  RenameOnto("next.txt", "S^Apa^500^1000^buc^A^1\r\n");
  const TTakenMoveResult next = MoveTakenFile(file, Q(scan / "BonOK" / "next.txt"));
  EXPECT_FALSE(next.SameReceiptAgain);
  EXPECT_TRUE(next.OtherFileFound);
  EXPECT_TRUE(fs::exists(scan / "next.txt"));
  // Each one left in the folder is printed a second time.
  EXPECT_EQ(newReceipts, 0) << "of " << kRounds << " receipts handed over again before their answer, "
                            << newReceipts << " were kept as new receipts";
}

// What the taken name holds as the answers are about to take it: the taken
// file (also after its descriptor went); the same bytes put back (renamed
// over, or the file renamed away and back) are that receipt only before an
// answer was shown; any other file, a link or a changed size is another
// receipt's; a deleted name holds nothing.
TEST_F(TakenMoveTest, WhatTheTakenNameHoldsIsToldByWhatWasTaken) {
  const std::string printed = "S^Apa^500^1000^buc^A^1\r\n";
  struct TRow {
    const char* Name;
    std::function<void(TakenMoveTest&)> Then;
    TTakenNameHolds BeforeAnAnswer;
    TTakenNameHolds AfterAnAnswer;
  };
  using H = TTakenNameHolds;
  const TRow rows[] = {
      {"left as it was", [](TakenMoveTest&) {}, H::tnhTaken, H::tnhTaken},
      {"deleted", [](TakenMoveTest& t) { fs::remove(t.scan / "r.txt"); }, H::tnhNothing, H::tnhNothing},
      {"the next receipt renamed over it",
       [](TakenMoveTest& t) { t.RenameOnto("r.txt", "S^Lapte^700^1000^buc^A^1\r\n"); }, H::tnhOther, H::tnhOther},
      {"the same bytes renamed over it", [&](TakenMoveTest& t) { t.RenameOnto("r.txt", printed); }, H::tnhSame,
       H::tnhOther},
      {"renamed away and back",
       [](TakenMoveTest& t) {
         fs::rename(t.scan / "r.txt", t.scan / "r.away");
         fs::rename(t.scan / "r.away", t.scan / "r.txt");
       },
       H::tnhSame, H::tnhOther},
      {"grown in place",
       [](TakenMoveTest& t) {
         std::ofstream(t.scan / "r.txt", std::ios::app | std::ios::binary) << "P^1^500\r\n";
       },
       H::tnhOther, H::tnhOther},
      {"a link to a copy of it",
       [&](TakenMoveTest& t) {
         WriteFileBytes(t.dir / "elsewhere.txt", printed);
         fs::remove(t.scan / "r.txt");
         fs::create_symlink(t.dir / "elsewhere.txt", t.scan / "r.txt");
       },
       H::tnhOther, H::tnhOther},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    fs::remove_all(scan / "r.txt");
    const TTakenFileRef file = Take("r.txt", printed);
    // Later than the take by the file system's clock, whatever its grain.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    row.Then(*this);
    EXPECT_EQ(WhatTakenNameHolds(file, true), row.BeforeAnAnswer);
    EXPECT_EQ(WhatTakenNameHolds(file, false), row.AfterAnAnswer);
  }
  // Each of its change time, size and inode tells it apart.
  fs::remove_all(scan / "r.txt");
  const TTakenFileRef file = Take("r.txt", printed);
  for (const char* field : {"change time", "size", "inode", "device", "modification time"}) {
    SCOPED_TRACE(field);
    TTakenFileRef other = file;
    const std::string f = field;
    if (f == "change time") other.CTimeNs += 1;
    if (f == "size") other.Stamp.Size += 1;
    if (f == "inode") other.Stamp.Inode += 1;
    if (f == "device") other.Stamp.Device += 1;
    if (f == "modification time") other.Stamp.MTimeNsec = (other.Stamp.MTimeNsec + 1) % 1000000000;
    other.CopyPath.clear();
    EXPECT_EQ(WhatTakenNameHolds(other, true), H::tnhOther);
  }
  TTakenFileRef uncopied = file;
  uncopied.CopyPath.clear();
  EXPECT_EQ(WhatTakenNameHolds(uncopied, false), H::tnhTaken);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
