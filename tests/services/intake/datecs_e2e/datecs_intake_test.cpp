// Receipts dropped into the scan folder, printed by the folder-scan thread
// through the Datecs device object on the Datecs emulator (loopback TCP):
// answers, "BonOK"/"BonERR", and receipts held back or answered without
// ever being printed twice when the paper runs out, an answer is lost, the
// link drops or a frame comes back garbled.
#include <csignal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"
#include "tests/services/intake/fork_quiet.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kPrinted;
using datecsintake::kReceipt;
using testsupport::DatecsFault;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

class DatecsIntakeTest : public datecsintake::DatecsIntakeFixture {
 protected:
  // Runs the scan in a child process that opens the device itself, asking
  // AKillAt at each step of the post-processing; the child dies (SIGKILL)
  // at the first step it answers true. The device here is closed first.
  void RunInAChildKilledAt(const std::function<bool(TReceiptPostProcessor::TPostStep)>& AKillAt) {
    ASSERT_TRUE(device->Disconnect().Success);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = intaketest::ForkQuiet();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!device->Connect(TcpSettings()).Success) ::_exit(4);
      Start();
      post->SetStepHookForTests([&AKillAt](TReceiptPostProcessor::TPostStep AStep) {
        if (AKillAt(AStep)) ::raise(SIGKILL);
      });
      Passes(2);
      ::_exit(3);  // never killed
    }
    int status = 0;
    ASSERT_TRUE(intaketest::WaitChild(child, status));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  }
  // bon.txt, sent to the register AFirst and held back, judged while
  // DT888888 is connected: answered interrupted, naming AFirst only, moved
  // to "BonERR", and the history says so once.
  void ExpectAnsweredInterruptedOnAnotherRegister(const QString& AFirst, const QString& AKey) {
    EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
    EXPECT_EQ(Compatible("bon.txt"), intaketest::InterruptedAnswer(intaketest::kWhyOtherRegister));
    const std::string answer = ReadFileBytes(scan / "BonANSWER" / "bon.txt");
    EXPECT_NE(answer.find("DeviceSerial=" + AFirst.toStdString() + "\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("DT888888"), std::string::npos) << answer;
    EXPECT_EQ(StateOnDisk(AKey), "MUTAT");
    EXPECT_EQ(history->Count(QStringLiteral("bon.txt a fost trimis la casa de marcat cu seria %1; casa "
                                            "conectata acum are seria DT888888. Bonul NU a fost "
                                            "retrimis; verificati pe casa %1 daca a fost emis.")
                                 .arg(AFirst)),
              1);
  }
};

TEST_F(DatecsIntakeTest, DroppedFileIsPrintedOnceThroughToItsAnswers) {
  Start();
  WriteFileBytes(scan / "bon1.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "bon1.txt");
  Passes(3);
  EXPECT_EQ(Sales(), (QStringList{"Apa", "Paine"}));
  EXPECT_EQ(Executed(48), 1);
  EXPECT_EQ(Executed(56), 1);
  EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 58);
  EXPECT_EQ(Compatible("bon1.txt"), kPrinted);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon1.txt"), kPrinted);
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "bon1.txt"),
            "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\nSlipNumber=4659\r\nnZrep=813\r\n"
            "nFNum=58\r\nDeviceSerial=DT517985\r\n\r\n");
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon1.txt"), kReceipt);
  EXPECT_FALSE(fs::exists(scan / "bon1.txt"));
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  EXPECT_TRUE(toasts->Toasts.empty());
  Passes(2);
  EXPECT_EQ(Executed(56), 1);
}

// The README's example receipt prints once, and its answers read as the
// README shows them.
TEST_F(DatecsIntakeTest, TheReadmeExamplePrintsWithTheAnswersItShows) {
  const auto block = [](int AIndex) {
    std::string text = intaketest::ReadmeSalesBlock(VORNAK_README_PATH, AIndex);
    EXPECT_FALSE(text.empty()) << AIndex;
    return text;
  };
  const auto crlf = [](std::string AText) {
    std::string out;
    for (const char c : AText) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  const std::string example = block(0);
  Start();
  WriteFileBytes(scan / "bon1.txt", example);
  const QString key = intaketest::FileKey(scan / "bon1.txt");
  Passes(3);
  EXPECT_EQ(Sales(), (QStringList{"Apa plata", "Paine"}));
  ExpectPrintedOnce("bon1.txt", key);
  // The answer without its last line break; "BonANSWER" ends with an empty line.
  std::string compatible = crlf(block(1));
  if (compatible.size() >= 2) compatible.resize(compatible.size() - 2);
  EXPECT_EQ(Compatible("bon1.txt"), compatible);
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon1.txt"), compatible);
  EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / "bon1.txt"), crlf(block(2)) + "\r\n");
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon1.txt"), example);
}

// A file with no line, or only blank ones, is answered failed, names no
// receipt, sends no receipt command, and the queue goes on.
TEST_F(DatecsIntakeTest, FileWithoutAnyLineIsAnsweredFailedAndTheQueueGoesOn) {
  Start();
  const std::pair<const char*, std::string> files[] = {{"gol.txt", ""}, {"albe.txt", "\r\n   \r\n\t\r\n"}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    emu_.withDevice([](auto& d) { d.clearRecords(); });
    WriteFileBytes(scan / name, bytes);
    const QString key = intaketest::FileKey(scan / name);
    Passes(2);
    for (const int cmd : {38, 39, 48, 49, 53, 56, 60}) EXPECT_EQ(Executed(cmd), 0) << cmd;
    EXPECT_EQ(Compatible(name), "BONOK=0\r\nERRCODE=\r\nERRINFO=Nu exista comenzi in fisier!");
    EXPECT_EQ(ReadFileBytes(scan / "BonANSWER" / name),
              "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=1\r\n"
              "ErrorMessage=Nu exista comenzi in fisier!\r\nSlipNumber=0\r\nnZrep=0\r\nnFNum=0\r\n"
              "DeviceSerial=DT517985\r\n\r\n");
    EXPECT_TRUE(fs::exists(scan / "BonERR" / name));
    EXPECT_FALSE(fs::exists(scan / "BonOK" / name));
    EXPECT_FALSE(fs::exists(scan / name));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 57);
  }
  // The next receipt prints, with its own number.
  emu_.withDevice([](auto& d) { d.clearRecords(); });
  WriteFileBytes(scan / "bon.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "bon.txt");
  Passes(2);
  EXPECT_EQ(Sales(), (QStringList{"Apa", "Paine"}));
  ExpectPrintedOnce("bon.txt", key);
}

TEST_F(DatecsIntakeTest, PaperOutAfterTheFirstSaleHoldsTheReceiptUntilItPrintsWholeOnce) {
  enum class Where { StatusAfterSale, SaleRefused, CloseRefused };
  struct Case {
    const char* name;
    Where where;
  };
  for (const Case c : {Case{"status", Where::StatusAfterSale}, Case{"sale refused", Where::SaleRefused},
                       Case{"close refused", Where::CloseRefused}}) {
    SCOPED_TRACE(c.name);
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      d.state().lastReceiptNumber = 57;
      d.state().parameters[QStringLiteral("nBon")] = QStringLiteral("4659");
      d.state().receiptsCancelled = 0;
      if (c.where == Where::SaleRefused)
        d.queueReply(49, QStringLiteral("Paine"), DatecsReply::Error(QStringLiteral("-112006")));
      else if (c.where == Where::CloseRefused)
        d.queueReply(56, DatecsReply::Error(QStringLiteral("-112006")));
      else
        d.state().faultAfterCommand = 49;  // the paper runs out with the first sale
      d.state().faultAfterCount = 1;
    });
    StartAfresh();
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(1);
    // Cancelled on the device, held back as something the user can fix.
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1);
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    EXPECT_EQ(Executed(56), c.where == Where::CloseRefused ? 1 : 0);  // refused, not run
    EXPECT_EQ(StateOnDisk(key), "REPARABIL");
    EXPECT_TRUE(fs::exists(scan / "bon.txt"));
    ASSERT_EQ(toasts->Toasts.size(), 1u);
    EXPECT_EQ(toasts->Toasts[0].Title, QStringLiteral("Lipsa hartie"));
    EXPECT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));

    if (c.where == Where::StatusAfterSale) {
      // Still without paper: tried again, nothing printed.
      Passes(1);
      EXPECT_EQ(Executed(48), 1);
      EXPECT_EQ(StateOnDisk(key), "REPARABIL");
      State([](auto& s) { return s.endOfPaper = false; });  // paper back
    }
    emu_.withDevice([](auto& d) { d.clearRecords(); });
    Passes(2);
    EXPECT_EQ(Sales(), (QStringList{"Apa", "Paine"}));
    ExpectPrintedOnce("bon.txt", key);
    EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 58);
    Passes(2);
    EXPECT_EQ(Executed(56), 1);
  }
}

