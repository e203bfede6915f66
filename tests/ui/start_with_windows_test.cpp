// Start at logon through the XDG autostart folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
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
const QString kProgramDir = QStringLiteral("/srv/vornak shop");

// A configuration folder of the test's own, a fixed program path and a
// program folder set as a start by hand sets it.
class StartWithWindowsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ::setenv("XDG_CONFIG_HOME", Config.path().c_str(), 1);
    ::setenv("VORNAK_PROGRAM_DIR", kProgramDir.toUtf8().constData(), 1);
    SetStartProgramPathForTests(kProgram);
  }
  void TearDown() override {
    SetStartProgramPathForTests(QString());
    ::setenv("XDG_CONFIG_HOME", UiWorld().ConfigFolder.c_str(), 1);
    ::setenv("VORNAK_PROGRAM_DIR", UiWorld().ProgramFolder.c_str(), 1);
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
  static std::string EntryFor(const QString& APath, const QString& ADir = kProgramDir) {
    return AutostartEntry(APath, ADir).toStdString();
  }
  void WriteOther(const char* AFile, const char* AExec) {
    std::filesystem::create_directories(Autostart());
    WriteFileBytes(Entry(AFile), std::string("[Desktop Entry]\nType=Application\nName=Other\nExec=") +
                                     AExec + "\n");
  }

  testsupport::TempDir Config;
};

TEST_F(StartWithWindowsTest, EntryBytes) {
  EXPECT_EQ(AutostartFolder(), QString::fromStdString(Autostart().string()));
  EXPECT_EQ(EntryFor(kProgram, QString()),
            "[Desktop Entry]\nType=Application\nName=Vornak\n"
            "Exec=\"/opt/vornak/vornak\" AUTO_START_REZIDENT\n");
  // A blank, a "$", a "%", a double quote and a backslash.
  const QString odd = QStringLiteral("/home/ana/my apps/$X/100%/a\"b\\c/vornak");
  EXPECT_EQ(EntryFor(odd, QString()),
            "[Desktop Entry]\nType=Application\nName=Vornak\n"
            "Exec=\"/home/ana/my apps/\\\\$X/100%%/a\\\\\"b\\\\\\\\c/vornak\" AUTO_START_REZIDENT\n");
  EXPECT_EQ(UnescapeExecValue(AutostartExecValue(odd, QString())), "\"" + odd + "\" AUTO_START_REZIDENT");
  // The program folder goes first, through env, quoted alike.
  EXPECT_EQ(EntryFor(kProgram),
            "[Desktop Entry]\nType=Application\nName=Vornak\n"
            "Exec=env \"VORNAK_PROGRAM_DIR=/srv/vornak shop\" \"/opt/vornak/vornak\" AUTO_START_REZIDENT\n");
  EXPECT_EQ(EntryFor(kProgram, QStringLiteral("/srv/$X/100%/a\"b\\c")),
            "[Desktop Entry]\nType=Application\nName=Vornak\n"
            "Exec=env \"VORNAK_PROGRAM_DIR=/srv/\\\\$X/100%%/a\\\\\"b\\\\\\\\c\" \"/opt/vornak/vornak\" "
            "AUTO_START_REZIDENT\n");

  ChangeStartWithWindows(true);
  EXPECT_EQ(ReadFileBytes(Entry("vornak.desktop")),
            "[Desktop Entry]\nType=Application\nName=Vornak\n"
            "Exec=env \"VORNAK_PROGRAM_DIR=/srv/vornak shop\" \"/opt/vornak/vornak\" AUTO_START_REZIDENT\n");
  EXPECT_EQ(AutostartFileName(QStringLiteral("Vornak Celdra")), QStringLiteral("vornak-celdra.desktop"));
  EXPECT_EQ(AutostartFileName(QStringLiteral("VornakCeldra")), QStringLiteral("vornakceldra.desktop"));

  SetStartProgramPathForTests(odd);
  EXPECT_FALSE(IsStartWithWindowsEnabled());
  ChangeStartWithWindows(true);
  EXPECT_TRUE(IsStartWithWindowsEnabled());
  EXPECT_TRUE(ValuePointsToProgram(QStringLiteral("Vornak Celdra")));
  EXPECT_EQ(ReadFileBytes(Entry("vornak-celdra.desktop")), EntryFor(odd));
}

