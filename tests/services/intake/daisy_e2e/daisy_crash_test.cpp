// The program killed (SIGKILL) at each point of the road of a receipt, on
// the real Daisy route: the scan thread and the device object run in a
// child process that dies; the register emulator lives in this process and
// keeps what it printed. Started again (connecting to the register anew),
// the program never prints the receipt a second time, answers it with its
// own numbers, and the receipt behind it prints once. When the sales
// program, seeing the answer, hands the next customer's identical receipt
// over under the same name before the restart, that one prints too.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"
#include "tests/services/intake/fork_quiet.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;

enum class TKillPoint {
  AfterSent,         // "TRIMIS" saved, nothing sent to the register yet
  AtSale,            // the register took the file's sale: the receipt is open
  AtPayment,         // the register took the payment: the receipt is open
  AtClose,           // the register closed the receipt
  AfterPrintedSaved, // printed saved with its numbers, no answer yet
  AfterAnswer,       // the "BonANSWER" answer written, under its staged name
  AfterAnswers,      // every answer written under its staged name, the journal not told yet
  AfterOk,           // the journal says answered, the answers not yet under their names
  AfterPlaced,       // every answer under its name, the file still in the folder
  FirstShown,        // the first step at which an answer stands under its name
  AfterMove,         // in "BonOK"; "MUTAT" kept for the next receipt's save (one waits)
};

struct TKillCase {
  const char* Name;
  TKillPoint Point;
  const char* StateAtKill;  // the first receipt's journal state when the child died
  int PrintedAtKill;        // the first receipt on the register when the child died
  bool OpenAtKill;
  // The sales program read the answer and handed the next customer's
  // identical receipt over under the same name before the restart.
  bool NextCustomer;
  // It took the answers it read away first.
  bool AnswersTaken = false;
};

const TKillCase kKillCases[] = {
    {"after sent", TKillPoint::AfterSent, "TRIMIS", 0, false, false},
    {"at the payment", TKillPoint::AtPayment, "TRIMIS", 0, true, false},
    {"at the close", TKillPoint::AtClose, "TRIMIS", 1, false, false},
    {"printed saved", TKillPoint::AfterPrintedSaved, "OK", 1, false, false},
    {"after the answer", TKillPoint::AfterAnswer, "OK", 1, false, false},
    {"after the answers", TKillPoint::AfterAnswers, "OK", 1, false, false},
    {"after OK", TKillPoint::AfterOk, "OK", 1, false, false},
    {"after the answers placed", TKillPoint::AfterPlaced, "OK", 1, false, false},
    // The second receipt waits: the move goes with its save, and a stop
    // before it leaves the first answered and placed.
    {"after the move", TKillPoint::AfterMove, "OK", 1, false, false},
    {"after the answers placed, the next customer", TKillPoint::AfterPlaced, "OK", 1, false, true},
    {"after the move, the next customer", TKillPoint::AfterMove, "OK", 1, false, true},
    // The reproduced fault: killed as soon as an answer stood under its
    // name; the sales program read it, took it away and handed over the
    // next customer's identical receipt. The journal's mark came first.
    {"the first answer read and taken, the next customer", TKillPoint::FirstShown, "OK", 1, false,
     true, true},
};

class DaisyKilledProcess : public DaisyIntakeTest {
 protected:
  // The child's side: connects, hooks the kill point, runs the scan. Never
  // returns. It never touches the emulator (its lock may have been held at
  // the fork).
  [[noreturn]] void RunUntilKilled(TKillPoint APoint, int AStartPipe) {
    char go = 0;
    (void)!::read(AStartPipe, &go, 1);
    if (!FDevice.Connect(Settings()).Success) ::_exit(4);
    Start();
    thread->SetStepHookForTests([APoint](TFolderScanThread::TScanStep AStep, const QString&) {
      if (APoint == TKillPoint::AfterSent && AStep == TFolderScanThread::TScanStep::ssBeforeDevice)
        ::raise(SIGKILL);
    });
    using TStep = TReceiptPostProcessor::TPostStep;
    const std::map<TKillPoint, TStep> at = {
        {TKillPoint::AfterPrintedSaved, TStep::psJournalPrinted},
        {TKillPoint::AfterAnswer, TStep::psAnswerWritten},
        {TKillPoint::AfterAnswers, TStep::psCompatibleWritten},
        {TKillPoint::AfterOk, TStep::psJournalDone},
        {TKillPoint::AfterPlaced, TStep::psAnswersPlaced},
        {TKillPoint::AfterMove, TStep::psMoved},
    };
    if (const auto it = at.find(APoint); it != at.end())
      post->SetStepHookForTests([step = it->second](TStep AStep) {
        if (AStep == step) ::raise(SIGKILL);
      });
    if (APoint == TKillPoint::FirstShown)
      post->SetStepHookForTests([this](TStep) {
        for (const fs::path& p : {scan / "BonANSWER" / "bon1.txt", prog / "Raspuns" / "bon1.txt",
                                  shop / "Raspuns" / "bon1.txt"})
          if (fs::exists(p)) ::raise(SIGKILL);
      });
    Passes(4);
    ::_exit(3);  // never killed
  }

