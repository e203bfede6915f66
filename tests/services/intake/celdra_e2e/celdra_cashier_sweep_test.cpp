// One act of the cashier at the till, swept across every frame of a
// receipt's dialogue with the register on the real route (the scan thread,
// the Celdra device object, the built library and the emulated register on
// the serial link): right before the frame reaches the register, right
// after the register carried it out, and with its answer lost (carried
// out, the answer garbled). The acts: she voids the receipt open, opens a
// receipt, rings a receipt of other goods, rings the file's very goods,
// prints an X report, adds a sale to the receipt open (before a payment
// began), or closes the program's receipt in cash; each where the register lets her, on a
// register whose voids take a document and on one whose voids take none.
//
// For every cell: the file's goods are on a fiscal receipt once or never;
// it is answered printed only with a receipt of its own that holds exactly
// the file (a sale she adds between the last read and the close aside,
// which the register closes with the file); never failed (nothing of the
// file is refused for its content); the program never closes, cancels or
// sells into a receipt of hers once it has readied the register; the file
// is answered; and with nobody at the till, her receipt closed, the next
// file prints within a minute.
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"
#include "tests/services/intake/cashier_acts.h"

#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/celdra_receipt_journal.h"

#include <map>
#include <sstream>

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;

using cashieracts::ActName;
using cashieracts::TAct;
enum class TWhen { Before, After, AnswerLost };

const char* WhenName(TWhen AWhen) {
  switch (AWhen) {
    case TWhen::Before: return "Before";
    case TWhen::After: return "After";
    case TWhen::AnswerLost: return "AnswerLost";
  }
  return "?";
}

// The file: one sale of CAFEA, paid in cash.
const std::string kFile = Receipt("CAFEA");

// The commands the sweep watches: every one the device object and the
// library send for a receipt.
const std::string kWatched = " qs0123456789<=>r|`";

// What the emulator's thread shares with the case, read and set under the
// emulator's lock.
struct TSweep {
  bool Armed = false;     // counting the frames of the file's first call
  int Frame = -1;         // the frame the act comes at (from 0)
  TWhen When = TWhen::Before;
  TAct Act = TAct::Void;
  int Seen = 0;           // frames of the first call seen so far
  int LastNbl = -1;       // each frame counts once, by its number
  bool Acted = false;     // the act was done
  bool OpenSent = false;  // the file's open reached the register
  bool HersOpen = false;  // a receipt she opened is open
  bool SoldOn = false;    // she sold on the receipt open
  int HersRungWithFile = 0;  // receipts of the file's goods she rang
  std::string Dialogue;   // the first call's frames, in order
  std::vector<std::string> Violations;
};

TSweep& Sweep() {
  static TSweep sweep;
  return sweep;
}

// Does the act on the register, where the register lets her.
bool DoAct(TAct AAct, CeldraDeviceState& s) {
  const bool open = s.fiscalReceiptOpen;
  switch (AAct) {
    case TAct::Void:
      if (!open) return false;
      testsupport::CancelFiscalReceipt(s);
      Sweep().HersOpen = false;
      return true;
    case TAct::Open:
      if (open || s.nonFiscalReceiptOpen) return false;
      testsupport::OpenFiscalReceipt(s, "AT THE TILL");
      Sweep().HersOpen = true;
      return true;
    case TAct::RingOther:
      if (open || s.nonFiscalReceiptOpen) return false;
      testsupport::RingReceiptAtTheTill(s, {{"CEAI", "7.70"}});
      return true;
    case TAct::RingFile:
      if (open || s.nonFiscalReceiptOpen) return false;
      testsupport::RingReceiptAtTheTill(s, {{"CAFEA", "5.00"}});
      ++Sweep().HersRungWithFile;
      return true;
    case TAct::XReport:
      if (open || s.nonFiscalReceiptOpen) return false;
      testsupport::PrintXReportAtTheTill(s);
      return true;
    case TAct::AddSale:
      // No sale once a payment began.
      if (!open || s.paymentStarted) return false;
      testsupport::SellAtTheTill(s, "APA", "1.10");
      Sweep().SoldOn = true;
      return true;
    case TAct::CloseProgram:
      // The program's receipt, with something sold on it.
      if (!open || Sweep().HersOpen || s.receiptSales == 0) return false;
      testsupport::CloseFiscalReceipt(s, true);
      return true;
  }
  return false;
}

