// A receipt whose outcome the device left in doubt, judged on the real route
// (the scan thread, the Celdra device object, the built library and the
// emulated device on both links) by the first fiscal receipt closed after
// its send, as the device's journal reads it back, against what the
// attempt sent of the file: never by the counters read afterwards, and
// never taking the cashier's receipt at the till for the file.
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"

#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/celdra_receipt_journal.h"

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;

const std::string kFile = Receipt("CAFEA");  // one sale of 5.00

// The device's answer to a command arrives garbled (the link takes it for
// no answer at once).
Reply Garbled() {
  Reply reply = Reply::Ack();
  reply.badChecksum = true;
  return reply;
}

class CeldraFirstReceiptTest : public CeldraIntakeTest {
 protected:
  // Drops the file and runs the pass that sends it; the device's fault
  // must have come. Its journal key.
  QString SendTheFile(const std::shared_ptr<bool>& AFaultCame) {
    WriteFileBytes(scan / "bon.txt", kFile);
    const QString key = KeyOf(scan / "bon.txt");
    Start();
    Passes(1);
    EXPECT_TRUE(*AFaultCame) << "the fault never came";
    return key;
  }
  // The file printed once on the device, answered with these numbers.
  void ExpectPrinted(const std::string& ANumbers, const QString& AKey) {
    EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), "BONOK=1\r\n" + ANumbers + "\r\nNRZ=1");
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), kFile);
    EXPECT_EQ(DeviceState().lastReceiptNumber, 2);
    EXPECT_EQ(StateOnDisk(AKey), "MUTAT");
  }
};

// The close goes out and its answer comes garbled; the device never closed
// the receipt, which the cashier then voids at the till before ringing a
// receipt of the same total with another sale. Exactly one receipt more
// since the send, after a close that went out: the counters alone would
// make it the file's. The journal shows it is not: the file is answered
// interrupted (its close went out), never printed with the cashier's
// number, and never sent again.
TEST_P(CeldraFirstReceiptTest, AHandReceiptOfTheSameTotalIsNotTakenForTheFileOnOneReceiptMore) {
  Fresh();
  auto done = std::make_shared<bool>(false);
  auto countersLost = std::make_shared<bool>(false);
  SetCommandHook([done, countersLost](const CeldraFrame& f, CeldraDeviceState&) -> std::optional<Reply> {
    // The line still out for the library's read of the counters right
    // after the failure: its receipt stays open as it was left.
    if (f.cmd == 'q' && *done && !*countersLost) {
      *countersLost = true;
      Reply lost = Reply::MultiPart({"1"});
      lost.badChecksum = true;
      return lost;
    }
    if (f.cmd != '8' || *done) return std::nullopt;
    *done = true;
    return Garbled();  // not carried out
  });
  const QString key = SendTheFile(done);
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
  EXPECT_TRUE(DeviceState().fiscalReceiptOpen);
  OnDevice([](CeldraDevice& d) {
    testsupport::CancelFiscalReceipt(d.state());
    testsupport::RingReceiptAtTheTill(d.state(), {{"CEAI", "5.00"}});
  });
  Passes(3);
  EXPECT_EQ(ReadFileBytes(shop / "Raspuns" / "bon.txt"), intaketest::InterruptedAnswer(intaketest::kWhyNotTheFiles));
  EXPECT_TRUE(fs::exists(scan / "BonERR" / "bon.txt"));
  EXPECT_EQ(Opens(), 1) << "sent again: " << ReceiptCommandLetters();
  EXPECT_EQ(DeviceState().lastReceiptNumber, 1);
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  EXPECT_NE(Log().find("Citit de pe casa: bonul 1 (documentul 1): 1 vanzari, TOTAL 5.00"), std::string::npos)
      << Log();
}

// The device closes the file's receipt and its answer comes garbled; right
// after it the cashier rings a receipt of the same total. The file printed
// and is answered printed with its own receipt's numbers (the first after
// the send), not the cashier's: at once, or, when the counters cannot be
// read right after the failure, when its held-back receipt is checked.
TEST_P(CeldraFirstReceiptTest, TheFilePrintedThenAHandReceiptIsAnsweredWithTheFilesOwnNumber) {
  for (const bool heldBack : {false, true}) {
    SCOPED_TRACE(heldBack ? "held back" : "at once");
    Fresh();
    WrapWithHook('q');
    auto closed = std::make_shared<bool>(false);
    auto counterReads = std::make_shared<int>(0);
    SetCommandHook([=](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
      // Held back: the counters read right after the failure (the
      // library's, then the program's) are refused.
      if (f.cmd == 'q' && *closed && heldBack && (*counterReads)++ < 2) return Reply::Ack('0', '2');
      if (f.cmd != '8' || *closed) return std::nullopt;
      *closed = true;
      testsupport::CloseFiscalReceipt(s, false);
      testsupport::RingReceiptAtTheTill(s, {{"CEAI", "5.00"}});
      return Garbled();
    });
    const QString key = SendTheFile(closed);
    EXPECT_EQ(fs::exists(shop / "Raspuns" / "bon.txt"), !heldBack);
    Passes(3);
    ExpectPrinted("NRBON=1\r\nNRDOC=1", key);
    EXPECT_EQ(Printed("CAFEA"), 1);
    EXPECT_EQ(Opens(), 1) << "sent again: " << ReceiptCommandLetters();
  }
}

// The open goes out and its answer comes garbled, though the device opened
// the receipt: none of the file's sales was sent. The cashier voids that
// empty receipt at the till and rings a receipt with the file's very sale
// (the same sales count, names and total). It is not the file: the file's
// sales were never sent, so it was not issued; it is sent again and prints
// once, answered with its own number.
TEST_P(CeldraFirstReceiptTest, AHandReceiptOfTheFilesSalesWhileNoneWasSentIsNotTheFile) {
  Fresh();
  WrapWithHook('0');
  auto done = std::make_shared<bool>(false);
  SetCommandHook([done](const CeldraFrame& f, CeldraDeviceState& s) -> std::optional<Reply> {
    if (f.cmd != '0' || *done) return std::nullopt;
    *done = true;
    testsupport::OpenFiscalReceipt(s, f.data);
    return Garbled();
  });
  const QString key = SendTheFile(done);
  EXPECT_FALSE(fs::exists(shop / "Raspuns" / "bon.txt"));
  OnDevice([](CeldraDevice& d) {
    testsupport::CancelFiscalReceipt(d.state());
    testsupport::RingReceiptAtTheTill(d.state(), {{"CAFEA", "5.00"}});
  });
  Passes(3);
  ExpectPrinted("NRBON=2\r\nNRDOC=2", key);
  EXPECT_EQ(Opens(), 2);
  EXPECT_EQ(Printed("CAFEA"), 2);  // the cashier's sale and the file's
}

VORNAK_BOTH_TRANSPORTS(CeldraFirstReceiptTest);

}  // namespace VORNAK_UNITY_ID
}  // namespace
