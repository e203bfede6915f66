// The cashier at the till while a file prints, on the real route (the
// scan thread, the Datecs device object over the pseudo-terminal and
// loopback TCP, the emulator): she voids the program's receipt, opens her
// own, rings a receipt, each at a command of the attempt, with answers
// garbled or refused around it. The program writes only into the receipt
// it opened and closes only that one; a void it did not send is her
// decision ("interrupted", never sent again, never "failed" with a line of
// the file blamed); a receipt of hers open when the file's open is due
// holds the file until she closes it, and then it prints once; a receipt
// closed by the program is answered with the numbers its close answered;
// with nobody at the till the queue goes on.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/devices/datecs/datecs_till_acts.h"
#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kPrinted;
using datecsintake::kReceipt;
using datecstest::TTill;
using datecstest::TTillAct;
using datecstest::VoidsAndOpensHers;
using testsupport::DatecsDevice;
using testsupport::DatecsFault;
using testsupport::DatecsTransport;
using testsupport::WriteFileBytes;

std::string PrintedAs(int AReceipt, int ADocument) {
  return "BONOK=1\r\nNRBON=" + std::to_string(AReceipt) + "\r\nNRDOC=" + std::to_string(ADocument) + "\r\nNRZ=813";
}

class DatecsCashierAtTillTest : public datecsintake::DatecsIntakeFixture {
 protected:
  struct Case {
    const char* name;
    bool journalVoids;
    std::vector<TTillAct> acts;
    bool hersOpen;  // her receipt is open once the file's attempt is over
    std::string a;  // the file's answer, and the next file's
    std::string b;
    std::vector<qint64> closed;  // the receipts closed, in order (hers among them)
    std::set<int> allowedOnHers = {};
    std::string file = kReceipt;  // the file a.txt
    // Right after the file's attempt, before the next customer's file: what
    // she does next at the till (none: nothing).
    std::function<void(DatecsDevice&)> next = nullptr;
  };

  void RunCases(const std::vector<Case>& ACases) {
    for (const DatecsTransport transport : {DatecsTransport::Serial, DatecsTransport::Tcp}) {
      for (const Case& c : ACases) {
        SCOPED_TRACE(testing::Message() << (transport == DatecsTransport::Serial ? "pseudo-terminal" : "TCP")
                                        << ", " << c.name);
        RunCase(transport, c);
        if (HasFailure()) {
          for (const auto& l : history->Lines) std::fprintf(stderr, "  H: %s\n", l.Text.toStdString().c_str());
          return;
        }
      }
    }
  }

  void RunCase(DatecsTransport ATransport, const Case& c) {
    AfreshOn(ATransport);
    auto till = std::make_shared<TTill>();
    emu_.withDevice([&](DatecsDevice& d) {
      d.state().journalVoids = c.journalVoids;
      datecstest::InstallTill(d, till, c.acts);
    });
    WriteFileBytes(scan / "a.txt", c.file);
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    emu_.clearFaults();
    if (c.next) emu_.withDevice([&](DatecsDevice& d) { c.next(d); });
    EXPECT_EQ(State([](auto& s) { return s.fiscalReceiptOpen; }), c.hersOpen);
    // The next customer's file, while her receipt is open or not.
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
    if (c.hersOpen) {
      EXPECT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; })) << "her receipt voided or closed";
      EXPECT_EQ(Answer("b.txt"), "(no answer)") << "sent while her receipt was open";
      EXPECT_NE(Answer("a.txt").rfind("BONOK=1", 0), 0u) << "answered printed while her receipt was open";
      emu_.withDevice([&](DatecsDevice& d) {
        d.state().closeReceiptByHand();
        till->hers = false;
      });
      Passes(4);
    }
    EXPECT_EQ(Answer("a.txt"), c.a);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Answer("b.txt"), c.b);
    EXPECT_EQ(Closed(), c.closed);
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    for (const int cmd : emu_.withDevice([&](DatecsDevice&) { return till->onHers; }))
      EXPECT_TRUE(c.allowedOnHers.count(cmd)) << "command " << cmd << " carried out on her receipt";
    emu_.withDevice([](DatecsDevice& d) {
      d.setOnReceived(nullptr);
      d.setOnExecuted(nullptr);
    });
  }
};