  // A register and a shop as on a fresh day: no program running, nothing
  // sent, no answers, an empty scan folder.
  void AFreshDay() {
    FreshRegister();
    thread.reset();
    post.reset();
    for (const char* name : {"bonuri_trimise.txt", "Raspuns", "Istoric"}) fs::remove_all(prog / name);
    fs::remove_all(shop);
    fs::create_directories(scan);
  }

  // Runs the program in a child process until the register, having
  // carried out ACommand, kills it (SIGKILL); the register's commands as it
  // serves them afterwards.
  void KilledByTheRegisterAfter(std::uint8_t ACommand, int ANth = 1) {
    FDevice.Disconnect();
    int startPipe[2];
    ASSERT_EQ(::pipe(startPipe), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = intaketest::ForkQuiet();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(startPipe[1]);
      RunUntilKilled(TKillPoint::AtSale, startPipe[0]);
    }
    ::close(startPipe[0]);
    auto seen = std::make_shared<int>(0);
    AfterCommand(ACommand, [child, seen, ANth](testsupport::DaisyDevice&, testsupport::DaisyDeviceState&) {
      if (++*seen == ANth) ::kill(child, SIGKILL);
    });
    ASSERT_EQ(::write(startPipe[1], "g", 1), 1);
    ::close(startPipe[1]);
    int status = 0;
    ASSERT_TRUE(intaketest::WaitChild(child, status));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    FreshCommands();
  }
};

// The program killed once the register took the file's sale; the cashier
// voids the program's stuck receipt and rings a sale of the file's total by
// hand: another article, and the register's copy of that receipt shows no
// sale line the program can read (a count and a total alone); or the file's
// very article, on a register that gives the void a document number (the
// program cannot know where its receipt stood among the documents: the
// void of the file's sale makes the hand receipt never the file's). Started
// again, the hand receipt is never taken for the file: not answered with
// its number, the file "interrupted" and never sent again; the receipt
// behind it prints once.
TEST_F(DaisyKilledProcess, AHandReceiptOfTheSameTotalAfterItsReceiptWasVoidedIsNeverTheFile) {
  struct Case {
    const char* name;
    bool voidsNumbered;
    const char* handSale;
    bool copyWithoutSaleLine;
    const char* next;
  };
  const Case cases[] = {
      {"another article, its copy without the sale line", false, "PAINE", true,
       "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7"},
      {"the file's very article, the void numbered", true, "Apa plata", false,
       "BONOK=1\r\nNRBON=43\r\nNRDOC=103\r\nNRZ=7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AFreshDay();
    State([&](testsupport::DaisyDeviceState& s) { s.voidsAreDocuments = c.voidsNumbered; });
    WriteFileBytes(scan / "bon1.txt", kReceipt);
    WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
    const QString key1 = intaketest::FileKey(scan / "bon1.txt");
    KilledByTheRegisterAfter(58);
    EXPECT_EQ(StateOnDisk(key1), "TRIMIS");
    ASSERT_TRUE(Open());
    State([&](testsupport::DaisyDeviceState& s) {
      ASSERT_TRUE(s.voidOpenReceiptByHand());
      s.ringSaleByHand(c.handSale, kReceiptHundredths);  // receipt 42
      if (!c.copyWithoutSaleLine) return;
      std::vector<std::string>& lines = s.journal.back().lines;
      const auto sale = std::find_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.rfind(c.handSale, 0) == 0; });
      ASSERT_NE(sale, lines.end());
      lines.erase(sale);
    });

    Connect();
    Start();
    Passes(5);

    EXPECT_FALSE(Open());
    EXPECT_EQ(Cancels(), 0);
    const std::string answer = Compatible("bon1.txt");
    EXPECT_EQ(answer.find("NRBON=42"), std::string::npos) << answer;
    // Her void, where the register shows it; else nothing tells more than
    // the stop that cut the file.
    EXPECT_EQ(answer, c.voidsNumbered ? intaketest::InterruptedAnswer(intaketest::kWhyVoidAtTill)
                                      : "BONOK=0\r\nERRCODE=\r\nERRINFO=" + intaketest::kInterrupted);
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon1.txt"));
    EXPECT_EQ(StateOnDisk(key1), "MUTAT");
    EXPECT_EQ(Printed(), 0);
    EXPECT_EQ(FEmulator.executions(48), 1);  // since the restart: the next receipt's open only
    EXPECT_EQ(Printed(kOtherHundredths), 1);
    EXPECT_EQ(Compatible("bon2.txt"), c.next);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
    thread.reset();
  }
}