TEST_F(DatecsIntakeTest, ClosingAnswerLostWithTheLinkIsAnsweredPrintedNeverResent) {
  Start();
  // The device closes the receipt, then the link fails for every frame.
  emu_.withDevice([](auto& d) { d.setFaultAt(56, DatecsFault::CloseBeforeAnswer, -1); });
  WriteFileBytes(scan / "bon.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "bon.txt");
  Passes(1);
  EXPECT_EQ(Executed(56), 1);
  EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 58);
  // Neither failed nor sent again: held back until the device can tell.
  EXPECT_EQ(StateOnDisk(key), "REPARABIL");
  EXPECT_TRUE(fs::exists(scan / "bon.txt"));
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
  Passes(2);  // the link still down
  EXPECT_EQ(StateOnDisk(key), "REPARABIL");
  EXPECT_EQ(Executed(48), 1);

  emu_.clearFaults();  // the link is back
  Passes(2);
  EXPECT_EQ(Executed(48), 1);
  ExpectPrintedOnce("bon.txt", key);
}

TEST_F(DatecsIntakeTest, LinkDroppedOnceMidReceiptPrintsOnce) {
  Start();
  // The device takes the first sale, then drops the connection unanswered.
  emu_.withDevice([](auto& d) { d.setFaultAt(49, DatecsFault::CloseBeforeAnswer, 1); });
  WriteFileBytes(scan / "bon.txt", kReceipt);
  Passes(2);
  EXPECT_EQ(Sales(), (QStringList{"Apa", "Paine"}));
  EXPECT_EQ(datecstest::Commands(emu_.frames(), 49).size(), 3u);  // the first sent again, as it was
  EXPECT_EQ(Executed(56), 1);
  EXPECT_EQ(Compatible("bon.txt"), kPrinted);
}

// The link lost inside the receipt is the device's state, not the file's
// fault: the receipt is held back, never answered failed. While the device
// answers nothing, whose the receipt open is cannot be read, so nothing is
// voided unseen (it may be the cashier's by then); once the device answers
// again and shows the program's own receipt open, that one is voided and
// the file prints once.
TEST_F(DatecsIntakeTest, LinkLostMidReceiptIsHeldBackAndPrintsOnceItIsBack) {
  Start();
  // From the payment on, the device acts on every frame but its answers
  // never arrive.
  emu_.withDevice([](auto& d) { d.setFaultAt(53, DatecsFault::CloseBeforeAnswer, -1); });
  WriteFileBytes(scan / "bon.txt", kReceipt);
  Passes(1);
  EXPECT_EQ(Executed(56), 0);
  EXPECT_EQ(Executed(60), 0);
  EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 57);
  EXPECT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
  EXPECT_TRUE(fs::exists(scan / "bon.txt"));

  // The link is back: the program's own receipt voided, the file printed
  // once, then the next one.
  emu_.clearFaults();
  WriteFileBytes(scan / "urmator.txt", kReceipt);
  Passes(3);
  EXPECT_EQ(Executed(60), 1);
  EXPECT_EQ(Executed(56), 2);
  EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 59);
  EXPECT_EQ(Compatible("bon.txt"), kPrinted);
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
  EXPECT_EQ(Compatible("urmator.txt").rfind("BONOK=1\r\nNRBON=59\r\n", 0), 0u);
}

TEST_F(DatecsIntakeTest, GarbledAnswersNeverPrintTwice) {
  Start();
  // A garbled answer to a sale: the program's own cancel is confirmed, so
  // nothing was issued; a hiccup of the link, not the file's fault: sent
  // again, printed once, never answered failed.
  emu_.withDevice([](auto& d) { d.setFaultAt(49, DatecsFault::WrongBcc, 1); });
  WriteFileBytes(scan / "a.txt", kReceipt);
  Passes(2);
  EXPECT_EQ(Executed(56), 1);
  EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1);
  EXPECT_EQ(Compatible("a.txt"), kPrinted);
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "a.txt"));
  EXPECT_FALSE(fs::exists(scan / "BonERR" / "a.txt"));

  // A garbled answer to the close: the device's counters tell it printed.
  emu_.withDevice([](auto& d) { d.setFaultAt(56, DatecsFault::WrongBcc, 1); });
  WriteFileBytes(scan / "b.txt", kReceipt);
  Passes(2);
  EXPECT_EQ(Executed(56), 2);
  EXPECT_EQ(Compatible("b.txt"), "BONOK=1\r\nNRBON=59\r\nNRDOC=4660\r\nNRZ=813");
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "b.txt"));
  Passes(2);
  EXPECT_EQ(Executed(56), 2);
  for (const auto& line : history->Lines) EXPECT_FALSE(line.Text.contains(QStringLiteral("BCC"))) << line.Text.toStdString();
}

TEST_F(DatecsIntakeTest, FileThatClosesItselfIsPrintedWhateverFailsAfterTheClose) {
  // Raw device lines; the file closes the receipt itself with 56.
  const std::string raw =
      R"(48,1[\t]0001[\t]1[\t][\t][\t])" "\r\n" R"(49,Apa[\t]1[\t]5.00[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])" "\r\n"
      R"(53,0[\t][\t])" "\r\n56\r\n";
  enum class After { LineRefused, PaperOut };
  struct Case {
    const char* name;
    After after;
  };
  for (const Case c : {Case{"a line after the close refused", After::LineRefused},
                       Case{"the paper runs out with the close", After::PaperOut}}) {
    SCOPED_TRACE(c.name);
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      d.state().lastReceiptNumber = 57;
      d.state().parameters[QStringLiteral("nBon")] = QStringLiteral("4659");
      d.state().endOfPaper = false;
      d.state().faultAfterCommand = c.after == After::PaperOut ? 56 : 0;
      d.state().faultAfterCount = 1;
    });
    StartAfresh();
    // After the close, a cancel: a file is one receipt, so the file is
    // refused before anything of it is sent, naming that line.
    WriteFileBytes(scan / "bon.txt", c.after == After::LineRefused ? raw + "60\r\n" : raw);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(3);
    if (c.after == After::LineRefused) {
      EXPECT_EQ(Compatible("bon.txt").rfind("BONOK=0\r\nERRCODE=\r\nERRINFO=Linia 5 | 60", 0), 0u)
          << Compatible("bon.txt");
      EXPECT_EQ(Executed(48) + Executed(49) + Executed(56) + Executed(60), 0);
      EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
      continue;
    }
    ExpectPrintedOnce("bon.txt", key);
    EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 58);
    EXPECT_FALSE(fs::exists(scan / "BonERR" / "bon.txt"));
    State([](auto& s) { return s.endOfPaper = false; });
    Passes(2);
    EXPECT_EQ(Executed(56), 1);
  }
}

TEST_F(DatecsIntakeTest, ProgramRestartedAfterAnUnknownCloseNeverResends) {
  Start();
  // The device closes the receipt, its answer and the link are lost; the
  // program is stopped and started again on the same journal. The journal
  // kept the counters read before the receipt went: the new thread asks the
  // device, whose last receipt is this file's, and answers it printed with
  // its numbers. Never sent again.
  emu_.withDevice([](auto& d) { d.setFaultAt(56, DatecsFault::CloseBeforeAnswer, -1); });
  WriteFileBytes(scan / "bon.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "bon.txt");
  Passes(1);
  EXPECT_EQ(StateOnDisk(key), "REPARABIL");
  thread.reset();
  post.reset();
  emu_.clearFaults();
  Start();
  Passes(3);
  EXPECT_EQ(Executed(48), 1);
  EXPECT_EQ(Executed(56), 1);
  EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 58);
  ExpectPrintedOnce("bon.txt", key);
  Passes(2);
  EXPECT_EQ(Executed(56), 1);
}

