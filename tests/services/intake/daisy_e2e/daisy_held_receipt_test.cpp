// Receipts whose outcome the Daisy register left open for a while, on the
// real route (the scan thread, the post-processing, the device object, the
// register emulator on a pseudo-terminal): the file touched or handed over
// again meanwhile stays that receipt until it is answered; a receipt the
// cashier opened at the till after the program's attempt is never voided by
// it; a receipt the program cancelled itself is sent again and answered with
// its own number; a receipt of another total rung at the till is never
// taken for the file's; and a receipt the program left open when the
// register fell silent is voided by the program once it answers again.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDevice;
using testsupport::DaisyDeviceState;
using testsupport::DaisyFault;
using testsupport::kDaisyUntilCleared;

enum class TChange { Touched, RenamedOver, GoneForAPass };

const char* ChangeName(TChange AChange) {
  switch (AChange) {
    case TChange::Touched: return "touched";
    case TChange::RenamedOver: return "renamed over";
    case TChange::GoneForAPass: return "gone for a pass";
  }
  return "?";
}

// As "touch" does: the file's times set to now.
void Touch(const fs::path& AFile) {
  const struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, AFile.c_str(), now, 0), 0);
}

class DaisyHeldReceiptTest : public DaisyIntakeTest {
 protected:
  // The device's article and department caches made ready for kReceipt by
  // one print, then the register afresh (its articles kept): the next print
  // sends nothing before its open but the readiness status (113).
  void WarmUpCaches() {
    FreshRegister();
    const fs::path file = root.path() / "warm.txt";
    WriteFileBytes(file, kReceipt);
    TFiscalReceiptProcessInfo info;
    ASSERT_TRUE(FDevice.ProcessReceiptFile(Q(file), info).Success) << info.ErrorMessage.toStdString();
    FreshRegister();
  }

  // The file's receipt printed once, answered with its own number, moved
  // to "BonOK", nothing left in the folder.
  void ExpectPrintedOnceAs(int ANumber, const char* AName = "bon.txt") {
    EXPECT_EQ(Printed(), 1);
    const std::string answer = Compatible(AName);
    EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=" + std::to_string(ANumber) + "\r\n", 0), 0u) << answer;
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / AName), kReceipt);
    EXPECT_FALSE(fs::exists(scan / AName));
  }
  // Once answered, the same content under the same name is a new receipt:
  // it prints, with the next number.
  void ExpectTheSameAgainPrintsAnew(int APrinted) {
    RenameOver("bon.txt", kReceipt);
    Passes(2);
    EXPECT_EQ(Printed(), APrinted + 1);
    const std::string answer = Compatible("bon.txt");
    EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=" + std::to_string(LastReceipt()) + "\r\n", 0), 0u) << answer;
    EXPECT_FALSE(fs::exists(scan / "bon.txt"));
  }
  // The close carried out, its answer garbled, and the counters read after
  // it refused by the link: the outcome is left to the next look. (A
  // garbled answer and a refused frame fail at once; silence would only
  // take longer.)
  void LoseTheCloseAnswerAndTheCounters() {
    FEmulator.addCommandFault(56, DaisyFault::AnswerLost(true), kDaisyUntilCleared);
    AfterCommand(56, [](DaisyDevice& d, DaisyDeviceState&) {
      d.addCommandFault(113, DaisyFault::Nak(), kDaisyUntilCleared);
    });
  }
};

// The sales program, seeing no answer yet, touches the file or hands the
// same content over again under its name while the register is still
// printing it (at a sale, at the close; the register answers late): printed
// once, moved as the printed receipt. Answered, the same content under the
// name prints anew.
TEST_F(DaisyHeldReceiptTest, HandedOverAgainWhileTheRegisterPrintsItIsPrintedOnce) {
  Connect();
  for (const std::uint8_t cmd : {58, 56}) {
    for (const TChange change : {TChange::Touched, TChange::RenamedOver}) {
      SCOPED_TRACE(testing::Message() << "at " << int(cmd) << ", " << ChangeName(change));
      FreshRegister();
      StartAfresh();
      WriteFileBytes(scan / "bon.txt", kReceipt);
      const fs::path file = scan / "bon.txt";
      AfterCommand(cmd, [this, change, file](DaisyDevice&, DaisyDeviceState&) {
        if (change == TChange::Touched)
          Touch(file);
        else
          RenameOver("bon.txt", kReceipt);
        // The register answers a while after the file was handed over
        // (a file stamped in the tick of the answer counts as put there
        // after it).
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      });
      Passes(1);
      FreshCommands();
      Passes(2);
      ExpectPrintedOnceAs(42);
      EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
      ExpectTheSameAgainPrintsAnew(1);
    }
  }
}

// The close carried out, its answer lost: held back. Meanwhile the file is
// touched, handed over again under its name, or away for a pass (then
// judged from its copy while away, answered under its name, and known when
// back). The register back, its last receipt is the file's: printed once,
// never sent again. Answered, the same content under the name prints anew.
TEST_F(DaisyHeldReceiptTest, HeldBackAndHandedOverAgainIsPrintedOnce) {
  Connect();
  for (const TChange change : {TChange::Touched, TChange::RenamedOver, TChange::GoneForAPass}) {
    SCOPED_TRACE(ChangeName(change));
    FreshRegister();
    StartAfresh();
    LoseTheCloseAnswerAndTheCounters();
    WriteFileBytes(scan / "bon.txt", kReceipt);
    Passes(1);
    ASSERT_EQ(Printed(), 1);
    ASSERT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
    RegisterBack();
    if (change == TChange::Touched) {
      Touch(scan / "bon.txt");
    } else if (change == TChange::RenamedOver) {
      RenameOver("bon.txt", kReceipt);
    } else {
      fs::rename(scan / "bon.txt", shop / "bon.txt");
      Passes(1);
      const std::string answer = Compatible("bon.txt");
      EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << answer;
      fs::rename(shop / "bon.txt", scan / "bon.txt");
    }
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(2);
    ExpectPrintedOnceAs(42);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    ExpectTheSameAgainPrintsAnew(1);
  }
}

