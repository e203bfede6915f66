// The program writes only into the receipt it opened, on the real route
// (the scan thread, the post-processing, the Daisy device object, the
// register emulator on a pseudo-terminal): the line silent for a moment at
// a command of the file's receipt, and in that moment the cashier voids the
// program's stuck receipt (or closes it) and opens her own. The command the
// transport sends again may land in hers; nothing of the program goes into
// it after that, hers is never closed nor voided by the program, and the
// file is never answered "printed" with her number.
#include "tests/services/intake/daisy_e2e/daisy_intake_fixture.h"

#include <functional>
#include <memory>

namespace {
namespace VORNAK_UNITY_ID {

using namespace daisyintake;
using testsupport::DaisyDevice;
using testsupport::DaisyDeviceState;
using testsupport::DaisyFault;


class DaisyOwnReceiptTest : public DaisyIntakeTest {
 protected:
  // Her receipt closed (42), the passes after it: bon.txt (kTwoSales)
  // "interrupted" with none of its goods printed and nothing voided by the
  // program; bon2.txt printed once after hers, as 43 on the document after
  // hers (and after the program's voided receipt where voids are
  // numbered); the folder empty, nothing open.
  void ExpectInterruptedAndTheNextPrinted(bool ANumbered) {
    Passes(4);
    // What the program saw differs by the moment (her void seen, her
    // receipt at its place, the first receipt after the send hers).
    EXPECT_TRUE(intaketest::IsInterruptedAnswer(Compatible("bon.txt"))) << Compatible("bon.txt");
    EXPECT_EQ(Printed(kTwoSalesHundredths), 0);
    EXPECT_EQ(Cancels(), 0);
    EXPECT_EQ(Compatible("bon2.txt"),
              "BONOK=1\r\nNRBON=43\r\nNRDOC=" + std::to_string(ANumbered ? 103 : 102) + "\r\nNRZ=7");
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
    EXPECT_FALSE(Open());
  }
  // The frames the program sent from the n-th frame on, as "<cmd> <data>".
  std::vector<std::string> SentFrom(std::size_t AFrom) {
    std::vector<std::string> sent = Sent();
    return AFrom < sent.size() ? std::vector<std::string>(sent.begin() + static_cast<long>(AFrom), sent.end())
                               : std::vector<std::string>{};
  }
};

// The line silent for a moment at the file's second sale, its payment or
// its close (the command not carried out); in that moment the cashier voids
// the program's stuck receipt and opens her own, ringing an article of
// hers; the command sent again by the transport lands in hers (left as it
// is). After it the program sends nothing more into her receipt: no
// payment, no close, no void; she finishes it herself. The file is never
// answered "printed" (its goods are on no receipt of its own):
// "interrupted"; and the next file prints once, after her receipt.
class DaisyDropoutTest : public DaisyOwnReceiptTest {
 protected:
  void CashierVoidsAndOpensHersInADropout(bool ANumbered) {
    Connect();
    struct Case {
      const char* name;
      std::uint8_t command;
      int execution;  // the execution of the command that lands in hers
    };
    const Case cases[] = {{"the second sale", 58, 2}, {"the payment", 53, 1}, {"the close", 56, 1}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      FreshRegister();
      StartAfresh();
      State([&](DaisyDeviceState& s) { s.voidsAreDocuments = ANumbered; });
      // Silent once at that command: the frame not carried out, the
      // transport sends it again after its read window.
      if (c.execution == 1) {
        FEmulator.addCommandFault(c.command, DaisyFault::Silence(), 1);
      } else {
        auto seen = std::make_shared<int>(0);
        AfterCommand(c.command, [seen, c](DaisyDevice& d, DaisyDeviceState&) {
          if (++*seen == c.execution - 1) d.addCommandFault(c.command, DaisyFault::Silence(), 1);
        });
      }
      BeforeCommand(c.command, c.execution, [](DaisyDeviceState& s) {
        ASSERT_TRUE(s.voidOpenReceiptByHand());
        ASSERT_TRUE(s.openReceiptByHand());
        ASSERT_TRUE(s.sellByHand("MERE", 700));
      });
      // The frames up to the one that landed in hers.
      auto landedAt = std::make_shared<std::size_t>(0);
      AfterCommand(c.command, [landedAt, c, seen = std::make_shared<int>(0)](DaisyDevice& d, DaisyDeviceState&) {
        if (++*seen == c.execution) *landedAt = d.frames().size() + 1;
      });
      WriteFileBytes(scan / "bon.txt", kTwoSales);
      WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
      Passes(1);
      const std::size_t landed = *landedAt;
      ASSERT_GT(landed, 0u);
      // Nothing that changes the register after the command that landed in
      // hers: reads only.
      for (const std::string& sent : SentFrom(landed))
        EXPECT_TRUE(sent.rfind("74 ", 0) == 0 || sent.rfind("76 ", 0) == 0 || sent.rfind("110 ", 0) == 0 ||
                    sent.rfind("113 ", 0) == 0)
            << sent;
      EXPECT_EQ(Cancels(), 0);
      if (c.command != 56) {
        Passes(2);
        EXPECT_TRUE(Open()) << "her receipt closed by the program";
        // (Where her void shows, the file may be answered at once.)
        if (fs::exists(shop / "Raspuns" / "bon.txt")) {
          EXPECT_TRUE(intaketest::IsInterruptedAnswer(Compatible("bon.txt"))) << Compatible("bon.txt");
        }
        EXPECT_TRUE(fs::exists(scan / "bon2.txt")) << "sent while her receipt is open";
        State([](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });  // hers, 42
      }
      ExpectInterruptedAndTheNextPrinted(ANumbered);
    }
  }
};

TEST_F(DaisyDropoutTest, ACommandSentAgainIntoTheCashiersReceiptIsTheLastOfTheFileInIt) {
  CashierVoidsAndOpensHersInADropout(false);
}

// The same on a register whose voids take a document number: the journal
// shows the file's receipt voided at its place, by the cashier, not by the
// program's own cancel: "interrupted", never sent again (its second sale is
// on her receipt where the transport's resend landed).
TEST_F(DaisyDropoutTest, ACommandSentAgainIntoTheCashiersReceiptWhereVoidsAreNumbered) {
  CashierVoidsAndOpensHersInADropout(true);
}

// The same moment at the payment, the cashier closing the program's stuck
// receipt at the till (42, the file's goods paid in cash) and opening her
// next, with an article of hers: the payment sent again lands in her
// receipt; the program sends nothing more into it. Once she closes hers, the
// file is answered printed with its own receipt's number (42, holding the
// whole file), never with hers (43).
TEST_F(DaisyOwnReceiptTest, APaymentSentAgainAfterTheProgramsReceiptWasClosedAtTheTillNeverClosesHers) {
  Connect();
  for (const bool numbered : {false, true}) {
    SCOPED_TRACE(numbered ? "voids numbered" : "voids not numbered");
    FreshRegister();
    StartAfresh();
    State([&](DaisyDeviceState& s) { s.voidsAreDocuments = numbered; });
    FEmulator.addCommandFault(53, DaisyFault::Silence(), 1);
    BeforeCommand(53, 1, [](DaisyDeviceState& s) {
      ASSERT_TRUE(s.closeOpenReceiptByHand());  // 42
      ASSERT_TRUE(s.openReceiptByHand());
      ASSERT_TRUE(s.sellByHand("MERE", 700));
    });
    WriteFileBytes(scan / "bon.txt", kTwoSales);
    Passes(2);
    EXPECT_EQ(FEmulator.executions(56), 0);
    EXPECT_TRUE(Open());
    EXPECT_EQ(Cancels(), 0);
    State([](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });  // hers, 43
    Passes(3);
    EXPECT_EQ(Compatible("bon.txt").rfind("BONOK=1\r\nNRBON=42\r\n", 0), 0u) << Compatible("bon.txt");
    EXPECT_EQ(Printed(kTwoSalesHundredths), 1);
    EXPECT_EQ(Cancels(), 0);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
  }
}

// The cashier's receipt holding the file's one sale is open at the till
// when the file comes; she closes it (42) just before the program's
// receipt: right after the counters the scan thread reads before the send,
// or right before the readiness status. The program's close is lost
// unexecuted, the line down until later. The file is never answered with
// her number: its own receipt is voided by the program once the line is
// back, the file printed once as 43; her receipt is never voided.
TEST_F(DaisyOwnReceiptTest, HerReceiptOfTheFilesSaleClosedJustBeforeTheOpenIsNeverTheFiles) {
  Connect();
  for (const bool numbered : {false, true}) {
    for (const bool atTheStatus : {false, true}) {
      SCOPED_TRACE(testing::Message() << (numbered ? "voids numbered" : "voids not numbered")
                                      << (atTheStatus ? ", closed at the readiness status"
                                                      : ", closed right after the scan's counters"));
      FreshRegister();
      StartAfresh();
      State([&](DaisyDeviceState& s) {
        s.voidsAreDocuments = numbered;
        ASSERT_TRUE(s.openReceiptByHand());
        ASSERT_TRUE(s.sellByHand("APA PLATA", kReceiptHundredths));
      });
      const auto closeHers = [](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); };
      if (atTheStatus)
        BeforeCommand(kReadiness, kReadinessExecution, closeHers);
      else
        OnceAfter(113, closeHers);
      NotHeardAfter(53);
      WriteFileBytes(scan / "bon.txt", kReceipt);
      Passes(3);
      EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt")) << Compatible("bon.txt");
      RegisterBack();
      Passes(4);
      EXPECT_EQ(Compatible("bon.txt").rfind("BONOK=1\r\nNRBON=43\r\n", 0), 0u) << Compatible("bon.txt");
      // Hers (the hand sale) and the file's own, once.
      EXPECT_EQ(Printed(), 1);
      EXPECT_EQ(Get([](DaisyDeviceState& s) { return s.journal.at(0).lines.at(1); }).rfind("APA PLATA", 0), 0u);
      EXPECT_EQ(LastReceipt(), 43);
      EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
      EXPECT_FALSE(Open());
    }
  }
}

// With no fault on the line the cashier voids the program's receipt after
// its first sale and opens her own, ringing an article of hers, as the
// file's second sale or its payment comes: that command and what follows of
// the file go into hers (nothing tells before the finish). The program
// never closes hers nor voids it: the file is answered "interrupted" once
// she has closed it, never "printed" (its goods are on no receipt of its
// own), on registers whose voids take a document number or not; the next
// file prints once after her receipt.
TEST_F(DaisyOwnReceiptTest, HerReceiptOpenedBetweenTwoCommandsOfTheFileIsNeverClosedByTheProgram) {
  Connect();
  struct Case {
    const char* name;
    std::uint8_t command;
    int execution;  // the execution of the command that goes into hers
  };
  const Case cases[] = {{"the second sale", 58, 2}, {"the payment", 53, 1}};
  for (const bool numbered : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (numbered ? ", voids numbered" : ", voids not numbered"));
      FreshRegister();
      StartAfresh();
      State([&](DaisyDeviceState& s) { s.voidsAreDocuments = numbered; });
      BeforeCommand(c.command, c.execution, [](DaisyDeviceState& s) {
        ASSERT_TRUE(s.voidOpenReceiptByHand());
        ASSERT_TRUE(s.openReceiptByHand());
        ASSERT_TRUE(s.sellByHand("MERE", 700));
      });
      WriteFileBytes(scan / "bon.txt", kTwoSales);
      WriteFileBytes(scan / "bon2.txt", kOtherReceipt);
      Passes(3);
      EXPECT_TRUE(Open()) << "her receipt closed by the program";
      EXPECT_EQ(FEmulator.executions(56), 0);
      EXPECT_EQ(Cancels(), 0);
      EXPECT_TRUE(fs::exists(scan / "bon2.txt")) << "sent while her receipt is open";
      if (fs::exists(shop / "Raspuns" / "bon.txt")) {
        EXPECT_TRUE(intaketest::IsInterruptedAnswer(Compatible("bon.txt"))) << Compatible("bon.txt");
      }
      State([](DaisyDeviceState& s) { ASSERT_TRUE(s.closeOpenReceiptByHand()); });  // hers, 42
      ExpectInterruptedAndTheNextPrinted(numbered);
    }
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
