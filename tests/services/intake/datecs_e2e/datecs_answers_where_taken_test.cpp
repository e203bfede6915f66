// A receipt's answers go to the folder it was taken from, on the real route
// (the scan thread, the Datecs device object over loopback TCP, the
// emulator): the scan folder renamed away and made again while a receipt
// prints, a receipt held back (paper out) while its folder is made again,
// and one held back across a restart with the scan folder's path pointed at
// another folder. Nothing of it goes to the folder the path leads to now,
// nothing there goes before it, and once the path has led elsewhere for
// 60 s (the program's clock) it is answered in the program's own "Raspuns"
// and the queue goes on; it never prints twice.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/services/intake/datecs_e2e/datecs_intake_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using datecsintake::kPrinted;
using datecsintake::kReceipt;
using intaketest::FilesNamed;
using intaketest::kNotIssuedAway;
using intaketest::kOwnRaspunsTitle;
using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// One sale of 5.00 and its payment: the next customer's receipt.
const std::string kNext = "S^Lapte^500^1000^buc^A^1\r\nP^1^500\r\n";

class DatecsAnswersWhereTakenTest : public datecsintake::DatecsIntakeFixture {
 protected:
  void SetUp() override {
    DatecsIntakeFixture::SetUp();
    old = shop / "Bonuri.vechi";
  }
  // The scan folder renamed away and made again under its path, as a sync
  // tool or a clean-up script does.
  void Remake() { intaketest::RemakeFolder(scan, old); }
  // The paper runs out with the first sale of the next receipt: it is
  // cancelled on the register and held back.
  void PaperOutAtTheFirstSale() {
    emu_.withDevice([](auto& d) {
      d.state().faultAfterCommand = 49;
      d.state().faultAfterCount = 1;
    });
  }
  void PaperBack() {
    State([](auto& s) {
      s.faultAfterCommand = 0;
      return s.endOfPaper = false;
    });
  }
  // The program's own "Raspuns" holds ASAnswer for "r.txt", and the shop was
  // told (history and toast) with the receipt, AWhat, where the path leads
  // now and the folder it was taken from.
  void ExpectAnsweredInOwnRaspuns(const std::string& AAnswer, const QString& AWhat, const fs::path& ATakenFrom,
                                  const fs::path& ALeadsTo) {
    EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / "r.txt"), AAnswer);
    const scantest::TToast* toast = toasts->WithTitle(kOwnRaspunsTitle);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->FileName, QStringLiteral("r.txt"));
    for (const QString& part : {AWhat, Q(scan), Q(ATakenFrom), Q(ALeadsTo), Q(prog / "Raspuns")})
      EXPECT_TRUE(toast->Text.contains(part)) << toast->Text.toStdString() << "\n  lacks " << part.toStdString();
    EXPECT_EQ(history->Count(toast->Text), 1);
  }
  int ClosedCount() { return static_cast<int>(Closed().size()); }
  // "r.txt" put in AFolder (where the scan folder's path leads) and held
  // back: the paper ran out with its first sale, its receipt cancelled.
  void HoldAtPaperOut(const fs::path& AFolder) {
    PaperOutAtTheFirstSale();
    Start();
    WriteFileBytes(AFolder / "r.txt", kReceipt);
    Passes(1);
    ASSERT_EQ(thread->PendingFile(), Q(scan / "r.txt"));
    EXPECT_EQ(State([](auto& s) { return s.receiptsCancelled; }), 1);
  }

  // Where the scan folder is renamed away to (the shop's folder is made in
  // SetUp).
  fs::path old;
};

// Made again while the receipt prints: printed once on the register, it
// waits for its folder (the next customer's receipt in the new folder
// waits too, the page says why); 60 s later it is answered printed, with
// its number, in the program's own "Raspuns", nothing of it in the new
// folder, and the next receipt prints. A restart and its old folder back
// under the path never print it again.
TEST_F(DatecsAnswersWhereTakenTest, TheScanFolderMadeAgainDuringAPrintAnswersItInTheProgramsRaspunsAfter60s) {
  Start();
  WriteFileBytes(scan / "r.txt", kReceipt);
  thread->SetStepHookForTests([&](TFolderScanThread::TScanStep AStep, const QString&) {
    if (AStep == TFolderScanThread::TScanStep::ssDeviceAnswered && !fs::exists(old)) Remake();
  });
  Passes(1);
  ASSERT_TRUE(fs::exists(old));
  EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
  WriteFileBytes(scan / "s.txt", kNext);
  Passes(3);
  EXPECT_EQ(ClosedCount(), 1);
  EXPECT_EQ(Answer("r.txt"), "(no answer)");
  EXPECT_FALSE(fs::exists(prog / "Raspuns" / "r.txt"));
  EXPECT_TRUE(thread->FolderWaitText().contains(QStringLiteral("Bonul r.txt așteaptă")));

  waits->ClockMs += 60000;
  Passes(3);
  ExpectAnsweredInOwnRaspuns(kPrinted, QStringLiteral("nr. 58"), old, scan);
  EXPECT_EQ(FilesNamed(scan, "r.txt"), 0);
  EXPECT_EQ(Answer("r.txt"), "(no answer)");
  EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 500}));
  EXPECT_EQ(Answer("s.txt"), "BONOK=1\r\nNRBON=59\r\nNRDOC=4660\r\nNRZ=813");
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "s.txt"));
  EXPECT_TRUE(thread->FolderWaitText().isEmpty());

  Start();
  Passes(2);
  fs::rename(scan, shop / "Bonuri.nou");
  fs::rename(old, scan);
  Passes(3);
  EXPECT_EQ(Executed(56), 2);
  EXPECT_EQ(ReadFileBytes(scan / "BonOK" / "r.txt"), kReceipt);
  EXPECT_FALSE(fs::exists(scan / "BonANSWER" / "r.txt"));
}

