// A receipt the cashier left open at the till when a file comes, on the
// real route (the scan thread, the Datecs device object over the
// pseudo-terminal and loopback TCP, the emulator): the program voids it to
// ready the register, and says so in the history, in a toast and in the
// event log, with what the register showed of it (its items and amount);
// the file then prints once. Nothing open: nothing said.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"
#include "tests/services/intake/readied_void_said.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecsintake::kReceipt;
using testsupport::DatecsDevice;
using testsupport::DatecsTransport;
using testsupport::WriteFileBytes;

class DatecsReadiedVoidTest : public datecsintake::DatecsIntakeFixture {
 protected:
  // Every frame of the command is carried out (the first) and its answer
  // never sent, resends included; other commands are answered.
  static void AnswerOfEveryFrameLost(DatecsDevice& ADevice, int ACommand) {
    ADevice.setOnReceived([ACommand](const testsupport::DatecsFrame& AFrame, DatecsDevice& AD) {
      if (AFrame.cmd == ACommand) AD.setFault(testsupport::DatecsFault::DropAnswer, 1);
    });
  }
};

TEST_F(DatecsReadiedVoidTest, HerReceiptVoidedToReadyTheRegisterIsSaidWithItsItemsAndAmount) {
  struct Case {
    const char* name;
    std::function<void(DatecsDevice&)> atTill;
    QString said;  // what the history says of it; empty: nothing said
  };
  const std::vector<Case> cases = {
      {"two sales",
       [](DatecsDevice& d) {
         d.state().openReceiptByHand();
         d.state().sellByHand(QStringLiteral("Cafea"), 350);
         d.state().sellByHand(QStringLiteral("Corn"), 900);
       },
       QStringLiteral("a.txt: bonul deschis pe casa de marcat (2 articole, 12.50 lei) a fost anulat de program "
                      "ca să pregătească casa pentru acest bon.")},
      {"just opened",
       [](DatecsDevice& d) { d.state().openReceiptByHand(); },
       QStringLiteral("a.txt: bonul deschis pe casa de marcat (0 articole, 0.00 lei) a fost anulat de program "
                      "ca să pregătească casa pentru acest bon.")},
      {"a non-fiscal receipt", [](DatecsDevice& d) { d.state().nonFiscalReceiptOpen = true; },
       QStringLiteral("a.txt: bonul nefiscal deschis pe casa de marcat a fost închis de program ca să pregătească "
                      "casa pentru acest bon.")},
      {"nothing open", [](DatecsDevice&) {}, QString()},
  };
  for (const DatecsTransport transport : {DatecsTransport::Serial, DatecsTransport::Tcp}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (transport == DatecsTransport::Serial ? "pseudo-terminal" : "TCP") << ", "
                                      << c.name);
      AfreshOn(transport);
      emu_.withDevice([&](DatecsDevice& d) { c.atTill(d); });
      // Said as it happens, before the file's open goes out (a stop of the
      // program in the call leaves it said).
      const int opensBefore = emu_.executions(48);
      int opensAtLine = -1;
      history->OnLine = [&](const QString& ALine) {
        if (ALine.contains(QStringLiteral("ca să pregătească casa"))) opensAtLine = emu_.executions(48);
      };
      WriteFileBytes(scan / "a.txt", kReceipt);
      Passes(2);
      history->OnLine = nullptr;
      if (!c.said.isEmpty()) EXPECT_EQ(opensAtLine, opensBefore);
      EXPECT_EQ(Answer("a.txt").rfind("BONOK=1\r\n", 0), 0u) << Answer("a.txt");
      EXPECT_EQ(Closed(), std::vector<qint64>{1250}) << "printed once, nothing of hers";
      EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
      intaketest::ExpectReadiedReceiptSaid(*history, *toasts, QStringLiteral("a.txt"), c.said,
                                           intaketest::ReadiedTitleOf(c.said));
      if (HasFailure()) return;
    }
  }
}