// The close carried out, its answer lost; the cashier opens a receipt at
// the till before the register can be asked. Running or after a restart,
// the file is answered printed with its own number; the cashier's receipt
// is never voided and the file never printed a second time.
TEST_F(DaisyHeldReceiptTest, TheCashiersOpenReceiptIsNeitherVoidedNorTakenForTheFiles) {
  Connect();
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "running");
    FreshRegister();
    StartAfresh();
    LoseTheCloseAnswerAndTheCounters();
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(1);
    ASSERT_EQ(Printed(), 1);
    EXPECT_EQ(StateOnDisk(key), "REPARABIL");
    RegisterBack();
    State([](DaisyDeviceState& s) {
      s.fiscalReceiptOpen = true;  // the cashier's receipt, one sale rung
      s.receiptLines = {"HAND PAINE 3.50"};
    });
    if (restart) Start();
    Passes(3);
    ExpectPrintedOnceAs(42);
    EXPECT_EQ(Compatible("bon.txt"), kPrinted42);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Cancels(), 0);
    EXPECT_TRUE(Open());
    EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.receiptLines; }), std::vector<std::string>{"HAND PAINE 3.50"});
  }
}

// Paper out at the sale: the program cancels its receipt, the register
// confirms. A sale rung by hand before the retry moves the counters. The
// file is not issued: sent again once the paper is back (running, or after
// a restart), printed once, answered with its own number, never the hand
// sale's.
TEST_F(DaisyHeldReceiptTest, CancelledForPaperThenASaleByHandIsSentAgainWithItsOwnNumber) {
  Connect();
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "after a restart" : "running");
    FreshRegister();
    StartAfresh();
    // The paper ends with the first sale: refused, the receipt open.
    FEmulator.setHandler(58, [](const testsupport::DaisyFrame&, DaisyDeviceState& s) {
      s.status.paperEnd(true);
      return testsupport::DaisyReply::WithStatus("", s.statusNow().commandNotPermitted());
    });
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(2);
    FreshCommands();
    EXPECT_EQ(Cancels(), 1);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Printed(), 0);
    EXPECT_EQ(StateOnDisk(key), "REPARABIL");
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
    State([](DaisyDeviceState& s) {
      s.ringSaleByHand("PAINE", 350);  // receipt 42
      s.status.paperEnd(false);
    });
    if (restart) Start();
    Passes(3);
    ExpectPrintedOnceAs(43);
    EXPECT_EQ(Compatible("bon.txt"), "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7");
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
  }
}

// Paper out at the close: the close refused for it, the program's own
// receipt still open as it left it; the program cancels it, the register
// answers the cancel: its own, not the cashier's. The file is held until
// the paper is back (running, or after a restart), then printed once with
// its own number, on registers whose voids take a document number or not;
// the next file after it.
TEST_F(DaisyHeldReceiptTest, PaperOutAtTheCloseIsPrintedOnceWhenThePaperIsBack) {
  Connect();
  for (const bool numbered : {false, true})
    for (const bool restart : {false, true}) {
      SCOPED_TRACE(testing::Message() << (numbered ? "voids numbered" : "voids not numbered")
                                      << (restart ? ", after a restart" : ", running"));
      FreshRegister();
      StartAfresh();
      State([&](DaisyDeviceState& s) { s.voidsAreDocuments = numbered; });
      BeforeCommand(56, 1, [](DaisyDeviceState& s) { s.status.paperEnd(true); });
      WriteFileBytes(scan / "bon.txt", kReceipt);
      const QString key = intaketest::FileKey(scan / "bon.txt");
      Passes(3);
      EXPECT_EQ(Cancels(), 1);
      EXPECT_FALSE(Open());
      EXPECT_EQ(Printed(), 0);
      EXPECT_EQ(StateOnDisk(key), "REPARABIL");
      EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt")) << Compatible("bon.txt");
      State([](DaisyDeviceState& s) { s.status.paperEnd(false); });
      if (restart) Start();
      WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
      Passes(4);
      ExpectPrintedOnceAs(42);
      EXPECT_EQ(Compatible("bon.txt"),
                std::string("BONOK=1\r\nNRBON=42\r\nNRDOC=") + (numbered ? "102" : "101") + "\r\nNRZ=7");
      EXPECT_EQ(Compatible("bon2.txt").rfind("BONOK=1\r\nNRBON=43\r\n", 0), 0u) << Compatible("bon2.txt");
      EXPECT_EQ(Cancels(), 1);
      EXPECT_EQ(StateOnDisk(key), "MUTAT");
    }
}