TEST_F(DatecsIntakeTest, HostileReceiptsAreAnsweredOnceAndTheQueueGoesOn) {
  // Refused for their own content: answered failed, nothing left open. A
  // name of raw bytes or of any length, or cash over the total, is a sale
  // the device takes: printed once.
  static const char kBinary[] = "S^\x00\x01\xff\xfe^500^2000^buc^A^1\r\n\x00\x00\x1b\r\n";
  struct Case {
    const char* name;
    std::string body;
    bool printed;
  };
  const Case cases[] = {
      {"unknown VAT group", "S^Apa^500^2000^buc^Q^1\r\nP^1^1000\r\n", false},
      {"negative quantity", "S^Apa^-500^2000^buc^A^1\r\nP^1^1000\r\n", false},
      {"absurd price", "S^Apa^500^999999999999999999999^buc^A^1\r\nP^1^1000\r\n", false},
      {"not a number", "S^Apa^5x0^2000^buc^A^1\r\nP^1^1000\r\n", false},
      {"wrong separators", "S;Apa;500;2000;buc;A;1\r\nP;1;1000\r\n", false},
      {"truncated", "S^Apa^50", false},
      {"binary", std::string(kBinary, sizeof kBinary - 1), true},
      {"huge line", "S^" + std::string(200000, 'A') + "^500^2000^buc^A^1\r\nP^1^1000\r\n", true},
      {"cash over the total", "S^Apa^500^2000^buc^A^1\r\nP^1^99999999999\r\n", true},
  };
  Start();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu_.withDevice([](auto& d) { d.clearRecords(); });
    const std::string file = "bon" + std::to_string(n) + ".txt";
    const std::string next = "urmator" + std::to_string(n) + ".txt";
    ++n;
    const int before = State([](auto& s) { return s.lastReceiptNumber; });
    WriteFileBytes(scan / file, c.body);
    Passes(3);
    EXPECT_EQ(Executed(56), c.printed ? 1 : 0);
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), before + (c.printed ? 1 : 0));
    const std::string answer = Compatible(file.c_str());
    EXPECT_EQ(answer.rfind(c.printed ? "BONOK=1\r\n" : "BONOK=0\r\n", 0), 0u) << answer.substr(0, 300);
    EXPECT_TRUE(fs::exists(scan / (c.printed ? "BonOK" : "BonERR") / file));
    EXPECT_FALSE(fs::exists(scan / file));
    // The next receipt prints, once.
    emu_.withDevice([](auto& d) { d.clearRecords(); });
    WriteFileBytes(scan / next, kReceipt);
    Passes(3);
    EXPECT_EQ(Executed(56), 1);
    EXPECT_EQ(Compatible(next.c_str()).rfind("BONOK=1\r\n", 0), 0u);
  }
}

TEST_F(DatecsIntakeTest, DeviceAnsweringOnlyBusyNeverPrintsTwice) {
  // From a command on, the device acts on every frame but answers only SYN
  // (busy) until it is cleared.
  struct Case {
    const char* name;
    int from;
  };
  for (const Case c : {Case{"from the payment", 53}, Case{"from the close", 56}}) {
    SCOPED_TRACE(c.name);
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      d.state().lastReceiptNumber = 57;
      d.state().fiscalReceiptOpen = false;
      d.setSyn(1, std::nullopt, 1000);
      d.clearFaults();
      d.setFaultAt(c.from, DatecsFault::Syn, -1);
    });
    StartAfresh();
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(2);
    EXPECT_EQ(Executed(56), c.from == 56 ? 1 : 0);
    EXPECT_FALSE(fs::exists(scan / "BonOK" / "bon.txt"));
    emu_.clearFaults();
    Passes(3);
    // Printed at most once, and answered as the device tells.
    EXPECT_LE(Executed(56), 1);
    const int printed = State([](auto& s) { return s.lastReceiptNumber; }) - 57;
    EXPECT_LE(printed, 1);
    const std::string answer = Compatible("bon.txt");
    EXPECT_EQ(answer.rfind(printed == 1 ? "BONOK=1\r\n" : "BONOK=0\r\n", 0), 0u) << answer.substr(0, 400);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    // The queue goes on.
    emu_.withDevice([](auto& d) { d.clearRecords(); });
    WriteFileBytes(scan / "urmator.txt", kReceipt);
    Passes(3);
    EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 57 + printed + 1);
    EXPECT_EQ(Compatible("urmator.txt").rfind("BONOK=1\r\n", 0), 0u);
    // A receipt the unanswered cancel left open is cancelled before it.
    EXPECT_EQ(Sales(), (QStringList{"Apa", "Paine"}));
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
  }
}

// ---------------------------------------------------------------------------
// Held-back receipts, refusals and stops, with the device's read-back
// ---------------------------------------------------------------------------

// Refused at the readiness checks (paper out; a Z report due), nothing of
// the receipt sent; meanwhile the shop rings a sale by hand, or makes the Z
// report the toast asked for. Once the state is fixed the receipt is simply
// sent: printed once, answered with its own numbers.
TEST_F(DatecsIntakeTest, RefusedBeforeAnythingWasSentIsPrintedOnceWhateverTheCountersDid) {
  enum class Refusal { PaperOutThenSaleByHand, ZDueThenZReport };
  for (const Refusal c : {Refusal::PaperOutThenSaleByHand, Refusal::ZDueThenZReport}) {
    SCOPED_TRACE(c == Refusal::PaperOutThenSaleByHand ? "paper out" : "Z due");
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      d.state().lastReceiptNumber = 57;
      d.state().lastZNumber = 812;
      d.state().parameters[QStringLiteral("nBon")] = QStringLiteral("4659");
      d.state().endOfPaper = c == Refusal::PaperOutThenSaleByHand;
      d.state().block24Hours = c == Refusal::ZDueThenZReport;
    });
    StartAfresh();
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(2);
    EXPECT_EQ(Executed(48), 0);
    EXPECT_EQ(StateOnDisk(key), "REPARABIL");
    EXPECT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
    if (c == Refusal::PaperOutThenSaleByHand) {
      emu_.withDevice([](auto& d) {
        d.state().ringSaleByHand(700);
        d.state().endOfPaper = false;
      });
    } else {
      {
        std::lock_guard<TCashRegisterLock> held(lock);
        ASSERT_TRUE(device->PrintZReport().Success);
      }
      State([](auto& s) { return s.block24Hours = false; });
    }
    Passes(2);
    EXPECT_EQ(Executed(48), 1);
    EXPECT_EQ(Executed(56), 1);
    EXPECT_EQ(Sales(), (QStringList{"Apa", "Paine"}));
    const std::string answer = Compatible("bon.txt");
    if (c == Refusal::PaperOutThenSaleByHand) {
      EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 59);
      EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=59\r\n", 0), 0u) << answer;
    } else {
      EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 1);
      EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=1\r\n", 0), 0u) << answer;
      EXPECT_NE(answer.find("NRZ=814"), std::string::npos) << answer;
    }
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
  }
}