struct TSweepCase {
  TAct Act;
  TWhen When;
  bool VoidsTakeDocument;
};

// Each frame the register receives: the rules watched, the act done where
// the case puts it, and the answer given (garbled where it is lost).
Reply OnFrame(const CeldraFrame& f, CeldraDeviceState& s, const testsupport::CeldraHandler& AOriginal) {
  TSweep& w = Sweep();
  const bool again = w.LastNbl == f.nbl;
  w.LastNbl = f.nbl;
  // The program never touches a receipt of hers once it readied the
  // register for the file: no close, cancel or line into it.
  if (!again && w.HersOpen && s.fiscalReceiptOpen && std::string("156789<=>").find(static_cast<char>(f.cmd)) != std::string::npos &&
      (f.cmd != '9' || w.OpenSent))
    w.Violations.push_back(std::string("'") + static_cast<char>(f.cmd) + "' into her receipt");
  bool here = false;
  if (w.Armed && !again) {
    here = w.Seen == w.Frame;
    ++w.Seen;
    w.Dialogue.push_back(static_cast<char>(f.cmd));
    if (f.cmd == '0') w.OpenSent = true;
  }
  if (here && w.When == TWhen::Before) w.Acted = DoAct(w.Act, s);
  Reply reply = AOriginal ? AOriginal(f, s) : Reply::Ack('0', '1');
  // Hers is gone once none is open (the readying voided it, or it closed).
  if (!s.fiscalReceiptOpen) w.HersOpen = false;
  if (here && w.When != TWhen::Before) {
    w.Acted = DoAct(w.Act, s);
    if (w.When == TWhen::AnswerLost) {
      reply.badChecksum = true;
      // A multi-part answer's fault on its first message.
      reply.faultMessage = 0;
    }
  }
  return reply;
}

class CeldraCashierSweepTest : public CeldraIntakeTest {
 protected:
  void SetUp() override {
    CeldraIntakeTest::SetUp();
    if (HasFatalFailure()) return;
    OnDevice([&](CeldraDevice& d) {
      for (const char cmd : kWatched) originals_[static_cast<std::uint8_t>(cmd)] = d.handler(static_cast<std::uint8_t>(cmd));
    });
    device->BeforeReceipt = [this] {
      OnDevice([](CeldraDevice&) {
        // Only the file's first call counts.
        if (Sweep().Seen == 0 && Sweep().Frame >= 0) Sweep().Armed = true;
      });
    };
  }
  void TearDown() override {
    device->BeforeReceipt = nullptr;
    OnDevice([&](CeldraDevice& d) {
      Sweep() = TSweep();
      for (const auto& [cmd, handler] : originals_) d.setHandler(cmd, handler);
    });
    CeldraIntakeTest::TearDown();
  }

  // A fresh register, shop and journal, every command watched: a register
  // met for the first time.
  void FreshRegister(bool AVoidsTakeDocument) {
    thread.reset();
    TCeldraFiscalDevice::ForgetSilentSelectionsForTests();
    OnDevice([&](CeldraDevice& d) {
      d.state() = CeldraDeviceState();
      d.state().voidsTakeDocument = AVoidsTakeDocument;
      for (const auto& [cmd, original] : originals_)
        d.setHandler(cmd, [original = original](const CeldraFrame& f, CeldraDeviceState& s) {
          return OnFrame(f, s, original);
        });
    });
    for (const char* name : {"bonuri_trimise.txt", "Raspuns", "Istoric", "GeneralLog.txt"}) fs::remove_all(prog / name);
    fs::remove_all(shop);
    fs::create_directories(scan);
    ClearFrames();
  }

