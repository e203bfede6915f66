// What the main page shows of the intake is what the program does: while
// the scan folder's path leads to a folder the scan refuses, the page says
// that nothing is taken and why, for as long as it lasts (the notice fades,
// the page does not), and a start over such a folder names where its link
// leads; while a receipt waits for the folder it was taken from, the page
// says that new receipts wait and why.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <filesystem>

#include "app/foundation/u_settings.h"
#include "app/widgets/elided_wrap_label.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

const QString kOnText = QStringLiteral("Printare este pornită\r\nStop procesare");
const QString kOffText = QStringLiteral("Printare este oprită! \r\nStart procesare");

class IntakeStateTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ConfigureConnection(true);
    std::filesystem::create_directories(Raspuns());
    Link = Elsewhere.path() / "Bonuri";
    PointLinkAt(Scan.path());
  }
  std::filesystem::path Raspuns() const { return UiWorld().ProgramFolder / "Raspuns"; }
  // The link at Link re-pointed in one step, as a sync tool or a script
  // would.
  void PointLinkAt(const std::filesystem::path& ATarget) {
    const auto next = Elsewhere.path() / "next";
    std::filesystem::remove(next);
    std::filesystem::create_directory_symlink(ATarget, next);
    ASSERT_EQ(std::rename(next.c_str(), Link.c_str()), 0);
  }
  static QString Q(const std::filesystem::path& APath) { return QString::fromStdString(APath.string()); }

  // The box as a person reads it: shown, its title and its text.
  static bool Shows(const TForm1& AForm) { return AForm.RectIntakeState->isVisible(); }
  // Nothing of the page below the driver state box hides under the box or
  // under another part.
  static void ExpectPlaced(const TForm1& AForm) {
    const int below = Shows(AForm) ? AForm.RectIntakeState->geometry().bottom() : AForm.GroupDriverState->geometry().bottom();
    EXPECT_GT(AForm.LayoutQuickOperations->geometry().top(), below);
    EXPECT_GT(AForm.Label20->geometry().top(), AForm.LayoutQuickOperations->geometry().bottom() - 8);
    EXPECT_GT(AForm.ListBoxMainLog->geometry().top(), AForm.Label20->geometry().bottom());
    EXPECT_LE(AForm.ListBoxMainLog->geometry().bottom(), AForm.TabMain->height());
  }

  testsupport::TempDir Scan, Elsewhere;
  std::filesystem::path Link;
};

