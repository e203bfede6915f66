// The process killed at each point of the road of one receipt: after a
// restart the receipt is never printed a second time.
#include "app/services/intake/folder_scan_thread.h"

#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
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

enum class TKillPoint { None, AfterSent, InsideDevice, AfterAnswers, AfterMoved };

// A device whose paper is a file: one line per receipt printed, on disk
// before the call returns.
class TPaperDevice : public TFakeDevice {
 public:
  TPaperDevice(fs::path APaper, TKillPoint AKill) : FPaper(std::move(APaper)), FKill(AKill) {}
  TFiscalOperationResult ProcessReceiptFile(const QString& APath,
                                            TFiscalReceiptProcessInfo& AInfo) override {
    if (FKill == TKillPoint::AfterSent) ::raise(SIGKILL);
    const int fd = ::open(FPaper.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::string line = QFileInfo(APath).fileName().toStdString() + "\n";
    (void)!::write(fd, line.data(), line.size());
    ::fsync(fd);
    ::close(fd);
    if (FKill == TKillPoint::InsideDevice) ::raise(SIGKILL);
    return TFakeDevice::ProcessReceiptFile(APath, AInfo);
  }

 private:
  fs::path FPaper;
  TKillPoint FKill;
};

// Post-processing that writes an answer, records OK, moves, records MUTAT,
// and can die between those steps.
class TKillingPostProcessor : public TRecordingPostProcessor {
 public:
  TKillingPostProcessor(fs::path AScan, TKillPoint AKill)
      : TRecordingPostProcessor(Q(AScan)), FScan(std::move(AScan)), FKill(AKill) {}
  void PostProcess(const TTakenFileRef& AFile, const QString& AKey, const TReceiptOutcome& AOutcome,
                   TSentReceiptsJournal& AJournal, QString& ALastMoveRetryKey) override {
    const QString& APath = AFile.Path;
    Posts.push_back({APath, AKey, AOutcome, AFile});
    const QString name = QFileInfo(APath).fileName();
    WriteFileBytes(FScan / "BonANSWER" / name.toStdString(), AOutcome.Ok ? "BONOK=1" : "BONOK=0");
    AJournal.SetState(AKey, name,
                      AOutcome.Ok ? TSentReceiptState::srsDoneOk : TSentReceiptState::srsDoneError);
    if (FKill == TKillPoint::AfterAnswers) ::raise(SIGKILL);
    QString dest;
    if (!MoveToResultFolder(AFile, AOutcome.Ok, dest)) {
      ALastMoveRetryKey = AKey;
      return;
    }
    AJournal.SetState(AKey, name, TSentReceiptState::srsMoved);
    if (FKill == TKillPoint::AfterMoved) ::raise(SIGKILL);
    CopyToIstoric(dest);
  }

 private:
  fs::path FScan;
  TKillPoint FKill;
};

struct KillRow {
  const char* Name;
  TKillPoint Kill;
  int PrintedBeforeKill;  // lines on the paper when the process died
  bool AnsweredInterrupted;
  const char* Dest;
};

class CrashRecoveryTest : public ::testing::TestWithParam<KillRow> {
 protected:
  testsupport::ScopedProgramFolder program;
  fs::path scanDir = program.path() / "Bonuri";
  fs::path paper = program.path() / "paper.txt";

  int PaperLines(const std::string& name) {
    if (!fs::exists(paper)) return 0;
    const std::string text = ReadFileBytes(paper);
    int n = 0;
    for (size_t at = 0; (at = text.find(name + "\n", at)) != std::string::npos; at += name.size())
      ++n;
    return n;
  }

  // Runs passes until the process is killed; true when it was.
  bool RunUntilKilled(TKillPoint AKill) {
    const pid_t pid = intaketest::ForkQuiet();
    if (pid == 0) {
      auto device = std::make_shared<TPaperDevice>(paper, AKill);
      auto post = std::make_shared<TKillingPostProcessor>(scanDir, AKill);
      auto waits = std::make_shared<TRecordingWaits>();
      TFolderScanThread scanner(nullptr, device, 500, Q(scanDir), nullptr,
                                TFolderScanServices{post, nullptr, nullptr, waits});
      scanner.Initialize();
      for (int i = 0; i < 5; ++i) scanner.RunPass();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
};

TEST_P(CrashRecoveryTest, NeverPrintsTwiceAfterARestart) {
  const KillRow& row = GetParam();
  fs::create_directories(scanDir);
  WriteFileBytes(scanDir / "a.txt", "S^Paine^100^1000^buc^1^1\r\n");
  WriteFileBytes(scanDir / "b.txt", "S^Lapte^100^700^buc^1^1\r\n");
  ASSERT_TRUE(RunUntilKilled(row.Kill));
  EXPECT_EQ(PaperLines("a.txt"), row.PrintedBeforeKill);

  // The restart.
  auto device = std::make_shared<TPaperDevice>(paper, TKillPoint::None);
  auto post = std::make_shared<TKillingPostProcessor>(scanDir, TKillPoint::None);
  auto waits = std::make_shared<TRecordingWaits>();
  TFolderScanThread scanner(nullptr, device, 500, Q(scanDir), nullptr,
                            TFolderScanServices{post, nullptr, nullptr, waits});
  scanner.Initialize();
  for (int i = 0; i < 4; ++i) scanner.RunPass();

  EXPECT_EQ(PaperLines("a.txt"), row.PrintedBeforeKill);
  EXPECT_EQ(PaperLines("b.txt"), 1);
  EXPECT_FALSE(fs::exists(scanDir / "a.txt"));
  EXPECT_TRUE(fs::exists(scanDir / row.Dest / "a.txt"));
  EXPECT_TRUE(fs::exists(scanDir / "BonOK" / "b.txt"));
  bool interrupted = false;
  for (const TPostCall& call : post->Posts)
    interrupted |= call.Path == Q(scanDir / "a.txt") && !call.Outcome.Ok;
  EXPECT_EQ(interrupted, row.AnsweredInterrupted);
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, CrashRecoveryTest,
    ::testing::Values(KillRow{"AfterSent", TKillPoint::AfterSent, 0, true, "BonERR"},
                      KillRow{"InsideDevice", TKillPoint::InsideDevice, 1, true, "BonERR"},
                      KillRow{"AfterAnswers", TKillPoint::AfterAnswers, 1, false, "BonOK"},
                      KillRow{"AfterMoved", TKillPoint::AfterMoved, 1, false, "BonOK"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace VORNAK_UNITY_ID
}  // namespace