// The void (60) or the non-fiscal close (39) carried out while its answer
// never reached the program: a fresh look finds nothing open, so the program
// says what it voided or closed, as when the answer came, and the file prints
// once. Where the fresh look cannot tell (the register silent for it, or a
// receipt open again: hers, it may be), the void is said as possibly done,
// never left unsaid; still open, the file waits for her receipt.
TEST_F(DatecsReadiedVoidTest, AVoidOrCloseWhoseAnswerWasLostIsSaidAllTheSame) {
  using TSaid = std::vector<std::pair<QString, QString>>;
  struct Case {
    const char* name;
    std::function<void(DatecsDevice&)> atTill;
    TSaid said;
    bool printed;          // false: the file waits for her receipt, left open
    bool herPaid = false;  // her receipt closed at the till, printed
  };
  const auto herTwoSales = [](DatecsDevice& d) {
    d.state().openReceiptByHand();
    d.state().sellByHand(QStringLiteral("Cafea"), 350);
    d.state().sellByHand(QStringLiteral("Corn"), 900);
  };
  // The answers of the first status read after the void (its resends
  // included) never sent; with AOpensAgain she opens a receipt right then.
  const auto freshReadAfterVoid = [](DatecsDevice& d, bool AOpensAgain) {
    auto voidSeen = std::make_shared<bool>(false);
    auto readSeq = std::make_shared<int>(-1);
    d.setOnReceived([voidSeen, readSeq, AOpensAgain](const testsupport::DatecsFrame& AFrame, DatecsDevice& AD) {
      if (AFrame.cmd == 60) {
        AD.setFault(testsupport::DatecsFault::DropAnswer, 1);
        *voidSeen = true;
      } else if (AFrame.cmd == 123 && *voidSeen && (*readSeq < 0 || *readSeq == AFrame.seq)) {
        if (*readSeq < 0 && AOpensAgain) AD.state().openReceiptByHand();
        *readSeq = AFrame.seq;
        if (!AOpensAgain) AD.setFault(testsupport::DatecsFault::DropAnswer, 1);
      }
    });
  };
  const QString voided = QStringLiteral(
      "a.txt: bonul deschis pe casa de marcat (2 articole, 12.50 lei) a fost anulat de program ca să pregătească "
      "casa pentru acest bon.");
  const QString closed = QStringLiteral(
      "a.txt: bonul nefiscal deschis pe casa de marcat a fost închis de program ca să pregătească casa pentru acest "
      "bon.");
  const QString mayBeVoided = QStringLiteral(
      "a.txt: programul a trimis anularea bonului deschis pe casa de marcat (2 articole, 12.50 lei) ca să "
      "pregătească casa pentru acest bon; casa nu a răspuns, iar bonul poate fi anulat sau încă deschis.");
  const QString voidedTitle = QStringLiteral("Bon anulat de program pe casa de marcat");
  const QString closedTitle = QStringLiteral("Bon nefiscal închis de program");
  const QString mayBeVoidedTitle = QStringLiteral("Bon poate fi anulat de program pe casa de marcat");
  const std::vector<Case> cases = {
      {"void carried out, its answer lost",
       [&](DatecsDevice& d) {
         herTwoSales(d);
         AnswerOfEveryFrameLost(d, 60);
       },
       {{voided, voidedTitle}}, true},
      {"void never carried out, no answer",
       [&](DatecsDevice& d) {
         herTwoSales(d);
         d.setOnReceived([](const testsupport::DatecsFrame& AFrame, DatecsDevice& AD) {
           if (AFrame.cmd == 60) AD.setFault(testsupport::DatecsFault::Silence, 1);
         });
       },
       {{mayBeVoided, mayBeVoidedTitle}}, false},
      {"void carried out, its answer and the fresh read's lost",
       [&](DatecsDevice& d) {
         herTwoSales(d);
         freshReadAfterVoid(d, false);
       },
       {{mayBeVoided, mayBeVoidedTitle}}, true},
      {"void carried out, its answer lost, she opens a receipt at the fresh read",
       [&](DatecsDevice& d) {
         herTwoSales(d);
         freshReadAfterVoid(d, true);
       },
       {{mayBeVoided, mayBeVoidedTitle}}, false},
      {"her receipt paid at the till as the void arrives, its answer lost",
       [&](DatecsDevice& d) {
         herTwoSales(d);
         d.setOnReceived([](const testsupport::DatecsFrame& AFrame, DatecsDevice& AD) {
           if (AFrame.cmd != 60) return;
           if (AD.state().fiscalReceiptOpen) AD.state().closeReceiptByHand();
           AD.setFault(testsupport::DatecsFault::DropAnswer, 1);
         });
       },
       {}, true, true},
      {"non-fiscal close carried out, its answer lost",
       [](DatecsDevice& d) {
         d.state().nonFiscalReceiptOpen = true;
         AnswerOfEveryFrameLost(d, 39);
       },
       {{closed, closedTitle}}, true},
      {"both open, the void answered, the close's answer lost",
       [&](DatecsDevice& d) {
         herTwoSales(d);
         d.state().nonFiscalReceiptOpen = true;
         AnswerOfEveryFrameLost(d, 39);
       },
       {{voided, voidedTitle}, {closed, closedTitle}}, true},
  };
  for (const DatecsTransport transport : {DatecsTransport::Serial, DatecsTransport::Tcp}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (transport == DatecsTransport::Serial ? "pseudo-terminal" : "TCP") << ", "
                                      << c.name);
      AfreshOn(transport);
      emu_.withDevice([&](DatecsDevice& d) { c.atTill(d); });
      WriteFileBytes(scan / "a.txt", kReceipt);
      Passes(3);
      emu_.withDevice([](DatecsDevice& d) {
        d.setOnReceived(nullptr);
        d.clearFaults();
      });
      Passes(2);
      if (!c.printed) {
        EXPECT_EQ(Answer("a.txt"), "(no answer)") << "waits for her receipt";
        EXPECT_EQ(Closed(), std::vector<qint64>{});
        EXPECT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
      } else {
        EXPECT_EQ(Answer("a.txt").rfind("BONOK=1\r\n", 0), 0u) << Answer("a.txt");
        const std::vector<qint64> closed = c.herPaid ? std::vector<qint64>{1250, 1250} : std::vector<qint64>{1250};
        EXPECT_EQ(Closed(), closed) << "printed once, nothing of hers";
        EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen || s.nonFiscalReceiptOpen; }));
      }
      intaketest::ExpectReadiedReceiptsSaid(*history, *toasts, QStringLiteral("a.txt"), c.said);
      if (HasFailure()) return;
    }
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