// Processing on over a link that a tool re-points at the program's
// "Raspuns" and back.
TEST_F(IntakeStateTest, WhileThePathLeadsToARefusedFolderThePageSaysNothingIsTakenAndWhy) {
  SetSetting(QStringLiteral("ScanFolder"), Q(Link));
  auto form = CreateShownForm();
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  ASSERT_TRUE(form->GetDriverStarted());
  // The thread takes its folder at its first pass (the window never looks
  // at it): the path is turned once it has.
  ASSERT_TRUE(PumpUntil([&] { return form->ScanThread->JournalLoaded(); }));
  EXPECT_FALSE(Shows(*form));
  ExpectPlaced(*form);

  PointLinkAt(Raspuns());
  ASSERT_TRUE(PumpUntil([&] { return Shows(*form); }));
  EXPECT_EQ(form->LabelIntakeStateTitle->text(), QStringLiteral("Bonurile nu se preiau"));
  const QString reason = form->LabelIntakeState->text();
  // The path, where it leads now, and that nothing is taken from it, with
  // its diacritics.
  EXPECT_TRUE(reason.contains(Q(Link))) << reason.toStdString();
  EXPECT_TRUE(reason.contains(QFileInfo(Q(Raspuns())).canonicalFilePath())) << reason.toStdString();
  EXPECT_TRUE(reason.contains(QStringLiteral("nu se preia niciun fișier"))) << reason.toStdString();
  EXPECT_EQ(form->RectIntakeState->toolTip(), reason);
  // The notice came and goes; the page keeps saying it while processing,
  // as the button says, runs.
  ASSERT_FALSE(Toasts->Toasts.empty());
  EXPECT_EQ(Toasts->Toasts.back().Text, reason);
  EXPECT_EQ(form->ButtonStartStopDriver->text(), kOnText);
  ExpectPlaced(*form);
  // A picture to look at: "main-intake-not-taking-<platform>.png".
  SaveScreenshot(form.get(), "main-intake-not-taking");

  // Back to the receipts' folder: files are taken, the box goes.
  PointLinkAt(Scan.path());
  ASSERT_TRUE(PumpUntil([&] { return !Shows(*form); }));
  ExpectPlaced(*form);

  // Re-pointed again, then processing stopped: the button says it all.
  PointLinkAt(Raspuns());
  ASSERT_TRUE(PumpUntil([&] { return Shows(*form); }));
  TFolderScanThread* thread = form->ScanThread;
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return form->ScanThread != thread; }));
  EXPECT_FALSE(Shows(*form));
  EXPECT_EQ(form->ButtonStartStopDriver->text(), kOffText);
  // What a thread no longer running would say is not shown.
  form->ScanThreadIntakeState(12345)->State(TIntakeState::isNotTaking, QStringLiteral("x"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(Shows(*form));
}

// A receipt printing while its scan folder is renamed away and made again
// under the same path (a sync tool, a clean-up script): while it waits for
// the folder it was taken from, the page says that new receipts wait, which
// receipt, for which folder and until when; once its folder is back under
// the path it is answered there and the box goes.
TEST_F(IntakeStateTest, WhileAReceiptWaitsForItsFolderThePageSaysNewReceiptsWaitAndWhy) {
  const std::filesystem::path casa = Elsewhere.path() / "Casa";
  const std::filesystem::path old = Elsewhere.path() / "Casa.veche";
  std::filesystem::create_directories(casa);
  SetSetting(QStringLiteral("ScanFolder"), Q(casa));
  CreateScanThread = [casa, old](TCashRegisterLock* ALock, IFiscalDevicePtr ADevice, std::uint32_t AInterval,
                                 const QString& AFolder, IHistorySinkPtr ALog,
                                 IToastSinkPtr AToasts) -> std::unique_ptr<TFolderScanThread> {
    auto thread = DefaultScanThreadFactory()(ALock, std::move(ADevice), AInterval, AFolder, std::move(ALog),
                                             std::move(AToasts));
    thread->SetStepHookForTests([casa, old](TFolderScanThread::TScanStep AStep, const QString&) {
      if (AStep != TFolderScanThread::TScanStep::ssDeviceAnswered || std::filesystem::exists(old)) return;
      std::filesystem::rename(casa, old);
      std::filesystem::create_directories(casa);
    });
    return thread;
  };
  testsupport::WriteFileBytes(casa / "r.txt", "S^Paine^100^1000^buc^1^1\r\n");
  auto form = CreateShownForm();
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  ASSERT_TRUE(form->GetDriverStarted());
  ASSERT_TRUE(PumpUntil([&] { return Shows(*form); }));
  EXPECT_EQ(form->LabelIntakeStateTitle->text(), QStringLiteral("Bonurile noi așteaptă"));
  const QString reason = form->LabelIntakeState->text();
  for (const QString& part : {QStringLiteral("Bonul r.txt așteaptă folderul din care a fost preluat"), Q(casa),
                              Q(old), QStringLiteral("după 60 de secunde răspunsul lui se scrie în folderul Raspuns")})
    EXPECT_TRUE(reason.contains(part)) << reason.toStdString() << "\n  lacks " << part.toStdString();
  EXPECT_EQ(form->RectIntakeState->toolTip(), reason);
  EXPECT_EQ(form->ButtonStartStopDriver->text(), kOnText);
  ExpectPlaced(*form);
  // A picture to look at: "main-intake-held-<platform>.png".
  SaveScreenshot(form.get(), "main-intake-held");

  // Its folder back under the path: answered there, and the box goes.
  std::filesystem::rename(casa, Elsewhere.path() / "Casa.noua");
  std::filesystem::rename(old, casa);
  ASSERT_TRUE(PumpUntil([&] { return !Shows(*form); }));
  EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(casa / "BonOK" / "r.txt"); }));
  EXPECT_FALSE(std::filesystem::exists(casa / "r.txt"));
  ExpectPlaced(*form);
  TFolderScanThread* thread = form->ScanThread;
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return form->ScanThread != thread; }));
}

// A program started over a stored scan folder whose link leads to a
// "Raspuns": the refusal names where the link leads, and the page says it
// until another folder is chosen.
TEST_F(IntakeStateTest, AtAStartTheRefusalNamesWhereTheLinkLeadsAndStaysOnThePage) {
  PointLinkAt(Raspuns());
  SetSetting(QStringLiteral("ScanFolder"), Q(Link));
  auto form = CreateShownForm();
  EXPECT_FALSE(form->GetDriverStarted());
  ASSERT_TRUE(Shows(*form));
  const QString reason = form->LabelIntakeState->text();
  EXPECT_TRUE(reason.startsWith(QStringLiteral("Folderul de scanat nu poate fi un folder \"Raspuns\" (") + Q(Link) +
                                QStringLiteral(", care duce la ") + QFileInfo(Q(Raspuns())).canonicalFilePath() +
                                QStringLiteral("): ")))
      << reason.toStdString();
  EXPECT_TRUE(reason.contains(QStringLiteral("răspunsurile bonurilor pentru programul de vânzare")));
  ASSERT_FALSE(Toasts->Toasts.empty());
  EXPECT_EQ(Toasts->Toasts.back().Text, reason);
  ExpectPlaced(*form);
  SaveScreenshot(form.get(), "main-intake-start-refused");

  // Pressed: refused again, still said.
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  EXPECT_FALSE(form->GetDriverStarted());
  EXPECT_TRUE(Shows(*form));

  // Another folder chosen: nothing refused any more.
  FolderPicker->Folder = Q(Scan.path());
  QTest::mouseClick(form->ButtonChangePath, Qt::LeftButton);
  EXPECT_FALSE(Shows(*form));
  ExpectPlaced(*form);
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  EXPECT_TRUE(form->GetDriverStarted());
  EXPECT_FALSE(Shows(*form));
  TFolderScanThread* thread = form->ScanThread;
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return form->ScanThread != thread; }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
