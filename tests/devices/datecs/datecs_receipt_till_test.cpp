// The cashier at the till while the Datecs processor prints a file, on the
// device object over the pseudo-terminal and loopback TCP: she voids the
// program's receipt, opens her own, rings a receipt, each at a command of
// the attempt, with answers garbled or refused around it. The program
// writes only into the receipt it opened: it never opens, sells into,
// pays, closes or voids hers, tells its own receipt seen gone at the till
// (never a refusal of the file's content), and answers a printed receipt
// with the numbers its close answered.
#include <functional>
#include <memory>
#include <vector>

#include "app/devices/datecs/datecs_receipt_processor.h"
#include "app/foundation/u_settings.h"
#include "tests/devices/datecs/datecs_device_fixture.h"
#include "tests/devices/datecs/datecs_till_acts.h"
#include "tests/foundation/receipt_facts_names.h"
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::DatecsDevice;
using testsupport::DatecsDeviceState;
using testsupport::DatecsFault;
using testsupport::DatecsFrame;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
using testsupport::Q;
using testsupport::StageName;

// Two sales (10.00 and 2.50) paid 12.50 in cash.
const QStringList kTwoSales = {"S^Apa^500^2000^buc^A^1", "S^Paine^250^1000^buc^B^1", "P^1^1250"};

using datecstest::TTill;
using datecstest::VoidsAndOpensHers;
using TAct = datecstest::TTillAct;

class DatecsReceiptTillTest : public datecstest::DatecsDeviceTest {
 protected:
  std::unique_ptr<TDatecsReceiptFileProcessor> Make() {
    const TDatecsDeviceSeams seams = Seams();
    return std::make_unique<TDatecsReceiptFileProcessor>(
        [this](int cmd, const QStringList& params, TDatecsAnswer& answer) {
          return device_->ExecuteCommand(cmd, params, answer);
        },
        [this](TFiscalLastReceiptInfo& info) { return device_->GetLastReceiptAndZNumber(info); },
        [this] { return device_->CancelRequested(); }, QStringLiteral("1"), store_,
        TDatecsQRTiming{seams.NowMs, seams.SleepMs});
  }

  // The register as a shop starts (receipt 57, next document 4659), the
  // acts armed, the file printed through a device on ATransport.
  TFiscalOperationResult Run(DatecsTransport ATransport, bool AJournalVoids, const std::vector<TAct>& AActs) {
    if (device_) device_->Disconnect();
    device_ = Connected(ATransport);
    till_ = std::make_shared<TTill>();
    auto till = till_;
    emu_.withDevice([&](DatecsDevice& d) {
      d.clearRecords();
      d.clearReplies();
      d.state() = DatecsDeviceState();
      d.state().clock = &emu_.clock();
      d.state().journalVoids = AJournalVoids;
      datecstest::InstallTill(d, till, AActs);
    });
    const auto path = files_ / "bon.txt";
    testsupport::WriteFileBytes(path, kTwoSales.join(QStringLiteral("\r\n")).toStdString());
    info_ = TFiscalReceiptProcessInfo();
    const TFiscalOperationResult r = Make()->ProcessFile(Q(path), info_);
    emu_.withDevice([](DatecsDevice& d) {
      d.setOnReceived(nullptr);
      d.setOnExecuted(nullptr);
    });
    emu_.clearFaults();
    return r;
  }
  int Executed(int cmd) const { return emu_.executions(cmd); }
  std::vector<int> OnHers() {
    return emu_.withDevice([&](DatecsDevice&) { return till_->onHers; });
  }

  std::shared_ptr<TDatecsFiscalDevice> device_;
  std::shared_ptr<TTill> till_;
  testsupport::TempDir files_;
  testsupport::TempDir settingsDir_;
  TSettingsStore store_{Q(settingsDir_.path())};
  TFiscalReceiptProcessInfo info_;
};

const DatecsTransport kTransports[] = {DatecsTransport::Serial, DatecsTransport::Tcp};
const char* TransportName(DatecsTransport ATransport) {
  return ATransport == DatecsTransport::Serial ? "pseudo-terminal" : "TCP";
}

