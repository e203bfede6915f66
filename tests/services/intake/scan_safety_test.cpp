// The folder-scan thread's guards against printing a receipt twice or
// losing one: a file changed after its key was taken, a receipt left open
// on the device or issued by a refused attempt, an outcome whose answers
// could not be written, files that can never be read, and a second scanner
// on the same journal.
#include "app/services/intake/folder_scan_thread.h"
#include "platform/program_folder.h"

#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_fixture.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/temp_dir.h"
#include "tests/services/intake/fork_quiet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

using namespace scantest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;

// Appends what the device read to a paper file, on disk before it returns.
void PrintOnPaper(const fs::path& APaper, const QString& APath) {
  const std::string line = ReadFileBytes(APath.toStdString()) + "\n";
  const int fd = ::open(APaper.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  (void)!::write(fd, line.data(), line.size());
  ::fsync(fd);
  ::close(fd);
}

class ScanSafetyTest : public ScanFixture {
 public:
  void Start() {
    scanner.reset();
    scanner = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scanDir), history,
                                                  TFolderScanServices{post, toasts, nullptr, waits});
    scanner->Initialize();
  }
  // Writes under another name and renames into place, as sales programs do.
  void Resubmit(const std::string& name, const std::string& content) {
    WriteFileBytes(scanDir / (name + ".tmp"), content);
    fs::rename(scanDir / (name + ".tmp"), scanDir / name);
  }
  void PaperOutOnce() {
    device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& info) {
      info.ErrorMessage = QStringLiteral("Lipsa hartie");
      return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Lipsa hartie");
    });
  }
  // Found before anything of the receipt went out, as the families tell it.
  void PaperOutBeforeSendingOnce() {
    device->Scripts.push_back([](const QString&, TFiscalReceiptProcessInfo& info) {
      info.Stage = TReceiptAttemptStage::rasNothing;
      info.NotIssued = true;
      info.ErrorMessage = QStringLiteral("Lipsa hartie");
      return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Lipsa hartie");
    });
  }
};

// ---------------------------------------------------------------------------
// A file changed in place between its key and the device
// ---------------------------------------------------------------------------

struct ChangeRow {
  const char* Name;
  bool Lease;  // false: the path where no lease can be had
  std::function<void(const fs::path&)> Change;
  const char* Printed;  // what the device prints in the end
};
void PrintTo(const ChangeRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

class ChangedAfterKeyTest : public ScanSafetyTest,
                            public ::testing::WithParamInterface<ChangeRow> {};

// The taken file itself rewritten (or a writer waiting on its lease): the
// bytes taken may be half of what the writer meant, so nothing is sent
// under the old key, and the file prints once as it is in the end.
TEST_P(ChangedAfterKeyTest, IsNotSentUnderTheOldKeyAndPrintsOnceAsItIsNow) {
  Start();
  scanner->SetUseFileLeases(GetParam().Lease);
  Drop("r.txt", "first attempt");
  const QString oldKey = KeyOf("r.txt");
  bool changed = false;
  post->OnDeleteOldAnswers = [&](const QString&) {
    if (changed) return;
    changed = true;
    GetParam().Change(scanDir / "r.txt");
  };
  // Taken (without a lease, once it has stood still), then changed.
  for (int pass = 0; pass < 10 && !changed; ++pass) scanner->RunPass();
  ASSERT_TRUE(changed);
  EXPECT_TRUE(device->Prints.empty());
  TSentReceipt entry;
  EXPECT_FALSE(scanner->Journal().TryFind(oldKey, entry));
  // No "sent" on the disk (none written at all: it was found changed before
  // anything was recorded).
  EXPECT_TRUE(!fs::exists(journalFile) || ReadFileBytes(journalFile).find("TRIMIS") == std::string::npos);
  for (int pass = 0; pass < 10 && device->Prints.empty(); ++pass) scanner->RunPass();
  Passes(3);
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Content, GetParam().Printed);
  EXPECT_EQ(ReadFileBytes(scanDir / "BonOK" / "r.txt"), GetParam().Printed);
}