// Every frame refused by the link from the payment on (the close sent,
// never carried out) or from the sale on (the close never sent); the
// cashier voids the receipt left open and rings a sale of another total.
// On a register whose voids take no document number, the first receipt
// after the send is not the file's by its figures, but whose it is, is a
// judgement: the file is never sent again on it, and is answered
// "interrupted". On one whose journal numbers the void, the first document
// after the send is the file's receipt voided by the cashier, not by the
// program: her decision, answered "interrupted" and never sent again,
// running or after a restart. Never answered with the hand sale's number.
TEST_F(DaisyHeldReceiptTest, AnotherTotalRungAtTheTillIsNeverTakenForTheFile) {
  Connect();
  for (const bool voidsNumbered : {false, true}) {
    for (const std::uint8_t refusedFrom : {56, 53}) {
      for (const bool restart : {false, true}) {
        SCOPED_TRACE(testing::Message() << (voidsNumbered ? "voids numbered, " : "voids not numbered, ")
                                        << "refused from " << int(refusedFrom)
                                        << (restart ? ", after a restart" : ", running"));
        FreshRegister();
        StartAfresh();
        State([&](DaisyDeviceState& s) { s.voidsAreDocuments = voidsNumbered; });
        AfterCommand(refusedFrom == 56 ? 53 : 58,
                     [](DaisyDevice& d, DaisyDeviceState&) { d.addFault(DaisyFault::Nak(), kDaisyUntilCleared); });
        WriteFileBytes(scan / "bon.txt", kReceipt);
        const QString key = intaketest::FileKey(scan / "bon.txt");
        Passes(1);
        EXPECT_EQ(FEmulator.executions(56), 0);
        EXPECT_TRUE(Open());
        EXPECT_EQ(StateOnDisk(key), "REPARABIL");
        RegisterBack();
        State([](DaisyDeviceState& s) {
          ASSERT_TRUE(s.voidOpenReceiptByHand());
          s.ringSaleByHand("PAINE", 350);  // receipt 42
        });
        if (restart) Start();
        Passes(3);
        EXPECT_EQ(Cancels(), 0);
        EXPECT_FALSE(Open());
        const std::string answer = Compatible("bon.txt");
        EXPECT_EQ(answer.find("NRBON=42"), std::string::npos) << answer;
        EXPECT_EQ(Printed(), 0);
        // Her void shows where voids are numbered; else her receipt is not the file's.
        EXPECT_EQ(answer, intaketest::InterruptedAnswer(voidsNumbered ? intaketest::kWhyVoidAtTill
                                                                      : intaketest::kWhyNotTheFiles));
        EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
        EXPECT_FALSE(fs::exists(scan / "bon.txt"));
        EXPECT_EQ(StateOnDisk(key), "MUTAT");
      }
    }
  }
}

// The register falls silent from the file's first sale on; the program's
// cancel, sent into the silence, does not count, and the outcome is left to
// the register's word. Once the register answers again the program voids
// its own receipt itself, and the queue goes on with nobody at the till:
// the file is sent again and printed once with its own number (never
// answered failed), the files behind it print once each.
TEST_F(DaisyHeldReceiptTest, SilentFromASaleTheProgramVoidsItsOwnReceiptAndTheQueueGoesOn) {
  Connect();
  StartAfresh();
  AfterCommand(58, [](DaisyDevice& d, DaisyDeviceState&) { d.addFault(DaisyFault::Silence(), kDaisyUntilCleared); });
  WriteFileBytes(scan / "bon1.txt", kReceipt);
  WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
  WriteFileBytes(scan / "bon3.txt", kOtherReceipt);
  Passes(1);
  EXPECT_TRUE(Open());
  EXPECT_EQ(Cancels(), 0);
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon1.txt"));
  RegisterBack();
  Passes(6);
  EXPECT_FALSE(Open());
  EXPECT_EQ(Cancels(), 1);
  EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  EXPECT_EQ(Printed(), 1);
  EXPECT_EQ(Compatible("bon1.txt"), kPrinted42);
  EXPECT_EQ(Compatible("bon2.txt").rfind("BONOK=1\r\nNRBON=43\r\n", 0), 0u) << Compatible("bon2.txt");
  EXPECT_EQ(Compatible("bon3.txt").rfind("BONOK=1\r\nNRBON=44\r\n", 0), 0u) << Compatible("bon3.txt");
  EXPECT_EQ(Printed(kOtherHundredths), 2);
}

// A receipt stands open on the register when the file comes (on a
// register whose voids are documents): the program voids it before its
// own open, as it readies the register. The file's close is carried out,
// its answer and the counters after it lost. The void is the first
// document after the counters the program read before the send, but it is
// not the file's receipt: the file is answered printed with its own
// receipt's numbers, never sent again.
TEST_F(DaisyHeldReceiptTest, AReceiptVoidedBeforeTheFilesOpenIsNeverTakenForTheFilesVoid) {
  Connect();
  for (const bool withASale : {false, true}) {
    SCOPED_TRACE(withASale ? "a sale on the receipt voided" : "the receipt voided empty");
    FreshRegister();
    StartAfresh();
    State([&](DaisyDeviceState& s) {
      s.voidsAreDocuments = true;
      ASSERT_TRUE(s.openReceiptByHand());
      if (withASale) {
        ASSERT_TRUE(s.sellByHand("PAINE", 350));
      }
    });
    LoseTheCloseAnswerAndTheCounters();
    WriteFileBytes(scan / "bon.txt", kReceipt);
    Passes(1);
    ASSERT_EQ(Cancels(), 1);
    ASSERT_EQ(Printed(), 1);
    ASSERT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
    RegisterBack();
    Passes(3);
    ExpectPrintedOnceAs(42);
    EXPECT_EQ(Compatible("bon.txt"), "BONOK=1\r\nNRBON=42\r\nNRDOC=102\r\nNRZ=7");
    EXPECT_EQ(Cancels(), 1);
  }
}

