// A program folder the program cannot write: a start over it ends in
// Romanian with the folder and the way out, before any library is written
// or loaded; a folder that stops being writable later is said the same way,
// and nothing unsaved is taken as saved.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <map>
#include <string>

#include "app/foundation/u_settings.h"
#include "app/ui/program_folder_check.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_child.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

constexpr uid_t kNobody = 65534;

QString UserNameOf(uid_t AUid) {
  const passwd* entry = ::getpwuid(AUid);
  return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(AUid);
}

// Every file under AFolder with its bytes.
std::map<std::string, std::string> Contents(const std::filesystem::path& AFolder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(AFolder))
    files[entry.path().lexically_relative(AFolder).string()] =
        entry.is_regular_file() ? testsupport::ReadFileBytes(entry.path()) : std::string("<folder>");
  return files;
}

// A shop account starting a program built or installed as root: the folder
// is root's, readable by all, writable by root alone. With no Celdra library
// there yet, and with one a root start left there beside a Datecs shop's
// settings: the start ends at once, the folder, the reason and the way out
// on stderr (no display), and nothing in the folder changes.
TEST(ProgramFolderNotWritable, TheStartEndsInRomanianBeforeAnyLibraryIsWrittenOrLoaded) {
  if (!CanStartAsAnotherUser()) GTEST_SKIP() << "starting the program as another user needs root";
  const std::string library = testsupport::ReadFileBytes(CELDRA32_LIBRARY_PATH);
  struct TCase {
    const char* Name;
    std::map<std::string, std::string> Files;
  };
  const TCase cases[] = {
      {"no library yet", {}},
      {"the library and a Datecs shop's settings",
       {{"libCeldra.so", library},
        {"settings.ini", "[General]\r\nCashRegisterType=Datecs\r\nConnectionType=serial\r\n"
                         "SerialComPort=ttyUSB0\r\nSerialComSpeed=115200\r\n"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::TempDir program;
    ::chmod(program.path().c_str(), 0755);
    for (const auto& [name, bytes] : c.Files) testsupport::WriteFileBytes(program.path() / name, bytes);
    const auto before = Contents(program.path());
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
    const QString folder = QString::fromStdString(program.path().string());
    environment.insert(QStringLiteral("VORNAK_PROGRAM_DIR"), folder);

    auto started = StartProgramAs(kNobody, environment);
    ASSERT_TRUE(WaitForEnd(*started, 60000));
    const QString errors = QString::fromLocal8Bit(started->readAllStandardError());
    EXPECT_EQ(started->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(started->exitCode(), 1) << errors.toStdString();
    // The folder, why, and the way out: a folder of the shop's own through
    // VORNAK_PROGRAM_DIR, or the folder handed over by its owner.
    EXPECT_TRUE(errors.contains(QStringLiteral("nu poate scrie în folderul programului\n") + folder))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("„%1” nu are drept de scriere").arg(UserNameOf(kNobody))))
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("VORNAK_PROGRAM_DIR=")));
    EXPECT_TRUE(errors.contains(QStringLiteral("proprietarului folderului („root”)")));
    EXPECT_TRUE(errors.contains(QStringLiteral("sudo chown -R %1 %2").arg(UserNameOf(kNobody), folder)));
    // Before the library: neither written nor loaded.
    EXPECT_FALSE(errors.contains(QStringLiteral("Error loading"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("[DLLDeploy]"))) << errors.toStdString();
    EXPECT_EQ(Contents(program.path()), before);
  }
}

// The box of that start, as the shop's account sees it (a picture to look
// at: "program-folder-not-writable-<platform>.png").
TEST(ProgramFolderNotWritable, TheBoxNamesTheFolderAndTheWayOut) {
  if (!CanStartAsAnotherUser()) GTEST_SKIP() << "showing the box as another user needs root";
  testsupport::TempDir program, pictures;
  ::chmod(program.path().c_str(), 0755);
  ::chmod(pictures.path().c_str(), 0700);
  ASSERT_EQ(::chown(pictures.path().c_str(), kNobody, kNobody), 0);
  const QString folder = QString::fromStdString(program.path().string());
  const auto picture = pictures.path() / "box.png";
  auto child = StartChildAs(kNobody, "programfolderbox",
                            {{"VORNAK_UI_TEST_FOLDER", folder},
                             {"VORNAK_UI_TEST_PICTURE", QString::fromStdString(picture.string())}});
  ASSERT_TRUE(WaitForEnd(*child, 60000));
  const QString shown = QString::fromUtf8(child->readAllStandardOutput());
  ASSERT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Vornak\nVornak nu poate porni: nu poate scrie în folderul programului\n") +
                               folder + QStringLiteral("\n(utilizatorul „%1” nu are drept de scriere în el; folderul "
                                                       "este al utilizatorului „root”).")
                                            .arg(UserNameOf(kNobody))))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("VORNAK_PROGRAM_DIR")));
  EXPECT_TRUE(shown.contains(QStringLiteral("sudo chown -R %1 %2").arg(UserNameOf(kNobody), folder)));
  std::filesystem::create_directories(ScreenshotFolder());
  const auto saved = ScreenshotFolder() / "program-folder-not-writable-offscreen.png";
  std::filesystem::copy_file(picture, saved, std::filesystem::copy_options::overwrite_existing);
  EXPECT_GT(std::filesystem::file_size(saved), 0u);
}

