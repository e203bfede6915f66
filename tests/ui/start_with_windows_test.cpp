// Start at logon through the XDG autostart folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QTest>

#include <cstdlib>

#include "app/ui/start_with_windows.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const QString kProgram = QStringLiteral("/opt/vornak/vornak");

// A configuration folder of the test's own, and a fixed program path.
class StartWithWindowsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ::setenv("XDG_CONFIG_HOME", Config.path().c_str(), 1);
    SetStartProgramPathForTests(kProgram);
  }
  void TearDown() override {
    SetStartProgramPathForTests(QString());
    ::setenv("XDG_CONFIG_HOME", UiWorld().ConfigFolder.c_str(), 1);
    MainWindowTest::TearDown();
  }
  std::filesystem::path Autostart() const { return Config.path() / "autostart"; }
  std::filesystem::path Entry(const char* AFile) const { return Autostart() / AFile; }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(Autostart())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(Autostart()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string EntryFor(const QString& APath) { return AutostartEntry(APath).toStdString(); }
  void WriteOther(const char* AFile, const char* AExec) {
    std::filesystem::create_directories(Autostart());
    WriteFileBytes(Entry(AFile), std::string("[Desktop Entry]\nType=Application\nName=Other\nExec=") +
                                     AExec + "\n");
  }

  testsupport::TempDir Config;
};

TEST_F(StartWithWindowsTest, EntryBytes) {
  EXPECT_EQ(AutostartFolder(), QString::fromStdString(Autostart().string()));
  EXPECT_EQ(EntryFor(kProgram),
            "[Desktop Entry]\nType=Application\nName=Vornak\n"
            "Exec=\"/opt/vornak/vornak\" AUTO_START_REZIDENT\n");
  // A blank, a "$", a "%", a double quote and a backslash.
  const QString odd = QStringLiteral("/home/ana/my apps/$X/100%/a\"b\\c/vornak");
  EXPECT_EQ(EntryFor(odd),
            "[Desktop Entry]\nType=Application\nName=Vornak\n"
            "Exec=\"/home/ana/my apps/\\\\$X/100%%/a\\\\\"b\\\\\\\\c/vornak\" AUTO_START_REZIDENT\n");
  EXPECT_EQ(UnescapeExecValue(AutostartExecValue(odd)), "\"" + odd + "\" AUTO_START_REZIDENT");

  ChangeStartWithWindows(true);
  EXPECT_EQ(ReadFileBytes(Entry("vornak.desktop")), EntryFor(kProgram));
  EXPECT_EQ(AutostartFileName(QStringLiteral("Vornak Celdra")), QStringLiteral("vornak-celdra.desktop"));
  EXPECT_EQ(AutostartFileName(QStringLiteral("VornakCeldra")), QStringLiteral("vornakceldra.desktop"));

  SetStartProgramPathForTests(odd);
  EXPECT_FALSE(IsStartWithWindowsEnabled());
  ChangeStartWithWindows(true);
  EXPECT_TRUE(IsStartWithWindowsEnabled());
  EXPECT_TRUE(ValuePointsToProgram(QStringLiteral("Vornak Celdra")));
  EXPECT_EQ(ReadFileBytes(Entry("vornak-celdra.desktop")), EntryFor(odd));
}

TEST_F(StartWithWindowsTest, EnablingTwiceKeepsOneEntryAndDisablingRemovesIt) {
  EXPECT_FALSE(IsStartWithWindowsEnabled());
  ChangeStartWithWindows(true);
  ChangeStartWithWindows(true);
  EXPECT_EQ(Files(), std::vector<std::string>{"vornak.desktop"});
  EXPECT_TRUE(IsStartWithWindowsEnabled());
  ChangeStartWithWindows(false);
  EXPECT_TRUE(Files().empty());
  EXPECT_FALSE(IsStartWithWindowsEnabled());
}

