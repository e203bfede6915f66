// A file's own close (56) or cancel (60) is the file's, on the real route
// (the scan thread, the Datecs device object over the pseudo-terminal, the
// emulator): a file is one receipt. Before its first sale either keeps its
// plain meaning (a command the register carries out or refuses); after its
// first sale, any command after it refuses the file before anything is
// sent, naming that line; as its last command, its cancel voids its
// receipt (answered not printed, never sent again, the queue going on) and
// its close is the close the program sends once it has read the receipt.
#include <string>
#include <vector>

#include "app/foundation/fiscal_fiscalqr.h"
#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::DatecsTransport;
using testsupport::WriteFileBytes;

const std::string kApa = "S^Apa^500^2000^buc^A^1\r\n";
const std::string kPaine = "S^Paine^250^1000^buc^B^1\r\n";
const std::string kPay = "P^1^1250\r\n";
// The next customer's file.
const std::string kNext = "S^Lapte^300^1000^buc^A^1\r\nP^1^300\r\n";

class DatecsFileEndTest : public datecsintake::DatecsIntakeFixture {
 protected:
  void SetUp() override {
    DatecsIntakeFixture::SetUp();
    device->Disconnect();
    device = Connected(DatecsTransport::Serial);
    device->SetSettingsStore(&store);
  }
  void TearDown() override {
    SetPrintQrEnabled(store, false);
    DatecsIntakeFixture::TearDown();
  }
};

