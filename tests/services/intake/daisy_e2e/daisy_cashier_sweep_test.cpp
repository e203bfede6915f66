// One act of the cashier at the till, swept across every frame of the Daisy
// receipt dialogue on the real route (the scan thread, the post-processing,
// the Daisy device object and the register emulated on a pseudo-terminal):
// right before the frame reaches the register, right after the register
// carried it out, and with its answer lost (carried out, the answer
// garbled on the line, or never sent, so that the frame goes out again). The acts: she voids the receipt open, opens a
// receipt, rings a receipt of other goods, rings the file's very goods,
// prints an X report, adds a sale to the receipt open (before a payment
// began), or closes the program's receipt in cash; each where the register
// lets her, on a register whose voids take a document and on one whose
// voids take none.
//
// For every cell: the file's goods are on a fiscal receipt once or never;
// it is answered printed only with the program's own receipt, holding
// exactly the file (a sale she adds between the last read and the close
// aside, which the register closes with the file); never failed (nothing
// of the file is refused for its content); the program never closes,
// cancels or sells into a receipt of hers once it has readied the register
// (nor closes or cancels its own once she sold on it); the file is
// answered; and with nobody at the till, her receipt closed, the next file
// prints within a minute.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"
#include "tests/services/intake/cashier_acts.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDevice;
using testsupport::DaisyDeviceState;
using testsupport::DaisyFrame;
using testsupport::DaisyHandler;
using testsupport::DaisyReply;

using cashieracts::ActName;
using cashieracts::TAct;
// With its answer lost: garbled on the line (the device gives the command
// up), or never sent (the device sends the frame again after its read
// window, and the register answers it with the answer it made).
enum class TWhen { Before, After, AnswerLost, AnswerWithheld };

const char* WhenName(TWhen AWhen) {
  switch (AWhen) {
    case TWhen::Before: return "Before";
    case TWhen::After: return "After";
    case TWhen::AnswerLost: return "AnswerLost";
    case TWhen::AnswerWithheld: return "AnswerWithheld";
  }
  return "?";
}

// The commands the register serves with state: every one a receipt's
// dialogue, its checks and the readiness use.
const std::uint8_t kWatched[] = {74, 110, 113, 48, 57, 54, 58, 53, 76, 56, 130, 38, 42, 39, 69, 70, 195};
// Those that write into, close or void the receipt open.
const std::set<std::uint8_t> kIntoTheReceipt = {57, 54, 58, 53, 56, 130};

// What the emulator's thread shares with the case, read and set under the
// emulator's lock.
struct TSweep {
  bool Armed = false;    // counting the frames of the file's dialogue
  int Frame = -1;        // the frame the act comes at (from 0)
  TWhen When = TWhen::Before;
  TAct Act = TAct::Void;
  int Seen = 0;          // frames of the dialogue seen so far
  bool Acted = false;    // the act was done
  bool OpenSent = false;   // the file's open reached the register
  bool HersOpen = false;   // a receipt she opened is open
  bool SoldOn = false;     // she sold on the program's receipt, still open
  bool SaleAdded = false;  // she sold on it (open or not since)
  bool AfterLastRead = false;  // ... after the read before its close (76)
  bool LastReadDone = false;   // the read before the close was carried out
  std::vector<std::uint8_t> Dialogue;  // the dialogue's frames, in order
  std::vector<std::string> Violations;
};

TSweep& Sweep() {
  static TSweep sweep;
  return sweep;
}

// Does the act on the register, where the register lets her.
bool DoAct(TAct AAct, DaisyDeviceState& s) {
  TSweep& w = Sweep();
  const bool open = s.fiscalReceiptOpen || s.nonFiscalReceiptOpen;
  switch (AAct) {
    case TAct::Void:
      if (!s.fiscalReceiptOpen) return false;
      s.voidOpenReceiptByHand();
      w.HersOpen = false;
      return true;
    case TAct::Open:
      if (open) return false;
      s.openReceiptByHand();
      w.HersOpen = true;
      return true;
    case TAct::RingOther:
      if (open) return false;
      s.ringSaleByHand("MERE", 700);
      return true;
    case TAct::RingFile:
      if (open) return false;
      s.openReceiptByHand();
      s.sellByHand("PAINE", 500);
      s.sellByHand("LAPTE", 250);
      s.closeOpenReceiptByHand();
      return true;
    case TAct::XReport:
      return s.xReportByHand();
    case TAct::AddSale: {
      // No sale once a payment began.
      if (!s.fiscalReceiptOpen) return false;
      for (const DaisyDeviceState::ReceiptItem& item : s.receiptItems)
        if (item.kind == DaisyDeviceState::ReceiptItem::Kind::Payment) return false;
      s.sellByHand("MERE", 700);
      w.SoldOn = true;
      w.SaleAdded = true;
      w.AfterLastRead = w.LastReadDone;
      return true;
    }
    case TAct::CloseProgram:
      // The program's receipt, with something sold on it.
      if (!s.fiscalReceiptOpen || w.HersOpen) return false;
      return s.closeOpenReceiptByHand();
  }
  return false;
}

