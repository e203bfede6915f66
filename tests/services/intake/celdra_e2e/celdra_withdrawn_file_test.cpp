// A file the sales program withdraws while the cashier's receipt holds it,
// on the real route (the scan thread, the Celdra device object, the built
// library and the emulated register on both links): after a file that
// ended not printed (refused for its content, or voided by her at the
// till) her receipt open at the till holds the next file; deleted or
// renamed away meanwhile, that file is answered "not issued" under its
// name; one whose name another file took is never answered under it, and
// that file prints once with its own answer once she has closed hers.
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"

#include <memory>

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;

const std::string kNotIssued =
    "BONOK=0\r\nERRCODE=\r\nERRINFO=Bonul nu a fost emis, iar fisierul lui a fost scos din folder inainte de a "
    "putea fi trimis din nou. Bonul NU a fost retrimis.";

class CeldraWithdrawnFileTest : public CeldraIntakeTest {
 protected:
  std::string Answer(const char* AName) {
    const fs::path file = shop / "Raspuns" / AName;
    return fs::exists(file) ? ReadFileBytes(file) : "(none)";
  }
};

TEST_P(CeldraWithdrawnFileTest, AFileWithdrawnWhileHerReceiptHoldsItIsAnsweredNotIssuedUnderItsNameOnlyWhileItIsFree) {
  enum class TBefore { Failed, VoidedAtTill };
  enum class TWithdraw { Deleted, RenamedAway, NameTaken };
  for (const TBefore before : {TBefore::Failed, TBefore::VoidedAtTill}) {
    for (const TWithdraw way : {TWithdraw::Deleted, TWithdraw::RenamedAway, TWithdraw::NameTaken}) {
      SCOPED_TRACE(testing::Message() << (before == TBefore::Failed ? "after a file refused" : "after her void")
                                      << ", "
                                      << (way == TWithdraw::Deleted       ? "deleted"
                                          : way == TWithdraw::RenamedAway ? "renamed away"
                                                                          : "its name taken"));
      Fresh();
      Start();
      if (before == TBefore::Failed) {
        WriteFileBytes(scan / "a.txt", "Hartie igienica 10 role\r\nP^1^500\r\n");
        Passes(1);
        ASSERT_EQ(Answer("a.txt").rfind("BONOK=0\r\n", 0), 0u) << Answer("a.txt");
      } else {
        // She voids the program's receipt just before its sale.
        SetCommandHook([voided = std::make_shared<bool>(false)](const CeldraFrame& f,
                                                                CeldraDeviceState& s) -> std::optional<Reply> {
          if (f.cmd == '1' && !*voided && s.fiscalReceiptOpen) {
            *voided = true;
            testsupport::CancelFiscalReceipt(s);
          }
          return std::nullopt;
        });
        WriteFileBytes(scan / "a.txt", Receipt("ANULAT"));
        Passes(3);
        ASSERT_TRUE(intaketest::IsInterruptedAnswer(Answer("a.txt"))) << Answer("a.txt");
        SetCommandHook(nullptr);
      }
      // Her receipt, open at the till.
      OnDevice([](CeldraDevice& d) {
        testsupport::OpenFiscalReceipt(d.state(), "AT THE TILL");
        testsupport::SellAtTheTill(d.state(), "CEAI", "3.00");
      });
      WriteFileBytes(scan / "bon.txt", Receipt("CAFEA"));
      const QString key = KeyOf(scan / "bon.txt");
      Passes(2);
      ASSERT_EQ(Answer("bon.txt"), "(none)");
      switch (way) {
        case TWithdraw::Deleted:
          fs::remove(scan / "bon.txt");
          break;
        case TWithdraw::RenamedAway:
          fs::rename(scan / "bon.txt", shop / "bon.txt");
          break;
        case TWithdraw::NameTaken:
          WriteFileBytes(scan / "bon.txt.tmp", Receipt("LAPTE"));
          fs::rename(scan / "bon.txt.tmp", scan / "bon.txt");
          break;
      }
      Passes(2);
      if (way != TWithdraw::NameTaken) EXPECT_EQ(Answer("bon.txt"), kNotIssued);
      else EXPECT_EQ(Answer("bon.txt"), "(none)");
      // She closes her receipt.
      OnDevice([](CeldraDevice& d) { testsupport::CloseFiscalReceipt(d.state(), true); });
      Passes(3);
      EXPECT_EQ(Printed("CAFEA"), 0);
      EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
      if (way == TWithdraw::NameTaken) {
        EXPECT_EQ(StateOnDisk(key), "EROARE");
        EXPECT_NE(ReadFileBytes(prog / "bonuri_trimise.txt").find("NANS=1"), std::string::npos);
        EXPECT_EQ(Printed("LAPTE"), 1);
        const int number = DeviceState().lastReceiptNumber;
        EXPECT_EQ(Answer("bon.txt").rfind("BONOK=1\r\nNRBON=" + std::to_string(number) + "\r\n", 0), 0u)
            << Answer("bon.txt");
      } else {
        EXPECT_EQ(Answer("bon.txt"), kNotIssued);
        EXPECT_EQ(Printed("LAPTE"), 0);
      }
      EXPECT_EQ(Listing(scan), std::vector<std::string>{});
    }
  }
}

VORNAK_BOTH_TRANSPORTS(CeldraWithdrawnFileTest);

}  // namespace VORNAK_UNITY_ID
}  // namespace