// The program killed once the register had answered a sale on its
// receipt: right after the second sale, or the payment. While it is down
// the cashier voids the stuck receipt, which held the file's sales, and
// opens one of her own, nothing sold yet; her register's voids take a
// document number or not. Started again, that empty receipt is hers, not
// the program's: never cancelled, sold into or closed by it; the file is
// answered "interrupted" and never sent again; the next file waits until
// she has closed hers, then prints once.
TEST_F(DaisyKilledProcess, HerEmptyReceiptAfterSheVoidedTheProgramsIsNeverTakenForItOnceASaleWasAnswered) {
  struct Case {
    const char* name;
    std::uint8_t command;
    int nth;
    bool voidsNumbered;
  };
  const Case cases[] = {{"the second sale", 58, 2, false},
                        {"the payment", 53, 1, false},
                        {"the second sale, voids numbered", 58, 2, true},
                        {"the payment, voids numbered", 53, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AFreshDay();
    State([&](testsupport::DaisyDeviceState& s) { s.voidsAreDocuments = c.voidsNumbered; });
    WriteFileBytes(scan / "bon1.txt", kTwoSales);
    const QString key1 = intaketest::FileKey(scan / "bon1.txt");
    KilledByTheRegisterAfter(c.command, c.nth);
    ASSERT_TRUE(Open());
    State([](testsupport::DaisyDeviceState& s) {
      ASSERT_TRUE(s.voidOpenReceiptByHand());
      ASSERT_TRUE(s.openReceiptByHand());
    });
    WriteFileBytes(scan / "bon2.txt", kOtherReceipt);

    Connect();
    Start();
    Passes(5);
    EXPECT_TRUE(Open()) << "her receipt closed or cancelled";
    EXPECT_EQ(Cancels(), 0);
    for (const std::uint8_t into : {std::uint8_t(48), std::uint8_t(58), std::uint8_t(53), std::uint8_t(56)})
      EXPECT_EQ(FEmulator.executions(into), 0) << "command " << int(into) << " while her receipt was open";
    const std::string answer = Compatible("bon1.txt");
    EXPECT_TRUE(intaketest::IsInterruptedAnswer(answer)) << answer;
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon1.txt"));
    EXPECT_EQ(StateOnDisk(key1), "MUTAT");
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon2.txt"));

    // She sells and closes her receipt: the next file goes, the first never.
    State([](testsupport::DaisyDeviceState& s) {
      ASSERT_TRUE(s.sellByHand("CEAI", 300));
      ASSERT_TRUE(s.closeOpenReceiptByHand());
    });
    Passes(3);
    EXPECT_EQ(Printed(kOtherHundredths), 1);
    EXPECT_EQ(Compatible("bon2.txt").rfind("BONOK=1\r\n", 0), 0u) << Compatible("bon2.txt");
    EXPECT_EQ(Printed(kTwoSalesHundredths), 0);
    EXPECT_FALSE(Open());
    thread.reset();
  }
}

// The program killed as the register takes the file's sale, or closes its
// receipt; the sales program, seeing no answer, deletes the file while the
// program is down. Started again, the receipt is judged from the copy kept
// of it and answered under its name: printed, with its own numbers; or,
// its receipt left open and voided by the program, not printed and never
// sent again. The next customer's file of the same name and content prints
// as its own.
TEST_F(DaisyKilledProcess, AFileDeletedWhileTheProgramIsDownIsAnsweredAndTheNextOfItsNamePrints) {
  for (const std::uint8_t killedAt : {std::uint8_t(58), std::uint8_t(56)}) {
    SCOPED_TRACE(testing::Message() << "killed after " << int(killedAt));
    const bool closed = killedAt == 56;
    AFreshDay();
    WriteFileBytes(scan / "bon1.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon1.txt");
    KilledByTheRegisterAfter(killedAt);
    ASSERT_EQ(StateOnDisk(key), "TRIMIS");
    ASSERT_EQ(Printed(), closed ? 1 : 0);
    fs::remove(scan / "bon1.txt");

    Connect();
    Start();
    Passes(3);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Printed(), closed ? 1 : 0);
    EXPECT_EQ(Cancels(), closed ? 0 : 1);
    if (closed) {
      EXPECT_EQ(Compatible("bon1.txt"), kPrinted42);
      EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon1.txt"), kReceipt);
    } else {
      EXPECT_EQ(Compatible("bon1.txt").rfind("BONOK=0\r\n", 0), 0u) << Compatible("bon1.txt");
      EXPECT_EQ(ReadFileBytes(scan / "BonERR" / "bon1.txt").rfind(kReceipt, 0), 0u);
    }
    // The next customer's, of the same name and content.
    RenameOver("bon1.txt", kReceipt);
    Passes(2);
    EXPECT_EQ(Printed(), closed ? 2 : 1);
    EXPECT_EQ(Compatible("bon1.txt"), closed ? "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7" : kPrinted42);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
    thread.reset();
  }
}

