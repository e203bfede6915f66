// A file the sales program withdraws while it waits, on the real route (the
// scan thread, the post-processing, the Daisy device object, the register
// emulator on a pseudo-terminal): whatever holds it (the cashier's receipt
// open after a file that ended not printed, the register silent, its
// counters unreadable, its paper out, her receipt in front of a file held
// back), a file deleted or renamed away is answered "not issued" under its
// name, and one whose name another file took meanwhile is never answered
// under that name: that file prints once with its own answer.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDevice;
using testsupport::DaisyDeviceState;
using testsupport::DaisyFault;
using testsupport::kDaisyUntilCleared;

const std::string kNotIssued =
    "BONOK=0\r\nERRCODE=\r\nERRINFO=Bonul nu a fost emis, iar fisierul lui a fost scos din folder inainte de a "
    "putea fi trimis din nou. Bonul NU a fost retrimis.";

enum class TWithdraw { Deleted, RenamedAway, NameTaken };

const char* WithdrawName(TWithdraw AWay) {
  switch (AWay) {
    case TWithdraw::Deleted: return "deleted";
    case TWithdraw::RenamedAway: return "renamed away";
    case TWithdraw::NameTaken: return "its name taken by another receipt";
  }
  return "?";
}

class DaisyWithdrawnFileTest : public DaisyIntakeTest {
 protected:
  // What holds the file, and what ends the hold.
  struct TWait {
    const char* What;
    std::function<void()> Before;  // before the file is dropped
    std::function<void()> After;   // after it was dropped and met the hold
    std::function<void()> End;
  };

  // A file answered failed for its content (no line at all): nothing of it
  // reached the register.
  void AFileAnsweredFailed() {
    WriteFileBytes(scan / "gol.txt", "");
    Passes(2);
    ASSERT_EQ(Compatible("gol.txt").rfind("BONOK=0\r\n", 0), 0u) << Compatible("gol.txt");
  }
  // A file whose receipt the cashier voided at the till after its sale:
  // answered "interrupted".
  void AFileVoidedAtTheTill() {
    AfterCommand(58, [seen = std::make_shared<int>(0)](DaisyDevice&, DaisyDeviceState& s) {
      if (++*seen == 1) ASSERT_TRUE(s.voidOpenReceiptByHand());
    });
    WriteFileBytes(scan / "anulat.txt", kTwoSales);
    Passes(3);
    ASSERT_TRUE(intaketest::IsInterruptedAnswer(Compatible("anulat.txt"))) << Compatible("anulat.txt");
    FreshCommands();
  }
  void HerReceiptOpens() {
    State([](DaisyDeviceState& s) {
      ASSERT_TRUE(s.openReceiptByHand());
      ASSERT_TRUE(s.sellByHand("PAINE", 350));
    });
  }
  void SheClosesHerReceipt() {
    State([](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });
  }

  // Holds at the till: her receipt open.
  std::vector<TWait> TillWaits() {
    return {
        {"her receipt open after a file answered failed",
         [this] {
           AFileAnsweredFailed();
           HerReceiptOpens();
         },
         [] {}, [this] { SheClosesHerReceipt(); }},
        {"her receipt open after a file she voided",
         [this] {
           AFileVoidedAtTheTill();
           HerReceiptOpens();
         },
         [] {}, [this] { SheClosesHerReceipt(); }},
        {"held back, then her receipt open",
         [this] {
           // The readiness status (after the scan thread's counters) not heard.
           AfterCommand(113, [seen = std::make_shared<int>(0)](DaisyDevice& d, DaisyDeviceState&) {
             if (++*seen == kReadinessExecution - 1) d.addCommandFault(kReadiness, DaisyFault::Nak(), 3);
           });
         },
         [this] {
           HerReceiptOpens();
           RegisterBack();
           Passes(1);
         },
         [this] { SheClosesHerReceipt(); }},
    };
  }
  // Holds by the register's state.
  std::vector<TWait> RegisterWaits() {
    return {
        {"the register silent after a file answered failed",
         [this] {
           AFileAnsweredFailed();
           FEmulator.addFault(DaisyFault::Nak(), kDaisyUntilCleared);
         },
         [] {}, [this] { RegisterBack(); }},
        {"its counters unreadable",
         [this] { FEmulator.addCommandFault(110, DaisyFault::Nak(), kDaisyUntilCleared); }, [] {},
         [this] { RegisterBack(); }},
        {"paper out", [this] { State([](DaisyDeviceState& s) { s.status.paperEnd(true); }); }, [] {},
         [this] { State([](DaisyDeviceState& s) { s.status.paperEnd(false); }); }},
    };
  }

