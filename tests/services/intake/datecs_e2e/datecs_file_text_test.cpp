// A file's own text lines on its receipt's journal copy, on the real route
// (the scan thread, the Datecs device object over loopback TCP, the
// emulator, which prints the texts on the receipt as sent): a text that reads as the register's void, or as its receipt
// numbers, never speaks for the register. The close's answer lost, the
// receipt is answered printed once, with its own numbers.
#include <functional>
#include <string>
#include <vector>

#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kReceipt;
using testsupport::DatecsDeviceState;
using testsupport::WriteFileBytes;

std::string PrintedAs(int AReceipt, int ADocument) {
  return "BONOK=1\r\nNRBON=" + std::to_string(AReceipt) + "\r\nNRDOC=" + std::to_string(ADocument) + "\r\nNRZ=813";
}

// Two sales of 12.50 with a line of free text before the payment.
std::string WithText(const std::string& AText) {
  return "S^Apa^500^2000^buc^A^1\r\nS^Paine^250^1000^buc^B^1\r\nTL^" + AText + "\r\nP^1^1250\r\n";
}

class DatecsFileTextTest : public datecsintake::DatecsIntakeFixture {
 protected:
  // The register answering again, the program's link opened anew; the
  // cashier's hand first.
  void BackAfter(const std::function<void(DatecsDeviceState&)>& ACashier) {
    emu_.withDevice([&](testsupport::DatecsDevice& d) {
      d.setOnExecuted(nullptr);
      d.setOnReceived(nullptr);
      ACashier(d.state());
    });
    emu_.clearFaults();
    ASSERT_TRUE(device->Connect(TcpSettings()).Success);
  }
  // The file a.txt with that text line printed, its close carried out and
  // its answer lost, the register silent; then the cashier's hand, the
  // register back, and the next customer's file b.txt.
  void CloseLostThen(const std::string& AText, const std::function<void(DatecsDeviceState&)>& ACashier) {
    SilentAfter(56);
    WriteFileBytes(scan / "a.txt", WithText(AText));
    key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    ASSERT_EQ(Answer("a.txt"), "(no answer)");
    BackAfter(ACashier);
    WriteFileBytes(scan / "b.txt", kReceipt);
    Passes(4);
  }

  QString key;
};

// A text line that reads as the register's void ("ANULAT", "BON ANULAT",
// any case) on the file's own receipt, its close's answer lost; a cashier's
// receipt in the silence, or nobody at the till: the file's receipt is no
// void. Answered printed once with its own numbers, never printed again,
// and the queue goes on.
TEST_F(DatecsFileTextTest, ATextThatReadsAsTheVoidIsNoVoid) {
  struct Cashier {
    const char* name;
    std::function<void(DatecsDeviceState&)> hand;
    std::vector<qint64> closed;
    std::string next;
  };
  const Cashier cashiers[] = {
      {"a cashier's receipt in the silence", [](DatecsDeviceState& s) { s.ringSaleByHand(700); },
       {1250, 700, 1250}, PrintedAs(60, 4661)},
      {"nobody at the till", [](DatecsDeviceState&) {}, {1250, 1250}, PrintedAs(59, 4660)},
  };
  for (const char* text : {"ANULAT", "BON ANULAT", "bon anulat"}) {
    for (const Cashier& c : cashiers) {
      SCOPED_TRACE(std::string("text \"") + text + "\", " + c.name);
      Afresh();
      CloseLostThen(text, c.hand);
      EXPECT_EQ(Answer("a.txt"), PrintedAs(58, 4659));
      EXPECT_EQ(StateOnDisk(key), "MUTAT");
      EXPECT_EQ(Closed(), c.closed);
      EXPECT_EQ(Executed(56), 2);
      EXPECT_EQ(Answer("b.txt"), c.next);
    }
  }
}

// A text line that cites another receipt as the register prints its
// numbers ("Retur bon Z:0812 BF:0040", a return citing the receipt it
// refunds), the close's answer lost, alone or with a cashier's receipt
// after it: answered with the receipt's own numbers, never 40.
TEST_F(DatecsFileTextTest, ATextThatReadsAsNumbersIsNotTheReceiptsNumbers) {
  struct Cashier {
    const char* name;
    std::function<void(DatecsDeviceState&)> hand;
    std::vector<qint64> closed;
  };
  const Cashier cashiers[] = {
      {"nobody at the till", [](DatecsDeviceState&) {}, {1250, 1250}},
      {"a cashier's receipt in the silence", [](DatecsDeviceState& s) { s.ringSaleByHand(700); },
       {1250, 700, 1250}},
  };
  for (const Cashier& c : cashiers) {
    SCOPED_TRACE(c.name);
    Afresh();
    CloseLostThen("Retur bon Z:0812 BF:0040", c.hand);
    EXPECT_EQ(Answer("a.txt"), PrintedAs(58, 4659));
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Closed(), c.closed);
    EXPECT_EQ(Executed(56), 2);
  }
}

// The file's text "ANULAT" printed, its close never carried out, the
// register silent; the cashier voids the program's stuck receipt (the
// register gives the void a document number: its copy holds the text and
// the void) and rings a receipt of the file's total. The register's void
// is hers, not the program's: the file is answered "interrupted", never
// sent again and never answered with her receipt's number.
TEST_F(DatecsFileTextTest, TheRegistersVoidCountsBesideATextThatReadsAsIt) {
  Afresh();
  emu_.withDevice([](testsupport::DatecsDevice& d) {
    d.state().journalVoids = true;
    d.setFaultAt(56, testsupport::DatecsFault::Silence, -1);
  });
  WriteFileBytes(scan / "a.txt", WithText("ANULAT"));
  key = intaketest::FileKey(scan / "a.txt");
  SilentPasses(1);
  BackAfter([](DatecsDeviceState& s) {
    s.voidOpenReceiptByHand();  // document 4659
    s.ringSaleByHand(1250);     // receipt 58, document 4660
  });
  Passes(4);
  EXPECT_EQ(Answer("a.txt"), intaketest::InterruptedAnswer(intaketest::kWhyVoidAtTill));
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
  EXPECT_EQ(Executed(56), 0);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