// The program killed as the register closes the file's receipt, or takes
// its sale; while it is down, the sales program, seeing no answer, puts the
// next customer's receipt (another one) under the same name. Started again:
// the first receipt is printed once (the program's own receipt left open
// voided by it, never sent again) and, its name another file's, recorded in
// the journal with a toast; the next customer's prints once and is
// answered under the name with its own number.
TEST_F(DaisyKilledProcess, TheNextCustomersReceiptUnderItsNameWhileDownGetsTheName) {
  for (const std::uint8_t killedAt : {std::uint8_t(56), std::uint8_t(58)}) {
    SCOPED_TRACE(testing::Message() << "killed after " << int(killedAt));
    const bool closed = killedAt == 56;
    AFreshDay();
    WriteFileBytes(scan / "bon1.txt", kReceipt);
    KilledByTheRegisterAfter(killedAt);
    ASSERT_EQ(Printed(), closed ? 1 : 0);
    RenameOver("bon1.txt", kOtherReceipt);

    Connect();
    Start();
    Passes(4);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Printed(), closed ? 1 : 0);
    EXPECT_EQ(Printed(kOtherHundredths), 1);
    EXPECT_EQ(Compatible("bon1.txt"),
              closed ? "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7" : "BONOK=1\r\nNRBON=42\r\nNRDOC=101\r\nNRZ=7");
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon1.txt"), kOtherReceipt);
    const std::string journal = ReadFileBytes(prog / "bonuri_trimise.txt");
    EXPECT_NE(journal.find(closed ? "\tbon1.txt\tNR=42;DOC=101;Z=7;FP=1;NANS=1" : "NANS=1"), std::string::npos)
        << journal;
    EXPECT_NE(toasts->WithTitle(closed ? QStringLiteral("Bon tiparit fara raspuns")
                                       : QStringLiteral("Bon intrerupt fara raspuns")),
              nullptr);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
    thread.reset();
  }
}