// The file's answer where the register showed the program's receipt taken
// at the till before the program closed or cancelled it: her decision.
const std::string kHerVoid = intaketest::InterruptedAnswer(intaketest::kWhyGoneAtTill);
// Where the first receipt closed since the send is not the file's.
const std::string kNotTheFiles = intaketest::InterruptedAnswer(intaketest::kWhyNotTheFiles);

const auto kVoidOnly = [](DatecsDevice& d, TTill&) { d.state().voidOpenReceiptByHand(); };

// The program's receipt voided at the till before the program sent a close
// or a cancel of it: her decision. Answered "interrupted", never "failed"
// with a line of the file blamed (the register refuses the next sale with
// -111018), never sent again; the next file prints once with nobody at
// the till. Voided before the second sale, or right after the payment (the
// status read after it garbled once, or not), voids taking a document
// number or not.
TEST_F(DatecsCashierAtTillTest, AVoidAtTheTillMidReceiptIsAnsweredInterrupted) {
  const auto voidGarbled = [](DatecsDevice& d, TTill&) {
    d.state().voidOpenReceiptByHand();
    d.setFault(DatecsFault::WrongBcc, 1);
  };
  RunCases({
      {"voided before the second sale", false, {{49, {}, 2, kVoidOnly}}, false, kHerVoid, kPrinted, {1250}},
      {"voided before the second sale, voids taking a number", true, {{49, {}, 2, kVoidOnly}}, false,
       kHerVoid, PrintedAs(58, 4660), {1250}},
      {"voided after the payment", false, {{123, QStringLiteral("1"), 3, kVoidOnly}}, false, kHerVoid,
       kPrinted, {1250}},
      {"voided after the payment, the status read after it garbled", false,
       {{123, QStringLiteral("1"), 3, voidGarbled}}, false, kHerVoid, kPrinted, {1250}},
  });
}

// The read right after the program's open (76) garbled twice; at its third
// ask she has voided the program's empty receipt and opened her own with a
// sale, or empty where her void took a document number (the 76 asked again
// shows it a document further on than the receipt number tells). Nothing
// of the file is sold into hers, nor paid or closed there; the file is
// answered "interrupted" (her void), the next file waits while hers is
// open and prints once after.
TEST_F(DatecsCashierAtTillTest, HerReceiptOpenedWhileTheOpensReadWentUnansweredIsNeverSoldInto) {
  const auto garble76Twice = [](DatecsDevice& d, TTill&) { d.setFaultAt(76, DatecsFault::WrongBcc, 2); };
  const auto hersWithASale = [](DatecsDevice& d, TTill& t) { VoidsAndOpensHers(d, t, true); };
  const auto hersEmpty = [](DatecsDevice& d, TTill& t) { VoidsAndOpensHers(d, t, false); };
  RunCases({
      {"voids taking no number", false, {{48, {}, 1, garble76Twice}, {76, {}, 3, hersWithASale}}, true,
       kHerVoid, PrintedAs(59, 4660), {450, 1250}},
      {"voids taking a number", true, {{48, {}, 1, garble76Twice}, {76, {}, 3, hersWithASale}}, true,
       kHerVoid, PrintedAs(59, 4661), {450, 1250}},
      {"hers empty, voids taking a number", true, {{48, {}, 1, garble76Twice}, {76, {}, 3, hersEmpty}}, true,
       kHerVoid, PrintedAs(59, 4661), {0, 1250}},
  });
}

// She opens a receipt of her own between the status read that readies the
// register and the one before the file's open: the file's open is not sent
// while hers is open and nothing of the file goes into it; once she has
// closed hers, the file prints once on a receipt of its own, then the next.
TEST_F(DatecsCashierAtTillTest, HerReceiptOpenedBeforeTheFilesOpenHoldsTheFileUntilSheClosesIt) {
  const auto opensHers = [](DatecsDevice& d, TTill& t) {
    d.state().openReceiptByHand();
    d.state().sellByHand(QStringLiteral("Bere"), 450);
    t.hers = true;
  };
  RunCases({
      {"with a sale", false, {{123, QStringLiteral("1"), 2, opensHers}}, true, PrintedAs(59, 4660),
       PrintedAs(60, 4661), {450, 1250, 1250}},
  });
}