void WriteInPlace(const fs::path& f, int AFlags, const char* AText) {
  const int fd = ::open(f.c_str(), O_WRONLY | AFlags);
  if (fd < 0) return;
  (void)!::write(fd, AText, std::strlen(AText));
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedAfterKeyTest,
    ::testing::Values(
        // The held lease makes the writer wait (here: refuses it at once);
        // the pending break alone keeps the file from the device.
        ChangeRow{"WriterKnockingOnTheLease", true,
                  [](const fs::path& f) { WriteInPlace(f, O_NONBLOCK, "FIRST"); },
                  "first attempt"},
        // Same size; the modification time moves (by a second here, so that
        // a coarse file-system clock cannot hide it).
        ChangeRow{"RewrittenInPlaceSameSizeWithoutLease", false,
                  [](const fs::path& f) {
                    WriteInPlace(f, 0, "FIRST");
                    fs::last_write_time(f, fs::last_write_time(f) + std::chrono::seconds(1));
                  },
                  "FIRST attempt"},
        ChangeRow{"AppendedWithoutLease", false,
                  [](const fs::path& f) { WriteInPlace(f, O_APPEND, " and more"); },
                  "first attempt and more"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// A newer file renamed onto the taken name
// ---------------------------------------------------------------------------

// Where on the road of the taken file the newer one arrives.
enum class TRenameAt {
  WhileHashed,
  BeforeItsAnswersAreDeleted,
  BeforeTheCounters,
  AfterTheJournal,
  BeforeTheDevice,
  InsideTheDevice,
  BeforeTheMove,
  WhileParked,
};
struct RenameRow {
  const char* Name;
  TRenameAt At;
  bool Lease;
};
void PrintTo(const RenameRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

class RenamedOntoTheTakenNameTest : public ScanSafetyTest,
                                    public ::testing::WithParamInterface<RenameRow> {
 protected:
  void TearDown() override {
    SetFileHashedHookForTests({});
    SetMoveHookForTests({});
  }
};

// Whatever step the rename comes at, the device prints the taken bytes,
// "BonOK" gets what was printed, and the newer file stays in the scan
// folder with its bytes and prints on the next pass.
TEST_P(RenamedOntoTheTakenNameTest, PrintsTheTakenBytesAndTheNewerFileAfterThem) {
  using TStep = TFolderScanThread::TScanStep;
  const RenameRow& row = GetParam();
  Start();
  scanner->SetUseFileLeases(row.Lease);
  Drop("r.txt", "taken");
  const QString takenKey = KeyOf("r.txt");
  int renames = 0;
  const auto renameOnce = [&] {
    if (renames++ == 0) Resubmit("r.txt", "newer");
  };
  switch (row.At) {
    case TRenameAt::WhileHashed:
      SetFileHashedHookForTests([&](const QString&) { renameOnce(); });
      break;
    case TRenameAt::BeforeItsAnswersAreDeleted:
      post->OnDeleteOldAnswers = [&](const QString&) { renameOnce(); };
      break;
    case TRenameAt::BeforeTheCounters:
    case TRenameAt::AfterTheJournal:
    case TRenameAt::BeforeTheDevice: {
      const TStep step = row.At == TRenameAt::BeforeTheCounters ? TStep::ssBeforeCounters
                         : row.At == TRenameAt::AfterTheJournal ? TStep::ssJournalWritten
                                                                : TStep::ssBeforeDevice;
      scanner->SetStepHookForTests([&, step](TStep AStep, const QString&) {
        if (AStep == step) renameOnce();
      });
      break;
    }
    case TRenameAt::InsideTheDevice:
      device->Scripts.push_back([&](const QString& APath, TFiscalReceiptProcessInfo& AInfo) {
        renameOnce();
        // The device reads what it was given after the rename.
        EXPECT_EQ(ReadFileBytes(APath.toStdString()), "taken");
        AInfo.Ok = true;
        AInfo.FiscalPrinted = true;
        return TFiscalOperationResult::Ok("ProcessReceiptFile");
      });
      break;
    case TRenameAt::BeforeTheMove:
    case TRenameAt::WhileParked: {
      const TMoveStep step =
          row.At == TRenameAt::BeforeTheMove ? TMoveStep::msBeforePark : TMoveStep::msParked;
      SetMoveHookForTests([&, step](TMoveStep AStep, const QString&) {
        if (AStep == step) renameOnce();
      });
      break;
    }
  }
  // Taken (without a lease, once it has stood still), and the newer file
  // renamed in on its road.
  for (int pass = 0; pass < 10 && renames == 0; ++pass) scanner->RunPass();
  ASSERT_EQ(renames, 1) << "the step was never reached";
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Content, "taken");
  EXPECT_EQ(ReadFileBytes(scanDir / "BonOK" / "r.txt"), "taken");
  EXPECT_EQ(ReadFileBytes(scanDir / "r.txt"), "newer");
  TSentReceipt entry;
  ASSERT_TRUE(scanner->Journal().TryFind(takenKey, entry));
  // The taken file itself left the folder only when the newer one came
  // after it was parked; otherwise what printed was kept from its copy and
  // its entry stays answered (the very file, should it come back, is known).
  EXPECT_EQ(entry.State, row.At == TRenameAt::WhileParked ? TSentReceiptState::srsMoved
                                                          : TSentReceiptState::srsDoneOk);
  // No file is left parked, no copy is left behind.
  EXPECT_EQ(intaketest::FileListing(scanDir), (std::vector<std::string>{"r.txt"}));
  EXPECT_TRUE(fs::is_empty(scanner->CopyFolder().toStdString()));

  for (int pass = 0; pass < 10 && device->Prints.size() < 2; ++pass) scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Content, "newer");
  EXPECT_EQ(ReadFileBytes(scanDir / "BonOK" / "r.txt"), "newer");
  EXPECT_FALSE(fs::exists(scanDir / "r.txt"));
  Passes(2);
  EXPECT_EQ(device->Prints.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RenamedOntoTheTakenNameTest,
    ::testing::Values(
        RenameRow{"WhileHashed", TRenameAt::WhileHashed, true},
        RenameRow{"BeforeItsAnswersAreDeleted", TRenameAt::BeforeItsAnswersAreDeleted, true},
        RenameRow{"BeforeItsAnswersAreDeletedWithoutLease", TRenameAt::BeforeItsAnswersAreDeleted,
                  false},
        RenameRow{"BeforeTheCounters", TRenameAt::BeforeTheCounters, true},
        RenameRow{"AfterTheJournal", TRenameAt::AfterTheJournal, true},
        RenameRow{"BeforeTheDevice", TRenameAt::BeforeTheDevice, true},
        RenameRow{"InsideTheDevice", TRenameAt::InsideTheDevice, false},
        RenameRow{"BeforeTheMove", TRenameAt::BeforeTheMove, true},
        RenameRow{"WhileParked", TRenameAt::WhileParked, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A held-back receipt renamed over just after its retry took it: the retry
// sends the bytes it took (the refused attempt issued nothing), the newer
// file follows.
TEST_F(ScanSafetyTest, AHeldBackReceiptRenamedOverAfterItsRetryTookItPrintsWhatWasTaken) {
  Start();
  Drop("r.txt", "old");
  const QString oldKey = KeyOf("r.txt");
  PaperOutBeforeSendingOnce();
  scanner->RunPass();
  ASSERT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));
  post->OnDeleteOldAnswers = [&](const QString&) {
    post->OnDeleteOldAnswers = nullptr;
    Resubmit("r.txt", "new");
  };
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Content, "old");
  TSentReceipt entry;
  ASSERT_TRUE(scanner->Journal().TryFind(oldKey, entry));
  // Kept from its copy (the file under the name is the newer one): answered.
  EXPECT_EQ(entry.State, TSentReceiptState::srsDoneOk);
  EXPECT_EQ(ReadFileBytes(scanDir / "BonOK" / "r.txt"), "old");
  Passes(2);
  ASSERT_EQ(device->Prints.size(), 3u);
  EXPECT_EQ(device->Prints[2].Content, "new");
}

// The process dies inside the device call after a newer file was renamed
// onto the name: the taken bytes were printed under their own key, and the
// newer file prints once after the restart. The copy of the bytes sent
// outlives the restart until that receipt is judged, and no longer.
TEST_F(ScanSafetyTest, AFileRenamedOverAfterItsKeyPrintsEachOnceAcrossACrash) {
  fs::create_directories(scanDir);
  WriteFileBytes(scanDir / "r.txt", "first attempt");
  const fs::path paper = program.path() / "paper.txt";
  const pid_t pid = intaketest::ForkQuiet();
  if (pid == 0) {
    auto dev = std::make_shared<TFakeDevice>();
    dev->Scripts.push_back([&](const QString& APath, TFiscalReceiptProcessInfo&) {
      PrintOnPaper(paper, APath);
      ::raise(SIGKILL);
      return TFiscalOperationResult::Ok("ProcessReceiptFile");
    });
    auto p = std::make_shared<TRecordingPostProcessor>(Q(scanDir));
    p->OnDeleteOldAnswers = [&](const QString&) {
      p->OnDeleteOldAnswers = nullptr;
      Resubmit("r.txt", "resubmitted");
    };
    TFolderScanThread s(nullptr, dev, 500, Q(scanDir), nullptr,
                        TFolderScanServices{p, nullptr, nullptr,
                                            std::make_shared<TRecordingWaits>()});
    s.Initialize();
    for (int i = 0; i < 5; ++i) s.RunPass();
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the device was never called";
  Start();
  std::vector<std::string> kept;
  for (const auto& e : fs::recursive_directory_iterator(scanner->CopyFolder().toStdString()))
    if (e.is_regular_file()) kept.push_back(ReadFileBytes(e.path()));
  EXPECT_EQ(kept, std::vector<std::string>{"first attempt"});
  device->Scripts.push_back([&](const QString& APath, TFiscalReceiptProcessInfo& AInfo) {
    PrintOnPaper(paper, APath);
    AInfo.Ok = true;
    return TFiscalOperationResult::Ok("ProcessReceiptFile");
  });
  Passes(3);
  EXPECT_EQ(ReadFileBytes(paper), "first attempt\nresubmitted\n");
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_TRUE(post->Posts[0].Outcome.Ok);
  for (const auto& e : fs::recursive_directory_iterator(scanner->CopyFolder().toStdString()))
    ADD_FAILURE() << "left in the copy folder: " << e.path();
}

// A known file (answered, its move failed earlier) with a newer file renamed
// onto its name just before the move is retried: the printed bytes are
// archived, the newer file stays and prints.
TEST_F(ScanSafetyTest, AKnownFileRenamedOverBeforeItsMoveIsRetriedLeavesTheNewerOne) {
  Start();
  Drop("r.txt", "printed");
  const QString key = KeyOf("r.txt");
  post->Unmovable.insert("r.txt");
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  TSentReceipt entry;
  ASSERT_TRUE(scanner->Journal().TryFind(key, entry));
  ASSERT_EQ(entry.State, TSentReceiptState::srsDoneOk);
  post->Unmovable.clear();
  int renames = 0;
  SetMoveHookForTests([&](TMoveStep AStep, const QString&) {
    if (AStep == TMoveStep::msBeforePark && renames++ == 0) Resubmit("r.txt", "newer");
  });
  scanner->RunPass();
  SetMoveHookForTests({});
  EXPECT_EQ(renames, 1);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(ReadFileBytes(scanDir / "BonOK" / "r.txt"), "printed");
  ASSERT_TRUE(scanner->Journal().TryFind(key, entry));
  EXPECT_EQ(entry.State, TSentReceiptState::srsMoved);
  EXPECT_EQ(ReadFileBytes(scanDir / "r.txt"), "newer");
  Passes(2);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[1].Content, "newer");
}

// The private copy cannot be made: nothing is printed, the failure is
// logged once, the scan waits, and nothing behind the file goes first; once
// the copy can be made the files print in their order.
TEST_F(ScanSafetyTest, WithoutItsPrivateCopyNothingIsPrinted) {
  Start();
  const fs::path copies = scanner->CopyFolder().toStdString();
  fs::remove_all(copies);
  WriteFileBytes(copies, "a file where the folder should be");
  Drop("a.txt", "a");
  Drop("b.txt", "b");
  Passes(3);
  EXPECT_TRUE(device->Prints.empty());
  EXPECT_EQ(history->CountStartingWith("a.txt nu a fost trimis: copia bonului nu poate fi scrisa"), 1);
  EXPECT_EQ(history->CountStartingWith(scanner->CopyFolder() + " nu poate fi pregatit: "), 1);
  EXPECT_EQ(waits->Interruptible, (std::vector<std::uint32_t>{5000, 5000, 5000}));
  EXPECT_FALSE(fs::exists(journalFile));
  fs::remove(copies);
  Passes(2);
  ASSERT_EQ(device->Prints.size(), 2u);
  EXPECT_EQ(device->Prints[0].Name, "a.txt");
  EXPECT_EQ(device->Prints[1].Name, "b.txt");
}

// ---------------------------------------------------------------------------
// The taken file looked at again, away from the device lock
// ---------------------------------------------------------------------------

// Before anything is sent, the taken file is looked at again through its
// handle (a call on the scan folder's file system, which a share that
// stops answering never returns from). While that look hangs, the thread
// holds nothing a stop waits for: the device lock is free and the thread
// is not at the device (the end leaves such a thread). Nothing is sent
// before the look has answered; then the receipt prints once.
TEST_F(ScanSafetyTest, TheTakenFileIsLookedAtAgainWithoutTheDeviceLock) {
  Start();
  Drop("r.txt", "taken");
  std::promise<void> entered, answer;
  std::shared_future<void> answered = answer.get_future().share();
  std::atomic<int> looks{0};
  SetTakenFileLookHookForTests([&entered, answered, &looks] {
    if (looks++ > 0) return;
    entered.set_value();
    answered.wait();
  });
  std::atomic<bool> finished{false};
  std::thread passes([&] {
    for (int pass = 0; pass < 10 && looks == 0; ++pass) scanner->RunPass();
    finished = true;
  });
  std::future<void> look = entered.get_future();
  bool hung = false;
  while (!hung && !finished) hung = look.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready;
  bool deviceFree = false;
  bool atDevice = true;
  std::size_t sentMeanwhile = 0;
  if (hung) {
    atDevice = scanner->AtDevice();
    deviceFree = lock.TryAcquire();
    if (deviceFree) lock.Release();
    sentMeanwhile = device->Prints.size();
  }
  answer.set_value();
  passes.join();
  SetTakenFileLookHookForTests({});
  ASSERT_TRUE(hung) << "the taken file was never looked at again";
  EXPECT_FALSE(atDevice);
  EXPECT_TRUE(deviceFree);
  EXPECT_EQ(sentMeanwhile, 0u);
  Passes(2);
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Content, "taken");
  EXPECT_EQ(ReadFileBytes(scanDir / "BonOK" / "r.txt"), "taken");
}

// ---------------------------------------------------------------------------
// No send without the counters read before it
// ---------------------------------------------------------------------------

// The counters cannot be read just before the send: nothing is sent and no
// journal entry is written; the file is held back with a toast and tried
// again first after the wait. A restart in between takes it as new.
TEST_F(ScanSafetyTest, CountersUnreadableBeforeTheSendSendNothingAndWriteNoEntry) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restart" : "retry");
    fs::remove_all(scanDir);
    fs::remove(journalFile);
    device->Prints.clear();
    post->Posts.clear();
    toasts->Toasts.clear();
    waits->Interruptible.clear();
    device->CountersOffered = true;
    device->CounterReads = {false};
    device->CounterCalls = 0;
    Start();
    Drop("r.txt", "r");
    const QString key = KeyOf("r.txt");
    scanner->RunPass();
    EXPECT_TRUE(device->Prints.empty());
    TSentReceipt entry;
    EXPECT_FALSE(scanner->Journal().TryFind(key, entry));
    EXPECT_FALSE(fs::exists(journalFile) && ReadFileBytes(journalFile).find("TRIMIS") != std::string::npos);
    ASSERT_EQ(toasts->Toasts.size(), 1u);
    EXPECT_EQ(toasts->Toasts[0].FileName, "r.txt");
    EXPECT_EQ(toasts->Toasts[0].Title, "Casa de marcat nu raspunde");
    EXPECT_EQ(waits->Interruptible, std::vector<std::uint32_t>{5000});
    EXPECT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));
    EXPECT_EQ(device->CounterLockHeld.back(), true);
    Drop("a.txt", "a");  // sorts first; the held-back file still goes first
    if (restart) Start();
    scanner->RunPass();
    ASSERT_EQ(device->Prints.size(), 1u);
    EXPECT_EQ(device->Prints[0].Name, restart ? "a.txt" : "r.txt");
    Passes(2);
    EXPECT_EQ(PrintsOf("r.txt"), 1);
    EXPECT_EQ(PrintsOf("a.txt"), 1);
    for (const TPostCall& p : post->Posts) EXPECT_TRUE(p.Outcome.Ok) << p.Path.toStdString();
    ASSERT_TRUE(scanner->Journal().TryFind(key, entry));
    EXPECT_EQ(entry.State, TSentReceiptState::srsMoved);
  }
}