  std::string Answer(const std::string& AName) {
    return fs::exists(shop / "Raspuns" / AName) ? ReadFileBytes(shop / "Raspuns" / AName) : "";
  }
  // Passes until the file is answered, at most ALimit; the clock the waits
  // moved on meanwhile.
  std::int64_t PassesUntilAnswered(const std::string& AName, int ALimit) {
    const std::int64_t start = waits->ClockMs;
    for (int i = 0; i < ALimit && Answer(AName).empty(); ++i) Passes(1);
    return waits->ClockMs - start;
  }

  // The dialogue of a receipt with nobody at the till: its frames.
  std::string CleanDialogue(bool AVoidsTakeDocument) {
    FreshRegister(AVoidsTakeDocument);
    OnDevice([](CeldraDevice&) {
      Sweep() = TSweep();
      Sweep().Frame = 1 << 20;  // counted, never reached
    });
    WriteFileBytes(scan / "bon.txt", kFile);
    Start();
    Passes(1);
    EXPECT_EQ(Answer("bon.txt").rfind("BONOK=1", 0), 0u) << Answer("bon.txt");
    return OnDevice([](CeldraDevice&) { return Sweep().Dialogue; });
  }

  // One cell: the act at AFrame; every rule checked.
  void Cell(const TSweepCase& ACase, int AFrame, const std::string& ADialogue) {
    SCOPED_TRACE(testing::Message() << ActName(ACase.Act) << " " << WhenName(ACase.When) << " frame " << AFrame << " ('" << ADialogue[AFrame] << "' of \"" << ADialogue
                                    << "\")");
    FreshRegister(ACase.VoidsTakeDocument);
    OnDevice([&](CeldraDevice&) {
      Sweep() = TSweep();
      Sweep().Frame = AFrame;
      Sweep().When = ACase.When;
      Sweep().Act = ACase.Act;
    });
    WriteFileBytes(scan / "bon.txt", kFile);
    Start();
    Passes(1);
    TSweep seen = OnDevice([](CeldraDevice&) { return Sweep(); });
    if (!seen.Acted) return;  // the register did not let her act there
    ++acted_;
    // Nobody at the till: the file is answered, or waits for her receipt.
    PassesUntilAnswered("bon.txt", 14);
    // She closes a receipt of hers left open, or the one she sold on, then
    // is gone.
    OnDevice([](CeldraDevice& d) {
      if ((Sweep().HersOpen || Sweep().SoldOn) && d.state().fiscalReceiptOpen)
        testsupport::CloseFiscalReceipt(d.state(), true);
      Sweep().HersOpen = false;
    });
    const std::int64_t fileWait = PassesUntilAnswered("bon.txt", 14);
    seen = OnDevice([](CeldraDevice&) { return Sweep(); });
    EXPECT_TRUE(seen.Violations.empty()) << testing::PrintToString(seen.Violations);

    const std::string answer = Answer("bon.txt");
    ASSERT_FALSE(answer.empty()) << "never answered";
    const CeldraDeviceState s = DeviceState();
    const std::map<int, std::vector<std::string>> receipts = testsupport::ClosedFiscalReceipts(s);
    // The receipts holding the file's goods that are not hers.
    int withFile = -seen.HersRungWithFile;
    for (const auto& [number, lines] : receipts)
      withFile += std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("CAFEA ", 0) == 0; });
    EXPECT_LE(withFile, 1) << "the file's goods printed twice";
    if (answer.rfind("BONOK=1", 0) == 0) {
      EXPECT_EQ(withFile, 1) << answer;
      const std::size_t at = answer.find("NRBON=");
      ASSERT_NE(at, std::string::npos) << answer;
      const int number = std::atoi(answer.c_str() + at + 6);
      const auto it = receipts.find(number);
      ASSERT_NE(it, receipts.end()) << "answered with a receipt not closed: " << answer;
      int sales = 0;
      bool file = false;
      for (const std::string& line : it->second) {
        const bool sale = line.size() > 2 && (line.back() == 'A' || line.back() == 'B') && line[line.size() - 2] == ' ';
        sales += sale;
        file = file || line.rfind("CAFEA ", 0) == 0;
      }
      EXPECT_TRUE(file) << "answered with a receipt without the file's goods: " << answer;
      // A sale she adds between the last read and the close is on the
      // file's receipt (left as it is); any other receipt holds the file
      // exactly.
      const bool saleAddedAfterTheLastRead =
          ACase.Act == TAct::AddSale && ADialogue.rfind('r') != std::string::npos &&
          AFrame > static_cast<int>(ADialogue.rfind('r')) - (ACase.When == TWhen::Before ? 0 : 1);
      if (!saleAddedAfterTheLastRead) {
        EXPECT_EQ(sales, 1) << "answered with a receipt that is not the file's";
      }
    } else {
      // Nothing of the file refused for its content: never failed.
      EXPECT_NE(answer.find("NU a fost retrimis"), std::string::npos) << "answered failed: " << answer;
    }
    (void)fileWait;

    // With nobody at the till the queue goes on within a minute.
    OnDevice([](CeldraDevice&) { Sweep().Armed = false; });
    WriteFileBytes(scan / "bon2.txt", Receipt("APA"));
    const std::int64_t waited = PassesUntilAnswered("bon2.txt", 14);
    EXPECT_EQ(Answer("bon2.txt").rfind("BONOK=1", 0), 0u) << Answer("bon2.txt");
    EXPECT_LE(waited, 60000);
    EXPECT_TRUE(OnDevice([](CeldraDevice&) { return Sweep().Violations; }).empty());
  }

  // Every frame of the dialogue, for the act at that moment, on both kinds
  // of register.
  void SweepAct(TAct AAct, TWhen AWhen) {
    for (const bool voidsTakeDocument : {false, true}) {
      SCOPED_TRACE(voidsTakeDocument ? "voids take a document" : "voids take no document");
      const TSweepCase c{AAct, AWhen, voidsTakeDocument};
      const std::string dialogue = CleanDialogue(voidsTakeDocument);
      ASSERT_GE(dialogue.size(), 9u) << dialogue;
      for (int frame = 0; frame < static_cast<int>(dialogue.size()); ++frame) {
        Cell(c, frame, dialogue);
        if (HasFatalFailure()) return;
      }
    }
    EXPECT_GT(acted_, 0) << "she could act nowhere";
  }

  int acted_ = 0;

 private:
  std::map<std::uint8_t, testsupport::CeldraHandler> originals_;
};