// She voids the program's receipt and opens her own as the second sale, or
// the file's payment, arrives; that command, refused once (NAK) and sent
// again by the transport, lands on hers, and so does what follows of the
// file (nothing tells before the finish). The program never closes hers
// and never answers it printed: the file is "interrupted", the next prints
// once after she closes hers.
TEST_F(DatecsCashierAtTillTest, ACommandSentAgainIntoHerReceiptNeverClosesIt) {
  const auto hers = [](bool ASale) {
    return [ASale](DatecsDevice& d, TTill& t) {
      VoidsAndOpensHers(d, t, ASale);
      d.setFault(DatecsFault::Nak, 1);
    };
  };
  const std::set<int> saleAndPayment = {49, 53};
  RunCases({
      {"hers empty", false, {{49, {}, 2, hers(false)}}, true, kHerVoid, PrintedAs(59, 4660), {250, 1250},
       saleAndPayment},
      {"hers with a sale", false, {{49, {}, 2, hers(true)}}, true, kHerVoid, PrintedAs(59, 4660),
       {700, 1250}, saleAndPayment},
      {"hers empty, voids taking a number", true, {{49, {}, 2, hers(false)}}, true, kHerVoid,
       PrintedAs(59, 4661), {250, 1250}, saleAndPayment},
      {"the payment, hers empty", false, {{53, {}, 1, hers(false)}}, true, kHerVoid, PrintedAs(59, 4660),
       {0, 1250}, saleAndPayment},
      {"the payment, hers with a sale", false, {{53, {}, 1, hers(true)}}, true, kHerVoid,
       PrintedAs(59, 4660), {450, 1250}, saleAndPayment},
  });
}

// The program's receipt closed, its close answered with receipt 58; at the
// counters read after it the cashier rings receipt 59 by hand (that read's
// answer garbled once, or not): the file is answered 58, never 59.
TEST_F(DatecsCashierAtTillTest, AClosedReceiptIsAnsweredWithTheNumbersItsCloseAnswered) {
  const auto rings = [](bool AGarbled) {
    return [AGarbled](DatecsDevice& d, TTill&) {
      d.state().ringSaleByHand(700);
      if (AGarbled) d.setFault(DatecsFault::WrongBcc, 1);
    };
  };
  // The counters are read by the scan thread before the file and by the
  // processor before and after it: the third read is the one after.
  RunCases({
      {"the read answered", false, {{123, QStringLiteral("3"), 3, rings(false)}}, false, kPrinted,
       PrintedAs(60, 4661), {1250, 700, 1250}},
      {"the read garbled once", false, {{123, QStringLiteral("3"), 3, rings(true)}}, false, kPrinted,
       PrintedAs(60, 4661), {1250, 700, 1250}},
  });
}

// A sale's answer garbled; at the clean-up's status read she has voided
// the program's receipt and opened her own with a sale (voids take no
// number: the counters have not moved), and the clean-up's read of the
// receipt open (76) is garbled. Her receipt is never voided: the file is
// "interrupted" once she closes it, and the next prints once.
TEST_F(DatecsCashierAtTillTest, TheCleanUpNeverVoidsHerReceiptOnAnUnreadRead) {
  const auto hersAnd76Garbled = [](DatecsDevice& d, TTill& t) {
    VoidsAndOpensHers(d, t, true);
    d.setFaultAt(76, DatecsFault::WrongBcc, 1);
  };
  RunCases({
      {"76 garbled", false,
       {{49, {}, 1, [](DatecsDevice& d, TTill&) { d.setFault(DatecsFault::WrongBcc, 1); }},
        {123, QStringLiteral("1"), 3, hersAnd76Garbled}},
       true, kNotTheFiles, PrintedAs(59, 4660), {450, 1250}},
  });
}

