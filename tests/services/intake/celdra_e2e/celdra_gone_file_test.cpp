// A receipt file the sales program deletes while the register prints it
// (a sales program that gave up waiting), or while the program is down,
// on the real route: the scan thread, the Celdra device object, the built
// library and the emulated register on both links. The receipt is judged
// on the register from the program's own copy and answered under its name,
// never let go; the next customer's file of the same name and content is a
// receipt of its own, printed and answered with its own number.
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"

#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/own_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;

const std::string kInterruptedAnswer = "BONOK=0\r\nERRCODE=\r\nERRINFO=" + kInterrupted;

std::string PrintedAnswer(int AReceipt) {
  return "BONOK=1\r\nNRBON=" + std::to_string(AReceipt) + "\r\nNRDOC=" + std::to_string(AReceipt) + "\r\nNRZ=1";
}

// Answered under its name as not printed: "interrupted", or, where the
// register showed nothing of it issued and its own receipt voided, that it
// was not sent again.
bool AnsweredNotPrinted(const std::string& AAnswer) {
  return AAnswer.rfind("BONOK=0\r\nERRCODE=\r\nERRINFO=", 0) == 0 && AAnswer.find("NU a fost retrimis") != std::string::npos;
}

Reply Garbled() {
  Reply reply = Reply::Ack();
  reply.badChecksum = true;
  return reply;
}

class CeldraGoneFileTest : public CeldraIntakeTest {
 protected:
  // The register's closed fiscal receipts holding a sale of the product.
  std::vector<int> ReceiptsWith(const std::string& AProduct) {
    std::vector<int> numbers;
    for (const auto& [number, lines] : testsupport::ClosedFiscalReceipts(DeviceState()))
      for (const std::string& line : lines)
        if (line.rfind(AProduct + " ", 0) == 0) {
          numbers.push_back(number);
          break;
        }
    return numbers;
  }
  std::string Answer() {
    return fs::exists(shop / "Raspuns" / "bon.txt") ? ReadFileBytes(shop / "Raspuns" / "bon.txt") : "(none)";
  }
  // The sales program takes the answer away, as it does once it has read
  // it.
  void TakeTheAnswer() {
    fs::remove(shop / "Raspuns" / "bon.txt");
    fs::remove(scan / "BonANSWER" / "bon.txt");
  }
  // The contents of the files in the copy folder.
  std::vector<std::string> CopyContents() {
    std::vector<std::string> contents;
    if (!fs::exists(prog / "BonuriPreluate")) return contents;
    for (const auto& entry : fs::recursive_directory_iterator(prog / "BonuriPreluate"))
      if (entry.is_regular_file()) contents.push_back(ReadFileBytes(entry.path()));
    return contents;
  }
  std::vector<std::string> CopiesKept() {
    std::vector<std::string> names;
    if (!fs::exists(prog / "BonuriPreluate")) return names;
    for (const auto& entry : fs::recursive_directory_iterator(prog / "BonuriPreluate"))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    return names;
  }
};

// The file deleted inside the device call: as the register closes its
// receipt, whose answer never comes (the library waits it out), or as it
// takes the sale, whose answer and the library's cancel come garbled (the
// receipt left open with the sale). Either way the receipt is asked of the
// register from the copy kept of it and answered under its name: closed, it
// is printed with its own numbers, its bytes kept in "BonOK"; left open, the
// program voids its own receipt and, the file given up by the sales
// program, answers it not printed and never sends it again. The next
// customer's file of the same name and content then prints as its own.
TEST_P(CeldraGoneFileTest, DeletedDuringTheDeviceCallItIsAnsweredAndTheNextOfItsNamePrints) {
  // The link gives up on a lost answer sooner than the program's 10 s.
  IReceiptConfig::IRC57(2000);
  IReceiptConfig::IRC103(2000);
  for (const bool atTheClose : {true, false}) {
    SCOPED_TRACE(atTheClose ? "deleted at the close, its answer lost" : "deleted at the sale, left open");
    Fresh();
    const fs::path file = scan / "bon.txt";
    auto deleted = std::make_shared<bool>(false);
    SetCommandHook([=](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
      if (atTheClose && f.cmd == '8' && !*deleted) {
        *deleted = true;
        fs::remove(file);
        testsupport::CloseFiscalReceipt(s, false);
        return Reply::Silence();
      }
      if (!atTheClose && f.cmd == '1' && !*deleted) {
        *deleted = true;
        fs::remove(file);
        testsupport::AddReceiptSale(s, f.data, false);
        return Garbled();
      }
      if (!atTheClose && f.cmd == '9' && *deleted) return Garbled();  // not carried out
      return std::nullopt;
    });
    WriteFileBytes(file, Receipt("CAFEA"));
    Start();
    Passes(1);
    ASSERT_TRUE(*deleted) << "the fault never came";
    SetCommandHook(nullptr);  // the register answers again
    Passes(3);
    const int next = atTheClose ? 2 : 1;
    if (atTheClose) {
      EXPECT_EQ(Answer(), PrintedAnswer(1));
      EXPECT_EQ(ReceiptsWith("CAFEA"), std::vector<int>{1});
      EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), Receipt("CAFEA"));
    } else {
      EXPECT_TRUE(AnsweredNotPrinted(Answer())) << Answer();
      EXPECT_EQ(ReceiptsWith("CAFEA"), std::vector<int>{});
      EXPECT_EQ(DeviceState().cancelledReceipts, 1);
    }
    EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
    EXPECT_TRUE(thread->PendingFile().isEmpty());
    EXPECT_EQ(CopiesKept(), std::vector<std::string>{});

    // The next customer buys the same.
    TakeTheAnswer();
    fs::remove_all(scan / "BonOK");
    fs::remove_all(scan / "BonERR");
    WriteFileBytes(file, Receipt("CAFEA"));
    Passes(2);
    EXPECT_EQ(Answer(), PrintedAnswer(next));
    EXPECT_EQ(ReceiptsWith("CAFEA").size(), static_cast<std::size_t>(next));
    EXPECT_EQ(ReceiptsWith("CAFEA").back(), next);
    EXPECT_EQ(Listing(scan), std::vector<std::string>{});
  }
}