// Why, in Romanian, for the failures a program folder meets; the owner's
// way out only where rights are missing, naming the owner and the user.
TEST(ProgramFolderTexts, TheReasonInRomanianAndTheOwnersWayOutWhereRightsAreMissing) {
  testsupport::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  const QString user = UserNameOf(::geteuid());
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
  }
  const QString owner = UserNameOf(::geteuid() == 0 ? kNobody : ::geteuid());
  const struct {
    int Error;
    const char* Reason;
  } cases[] = {
      {EROFS, "discul lui este montat doar pentru citire"},
      {ENOSPC, "discul este plin"},
      {ENOENT, "folderul nu există"},
      {ENOTDIR, "o parte a căii nu este un folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    EXPECT_EQ(ProgramFolderWriteReason(folder, c.Error), QString::fromUtf8(c.Reason));
    const QString wayOut = ProgramFolderWayOut(folder, c.Error);
    EXPECT_TRUE(wayOut.contains(QStringLiteral("VORNAK_PROGRAM_DIR="))) << wayOut.toStdString();
    EXPECT_FALSE(wayOut.contains(QStringLiteral("chown"))) << wayOut.toStdString();
  }
  for (const int error : {EACCES, EPERM}) {
    const QString reason = ProgramFolderWriteReason(folder, error);
    EXPECT_TRUE(reason.startsWith(QStringLiteral("utilizatorul „%1” nu are drept de scriere în el").arg(user)))
        << reason.toStdString();
    const QString wayOut = ProgramFolderWayOut(folder, error);
    EXPECT_TRUE(wayOut.contains(QStringLiteral("VORNAK_PROGRAM_DIR="))) << wayOut.toStdString();
    if (owner != user) {
      EXPECT_TRUE(reason.endsWith(QStringLiteral("folderul este al utilizatorului „%1”").arg(owner)));
      EXPECT_TRUE(wayOut.contains(QStringLiteral("sudo chown -R %1 %2").arg(user, folder))) << wayOut.toStdString();
    } else {
      EXPECT_TRUE(wayOut.contains(QStringLiteral("chmod -R u+w %1").arg(folder))) << wayOut.toStdString();
    }
  }
}

// The program folder stops being writable while the program runs (a
// folder in the way of every file made there stands for it): each setting
// the user changes is said not saved, in the start's words, and the
// program goes on with what it has saved.
class ProgramFolderStopsBeingWritable : public MainWindowTest {
 protected:
  // The text every failed save shows, from its start to the way out.
  static QString NotSavedStart() {
    return QStringLiteral("Setarea nu a fost salvată: Vornak nu mai poate scrie în folderul programului ") +
           QString::fromStdString(UiWorld().ProgramFolder.string());
  }
  static bool SaysNotSaved(const QString& AText) {
    return AText.startsWith(NotSavedStart()) && AText.contains(QStringLiteral("VORNAK_PROGRAM_DIR=")) &&
           AText.contains(QStringLiteral("Ce puteți face"));
  }
  // A shown window whose information boxes are recorded.
  std::unique_ptr<TForm1> CreateRecordingForm() {
    TMainWindowServices services = Services();
    services.Inform = [this](const QString& ATitle, const QString& AText, double) {
      Boxes.emplace_back(ATitle, AText);
    };
    auto form = std::make_unique<TForm1>(std::move(services));
    form->show();
    return form;
  }
  std::vector<std::pair<QString, QString>> Boxes;

};