TEST_F(DaisyKilledProcess, NeverPrintsAReceiptTwiceAfterARestart) {
  for (const TKillCase& c : kKillCases) {
    SCOPED_TRACE(c.Name);
    AFreshDay();
    WriteFileBytes(scan / "bon1.txt", kReceipt);
    WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
    const QString key1 = intaketest::FileKey(scan / "bon1.txt");
    const QString key2 = intaketest::FileKey(scan / "bon2.txt");
    // Each run of the program opens the register itself.
    FDevice.Disconnect();

    int startPipe[2];
    ASSERT_EQ(::pipe(startPipe), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = intaketest::ForkQuiet();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(startPipe[1]);
      RunUntilKilled(c.Point, startPipe[0]);
    }
    ::close(startPipe[0]);
    // The register itself stops the host at its two points.
    if (c.Point == TKillPoint::AtPayment || c.Point == TKillPoint::AtClose)
      AfterCommand(c.Point == TKillPoint::AtPayment ? 53 : 56,
                   [child](testsupport::DaisyDevice&, testsupport::DaisyDeviceState&) { ::kill(child, SIGKILL); });
    ASSERT_EQ(::write(startPipe[1], "g", 1), 1);
    ::close(startPipe[1]);
    int status = 0;
    ASSERT_TRUE(intaketest::WaitChild(child, status));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    FreshCommands();

    EXPECT_EQ(StateOnDisk(key1), c.StateAtKill);
    EXPECT_EQ(Printed(), c.PrintedAtKill);
    EXPECT_EQ(Printed(kOtherHundredths), 0);
    EXPECT_EQ(Open(), c.OpenAtKill);
    std::map<fs::path, std::string> atKill;
    if (!c.NextCustomer)
      for (const fs::path& p : {scan / "BonANSWER" / "bon1.txt", prog / "Raspuns" / "bon1.txt",
                                shop / "Raspuns" / "bon1.txt"})
        if (fs::exists(p)) atKill[p] = ReadFileBytes(p);
    if (c.NextCustomer) {
      // The sales program read the first customer's answer; the next one
      // buys the same.
      const fs::path read = c.AnswersTaken ? [&] {
        for (const fs::path& p : {scan / "BonANSWER" / "bon1.txt", prog / "Raspuns" / "bon1.txt",
                                  shop / "Raspuns" / "bon1.txt"})
          if (fs::exists(p)) return p;
        return fs::path();
      }() : shop / "Raspuns" / "bon1.txt";
      ASSERT_FALSE(read.empty());
      if (read.parent_path() == scan / "BonANSWER")
        EXPECT_NE(ReadFileBytes(read).find("nFNum=42\r\n"), std::string::npos);
      else
        EXPECT_EQ(ReadFileBytes(read), kPrinted42);
      if (c.AnswersTaken)
        for (const fs::path& p : {scan / "BonANSWER" / "bon1.txt", prog / "Raspuns" / "bon1.txt",
                                  shop / "Raspuns" / "bon1.txt"})
          fs::remove(p);
      RenameOver("bon1.txt", kReceipt);
    }

    Connect();
    Start();
    Passes(5);

    EXPECT_FALSE(Open());
    EXPECT_EQ(Printed(), c.NextCustomer ? 2 : 1);
    EXPECT_EQ(Printed(kOtherHundredths), 1);
    EXPECT_EQ(LastReceipt(), c.NextCustomer ? 44 : 43);
    // A receipt left open by the kill is the program's own: voided by it.
    EXPECT_EQ(Cancels(), c.OpenAtKill ? 1 : 0);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon1.txt"), kReceipt);
    EXPECT_FALSE(fs::exists(scan / "BonERR" / "bon1.txt"));
    if (c.NextCustomer) {
      EXPECT_EQ(Compatible("bon1.txt"), "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7");
      EXPECT_EQ(Compatible("bon2.txt"), "BONOK=1\r\nNRBON=44\r\nNRDOC=103\r\nNRZ=7");
    } else {
      EXPECT_EQ(Compatible("bon1.txt"), kPrinted42);
      EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon1.txt"), kPrinted42);
      EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "bon1.txt").find("nFNum=42\r\n"), std::string::npos);
      EXPECT_EQ(Compatible("bon2.txt"), "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7");
      // Moved by the restart, or before the kill (then answered and placed
      // as at the kill).
      EXPECT_EQ(StateOnDisk(key1), c.Point == TKillPoint::AfterMove ? "OK" : "MUTAT");
      // No answer once written ever changes.
      for (const auto& [path, text] : atKill) EXPECT_EQ(ReadFileBytes(path), text) << path;
    }
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon2.txt"), kOtherReceipt);
    EXPECT_EQ(StateOnDisk(key2), "MUTAT");
    thread.reset();
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