// The program stopped after the receipt printed, at each step of writing
// its answers (the numbers saved, the answers staged, marked placed, not
// yet under their names), and the file deleted while it was down: started
// again, the receipt is answered under its name with its own numbers,
// never printed again. Stopped once its answers stood under their names,
// which the sales program read and took: none is written again.
TEST_P(CeldraGoneFileTest, PrintedThenStoppedWhileAnsweringAndDeletedItIsAnsweredAtTheStart) {
  struct TStopped {};
  using TStep = TReceiptPostProcessor::TPostStep;
  for (const TStep step : {TStep::psJournalPrinted, TStep::psAnswerWritten, TStep::psCompatibleWritten,
                           TStep::psJournalDone, TStep::psJournalPlaced, TStep::psAnswersPlaced}) {
    SCOPED_TRACE(static_cast<int>(step));
    Fresh();
    fs::remove_all(prog / "BonuriPreluate");
    const fs::path file = scan / "bon.txt";
    WriteFileBytes(file, Receipt("CAFEA"));
    Start();
    post->SetStepHookForTests([step](TStep AStep) {
      if (AStep == step) throw TStopped{};
    });
    Passes(1);
    ASSERT_EQ(ReceiptsWith("CAFEA"), std::vector<int>{1});
    thread.reset();  // the stop
    post.reset();
    TakeTheAnswer();  // an answer already under its name is read and taken
    fs::remove(file);
    Start();
    Passes(3);
    EXPECT_EQ(Answer(), step == TStep::psAnswersPlaced ? "(none)" : PrintedAnswer(1));
    EXPECT_EQ(ReceiptsWith("CAFEA"), std::vector<int>{1});
  }
}

VORNAK_BOTH_TRANSPORTS(CeldraGoneFileTest);

// The program killed inside the device call (the register has taken the
// sale, the receipt open; or has closed it), and the file deleted while it
// was down. Started again, the program judges the receipt on the register
// from the copy it kept and answers it under its name: closed, printed
// once, with its own numbers; left open, its own receipt voided and the
// file, given up, answered not printed and never sent again. Killed before
// the copy was flushed to the disk (the register had the receipt before
// that), the copy is whole all the same: a kill loses nothing the program
// wrote. With its copy gone too, or cut short as a power cut before its
// flush leaves it, nothing tells what it was: it is answered "interrupted"
// under its name, never sent again. Either way the next customer's file of
// the same name and content prints as its own.
using CeldraGoneWhileDownTest = CeldraGoneFileTest;