// The device refuses to open the receipt itself (command 48 answered with
// its own error: a Z report due, the cover open): nothing was issued. Held
// back; the shop makes the Z report (its counters move) or closes the
// cover; then printed once, answered with its own numbers.
TEST_F(DatecsIntakeTest, OpenRefusedByTheDeviceIsHeldBackAndPrintedOnceAfterTheFix) {
  // The same receipt as raw device lines that open it themselves.
  const std::string raw =
      R"(48,1[\t]0001[\t]1[\t][\t][\t])" "\r\n" R"(49,Apa[\t]1[\t]5.00[\t]2.000[\t]0[\t][\t]1[\t]buc[\t])" "\r\n"
      R"(49,Paine[\t]2[\t]2.50[\t]1.000[\t]0[\t][\t]1[\t]buc[\t])" "\r\n" R"(53,0[\t][\t])" "\r\n56\r\n";
  struct Case {
    const char* code;
    bool zReport;
    bool rawLines;
  };
  for (const Case c : {Case{"-111024", true, false}, Case{"-112007", false, false}, Case{"-111024", true, true},
                       Case{"-112007", false, true}}) {
    SCOPED_TRACE(testing::Message() << c.code << (c.rawLines ? ", raw lines" : ""));
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      d.state().lastReceiptNumber = 57;
      d.state().lastZNumber = 812;
      d.state().parameters[QStringLiteral("nBon")] = QStringLiteral("4659");
      d.queueReply(48, DatecsReply::Error(QString::fromLatin1(c.code)));
    });
    StartAfresh();
    WriteFileBytes(scan / "bon.txt", c.rawLines ? raw : kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(1);
    EXPECT_EQ(Executed(48), 1);  // refused
    EXPECT_TRUE(Sales().isEmpty());
    EXPECT_EQ(StateOnDisk(key), "REPARABIL");
    EXPECT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
    EXPECT_FALSE(fs::exists(scan / "BonERR" / "bon.txt"));
    if (c.zReport) {
      std::lock_guard<TCashRegisterLock> held(lock);
      ASSERT_TRUE(device->PrintZReport().Success);
    }
    Passes(2);
    EXPECT_EQ(Executed(48), 2);
    EXPECT_EQ(Executed(56), 1);
    EXPECT_EQ(Sales(), (QStringList{"Apa", "Paine"}));
    const std::string answer = Compatible("bon.txt");
    if (c.zReport) {
      EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 1);
      EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=1\r\n", 0), 0u) << answer;
      EXPECT_NE(answer.find("NRZ=814"), std::string::npos) << answer;
    } else {
      EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 58);
      EXPECT_EQ(answer.rfind("BONOK=1\r\nNRBON=58\r\n", 0), 0u) << answer;
      EXPECT_NE(answer.find("NRZ=813"), std::string::npos) << answer;
    }
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    Passes(2);
    EXPECT_EQ(Executed(56), 1);
  }
}

// The link lost while the counters are read before a receipt (the device
// drops the connection each time): nothing sent, the file waits with a
// reason. The device back, the link is opened again by itself and the
// receipt prints once.
TEST_F(DatecsIntakeTest, ALinkLostAtTheCountersReadComesBackByItself) {
  Start();
  emu_.withDevice([](auto& d) { d.setFaultAt(123, DatecsFault::CloseBeforeAnswer, 3); });
  WriteFileBytes(scan / "bon.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "bon.txt");
  Passes(1);
  EXPECT_EQ(Executed(48), 0);
  EXPECT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
  ASSERT_FALSE(toasts->Toasts.empty());
  EXPECT_EQ(toasts->Toasts[0].Title, QStringLiteral("Casa de marcat nu raspunde"));
  emu_.clearFaults();
  Passes(3);
  ExpectPrintedOnce("bon.txt", key);
  EXPECT_EQ(Sales(), (QStringList{"Apa", "Paine"}));
}

// A file refused for a bad line before anything of it reached the device,
// then the register switched off: the next file waits, its status read
// first, and the reason given is the register's silence, not a refused
// receipt (none was). The register back, it prints once.
TEST_F(DatecsIntakeTest, AfterAFileRefusedBeforeSendingTheNextWaitsForTheRegisterItself) {
  Start();
  WriteFileBytes(scan / "a_rau.txt", "S^Apa^5x0^2000^buc^A^1\r\nP^1^1000\r\n");
  Passes(1);
  ASSERT_TRUE(fs::exists(scan / "BonERR" / "a_rau.txt"));
  EXPECT_EQ(Executed(48), 0);
  toasts->Toasts.clear();

  emu_.setFault(DatecsFault::CloseBeforeAnswer, -1);  // the register off
  WriteFileBytes(scan / "b.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "b.txt");
  Passes(2);
  EXPECT_EQ(Executed(48), 0);
  EXPECT_TRUE(fs::exists(scan / "b.txt"));
  ASSERT_FALSE(toasts->Toasts.empty());
  for (const auto& toast : toasts->Toasts) {
    EXPECT_EQ(toast.FileName, QStringLiteral("b.txt"));
    EXPECT_EQ(toast.Title, QStringLiteral("Casa de marcat nu raspunde"));
    EXPECT_EQ(toast.Text, QStringLiteral(
                              "Bonul nu a fost trimis: contoarele casei de marcat nu pot fi citite. "
                              "Se reincearca."));
  }
  EXPECT_EQ(history->CountStartingWith(QStringLiteral("b.txt asteapta: Bonul nu a fost trimis")), 1);
  for (const auto& line : history->Lines)
    EXPECT_FALSE(line.Text.contains(QStringLiteral("refuzat"))) << line.Text.toStdString();

  emu_.clearFaults();
  Passes(3);
  ExpectPrintedOnce("b.txt", key);
}

// The close executed and its answer lost with the link: held back. The
// sales program touches the file, or drops the same content again under
// the same name, while it waits: still that receipt, never sent again.
// The link back, the device shows the receipt as this file's: printed once.
TEST_F(DatecsIntakeTest, AHeldBackReceiptTouchedOrDroppedAgainIsPrintedOnce) {
  enum class Change { Touched, DroppedAgain, GoneForAPass };
  for (const Change c : {Change::Touched, Change::DroppedAgain, Change::GoneForAPass}) {
    SCOPED_TRACE(static_cast<int>(c));
    StartAfreshWithTheCloseAnswerLost();
    WriteFileBytes(scan / "bon.txt", kReceipt);
    Passes(1);
    EXPECT_EQ(Executed(56), 1);
    ASSERT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
    if (c == Change::Touched) {
      struct stat st {};
      ASSERT_EQ(::stat((scan / "bon.txt").c_str(), &st), 0);
      struct utimbuf times {};
      times.actime = st.st_atime;
      times.modtime = st.st_mtime + 5;
      ASSERT_EQ(::utime((scan / "bon.txt").c_str(), &times), 0);
    } else if (c == Change::DroppedAgain) {
      WriteFileBytes(scan / "bon.txt.tmp", kReceipt);
      fs::rename(scan / "bon.txt.tmp", scan / "bon.txt");
    } else {
      fs::rename(scan / "bon.txt", shop / "bon.txt");
      Passes(1);
      WriteFileBytes(scan / "bon.txt", kReceipt);
    }
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(2);  // the link still down
    EXPECT_EQ(Executed(48), 1);
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
    emu_.clearFaults();
    Passes(2);
    EXPECT_EQ(Executed(48), 1);
    ExpectPrintedOnce("bon.txt", key);
    EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 58);
  }
}

// A receipt held back on one register (its close run and the answer lost
// with the link, or refused for want of paper before anything went), the
// program then started with another register connected whose counters stand
// where the first one's stood before the send: that register cannot tell
// what became of the receipt. Answered interrupted, naming the register it
// went to; nothing of it goes to the other one.
TEST_F(DatecsIntakeTest, AReceiptHeldBackOnOneRegisterIsAnsweredInterruptedOnAnother) {
  enum class Held { CloseAnswerLost, PaperOut };
  for (const Held held : {Held::CloseAnswerLost, Held::PaperOut}) {
    SCOPED_TRACE(held == Held::CloseAnswerLost ? "close answer lost" : "paper out");
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      d.state().endOfPaper = held == Held::PaperOut;
      if (held == Held::CloseAnswerLost) d.setFaultAt(56, DatecsFault::CloseBeforeAnswer, -1);
    });
    const QString first = State([](auto& s) { return s.serialNumber; });
    StartAfresh();
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(1);
    ASSERT_EQ(StateOnDisk(key), "REPARABIL");
    {
      TSentReceiptsJournal journal(Q(prog / "bonuri_trimise.txt"));
      journal.Load();
      TSentReceipt entry;
      ASSERT_TRUE(journal.TryFind(key, entry));
      EXPECT_EQ(entry.Data.Serial, first);
    }
    thread.reset();
    post.reset();
    emu_.clearFaults();

    testsupport::DatecsEmulator other;
    const auto before = State([](auto& s) { return std::pair(s.lastReceiptNumber, s.lastZNumber); });
    other.withDevice([&](auto& d) {
      d.state().serialNumber = QStringLiteral("DT888888");
      d.state().lastReceiptNumber = held == Held::CloseAnswerLost ? before.first - 1 : before.first;
      d.state().lastZNumber = before.second;
    });
    auto otherDevice = std::make_shared<TDatecsFiscalDevice>(Seams());
    TFiscalConnectionSettings settings = TcpSettings();
    settings.TcpPort = other.tcpPort();
    ASSERT_TRUE(otherDevice->Connect(settings).Success);
    other.withDevice([](auto& d) { d.clearRecords(); });
    const auto firstDevice = device;
    device = otherDevice;
    Start();
    Passes(3);
    device = firstDevice;

    EXPECT_EQ(other.executions(48), 0);
    EXPECT_EQ(other.executions(56), 0);
    EXPECT_EQ(other.executions(60), 0);
    ExpectAnsweredInterruptedOnAnotherRegister(first, key);
    thread.reset();
    post.reset();
    State([](auto& s) { return s.endOfPaper = false; });
  }
}