// Held back (paper out, cancelled on the register) while its folder is made
// again: it does not wait for that folder for good. The next receipt waits
// while it does; 60 s later it is answered "not issued" in the program's
// own "Raspuns" and the queue goes on; it is never sent again, not even
// when its old folder comes back.
TEST_F(DatecsAnswersWhereTakenTest, AHeldReceiptWhoseFolderIsMadeAgainIsAnsweredNotIssuedAndTheQueueGoesOn) {
  HoldAtPaperOut(scan);
  Remake();
  PaperBack();
  WriteFileBytes(scan / "s.txt", kNext);
  Passes(3);
  EXPECT_EQ(ClosedCount(), 0);
  EXPECT_EQ(Sales(), QStringList{QStringLiteral("Apa")});
  EXPECT_EQ(history->CountStartingWith(QStringLiteral("r.txt asteapta: folderul de scanat ")), 1);
  EXPECT_TRUE(thread->FolderWaitText().contains(QStringLiteral("Bonul r.txt așteaptă")));

  waits->ClockMs += 60000;
  Passes(3);
  ExpectAnsweredInOwnRaspuns(kNotIssuedAway, QStringLiteral("nu a fost tiparit"), old, scan);
  EXPECT_EQ(FilesNamed(scan, "r.txt"), 0);
  EXPECT_EQ(Closed(), (std::vector<qint64>{500}));
  EXPECT_TRUE(fs::exists(scan / "BonOK" / "s.txt"));
  EXPECT_TRUE(thread->PendingFile().isEmpty());
  EXPECT_TRUE(thread->FolderWaitText().isEmpty());

  fs::rename(scan, shop / "Bonuri.nou");
  fs::rename(old, scan);
  Passes(3);
  EXPECT_EQ(Sales(), (QStringList{QStringLiteral("Apa"), QStringLiteral("Lapte")}));
  EXPECT_TRUE(fs::exists(scan / "BonERR" / "r.txt"));
  EXPECT_FALSE(fs::exists(scan / "BonANSWER" / "r.txt"));
}

// Held back (paper out), the scan folder's path (a link) pointed at another
// folder of receipts and the program restarted before it leads back:
// nothing of the receipt, nor any of its lines, goes to the other folder,
// and nothing there is taken. Led back, it prints once and is answered in
// its own "BonANSWER"; left elsewhere for 60 s, it is answered "not issued"
// in the program's own "Raspuns" and the other folder's receipt prints.
TEST_F(DatecsAnswersWhereTakenTest, AHeldReceiptAcrossARestartWithThePathElsewhereIsAnsweredWhereItCameFrom) {
  for (const bool ledBack : {true, false}) {
    SCOPED_TRACE(ledBack ? "the path led back" : "the path left elsewhere");
    Afresh();
    thread.reset();
    fs::remove_all(prog / "Raspuns");
    fs::remove_all(scan);
    const fs::path real = shop / "BonuriReal";
    const fs::path elsewhere = shop / "Alt";
    fs::create_directories(real);
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(real, scan);
    const auto repoint = [&](const fs::path& ATarget) {
      fs::create_directory_symlink(ATarget, shop / "Bonuri.link");
      fs::rename(shop / "Bonuri.link", scan);
    };
    HoldAtPaperOut(real);
    repoint(elsewhere);
    PaperBack();
    WriteFileBytes(elsewhere / "s.txt", kNext);
    Start();
    Passes(3);
    EXPECT_EQ(Sales(), QStringList{QStringLiteral("Apa")});
    EXPECT_EQ(FilesNamed(elsewhere, "r.txt"), 0);
    EXPECT_TRUE(fs::exists(elsewhere / "s.txt"));
    EXPECT_FALSE(thread->FolderWaitText().isEmpty());

    if (ledBack) {
      repoint(real);
      Passes(3);
      EXPECT_EQ(Closed(), (std::vector<qint64>{1250}));
      EXPECT_EQ(ReadFileBytes(real / "BonOK" / "r.txt"), kReceipt);
      EXPECT_NE(ReadFileBytes(real / "BonANSWER" / "r.txt").find("ErrorCode=0\r\n"), std::string::npos);
      EXPECT_EQ(Answer("r.txt").rfind("BONOK=1\r\n", 0), 0u) << Answer("r.txt");
      EXPECT_EQ(toasts->WithTitle(kOwnRaspunsTitle), nullptr);
      // The other folder's receipt goes once the path leads there.
      repoint(elsewhere);
      Passes(2);
      EXPECT_EQ(Closed(), (std::vector<qint64>{1250, 500}));
    } else {
      waits->ClockMs += 60000;
      Passes(3);
      ExpectAnsweredInOwnRaspuns(kNotIssuedAway, QStringLiteral("nu a fost tiparit"), real, elsewhere);
      EXPECT_TRUE(fs::exists(real / "r.txt"));
      EXPECT_FALSE(fs::exists(real / "BonANSWER" / "r.txt"));
      EXPECT_EQ(Closed(), (std::vector<qint64>{500}));
      EXPECT_TRUE(fs::exists(elsewhere / "BonOK" / "s.txt"));
    }
    EXPECT_EQ(FilesNamed(elsewhere, "r.txt"), 0);
    EXPECT_TRUE(thread->FolderWaitText().isEmpty());
    thread.reset();
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