TEST_F(StartWithWindowsTest, AnotherProgramsEntryStays) {
  WriteOther("vornak.desktop", "/usr/bin/other-vornak");
  const std::string other = ReadFileBytes(Entry("vornak.desktop"));
  ChangeStartWithWindows(true);
  EXPECT_EQ(Files(), (std::vector<std::string>{"vornak-celdra.desktop", "vornak.desktop"}));
  EXPECT_EQ(ReadFileBytes(Entry("vornak-celdra.desktop")), EntryFor(kProgram));
  EXPECT_TRUE(IsStartWithWindowsEnabled());
  ChangeStartWithWindows(false);
  EXPECT_EQ(Files(), std::vector<std::string>{"vornak.desktop"});
  EXPECT_EQ(ReadFileBytes(Entry("vornak.desktop")), other);
}

TEST_F(StartWithWindowsTest, OldNameRemovedWhenItIsOurs) {
  for (const bool enable : {true, false}) {
    SCOPED_TRACE(enable ? "enabling" : "disabling");
    std::filesystem::remove_all(Autostart());
    WriteOther("vornakceldra.desktop", "\"/opt/vornak/vornak\" AUTO_START_REZIDENT");
    ChangeStartWithWindows(enable);
    EXPECT_EQ(Files(), enable ? std::vector<std::string>{"vornak.desktop"} : std::vector<std::string>{});

    std::filesystem::remove_all(Autostart());
    WriteOther("vornakceldra.desktop", "\"/srv/elsewhere/vornak\" AUTO_START_REZIDENT");
    ChangeStartWithWindows(enable);
    EXPECT_EQ(Files(), enable ? (std::vector<std::string>{"vornak.desktop", "vornakceldra.desktop"})
                              : std::vector<std::string>{"vornakceldra.desktop"});
  }
}

TEST_F(StartWithWindowsTest, HiddenOrCaseDifferentEntriesDoNotPoint) {
  WriteOther("vornak.desktop", "\"/OPT/VORNAK/VORNAK\" AUTO_START_REZIDENT");
  EXPECT_FALSE(ValuePointsToProgram(QStringLiteral("Vornak")));
  WriteFileBytes(Entry("vornak.desktop"),
                 "[Desktop Entry]\nType=Application\nHidden=true\nExec=\"/opt/vornak/vornak\"\n");
  EXPECT_FALSE(ValuePointsToProgram(QStringLiteral("Vornak")));
  EXPECT_FALSE(IsStartWithWindowsEnabled());
  WriteFileBytes(Entry("vornak.desktop"),
                 "[Other Group]\nExec=x\n[Desktop Entry]\nHidden=false\nExec=\"/opt/vornak/vornak\"\n");
  EXPECT_TRUE(ValuePointsToProgram(QStringLiteral("Vornak")));
}

// The check box on the settings page.
TEST_F(StartWithWindowsTest, CheckBoxShowsAndChangesTheSetting) {
  // A moved program: the entry of its old place does not count.
  SetStartProgramPathForTests(QStringLiteral("/old/place/vornak"));
  ChangeStartWithWindows(true);
  SetStartProgramPathForTests(kProgram);
  auto form = CreateShownForm();
  EXPECT_FALSE(form->CheckStartWithWindows->isChecked());
  QTest::mouseClick(form->CheckStartWithWindows, Qt::LeftButton);
  EXPECT_TRUE(form->CheckStartWithWindows->isChecked());
  EXPECT_TRUE(IsStartWithWindowsEnabled());
  EXPECT_TRUE(Toasts->Toasts.empty());
  // Created with the entry there: the box shows it.
  form.reset();
  form = CreateShownForm();
  EXPECT_TRUE(form->CheckStartWithWindows->isChecked());
}

TEST_F(StartWithWindowsTest, UnusableFolderGivesTheErrorToast) {
  WriteFileBytes(Autostart(), "not a folder");
  auto form = CreateShownForm();
  EXPECT_FALSE(form->CheckStartWithWindows->isChecked());
  QTest::mouseClick(form->CheckStartWithWindows, Qt::LeftButton);
  EXPECT_TRUE(form->CheckStartWithWindows->isChecked());
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Vornak"));
  EXPECT_EQ(Toasts->Toasts[0].Text, "Cannot open " + QString::fromStdString(Autostart().string()));
  EXPECT_EQ(Toasts->Toasts[0].Severity, 2);
  EXPECT_EQ(Toasts->Toasts[0].DisplayMs, 0);
  EXPECT_THROW(ChangeStartWithWindows(false), EStartWithWindowsError);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