// The close executed and its answer lost with the link; while the receipt
// is held back, the register is replaced by another one at the same address
// (the program running on), whose counters stand where the first one's
// stood before the send. Its serial is read afresh: the receipt is answered
// interrupted, naming the register it went to, never sent to the new one;
// the next file prints there with its own numbers.
TEST_F(DatecsIntakeTest, AReceiptHeldBackWhileTheRegisterIsReplacedIsNeverSentToTheNewOne) {
  emu_.withDevice([](auto& d) {
    d.clearRecords();
    d.setFaultAt(56, DatecsFault::CloseBeforeAnswer, -1);
  });
  const QString first = State([](auto& s) { return s.serialNumber; });
  const auto before = State([](auto& s) { return std::pair(s.lastReceiptNumber, s.parameters[QStringLiteral("nBon")]); });
  StartAfresh();
  WriteFileBytes(scan / "bon.txt", kReceipt);
  const QString key = intaketest::FileKey(scan / "bon.txt");
  Passes(1);
  ASSERT_EQ(StateOnDisk(key), "REPARABIL");
  ASSERT_EQ(Executed(56), 1);
  // Another register at the same address.
  emu_.withDevice([&](auto& d) {
    d.clearFaults();
    d.state().serialNumber = QStringLiteral("DT888888");
    d.state().lastReceiptNumber = before.first;
    d.state().parameters[QStringLiteral("nBon")] = before.second;
  });
  Passes(3);
  EXPECT_EQ(Executed(56), 1) << "sent again to the new register";
  ExpectAnsweredInterruptedOnAnotherRegister(first, key);
  WriteFileBytes(scan / "next.txt", kReceipt);
  Passes(2);
  EXPECT_EQ(Executed(56), 2);
  EXPECT_EQ(Compatible("next.txt"), kPrinted);
}

// The close executed and its answer lost; the program is stopped while the
// sales program has the file renamed away, and started again. The receipt
// is asked of the device from the copy kept of it, never sent again, and
// answered printed with its numbers under its name; the file brought back
// afterwards is that receipt, moved to "BonOK", never printed again.
TEST_F(DatecsIntakeTest, AHeldBackReceiptAwayAtARestartIsJudgedFromItsCopyAndKnownWhenBack) {
  emu_.withDevice([](auto& d) { d.setFaultAt(56, DatecsFault::CloseBeforeAnswer, -1); });
  Start();
  WriteFileBytes(scan / "bon.txt", kReceipt);
  Passes(1);
  ASSERT_EQ(Executed(56), 1);
  thread.reset();
  post.reset();
  fs::rename(scan / "bon.txt", shop / "bon.txt");
  emu_.clearFaults();
  Start();
  Passes(2);
  EXPECT_EQ(Compatible("bon.txt"), kPrinted);
  EXPECT_FALSE(fs::exists(scan / "bon.txt"));
  fs::rename(shop / "bon.txt", scan / "bon.txt");
  const QString key = intaketest::FileKey(scan / "bon.txt");
  Passes(3);
  EXPECT_EQ(Executed(48), 1);
  ExpectPrintedOnce("bon.txt", key);
  EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 58);
}

// The close executed and its answer lost with the link: held back. The
// sales program, having no answer, deletes the file (and drops the next
// receipt), or renames the next customer's receipt over the same name.
// Nothing goes before the device tells; the link back, the held-back
// receipt is printed once, never sent again. Deleted, it is answered
// printed under its name with its own numbers (its bytes kept in "BonOK").
// Its name taken, its outcome is never put under that name (the sales
// program would take it for the next receipt's answer): the journal keeps
// it, the history and a toast name its number. The next receipt prints
// once and is answered with its own numbers.
TEST_F(DatecsIntakeTest, AHeldBackReceiptWhoseFileIsGoneIsAnsweredOrRecordedNeverResent) {
  const std::string next = "S^Lapte^700^1000^buc^A^1\r\nP^1^700\r\n";
  for (const bool renamedOver : {false, true}) {
    SCOPED_TRACE(renamedOver ? "the next customer's file renamed over it" : "deleted");
    StartAfreshWithTheCloseAnswerLost();
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString oldKey = intaketest::FileKey(scan / "bon.txt");
    Passes(1);
    ASSERT_EQ(Executed(56), 1);
    ASSERT_EQ(thread->PendingFile(), Q(scan / "bon.txt"));
    const char* nextName = renamedOver ? "bon.txt" : "urm.txt";
    if (!renamedOver) fs::remove(scan / "bon.txt");
    WriteFileBytes(scan / "urm.tmp", next);
    fs::rename(scan / "urm.tmp", scan / nextName);
    Passes(2);  // the link still down
    EXPECT_EQ(Executed(48), 1);
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
    emu_.clearFaults();
    Passes(3);
    EXPECT_EQ(Executed(48), 2);
    EXPECT_EQ(Executed(56), 2);
    EXPECT_EQ(Compatible(nextName), "BONOK=1\r\nNRBON=59\r\nNRDOC=4660\r\nNRZ=813");
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / nextName), next);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
    if (renamedOver) {
      EXPECT_EQ(StateOnDisk(oldKey), "OK");
      EXPECT_NE(ReadFileBytes(prog / "bonuri_trimise.txt").find("\tbon.txt\tNR=58;DOC=4659;Z=813;FP=1;NANS=1"),
                std::string::npos);
      const scantest::TToast* toast = toasts->WithTitle(QStringLiteral("Bon tiparit fara raspuns"));
      ASSERT_NE(toast, nullptr);
      EXPECT_EQ(toast->FileName, QStringLiteral("bon.txt"));
      EXPECT_TRUE(toast->Text.contains(QStringLiteral("nr. 58"))) << toast->Text.toStdString();
      EXPECT_EQ(history->CountStartingWith(QStringLiteral("bon.txt: Bonul retinut a fost tiparit: bon fiscal nr. 58")),
                1);
    } else {
      EXPECT_EQ(Compatible("bon.txt"), kPrinted);
      EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon.txt"), kPrinted);
      EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "bon.txt").find("nFNum=58\r\n"), std::string::npos);
      EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), kReceipt);
    }
  }
}

// The sales program deletes the file while the device prints it (its close
// carried out, the answer lost, the register silent after it), as one that
// gives up waiting does; with or without the program stopped meanwhile. The
// receipt is asked of the device from the copy kept of it, answered printed
// under its name with its own numbers, never sent again; the next
// customer's file of the same name and content, dropped after that answer,
// prints as a receipt of its own.
TEST_F(DatecsIntakeTest, AFileDeletedDuringTheDeviceCallIsAnsweredAndTheNextOfItsNamePrints) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "the program stopped meanwhile" : "running");
    StartAfreshWithTheCloseAnswerLost();
    const fs::path file = scan / "bon.txt";
    emu_.withDevice([file](auto& d) {
      d.setOnExecuted([file](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice&) {
        if (AFrame.cmd == 56) fs::remove(file);
      });
    });
    WriteFileBytes(file, kReceipt);
    SilentPasses(1);
    ASSERT_EQ(Executed(56), 1);
    ASSERT_FALSE(fs::exists(file));
    emu_.withDevice([](auto& d) { d.setOnExecuted(nullptr); });
    if (restart) {
      thread.reset();
      post.reset();
      Start();
    }
    emu_.clearFaults();
    Passes(2);
    EXPECT_EQ(Executed(48), 1);
    EXPECT_EQ(Compatible("bon.txt"), kPrinted);
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), kReceipt);
    EXPECT_EQ(history->CountStartingWith(QStringLiteral("bon.txt: fisierul bonului retinut a fost sters")), restart ? 0 : 1);
    // The next customer's, of the same name and content.
    WriteFileBytes(scan / "bon.tmp", kReceipt);
    fs::rename(scan / "bon.tmp", file);
    Passes(2);
    EXPECT_EQ(Executed(56), 2);
    EXPECT_EQ(Compatible("bon.txt"), "BONOK=1\r\nNRBON=59\r\nNRDOC=4660\r\nNRZ=813");
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
}

