// A receipt the cashier left open at the till when a file comes, on the
// real route (the scan thread, the Daisy device object, the register
// emulator on a pseudo-terminal): the program voids it to ready the
// register, and says so in the history and in a toast with what the
// register showed of it (its items and amount); the file then prints once.
// Nothing open: nothing said.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include <cstdio>
#include <functional>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDeviceState;

class DaisyReadiedVoidTest : public DaisyIntakeTest {};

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
    WriteFileBytes(scan / "a.txt", kReceipt);
    Passes(2);
    EXPECT_EQ(Compatible("a.txt").rfind("BONOK=1\r\n", 0), 0u) << Compatible("a.txt");
    EXPECT_EQ(Printed(), 1);
    EXPECT_FALSE(Open());
    int said = 0;
    for (const auto& l : history->Lines) {
      if (l.Text.contains(QStringLiteral("anulat de program ca să pregătească"))) {
        EXPECT_EQ(l.Text, c.said);
        ++said;
      }
    }
    EXPECT_EQ(said, c.said.isEmpty() ? 0 : 1);
    int shown = 0;
    for (const auto& t : toasts->Toasts) {
      if (t.Title != QStringLiteral("Bon anulat de program pe casa de marcat")) continue;
      ++shown;
      EXPECT_EQ(t.FileName, QStringLiteral("a.txt"));
      const qsizetype from = c.said.indexOf(QLatin1Char('('));
      EXPECT_TRUE(t.Text.contains(c.said.mid(from, c.said.indexOf(QLatin1Char(')')) - from + 1)))
          << t.Text.toStdString();
    }
    EXPECT_EQ(shown, c.said.isEmpty() ? 0 : 1);
    if (HasFailure()) {
      for (const auto& l : history->Lines) std::fprintf(stderr, "  H: %s\n", l.Text.toStdString().c_str());
      return;
    }
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