// ---------------------------------------------------------------------------
// After any failed attempt, no receipt while one is open
// ---------------------------------------------------------------------------

// A receipt answered failed (not held back) may have left its receipt open
// (the cancel refused after the payment began), and so may a device call
// that raised: the next receipt waits while the device reports one open.
TEST_F(ScanSafetyTest, AfterAFailedAttemptTheNextReceiptWaitsWhileOneIsOpen) {
  for (const bool raises : {false, true}) {
    SCOPED_TRACE(raises ? "raised" : "failed");
    fs::remove_all(scanDir);
    device->Prints.clear();
    device->ReceiptOpen = false;
    toasts->Toasts.clear();
    Start();
    device->Scripts.push_back([raises](const QString&, TFiscalReceiptProcessInfo& AInfo) {
      if (raises) throw std::runtime_error("link lost");
      AInfo.ErrorMessage = QStringLiteral("Anularea bonului a esuat!");
      AInfo.RefusedForContent = true;
      return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Anularea bonului a esuat!");
    });
    Drop("r.txt", "r");
    scanner->RunPass();
    ASSERT_EQ(device->Prints.size(), 1u);
    device->ReceiptOpen = true;
    if (raises) scanner->RunPass();  // answered as interrupted
    EXPECT_TRUE(fs::exists(scanDir / "BonERR" / "r.txt"));
    const int statusReads = device->StatusCalls;
    Drop("s.txt", "s");
    Passes(2);
    EXPECT_EQ(PrintsOf("s.txt"), 0);
    EXPECT_GT(device->StatusCalls, statusReads);
    ASSERT_FALSE(toasts->Toasts.empty());
    EXPECT_EQ(toasts->Toasts.back().Title, "Bon deschis pe casa de marcat");
    device->ReceiptOpen = false;
    Passes(1);
    EXPECT_EQ(PrintsOf("s.txt"), 1);
  }
}

