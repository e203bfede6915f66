// A receipt the cashier left open at the till when a file comes, on the
// real route (the scan thread, the Daisy device object, the register
// emulator on a pseudo-terminal): the program voids it to ready the
// register, and says so in the history and in a toast with what the
// register showed of it (its items and amount); the file then prints once.
// Nothing open: nothing said.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"
#include "tests/services/intake/readied_void_said.h"
#include "tests/services/intake/intake_helpers.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDeviceState;

class DaisyReadiedVoidTest : public DaisyIntakeTest {
 protected:
  // Left open at the till: her fiscal receipt of two sales (12.50 lei), or
  // a non-fiscal receipt.
  void LeftOpenAtTill(bool AFiscal) {
    Get([&](DaisyDeviceState& s) {
      if (AFiscal) {
        s.openReceiptByHand();
        s.sellByHand("Cafea", 350);
        s.sellByHand("Corn", 900);
      } else {
        s.nonFiscalReceiptOpen = true;
      }
      return 0;
    });
  }
};

TEST_F(DaisyReadiedVoidTest, HerReceiptVoidedToReadyTheRegisterIsSaidWithItsItemsAndAmount) {
  Connect();
  struct Case {
    const char* name;
    std::function<void(DaisyDeviceState&)> atTill;
    QString said;  // what the history says of it; empty: nothing said
  };
  const std::vector<Case> cases = {
      {"two sales",
       [](DaisyDeviceState& s) {
         s.openReceiptByHand();
         s.sellByHand("Cafea", 350);
         s.sellByHand("Corn", 900);
       },
       QStringLiteral("a.txt: bonul deschis pe casa de marcat (2 articole, 12.50 lei) a fost anulat de program "
                      "ca să pregătească casa pentru acest bon.")},
      {"just opened", [](DaisyDeviceState& s) { s.openReceiptByHand(); },
       QStringLiteral("a.txt: bonul deschis pe casa de marcat (0 articole, 0.00 lei) a fost anulat de program "
                      "ca să pregătească casa pentru acest bon.")},
      {"a non-fiscal receipt", [](DaisyDeviceState& s) { s.nonFiscalReceiptOpen = true; },
       QStringLiteral("a.txt: bonul nefiscal deschis pe casa de marcat a fost închis de program ca să pregătească "
                      "casa pentru acest bon.")},
      {"nothing open", [](DaisyDeviceState&) {}, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    StartAfresh();
    Get([&](DaisyDeviceState& s) {
      c.atTill(s);
      return 0;
    });
    // Said as it happens, before the file's open goes out (a stop of the
    // program in the call leaves it said).
    const int opensBefore = FEmulator.executions(48);
    int opensAtLine = -1;
    history->OnLine = [&](const QString& ALine) {
      if (ALine.contains(QStringLiteral("ca să pregătească casa"))) opensAtLine = FEmulator.executions(48);
    };
    WriteFileBytes(scan / "a.txt", kReceipt);
    Passes(2);
    history->OnLine = nullptr;
    if (!c.said.isEmpty()) EXPECT_EQ(opensAtLine, opensBefore);
    EXPECT_EQ(Compatible("a.txt").rfind("BONOK=1\r\n", 0), 0u) << Compatible("a.txt");
    EXPECT_EQ(Printed(), 1);
    EXPECT_FALSE(Open());
    intaketest::ExpectReadiedReceiptSaid(*history, *toasts, QStringLiteral("a.txt"), c.said,
                                         intaketest::ReadiedTitleOf(c.said));
    if (HasFailure()) return;
  }
}

// The void (130) or the non-fiscal close (39) carried out while its answer
// never reached the program: a fresh look finds nothing open, so the program
// says what it voided or closed, as when the answer came, and the file prints
// once. Where the fresh look cannot tell (the register silent for it, or a
// receipt open again: hers, it may be), the void is said as possibly done,
// never left unsaid; still open, the file waits for her receipt.
TEST_F(DaisyReadiedVoidTest, AVoidOrCloseWhoseAnswerWasLostIsSaidAllTheSame) {
  Connect();
  using testsupport::DaisyFault;
  using TSaid = std::vector<std::pair<QString, QString>>;
  struct Case {
    const char* name;
    bool fiscal;
    std::function<void(testsupport::DaisyEmulator&)> faults;
    TSaid said;
    bool printed;  // false: the file waits for her receipt, left open
  };
  const QString voided = QStringLiteral(
      "a.txt: bonul deschis pe casa de marcat (2 articole, 12.50 lei) a fost anulat de program ca să pregătească "
      "casa pentru acest bon.");
  const QString mayBeVoided = QStringLiteral(
      "a.txt: programul a trimis anularea bonului deschis pe casa de marcat (2 articole, 12.50 lei) ca să "
      "pregătească casa pentru acest bon; casa nu a răspuns, iar bonul poate fi anulat sau încă deschis.");
  const QString voidedTitle = QStringLiteral("Bon anulat de program pe casa de marcat");
  const QString mayBeVoidedTitle = QStringLiteral("Bon poate fi anulat de program pe casa de marcat");
  const auto lost = [](std::uint8_t ACommand) {
    return [ACommand](testsupport::DaisyEmulator& e) {
      e.addCommandFault(ACommand, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
    };
  };
  const std::vector<Case> cases = {
      {"void carried out, its answer lost", true, lost(130), {{voided, voidedTitle}}, true},
      {"void never carried out, no answer", true,
       [](testsupport::DaisyEmulator& e) {
         e.addCommandFault(130, DaisyFault::Silence(), testsupport::kDaisyUntilCleared);
       },
       {{mayBeVoided, mayBeVoidedTitle}}, false},
      {"void carried out, its answer and the fresh read's lost", true,
       [&](testsupport::DaisyEmulator& e) {
         lost(130)(e);
         // Every status read after the void goes unanswered.
         e.withDevice([](testsupport::DaisyDevice& d) {
           d.setHandler(130, [inner = d.handler(130), device = &d](const testsupport::DaisyFrame& f,
                                                                   DaisyDeviceState& s) {
             device->addCommandFault(113, DaisyFault::AnswerLost(), testsupport::kDaisyUntilCleared);
             return inner(f, s);
           });
         });
       },
       {{mayBeVoided, mayBeVoidedTitle}}, true},
      {"void carried out, its answer lost, she opens a receipt right after it", true,
       [&](testsupport::DaisyEmulator& e) {
         e.withDevice([](testsupport::DaisyDevice& d) {
           d.setHandler(130, [inner = d.handler(130)](const testsupport::DaisyFrame& f, DaisyDeviceState& s) {
             testsupport::DaisyReply voided = inner(f, s);
             s.openReceiptByHand();
             return voided;
           });
         });
         lost(130)(e);
       },
       {{mayBeVoided, mayBeVoidedTitle}}, false},
      {"her receipt paid at the till as the void arrives, its answer lost", true,
       [&](testsupport::DaisyEmulator& e) {
         e.withDevice([](testsupport::DaisyDevice& d) {
           d.setHandler(130, [inner = d.handler(130)](const testsupport::DaisyFrame& f, DaisyDeviceState& s) {
             if (s.fiscalReceiptOpen) s.closeOpenReceiptByHand();
             return inner(f, s);
           });
         });
         lost(130)(e);
       },
       {}, true},
      {"non-fiscal close carried out, its answer lost", false, lost(39),
       {{QStringLiteral("a.txt: bonul nefiscal deschis pe casa de marcat a fost închis de program ca să pregătească "
                        "casa pentru acest bon."),
         QStringLiteral("Bon nefiscal închis de program")}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    StartAfresh();
    LeftOpenAtTill(c.fiscal);
    c.faults(FEmulator);
    WriteFileBytes(scan / "a.txt", kReceipt);
    Passes(3);
    FEmulator.clearFaults();
    Passes(2);
    if (!c.printed) {
      EXPECT_FALSE(std::filesystem::exists(shop / "Raspuns" / "a.txt")) << "waits for her receipt";
      EXPECT_EQ(Printed(), 0);
      EXPECT_TRUE(Open());
    } else {
      EXPECT_EQ(Compatible("a.txt").rfind("BONOK=1\r\n", 0), 0u) << Compatible("a.txt");
      EXPECT_EQ(Printed(), 1);
      EXPECT_FALSE(Open());
    }
    intaketest::ExpectReadiedReceiptsSaid(*history, *toasts, QStringLiteral("a.txt"), c.said);
    if (HasFailure()) return;
  }
}

// The program (a child process) killed right after the register carried
// out the readiness void (130) or close (39), before its answer; she may
// then open a new receipt, nothing on it yet. Started again: the void or
// close is said (as possibly done: its answer never came), from what the
// program kept before it went out; her new receipt, which the program
// cannot tell from its own just opened, is voided and said as possibly
// hers. Both files print once.
TEST_F(DaisyReadiedVoidTest, KilledRightAfterTheReadinessVoidTheVoidIsSaidAtTheStart) {
  const QString voidSaid = QStringLiteral(
      "a.txt: programul a trimis anularea bonului deschis pe casa de marcat (2 articole, 12.50 lei) ca să "
      "pregătească casa pentru acest bon; casa nu a răspuns, iar bonul poate fi anulat sau încă deschis.");
  const QString voidTitle = QStringLiteral("Bon poate fi anulat de program pe casa de marcat");
  const QString closeSaid = QStringLiteral(
      "a.txt: programul a trimis închiderea bonului nefiscal deschis pe casa de marcat ca să pregătească casa "
      "pentru acest bon; casa nu a răspuns, iar bonul poate fi închis sau încă deschis.");
  const QString closeTitle = QStringLiteral("Bon nefiscal poate fi închis de program");
  const QString newSaid = QStringLiteral(
      "a.txt: bonul deschis pe casa de marcat (0 articole, 0.00 lei) a fost anulat de program ca să pregătească "
      "casa pentru acest bon; poate fi bonul programului, rămas deschis la oprirea lui, sau unul deschis pe casă.");
  const QString newTitle = QStringLiteral("Bon anulat de program pe casa de marcat");
  struct Case {
    const char* name;
    bool fiscal;
    bool opensNew;
    std::vector<std::pair<QString, QString>> said;
  };
  const std::vector<Case> cases = {
      {"void, nothing more", true, false, {{voidSaid, voidTitle}}},
      {"non-fiscal close", false, false, {{closeSaid, closeTitle}}},
      {"void, she opens a new receipt", true, true, {{voidSaid, voidTitle}, {newSaid, newTitle}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRegister();
    StartAfresh();
    thread.reset();
    LeftOpenAtTill(c.fiscal);
    WriteFileBytes(scan / "a.txt", kReceipt);
    WriteFileBytes(scan / "b.txt", kReceipt);
    FDevice.Disconnect();
    const std::uint8_t command = c.fiscal ? 130 : 39;
    const int status = intaketest::RunForkedChild(
        [&] {
          if (!FDevice.Connect(Settings()).Success) ::_exit(4);
          Start();
          Passes(3);
        },
        [&](pid_t AChild) {
          FEmulator.withDevice([&](testsupport::DaisyDevice& d) {
            d.setHandler(command, [inner = d.handler(command), AChild, opensNew = c.opensNew, device = &d](
                                      const testsupport::DaisyFrame& f, DaisyDeviceState& s) {
              testsupport::DaisyReply done = inner(f, s);
              ::kill(AChild, SIGKILL);
              device->addCommandFault(113, testsupport::DaisyFault::Silence(), testsupport::kDaisyUntilCleared);
              if (opensNew) s.openReceiptByHand();
              return done;
            });
          });
        });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    RegisterBack();
    Connect();
    Start();
    Passes(5);
    EXPECT_EQ(Compatible("a.txt").rfind("BONOK=1\r\n", 0), 0u) << Compatible("a.txt");
    EXPECT_EQ(Compatible("b.txt").rfind("BONOK=1\r\n", 0), 0u) << Compatible("b.txt");
    EXPECT_EQ(Printed(), 2);
    EXPECT_FALSE(Open());
    intaketest::ExpectReadiedReceiptsSaid(*history, *toasts, QStringLiteral("a.txt"), c.said);
    if (HasFailure()) return;
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
