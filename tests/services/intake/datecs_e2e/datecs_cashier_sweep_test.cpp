// One act of a cashier at the till swept across every frame of a Datecs
// receipt's dialogue, on the real route (the scan thread, the Datecs device
// object over the pseudo-terminal or loopback TCP, the emulator): right
// before the register carries the frame out, right after it, and right
// after it with its answer lost (the line dead until the look after the
// attempt), on a register whose voids take a document number and on one
// whose voids take none. The acts: she voids the receipt open, opens one of
// her own, rings a receipt of other goods or of the file's very goods,
// prints an X report, adds a sale to the receipt open, or closes the
// program's receipt. Whatever she does, in every cell:
// - the file is printed once or never (one receipt of its goods closed by
//   the program at most, besides one she rang by hand);
// - it is answered printed only with a receipt the program opened, at its
//   place, that holds exactly the file;
// - it is never answered failed (nothing of it is refused for its content);
// - her receipt is never voided, sold into, paid or closed by the program;
// - with nobody at the till, the next customer's file prints within a
//   minute by the register's clock.
// The frames are those a receipt of two sales with its payment sends, read
// from a run without her first. Two more sweeps: with the fiscal QR code
// on, her acts on the program's receipt (a void, a sale, 1.00 off, its
// close) at every frame of the QR phase; and, on a register that refuses a
// void without paper, the paper running out at every frame.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/foundation/fiscal_fiscalqr.h"
#include "tests/devices/datecs/datecs_till_acts.h"
#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kReceipt;
using datecstest::TTill;
using datecstest::TTillAct;
using datecstest::TTillWhen;
using testsupport::DatecsDevice;
using testsupport::DatecsDeviceState;
using testsupport::DatecsTransport;
using testsupport::WriteFileBytes;

// The next customer's file: other goods.
const std::string kNextCustomer = "S^Lapte^300^1000^buc^A^1\r\nP^1^300\r\n";

enum class TAct { Void, OpenHers, RingOther, RingTheFiles, XReport, AddSale, CloseTheReceipt, Discount, PaperOut };

const char* ActName(TAct AAct) {
  switch (AAct) {
    case TAct::Void: return "Void";
    case TAct::OpenHers: return "OpenHers";
    case TAct::RingOther: return "RingOther";
    case TAct::RingTheFiles: return "RingTheFiles";
    case TAct::XReport: return "XReport";
    case TAct::AddSale: return "AddSale";
    case TAct::CloseTheReceipt: return "CloseTheReceipt";
    case TAct::Discount: return "Discount";
    case TAct::PaperOut: return "PaperOut";
  }
  return "?";
}

const char* WhenName(TTillWhen AWhen) {
  switch (AWhen) {
    case TTillWhen::Before: return "right before";
    case TTillWhen::After: return "right after";
    case TTillWhen::AnswerLost: return "right after, its answer lost";
  }
  return "?";
}

// What she did, as the checks need it.
struct TActs {
  bool done = false;
  std::set<int> handDocuments;  // receipts she rang by hand (their documents)
  bool ringTheFiles = false;
};

using TParam = std::tuple<TAct, bool /*voids take a document*/, DatecsTransport>;

class DatecsCashierSweepBase : public datecsintake::DatecsIntakeFixture {
 protected:
  void TearDown() override {
    SetPrintQrEnabled(store, false);
    DatecsIntakeFixture::TearDown();
  }

  // A fresh device, folders and journal; the device object over the
  // transport of the case. With the fiscal QR code on, the register's
  // clock moves with each exchange (the QR's wait for the second to turn
  // ends); a register that refuses a void without paper, when asked.
  void Fresh(DatecsTransport ATransport, bool AVoidsTakeDocument) {
    AfreshOn(ATransport);
    SetPrintQrEnabled(store, qrCode);
    emu_.withDevice([&](DatecsDevice& d) {
      d.state().journalVoids = AVoidsTakeDocument;
      d.state().voidNeedsPaper = voidNeedsPaper;
      if (qrCode) d.state().exchangeStepMs = 50;
    });
    // Every run from the same point of the register's second, so that the
    // QR code's wait ends after the same exchanges in each.
    if (qrCode) emu_.clock().advance(1000 - emu_.clock().nowMs() % 1000);
  }
  bool qrCode = false;
  bool voidNeedsPaper = false;