TEST_F(DatecsFileEndTest, AFilesOwnCloseOrCancelEndsItsOneReceipt) {
  enum class TEnd { Printed, Failed, CancelledByTheFile };
  struct Case {
    const char* name;
    std::string file;
    TEnd end;
    // Failed: the line the answer names, and whether anything of the file
    // reached the register.
    std::string line;
    bool sent;
    bool qr;
  };
  const std::string after56 = "Comanda 49 nu este permisa dupa comanda 56 a fisierului, care inchide bonul";
  const Case cases[] = {
      // Before the first sale: a cancel or close with nothing open, which
      // the register refuses, the file's own line.
      {"a cancel before the first sale", "60\r\n" + kApa + kPaine + kPay, TEnd::Failed, "Linia 1 | 60", true, false},
      {"a close before the first sale", "56\r\n" + kApa + kPaine + kPay, TEnd::Failed, "Linia 1 | 56", true, false},
      // In the middle, after the first sale: refused before anything is sent.
      {"a cancel between two sales", kApa + "60\r\n" + kPaine + kPay, TEnd::Failed, "Linia 3 | S,1,", false, false},
      {"a close between the payment and a sale", kApa + kPay + "56\r\n" + kPaine, TEnd::Failed, "Linia 4 | S,1,",
       false, false},
      {"a payment and a close between two sales", kApa + "53,0[\\t][\\t]\r\n56\r\n" + kPaine, TEnd::Failed,
       "Linia 4 | S,1,", false, false},
      {"a cancel then a close", kApa + kPaine + "60\r\n56\r\n", TEnd::Failed, "Linia 4 | 56", false, false},
      // A text line or the file's own open opens its receipt as a sale does.
      {"a text line then a cancel, last", "54,Multumim[\\t]\r\n60\r\n", TEnd::CancelledByTheFile, "Linia 2 | 60",
       true, false},
      {"a text line, a cancel, then the sales", "54,Multumim[\\t]\r\n60\r\n" + kApa + kPaine + kPay, TEnd::Failed,
       "Linia 3 | S,1,", false, false},
      {"a text line, a close, then the sales, the QR code on", "54,Multumim[\\t]\r\n56\r\n" + kApa + kPaine + kPay,
       TEnd::Failed, "Linia 3 | S,1,", false, true},
      {"the file's own open, a close, then the sales", "48,1[\\t]0000[\\t]1[\\t]\r\n56\r\n" + kApa + kPaine + kPay,
       TEnd::Failed, "Linia 3 | S,1,", false, false},
      // Last: its cancel voids its receipt; its close closes it.
      {"a cancel last, after the payment", kApa + kPaine + kPay + "60\r\n", TEnd::CancelledByTheFile, "Linia 4 | 60",
       true, false},
      {"a cancel last, no payment", kApa + kPaine + "60\r\n", TEnd::CancelledByTheFile, "Linia 3 | 60", true, false},
      {"a close last, after the payment", kApa + kPaine + kPay + "56\r\n", TEnd::Printed, "", true, false},
      {"a close last, no payment", kApa + kPaine + "56\r\n", TEnd::Printed, "", true, false},
      {"a close last, the QR code on", kApa + kPaine + kPay + "56\r\n", TEnd::Printed, "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Afresh();
    SetPrintQrEnabled(store, c.qr);
    emu_.withDevice([](auto& d) { d.state().exchangeStepMs = 50; });
    WriteFileBytes(scan / "a.txt", c.file);
    const QString key = intaketest::FileKey(scan / "a.txt");
    Passes(1);
    const std::string a = Answer("a.txt");
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    switch (c.end) {
      case TEnd::Printed:
        EXPECT_EQ(a, datecsintake::kPrinted);
        EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
        EXPECT_EQ(Executed(56), 1);
        EXPECT_EQ(Executed(60), 0);
        EXPECT_EQ(Executed(84), c.qr ? 1 : 0) << "the file's close is the program's, after the QR code";
        break;
      case TEnd::Failed:
      case TEnd::CancelledByTheFile:
        EXPECT_EQ(a.rfind("BONOK=0\r\nERRCODE=\r\nERRINFO=" + c.line, 0), 0u) << a;
        EXPECT_FALSE(intaketest::IsInterruptedAnswer(a)) << a;
        EXPECT_TRUE(Closed().empty());
        if (!c.sent) {
          EXPECT_NE(a.find("nu este permisa dupa comanda"), std::string::npos) << a;
          EXPECT_NE(a.find("un fisier este un singur bon"), std::string::npos) << a;
          EXPECT_EQ(Executed(48) + Executed(49) + Executed(53) + Executed(56) + Executed(60), 0)
              << "sent before it was refused";
        }
        break;
    }
    if (c.end == TEnd::CancelledByTheFile) {
      // Its receipt voided by its own cancel, once, nothing paid by the
      // program.
      EXPECT_EQ(Executed(48), 1);
      EXPECT_EQ(Executed(60), 1);
      EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1);
      EXPECT_EQ(Executed(53), c.file.find("P^") == std::string::npos ? 0 : 1);
    }
    if (c.name == std::string("a close between the payment and a sale")) {
      EXPECT_NE(a.find(after56), std::string::npos) << a;
    }
    // Never sent again; nothing left open; the queue goes on.
    const int opens = Executed(48);
    WriteFileBytes(scan / "b.txt", kNext);
    Passes(2);
    EXPECT_EQ(Answer("a.txt"), a);
    EXPECT_EQ(Answer("b.txt").rfind("BONOK=1\r\n", 0), 0u) << Answer("b.txt");
    EXPECT_EQ(Executed(48), opens + 1) << "the file went again";
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace

namespace {
namespace VORNAK_UNITY_ID {

// The cashier voids the program's receipt right before the file's own
// cancel, its last line, arrives: the register refuses that cancel (no
// receipt open), nothing closed since. Voided as the file asked: answered
// not printed, naming the file's cancel, never sent again; the program
// voids nothing of its own; the queue goes on.
TEST_F(DatecsFileEndTest, AVoidAtTheTillRightBeforeTheFilesOwnCancelIsWhatTheFileAsked) {
  Afresh();
  emu_.withDevice([](testsupport::DatecsDevice& d) {
    d.setOnReceived([](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice& ADevice) {
      if (AFrame.cmd == 60) ADevice.state().voidOpenReceiptByHand();
    });
  });
  WriteFileBytes(scan / "a.txt", kApa + kPaine + kPay + "60\r\n");
  const QString key = intaketest::FileKey(scan / "a.txt");
  Passes(1);
  emu_.withDevice([](testsupport::DatecsDevice& d) { d.setOnReceived(nullptr); });
  const std::string a = Answer("a.txt");
  EXPECT_EQ(a.rfind("BONOK=0\r\nERRCODE=\r\nERRINFO=Linia 4 | 60", 0), 0u) << a;
  EXPECT_NE(a.find("Fisierul isi anuleaza singur bonul"), std::string::npos) << a;
  EXPECT_FALSE(intaketest::IsInterruptedAnswer(a)) << a;
  EXPECT_EQ(StateOnDisk(key), "MUTAT");
  EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1);
  WriteFileBytes(scan / "b.txt", kNext);
  Passes(2);
  EXPECT_EQ(Answer("a.txt"), a);
  EXPECT_EQ(Executed(48), 2) << "the file went again";
  EXPECT_EQ(Answer("b.txt").rfind("BONOK=1\r\n", 0), 0u) << Answer("b.txt");
  EXPECT_EQ(Closed(), (std::vector<qint64>{300}));
  EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace

namespace {
namespace VORNAK_UNITY_ID {

// The file's own cancel, its last line, carried out by the register, its
// answer lost and the line down for a while; nobody at the till. Once the
// register answers again it shows no receipt open and none closed since
// the attempt's place: the file's own cancel voided its receipt, as it
// asked. Answered not printed, naming the file's cancel, never
// "interrupted" (no void at the till) and never sent again; the queue goes
// on. So too when the program was stopped and started again meanwhile;
// and where the line went down before the register carried the cancel out,
// its receipt still open as the program left it: the program voids it, as
// the file asked, and answers the same.
TEST_F(DatecsFileEndTest, ItsOwnCancelWhoseAnswerWasLostIsTheFilesOwnCancel) {
  struct Case {
    const char* name;
    bool carriedOut;
    bool restarted;
  };
  for (const Case& c : {Case{"carried out", true, false}, Case{"carried out, started again meanwhile", true, true},
                        Case{"never carried out", false, false}}) {
    SCOPED_TRACE(c.name);
    const bool restarted = c.restarted;
    Afresh();
    if (c.carriedOut)
      SilentAfter(60);
    else
      emu_.withDevice([](testsupport::DatecsDevice& d) { d.setFaultAt(60, testsupport::DatecsFault::Silence, -1); });
    WriteFileBytes(scan / "a.txt", kApa + kPaine + kPay + "60\r\n");
    const QString key = intaketest::FileKey(scan / "a.txt");
    SilentPasses(1);
    ASSERT_EQ(Executed(60), c.carriedOut ? 1 : 0);
    ASSERT_EQ(State([](auto& s) { return s.fiscalReceiptOpen; }), !c.carriedOut);
    EXPECT_EQ(Answer("a.txt"), "(no answer)") << "answered while the register could not be read";
    if (restarted) Start();
    emu_.clearFaults();
    emu_.withDevice([](testsupport::DatecsDevice& d) { d.setOnExecuted(nullptr); });
    Passes(2);
    const std::string a = Answer("a.txt");
    EXPECT_EQ(a.rfind("BONOK=0\r\nERRCODE=\r\nERRINFO=", 0), 0u) << a;
    EXPECT_NE(a.find("Fisierul isi anuleaza singur bonul"), std::string::npos) << a;
    EXPECT_FALSE(intaketest::IsInterruptedAnswer(a)) << a;
    EXPECT_EQ(StateOnDisk(key), "MUTAT");
    WriteFileBytes(scan / "b.txt", kNext);
    Passes(2);
    EXPECT_EQ(Answer("a.txt"), a);
    EXPECT_EQ(Executed(48), 2) << "the file went again";
    EXPECT_EQ(Answer("b.txt").rfind("BONOK=1\r\n", 0), 0u) << Answer("b.txt");
    EXPECT_EQ(Closed(), (std::vector<qint64>{300}));
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1);
    EXPECT_FALSE(State([](auto& s) { return s.fiscalReceiptOpen; }));
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
