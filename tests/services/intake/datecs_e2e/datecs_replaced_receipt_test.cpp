// The sales program renames its next receipt over "bon.txt" while the
// earlier "bon.txt" prints (taken already, its file lost its name), on the
// real route: the scan thread, the Datecs device object over loopback TCP,
// the emulator. The earlier receipt's outcome never stands under the name
// the new receipt waits under: it is kept in the journal and told in the
// history and a notice, with its number; the new receipt prints once and
// its answer is the only one ever under the name.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kPrinted;
using datecsintake::kReceipt;
using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The next customer's receipt: one sale of 7.00 and its payment.
const std::string kNext = "S^Lapte^700^1000^buc^A^1\r\nP^1^700\r\n";
// Its answer, printed after the first (receipt 58).
constexpr char kNextPrinted[] = "BONOK=1\r\nNRBON=59\r\nNRDOC=4660\r\nNRZ=813";

class DatecsReplacedReceiptTest : public datecsintake::DatecsIntakeFixture {
 protected:
  // The next receipt written under a name no mask matches and renamed over
  // "bon.txt", as a sales program does.
  void RenameNextOver() {
    WriteFileBytes(scan / "urm.tmp", kNext);
    fs::rename(scan / "urm.tmp", scan / "bon.txt");
  }
};

// When the next receipt takes the name: as the register closes the first
// one, or once the first one's answers are written and before they take
// their names.
enum class TReplacedAt { AtTheClose, AsItsAnswersAreWritten };

TEST_F(DatecsReplacedReceiptTest, TheEarlierOutcomeNeverStandsUnderTheNameOfTheReceiptRenamedOverIt) {
  for (const TReplacedAt at : {TReplacedAt::AtTheClose, TReplacedAt::AsItsAnswersAreWritten}) {
    SCOPED_TRACE(at == TReplacedAt::AtTheClose ? "renamed over at the close" : "renamed over as its answers are written");
    fs::remove_all(prog / "Istoric");
    Afresh();
    bool replaced = false;
    // What "Raspuns" held under the name each time a receipt's answers took
    // their names.
    std::vector<std::string> answersShown;
    post->SetStepHookForTests([&](TReceiptPostProcessor::TPostStep AStep) {
      if (AStep == TReceiptPostProcessor::TPostStep::psAnswersPlaced) answersShown.push_back(Answer("bon.txt"));
      if (AStep == TReceiptPostProcessor::TPostStep::psCompatibleWritten && at == TReplacedAt::AsItsAnswersAreWritten &&
          !replaced) {
        replaced = true;
        RenameNextOver();
      }
    });
    if (at == TReplacedAt::AtTheClose)
      emu_.withDevice([&](testsupport::DatecsDevice& d) {
        d.setOnExecuted([&](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice&) {
          if (AFrame.cmd != 56 || replaced) return;
          replaced = true;
          RenameNextOver();
        });
      });
    WriteFileBytes(scan / "bon.txt", kReceipt);
    const QString firstKey = intaketest::FileKey(scan / "bon.txt");
    Passes(3);
    emu_.withDevice([](testsupport::DatecsDevice& d) { d.setOnExecuted(nullptr); });
    ASSERT_TRUE(replaced);

    // Each printed once; the only answer ever under the name is the new
    // receipt's.
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 700}));
    EXPECT_EQ(answersShown, std::vector<std::string>{kNextPrinted});
    EXPECT_EQ(Compatible("bon.txt"), kNextPrinted);
    EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "bon.txt"), kNextPrinted);
    const std::string own = ReadFileBytes(scan / "BonANSWER" / "bon.txt");
    EXPECT_NE(own.find("nFNum=59\r\n"), std::string::npos) << own;
    EXPECT_EQ(own.find("nFNum=58\r\n"), std::string::npos) << own;
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "bon.txt"), kNext);
    EXPECT_EQ(intaketest::FileListing(scan), std::vector<std::string>{});
    // No answer of the earlier one left beside, under a staged name either.
    for (const fs::path& folder : {scan / "BonANSWER", shop / "Raspuns", prog / "Raspuns"}) {
      std::vector<std::string> ofTheName;
      for (const std::string& name : intaketest::FileListing(folder))
        if (name.find("bon") != std::string::npos) ofTheName.push_back(name);
      EXPECT_EQ(ofTheName, std::vector<std::string>{"bon.txt"}) << folder;
    }

    // The earlier receipt: printed, kept so in "Istoric" and the journal, its
    // number told.
    std::multiset<std::string> kept;
    for (const auto& entry : fs::directory_iterator(prog / "Istoric")) kept.insert(ReadFileBytes(entry.path()));
    EXPECT_EQ(kept, (std::multiset<std::string>{kReceipt, kNext}));
    EXPECT_EQ(StateOnDisk(firstKey), "OK");
    EXPECT_NE(ReadFileBytes(prog / "bonuri_trimise.txt").find("\tbon.txt\tNR=58;DOC=4659;Z=813;FP=1;NANS=1"),
              std::string::npos);
    EXPECT_EQ(history->CountStartingWith(QStringLiteral("bon.txt: Bonul a fost tiparit: bon fiscal nr. 58")), 1);
    const scantest::TToast* toast = toasts->WithTitle(QStringLiteral("Bon tiparit fara raspuns"));
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->FileName, QStringLiteral("bon.txt"));
    EXPECT_TRUE(toast->Text.contains(QStringLiteral("nr. 58"))) << toast->Text.toStdString();

    // Nothing more: a restart neither prints nor answers again.
    Start();
    Passes(2);
    EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 700}));
    EXPECT_EQ(Compatible("bon.txt"), kNextPrinted);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
