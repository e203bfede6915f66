// A receipt the cashier left open at the till when a file comes, on the
// real route (the scan thread, the Celdra device object, the built library
// and the emulated register on both links): the library voids it before
// the file's receipt (or closes it with cash where her payment began), and
// the program says so in the history and in a toast with what the register
// showed of it (its items and amount); the file then prints once. A
// non-fiscal receipt left open is closed by the library and said the same
// way. Nothing open: nothing said.
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"
#include "tests/services/intake/readied_void_said.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;

class CeldraReadiedVoidTest : public CeldraIntakeTest {
 protected:
  // Her receipt at the till: two sales, 12.50 lei.
  static void TwoSales(CeldraDeviceState& s) {
    testsupport::OpenFiscalReceipt(s, "AT THE TILL");
    testsupport::AddReceiptSale(s, "CAFEA`buc  ;A;3.50*1.000", false);
    testsupport::AddReceiptSale(s, "CORN`buc  ;B;9.00*1.000", false);
  }
};

TEST_P(CeldraReadiedVoidTest, HerReceiptVoidedToReadyTheRegisterIsSaidWithItsItemsAndAmount) {
  struct Case {
    const char* name;
    std::function<void(CeldraDeviceState&)> atTill;
    QString title;  // the toast's title; empty: nothing said
    QString said;   // what the history says of it
    int hersPrinted;
  };
  const std::vector<Case> cases = {
      {"two sales", TwoSales, QStringLiteral("Bon anulat de program pe casa de marcat"),
       QStringLiteral("bon.txt: bonul deschis pe casa de marcat (2 articole, 12.50 lei) a fost anulat de program "
                      "ca să pregătească casa pentru acest bon."),
       0},
      {"just opened", [](CeldraDeviceState& s) { testsupport::OpenFiscalReceipt(s, "AT THE TILL"); },
       QStringLiteral("Bon anulat de program pe casa de marcat"),
       QStringLiteral("bon.txt: bonul deschis pe casa de marcat (0 articole, 0.00 lei) a fost anulat de program "
                      "ca să pregătească casa pentru acest bon."),
       0},
      {"her payment begun",
       [&](CeldraDeviceState& s) {
         TwoSales(s);
         testsupport::AddReceiptPayment(s, "0;0;5.00;1");
       },
       QStringLiteral("Bon închis de program pe casa de marcat"),
       QStringLiteral("bon.txt: bonul deschis pe casa de marcat (2 articole, 12.50 lei), cu plata începută, a fost "
                      "închis de program cu plata în numerar ca să pregătească casa pentru acest bon."),
       1},
      {"a non-fiscal receipt",
       [](CeldraDeviceState& s) {
         s.nonFiscalReceiptOpen = true;
         testsupport::AddReceiptText(s, "AT THE TILL");
       },
       QStringLiteral("Bon nefiscal închis de program"),
       QStringLiteral("bon.txt: bonul nefiscal deschis pe casa de marcat a fost închis de program ca să pregătească "
                      "casa pentru acest bon."),
       1},
      {"nothing open", [](CeldraDeviceState&) {}, QString(), QString(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    OnDevice([&](CeldraDevice& d) { c.atTill(d.state()); });
    WriteFileBytes(scan / "bon.txt", Receipt("LAPTE"));
    Start();
    Passes(2);
    const fs::path answer = shop / "Raspuns" / "bon.txt";
    ASSERT_TRUE(fs::exists(answer));
    EXPECT_EQ(ReadFileBytes(answer).rfind("BONOK=1\r\n", 0), 0u) << ReadFileBytes(answer);
    EXPECT_EQ(Printed("LAPTE"), 1);
    // Hers voided, or closed with cash: a receipt of its own before the file's.
    EXPECT_EQ(DeviceState().lastReceiptNumber, 1 + c.hersPrinted);
    EXPECT_EQ(DeviceState().cancelledReceipts, c.said.isEmpty() || c.hersPrinted ? 0 : 1);
    EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
    EXPECT_FALSE(DeviceState().nonFiscalReceiptOpen);
    intaketest::ExpectReadiedReceiptSaid(*history, *toasts, QStringLiteral("bon.txt"), c.said, c.title);
    // The event log tells it too: the register's figures, or the
    // non-fiscal receipt closed.
    const bool nonFiscal = c.said.contains(QStringLiteral("nefiscal"));
    const qsizetype from = c.said.indexOf(QLatin1Char('('));
    const std::string figures = c.said.mid(from + 1, c.said.indexOf(QLatin1Char(')')) - from - 1).toStdString();
    EXPECT_EQ(Log().find("Casa arata: " + figures) != std::string::npos, !c.said.isEmpty() && !nonFiscal) << Log();
    EXPECT_EQ(Log().find("bon nefiscal inchis inainte de bon") != std::string::npos, nonFiscal) << Log();
    if (HasFailure()) return;
  }
}

// The library's void or close of the receipt left open is carried out
// and its answer comes garbled, once: the status read right after it
// shows nothing open, and the program says it done; that read garbled
// too, and it says it sent with no answer, the receipt possibly voided or
// closed. Either way it is said once, and the file, of which nothing was
// sent, prints once.
TEST_P(CeldraReadiedVoidTest, AReadyingWhoseAnswerWasLostIsSaidOnceAndTheFilePrintsOnce) {
  const auto nonFiscal = [](CeldraDeviceState& s) {
    s.nonFiscalReceiptOpen = true;
    testsupport::AddReceiptText(s, "AT THE TILL");
  };
  struct Case {
    const char* name;
    std::function<void(CeldraDeviceState&)> atTill;
    std::uint8_t readying;  // the command whose answer is lost
    bool statusLost;        // the status read right after it garbled too
    QString title;
    QString said;
  };
  const std::vector<Case> cases = {
      {"the void's answer lost", TwoSales, '9', false, QStringLiteral("Bon anulat de program pe casa de marcat"),
       QStringLiteral("bon.txt: bonul deschis pe casa de marcat (2 articole, 12.50 lei) a fost anulat de program "
                      "ca să pregătească casa pentru acest bon.")},
      {"the void's answer and the read after it lost", TwoSales, '9', true,
       QStringLiteral("Bon poate fi anulat de program pe casa de marcat"),
       QStringLiteral("bon.txt: programul a trimis anularea bonului deschis pe casa de marcat (2 articole, 12.50 "
                      "lei) ca să pregătească casa pentru acest bon; casa nu a răspuns, iar bonul poate fi anulat "
                      "sau încă deschis.")},
      {"the non-fiscal close's answer lost", nonFiscal, '/', false,
       QStringLiteral("Bon nefiscal închis de program"),
       QStringLiteral("bon.txt: bonul nefiscal deschis pe casa de marcat a fost închis de program ca să pregătească "
                      "casa pentru acest bon.")},
      {"the non-fiscal close's answer and the read after it lost", nonFiscal, '/', true,
       QStringLiteral("Bon nefiscal poate fi închis de program"),
       QStringLiteral("bon.txt: programul a trimis închiderea bonului nefiscal deschis pe casa de marcat ca să "
                      "pregătească casa pentru acest bon; casa nu a răspuns, iar bonul poate fi închis sau încă "
                      "deschis.")},
  };
  WrapWithHook('/');
  WrapWithHook(' ');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    OnDevice([&](CeldraDevice& d) { c.atTill(d.state()); });
    // The readying carried out, its answer garbled; then, where the case
    // says so, the status read right after it garbled. Once each.
    auto step = std::make_shared<int>(0);
    SetCommandHook([step, c](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
      if (*step == 0 && f.cmd == c.readying) {
        *step = 1;
        if (c.readying == '/')
          testsupport::CloseNonFiscalReceipt(s);
        else
          testsupport::CancelFiscalReceipt(s);
        return GarbledAnswer();
      }
      if (*step == 1 && f.cmd == ' ') {
        *step = 2;
        if (c.statusLost) return GarbledAnswer();
      }
      return std::nullopt;
    });
    WriteFileBytes(scan / "bon.txt", Receipt("LAPTE"));
    Start();
    Passes(3);
    const fs::path answer = shop / "Raspuns" / "bon.txt";
    ASSERT_TRUE(fs::exists(answer));
    EXPECT_EQ(ReadFileBytes(answer).rfind("BONOK=1\r\n", 0), 0u) << ReadFileBytes(answer);
    EXPECT_EQ(Printed("LAPTE"), 1);
    EXPECT_EQ(Opens(), 1);
    EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
    EXPECT_FALSE(DeviceState().nonFiscalReceiptOpen);
    intaketest::ExpectReadiedReceiptSaid(*history, *toasts, QStringLiteral("bon.txt"), c.said, c.title);
    if (HasFailure()) return;
  }
}

// The library's void or cash close of her receipt gets no answer it can
// read. Carried out, and she opens a new receipt and sells on it before the
// status read: hers is not the one the program readied, and it is left
// alone (said as possibly voided or closed, the file held until she closes
// hers, then printed once). Not carried out, her receipt still open as it
// was read: the void that follows it voids it, and answered, it is said
// voided.
TEST_P(CeldraReadiedVoidTest, HerNewReceiptIsLeftAloneAfterAReadyingInDoubt) {
  const auto paymentBegun = [&](CeldraDeviceState& s) {
    TwoSales(s);
    testsupport::AddReceiptPayment(s, "0;0;5.00;1");
  };
  const QString voided = QStringLiteral(
      "bon.txt: bonul deschis pe casa de marcat (2 articole, 12.50 lei) a fost anulat de program ca să pregătească "
      "casa pentru acest bon.");
  struct Case {
    const char* name;
    std::function<void(CeldraDeviceState&)> atTill;
    std::uint8_t readying;  // the command whose answer comes garbled
    bool carriedOut;        // the register carried it out
    bool hersNew;           // she opens a new receipt and sells before the status read
    QString title;
    QString said;
    int cancelled;  // receipts voided on the register
  };
  const std::vector<Case> cases = {
      {"void carried out, hers new", TwoSales, '9', true, true,
       QStringLiteral("Bon poate fi anulat de program pe casa de marcat"),
       QStringLiteral("bon.txt: programul a trimis anularea bonului deschis pe casa de marcat (2 articole, 12.50 "
                      "lei) ca să pregătească casa pentru acest bon; casa nu a răspuns, iar bonul poate fi anulat "
                      "sau încă deschis."),
       1},
      {"cash close carried out, hers new", paymentBegun, '6', true, true,
       QStringLiteral("Bon poate fi închis de program pe casa de marcat"),
       QStringLiteral("bon.txt: programul a trimis închiderea cu plata în numerar bonului deschis pe casa de marcat "
                      "(2 articole, 12.50 lei) ca să pregătească casa pentru acest bon; casa nu a răspuns, iar "
                      "bonul poate fi închis sau încă deschis."),
       0},
      {"void not carried out", TwoSales, '9', false, false,
       QStringLiteral("Bon anulat de program pe casa de marcat"), voided, 1},
      {"cash close not carried out", paymentBegun, '6', false, false,
       QStringLiteral("Bon anulat de program pe casa de marcat"), voided, 1},
  };
  WrapWithHook(' ');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    OnDevice([&](CeldraDevice& d) { c.atTill(d.state()); });
    auto step = std::make_shared<int>(0);
    SetCommandHook([step, c](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
      if (*step == 0 && f.cmd == c.readying) {
        *step = 1;
        if (c.carriedOut && c.readying == '6') testsupport::CloseFiscalReceipt(s, true);
        if (c.carriedOut && c.readying == '9') testsupport::CancelFiscalReceipt(s);
        return GarbledAnswer();
      }
      if (*step == 1 && f.cmd == ' ') {
        *step = 2;
        if (c.hersNew) {
          testsupport::OpenFiscalReceipt(s, "AT THE TILL");
          testsupport::AddReceiptSale(s, "NOUA`buc  ;A;2.00*1.000", false);
        }
      }
      return std::nullopt;
    });
    WriteFileBytes(scan / "bon.txt", Receipt("LAPTE"));
    Start();
    Passes(3);
    const fs::path answer = shop / "Raspuns" / "bon.txt";
    if (c.hersNew) {
      // Hers open and untouched, the file not sent: held for it.
      EXPECT_TRUE(DeviceState().fiscalReceiptOpen);
      EXPECT_EQ(DeviceState().receiptSales, 1);
      EXPECT_EQ(DeviceState().cancelledReceipts, c.cancelled);
      EXPECT_EQ(Opens(), 0);
      EXPECT_FALSE(fs::exists(answer));
      OnDevice([](CeldraDevice& d) {
        testsupport::AddReceiptPayment(d.state(), "0;0;2.00;1");
        testsupport::CloseFiscalReceipt(d.state(), true);
      });
      Passes(3);
      EXPECT_EQ(Printed("NOUA"), 1);
    }
    ASSERT_TRUE(fs::exists(answer));
    EXPECT_EQ(ReadFileBytes(answer).rfind("BONOK=1\r\n", 0), 0u) << ReadFileBytes(answer);
    EXPECT_EQ(Printed("LAPTE"), 1);
    EXPECT_EQ(Opens(), 1);
    EXPECT_EQ(DeviceState().cancelledReceipts, c.cancelled);
    EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
    intaketest::ExpectReadiedReceiptSaid(*history, *toasts, QStringLiteral("bon.txt"), c.said, c.title);
    if (HasFailure()) return;
  }
}

VORNAK_BOTH_TRANSPORTS(CeldraReadiedVoidTest);

}  // namespace VORNAK_UNITY_ID
}  // namespace