// The program killed (SIGKILL) inside the device call, the register having
// carried out the close and gone silent before its answer; while the
// program is down, the sales program, having had no answer, deletes the
// file. Started again, the program asks the device about the receipt from
// the copy it kept, answers it printed under its name with its own numbers
// and never sends it again; the next customer's file of the same name and
// content prints as a receipt of its own. The same when the kill comes
// right after the open, before any sale: nothing of the file printed, it is
// answered under its name, never let go.
TEST_F(DatecsIntakeTest, AFileDeletedWhileTheProgramWasDownAfterAKillInTheCallIsAnswered) {
  struct Case {
    const char* name;
    int killAfter;  // the command carried out before the kill
    std::string first;  // its answer
    std::string next;   // the next customer's
  };
  const Case cases[] = {
      {"killed after the close", 56, kPrinted, "BONOK=1\r\nNRBON=59\r\nNRDOC=4660\r\nNRZ=813"},
      {"killed after the open", 48, "", "BONOK=1\r\nNRBON=58\r\nNRDOC=4659\r\nNRZ=813"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu_.clearFaults();
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      d.state() = testsupport::DatecsDeviceState();
      d.state().clock = &emu_.clock();
      d.state().parameters[QStringLiteral("nBon")] = QStringLiteral("4659");
      d.setOnExecuted([&c](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice& ADevice) {
        if (AFrame.cmd == c.killAfter) ADevice.setFault(DatecsFault::Silence, -1);
      });
    });
    thread.reset();
    post.reset();
    fs::remove_all(prog / "bonuri_trimise.txt");
    fs::remove_all(prog / "Raspuns");
    fs::remove_all(shop);
    fs::create_directories(scan);
    const fs::path file = scan / "bon.txt";
    WriteFileBytes(file, kReceipt);
    ASSERT_TRUE(device->Disconnect().Success);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = intaketest::ForkQuiet();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!device->Connect(TcpSettings()).Success) ::_exit(4);
      Start();
      Passes(1);
      ::_exit(3);  // never killed
    }
    // The program waits on the silent register: killed there.
    for (int i = 0; i < 20000 && Executed(c.killAfter) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Executed(c.killAfter), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_TRUE(intaketest::WaitChild(child, status));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ASSERT_TRUE(fs::exists(file));
    fs::remove(file);
    emu_.clearFaults();
    emu_.withDevice([](auto& d) { d.setOnExecuted(nullptr); });

    ASSERT_TRUE(device->Connect(TcpSettings()).Success);
    Start();
    Passes(3);
    EXPECT_EQ(Executed(48), 1);
    EXPECT_EQ(Executed(56), c.killAfter == 56 ? 1 : 0);
    const std::string answer = Answer("bon.txt");
    if (c.first.empty())
      EXPECT_EQ(answer.rfind("BONOK=0\r\n", 0), 0u) << answer;
    else
      EXPECT_EQ(answer, c.first);
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    // The sales program takes the answer; the next customer's file of the
    // same name and content.
    fs::remove(shop / "Raspuns" / "bon.txt");
    WriteFileBytes(scan / "bon.tmp", kReceipt);
    fs::rename(scan / "bon.tmp", file);
    Passes(3);
    EXPECT_EQ(Executed(56), c.killAfter == 56 ? 2 : 1);
    EXPECT_EQ(Answer("bon.txt"), c.next);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
}

// The program stopped at each step of a printed receipt's answers, and the
// file deleted while the program was down (the sales program gave up
// waiting): started again, the receipt is answered printed under its name
// with its own numbers, never sent again, and the queue goes on.
TEST_F(DatecsIntakeTest, StoppedWhileAnsweringAPrintedFileThenDeletedItIsAnsweredUnderItsName) {
  using TStep = TReceiptPostProcessor::TPostStep;
  struct TStopped {};
  for (const TStep step :
       {TStep::psJournalPrinted, TStep::psAnswerWritten, TStep::psCompatibleWritten, TStep::psJournalDone}) {
    SCOPED_TRACE(static_cast<int>(step));
    StartAfreshWithTheCloseAnswerLost();
    emu_.clearFaults();
    fs::remove_all(prog / "Raspuns");
    post->SetStepHookForTests([step](TStep AAt) {
      if (AAt == step) throw TStopped{};
    });
    WriteFileBytes(scan / "bon.txt", kReceipt);
    Passes(1);
    ASSERT_EQ(Executed(56), 1);
    thread.reset();
    post.reset();
    ASSERT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
    fs::remove(scan / "bon.txt");
    Start();
    WriteFileBytes(scan / "urm.txt", kReceipt);
    Passes(3);
    EXPECT_EQ(Executed(48), 2);
    EXPECT_EQ(Answer("bon.txt"), kPrinted);
    EXPECT_EQ(Answer("urm.txt"), "BONOK=1\r\nNRBON=59\r\nNRDOC=4660\r\nNRZ=813");
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
}

// The register refuses the counters' read, so the file waits unsent; the
// sales program deletes it meanwhile. Nothing of it reached the register:
// it is answered under its name as not issued, never sent, and the queue
// goes on with the next file.
TEST_F(DatecsIntakeTest, AFileWaitingUnsentThenDeletedNeverHoldsTheQueue) {
  Start();
  emu_.withDevice([](auto& d) {
    d.queueReply(123, QStringLiteral("3"), DatecsReply::Error(QStringLiteral("-111018")));
  });
  WriteFileBytes(scan / "a.txt", kReceipt);
  Passes(1);
  ASSERT_EQ(Executed(48), 0);
  ASSERT_TRUE(fs::exists(scan / "a.txt"));
  ASSERT_EQ(thread->PendingFile(), Q(scan / "a.txt"));
  fs::remove(scan / "a.txt");
  WriteFileBytes(scan / "b.txt", kReceipt);
  Passes(3);
  EXPECT_EQ(Executed(48), 1);
  EXPECT_EQ(Compatible("b.txt"), kPrinted);
  EXPECT_EQ(Compatible("a.txt"),
            "BONOK=0\r\nERRCODE=\r\nERRINFO=Bonul nu a fost emis, iar fisierul lui a fost scos din folder inainte de "
            "a putea fi trimis din nou. Bonul NU a fost retrimis.");
  EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
}

// The same content under another name is another receipt: dropped while a
// receipt of that content waits (its close lost), with or without a restart
// meanwhile, it prints on its own once the device can tell, and the one
// waiting is answered from the device, never sent again. Dropped one after
// the other, both print; the name of a printed file dropped again prints
// again.
TEST_F(DatecsIntakeTest, TheSameContentUnderAnotherNameIsAnotherReceipt) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restarted while waiting" : "running");
    StartAfreshWithTheCloseAnswerLost();
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    Passes(1);
    WriteFileBytes(scan / "copie.txt", kReceipt);
    Passes(2);
    if (restart) {
      thread.reset();
      post.reset();
      Start();
      Passes(1);
    }
    EXPECT_EQ(Executed(56), 1);
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "copie.txt"));
    emu_.clearFaults();
    Passes(4);
    EXPECT_EQ(Executed(48), 2);
    EXPECT_EQ(Executed(56), 2);
    EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 59);
    EXPECT_EQ(Compatible("bon.txt"), kPrinted);
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    const std::string copy = Compatible("copie.txt");
    EXPECT_EQ(copy.rfind("BONOK=1\r\nNRBON=59\r\n", 0), 0u) << copy;
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "copie.txt"));
  }

  emu_.withDevice([](auto& d) { d.clearRecords(); });
  WriteFileBytes(scan / "a.txt", kReceipt);
  WriteFileBytes(scan / "b.txt", kReceipt);
  Passes(3);
  WriteFileBytes(scan / "a.txt", kReceipt);  // a.txt printed, dropped again
  Passes(3);
  EXPECT_EQ(Executed(56), 3);
  EXPECT_EQ(Compatible("a.txt").rfind("BONOK=1\r\nNRBON=62\r\n", 0), 0u) << Compatible("a.txt");
  EXPECT_EQ(Compatible("b.txt").rfind("BONOK=1\r\nNRBON=61\r\n", 0), 0u) << Compatible("b.txt");
}

