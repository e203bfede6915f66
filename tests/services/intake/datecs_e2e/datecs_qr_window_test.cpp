// With the fiscal QR code on, the program waits between its last read of
// the receipt and its close (the QR's pause, the register's clock polled
// until its second turns, the QR printed). On the real route (the scan
// thread, the Datecs device object over the pseudo-terminal, the emulator,
// its clock moving with every frame): the receipt is read again straight
// before the close, so a receipt the cashier changed meanwhile (her
// discount, her sale) is never closed by the program nor answered printed;
// and the QR code's time is still the receipt's own.
#include <string>
#include <vector>

#include "app/foundation/fiscal_fiscalqr.h"
#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"
#include "tests/services/intake/frame_flushes.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kReceipt;
using testsupport::DatecsDevice;
using testsupport::DatecsFrame;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
using testsupport::WriteFileBytes;

const std::string kNext = "S^Lapte^300^1000^buc^A^1\r\nP^1^300\r\n";

class DatecsQrWindowTest : public datecsintake::DatecsIntakeFixture {
 protected:
  void SetUp() override {
    DatecsIntakeFixture::SetUp();
    device->Disconnect();
    device = Connected(DatecsTransport::Serial);
    device->SetSettingsStore(&store);
    SetPrintQrEnabled(store, true);
  }
  void TearDown() override {
    SetPrintQrEnabled(store, false);
    emu_.withDevice([](DatecsDevice& d) {
      d.setOnReceived(nullptr);
      d.setOnExecuted(nullptr);
    });
    DatecsIntakeFixture::TearDown();
  }
  QString key;                              // the receipt's, under the emulator's lock
  std::vector<intaketest::TFrameSeen> seen;  // under the emulator's lock
};