// She opens a receipt at the till right after the program's last status
// read before its open (empty, or with a sale): the register refuses the
// file's open. A refused open makes nothing the program's: her receipt is
// never voided, nothing of the file goes into it, the file waits while it
// is open (so does the next customer's) and prints once after she closed
// it, then the next; voids taking a document or not.
TEST_F(DatecsCashierAtTillTest, AnOpenRefusedForHerReceiptNeverMakesItTheFiles) {
  const auto opensHers = [](bool ASale) {
    return [ASale](DatecsDevice& d, TTill& t) {
      d.state().openReceiptByHand();
      if (ASale) d.state().sellByHand(QStringLiteral("Bere"), 450);
      t.hers = true;
    };
  };
  // The file's open reaches her receipt, and the register refuses it.
  const std::set<int> theRefusedOpen = {48};
  RunCases({
      {"hers empty", false, {{48, {}, 1, opensHers(false)}}, true, PrintedAs(59, 4660), PrintedAs(60, 4661),
       {0, 1250, 1250}, theRefusedOpen},
      {"hers with a sale", false, {{48, {}, 1, opensHers(true)}}, true, PrintedAs(59, 4660), PrintedAs(60, 4661),
       {450, 1250, 1250}, theRefusedOpen},
      {"hers empty, voids taking a number", true, {{48, {}, 1, opensHers(false)}}, true, PrintedAs(59, 4660),
       PrintedAs(60, 4661), {0, 1250, 1250}, theRefusedOpen},
  });
}

// She voids the program's receipt right before the finish's read (76) or
// its close (56), with the file's own payment and without (the program
// pays the rest), the answer at her act lost or not: the register refuses
// what follows, a read shows nothing open and no receipt closed since:
// her void. Answered "interrupted", never "failed" nor sent again; no
// payment and no close goes out after the read that shows nothing open;
// the next file prints once. Then, her void at the close with its answer
// lost, she rings her next customer (voids taking no document): the file
// is never answered printed with her receipt's number.
TEST_F(DatecsCashierAtTillTest, AVoidBeforeTheFinishIsHersNeverTheFilesRefusal) {
  const std::string noPayment = "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\n";
  const auto voidLost = [](DatecsDevice& d, TTill&) {
    d.state().voidOpenReceiptByHand();
    d.setFault(DatecsFault::DropAnswer, 1);
  };
  const auto ringsHerNext = [](DatecsDevice& d) { d.state().ringSaleByHand(700); };
  Case withoutPayment{"at the close, without a payment line", false, {{56, {}, 1, kVoidOnly}}, false,
                      kHerVoid, kPrinted, {1250}};
  withoutPayment.file = noPayment;
  Case readWithoutPayment{"at the finish's read, without a payment line", false, {{76, {}, 2, kVoidOnly}}, false,
                          kHerVoid, kPrinted, {1250}};
  readWithoutPayment.file = noPayment;
  Case herNext{"at the close, its answer lost, then her next customer", false, {{56, {}, 1, voidLost}}, false,
               kNotTheFiles, PrintedAs(59, 4660), {700, 1250}};
  herNext.next = ringsHerNext;
  RunCases({
      {"at the finish's read", false, {{76, {}, 2, kVoidOnly}}, false, kHerVoid, kPrinted, {1250}},
      {"at the finish's read, its answer lost", false, {{76, {}, 2, voidLost}}, false, kHerVoid, kPrinted,
       {1250}},
      {"at the close", false, {{56, {}, 1, kVoidOnly}}, false, kHerVoid, kPrinted, {1250}},
      {"at the close, voids taking a number", true, {{56, {}, 1, kVoidOnly}}, false, kHerVoid,
       PrintedAs(58, 4660), {1250}},
      {"at the close, its answer lost", false, {{56, {}, 1, voidLost}}, false, kHerVoid, kPrinted, {1250}},
      withoutPayment,
      readWithoutPayment,
      herNext,
  });
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