  // The frames of the file's attempt, each as its command, first parameter
  // and arrival among those of its command (by that parameter), from a run
  // without her.
  struct TFrameAt {
    int cmd;
    QString param;
    int nth;
  };
  std::vector<TFrameAt> FramesOfTheAttempt(DatecsTransport ATransport, bool AVoidsTakeDocument) {
    Fresh(ATransport, AVoidsTakeDocument);
    WriteFileBytes(scan / "a.txt", kReceipt);
    Passes(1);
    EXPECT_EQ(Answer("a.txt").rfind("BONOK=1", 0), 0u);
    std::vector<TFrameAt> out;
    std::map<std::pair<int, QString>, int> seen;
    for (const testsupport::DatecsFrame& f : emu_.frames()) {
      if (!f.executed) continue;
      const QString param = f.params.value(0);
      out.push_back({f.cmd, param, ++seen[{f.cmd, param}]});
    }
    return out;
  }

  static void Act(TAct AAct, DatecsDevice& ADevice, TTill& ATill, TActs& AActs) {
    DatecsDeviceState& s = ADevice.state();
    const bool open = s.fiscalReceiptOpen || s.nonFiscalReceiptOpen;
    switch (AAct) {
      case TAct::Void:
        AActs.done = s.voidOpenReceiptByHand();
        break;
      case TAct::OpenHers:
        AActs.done = s.openReceiptByHand();
        ATill.hers = AActs.done;
        break;
      case TAct::RingOther:
      case TAct::RingTheFiles:
        if (open) break;
        if (AAct == TAct::RingOther)
          s.ringReceiptByHand({{QStringLiteral("Bere"), 450}});
        else
          s.ringReceiptByHand({{QStringLiteral("Apa"), 1000}, {QStringLiteral("Paine"), 250}});
        AActs.done = true;
        AActs.ringTheFiles = AAct == TAct::RingTheFiles;
        AActs.handDocuments.insert(s.lastReceiptDocument);
        break;
      case TAct::XReport:
        AActs.done = s.xReportByHand();
        break;
      case TAct::AddSale:
        if (!s.fiscalReceiptOpen) break;
        s.sellByHand(QStringLiteral("Bere"), 450);
        AActs.done = true;
        break;
      case TAct::CloseTheReceipt:
        AActs.done = s.closeReceiptByHand();
        break;
      case TAct::Discount:
        // 1.00 off the receipt open.
        if (!s.fiscalReceiptOpen) break;
        s.discountByHand(100);
        AActs.done = true;
        break;
      case TAct::PaperOut:
        // The paper runs out (back with the line, below).
        s.endOfPaper = true;
        AActs.done = true;
        break;
    }
  }

  // The journal's fiscal receipts that hold exactly the file: its two
  // sales and its total.
  static bool HoldsTheFile(const testsupport::DatecsJournalDoc& ADoc) {
    if (ADoc.type != 1) return false;
    int sales = 0;
    bool apa = false, paine = false, total = false;
    for (const QString& line : ADoc.lines) {
      apa = apa || line.startsWith(QStringLiteral("Apa "));
      paine = paine || line.startsWith(QStringLiteral("Paine "));
      total = total || line == QStringLiteral("TOTAL 12.50");
      for (const char* name : {"Apa ", "Paine ", "Bere ", "Lapte "})
        if (line.startsWith(QLatin1String(name))) ++sales;
    }
    return apa && paine && total && sales == 2;
  }