// An attempt cut short, judged by the one rule on the device's word, with
// the device as a shop leaves it meanwhile; running and after a restart.
// - The close executed, its answer lost, and the cashier opens a receipt at
//   the till: one receipt more, so the open one is not the program's and is
//   never voided; the first receipt after the send, read from the journal,
//   is the whole file: printed with its own numbers, never sent again; the
//   next file waits while the cashier's receipt is open.
// - The same with 76 answering 0.00 after the close and the journal
//   refusing the copy at every read: given up at the second refusal and
//   answered "interrupted" (running or after a stop: the counters alone
//   never name the receipt); never sent a second time.
// - "-111024" (a Z report due) at a sale after the open: the program's own
//   cancel, confirmed, means nothing was issued; after the Z report the
//   file prints once, with its own numbers.
// Where no receipt is left open, the next customer's file prints after it.
TEST_F(DatecsIntakeTest, AnAttemptCutShortIsJudgedOnTheDevicesWord) {
  using Dev = testsupport::DatecsDevice;
  const auto cashierOpens = [](Dev& d) {
    d.state().fiscalReceiptOpen = true;
    d.state().receiptItems = 1;
    d.state().receiptAmount = 300;
    d.state().receiptPaid = 0;
  };
  const auto closeLost = [](Dev& d) { d.setFaultAt(56, DatecsFault::CloseBeforeAnswer, -1); };
  const auto noFigure = [](Dev& d) {
    d.setDefaultReply(76, DatecsReply::Ok({"0", "4659", "813", "58", "0", "0.00", "0.00"}));
    d.setDefaultReply(125, DatecsReply::Error(QStringLiteral("-111018")));
  };
  // Silent from the sale on: the sale carried out, no answer to it or to
  // anything after it (the ticker below silences the rest once the sale
  // was carried out).
  const auto silentFromTheSale = [](Dev& d) { d.setFaultAt(49, DatecsFault::DropAnswer, -1); };
  const auto nothing = [](Dev&) {};
  // The register's journal cannot say whose the receipt closed is.
  const std::string interrupted = intaketest::InterruptedAnswer(intaketest::kWhyReadFailedTwice);
  struct Case {
    const char* name;
    std::function<void(Dev&)> fault;      // before the file is dropped
    std::function<void(Dev&)> meanwhile;  // while it is held back
    bool restart;
    std::string answer;                   // of the file
    bool printed;                         // "BonOK"
    std::vector<qint64> closed;           // the receipts closed on the device
    int cancelled;                        // receipts cancelled on the device
    bool openAtEnd;                       // the cashier's receipt still open
    // Then, with the file still held back while a receipt is open: what the
    // cashier does next (none: nothing).
    std::function<void(Dev&)> later = nullptr;
  };
  // The cashier finishes the open receipt: a sale of 3.00 closed.
  const auto cashierCloses = [](Dev& d) {
    d.state().fiscalReceiptOpen = false;
    d.state().receiptItems = 0;
    d.state().receiptAmount = 0;
    d.state().ringSaleByHand(300);
  };
  const Case cases[] = {
      // The open receipt is not the first after the send; the file's is,
      // read from the journal: printed, the cashier's receipt never voided,
      // the next file sent once it is closed.
      {"close lost, the cashier opens a receipt", closeLost, cashierOpens, false, kPrinted, true,
       {1250, 300}, 0, false, cashierCloses},
      {"close lost, the cashier opens a receipt, restart", closeLost, cashierOpens, true, kPrinted, true,
       {1250, 300}, 0, false, cashierCloses},
      {"close lost, 76 answers 0.00", closeLost, noFigure, false, interrupted, false, {1250}, 0, false},
      {"close lost, 76 answers 0.00, restart", closeLost, noFigure, true, interrupted, false, {1250}, 0, false},
      {"Z due at a sale, then the Z report",
       [](Dev& d) { d.queueReply(49, DatecsReply::Error(QStringLiteral("-111024"))); },
       [](Dev& d) {
         ++d.state().lastZNumber;
         d.state().lastReceiptNumber = 0;
         ++d.state().reports[QStringLiteral("Z")];
       },
       false, "BONOK=1\r\nNRBON=1\r\nNRDOC=4659\r\nNRZ=814", true, {1250}, 1, false},
      // Back after the silence: its own receipt, left open, is cancelled and
      // the file goes again; nobody at the till, the queue goes on.
      {"silent from the sale, then back", silentFromTheSale, nothing, false, kPrinted, true, {1250}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu_.clearFaults();
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      d.clearReplies();
      d.state() = testsupport::DatecsDeviceState();
      d.state().clock = &emu_.clock();
      c.fault(d);
    });
    StartAfresh();
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    {
      // The program's waits for a silent device run on the emulator's clock.
      std::atomic<bool> done{false};
      const bool silenceAfterTheSale = c.name == std::string("silent from the sale, then back");
      std::thread ticker([&] {
        bool silenced = false;
        while (!done) {
          if (silenceAfterTheSale && !silenced)
            emu_.withDevice([&](auto& d) {
              if (d.executions(49) == 0) return;
              d.setFault(DatecsFault::Silence, -1);
              silenced = true;
            });
          emu_.clock().advance(50);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      Passes(1);
      done = true;
      ticker.join();
    }
    EXPECT_FALSE(fs::exists(shop / "Raspuns" / "a.txt")) << "answered at once";
    EXPECT_EQ(thread->PendingFile(), Q(scan / "a.txt"));
    emu_.clearFaults();
    emu_.withDevice([&](auto& d) { c.meanwhile(d); });
    if (c.restart) {
      thread.reset();
      post.reset();
      Start();
    }
    WriteFileBytes(scan / "b.txt", kReceipt);  // the next customer
    Passes(4);
    if (c.later) {
      EXPECT_FALSE(fs::exists(shop / "Raspuns" / "b.txt")) << "sent while a receipt is open";
      EXPECT_EQ(State([](auto& s) { return s.receiptAmount; }), 300) << "the cashier's receipt touched";
      emu_.withDevice([&](auto& d) { c.later(d); });
      Passes(4);
    }
    EXPECT_EQ(Compatible("a.txt"), c.answer);
    EXPECT_TRUE(fs::exists(scan / (c.printed ? "BonOK" : "BonERR") / "a.txt"));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    const auto state = State([](auto& s) { return s; });
    EXPECT_EQ(state.receiptsCancelled, c.cancelled);
    EXPECT_EQ(state.fiscalReceiptOpen, c.openAtEnd);
    if (c.openAtEnd) {
      // The cashier's receipt untouched, and nothing sent while it is open.
      EXPECT_EQ(state.receiptAmount, 300);
      EXPECT_EQ(state.closedReceiptAmounts, c.closed);
      EXPECT_FALSE(fs::exists(shop / "Raspuns" / "b.txt"));
    } else {
      std::vector<qint64> closed = c.closed;
      closed.push_back(1250);  // the next customer's
      EXPECT_EQ(state.closedReceiptAmounts, closed);
      EXPECT_EQ(Compatible("b.txt").rfind("BONOK=1\r\n", 0), 0u) << Compatible("b.txt");
    }
  }
}

// An answer cut, garbled, refused or lost with the link at any command of
// a receipt, once or a few times running: the receipt is on the device at
// most once, answered printed with its numbers if the device closed it and
// failed if not, and the queue goes on.
TEST_F(DatecsIntakeTest, AnAnswerSpoiltAtAnyCommandLeavesTheReceiptOnTheDeviceAtMostOnce) {
  for (const int cmd : {123, 48, 49, 53, 76, 56}) {
    for (const DatecsFault fault :
         {DatecsFault::CloseBeforeAnswer, DatecsFault::CloseMidAnswer, DatecsFault::WrongBcc, DatecsFault::Garbage,
          DatecsFault::ShortStatus, DatecsFault::PreviousSeq, DatecsFault::OtherCmd, DatecsFault::NoSeparator,
          DatecsFault::Nak}) {
      for (const int times : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "command " << cmd << ", fault " << static_cast<int>(fault) << " x"
                                        << times);
        emu_.clearFaults();
        emu_.withDevice([&](auto& d) {
          d.clearRecords();
          d.state().lastReceiptNumber = 57;
          d.state().parameters[QStringLiteral("nBon")] = QStringLiteral("4659");
          d.setFaultAt(cmd, fault, times);
        });
        StartAfresh();
        WriteFileBytes(scan / "bon.txt", kReceipt);
        Passes(4);
        emu_.clearFaults();
        Passes(3);
        const int closed = State([](auto& s) { return s.lastReceiptNumber; }) - 57;
        EXPECT_LE(closed, 1);
        EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
        ASSERT_TRUE(fs::exists(shop / "Raspuns" / "bon.txt"));
        const std::string answer = Compatible("bon.txt");
        EXPECT_EQ(answer.rfind(closed == 1 ? "BONOK=1\r\nNRBON=58\r\n" : "BONOK=0\r\n", 0), 0u) << answer;
        EXPECT_TRUE(fs::exists(scan / (closed == 1 ? "BonOK" : "BonERR") / "bon.txt"));
      }
    }
  }
}

// The program killed (SIGKILL) right after the device printed, at each step
// of the answers: in a child process that runs the scan thread and the
// device object, the emulator staying here. The program started again
// answers it printed, moves it to "BonOK", and no answer ever changes.
TEST_F(DatecsIntakeTest, KilledAfterTheDevicePrintedIsAnsweredPrintedAfterTheRestart) {
  using TStep = TReceiptPostProcessor::TPostStep;
  for (const TStep step : {TStep::psJournalPrinted, TStep::psAnswerWritten, TStep::psCompatibleWritten,
                           TStep::psJournalDone, TStep::psAnswersPlaced, TStep::psMoved}) {
    SCOPED_TRACE(static_cast<int>(step));
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      d.state().lastReceiptNumber = 57;
      d.state().parameters[QStringLiteral("nBon")] = QStringLiteral("4659");
    });
    thread.reset();
    fs::remove_all(prog / "bonuri_trimise.txt");
    fs::remove_all(prog / "Raspuns");
    fs::remove_all(shop);
    fs::create_directories(scan);
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    // The device is opened by each run of the program.
    RunInAChildKilledAt([step](TStep AStep) { return AStep == step; });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Executed(56), 1);
    std::map<fs::path, std::string> atKill;
    for (const fs::path& p : {scan / "BonANSWER" / "bon.txt", prog / "Raspuns" / "bon.txt",
                              shop / "Raspuns" / "bon.txt"})
      if (fs::exists(p)) atKill[p] = ReadFileBytes(p);

    ASSERT_TRUE(device->Connect(TcpSettings()).Success);
    Start();
    Passes(3);
    ExpectPrintedOnce("bon.txt", key);
    EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon.txt"), kPrinted);
    EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "bon.txt").find("ErrorCode=0\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(scan / "BonERR" / "bon.txt"));
    for (const auto& [path, text] : atKill) EXPECT_EQ(ReadFileBytes(path), text) << path;

    // The next customer's identical receipt, under the same fixed name: a
    // new receipt, printed with its own number.
    WriteFileBytes(scan / "bon.txt", kReceipt);
    Passes(2);
    EXPECT_EQ(Executed(56), 2);
    EXPECT_EQ(Compatible("bon.txt"), "BONOK=1\r\nNRBON=59\r\nNRDOC=4660\r\nNRZ=813");
    EXPECT_FALSE(fs::exists(scan / "bon.txt"));
  }
}