// The line goes down as the file's open (48) goes out, never carried out,
// and the program cannot clean up; the cashier opens a receipt of her own
// at the till meanwhile and sells on it: of another amount than the file's,
// or of the file's own amount. The register tells the open receipt's sales
// count and amount: hers (the open never reached the register, no sale of
// the file sent), never voided by the program, running or after a restart,
// and the file waits. Once she closes her receipt, the file is sent again
// and printed once with its own number.
TEST_F(DaisyHeldReceiptTest, TheCashiersReceiptOpenedInAnOutageIsNeverVoided) {
  Connect();
  for (const std::int64_t her : {std::int64_t{350}, kReceiptHundredths}) {
    for (const bool restart : {false, true}) {
      SCOPED_TRACE(testing::Message() << "her sale " << her << (restart ? ", after a restart" : ", running"));
      WarmUpCaches();
      StartAfresh();
      // The counters read right before the open (the scan thread's own
      // first); the open after them lost.
      NotHeardAfter(113, 2);
      WriteFileBytes(scan / "bon.txt", kReceipt);
      Passes(1);
      EXPECT_EQ(FEmulator.executions(48), 0);
      EXPECT_FALSE(Open());
      EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
      State([her](DaisyDeviceState& s) {
        ASSERT_TRUE(s.openReceiptByHand());
        ASSERT_TRUE(s.sellByHand("PAINE", her));
      });
      RegisterBack();
      if (restart) Start();
      Passes(3);
      EXPECT_EQ(Cancels(), 0);
      EXPECT_TRUE(Open());
      EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.receiptLines; }),
                (std::vector<std::string>{"HAND OPEN", "HAND PAINE " + testsupport::DaisyAmountText(her)}));
      EXPECT_EQ(Printed(), 0);
      EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
      State([](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });  // receipt 42
      Passes(3);
      EXPECT_EQ(Cancels(), 0);
      ExpectPrintedOnceAs(43);
    }
  }
}

// The register is not heard once the file's open (48), or its sale (58),
// was carried out: the program's own receipt is left open, empty or with
// the file's sale, and nobody is at the till. The register back, what it
// tells of the open receipt is the program's own: voided by the program,
// the file sent again and printed once with its own number, running or
// after a restart.
TEST_F(DaisyHeldReceiptTest, TheProgramsOwnStuckReceiptIsVoidedAndTheFilePrintedOnce) {
  Connect();
  for (const std::uint8_t notHeardAfter : {48, 58}) {
    for (const bool restart : {false, true}) {
      SCOPED_TRACE(testing::Message() << "not heard after " << int(notHeardAfter)
                                      << (restart ? ", after a restart" : ", running"));
      WarmUpCaches();
      StartAfresh();
      NotHeardAfter(notHeardAfter);
      WriteFileBytes(scan / "bon.txt", kReceipt);
      Passes(1);
      EXPECT_TRUE(Open());
      EXPECT_EQ(Cancels(), 0);
      RegisterBack();
      if (restart) Start();
      Passes(3);
      EXPECT_FALSE(Open());
      EXPECT_EQ(Cancels(), 1);
      ExpectPrintedOnceAs(42);
      EXPECT_EQ(Compatible("bon.txt"), kPrinted42);
    }
  }
}

// The register not heard once the file's sale was carried out: the
// program's own receipt left open, nobody at the till. The register back,
// the program's look shows the receipt open its own; between that look and
// its cancel, the cashier voids it at the till and opens a receipt of her
// own with another sale. The cancel voids only the receipt the look found:
// hers is left open, and the next file waits. The cancel not confirmed,
// the file is answered "interrupted" (whoever voided its receipt is not
// known), never with her number; once she closes hers, the next file
// prints once.
TEST_F(DaisyHeldReceiptTest, TheCashiersReceiptOpenedBetweenTheLookAndItsCancelIsNeverVoided) {
  Connect();
  WarmUpCaches();
  StartAfresh();
  NotHeardAfter(58);
  WriteFileBytes(scan / "bon.txt", kReceipt);
  WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
  Passes(1);
  ASSERT_TRUE(Open());
  ASSERT_EQ(Cancels(), 0);
  RegisterBack();
  // The look reads the counters (110), then the cancel does.
  BeforeCommand(110, 2, [](DaisyDeviceState& s) {
    ASSERT_TRUE(s.voidOpenReceiptByHand());
    ASSERT_TRUE(s.openReceiptByHand());
    ASSERT_TRUE(s.sellByHand("PAINE", kOtherHundredths));
  });
  Passes(3);
  EXPECT_EQ(Cancels(), 0);
  EXPECT_TRUE(Open()) << "her receipt voided";
  EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.receiptLines; }),
            (std::vector<std::string>{"HAND OPEN", "HAND PAINE 3.50"}));
  EXPECT_EQ(Compatible("bon.txt"), intaketest::InterruptedAnswer(intaketest::kWhyCancelFailed));
  EXPECT_TRUE(fs::exists(scan / "bon2.txt"));

  State([](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });  // receipt 42
  Passes(4);
  EXPECT_EQ(Cancels(), 0);
  EXPECT_EQ(Compatible("bon.txt"), intaketest::InterruptedAnswer(intaketest::kWhyCancelFailed));
  EXPECT_EQ(Printed(), 0);
  EXPECT_EQ(Compatible("bon2.txt"), "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7");
  EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
}