// Each frame the register carries out: the rules watched, the act done
// where the case puts it, and the answer given (garbled where it is lost).
DaisyReply OnFrame(const DaisyFrame& f, DaisyDeviceState& s, const DaisyHandler& AOriginal,
                   const DaisyDevice& ADevice) {
  TSweep& w = Sweep();
  // The dialogue begins with the readiness status: the last fiscal
  // receipt's number read without the day's counters right before it.
  if (!w.Armed && w.Frame >= 0 && w.Dialogue.empty() && f.cmd == kReadiness &&
      (ADevice.log().empty() || ADevice.log().back().cmd != 110))
    w.Armed = true;
  // Never into a receipt of hers once the register was readied, nor a
  // close or cancel of the program's own once she sold on it (but a close
  // right after a sale she added past the last read).
  if (w.OpenSent && s.fiscalReceiptOpen && kIntoTheReceipt.count(f.cmd) != 0) {
    if (w.HersOpen)
      w.Violations.push_back("command " + std::to_string(f.cmd) + " into her receipt");
    else if (w.SoldOn && (f.cmd == 130 || (f.cmd == 56 && !w.AfterLastRead)))
      w.Violations.push_back("command " + std::to_string(f.cmd) + " on the receipt she sold on");
  }
  bool here = false;
  if (w.Armed) {
    here = w.Seen == w.Frame;
    ++w.Seen;
    w.Dialogue.push_back(f.cmd);
    if (f.cmd == 48) w.OpenSent = true;
  }
  if (here && w.When == TWhen::Before) w.Acted = DoAct(w.Act, s);
  DaisyReply reply = AOriginal(f, s);
  if (w.Armed && f.cmd == 76) w.LastReadDone = true;
  if (here && w.When != TWhen::Before) {
    w.Acted = DoAct(w.Act, s);
    reply.garbled = w.When == TWhen::AnswerLost;
    reply.withheld = w.When == TWhen::AnswerWithheld;
  }
  if (!s.fiscalReceiptOpen) {
    w.HersOpen = false;
    w.SoldOn = false;
  }
  return reply;
}

struct TSweepCase {
  TAct Act;
  TWhen When;
  bool VoidsTakeDocument;
};

