// The scan folder's picker beside a path whose lookup never returns (a dead
// network share; here a FUSE mount that never answers): typed, opened from
// the list or chosen, the path is looked at where the window does not wait,
// the window goes on answering meanwhile, and the dialog says the folder
// does not answer, neither opening nor choosing it; a start folder there
// opens the home folder and says why. Folders that answer open and are
// chosen. Skipped, with the reason, where this machine cannot mount a FUSE
// file system.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "app/services/tax_export/ui/u_form_export_xml.h"
#include "app/ui/answering_folder_picker.h"
#include "app/ui/xml_export_window.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unanswering_mount.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;

QString Q(const fs::path& APath) { return QString::fromStdString(APath.string()); }

// What the dialog says of a folder that does not answer.
QString NotAnswering(const QString& APath) {
  return QStringLiteral(
             "Folderul %1 nu răspunde: discul sau partajarea de rețea pe care se află nu mai răspunde, așa că "
             "nu poate fi deschis sau ales. Alegeți alt folder sau reveniți după ce răspunde din nou.")
      .arg(APath);
}

class AnsweringFolderPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mount.Available()) GTEST_SKIP() << mount.Why();
    fs::create_directory(shop.path() / "Bonuri");
    fs::create_directory(shop.path() / "Arhiva");
    testsupport::WriteFileBytes(shop.path() / "note.txt", "x");
    fs::create_directory_symlink(mount.Unanswering(), shop.path() / "partajare");
    ticks.setInterval(50);
    QObject::connect(&ticks, &QTimer::timeout, [this] {
      if (dialog && dialog->Looking()) ++ticksWhileLooking;
    });
    ticks.start();
  }
  void TearDown() override {
    dialog.reset();
    mount.End();
  }

  void Open(const QString& AStart) {
    dialog = std::make_unique<TAnsweringFolderDialog>(nullptr, QStringLiteral("Alegeți Folderul de unde se citesc "
                                                                              "fișierele:"),
                                                      AStart);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    WaitForTheLook();
  }
  // The look under way ends: it answered, or its path was said not to
  // answer (a safety bound on the wait).
  void WaitForTheLook() { ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Looking(); }, 60000)); }
  QStringList Listed() const {
    QStringList names;
    for (int i = 0; i < dialog->FolderList->count(); ++i) names << dialog->FolderList->item(i)->text();
    return names;
  }
  // Types APath in the dialog's path and presses Enter, as a person does.
  void TypeAndEnter(const QString& APath) {
    dialog->PathEdit->clear();
    QTest::keyClicks(dialog->PathEdit, APath);
    QTest::keyClick(dialog->PathEdit, Qt::Key_Return);
  }

  testsupport::TUnansweringMount mount;
  testsupport::TempDir shop;
  std::unique_ptr<TAnsweringFolderDialog> dialog;
  QTimer ticks;
  int ticksWhileLooking = 0;
};