// The program's own receipt voided at the till while it sends the file:
// seen gone, never a refusal of the file's content (the register's refusal
// of the next sale, -111018, blames no line of the file), nothing of the
// file opened again, sold or voided after it, her receipt left as she has
// it. Cases:
// - voided right before the second sale;
// - the read right after the open (76) garbled twice, and at its third ask
//   she has voided the program's receipt and opened her own with a sale;
// - voided right after the payment, at the status read before the close
//   (its answer garbled once, or not).
TEST_F(DatecsReceiptTillTest, TheProgramsReceiptVoidedAtTheTillIsSeenGone) {
  struct Case {
    const char* name;
    bool journalVoids;
    std::vector<TAct> acts;
    int sales;          // the file's sales sent (the register may refuse them)
    bool hersOpen;      // her receipt open at the end
  };
  const auto voidOnly = [](DatecsDevice& d, TTill&) { d.state().voidOpenReceiptByHand(); };
  const auto garble76Twice = [](DatecsDevice& d, TTill&) { d.setFaultAt(76, DatecsFault::WrongBcc, 2); };
  const auto hersWithASale = [](DatecsDevice& d, TTill& t) { VoidsAndOpensHers(d, t, true); };
  const auto voidGarbled = [](DatecsDevice& d, TTill&) {
    d.state().voidOpenReceiptByHand();
    d.setFault(DatecsFault::WrongBcc, 1);
  };
  const Case cases[] = {
      {"voided before the second sale", false, {{49, {}, 2, voidOnly}}, 2, false},
      {"voided before the second sale, voids taking a number", true, {{49, {}, 2, voidOnly}}, 2, false},
      {"76 after the open garbled twice, hers opened with a sale", false,
       {{48, {}, 1, garble76Twice}, {76, {}, 3, hersWithASale}}, 0, true},
      {"76 after the open garbled twice, hers opened with a sale, voids taking a number", true,
       {{48, {}, 1, garble76Twice}, {76, {}, 3, hersWithASale}}, 0, true},
      {"voided after the payment", false, {{123, QStringLiteral("1"), 3, voidOnly}}, 2, false},
      {"voided after the payment, the status read after it garbled once", false,
       {{123, QStringLiteral("1"), 3, voidGarbled}}, 2, false},
  };
  for (const DatecsTransport transport : kTransports) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << TransportName(transport) << ", " << c.name);
      const TFiscalOperationResult r = Run(transport, c.journalVoids, c.acts);
      EXPECT_FALSE(r.Success);
      EXPECT_FALSE(info_.Ok);
      EXPECT_TRUE(info_.ReceiptGoneAtTill) << r.ErrorMessage.toStdString();
      EXPECT_FALSE(info_.RefusedForContent) << r.ErrorMessage.toStdString();
      EXPECT_FALSE(info_.NotIssued);
      EXPECT_FALSE(info_.OwnCancelConfirmed);
      EXPECT_EQ(Executed(48), 1);
      EXPECT_EQ(Executed(49), c.sales);
      EXPECT_EQ(Executed(56), 0);
      EXPECT_EQ(Executed(60), 0);
      EXPECT_EQ(OnHers(), std::vector<int>{});
      EXPECT_EQ(State([](auto& s) { return s.fiscalReceiptOpen; }), c.hersOpen);
      if (c.hersOpen) {
        EXPECT_EQ(State([](auto& s) { return s.receiptAmount; }), 450);
      }
      EXPECT_TRUE(State([](auto& s) { return s.closedReceiptAmounts.empty(); }));
    }
  }
}

// A receipt of the cashier's open when the program reaches for the file's
// open: she opened it between the readiness status read and the send's.
// The file's open is never sent while it is open, nothing of the file goes
// into it, and the attempt issued nothing (it goes again once hers is
// closed): empty or with a sale, hers is never voided.
TEST_F(DatecsReceiptTillTest, AReceiptOpenedAtTheTillBeforeTheOpenIsNeverTheFiles) {
  for (const DatecsTransport transport : kTransports) {
    for (const bool sale : {true, false}) {
      SCOPED_TRACE(testing::Message() << TransportName(transport) << (sale ? ", with a sale" : ", empty"));
      const TFiscalOperationResult r =
          Run(transport, false, {{123, QStringLiteral("1"), 2, [sale](DatecsDevice& d, TTill& t) {
                                    d.state().openReceiptByHand();
                                    if (sale) d.state().sellByHand(QStringLiteral("Bere"), 450);
                                    t.hers = true;
                                  }}});
      EXPECT_FALSE(r.Success);
      EXPECT_EQ(StageName(info_.Stage), std::string("nothing"));
      EXPECT_TRUE(info_.NotIssued);
      EXPECT_FALSE(info_.RefusedForContent);
      EXPECT_FALSE(info_.OutcomeUnknown);
      EXPECT_FALSE(info_.ReceiptGoneAtTill);
      EXPECT_EQ(Executed(48), 0);
      EXPECT_EQ(Executed(49), 0);
      EXPECT_EQ(Executed(60), 0);
      EXPECT_EQ(OnHers(), std::vector<int>{});
      EXPECT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
      EXPECT_EQ(State([](auto& s) { return s.receiptAmount; }), sale ? 450 : 0);
    }
  }
}