// The program killed (SIGKILL) as soon as its first answer for a printed
// receipt stood under its name; the sales program read that answer, took
// it away and handed over the next customer's identical receipt under the
// same name. Started again, the program prints the next receipt with its
// own number (the journal's mark that the first was answered came before
// any answer was shown), and the first is never printed again.
TEST_F(DatecsIntakeTest, TheNextCustomerAfterTheFirstAnswerWasReadAndTakenPrints) {
  emu_.withDevice([&](auto& d) {
    d.clearRecords();
    d.state().lastReceiptNumber = 57;
    d.state().parameters[QStringLiteral("nBon")] = QStringLiteral("4659");
  });
  WriteFileBytes(scan / "bon.txt", kReceipt);
  const std::vector<fs::path> answers = {scan / "BonANSWER" / "bon.txt", prog / "Raspuns" / "bon.txt",
                                         shop / "Raspuns" / "bon.txt"};
  RunInAChildKilledAt([&answers](TReceiptPostProcessor::TPostStep) {
    return std::any_of(answers.begin(), answers.end(), [](const fs::path& p) { return fs::exists(p); });
  });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(Executed(56), 1);
  // The sales program reads the answer it finds and takes them all away.
  bool read = false;
  for (const fs::path& p : answers) {
    if (!fs::exists(p)) continue;
    const std::string text = ReadFileBytes(p);
    EXPECT_TRUE(text == kPrinted || text.find("nFNum=58\r\n") != std::string::npos) << text;
    read = true;
    fs::remove(p);
  }
  ASSERT_TRUE(read);
  // The next customer buys the same, under the same fixed name.
  WriteFileBytes(scan / "bon.tmp", kReceipt);
  fs::rename(scan / "bon.tmp", scan / "bon.txt");

  ASSERT_TRUE(device->Connect(TcpSettings()).Success);
  Start();
  Passes(3);
  EXPECT_EQ(Executed(56), 2);
  EXPECT_EQ(Compatible("bon.txt"), "BONOK=1\r\nNRBON=59\r\nNRDOC=4660\r\nNRZ=813");
  EXPECT_NE(ReadFileBytes(scan / "BonANSWER" / "bon.txt").find("nFNum=59\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(scan / "bon.txt"));
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), kReceipt);
}

// The program killed (a seam: the pass stops there and the thread is
// dropped) at each step of the send; started again on the same journal,
// it asks the device. The receipt is on the device once and the answer
// agrees with it.
TEST_F(DatecsIntakeTest, StoppedAtEachStepOfTheSendIsOnTheDeviceOnceAfterTheRestart) {
  using TStep = TFolderScanThread::TScanStep;
  struct TStopped {};
  enum class Then { Nothing, LeftOpen, VoidedAndSaleByHand };
  struct Case {
    const char* name;
    TStep at;
    // What the stop left on the device: the program's receipt opened and
    // paid, its close never sent (and then voided at the till, one sale
    // rung by hand).
    Then then;
  };
  const Case cases[] = {
      {"taken", TStep::ssTaken, Then::Nothing},
      {"before the counters", TStep::ssBeforeCounters, Then::Nothing},
      {"journal written", TStep::ssJournalWritten, Then::Nothing},
      {"before the device", TStep::ssBeforeDevice, Then::Nothing},
      {"device answered", TStep::ssDeviceAnswered, Then::Nothing},
      {"receipt open", TStep::ssBeforeDevice, Then::LeftOpen},
      {"voided and a sale by hand", TStep::ssBeforeDevice, Then::VoidedAndSaleByHand},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu_.clearFaults();
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      d.state().lastReceiptNumber = 57;
      d.state().fiscalReceiptOpen = false;
      d.state().parameters[QStringLiteral("nBon")] = QStringLiteral("4659");
    });
    StartAfresh();
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "bon.txt");
    const TStep at = c.at;
    thread->SetStepHookForTests([at](TStep AStep, const QString&) {
      if (AStep == at) throw TStopped{};
    });
    Passes(1);
    thread.reset();
    post.reset();
    if (c.then != Then::Nothing) {
      emu_.withDevice([](auto& d) {
        d.state().fiscalReceiptOpen = true;
        d.state().receiptItems = 2;
        d.state().receiptAmount = 1250;
        d.state().receiptPaid = 1250;
      });
    }
    if (c.then == Then::VoidedAndSaleByHand) {
      emu_.withDevice([](auto& d) {
        ASSERT_TRUE(d.state().voidOpenReceiptByHand());
        d.state().ringSaleByHand(700);
      });
    }
    emu_.withDevice([](auto& d) { d.clearRecords(); });
    Start();
    Passes(3);
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    if (c.then == Then::VoidedAndSaleByHand) {
      // Not this file's: never answered with that sale's number, never sent.
      const std::string answer = Compatible("bon.txt");
      EXPECT_EQ(answer.rfind("BONOK=0\r\n", 0), 0u) << answer;
      EXPECT_EQ(answer.find("NRBON=58"), std::string::npos) << answer;
      EXPECT_EQ(Executed(48), 0);
      EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
      continue;
    }
    EXPECT_EQ(Executed(56), c.at == TStep::ssDeviceAnswered ? 0 : 1);
    EXPECT_EQ(Compatible("bon.txt"), kPrinted);
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "bon.txt"));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(State([](auto& s) { return s.lastReceiptNumber; }), 58);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