// A connection test that works while nothing can be saved: the shop is
// told, nothing is saved nor used as saved, and the editor stays the one
// page; once the folder can be written again the same test saves.
TEST_F(ProgramFolderStopsBeingWritable, AConnectionThatWorksIsNotTakenAsSaved) {
  auto form = CreateRecordingForm();
  const QString before = StoredGeneral();
  form->ComboCashRegisterType->setCurrentIndex(1);
  form->ComboBox1->setCurrentIndex(0);
  form->ComboComPorts->setCurrentIndex(1);
  {
    testsupport::TFreshFileBlocker blocker(UiWorld().ProgramFolder);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    ASSERT_TRUE(Tasks.RunOne());
  }
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].first, QStringLiteral("Conexiune"));
  EXPECT_TRUE(SaysNotSaved(Boxes[0].second)) << Boxes[0].second.toStdString();
  EXPECT_TRUE(SaysNotSaved(LastHistoryMessage(*form))) << LastHistoryMessage(*form).toStdString();
  // Nothing saved, nothing in use as saved.
  EXPECT_EQ(StoredGeneral(), before);
  EXPECT_NE(GetSetting(QStringLiteral("CashRegisterType")), QStringLiteral("Datecs"));
  EXPECT_FALSE(IsConnectionConfigured());
  EXPECT_EQ(Devices.Last()->Calls(), (std::vector<std::string>{"Connect", "TestConnection", "Disconnect"}));
  EXPECT_EQ(form->ActivePage(), form->TabConfigureConnection);
  EXPECT_FALSE(form->Button1->isVisible());
  EXPECT_FALSE(form->MainMenuListBox->isVisible());
  EXPECT_FALSE(form->ConnectionTestRunning());
  EXPECT_FALSE(form->BusyRect->isVisible());
  EXPECT_FALSE(IsDeviceAccessSuspended());

  // Once the folder can be written again, the same test saves.
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  Tasks.RunAll();
  EXPECT_EQ(GetSetting(QStringLiteral("CashRegisterType")), QStringLiteral("Datecs"));
  EXPECT_TRUE(IsConnectionConfigured());
  EXPECT_TRUE(form->Button1->isVisible());
  EXPECT_EQ(Boxes.size(), 1u);
}

// The box as the shop sees it, over the window (a picture to look at:
// "program-folder-not-saved-<platform>.png").
TEST_F(ProgramFolderStopsBeingWritable, TheBoxOverTheWindow) {
  auto form = CreateShownForm();
  form->ComboCashRegisterType->setCurrentIndex(1);
  form->ComboBox1->setCurrentIndex(0);
  form->ComboComPorts->setCurrentIndex(1);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  bool shown = false;
  WhenModal([&](QWidget* AModal) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(AModal));
    QTest::qWait(50);
    EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(AModal, "program-folder-not-saved")));
    shown = true;
    AModal->close();
  });
  testsupport::TFreshFileBlocker blocker(UiWorld().ProgramFolder);
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  ASSERT_TRUE(Tasks.RunOne());
  EXPECT_TRUE(shown);
}

// The scan folder chosen or typed, and a switch of the settings: each
// stays as saved, and is said not saved.
TEST_F(ProgramFolderStopsBeingWritable, AScanFolderOrASwitchIsNotTakenAsSaved) {
  ConfigureConnection(true);
  testsupport::TempDir scan, other;
  const QString saved = QString::fromStdString(scan.path().string());
  const QString chosen = QString::fromStdString(other.path().string());
  SetSetting(QStringLiteral("ScanFolder"), saved);
  SetSetting(QStringLiteral("AutoCorrectTotal"), QStringLiteral("0"));
  auto form = CreateRecordingForm();
  const QString before = StoredGeneral();
  testsupport::TFreshFileBlocker blocker(UiWorld().ProgramFolder);

  // Chosen with "...".
  FolderPicker->Folder = chosen;
  QTest::mouseClick(form->ButtonChangePath, Qt::LeftButton);
  EXPECT_EQ(form->EditPath->text(), saved);
  EXPECT_EQ(GetSetting(QStringLiteral("ScanFolder")), saved);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes.back().first, QStringLiteral("Folderul de scanat nu a fost schimbat"));
  EXPECT_TRUE(SaysNotSaved(Boxes.back().second)) << Boxes.back().second.toStdString();

  // Typed, then started: processing stays off on the folder it has saved.
  Toasts->Toasts.clear();
  form->EditPath->setText(chosen);
  QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
  EXPECT_FALSE(form->GetDriverStarted());
  EXPECT_EQ(form->ScanThread, nullptr);
  EXPECT_EQ(GetSetting(QStringLiteral("ScanFolder")), saved);
  ASSERT_FALSE(Toasts->Toasts.empty());
  EXPECT_EQ(Toasts->Toasts.back().Title, QStringLiteral("Printare oprita"));
  EXPECT_TRUE(SaysNotSaved(Toasts->Toasts.back().Text)) << Toasts->Toasts.back().Text.toStdString();

  // A switch of the settings page goes back.
  form->CheckAutoCorrectTotals->setChecked(true);
  EXPECT_FALSE(form->CheckAutoCorrectTotals->isChecked());
  EXPECT_EQ(GetSetting(QStringLiteral("AutoCorrectTotal")), QStringLiteral("0"));
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_TRUE(SaysNotSaved(Boxes.back().second)) << Boxes.back().second.toStdString();
  EXPECT_EQ(StoredGeneral(), before);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