// Her act on the program's receipt in the QR window: a discount of 1.00 or
// a sale of her own, at a clock read, as the QR code arrives, right after
// it printed, or as a QR code the register refuses arrives. The program
// never closes it, never answers it printed; she finishes it; the next
// file prints once. Its close sent, on the disk before the receipt was
// read for it, is taken back at once: from the read that found it changed
// on, a start never finds the close sent.
TEST_F(DatecsQrWindowTest, AReceiptChangedAtTheTillWhileTheQrCodeWaitsIsNeverClosedByTheProgram) {
  struct Case {
    const char* name;
    int command;
    bool afterIt;  // right after the register carried it out
    bool sale;     // her sale rather than her discount
    bool qrRefused;
    qint64 hers;   // the amount of the receipt she closes
  };
  const Case cases[] = {
      {"her discount at the first clock read", 62, false, false, false, 1150},
      {"her discount as the QR code arrives", 84, false, false, false, 1150},
      {"her discount right after the QR code printed", 84, true, false, false, 1150},
      {"her sale right after the QR code printed", 84, true, true, false, 1700},
      {"her discount as a QR code the register refuses arrives", 84, false, false, true, 1150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    emu_.withDevice([&](DatecsDevice& d) {
      d.state().exchangeStepMs = 50;
      if (c.qrRefused) d.setDefaultReply(84, DatecsReply::Error(QStringLiteral("-111018")));
      auto done = std::make_shared<bool>(false);
      const auto act = [c, done](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
        if (AFrame.cmd != c.command || *done) return;
        *done = true;
        if (c.sale)
          ADevice.state().sellByHand(QStringLiteral("Bere"), 450);
        else
          ADevice.state().discountByHand(100);
      };
      // Each frame with the receipt's entry as a start would find it.
      d.setOnReceived([this, act, c](const DatecsFrame& AFrame, DatecsDevice& ADevice) {
        seen.push_back(intaketest::SeeFrame(AFrame.cmd, 0, prog / "bonuri_trimise.txt", key));
        if (!c.afterIt) act(AFrame, ADevice);
      });
      if (c.afterIt) d.setOnExecuted(act);
    });
    WriteFileBytes(scan / "a.txt", kReceipt);
    emu_.withDevice([&](DatecsDevice&) {
      key = intaketest::FileKey(scan / "a.txt");
      seen.clear();
    });
    Passes(1);
    EXPECT_EQ(Executed(56), 0) << "closed by the program";
    // The close marked before the receipt's read for it, taken back from
    // the read after the QR code on.
    const std::vector<intaketest::TFrameSeen> frames = emu_.withDevice([&](DatecsDevice&) { return seen; });
    std::size_t marked = frames.size();
    std::size_t lastRead = frames.size();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (marked == frames.size() && frames[i].HasEntry &&
          frames[i].Entry.Data.Reach == TReceiptAttemptStage::rasCloseSent)
        marked = i;
      if (frames[i].Command == 84) lastRead = frames.size();
      if (frames[i].Command == 76 && marked < i) lastRead = i;
    }
    ASSERT_LT(marked, frames.size()) << "the close sent never marked";
    ASSERT_LT(lastRead + 1, frames.size()) << "no frame after the read that found it changed";
    for (std::size_t i = lastRead + 1; i < frames.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i << ", command " << frames[i].Command);
      if (!frames[i].HasEntry) continue;
      EXPECT_NE(frames[i].Entry.Data.Reach, TReceiptAttemptStage::rasCloseSent);
    }
    EXPECT_EQ(Executed(60), 0) << "voided by the program";
    EXPECT_TRUE(State([](auto& s) { return s.fiscalReceiptOpen; }));
    EXPECT_EQ(Answer("a.txt").rfind("BONOK=1", 0), std::string::npos) << Answer("a.txt");
    // She finishes it at the till.
    State([](auto& s) { return s.closeReceiptByHand(); });
    emu_.withDevice([](DatecsDevice& d) {
      d.setOnReceived(nullptr);
      d.setOnExecuted(nullptr);
      d.clearReplies();
    });
    WriteFileBytes(scan / "b.txt", kNext);
    Passes(3);
    const std::string a = Answer("a.txt");
    EXPECT_TRUE(intaketest::IsInterruptedAnswer(a)) << a;
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    EXPECT_EQ(Answer("b.txt").rfind("BONOK=1\r\n", 0), 0u) << Answer("b.txt");
    EXPECT_EQ(Closed(), (std::vector<qint64>{c.hers, 300}));
    EXPECT_EQ(Executed(48), 2);
  }
}

// The register's clock moves on with every frame; the receipt read again
// before the close costs one frame more. The QR code still carries the
// second the register gives the receipt itself.
TEST_F(DatecsQrWindowTest, TheQrCodesTimeIsTheReceiptsOwnWithTheClockMovingPerFrame) {
  for (const std::uint64_t step : {20u, 100u, 200u}) {
    SCOPED_TRACE(testing::Message() << step << " ms a frame");
    Afresh();
    emu_.withDevice([&](DatecsDevice& d) { d.state().exchangeStepMs = step; });
    WriteFileBytes(scan / "a.txt", kReceipt);
    Passes(1);
    ASSERT_EQ(Answer("a.txt"), datecsintake::kPrinted);
    const auto [qr, closedAt] =
        State([](auto& s) { return std::make_pair(s.qrTexts, s.lastReceiptTime); });
    ASSERT_EQ(qr.size(), 1);
    const QString t = QStringLiteral("\"t\":\"") + closedAt.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")) +
                      QLatin1Char('"');
    EXPECT_TRUE(qr[0].contains(t)) << qr[0].toStdString() << " / " << t.toStdString();
    // Read again straight before the close: 84, 76, 56.
    std::vector<int> tail;
    for (const DatecsFrame& f : emu_.frames())
      if (f.cmd == 84 || f.cmd == 76 || f.cmd == 56) tail.push_back(f.cmd);
    ASSERT_GE(tail.size(), 3u);
    EXPECT_EQ(std::vector<int>(tail.end() - 3, tail.end()), (std::vector<int>{84, 76, 56}));
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