// The close carried out, its answer lost: held back. The sales program,
// which has no answer, deletes the file (and drops the next receipt), or
// renames the next customer's receipt over the same name. Nothing goes
// before the register tells; the register back, the held-back receipt is
// printed once and never sent again. Deleted, it is answered under its name
// with its own number; its name taken, its outcome is never put under that
// name (the next receipt's answer is there): the journal keeps it, and the
// history and a toast name its number. The next receipt prints once with
// its own.
TEST_F(DaisyHeldReceiptTest, AHeldBackReceiptWhoseFileIsGoneIsAnsweredOrRecordedNeverResent) {
  Connect();
  for (const bool renamedOver : {false, true}) {
    SCOPED_TRACE(renamedOver ? "the next customer's file renamed over it" : "deleted");
    FreshRegister();
    StartAfresh();
    LoseTheCloseAnswerAndTheCounters();
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(1);
    ASSERT_EQ(Printed(), 1);
    ASSERT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
    const std::string next = renamedOver ? "bon.txt" : "urm.txt";
    if (renamedOver) {
      RenameOver("bon.txt", kOtherReceipt);
    } else {
      fs::remove(scan / "bon.txt");
      WriteFileBytes(scan / next, kOtherReceipt);
    }
    Passes(2);  // the register still refusing
    EXPECT_EQ(Printed(kOtherHundredths), 0);
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
    RegisterBack();
    Passes(3);
    EXPECT_EQ(Printed(), 1);
    EXPECT_EQ(Printed(kOtherHundredths), 1);
    EXPECT_EQ(LastReceipt(), 43);
    EXPECT_EQ(Compatible(next), "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7");
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / next), kOtherReceipt);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
    if (renamedOver) {
      EXPECT_EQ(StateOnDisk(key), "OK");
      EXPECT_NE(ReadFileBytes(prog / "bonuri_trimise.txt").find("\tbon.txt\tNR=42;DOC=101;Z=7;FP=1;NANS=1"),
                std::string::npos);
      const scantest::TToast* toast = toasts->WithTitle(QStringLiteral("Bon tiparit fara raspuns"));
      ASSERT_NE(toast, nullptr);
      EXPECT_TRUE(toast->Text.contains(QStringLiteral("nr. 42"))) << toast->Text.toStdString();
      EXPECT_EQ(history->CountStartingWith(QStringLiteral("bon.txt: Bonul retinut a fost tiparit: bon fiscal nr. 42")),
                1);
    } else {
      EXPECT_EQ(Compatible("bon.txt"), kPrinted42);
      EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "bon.txt").find("nFNum=42\r\n"), std::string::npos);
      EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), kReceipt);
    }
  }
}

// The sales program deletes the file while the register prints it, as one
// that gives up waiting does: as the register takes the open, the sale or
// the close, with the call going on (the close's answer lost and the
// counters refused after it, or the register quiet from the sale on).
// Running, or stopped before the register answers again. The receipt is
// judged from the copy kept of it and answered under its name, never let
// go: printed, with its own numbers; or, when the register shows it was
// not issued (the program's own receipt left open, voided by the program),
// answered not printed and never sent again, its file having been taken
// away. The next customer's file of the same name and content, dropped
// after that answer, prints as a receipt of its own.
TEST_F(DaisyHeldReceiptTest, AFileDeletedDuringTheDeviceCallIsAnsweredAndTheNextOfItsNamePrints) {
  enum class TFault { None, CloseLost, QuietFromTheSale };
  struct TCase {
    const char* Name;
    std::uint8_t At;  // the command the register carried out as the file went
    TFault Fault;
    bool Printed;
  };
  const TCase kCases[] = {
      {"deleted at the open", 48, TFault::None, true},
      {"deleted at the open, the close's answer lost", 48, TFault::CloseLost, true},
      {"deleted at the sale, the close's answer lost", 58, TFault::CloseLost, true},
      {"deleted at the close, its answer lost", 56, TFault::CloseLost, true},
      {"deleted at the sale, the register quiet from it", 58, TFault::QuietFromTheSale, false},
  };
  Connect();
  for (const TCase& c : kCases) {
    for (const bool restart : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.Name << (restart ? ", the program stopped meanwhile" : ", running"));
      FreshRegister();
      StartAfresh();
      const fs::path file = scan / "bon.txt";
      if (c.Fault == TFault::CloseLost) LoseTheCloseAnswerAndTheCounters();
      if (c.Fault == TFault::QuietFromTheSale) NotHeardAfter(58);
      AfterCommand(c.At, [file](DaisyDevice&, DaisyDeviceState&) { fs::remove(file); });
      WriteFileBytes(file, kReceipt);
      const QString key = intaketest::FileKey(file);
      Passes(1);
      ASSERT_FALSE(fs::exists(file));
      if (restart) {
        thread.reset();
        post.reset();
      }
      RegisterBack();
      if (restart) Start();
      Passes(3);
      EXPECT_FALSE(Open());
      EXPECT_EQ(Printed(), c.Printed ? 1 : 0);
      if (c.Printed) {
        EXPECT_EQ(Compatible("bon.txt"), kPrinted42);
        EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), kReceipt);
        EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "bon.txt").find("nFNum=42\r\n"), std::string::npos);
        EXPECT_EQ(StateOnDisk(key), "OK");
      } else {
        EXPECT_EQ(Cancels(), 1);
        EXPECT_EQ(Compatible("bon.txt").rfind("BONOK=0\r\n", 0), 0u) << Compatible("bon.txt");
        EXPECT_EQ(ReadFileBytes(scan / "BonERR" / "bon.txt").rfind(kReceipt, 0), 0u);
      }
      EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
      // The next customer's, of the same name and content.
      RenameOver("bon.txt", kReceipt);
      Passes(2);
      EXPECT_EQ(Printed(), c.Printed ? 2 : 1);
      EXPECT_EQ(Compatible("bon.txt"), c.Printed ? "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7" : kPrinted42);
      EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
    }
  }
}