TEST_P(CeldraGoneWhileDownTest, DeletedWhileTheProgramWasDownItIsAnsweredAndTheNextOfItsNamePrints) {
  // Each run of the program opens the device itself, and the device is
  // free again once the process holding it has died.
  TCeldraCashRegister::Disconnect();
  // How the program's copy of the receipt is found at the start.
  enum class TCopy {
    Kept,
    Lost,
    // The program killed before the copy was flushed to the disk: as the
    // kill left it, or as a power cut then leaves it (its name on the disk,
    // its bytes not).
    NotFlushed,
    NotFlushedPowerCut,
  };
  struct Case {
    const char* Name;
    std::uint8_t KilledAt;
    TCopy Copy;
  };
  const Case cases[] = {
      {"killed at the close", '8', TCopy::Kept},
      {"killed at the sale", '1', TCopy::Kept},
      {"killed at the close, its copy lost too", '8', TCopy::Lost},
      {"killed at the sale, its copy lost too", '1', TCopy::Lost},
      {"killed at the close before its copy was flushed", '8', TCopy::NotFlushed},
      {"killed at the close before its copy was flushed, then a power cut", '8', TCopy::NotFlushedPowerCut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    fs::remove_all(prog / "BonuriPreluate");
    const fs::path file = scan / "bon.txt";
    WriteFileBytes(file, Receipt("CAFEA"));
    const std::uint8_t at = c.KilledAt;
    const bool holdTheFlush = c.Copy == TCopy::NotFlushed || c.Copy == TCopy::NotFlushedPowerCut;
    const int status = intaketest::RunForkedChild(
        [&] {
          // The copy's flush never ends before the kill: a send that waited
          // for it would not come, and the program ends without it.
          if (holdTheFlush)
            SetHeldCopyFlushHookForTests([] {
              std::this_thread::sleep_for(std::chrono::seconds(60));
              ::_exit(5);
            });
          Reconnect();
          if (HasFatalFailure()) ::_exit(4);
          Start();
          Passes(2);
        },
        [&](pid_t child) {
          SetCommandHook([child, at](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
            if (f.cmd == at) ::kill(child, SIGKILL);
            return std::nullopt;  // the register acts on the command all the same
          });
        });
    SetCommandHook(nullptr);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ASSERT_EQ(DeviceState().fiscalReceiptOpen, c.KilledAt == '1');

    // While the program is down, the sales program gives up and deletes the
    // file.
    fs::remove(file);
    if (holdTheFlush) {
      // The copy was there to be judged from, whole, before its flush.
      ASSERT_EQ(CopyContents().size(), 2u);  // the one read by the register and the one kept
      for (const std::string& copy : CopyContents()) ASSERT_EQ(copy, Receipt("CAFEA"));
    }
    if (c.Copy == TCopy::NotFlushedPowerCut)
      for (const auto& entry : fs::directory_iterator(prog / "BonuriPreluate"))
        if (entry.is_regular_file()) fs::resize_file(entry.path(), 0);
    if (c.Copy == TCopy::Lost) fs::remove_all(prog / "BonuriPreluate");
    EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
      Reconnect();
      Start();
      Passes(4);
    }));
    const bool closed = c.KilledAt == '8';
    const bool copyLost = c.Copy == TCopy::Lost || c.Copy == TCopy::NotFlushedPowerCut;
    if (copyLost) {
      EXPECT_EQ(Answer(), kInterruptedAnswer);
      EXPECT_EQ(ReceiptsWith("CAFEA"), closed ? std::vector<int>{1} : std::vector<int>{});
    } else if (!closed) {
      EXPECT_TRUE(AnsweredNotPrinted(Answer())) << Answer();
      EXPECT_EQ(ReceiptsWith("CAFEA"), std::vector<int>{});
      EXPECT_EQ(DeviceState().cancelledReceipts, 1);
    } else {
      EXPECT_EQ(Answer(), PrintedAnswer(1));
      EXPECT_EQ(ReceiptsWith("CAFEA"), std::vector<int>{1});
      EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), Receipt("CAFEA"));
    }
    // Its receipt left open, with nothing to tell it by, stays so until the
    // next receipt goes.
    if (closed || !copyLost) {
      EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
    }
    EXPECT_EQ(CopiesKept(), std::vector<std::string>{});

    // The next customer buys the same.
    TakeTheAnswer();
    fs::remove_all(scan / "BonOK");
    fs::remove_all(scan / "BonERR");
    WriteFileBytes(file, Receipt("CAFEA"));
    EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
      Reconnect();
      Start();
      Passes(2);
    }));
    const int next = closed ? 2 : 1;
    EXPECT_EQ(Answer(), PrintedAnswer(next));
    EXPECT_EQ(ReceiptsWith("CAFEA").size(), static_cast<std::size_t>(next));
    EXPECT_EQ(ReceiptsWith("CAFEA").back(), next);
    EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
    EXPECT_EQ(Listing(scan), std::vector<std::string>{});
  }
}

VORNAK_BOTH_TRANSPORTS(CeldraGoneWhileDownTest);

}  // namespace VORNAK_UNITY_ID
}  // namespace