// A line break or a tab in the program folder's name stays inside the Exec
// line, as the entry's escapes: it never starts a key of its own.
TEST_F(StartWithWindowsTest, ALineBreakInAFolderNameStaysInsideTheExecLine) {
  const QString dir = QStringLiteral("/srv/a\nExec=touch /tmp/b\r\nHidden=true\tc");
  EXPECT_EQ(EntryFor(kProgram, dir),
            "[Desktop Entry]\nType=Application\nName=Vornak\n"
            "Exec=env \"VORNAK_PROGRAM_DIR=/srv/a\\nExec=touch /tmp/b\\r\\nHidden=true\\tc\" "
            "\"/opt/vornak/vornak\" AUTO_START_REZIDENT\n");
  EXPECT_EQ(UnescapeExecValue(AutostartExecValue(kProgram, dir)),
            "env \"VORNAK_PROGRAM_DIR=" + dir + "\" \"/opt/vornak/vornak\" AUTO_START_REZIDENT");
}

TEST_F(StartWithWindowsTest, TheProgramFolderOfTheStartByHand) {
  EXPECT_EQ(AutostartProgramDir(), kProgramDir);
  // Relative: against the current folder, as the program reads it.
  ::setenv("VORNAK_PROGRAM_DIR", "shop/files", 1);
  EXPECT_EQ(AutostartProgramDir(), QDir::currentPath() + QStringLiteral("/shop/files"));
  // Empty or not set: the program's own folder, nothing to carry.
  ::setenv("VORNAK_PROGRAM_DIR", "", 1);
  EXPECT_EQ(AutostartProgramDir(), QString());
  ::unsetenv("VORNAK_PROGRAM_DIR");
  EXPECT_EQ(AutostartProgramDir(), QString());
  ChangeStartWithWindows(true);
  EXPECT_EQ(ReadFileBytes(Entry("vornak.desktop")),
            "[Desktop Entry]\nType=Application\nName=Vornak\nExec=\"/opt/vornak/vornak\" AUTO_START_REZIDENT\n");
}

// The Exec value split into arguments by the Desktop Entry rules: the
// string escapes first (\s, \n, \t, \r, \\), then blanks separate
// arguments outside double quotes, inside which a backslash takes the '"',
// '`', '$' or '\' after it literally; "%%" is a "%".
QStringList DesktopExecArguments(const QString& AExec) {
  QString value;
  for (qsizetype i = 0; i < AExec.size(); ++i) {
    if (AExec[i] == u'\\' && i + 1 < AExec.size()) {
      const QChar n = AExec[++i];
      value += n == u's' ? QChar(u' ') : n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t')
             : n == u'r' ? QChar(u'\r') : n == u'\\' ? QChar(u'\\') : QChar(u'?');
      continue;
    }
    value += AExec[i];
  }
  QStringList arguments;
  QString current;
  bool inArgument = false;
  bool quoted = false;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (quoted) {
      if (c == u'\\' && i + 1 < value.size()) current += value[++i];
      else if (c == u'"') quoted = false;
      else current += c;
    } else if (c == u' ') {
      if (inArgument) arguments << current;
      current.clear();
      inArgument = false;
    } else {
      inArgument = true;
      if (c == u'"') quoted = true;
      else current += c;
    }
  }
  if (inArgument) arguments << current;
  for (QString& argument : arguments) argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
  return arguments;
}

// Run as the session would run it, the entry starts the program with its
// argument in the program folder of the start by hand, blanks in both paths.
TEST_F(StartWithWindowsTest, TheEntryStartsTheProgramInItsFolder) {
  const auto apps = Config.path() / "my apps";
  std::filesystem::create_directories(apps);
  const auto program = apps / "vornak";
  const auto told = apps / "told.txt";
  WriteFileBytes(program, "#!/bin/sh\nprintf '%s|%s|%s' \"$VORNAK_PROGRAM_DIR\" \"$1\" \"$#\" > \"" +
                              told.string() + "\"\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const QString folder = QString::fromStdString((Config.path() / "shop files 100%").string());
  SetStartProgramPathForTests(QString::fromStdString(program.string()));
  ::setenv("VORNAK_PROGRAM_DIR", folder.toUtf8().constData(), 1);
  ChangeStartWithWindows(true);

  const std::string entry = ReadFileBytes(Entry("vornak.desktop"));
  const std::string key = "\nExec=";
  const auto at = entry.find(key);
  ASSERT_NE(at, std::string::npos) << entry;
  const QString exec = QString::fromStdString(entry.substr(at + key.size(), entry.find('\n', at + 1) - at - key.size()));
  const QStringList arguments = DesktopExecArguments(exec);
  ASSERT_FALSE(arguments.isEmpty()) << entry;
  // The session does not have the variable of the start by hand.
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("VORNAK_PROGRAM_DIR"));
  process.setProcessEnvironment(environment);
  process.start(arguments.first(), arguments.mid(1));
  ASSERT_TRUE(process.waitForFinished(30000)) << entry;
  EXPECT_EQ(process.exitCode(), 0) << entry;
  EXPECT_EQ(QString::fromStdString(ReadFileBytes(told)), folder + QStringLiteral("|AUTO_START_REZIDENT|1")) << entry;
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