// ---------------------------------------------------------------------------
// Files that can never be read do not hold up the ones behind them
// ---------------------------------------------------------------------------

struct BlockerRow {
  const char* Name;
  std::string FileName;  // as the scan names it
  std::function<void(const fs::path& AScan)> Make;
};
void PrintTo(const BlockerRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

class BlockerTest : public ScanSafetyTest, public ::testing::WithParamInterface<BlockerRow> {};

TEST_P(BlockerTest, IsSkippedWithOneLogLine) {
  Start();
  fs::create_directories(scanDir);
  GetParam().Make(scanDir);
  Drop("b.txt", "b");
  Passes(4);
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(PrintsOf("b.txt"), 1);
  EXPECT_EQ(history->CountStartingWith(QString::fromStdString(GetParam().FileName) +
                                       " nu poate fi citit: "),
            1);
}

INSTANTIATE_TEST_SUITE_P(
    Blockers, BlockerTest,
    ::testing::Values(
        BlockerRow{"DanglingLink", "a.txt",
                   [](const fs::path& d) { fs::create_symlink(d / "nowhere", d / "a.txt"); }},
        BlockerRow{"LinkLoop", "a.txt",
                   [](const fs::path& d) { fs::create_symlink("a.txt", d / "a.txt"); }},
        BlockerRow{"Socket", "a.txt",
                   [](const fs::path& d) {
                     const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                     sockaddr_un addr{};
                     addr.sun_family = AF_UNIX;
                     std::strncpy(addr.sun_path, (d / "a.txt").c_str(), sizeof addr.sun_path - 1);
                     EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
                     ::close(s);
                   }},
        // A Windows-1250 name: its decoded form does not lead back to it.
        BlockerRow{"NameNotUtf8", "a\uFFFD.txt",
                   [](const fs::path& d) {
                     WriteFileBytes(fs::path(d.string() + "/a\xE3.txt"), "x");
                   }}),
    [](const auto& info) { return std::string(info.param.Name); });

// A held-back receipt replaced by something that cannot be read: the queue
// goes on; its entry stays REPARABIL, so it is never resent.
TEST_F(ScanSafetyTest, AHeldBackFileThatBecameUnreadableDoesNotStallTheQueue) {
  Start();
  Drop("r.txt", "r");
  const QString key = KeyOf("r.txt");
  PaperOutOnce();
  scanner->RunPass();
  ASSERT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));
  fs::remove(scanDir / "r.txt");
  fs::create_directory(scanDir / "r.txt");
  Drop("s.txt", "s");
  Passes(3);
  EXPECT_EQ(PrintsOf("s.txt"), 1);
  EXPECT_TRUE(scanner->PendingFile().isEmpty());
  EXPECT_EQ(history->Count("r.txt nu poate fi citit: nu este un fisier obisnuit"), 1);
  TSentReceipt entry;
  ASSERT_TRUE(scanner->Journal().TryFind(key, entry));
  EXPECT_EQ(entry.State, TSentReceiptState::srsFixable);
}