TEST_F(AnsweringFolderPickerTest, APathThatDoesNotAnswerIsSaidAndNeitherOpenedNorChosenWhileTheWindowAnswers) {
  const QString folder = Q(shop.path());
  Open(folder);
  EXPECT_EQ(dialog->CurrentFolder(), folder);
  EXPECT_EQ(dialog->CurrentLabel->text(), folder);
  EXPECT_EQ(Listed(), (QStringList{QStringLiteral("Arhiva"), QStringLiteral("Bonuri"), QStringLiteral("partajare")}));
  EXPECT_EQ(dialog->MessageLabel->text(), QString());

  // Typed: the keys and Enter come back at once, the look waits elsewhere
  // while the window runs its timers, then the dialog says why.
  const QString hung = Q(mount.Unanswering());
  TypeAndEnter(hung);
  EXPECT_TRUE(dialog->Looking());
  WaitForTheLook();
  EXPECT_GE(ticksWhileLooking, 3);
  EXPECT_EQ(dialog->MessageLabel->text(), NotAnswering(hung));
  EXPECT_EQ(dialog->CurrentFolder(), folder);
  EXPECT_EQ(dialog->PathEdit->text(), hung);
  // Said whole, once laid out.
  QTest::qWait(100);
  EXPECT_LE(dialog->MessageLabel->heightForWidth(dialog->MessageLabel->width()), dialog->MessageLabel->height());
  SaveScreenshot(dialog.get(), "folder-picker-not-answering");

  // Chosen as it stands: not chosen, said again.
  dialog->MessageLabel->clear();
  QTest::mouseClick(dialog->ChooseButton, Qt::LeftButton);
  WaitForTheLook();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_EQ(dialog->MessageLabel->text(), NotAnswering(hung));

  // A link in the list that leads there: not opened.
  const QString link = Q(shop.path() / "partajare");
  QListWidgetItem* item = dialog->FolderList->findItems(QStringLiteral("partajare"), Qt::MatchExactly).value(0);
  ASSERT_NE(item, nullptr);
  emit dialog->FolderList->itemActivated(item);
  EXPECT_TRUE(dialog->Looking());
  WaitForTheLook();
  EXPECT_EQ(dialog->MessageLabel->text(), NotAnswering(link));
  EXPECT_EQ(dialog->CurrentFolder(), folder);

  // Folders that answer open and are chosen; a missing one and a file are
  // said as they are.
  TypeAndEnter(QStringLiteral("lipsa"));
  WaitForTheLook();
  EXPECT_EQ(dialog->MessageLabel->text(), QStringLiteral("Folderul %1/lipsa nu există.").arg(folder));
  TypeAndEnter(QStringLiteral("note.txt"));
  WaitForTheLook();
  EXPECT_EQ(dialog->MessageLabel->text(), QStringLiteral("%1/note.txt nu este un folder.").arg(folder));
  item = dialog->FolderList->findItems(QStringLiteral("Bonuri"), Qt::MatchExactly).value(0);
  ASSERT_NE(item, nullptr);
  emit dialog->FolderList->itemActivated(item);
  WaitForTheLook();
  EXPECT_EQ(dialog->CurrentFolder(), folder + QStringLiteral("/Bonuri"));
  EXPECT_EQ(dialog->MessageLabel->text(), QString());
  EXPECT_TRUE(Listed().isEmpty());
  QTest::mouseClick(dialog->UpButton, Qt::LeftButton);
  WaitForTheLook();
  EXPECT_EQ(dialog->CurrentFolder(), folder);
  dialog->FolderList->setCurrentItem(
      dialog->FolderList->findItems(QStringLiteral("Arhiva"), Qt::MatchExactly).value(0));
  EXPECT_EQ(dialog->PathEdit->text(), folder + QStringLiteral("/Arhiva"));
  QTest::mouseClick(dialog->ChooseButton, Qt::LeftButton);
  WaitForTheLook();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(dialog->ChosenFolder(), folder + QStringLiteral("/Arhiva"));
}

TEST_F(AnsweringFolderPickerTest, AStartFolderThatDoesNotAnswerOpensTheHomeFolderAndSaysWhy) {
  const QString hung = Q(mount.Unanswering());
  dialog = std::make_unique<TAnsweringFolderDialog>(nullptr, QString(), hung);
  dialog->show();
  EXPECT_TRUE(dialog->Looking());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->CurrentFolder() == QDir::homePath(); }, 60000));
  WaitForTheLook();
  EXPECT_GE(ticksWhileLooking, 3);
  EXPECT_EQ(dialog->MessageLabel->text(),
            NotAnswering(hung) + QStringLiteral(" Alegerea începe în folderul personal."));
  EXPECT_EQ(dialog->PathEdit->text(), QDir::homePath());
  QTest::qWait(100);
  EXPECT_LE(dialog->MessageLabel->heightForWidth(dialog->MessageLabel->width()), dialog->MessageLabel->height());
  SaveScreenshot(dialog.get(), "folder-picker-start-not-answering");
}

// A start folder not made yet (the tax export makes its folder when it
// exports): the folder above it opens, nothing said.
TEST_F(AnsweringFolderPickerTest, AStartFolderNotMadeYetOpensTheFolderAboveIt) {
  const QString folder = Q(shop.path());
  Open(folder + QStringLiteral("/ExporturiXML"));
  EXPECT_EQ(dialog->CurrentFolder(), folder);
  EXPECT_EQ(dialog->MessageLabel->text(), QString());
  EXPECT_EQ(Listed(), (QStringList{QStringLiteral("Arhiva"), QStringLiteral("Bonuri"), QStringLiteral("partajare")}));
}

