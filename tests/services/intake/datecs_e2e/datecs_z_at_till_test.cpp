// A Z report at the till moves the register's counters; a receipt printed
// is answered with its own numbers all the same. On the real route (the
// scan thread, the Datecs device object over the pseudo-terminal or
// loopback TCP, the emulator): a Z between the counters read before the
// file and its open (the receipt then the first of a new period), and a Z
// right after the register answered the close. Printed once, answered
// printed with the receipt's own number, document and Z period, never
// with an empty or another receipt's number, never "interrupted".
#include <string>
#include <vector>

#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kReceipt;
using testsupport::DatecsDevice;
using testsupport::DatecsFrame;
using testsupport::DatecsTransport;
using testsupport::WriteFileBytes;

const std::string kNext = "S^Lapte^300^1000^buc^A^1\r\nP^1^300\r\n";

class DatecsZAtTillTest : public datecsintake::DatecsIntakeFixture {};

TEST_F(DatecsZAtTillTest, AReceiptPrintedIsAnsweredWithItsOwnNumbersWhateverAZAtTheTillMoved) {
  struct Case {
    const char* name;
    DatecsTransport transport;
    bool beforeTheOpen;  // else right after the close's answer
    std::string answer;
    std::string next;  // the next customer's answer
  };
  // The day starts at receipt 57, document 4658, Z 812 closed; the Z takes
  // a document of its own.
  const Case cases[] = {
      {"between the counters and the open, pty", DatecsTransport::Serial, true,
       "BONOK=1\r\nNRBON=1\r\nNRDOC=4660\r\nNRZ=814", "BONOK=1\r\nNRBON=2\r\nNRDOC=4661\r\nNRZ=814"},
      {"between the counters and the open, TCP", DatecsTransport::Tcp, true,
       "BONOK=1\r\nNRBON=1\r\nNRDOC=4660\r\nNRZ=814", "BONOK=1\r\nNRBON=2\r\nNRDOC=4661\r\nNRZ=814"},
      {"right after the close's answer, pty", DatecsTransport::Serial, false,
       "BONOK=1\r\nNRBON=58\r\nNRDOC=4659\r\nNRZ=813", "BONOK=1\r\nNRBON=1\r\nNRDOC=4661\r\nNRZ=814"},
      {"right after the close's answer, TCP", DatecsTransport::Tcp, false,
       "BONOK=1\r\nNRBON=58\r\nNRDOC=4659\r\nNRZ=813", "BONOK=1\r\nNRBON=1\r\nNRDOC=4661\r\nNRZ=814"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AfreshOn(c.transport);
    auto done = std::make_shared<bool>(false);
    emu_.withDevice([&](DatecsDevice& d) {
      const auto z = [done](const DatecsFrame&, DatecsDevice& ADevice) {
        if (!*done) *done = ADevice.state().zReportByHand();
      };
      if (c.beforeTheOpen)
        d.setOnReceived([z](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
          if (AFrame.cmd == 48) z(AFrame, ADevice);
        });
      else
        d.setOnExecuted([z](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
          if (AFrame.cmd == 56) z(AFrame, ADevice);
        });
    });
    WriteFileBytes(scan / "a.txt", kReceipt);
    const QString key = intaketest::FileKey(scan / "a.txt");
    Passes(1);
    EXPECT_TRUE(*done) << "no Z at the till";
    emu_.withDevice([](DatecsDevice& d) {
      d.setOnReceived(nullptr);
      d.setOnExecuted(nullptr);
    });
    WriteFileBytes(scan / "b.txt", kNext);
    Passes(3);
    EXPECT_EQ(Answer("a.txt"), c.answer);
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_TRUE(fs::exists(scan / "BonOK" / "a.txt"));
    EXPECT_EQ(Answer("b.txt"), c.next);
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 300}));
    EXPECT_EQ(Executed(56), 2);
    EXPECT_EQ(Executed(60), 0);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