// The sales program deletes the file while the register prints it, or
// while the program is down; the receipt printed, the program was stopped
// at a step of writing its answers. Started again, the file gone, the
// receipt is answered under its name with its own numbers, printed once;
// the next customer's file of the same name and content prints as its own.
TEST_F(DaisyHeldReceiptTest, AFileDeletedThenStoppedWhileAnsweringIsAnsweredOnce) {
  struct TStopped {};
  using TStep = TReceiptPostProcessor::TPostStep;
  Connect();
  for (const bool inTheCall : {true, false}) {
    for (const TStep step : {TStep::psJournalPrinted, TStep::psAnswerWritten, TStep::psCompatibleWritten,
                             TStep::psJournalDone, TStep::psAnswersPlaced}) {
      SCOPED_TRACE(testing::Message() << (inTheCall ? "deleted in the call" : "deleted while down")
                                      << ", stopped after step " << static_cast<int>(step));
      FreshRegister();
      StartAfresh();
      const fs::path file = scan / "bon.txt";
      if (inTheCall) AfterCommand(48, [file](DaisyDevice&, DaisyDeviceState&) { fs::remove(file); });
      post->SetStepHookForTests([step](TStep AStep) {
        if (AStep == step) throw TStopped{};
      });
      WriteFileBytes(file, kReceipt);
      Passes(1);
      ASSERT_EQ(Printed(), 1);
      thread.reset();
      post.reset();
      fs::remove(file);
      RegisterBack();
      Start();
      Passes(2);
      EXPECT_EQ(Printed(), 1);
      ASSERT_TRUE(fs::exists(shop / "Raspuns" / "bon.txt")) << "never answered";
      EXPECT_EQ(Compatible("bon.txt"), kPrinted42);
      EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon.txt"), kPrinted42);
      EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "bon.txt").find("nFNum=42\r\n"), std::string::npos);
      // The next customer's, of the same name and content.
      RenameOver("bon.txt", kReceipt);
      Passes(2);
      EXPECT_EQ(Printed(), 2);
      EXPECT_EQ(Compatible("bon.txt"), "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7");
      EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
    }
  }
}

// The register's counters cannot be read, so the file waits with nothing
// of it sent; meanwhile the sales program deletes it, moves it away (and
// back once the register answers), or writes another receipt under its
// name. Nothing of it reached the register: gone, it is answered under its
// name as not issued and never sent (moved back after that answer, it is
// the same receipt and is not printed); a file of other content under its
// name is a receipt of its own, printed once and answered with its own
// number; the queue goes on once the register answers, and no answer is
// ever written under an empty name.
TEST_F(DaisyHeldReceiptTest, AFileWaitingWithNothingSentThatLeavesIsAnsweredNotIssuedAndTheQueueGoesOn) {
  enum class TLeave { Deleted, MovedAwayAndBack, Rewritten };
  auto answerOf = [this](const char* AName) {
    return fs::exists(shop / "Raspuns" / AName) ? Compatible(AName) : std::string("none");
  };
  Connect();
  for (const std::uint8_t counters : {std::uint8_t(113), std::uint8_t(110)}) {
  for (const TLeave leave : {TLeave::Deleted, TLeave::MovedAwayAndBack, TLeave::Rewritten}) {
    SCOPED_TRACE(testing::Message() << (leave == TLeave::Deleted ? "deleted" : leave == TLeave::Rewritten ? "rewritten" : "moved away")
                                    << ", " << int(counters) << " not heard");
    FreshRegister();
    StartAfresh();
    FEmulator.addCommandFault(counters, DaisyFault::Nak(), kDaisyUntilCleared);
    WriteFileBytes(scan / "bon.txt", kReceipt);
    Passes(1);
    ASSERT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
    ASSERT_EQ(FEmulator.executions(48), 0);
    if (leave == TLeave::Deleted) fs::remove(scan / "bon.txt");
    if (leave == TLeave::MovedAwayAndBack) fs::rename(scan / "bon.txt", shop / "bon.txt");
    if (leave == TLeave::Rewritten) RenameOver("bon.txt", kOtherReceipt);
    WriteFileBytes(scan / "urm.txt", kOtherReceipt);
    Passes(1);
    RegisterBack();
    Passes(2);
    if (leave == TLeave::MovedAwayAndBack) {
      fs::rename(shop / "bon.txt", scan / "bon.txt");
      Passes(2);
    }
    EXPECT_EQ(Printed(), 0);
    EXPECT_EQ(Printed(kOtherHundredths), leave == TLeave::Rewritten ? 2 : 1);
    EXPECT_EQ(answerOf("urm.txt").rfind("BONOK=1\r\nNRBON=", 0), 0u) << answerOf("urm.txt");
    if (leave != TLeave::Rewritten) {
      EXPECT_EQ(answerOf("bon.txt"),
                "BONOK=0\r\nERRCODE=\r\nERRINFO=Bonul nu a fost emis, iar fisierul lui a fost scos din folder "
                "inainte de a putea fi trimis din nou. Bonul NU a fost retrimis.");
    } else {
      const std::string answer = answerOf("bon.txt");
      EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=" + std::to_string(LastReceipt()) + "\r\n", 0) == 0 ||
                    answer.rfind("BONOK=1\r\nNRBON=" + std::to_string(LastReceipt() - 1) + "\r\n", 0) == 0,
                true)
          << answer;
    }
    EXPECT_EQ(history->CountStartingWith(QStringLiteral(": ")), 0);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
  }
}