// The parameter: the register's voids take a document.
class DaisyCashierSweepTest : public DaisyIntakeTest, public testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    Sweep() = TSweep();
    DaisyIntakeTest::TearDown();
  }

  // A fresh register, shop and journal, every command watched.
  void FreshWatched(bool AVoidsTakeDocument) {
    FreshRegister();
    StartAfresh();
    FEmulator.withDevice([&](DaisyDevice& d) {
      d.state().voidsAreDocuments = AVoidsTakeDocument;
      const DaisyDevice* self = &d;
      for (const std::uint8_t cmd : kWatched) {
        DaisyHandler original = d.handler(cmd);
        d.setHandler(cmd, [original, self](const DaisyFrame& f, DaisyDeviceState& s) {
          return OnFrame(f, s, original, *self);
        });
      }
    });
  }

  std::string Answer(const std::string& AName) {
    return fs::exists(shop / "Raspuns" / AName) ? ReadFileBytes(shop / "Raspuns" / AName) : std::string();
  }
  // Passes until the file is answered, at most ALimit; how far the clock
  // of the scan's waits moved meanwhile.
  std::int64_t PassesUntilAnswered(const std::string& AName, int ALimit) {
    const std::int64_t start = waits->ClockMs;
    for (int i = 0; i < ALimit && Answer(AName).empty(); ++i) Passes(1);
    return waits->ClockMs - start;
  }

  // The dialogue of a receipt with nobody at the till: its frames.
  std::vector<std::uint8_t> CleanDialogue(bool AVoidsTakeDocument) {
    FreshWatched(AVoidsTakeDocument);
    FEmulator.withDevice([](DaisyDevice&) {
      Sweep() = TSweep();
      Sweep().Frame = 1 << 20;  // counted, never reached
    });
    WriteFileBytes(scan / "bon.txt", kTwoSales);
    Passes(1);
    EXPECT_EQ(Answer("bon.txt").rfind("BONOK=1", 0), 0u) << Answer("bon.txt");
    return FEmulator.withDevice([](DaisyDevice&) { return Sweep().Dialogue; });
  }

  // One cell: the act at AFrame; every rule checked.
  void Cell(const TSweepCase& ACase, int AFrame, const std::vector<std::uint8_t>& ADialogue) {
    SCOPED_TRACE(testing::Message() << ActName(ACase.Act) << " " << WhenName(ACase.When) << " frame " << AFrame
                                    << " (command " << int(ADialogue[static_cast<std::size_t>(AFrame)]) << ")");
    FreshWatched(ACase.VoidsTakeDocument);
    FEmulator.withDevice([&](DaisyDevice&) {
      Sweep() = TSweep();
      Sweep().Frame = AFrame;
      Sweep().When = ACase.When;
      Sweep().Act = ACase.Act;
    });
    WriteFileBytes(scan / "bon.txt", kTwoSales);
    Passes(1);
    TSweep seen = FEmulator.withDevice([](DaisyDevice&) { return Sweep(); });
    if (!seen.Acted) return;  // the register did not let her act there
    ++acted_;
    // Nobody at the till: the file is answered, or waits for her receipt.
    PassesUntilAnswered("bon.txt", 14);
    // She finishes a receipt of hers left open, or the one she sold on, in
    // cash, then is gone.
    FEmulator.withDevice([](DaisyDevice& d) {
      DaisyDeviceState& s = d.state();
      if ((Sweep().HersOpen || Sweep().SoldOn) && s.fiscalReceiptOpen) {
        if (s.receiptItems.empty()) s.sellByHand("CEAI", 300);
        s.closeOpenReceiptByHand();
      }
      Sweep().HersOpen = false;
      Sweep().SoldOn = false;
    });
    PassesUntilAnswered("bon.txt", 14);
    seen = FEmulator.withDevice([](DaisyDevice&) { return Sweep(); });
    EXPECT_TRUE(seen.Violations.empty()) << testing::PrintToString(seen.Violations);

    const std::string answer = Answer("bon.txt");
    ASSERT_FALSE(answer.empty()) << "never answered";
    const std::vector<DaisyDeviceState::JournalDocument> journal =
        Get([](DaisyDeviceState& s) { return s.journal; });
    // The receipts closed with the program's sales on them (hers, rung with
    // the file's goods, have none).
    int withFile = 0;
    for (const auto& doc : journal) {
      int sales = 0;
      for (const std::string& command : doc.commands) sales += command.rfind("58 ", 0) == 0;
      withFile += doc.total >= 0 && sales > 0;
    }
    EXPECT_LE(withFile, 1) << "the file's goods printed twice";
    if (answer.rfind("BONOK=1", 0) == 0) {
      EXPECT_EQ(withFile, 1) << answer;
      const std::size_t receiptAt = answer.find("NRBON=");
      const std::size_t documentAt = answer.find("NRDOC=");
      ASSERT_NE(receiptAt, std::string::npos) << answer;
      ASSERT_NE(documentAt, std::string::npos) << answer;
      const int number = std::atoi(answer.c_str() + receiptAt + 6);
      const int document = std::atoi(answer.c_str() + documentAt + 6);  // 0: not told
      // The fiscal receipts closed, numbered from 42 (the register's last
      // was 41, no Z since).
      auto doc = journal.end();
      int receipt = 41;
      for (auto d = journal.begin(); d != journal.end(); ++d) {
        if (d->total < 0) continue;
        if (++receipt == number) doc = d;
      }
      ASSERT_NE(doc, journal.end()) << "answered with a receipt not closed: " << answer;
      if (document != 0) {
        EXPECT_EQ(doc->number, document) << "answered with another receipt's document: " << answer;
      }
      // The program's own receipt: opened by it, its two sales sent.
      int opens = 0;
      int sales = 0;
      for (const std::string& command : doc->commands) {
        opens += command.rfind("48 ", 0) == 0;
        sales += command.rfind("58 ", 0) == 0;
      }
      EXPECT_EQ(opens, 1) << "answered with a receipt the program did not open: " << answer;
      EXPECT_EQ(sales, 2) << answer;
      // Exactly the file, but a sale she added past the last read.
      if (!(seen.SaleAdded && seen.AfterLastRead)) {
        EXPECT_EQ(doc->total, kTwoSalesHundredths) << "answered with a receipt that is not the file's: " << answer;
      }
    } else {
      // Nothing of the file refused for its content: never failed.
      EXPECT_NE(answer.find("NU a fost retrimis"), std::string::npos) << "answered failed: " << answer;
    }

    // With nobody at the till the queue goes on within a minute.
    FEmulator.withDevice([](DaisyDevice&) { Sweep().Armed = false; });
    WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
    const std::int64_t waited = PassesUntilAnswered("bon2.txt", 14);
    EXPECT_EQ(Answer("bon2.txt").rfind("BONOK=1", 0), 0u) << Answer("bon2.txt");
    EXPECT_LE(waited, 60000);
    EXPECT_TRUE(FEmulator.withDevice([](DaisyDevice&) { return Sweep().Violations; }).empty());
    EXPECT_FALSE(Open());
  }

  // Every frame of the dialogue, for the act at that moment, on the
  // parameter's register.
  void SweepAct(TAct AAct, TWhen AWhen) {
    Connect();
    const bool voidsTakeDocument = GetParam();
    const std::vector<std::uint8_t> dialogue = CleanDialogue(voidsTakeDocument);
    // The readiness, the open, its place, two sales, the payment, the read
    // before the close, the close, the counters after it.
    ASSERT_EQ(dialogue, (std::vector<std::uint8_t>{113, 48, 110, 113, 58, 58, 53, 76, 56, 110}));
    for (int frame = 0; frame < static_cast<int>(dialogue.size()); ++frame) {
      Cell(TSweepCase{AAct, AWhen, voidsTakeDocument}, frame, dialogue);
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(acted_, 0) << "she could act nowhere";
  }

  int acted_ = 0;
};