// The tax export's "...", in the window as the program makes it: its folder
// on the share that stopped answering. The window's timers run while the
// picker looks; it opens the home folder and says why; the path chosen
// there is not the answer and the export's folder stays; a folder that
// answers is chosen.
TEST_F(AnsweringFolderPickerTest, TheTaxExportsPickerNeverWaitsOnAPathNorGivesOne) {
  ProgramXmlExportWindow();
  TF_XML_Export* form = ProgramXmlExportForm();
  ASSERT_NE(form, nullptr);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  const QString hung = Q(mount.Unanswering());
  form->EditPath->setText(hung);

  QPointer<TAnsweringFolderDialog> shown;
  int windowTicks = 0;
  // A timer of the window's thread.
  QTimer windowTimer;
  windowTimer.setInterval(50);
  QObject::connect(&windowTimer, &QTimer::timeout, [&] {
    if (shown && shown->Looking()) ++windowTicks;
  });
  windowTimer.start();
  QString startSaid, chooseSaid;
  bool chosen = true;
  WhenModal([&](QWidget* AModal) {
    shown = qobject_cast<TAnsweringFolderDialog*>(AModal);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->CurrentFolder() == QDir::homePath() && !shown->Looking(); },
                                60000));
    startSaid = shown->MessageLabel->text();
    QTest::qWait(100);
    SaveScreenshot(shown, "tax-export-folder-picker-start-not-answering");
    shown->PathEdit->clear();
    QTest::keyClicks(shown->PathEdit, hung);
    QTest::mouseClick(shown->ChooseButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->Looking(); }, 60000));
    chooseSaid = shown->MessageLabel->text();
    chosen = shown->result() == QDialog::Accepted;
    shown->reject();
  });
  QTest::mouseClick(form->ButtonChangePath, Qt::LeftButton);
  EXPECT_GE(windowTicks, 3);
  EXPECT_EQ(startSaid, NotAnswering(hung) + QStringLiteral(" Alegerea începe în folderul personal."));
  EXPECT_EQ(chooseSaid, NotAnswering(hung));
  EXPECT_FALSE(chosen);
  EXPECT_EQ(form->EditPath->text(), hung);

  // A folder that answers.
  const QString good = Q(shop.path() / "Arhiva");
  WhenModal([&](QWidget* AModal) {
    auto* picker = qobject_cast<TAnsweringFolderDialog*>(AModal);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->Looking(); }, 60000));
    picker->PathEdit->clear();
    QTest::keyClicks(picker->PathEdit, good);
    QTest::mouseClick(picker->ChooseButton, Qt::LeftButton);
  });
  QTest::mouseClick(form->ButtonChangePath, Qt::LeftButton);
  EXPECT_EQ(form->EditPath->text(), good);
  form->close();
  FreeXmlExportWindow();
}

// As the windows call it: a path typed there that does not answer is not
// the answer.
TEST_F(AnsweringFolderPickerTest, ThePickerNeverAnswersAPathThatDoesNotAnswer) {
  std::shared_ptr<IFolderPicker> picker = AnsweringFolderPicker();
  const QString hung = Q(mount.Unanswering());
  bool said = false;
  bool chosen = false;
  WhenModal([&](QWidget* AModal) {
    auto* shown = qobject_cast<TAnsweringFolderDialog*>(AModal);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->Looking(); }, 60000));
    shown->PathEdit->clear();
    QTest::keyClicks(shown->PathEdit, hung);
    QTest::mouseClick(shown->ChooseButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->Looking(); }, 60000));
    said = shown->MessageLabel->text() == NotAnswering(hung);
    chosen = shown->result() == QDialog::Accepted;
    shown->reject();
  });
  QString path = QStringLiteral("x");
  EXPECT_FALSE(picker->PickFolder(QStringLiteral("Alegeți"), Q(shop.path()), path));
  EXPECT_TRUE(said);
  EXPECT_FALSE(chosen);
  EXPECT_EQ(path, QString());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