  // ABeforeReadied: her act comes before the program's status read that
  // readies the register for the file. AInsideTheGuard: it falls between
  // the last read of the receipt and the close that read guards (the
  // milliseconds no read can close): a receipt printed then holds the file
  // with her act on it.
  void RunCell(DatecsTransport ATransport, bool AVoidsTakeDocument, TAct AAct, const TFrameAt& AFrame,
               TTillWhen AWhen, bool ABeforeReadied, bool AInsideTheGuard = false) {
    Fresh(ATransport, AVoidsTakeDocument);
    auto till = std::make_shared<TTill>();
    auto acts = std::make_shared<TActs>();
    emu_.withDevice([&](DatecsDevice& d) {
      datecstest::InstallTill(
          d, till,
          {TTillAct{AFrame.cmd, AFrame.param, AFrame.nth,
                    [AAct, acts](DatecsDevice& ADev, TTill& ATill) { Act(AAct, ADev, ATill, *acts); }, AWhen}});
    });
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    // The line back (and the paper), the next customer's file dropped
    // (other goods).
    emu_.clearFaults();
    State([](auto& s) {
      s.endOfPaper = false;
      return 0;
    });
    WriteFileBytes(scan / "b.txt", kNextCustomer);
    const std::uint64_t back = emu_.clock().nowMs();
    // What the program carried out on her receipt until the file was
    // answered (the next file readies the register anew: a receipt open
    // then is voided as any found open then).
    std::optional<std::vector<int>> onHersUntilAnswered;
    if (Answer("a.txt") != "(no answer)")
      onHersUntilAnswered = emu_.withDevice([&](DatecsDevice&) { return till->onHers; });
    for (int pass = 0; pass < 3; ++pass) {
      SilentPasses(1);
      if (!onHersUntilAnswered && Answer("a.txt") != "(no answer)")
        onHersUntilAnswered = emu_.withDevice([&](DatecsDevice&) { return till->onHers; });
    }
    // A receipt open now is one she opened, or the program's she sold
    // into or took money off (the program leaves it to her): nothing goes
    // while it is open, and she closes it. The program never leaves a
    // receipt of its own open.
    const bool openAtTill = State([](auto& s) { return s.fiscalReceiptOpen; });
    if (openAtTill) {
      EXPECT_TRUE(acts->done && (AAct == TAct::OpenHers || AAct == TAct::AddSale || AAct == TAct::Discount))
          << "a receipt left open";
      EXPECT_EQ(Answer("b.txt"), "(no answer)") << "sent while a receipt was open at the till";
      State([](auto& s) { return s.closeReceiptByHand(); });
    } else {
      // Nobody at the till: the queue goes on within a minute.
      EXPECT_EQ(Answer("b.txt").rfind("BONOK=1", 0), 0u) << Answer("b.txt");
      EXPECT_LT(emu_.clock().nowMs() - back, 60000u);
    }
    for (int pass = 0; pass < 4; ++pass) {
      SilentPasses(1);
      if (!onHersUntilAnswered && Answer("a.txt") != "(no answer)")
        onHersUntilAnswered = emu_.withDevice([&](DatecsDevice&) { return till->onHers; });
    }
    emu_.withDevice([](DatecsDevice& d) {
      d.setOnReceived(nullptr);
      d.setOnExecuted(nullptr);
    });

    const std::string a = Answer("a.txt");
    const std::string b = Answer("b.txt");
    const auto state = State([](auto& s) { return s; });
    // Answered once, never failed: printed, or "interrupted".
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_TRUE(a.rfind("BONOK=1\r\n", 0) == 0 || intaketest::IsInterruptedAnswer(a)) << a;
    // No stop cut it: an "interrupted" answer names what the register showed.
    EXPECT_NE(a, "BONOK=0\r\nERRCODE=\r\nERRINFO=" + intaketest::kInterrupted);
    EXPECT_EQ(b.rfind("BONOK=1\r\n", 0), 0u) << b;
    // The file's goods on fiscal receipts: once at most besides hers.
    int withTheFile = 0;
    for (const auto& doc : state.journal)
      if (HoldsTheFile(doc) && !acts->handDocuments.count(doc.number)) ++withTheFile;
    EXPECT_LE(withTheFile, 1) << "the file printed twice";
    // Printed: a receipt the program opened, at its place, holding exactly
    // the file.
    if (a.rfind("BONOK=1\r\n", 0) == 0) {
      const auto field = [&a](const std::string& AName) {
        const std::size_t at = a.find(AName + "=");
        return at == std::string::npos ? -1 : std::stoi(a.substr(at + AName.size() + 1));
      };
      const int document = field("NRDOC");
      const int receipt = field("NRBON");
      bool found = false;
      for (const auto& doc : state.journal) {
        if (document > 0 ? doc.number != document : doc.type != 1 || doc.receipt != receipt) continue;
        found = true;
        EXPECT_EQ(doc.receipt, receipt);
        if (AInsideTheGuard && AAct == TAct::Discount)
          EXPECT_TRUE(doc.lines.contains(QStringLiteral("REDUCERE -1.00")) &&
                      doc.lines.contains(QStringLiteral("TOTAL 11.50")))
              << doc.lines.join(QStringLiteral(" | ")).toStdString();
        else
          EXPECT_TRUE(HoldsTheFile(doc)) << doc.lines.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(acts->handDocuments.count(doc.number)) << "answered printed with her receipt";
      }
      EXPECT_TRUE(found) << "no receipt " << receipt << ", document " << document;
      EXPECT_GT(document, 0) << "printed without its document number";
    }
    // Her receipt never voided, sold into, paid or closed by the program
    // once it readied the register (a receipt found open then, before the
    // file, is voided as the register is readied).
    for (const int cmd : onHersUntilAnswered.value_or(std::vector<int>())) {
      // The file's open reaching her receipt is refused by the register.
      if (cmd == 60 && ABeforeReadied) continue;
      EXPECT_EQ(cmd, 48) << "command " << cmd << " carried out on her receipt";
    }
    EXPECT_FALSE(state.fiscalReceiptOpen);
    if (HasFailure()) {
      for (const auto& l : history->Lines) std::fprintf(stderr, "  H: %s\n", l.Text.toStdString().c_str());
      std::fprintf(stderr, "  a: %s\n  b: %s\n", a.c_str(), b.c_str());
    }
  }
};