// A receipt held back is judged from its held copy should the program
// stop: the copy is on the disk before the hold (REPARABIL) is recorded.
// The copy's flush is held a while here and looks at the journal on disk
// meanwhile: the hold must never be there before the copy is.
TEST_F(ScanSafetyTest, AHeldBackReceiptsCopyIsOnTheDiskBeforeItsHoldIsRecorded) {
  Start();
  Drop("r.txt", "r");
  const QString key = KeyOf("r.txt");
  std::atomic<bool> holdBeforeCopy{false};
  std::atomic<int> flushes{0};
  SetHeldCopyFlushHookForTests([&] {
    ++flushes;
    // Up to two seconds: a hold recorded without waiting for the copy is
    // on the disk long before then.
    for (int i = 0; i < 100 && !holdBeforeCopy; ++i) {
      if (intaketest::JournalStateOnDisk(program.path(), key) == QLatin1String("REPARABIL")) holdBeforeCopy = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  PaperOutOnce();
  scanner->RunPass();
  WaitHeldCopyFlushesForTests();
  SetHeldCopyFlushHookForTests(nullptr);
  ASSERT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));
  EXPECT_EQ(intaketest::JournalStateOnDisk(program.path(), key), QStringLiteral("REPARABIL"));
  EXPECT_GE(flushes.load(), 1);
  EXPECT_FALSE(holdBeforeCopy.load());
}

// ---------------------------------------------------------------------------
// A receipt left open on the device by a refused attempt
// ---------------------------------------------------------------------------

// What the sales program does after "paper out" while the refused receipt
// stays open on the device; in each case nothing may go to the device.
struct AfterRefusalRow {
  const char* Name;
  std::function<void(ScanSafetyTest&)> Then;
  const char* Waiting;  // the file held back
};
void PrintTo(const AfterRefusalRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

class OpenReceiptTest : public ScanSafetyTest,
                        public ::testing::WithParamInterface<AfterRefusalRow> {};

TEST_P(OpenReceiptTest, NothingIsSentUntilTheDeviceHasNoReceiptOpen) {
  Start();
  Drop("r.txt", "r");
  PaperOutOnce();
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  device->ReceiptOpen = true;
  GetParam().Then(*this);
  toasts->Toasts.clear();
  Passes(3);
  EXPECT_EQ(device->Prints.size(), 1u) << "sent while the device had a receipt open";
  ASSERT_FALSE(toasts->Toasts.empty());
  EXPECT_EQ(toasts->Toasts.back().FileName, GetParam().Waiting);
  EXPECT_EQ(toasts->Toasts.back().Title, "Bon deschis pe casa de marcat");
  // The held receipt, judged while the receipt stays open, answered: the
  // program never voids that receipt, and asks a person to close or void it.
  EXPECT_EQ(history->CountStartingWith(QString::fromLatin1(GetParam().Waiting) +
                                       " asteapta: Un bon este deschis pe casa de marcat. Inchideti-l sau anulati-l"),
            1);
  // Every status read under the device lock.
  EXPECT_FALSE(device->StatusLockHeld.empty());
  for (const bool held : device->StatusLockHeld) EXPECT_TRUE(held);
  // The cashier deals with the open receipt: the waiting file goes.
  const int before = PrintsOf(GetParam().Waiting);
  device->ReceiptOpen = false;
  Passes(2);
  EXPECT_EQ(PrintsOf(GetParam().Waiting), before + 1);
  EXPECT_EQ(device->Prints.back().Content.toStdString(),
            ReadFileBytes(scanDir / "BonOK" / GetParam().Waiting));
  const int statusReads = device->StatusCalls;
  Drop("t.txt", "t");
  Passes(1);
  EXPECT_EQ(PrintsOf("t.txt"), 1);
  EXPECT_EQ(device->StatusCalls, statusReads) << "no more reads once the device was clear";
}

INSTANTIATE_TEST_SUITE_P(
    AfterRefusal, OpenReceiptTest,
    ::testing::Values(
        AfterRefusalRow{"HeldBackFileRewritten",
                        [](ScanSafetyTest& t) { t.Resubmit("r.txt", "the same sale again"); },
                        "r.txt"},
        AfterRefusalRow{"HeldBackFileDeletedAndANextOne",
                        [](ScanSafetyTest& t) {
                          fs::remove(t.scanDir / "r.txt");
                          t.Drop("s.txt", "s");
                        },
                        "s.txt"},
        AfterRefusalRow{"AnsweredInterruptedThenANextOne",
                        [](ScanSafetyTest& t) {
                          t.scanner->RunPass();  // r.txt answered as interrupted
                          EXPECT_TRUE(fs::exists(t.scanDir / "BonERR" / "r.txt"));
                          t.Drop("s.txt", "s");
                        },
                        "s.txt"}),
    [](const auto& info) { return std::string(info.param.Name); });

// When the status cannot be read after a refusal, the next file waits: the
// refused receipt, its file deleted, is judged on the device first and
// answered under its name once the device answers.
TEST_F(ScanSafetyTest, AfterARefusalAnUnreadableStatusHoldsTheNextFile) {
  Start();
  Drop("r.txt", "r");
  PaperOutOnce();
  scanner->RunPass();
  fs::remove(scanDir / "r.txt");
  Drop("s.txt", "s");
  device->StatusReadable = false;
  Passes(2);
  EXPECT_EQ(PrintsOf("s.txt"), 0);
  EXPECT_TRUE(post->Posts.empty());
  EXPECT_EQ(waits->Interruptible.size(), 3u);  // 5 s between the tries
  device->StatusReadable = true;
  Passes(2);
  ASSERT_EQ(post->Posts.size(), 2u);
  EXPECT_EQ(post->Posts[0].Path, Q(scanDir / "r.txt"));
  EXPECT_FALSE(post->Posts[0].Outcome.Ok);
  EXPECT_EQ(PrintsOf("s.txt"), 1);
}

// A card payment never touches the device, so an open receipt does not
// hold it.
TEST_F(ScanSafetyTest, ACardPaymentIsNotHeldByAnOpenReceipt) {
  Start();
  Drop("r.txt", "r");
  PaperOutOnce();
  scanner->RunPass();
  device->ReceiptOpen = true;
  fs::remove(scanDir / "r.txt");
  // The refused receipt, its file deleted, is answered under its name.
  Passes(1);
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_EQ(post->Posts[0].Path, Q(scanDir / "r.txt"));
  Drop("pos.txt", "POS^1050\r\n");
  const int statusReads = device->StatusCalls;
  Passes(1);
  EXPECT_EQ(device->StatusCalls, statusReads);
  ASSERT_EQ(post->Posts.size(), 2u);
  EXPECT_EQ(post->Posts[1].Path, Q(scanDir / "pos.txt"));
}

// ---------------------------------------------------------------------------
// A receipt issued by a refused attempt
// ---------------------------------------------------------------------------

// The device may issue the receipt and fail only afterwards (the link
// breaks after the close, and the failure reads as user-fixable). The
// scan keeps the last receipt number read before each attempt and compares
// it before a held-back receipt is sent again. Exactly one receipt more on
// the same Z: the attempt issued it, answered printed with the counters
// read. Any other move: answered as interrupted. Never resent.
struct IssuedRow {
  const char* Name;
  std::deque<bool> CounterReads;  // false: that read fails
  // The attempts' outcomes in order: 'R' refused, 'I' issued then refused,
  // 'T' issued then refused and a sale rung at the till before the retry,
  // 'Z' refused and the day closed before the retry, 'B' issued then
  // refused and the day closed; later attempts print.
  const char* Attempts;
  int Prints;        // device calls for r.txt in the end
  bool Interrupted;  // answered as interrupted, else printed
  int CounterReadsDone;
  int AnsweredBill = 0;  // printed: the receipt number answered
  const char* Why = "";  // interrupted: what the answer names
};
void PrintTo(const IssuedRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

class IssuedByRefusedAttemptTest : public ScanSafetyTest,
                                   public ::testing::WithParamInterface<IssuedRow> {};

TEST_P(IssuedByRefusedAttemptTest, IsNeverResent) {
  const IssuedRow& row = GetParam();
  device->CountersOffered = true;
  device->CounterReads = row.CounterReads;
  for (const char* a = row.Attempts; *a; ++a) {
    const char kind = *a;
    TFakeDevice* d = device.get();
    device->Scripts.push_back([d, kind](const QString&, TFiscalReceiptProcessInfo& info) {
      if (kind == 'I' || kind == 'B') ++d->NextBill;  // closed on the device, then the failure
      if (kind == 'T') d->NextBill += 2;
      if (kind == 'Z' || kind == 'B') ++d->LastZ;
      info.ErrorMessage = QStringLiteral("Lipsa hartie");
      return TFiscalOperationResult::Fail("ProcessReceiptFile", "", "Lipsa hartie");
    });
  }
  Start();
  Drop("r.txt", "r");
  const QString key = KeyOf("r.txt");
  Passes(5);
  EXPECT_EQ(PrintsOf("r.txt"), row.Prints);
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_EQ(post->Posts[0].Path, Q(scanDir / "r.txt"));
  if (row.Interrupted) {
    EXPECT_FALSE(post->Posts[0].Outcome.Ok);
    EXPECT_EQ(post->Posts[0].Outcome.Error, InterruptedFor(row.Why));
    EXPECT_TRUE(fs::exists(scanDir / "BonERR" / "r.txt"));
  } else {
    EXPECT_TRUE(post->Posts[0].Outcome.Ok);
    EXPECT_TRUE(post->Posts[0].Outcome.FiscalPrinted);
    if (row.AnsweredBill) {
      EXPECT_EQ(post->Posts[0].Outcome.LastBill, row.AnsweredBill);
      EXPECT_EQ(post->Posts[0].Outcome.BillCount, row.AnsweredBill + 1000);
      EXPECT_EQ(post->Posts[0].Outcome.Z, 7);  // the day still open after Z 6
    }
    EXPECT_TRUE(fs::exists(scanDir / "BonOK" / "r.txt"));
  }
  TSentReceipt entry;
  ASSERT_TRUE(scanner->Journal().TryFind(key, entry));
  EXPECT_EQ(entry.State, TSentReceiptState::srsMoved);
  EXPECT_TRUE(scanner->PendingFile().isEmpty());
  EXPECT_EQ(device->CounterCalls, row.CounterReadsDone);
  for (const bool held : device->CounterLockHeld) EXPECT_TRUE(held);
  // The queue goes on.
  Drop("s.txt", "s");
  Passes(1);
  EXPECT_EQ(PrintsOf("s.txt"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    HeldBack, IssuedByRefusedAttemptTest,
    ::testing::Values(
        // before the send, then compared: one receipt more on the same Z
        IssuedRow{"IssuedThenRefused", {}, "I", 1, false, 2, 101},
        // before the send, compared, before the send again
        IssuedRow{"RefusedWithoutIssuing", {}, "R", 2, false, 3},
        // Two receipts more: one of them was not this file's.
        IssuedRow{"IssuedAndASaleAtTheTill", {}, "T", 1, true, 2, 0, "contoarele nu arata care bon este al fisierului"},
        // The number cannot be had before the send: nothing is sent until
        // it can.
        IssuedRow{"CountersUnreadableBeforeTheSend", {false}, "", 1, false, 2},
        IssuedRow{"CountersUnreadableBeforeARefusedSend", {false}, "R", 2, false, 4},
        // The retry's own read fails after the comparison: not sent then;
        // the next try reads them afresh before its send.
        IssuedRow{"IssuedOnARetryWhoseReadFailed", {true, true, false}, "RI", 2, false, 5, 101},
        // A Z report in between: the numbers cannot be compared.
        IssuedRow{"RefusedThenTheDayClosed", {}, "Z", 1, true, 2, 0, "un raport Z intre trimitere si verificare"},
        IssuedRow{"IssuedThenTheDayClosed", {}, "B", 1, true, 2, 0, "un raport Z intre trimitere si verificare"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The device could not tell whether it issued the receipt (an answer lost
// and its counters not readable after it): the receipt is never answered
// failed at once, nor sent again unseen. It is held back, whatever the
// error text, and its retry tells from the counters read before the
// attempt: one receipt more on the same Z, printed; unchanged, nothing was
// issued and it is sent again; any other move, interrupted. A device that
// keeps no counters can only answer it interrupted.
struct UnknownRow {
  const char* Name;
  const char* Error;
  bool Counters;     // the device keeps counters
  int Issued;        // receipts the device issued during the failed attempt
  int Prints;        // device calls for r.txt in the end
  bool Interrupted;  // answered as interrupted, else printed
  const char* Why = "";  // interrupted: what the answer names
};
void PrintTo(const UnknownRow& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

class UnknownOutcomeTest : public ScanSafetyTest, public ::testing::WithParamInterface<UnknownRow> {};

TEST_P(UnknownOutcomeTest, IsNeverAnsweredFailedNorResentUnseen) {
  const UnknownRow& row = GetParam();
  device->CountersOffered = row.Counters;
  TFakeDevice* d = device.get();
  const int issued = row.Issued;
  const QString error = QString::fromLatin1(row.Error);
  device->Scripts.push_back([d, issued, error](const QString&, TFiscalReceiptProcessInfo& info) {
    d->NextBill += issued;
    info.ErrorMessage = error;
    info.OutcomeUnknown = true;
    return TFiscalOperationResult::Fail("ProcessReceiptFile", "", error);
  });
  Start();
  Drop("r.txt", "r");
  const QString key = KeyOf("r.txt");
  Passes(1);
  if (row.Counters) {
    EXPECT_TRUE(post->Posts.empty()) << "answered at once";
    EXPECT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));
  }
  Passes(3);
  EXPECT_EQ(PrintsOf("r.txt"), row.Prints);
  ASSERT_EQ(post->Posts.size(), 1u);
  if (row.Interrupted) {
    EXPECT_FALSE(post->Posts[0].Outcome.Ok);
    EXPECT_EQ(post->Posts[0].Outcome.Error, InterruptedFor(row.Why));
  } else {
    EXPECT_TRUE(post->Posts[0].Outcome.Ok);
    EXPECT_TRUE(post->Posts[0].Outcome.FiscalPrinted);
  }
  TSentReceipt entry;
  ASSERT_TRUE(scanner->Journal().TryFind(key, entry));
  EXPECT_EQ(entry.State, TSentReceiptState::srsMoved);
  // The queue goes on.
  Drop("s.txt", "s");
  Passes(1);
  EXPECT_EQ(PrintsOf("s.txt"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    AnswerLost, UnknownOutcomeTest,
    ::testing::Values(
        UnknownRow{"IssuedOnce", "Eroare: Read Timeout!", true, 1, 1, false},
        UnknownRow{"IssuedOnceWithAFixableText", "Read Timeout, lipsa hartie", true, 1, 1, false},
        UnknownRow{"NothingIssued", "Eroare: Read Timeout!", true, 0, 2, false},
        UnknownRow{"TwoReceiptsMore", "Eroare: Read Timeout!", true, 2, 1, true,
                   "contoarele nu arata care bon este al fisierului"},
        UnknownRow{"NoCounters", "Eroare: Read Timeout!", false, 1, 1, true,
                   "raspuns pierdut, contoarele casei nu pot fi comparate"}),
    [](const auto& info) { return std::string(info.param.Name); });

// When the counters cannot be read before the retry, the receipt stays held
// back, and goes once they can be read and have not moved.
TEST_F(ScanSafetyTest, AHeldBackReceiptWaitsWhileItsCountersCannotBeRead) {
  device->CountersOffered = true;
  device->CounterReads = {true, false, false};
  PaperOutOnce();
  Start();
  Drop("r.txt", "r");
  Passes(3);
  EXPECT_EQ(PrintsOf("r.txt"), 1);
  EXPECT_EQ(scanner->PendingFile(), Q(scanDir / "r.txt"));
  EXPECT_TRUE(post->Posts.empty());
  EXPECT_EQ(waits->Interruptible, (std::vector<std::uint32_t>{5000, 5000, 5000}));
  Passes(1);
  EXPECT_EQ(PrintsOf("r.txt"), 2);
  ASSERT_EQ(post->Posts.size(), 1u);
  EXPECT_TRUE(post->Posts[0].Outcome.Ok);
  Passes(2);
  EXPECT_EQ(PrintsOf("r.txt"), 2);
}

// ---------------------------------------------------------------------------
// Post-processing that raises once
// ---------------------------------------------------------------------------

// The receipt printed; its answers could not be written at once. The next
// pass answers what happened, not "interrupted" (which would have the
// cashier ring the sale again).
TEST_F(ScanSafetyTest, APrintedReceiptIsAnsweredWithItsOutcomeWhenPostProcessingRaisedOnce) {
  Start();
  Drop("r.txt", "r");
  post->ThrowOnPost = 1;
  scanner->RunPass();
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(history->CountStartingWith("Eroare la procesarea bonurilor: std::runtime_error: "), 1);
  Passes(2);
  ASSERT_EQ(post->Posts.size(), 2u);
  EXPECT_TRUE(post->Posts[1].Outcome.Ok) << post->Posts[1].Outcome.Error.toStdString();
  EXPECT_EQ(post->Posts[1].Outcome.LastBill, post->Posts[0].Outcome.LastBill);
  EXPECT_EQ(post->Posts[1].Outcome.LastBill, 101);
  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_TRUE(fs::exists(scanDir / "BonOK" / "r.txt"));
  // After a restart the outcome is gone: "interrupted" is then the answer.
  Drop("s.txt", "s");
  post->ThrowOnPost = 1;
  scanner->RunPass();
  Start();
  Passes(2);
  ASSERT_EQ(post->Posts.size(), 4u);
  EXPECT_EQ(post->Posts[3].Outcome.Error, kInterrupted);
  EXPECT_EQ(PrintsOf("s.txt"), 1);
}

TEST_F(ScanSafetyTest, ACardPaymentIsAnsweredWithItsOutcomeWhenPostProcessingRaisedOnce) {
  Start();
  Drop("pos.txt", "POS^1050\r\n");
  post->ThrowOnPost = 1;
  scanner->RunPass();
  Passes(2);
  ASSERT_EQ(post->Posts.size(), 2u);
  ASSERT_TRUE(post->Posts[1].Outcome.PreparedAnswer.has_value());
  EXPECT_EQ(post->Posts[1].Outcome.PreparedAnswer, post->Posts[0].Outcome.PreparedAnswer);
  EXPECT_EQ(post->Posts[1].Outcome.PreparedCompatibleAnswer,
            post->Posts[0].Outcome.PreparedCompatibleAnswer);
  EXPECT_EQ(post->Posts[1].Outcome.Error, "ID POS Bancar nedefinit sau negasit in lista echipamente!");
}

// ---------------------------------------------------------------------------
// A second scanner on the same journal
// ---------------------------------------------------------------------------

// Two installs of the program, each with its own journal, set to one scan
// folder: while one is at its device with a file, the other must not take
// the same file to its own device. Only the first to hold the folder prints.
TEST_F(ScanSafetyTest, TwoProgramsWithJournalsOfTheirOwnOverOneScanFolderPrintEachFileOnce) {
  Start();
  testsupport::TempDir otherProgram;
  platform::SetProgramFolder(otherProgram.path());
  auto otherDevice = std::make_shared<TFakeDevice>();
  auto otherHistory = std::make_shared<TRecordingHistory>();
  auto otherWaits = std::make_shared<TRecordingWaits>();
  auto otherPost = std::make_shared<TRecordingPostProcessor>(Q(scanDir));
  auto other = std::make_unique<TFolderScanThread>(
      nullptr, otherDevice, 500, Q(scanDir), otherHistory,
      TFolderScanServices{otherPost, nullptr, nullptr, otherWaits});
  other->Initialize();
  platform::SetProgramFolder(program.path());
  Drop("r.txt", "r");
  scanner->SetStepHookForTests([&](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep == TFolderScanThread::TScanStep::ssBeforeDevice) other->RunPass();
  });
  scanner->RunPass();
  other->RunPass();
  const auto otherPrints = [&](const char* AName) {
    return std::count_if(otherDevice->Prints.begin(), otherDevice->Prints.end(),
                         [&](const auto& p) { return p.Name == QLatin1StringView(AName); });
  };
  EXPECT_EQ(PrintsOf("r.txt") + otherPrints("r.txt"), 1);
  EXPECT_EQ(PrintsOf("r.txt"), 1);
  EXPECT_EQ(otherHistory->Count(QStringLiteral("Folderul de bonuri ") + Q(scanDir) +
                                QStringLiteral(" este folosit de un alt program de scanare a "
                                               "bonurilor; nu se tipareste nimic din el.")),
            1);
  // Once the first has ended, the second takes the folder over.
  scanner->SetStepHookForTests({});
  scanner.reset();
  Drop("s.txt", "s");
  other->RunPass();
  other->RunPass();
  EXPECT_EQ(otherPrints("s.txt"), 1);
  EXPECT_EQ(otherPrints("r.txt"), 0);
}

TEST_F(ScanSafetyTest, ASecondScannerOnTheSameJournalPrintsNothingUntilTheFirstEnds) {
  Start();
  auto otherDevice = std::make_shared<TFakeDevice>();
  auto otherHistory = std::make_shared<TRecordingHistory>();
  auto otherWaits = std::make_shared<TRecordingWaits>();
  auto other = std::make_unique<TFolderScanThread>(
      nullptr, otherDevice, 500, Q(scanDir), otherHistory,
      TFolderScanServices{post, nullptr, nullptr, otherWaits});
  other->Initialize();
  Drop("r.txt", "r");
  other->RunPass();
  other->RunPass();
  EXPECT_TRUE(otherDevice->Prints.empty());
  EXPECT_FALSE(other->JournalLoaded());
  EXPECT_EQ(otherHistory->Count("Lista bonurilor trimise nu poate fi citita: lista este folosita "
                                "de un alt program de scanare a bonurilor"),
            1);
  EXPECT_EQ(otherWaits->Interruptible, (std::vector<std::uint32_t>{5000, 5000}));
  scanner->RunPass();
  EXPECT_EQ(PrintsOf("r.txt"), 1);
  // Once the first has ended, the second takes over with its journal.
  Drop("r.txt", "r");  // the same receipt again is a new file (MUTAT)
  scanner.reset();
  Drop("s.txt", "s");
  other->RunPass();
  EXPECT_TRUE(other->JournalLoaded());
  other->RunPass();
  EXPECT_EQ(otherDevice->Prints.size(), 2u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