// The register not heard as the file is readied; the cashier opens a
// receipt of her own meanwhile, and the file waits for it. The sales
// program, seeing no answer, deletes the file, and may drop the next
// customer's receipt under its name before the program looks again.
// Nothing of it reached the register: it is answered under its name while
// she is still at the till, or, its name taken, recorded in the journal
// with a toast; never printed, never sent again; the next file of its name
// prints once with its own number.
TEST_F(DaisyHeldReceiptTest, AFileWaitingForTheCashiersReceiptThenDeletedIsNeverLeftUnanswered) {
  Connect();
  for (const bool nextMeanwhile : {false, true}) {
    SCOPED_TRACE(nextMeanwhile ? "the next of its name dropped while she is at the till" : "the next after");
    FreshRegister();
    StartAfresh();
    // The readiness status (after the scan thread's counters) not heard.
    AfterCommand(113, [seen = std::make_shared<int>(0)](DaisyDevice& d, DaisyDeviceState&) {
      if (++*seen == kReadinessExecution - 1) d.addCommandFault(kReadiness, DaisyFault::Nak(), 3);
    });
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(1);
    State([](DaisyDeviceState& s) {
      ASSERT_TRUE(s.openReceiptByHand());
      ASSERT_TRUE(s.sellByHand("PAINE", 350));
    });
    RegisterBack();
    Passes(1);
    ASSERT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
    ASSERT_EQ(StateOnDisk(key), "REPARABIL");
    fs::remove(scan / "bon.txt");
    // (Another receipt: the same bytes under its name before any answer
    // would be this receipt handed over again.)
    if (nextMeanwhile) RenameOver("bon.txt", kOtherReceipt);
    Passes(2);
    if (!nextMeanwhile) {
      ASSERT_TRUE(fs::exists(shop / "Raspuns" / "bon.txt")) << "not answered while her receipt is open";
      EXPECT_EQ(Compatible("bon.txt").rfind("BONOK=0\r\n", 0), 0u) << Compatible("bon.txt");
    }
    Passes(2);
    // She closes her receipt.
    State([](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });  // receipt 42
    Passes(2);
    if (!nextMeanwhile) {
      ASSERT_TRUE(fs::exists(shop / "Raspuns" / "bon.txt")) << "never answered";
      EXPECT_EQ(Compatible("bon.txt").rfind("BONOK=0\r\n", 0), 0u) << Compatible("bon.txt");
      RenameOver("bon.txt", kReceipt);
      Passes(3);
    } else {
      // Its name another file's: recorded in the journal, with a toast.
      EXPECT_NE(ReadFileBytes(prog / "bonuri_trimise.txt").find("NANS=1"), std::string::npos)
          << ReadFileBytes(prog / "bonuri_trimise.txt");
      EXPECT_NE(toasts->WithTitle(QStringLiteral("Bon intrerupt fara raspuns")), nullptr);
    }
    EXPECT_EQ(Printed(), nextMeanwhile ? 0 : 1);
    EXPECT_EQ(Printed(kOtherHundredths), nextMeanwhile ? 1 : 0);
    EXPECT_EQ(Compatible("bon.txt"), "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7");
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
}

// The line goes down after the file's sale or payment with the program's
// receipt open; the cashier closes that receipt at the till (as it is, or
// sold on), and the sales program, seeing no answer, deletes the file or
// moves it away. The line back, the file's goods are on a fiscal receipt:
// never answered "not issued", never printed again.
TEST_F(DaisyHeldReceiptTest, AReceiptClosedAtTheTillWhoseFileWentAwayIsNeverAnsweredNotIssued) {
  Connect();
  for (const std::uint8_t after : {std::uint8_t(58), std::uint8_t(53)}) {
    for (const bool soldOn : {false, true}) {
      for (const bool deleted : {true, false}) {
        SCOPED_TRACE(testing::Message() << "quiet after " << int(after) << (soldOn ? ", sold on" : "")
                                        << (deleted ? ", deleted" : ", moved away"));
        FreshRegister();
        StartAfresh();
        NotHeardAfter(after);
        WriteFileBytes(scan / "bon.txt", kReceipt);
        Passes(1);
        ASSERT_TRUE(Open());
        State([soldOn](DaisyDeviceState& s) {
          if (soldOn) {
            ASSERT_TRUE(s.sellByHand("PAINE", 350));
          }
          ASSERT_TRUE(s.closeOpenReceiptByHand());  // receipt 42
        });
        if (deleted) fs::remove(scan / "bon.txt");
        else fs::rename(scan / "bon.txt", shop / "bon.txt");
        RegisterBack();
        Passes(3);
        EXPECT_EQ(Printed(soldOn ? kReceiptHundredths + 350 : kReceiptHundredths), 1);
        EXPECT_EQ(LastReceipt(), 42);
        const std::string answer = Compatible("bon.txt");
        EXPECT_TRUE(answer.rfind("BONOK=1\r\nNRBON=42\r\n", 0) == 0 || intaketest::IsInterruptedAnswer(answer))
            << answer;
      }
    }
  }
}

// The register falls silent from the file's first sale on; once it answers
// again the program voids its own receipt, the register confirms, and the
// file is to go again. The program is stopped right then, before the file
// goes (a seam: the pass stops there, the thread is dropped), and the
// cashier rings a sale by hand meanwhile. Started again, the file is known
// not issued (the journal said so before anything else): sent again and
// printed once with its own number, never judged by the counters read
// before its first attempt (the hand sale would make it "interrupted").
TEST_F(DaisyHeldReceiptTest, CancelledByTheProgramThenStoppedBeforeTheResendIsSentAgain) {
  struct TStopped {};
  Connect();
  StartAfresh();
  AfterCommand(58, [](DaisyDevice& d, DaisyDeviceState&) { d.addFault(DaisyFault::Silence(), kDaisyUntilCleared); });
  WriteFileBytes(scan / "bon.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "bon.txt");
  Passes(1);
  ASSERT_TRUE(Open());
  ASSERT_EQ(StateOnDisk(key), "REPARABIL");
  RegisterBack();
  thread->SetStepHookForTests([](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep == TFolderScanThread::TScanStep::ssBeforeCounters) throw TStopped{};
  });
  Passes(1);
  ASSERT_EQ(Cancels(), 1);
  ASSERT_FALSE(Open());
  ASSERT_EQ(Printed(), 0);
  EXPECT_NE(ReadFileBytes(prog / "bonuri_trimise.txt").find(";NI=1;"), std::string::npos);
  State([](DaisyDeviceState& s) { s.ringSaleByHand("PAINE", 350); });  // receipt 42
  Start();
  Passes(3);
  ExpectPrintedOnceAs(43);
  EXPECT_EQ(Compatible("bon.txt"), "BONOK=1\r\nNRBON=43\r\nNRDOC=102\r\nNRZ=7");
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
}

// A receipt file whose name holds a line feed, a carriage return or a TAB
// never reaches the register: answered failed once under its own name and
// moved to "BonERR"; the receipt behind it prints.
TEST_F(DaisyHeldReceiptTest, ANameWithAControlCharacterNeverReachesTheRegister) {
  Connect();
  StartAfresh();
  for (const std::string name : {"bon\n1.txt", "bon\r2.txt", "bon\t3.txt"})
    WriteFileBytes(scan / name, kReceipt);
  WriteFileBytes(scan / "urm.txt", kOtherReceipt);
  Passes(3);
  EXPECT_EQ(Printed(), 0);
  EXPECT_EQ(Printed(kOtherHundredths), 1);
  for (const std::string name : {"bon\n1.txt", "bon\r2.txt", "bon\t3.txt"}) {
    EXPECT_EQ(ReadFileBytes(scan / "BonERR" / name), kReceipt);
    EXPECT_EQ(Compatible(name).rfind("BONOK=0\r\nERRCODE=\r\nERRINFO=Numele fisierului contine caractere de control", 0), 0u);
  }
  EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
}

// The register deaf from the file's first sale on, and the program stopped
// right after the device call returned, before it recorded what the call
// told: the place of its receipt among the register's documents and how
// much of the file went out are not known when it starts again. Meanwhile
// the cashier sells an article of hers on the program's stuck receipt,
// voids it (a document of its own) and rings the file's very goods by hand.
// The first document after the counters kept is a receipt voided holding
// only her sale: it may be the program's own, voided at the till, so the
// receipt after it, hers, is never taken for the file's. The file is
// answered "interrupted" and never sent again.
TEST_F(DaisyHeldReceiptTest, AfterAStopTheFilesGoodsRungByHandAfterAVoidAreNeverTheFiles) {
  struct TStopped {};
  Connect();
  FreshRegister();
  StartAfresh();
  State([](DaisyDeviceState& s) { s.voidsAreDocuments = true; });
  AfterCommand(48, [](DaisyDevice& d, DaisyDeviceState&) { d.addFault(DaisyFault::Nak(), kDaisyUntilCleared); });
  thread->SetStepHookForTests([](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep == TFolderScanThread::TScanStep::ssDeviceAnswered) throw TStopped{};
  });
  WriteFileBytes(scan / "bon.txt", kOtherReceipt);
  const QString key = intaketest::FileKey(scan / "bon.txt");
  Passes(1);
  ASSERT_TRUE(Open());
  RegisterBack();
  const int hers = Get([](DaisyDeviceState& s) {
    s.sellByHand("MANA", 150);
    s.voidOpenReceiptByHand();
    s.openReceiptByHand();
    s.sellByHand("Paine", 350);
    s.closeOpenReceiptByHand();
    return s.lastReceipt;
  });
  Start();
  Passes(3);
  const std::string answer = Compatible("bon.txt");
  EXPECT_EQ(answer.find("NRBON=" + std::to_string(hers)), std::string::npos) << answer;
  EXPECT_EQ(answer, intaketest::InterruptedAnswer(intaketest::kWhyVoidAtTill));
  EXPECT_EQ(Printed(350), 0);
  EXPECT_FALSE(Open());
  EXPECT_FALSE(fs::exists(scan / "bon.txt"));
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