// She voids the program's receipt and opens her own (empty, or with a
// sale) as a command of the file arrives: the second sale, or the file's
// payment. That command, refused once (NAK) and sent again by the
// transport, lands on hers, and what follows of the file too (nothing
// tells before the finish). The program never pays the rest on it nor
// closes it, and never answers it printed; her receipt is never voided.
TEST_F(DatecsReceiptTillTest, ACommandSentAgainIntoHerReceiptNeverClosesIt) {
  for (const DatecsTransport transport : kTransports) {
    for (const int at : {49, 53}) {
      for (const bool journalVoids : {false, true}) {
        for (const bool sale : {false, true}) {
          SCOPED_TRACE(testing::Message() << TransportName(transport) << ", at " << at
                                          << (journalVoids ? ", voids numbered" : "")
                                          << (sale ? ", hers with a sale" : ", hers empty"));
          const TFiscalOperationResult r =
              Run(transport, journalVoids, {{at, {}, at == 49 ? 2 : 1, [sale](DatecsDevice& d, TTill& t) {
                                               VoidsAndOpensHers(d, t, sale);
                                               d.setFault(DatecsFault::Nak, 1);
                                             }}});
          EXPECT_FALSE(r.Success);
          EXPECT_FALSE(info_.Ok);
          EXPECT_FALSE(info_.RefusedForContent);
          EXPECT_FALSE(info_.NotIssued);
          EXPECT_FALSE(info_.OwnCancelConfirmed);
          // The command sent again and the file's own payment went into hers
          // before anything could tell (left as it is); nothing after them.
          for (const int cmd : OnHers()) EXPECT_TRUE(cmd == 49 || cmd == 53) << cmd;
          EXPECT_EQ(Executed(56), 0);
          EXPECT_EQ(Executed(60), 0);
          EXPECT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
          EXPECT_TRUE(State([](auto& s) { return s.closedReceiptAmounts.empty(); }));
        }
      }
    }
  }
}

// The program's receipt closed (56 answered with 58); at the counters read
// after it the cashier rings receipt 59 by hand (that read's answer garbled
// once, or not): the file is answered with the numbers its close answered,
// never with hers.
TEST_F(DatecsReceiptTillTest, AClosedReceiptIsAnsweredWithTheNumbersItsCloseAnswered) {
  for (const DatecsTransport transport : kTransports) {
    for (const bool garbled : {false, true}) {
      SCOPED_TRACE(testing::Message() << TransportName(transport) << (garbled ? ", the read garbled once" : ""));
      const TFiscalOperationResult r =
          Run(transport, false, {{123, QStringLiteral("3"), 2, [garbled](DatecsDevice& d, TTill&) {
                                    d.state().ringSaleByHand(700);
                                    if (garbled) d.setFault(DatecsFault::WrongBcc, 1);
                                  }}});
      ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
      EXPECT_TRUE(info_.Ok);
      EXPECT_TRUE(info_.FiscalPrinted);
      EXPECT_EQ(info_.AfterLastBillNumber, 58);
      EXPECT_EQ(info_.AfterBillCount, 4659);
      EXPECT_EQ(info_.ZNumber, 813);
      EXPECT_EQ(State([](auto& s) { return s.closedReceiptAmounts; }), (std::vector<qint64>{1250, 700}));
    }
  }
}

// A sale's answer garbled; at the clean-up's status read the cashier has
// voided the program's receipt and opened her own (voids take no number:
// the counters have not moved), and the clean-up's read of the receipt
// open (76) is garbled once, or refused. A receipt whose read did not come
// is never taken for the program's: hers is never voided, empty or with a
// sale.
TEST_F(DatecsReceiptTillTest, TheCleanUpNeverVoidsAReceiptItCouldNotRead) {
  struct Case {
    const char* name;
    bool sale;
    bool refused;
  };
  const Case cases[] = {{"hers empty, 76 garbled", false, false},
                        {"hers with a sale, 76 garbled", true, false},
                        {"hers empty, 76 refused", false, true}};
  for (const DatecsTransport transport : kTransports) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << TransportName(transport) << ", " << c.name);
      const bool sale = c.sale;
      const bool refused = c.refused;
      const TFiscalOperationResult r = Run(
          transport, false,
          {{49, {}, 1, [](DatecsDevice& d, TTill&) { d.setFault(DatecsFault::WrongBcc, 1); }},
           {123, QStringLiteral("1"), 3, [sale, refused](DatecsDevice& d, TTill& t) {
              VoidsAndOpensHers(d, t, sale);
              if (refused)
                d.queueReply(76, DatecsReply::Error(QStringLiteral("-111018")));
              else
                d.setFaultAt(76, DatecsFault::WrongBcc, 1);
            }}});
      EXPECT_FALSE(r.Success);
      EXPECT_FALSE(info_.OwnCancelConfirmed);
      EXPECT_EQ(Executed(60), 0);
      EXPECT_EQ(OnHers(), std::vector<int>{});
      EXPECT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
      EXPECT_EQ(State([](auto& s) { return s.receiptAmount; }), sale ? 450 : 0);
    }
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