  // Each wait, the file deleted, renamed away or its name taken by another
  // receipt while it lasts.
  void WithdrawEach(const std::vector<TWait>& AWaits) {
    for (const TWait& wait : AWaits) {
      for (const TWithdraw way : {TWithdraw::Deleted, TWithdraw::RenamedAway, TWithdraw::NameTaken}) {
        SCOPED_TRACE(testing::Message() << wait.What << ", " << WithdrawName(way));
        FreshRegister();
        StartAfresh();
        wait.Before();
        WriteFileBytes(scan / "bon.txt", kReceipt);
        const QString key = intaketest::FileKey(scan / "bon.txt");
        Passes(1);
        wait.After();
        Passes(1);
        ASSERT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt")) << "not waiting: " << Compatible("bon.txt");
        ASSERT_EQ(Printed(), 0);
        switch (way) {
          case TWithdraw::Deleted:
            fs::remove(scan / "bon.txt");
            break;
          case TWithdraw::RenamedAway:
            fs::rename(scan / "bon.txt", shop / "bon.txt");
            break;
          case TWithdraw::NameTaken:
            RenameOver("bon.txt", kOtherReceipt);
            break;
        }
        Passes(2);
        if (way != TWithdraw::NameTaken) {
          // Answered while the hold lasts: the sales program need not wait.
          ASSERT_TRUE(fs::exists(shop / "Raspuns" / "bon.txt")) << "never answered";
          EXPECT_EQ(Compatible("bon.txt"), kNotIssued);
          EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon.txt"), kNotIssued);
        } else {
          EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt")) << Compatible("bon.txt");
        }
        wait.End();
        Passes(3);
        EXPECT_EQ(Printed(), 0);
        if (way == TWithdraw::NameTaken) {
          // Its outcome kept in the journal, the shop told; the file under
          // its name printed once, answered with its own number.
          EXPECT_NE(ReadFileBytes(prog / "bonuri_trimise.txt").find("NANS=1"), std::string::npos);
          EXPECT_EQ(intaketest::JournalStateOnDisk(prog, key), "EROARE");
          bool told = false;
          for (const auto& toast : toasts->Toasts)
            told = told || (toast.FileName == QStringLiteral("bon.txt") && toast.Title.contains("fara raspuns"));
          EXPECT_TRUE(told);
          EXPECT_EQ(Printed(kOtherHundredths), 1);
          EXPECT_EQ(Compatible("bon.txt"), "BONOK=1\r\nNRBON=" + std::to_string(LastReceipt()) +
                                               "\r\nNRDOC=" +
                                               std::to_string(Get([](DaisyDeviceState& s) { return s.documents; })) +
                                               "\r\nNRZ=7");
          EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), kOtherReceipt);
        } else {
          EXPECT_EQ(Compatible("bon.txt"), kNotIssued);
          EXPECT_EQ(Printed(kOtherHundredths), 0);
        }
        // The queue goes on.
        WriteFileBytes(scan / "urm.txt", kTwoSales);
        Passes(2);
        EXPECT_EQ(Compatible("urm.txt").rfind("BONOK=1\r\nNRBON=" + std::to_string(LastReceipt()) + "\r\n", 0), 0u)
            << Compatible("urm.txt");
        EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
        if (way == TWithdraw::RenamedAway) fs::remove(shop / "bon.txt");
      }
    }
  }
};

TEST_F(DaisyWithdrawnFileTest, AFileWithdrawnWhileAReceiptAtTheTillHoldsItIsAnsweredNotIssuedUnlessItsNameIsTaken) {
  Connect();
  WithdrawEach(TillWaits());
}

TEST_F(DaisyWithdrawnFileTest, AFileWithdrawnWhileTheRegistersStateHoldsItIsAnsweredNotIssuedUnlessItsNameIsTaken) {
  Connect();
  WithdrawEach(RegisterWaits());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