// One case per act and moment, each sweeping every frame, so that the cases
// run side by side.
#define VORNAK_CASHIER_SWEEP(act, when) \
  TEST_P(CeldraCashierSweepTest, act##_##when) { SweepAct(TAct::act, TWhen::when); }

VORNAK_CASHIER_SWEEP(Void, Before)
VORNAK_CASHIER_SWEEP(Void, After)
VORNAK_CASHIER_SWEEP(Void, AnswerLost)
VORNAK_CASHIER_SWEEP(Open, Before)
VORNAK_CASHIER_SWEEP(Open, After)
VORNAK_CASHIER_SWEEP(Open, AnswerLost)
VORNAK_CASHIER_SWEEP(RingOther, Before)
VORNAK_CASHIER_SWEEP(RingOther, After)
VORNAK_CASHIER_SWEEP(RingOther, AnswerLost)
VORNAK_CASHIER_SWEEP(RingFile, Before)
VORNAK_CASHIER_SWEEP(RingFile, After)
VORNAK_CASHIER_SWEEP(RingFile, AnswerLost)
VORNAK_CASHIER_SWEEP(XReport, Before)
VORNAK_CASHIER_SWEEP(XReport, After)
VORNAK_CASHIER_SWEEP(XReport, AnswerLost)
VORNAK_CASHIER_SWEEP(AddSale, Before)
VORNAK_CASHIER_SWEEP(AddSale, After)
VORNAK_CASHIER_SWEEP(AddSale, AnswerLost)
VORNAK_CASHIER_SWEEP(CloseProgram, Before)
VORNAK_CASHIER_SWEEP(CloseProgram, After)
VORNAK_CASHIER_SWEEP(CloseProgram, AnswerLost)

INSTANTIATE_TEST_SUITE_P(Library, CeldraCashierSweepTest, testing::Values(testsupport::Transport::Serial),
                         testsupport::TransportName);

}  // namespace VORNAK_UNITY_ID
}  // namespace