class DatecsCashierSweepTest : public DatecsCashierSweepBase, public ::testing::WithParamInterface<TParam> {};

TEST_P(DatecsCashierSweepTest, HerActAtAnyFrameKeepsTheRules) {
  const auto [act, voidsTakeDocument, transport] = GetParam();
  const std::vector<TFrameAt> frames = FramesOfTheAttempt(transport, voidsTakeDocument);
  ASSERT_GE(frames.size(), 12u);
  // The status read that readies the register: the first "123 1".
  std::size_t readied = 0;
  while (readied < frames.size() && !(frames[readied].cmd == 123 && frames[readied].param == QLatin1String("1")))
    ++readied;
  ASSERT_LT(readied, frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (const TTillWhen when : {TTillWhen::Before, TTillWhen::After, TTillWhen::AnswerLost}) {
      SCOPED_TRACE(testing::Message() << ActName(act) << " " << WhenName(when) << " frame " << i << " (command "
                                      << frames[i].cmd << " " << frames[i].param.toStdString() << ", "
                                      << frames[i].nth << ")");
      RunCell(transport, voidsTakeDocument, act, frames[i], when,
              i < readied || (i == readied && when == TTillWhen::Before));
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Acts, DatecsCashierSweepTest,
    ::testing::Combine(::testing::Values(TAct::Void, TAct::OpenHers, TAct::RingOther, TAct::RingTheFiles,
                                         TAct::XReport, TAct::AddSale, TAct::CloseTheReceipt),
                       ::testing::Bool(), ::testing::Values(DatecsTransport::Serial, DatecsTransport::Tcp)),
    [](const ::testing::TestParamInfo<TParam>& AInfo) {
      return std::string(ActName(std::get<0>(AInfo.param))) +
             (std::get<1>(AInfo.param) ? "_VoidsNumbered" : "_VoidsUnnumbered") +
             (std::get<2>(AInfo.param) == DatecsTransport::Serial ? "_Pty" : "_Tcp");
    });

// The same rules with the fiscal QR code on, her act at every frame of the
// QR phase (from the payment's answer to the close: the status reads, the
// wait for the second to turn, the QR code, the fresh read, the close); and
// on a register that refuses a void without paper, the paper running out at
// every frame of the receipt, back with the line.
enum class TPhase { QrCode, PaperOut };
using TPhaseParam = std::tuple<TPhase, TAct, DatecsTransport>;

class DatecsCashierPhaseSweepTest : public DatecsCashierSweepBase,
                                    public ::testing::WithParamInterface<TPhaseParam> {};

TEST_P(DatecsCashierPhaseSweepTest, HerActAtAnyFrameOfThePhaseKeepsTheRules) {
  const auto [phase, act, transport] = GetParam();
  qrCode = phase == TPhase::QrCode;
  voidNeedsPaper = phase == TPhase::PaperOut;
  const std::vector<TFrameAt> frames = FramesOfTheAttempt(transport, true);
  std::size_t readied = 0;
  while (readied < frames.size() && !(frames[readied].cmd == 123 && frames[readied].param == QLatin1String("1")))
    ++readied;
  ASSERT_LT(readied, frames.size());
  std::size_t from = 0;
  std::size_t to = frames.size();
  if (qrCode) {
    // From the first frame after the payment (53) to the close (56).
    std::size_t payment = frames.size();
    for (std::size_t i = 0; i < frames.size(); ++i)
      if (frames[i].cmd == 53) payment = i;
    ASSERT_LT(payment, frames.size());
    from = payment + 1;
    to = from;
    while (to < frames.size() && frames[to].cmd != 56) ++to;
    ASSERT_LT(to, frames.size());
    ++to;
    // The QR code (84) is among them.
    bool qr = false;
    for (std::size_t i = from; i < to; ++i) qr = qr || frames[i].cmd == 84;
    ASSERT_TRUE(qr);
  }
  for (std::size_t i = from; i < to; ++i) {
    // The clock reads (62) of the wait for the second to turn: as many as
    // the line's own pace gives on the pseudo-terminal, so only the first
    // is the same frame in every cell.
    if (frames[i].cmd == 62 && frames[i].nth > 1) continue;
    for (const TTillWhen when : {TTillWhen::Before, TTillWhen::After, TTillWhen::AnswerLost}) {
      SCOPED_TRACE(testing::Message() << ActName(act) << " " << WhenName(when) << " frame " << i << " (command "
                                      << frames[i].cmd << " " << frames[i].param.toStdString() << ", "
                                      << frames[i].nth << ")");
      // Between the last read before the close (the 76 right before the
      // 56) and the close: right after that read, or right before the 56.
      const bool insideTheGuard =
          (when == TTillWhen::After && i + 1 < frames.size() && frames[i].cmd == 76 && frames[i + 1].cmd == 56) ||
          (when == TTillWhen::Before && i > 0 && frames[i].cmd == 56 && frames[i - 1].cmd == 76);
      RunCell(transport, true, act, frames[i], when, i < readied || (i == readied && when == TTillWhen::Before),
              insideTheGuard);
      if (HasFailure()) return;
    }
  }
}

// In the QR phase the program's receipt is open: her own receipt, a
// receipt rung by hand or an X report are refused by the register then, so
// only her acts on that receipt are swept, her discount among them (a sale
// of hers after the payment leaves it unpaid: the register refuses its
// close by itself).
INSTANTIATE_TEST_SUITE_P(
    QrCode, DatecsCashierPhaseSweepTest,
    ::testing::Combine(::testing::Values(TPhase::QrCode),
                       ::testing::Values(TAct::Void, TAct::AddSale, TAct::Discount, TAct::CloseTheReceipt),
                       ::testing::Values(DatecsTransport::Serial, DatecsTransport::Tcp)),
    [](const ::testing::TestParamInfo<TPhaseParam>& AInfo) {
      return std::string(ActName(std::get<1>(AInfo.param))) +
             (std::get<2>(AInfo.param) == DatecsTransport::Serial ? "_Pty" : "_Tcp");
    });

INSTANTIATE_TEST_SUITE_P(
    VoidNeedsPaper, DatecsCashierPhaseSweepTest,
    ::testing::Combine(::testing::Values(TPhase::PaperOut), ::testing::Values(TAct::PaperOut),
                       ::testing::Values(DatecsTransport::Serial, DatecsTransport::Tcp)),
    [](const ::testing::TestParamInfo<TPhaseParam>& AInfo) {
      return std::string(ActName(std::get<1>(AInfo.param))) +
             (std::get<2>(AInfo.param) == DatecsTransport::Serial ? "_Pty" : "_Tcp");
    });

}  // namespace VORNAK_UNITY_ID
}  // namespace
