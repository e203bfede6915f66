// Cases the Datecs soak met, each on the real route (the scan thread, the
// Datecs device object over loopback TCP, the emulator) and without chance:
// the program's receipt cut short while the line is out, and the cashier at
// the till meanwhile.
#include <string>
#include <vector>

#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"
#include "tests/services/intake/soak_ledger.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::DatecsDevice;
using testsupport::DatecsDeviceState;
using testsupport::DatecsFault;
using testsupport::DatecsJournalDoc;
using testsupport::WriteFileBytes;

// One sale of 5.00 and its payment.
const std::string kOneSale = "S^Apa^500^1000^buc^A^1\r\nP^1^500\r\n";

class DatecsSoakCasesTest : public datecsintake::DatecsIntakeFixture {
 protected:
  void SetUp() override {
    DatecsIntakeFixture::SetUp();
    Afresh();
    emu_.withDevice([](DatecsDevice& d) { d.state().journalVoids = true; });
  }
  // The fiscal receipts on the register holding a sale of that name under
  // the file's letter "A", by receipt number.
  std::vector<int> ReceiptsWith(const QString& ASale) {
    std::vector<int> out;
    for (const DatecsJournalDoc& doc : State([](DatecsDeviceState& s) { return s.journal; }))
      if (doc.type == 1 && doc.lines.contains(ASale + QStringLiteral(" A"))) out.push_back(doc.receipt);
    return out;
  }
  // The file of one sale sent with the line out from its sale on, the
  // program's receipt left open (AStopped: the program stopped right after
  // the device call returned). At the till the cashier sells an article of
  // hers on it, voids it (a document of its own) and rings the file's very
  // goods by hand, in group A as the file's. Her receipt's number.
  int TheCashierVoidsItAndRingsTheGoods(bool AStopped) {
    emu_.withDevice([](DatecsDevice& d) { d.setFaultAt(49, DatecsFault::Silence, -1); });
    if (AStopped) soaktest::StopOnceAt(*thread, TFolderScanThread::TScanStep::ssDeviceAnswered);
    WriteFileBytes(scan / "a.txt", kOneSale);
    SilentPasses(1);
    EXPECT_EQ(Answer("a.txt"), "(no answer)");
    EXPECT_TRUE(State([](DatecsDeviceState& s) { return s.fiscalReceiptOpen; }));
    int hers = 0;
    State([&](DatecsDeviceState& s) {
      s.printSale(QStringLiteral("MANA"), 3, 150, 1.0, 0, 0, 150);
      s.voidOpenReceiptByHand();
      s.ringReceiptByHand({{QStringLiteral("Apa"), 500}});
      hers = s.lastReceiptNumber;
      return 0;
    });
    EXPECT_EQ(ReceiptsWith(QStringLiteral("Apa 5.00")), std::vector<int>{hers});
    emu_.clearFaults();
    return hers;
  }
};

// The program's receipt opened (the register tells its place), its first
// sale never heard and the line out from there. Meanwhile the cashier sells
// an article of hers on the program's stuck receipt, voids it (a document of
// its own, at the attempt's place) and rings the file's very goods by hand.
// Her receipt is the first closed after the attempt's open, and the whole
// file, but it is not the attempt's: the attempt's receipt is the void at
// its place. The file is never answered with her number; nothing of it is
// on a receipt of the program's, and it prints at most once.
TEST_F(DatecsSoakCasesTest, TheFilesGoodsRungByHandAfterItsVoidedReceiptAreNeverTheFiles) {
  const int hers = TheCashierVoidsItAndRingsTheGoods(false);
  Passes(4);
  const std::string answer = Answer("a.txt");
  EXPECT_NE(answer, "(no answer)");
  EXPECT_EQ(answer.find("NRBON=" + std::to_string(hers) + "\r\n"), std::string::npos) << answer;
  // Printed by the program at most once after hers.
  EXPECT_LE(ReceiptsWith(QStringLiteral("Apa 5.00")).size(), 2u);
  EXPECT_FALSE(fs::exists(scan / "a.txt"));
  EXPECT_FALSE(State([](DatecsDeviceState& s) { return s.fiscalReceiptOpen; }));
}

// The same at the till, with the program stopped right after the device
// call returned (the line out at the first sale), before it recorded what
// the call told: the attempt's place among the register's documents and
// how much of the file went out are not known when it starts again. The
// first document after the counters it kept is a receipt voided, holding
// only the cashier's sale: it may be the attempt's own (its open may have
// gone out right there), voided at the till. The receipt after it, hers,
// is never taken for the file's: the file is answered "interrupted" and
// never sent again.
TEST_F(DatecsSoakCasesTest, AfterAStopTheFilesGoodsRungByHandAfterAVoidAreNeverTheFiles) {
  const int hers = TheCashierVoidsItAndRingsTheGoods(true);
  Start();
  Passes(4);
  const std::map<std::string, std::string> answer = soaktest::AnswerFields(Answer("a.txt"));
  EXPECT_EQ(answer.count("BONOK") ? answer.at("BONOK") : "(none)", "0") << Answer("a.txt");
  EXPECT_EQ(answer.count("ERRINFO") ? answer.at("ERRINFO") : "(none)", intaketest::InterruptedFor(intaketest::kWhyVoidAtTill));
  // Never sent again: the file's goods on her receipt alone.
  EXPECT_EQ(ReceiptsWith(QStringLiteral("Apa 5.00")), std::vector<int>{hers});
  EXPECT_FALSE(fs::exists(scan / "a.txt"));
  EXPECT_FALSE(State([](DatecsDeviceState& s) { return s.fiscalReceiptOpen; }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