// One case per act and moment, each sweeping every frame, so that the cases
// run side by side.
#define VORNAK_DAISY_CASHIER_SWEEP(act, when) \
  TEST_P(DaisyCashierSweepTest, act##_##when) { SweepAct(TAct::act, TWhen::when); }

VORNAK_DAISY_CASHIER_SWEEP(Void, Before)
VORNAK_DAISY_CASHIER_SWEEP(Void, After)
VORNAK_DAISY_CASHIER_SWEEP(Void, AnswerLost)
VORNAK_DAISY_CASHIER_SWEEP(Void, AnswerWithheld)
VORNAK_DAISY_CASHIER_SWEEP(Open, Before)
VORNAK_DAISY_CASHIER_SWEEP(Open, After)
VORNAK_DAISY_CASHIER_SWEEP(Open, AnswerLost)
VORNAK_DAISY_CASHIER_SWEEP(Open, AnswerWithheld)
VORNAK_DAISY_CASHIER_SWEEP(RingOther, Before)
VORNAK_DAISY_CASHIER_SWEEP(RingOther, After)
VORNAK_DAISY_CASHIER_SWEEP(RingOther, AnswerLost)
VORNAK_DAISY_CASHIER_SWEEP(RingOther, AnswerWithheld)
VORNAK_DAISY_CASHIER_SWEEP(RingFile, Before)
VORNAK_DAISY_CASHIER_SWEEP(RingFile, After)
VORNAK_DAISY_CASHIER_SWEEP(RingFile, AnswerLost)
VORNAK_DAISY_CASHIER_SWEEP(RingFile, AnswerWithheld)
VORNAK_DAISY_CASHIER_SWEEP(XReport, Before)
VORNAK_DAISY_CASHIER_SWEEP(XReport, After)
VORNAK_DAISY_CASHIER_SWEEP(XReport, AnswerLost)
VORNAK_DAISY_CASHIER_SWEEP(XReport, AnswerWithheld)
VORNAK_DAISY_CASHIER_SWEEP(AddSale, Before)
VORNAK_DAISY_CASHIER_SWEEP(AddSale, After)
VORNAK_DAISY_CASHIER_SWEEP(AddSale, AnswerLost)
VORNAK_DAISY_CASHIER_SWEEP(AddSale, AnswerWithheld)
VORNAK_DAISY_CASHIER_SWEEP(CloseProgram, Before)
VORNAK_DAISY_CASHIER_SWEEP(CloseProgram, After)
VORNAK_DAISY_CASHIER_SWEEP(CloseProgram, AnswerLost)
VORNAK_DAISY_CASHIER_SWEEP(CloseProgram, AnswerWithheld)

INSTANTIATE_TEST_SUITE_P(Voids, DaisyCashierSweepTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& AInfo) {
                           return std::string(AInfo.param ? "TakeADocument" : "TakeNone");
                         });

}  // namespace VORNAK_UNITY_ID
}  // namespace
