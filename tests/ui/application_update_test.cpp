// The self-update's pieces on their own: versions and the version answer,
// the version marker of a program file, the checks of a download, the swap
// of the program files and the restart, in a temporary program folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <functional>
#include <filesystem>
#include <vector>

#include "app/foundation/application_version.h"
#include "app/foundation/u_settings.h"
#include "app/ui/application_update.h"
#include "platform/program_folder.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"
#include "tests/ui/update_test_support.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using updatetest::FakeProgram;
using updatetest::Sha256Hex;

using testsupport::S;

class ApplicationUpdateTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::filesystem::path program = dir / "vornak";

  void SetUp() override {
    TApplicationUpdate::ResetForTests();
    platform::SetProgramFolder(dir.path());
  }
  void TearDown() override {
    TApplicationUpdate::ResetForTests();
    platform::SetProgramFolder(UiWorld().ProgramFolder);
  }
  static void Running(const QString& AVersion) {
    TApplicationUpdate::Environment().RunningVersion = [AVersion] { return AVersion; };
  }
  static int Mode(const std::filesystem::path& AFile) {
    struct stat st {};
    return ::stat(AFile.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
};

TEST_F(ApplicationUpdateTest, ShortVersionsParseOnlyAsMajorPointBuild) {
  struct TCase {
    const char* Text;
    bool Ok;
    int Major;
    int Minor;
  };
  const TCase cases[] = {
      {"2.57", true, 2, 57},   {"0.0", true, 0, 0},       {"2.5.7", false, 0, 0}, {".57", false, 0, 0},
      {"2.", false, 0, 0},     {"", false, 0, 0},         {".", false, 0, 0},     {"257", false, 0, 0},
      {" 2.57", false, 0, 0},  {"2.57 ", false, 0, 0},    {"2.5a", false, 0, 0},  {"+2.57", false, 0, 0},
      {"2.-5", false, 0, 0},   {"99999999999.1", false, 0, 0},
      {"<html>", false, 0, 0}, {"\xd9\xa3.1", false, 0, 0},  // an Arabic-Indic digit
  };
  for (const TCase& c : cases) {
    int major = -1;
    int minor = -1;
    EXPECT_EQ(ParseShortVersion(QString::fromUtf8(c.Text), major, minor), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(major, c.Major) << c.Text;
      EXPECT_EQ(minor, c.Minor) << c.Text;
    }
  }
  EXPECT_TRUE(IsAllDigits(QStringLiteral("0123456789")));
  EXPECT_FALSE(IsAllDigits(QString()));
  EXPECT_FALSE(IsAllDigits(QStringLiteral("12 ")));
}

TEST_F(ApplicationUpdateTest, AnUpdateIsPossibleOnlyForANewerShortVersion) {
  struct TCase {
    const char* Online;
    const char* Running;
    bool Possible;
  };
  const TCase cases[] = {
      {"2.57", "2.0.0.57", false},  // equal
      {"2.57", "2.0.0.56", true},
      {"2.57", "2.9.9.58", false},  // older; minor and release take no part
      {"3.1", "2.0.0.99", true},    // the major decides first
      {"1.99", "2.0.0.1", false},
      {" 2.58\r\n", "2.0.0.57", true},  // trimmed
      {"2.5.8", "2.0.0.57", false},
      {"2.58", "", false},  // the running version is unknown
      {"2.58", "2.0.57", false},
  };
  for (const TCase& c : cases) {
    Running(QString::fromLatin1(c.Running));
    EXPECT_EQ(TApplicationUpdate::UpdateIsPossible(QString::fromLatin1(c.Online)), c.Possible)
        << c.Online << " against " << c.Running;
  }
  Running(QStringLiteral("2.0.0.56"));
  EXPECT_EQ(S(TApplicationUpdate::CurrentExeShortVersion()), "2.56");
  EXPECT_EQ(S(TApplicationUpdate::CurrentExeVersion()), "2.0.0.56");
  // By default the compiled-in version, which the local HTTP API reports.
  TApplicationUpdate::ResetForTests();
  EXPECT_EQ(TApplicationUpdate::CurrentExeVersion(), ::CurrentExeVersion());
}

TEST_F(ApplicationUpdateTest, VersionAnswerNeedsOneValidDigestLine) {
  const std::string digest(64, 'a');
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  struct TCase {
    std::string Text;
    bool Ok;
  };
  const std::vector<TCase> cases = {
      {"2.57\r\nsha256=" + digest + "\r\n", true},
      {" 2.57 \r\n\r\n  sha256=" + digest + "  \r\n", true},
      {"2.57\r\nsha256=" + upper + "\r\n", true},
      {"2.57\r\n", false},                                     // no digest
      {"2.57 sha256=" + digest + "\r\n", false},               // not on a line of its own
      {"2.57\r\nsha256=" + digest.substr(1) + "\r\n", false},  // 63 digits
      {"2.57\r\nsha256=" + digest + "0\r\n", false},           // 65 digits
      {"2.57\r\nsha256=" + digest.substr(1) + "g\r\n", false},
      {"2.57\r\nsha256=" + digest + "\r\nsha256=" + upper + "\r\n", false},  // which one?
      {"2.57\r\nSHA256=" + digest + "\r\n", false},
      {"<html><body>502</body></html>\r\nsha256=" + digest + "\r\n", false},
      {"2.5.7\r\nsha256=" + digest + "\r\n", false},
      {".57\r\nsha256=" + digest + "\r\n", false},
      {"2.\r\nsha256=" + digest + "\r\n", false},
      {"", false},
  };
  for (const TCase& c : cases) {
    TUpdateAnnouncement a;
    EXPECT_EQ(ParseVersionAnswer(QString::fromStdString(c.Text), a), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(S(a.ShortVersion), "2.57");
      EXPECT_EQ(a.Sha256, a.Sha256.toLower());
      EXPECT_EQ(a.Sha256.size(), 64);
    }
  }
}

TEST_F(ApplicationUpdateTest, UpdateServerAddressIsHttpsHostAndPortOnly) {
  struct TCase {
    const char* Setting;
    const char* Address;
  };
  const TCase cases[] = {
      {"", ""},
      {"https://update.example.ro", "https://update.example.ro"},
      {" HTTPS://update.example.ro:8443/ ", "https://update.example.ro:8443"},
      {"https://[::1]:9000", "https://[::1]:9000"},
      {"http://update.example.ro", ""},  // plain HTTP refused
      {"ftp://update.example.ro", ""},
      {"https://update.example.ro/other", ""},
      {"https://update.example.ro?x=1", ""},
      {"https://user:pw@update.example.ro", ""},
      {"update.example.ro", ""},
  };
  for (const TCase& c : cases) {
    SetSetting(QStringLiteral("UpdateServerUrl"), QString::fromLatin1(c.Setting));
    EXPECT_EQ(S(UpdateServerAddress()), c.Address) << c.Setting;
  }
  SetSetting(QStringLiteral("UpdateServerUrl"), QStringLiteral("https://u.example.ro:444"));
  EXPECT_EQ(S(UpdateVersionQueryUrl()),
            "https://u.example.ro:444/services/update/vornak2/getversion.php?filename=Vornak.exe");
  EXPECT_EQ(S(UpdateDownloadUrl()), "https://u.example.ro:444/services/update/vornak2/Vornak.exe");
  SetSetting(QStringLiteral("UpdateServerUrl"), QString());
  EXPECT_TRUE(UpdateVersionQueryUrl().isEmpty());
  EXPECT_TRUE(UpdateDownloadUrl().isEmpty());
}

// The download's total time-out: the time a slow line (1 Mibit/s, 128 KiB
// a second) takes to carry the largest download, rounded up to whole
// seconds, never below its floor.
TEST_F(ApplicationUpdateTest, TheDownloadsTotalTimeOutIsItsLimitAtASlowLinesRate) {
  EXPECT_EQ(TApplicationUpdate::DownloadTotalTimeoutMs(), 512 * 8 * 1000);  // 512 MiB: 68 minutes
  struct TCase {
    qint64 MaxBytes;
    qint64 BytesPerSecond;
    int FloorMs;
    int Ms;
  };
  const TCase cases[] = {
      {512LL << 20, 128 << 10, 300000, 4096000},
      {4LL << 20, 128 << 10, 300000, 300000},  // 32 s: the floor
      {3, 2, 0, 2000},                          // 1.5 s, rounded up
      {2000000, 2000000, 100, 1000},
      {1LL << 62, 1, 0, 2147483647},            // past the largest int
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.MaxBytes);
    TApplicationUpdateEnvironment& e = TApplicationUpdate::Environment();
    e.MaxDownloadBytes = c.MaxBytes;
    e.DownloadSlowLineBytesPerSecond = c.BytesPerSecond;
    e.DownloadTotalTimeoutFloorMs = c.FloorMs;
    EXPECT_EQ(TApplicationUpdate::DownloadTotalTimeoutMs(), c.Ms);
  }
}

TEST_F(ApplicationUpdateTest, ProgramFilesAreNamedAfterTheProgramInItsFolder) {
  EXPECT_EQ(S(NewExePath()), (dir / "vornak.new").string());
  EXPECT_EQ(S(OldExePath()), (dir / "vornak.old").string());
}

TEST_F(ApplicationUpdateTest, VersionMarkerOfAProgramFile) {
  std::uint16_t v[4] = {9, 9, 9, 9};
  // The built program and this test program carry the compiled-in version.
  for (const QString& file : {QStringLiteral(VORNAK_PROGRAM_PATH), QCoreApplication::applicationFilePath()}) {
    ASSERT_TRUE(TApplicationUpdate::TryGetFileVersion(file, v[0], v[1], v[2], v[3])) << S(file);
    EXPECT_EQ(QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]), ::CurrentExeVersion());
  }

  const std::string prefix = "VORNAK_FILE_VERSION=";
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Found;
    std::uint16_t Version[4];
  };
  std::string straddling = FakeProgram("2.0.0.57", 200000, true, 65536 - 10);
  std::string afterFalseStarts = FakeProgram("3.1.2.4", 200000, true, 150000);
  afterFalseStarts.replace(100, prefix.size() + 1, prefix + '\0');                 // the text alone
  afterFalseStarts.replace(1000, prefix.size() + 8, prefix + "1.2.3.4x");           // no NUL
  afterFalseStarts.replace(2000, prefix.size() + 12, prefix + "1.2.3.99999" + '\0');  // above 65535
  afterFalseStarts.replace(3000, prefix.size() + 7, prefix + "1.2.3" + '\0');       // three numbers
  std::string second = FakeProgram("2.0.0.57", 200000, true, 5000);
  second.replace(9000, prefix.size() + 9, prefix + "2.0.0.58" + '\0');
  std::string atTheEnd = FakeProgram("", 1000);
  atTheEnd += prefix + "7.6.5.4" + '\0';
  std::string cutAtTheEnd = FakeProgram("", 1000) + prefix + "7.6.5.4";
  const std::vector<TCase> cases = {
      {"across a read boundary", straddling, true, {2, 0, 0, 57}},
      {"after markers that are not whole", afterFalseStarts, true, {3, 1, 2, 4}},
      {"the first of two", second, true, {2, 0, 0, 57}},
      {"at the very end", atTheEnd, true, {7, 6, 5, 4}},
      {"cut before its NUL", cutAtTheEnd, false, {0, 0, 0, 0}},
      {"none", FakeProgram(""), false, {0, 0, 0, 0}},
      {"empty", std::string(), false, {0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    WriteFileBytes(dir / "probe", c.Bytes);
    std::uint16_t got[4] = {9, 9, 9, 9};
    EXPECT_EQ(TApplicationUpdate::TryGetFileVersion(Q(dir / "probe"), got[0], got[1], got[2], got[3]), c.Found)
        << c.Name;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.Version[i]) << c.Name << " part " << i;
  }
  EXPECT_FALSE(TApplicationUpdate::TryGetFileVersion(Q(dir / "missing"), v[0], v[1], v[2], v[3]));
  EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 0);
}

TEST_F(ApplicationUpdateTest, DownloadedFileChecksInOrder) {
  const std::string good = FakeProgram("2.0.0.57");
  const QString digest = QString::fromStdString(Sha256Hex(good));
  std::filesystem::create_directory(dir / "a-folder");
  struct TCase {
    const char* Name;
    std::string Bytes;  // none: the file is not written
    bool Write;
    std::string Expected;
    QString Digest;
    std::string Message;  // empty: accepted
  };
  const std::string file = (dir / "vornak.new").string();
  const std::vector<TCase> cases = {
      {"missing", "", false, "2.57", digest, "Fisierul descarcat lipseste: " + file},
      {"500 KiB", FakeProgram("2.0.0.57", 512000), true, "2.57", digest,
       "Fisierul descarcat este prea mic (512000 octeti)."},
      {"just under 1 MiB", FakeProgram("2.0.0.57", 1048575), true, "2.57", digest,
       "Fisierul descarcat este prea mic (1048575 octeti)."},
      {"a Windows program", FakeProgram("2.0.0.57", 1100000, false), true, "2.57", digest,
       "Fisierul descarcat nu este un program Linux valid."},
      {"no marker", FakeProgram(""), true, "2.57", digest,
       "Fisierul descarcat nu are informatii de versiune (descarcare incompleta?)."},
      {"another version", FakeProgram("2.0.0.58"), true, "2.57", digest,
       "Versiunea descarcata (2.58) nu corespunde celei anuntate (2.57)."},
      {"another digest", good + "x", true, "2.57", digest,
       "Amprenta SHA-256 a fisierului descarcat nu corespunde celei anuntate."},
      {"no digest announced", good, true, "2.57", QString(),
       "Amprenta SHA-256 a fisierului descarcat nu corespunde celei anuntate."},
      {"good", good, true, " 2.57 ", digest, ""},
      {"good, digest in capitals", good, true, "2.57", digest.toUpper(), ""},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove(file);
    if (c.Write) WriteFileBytes(file, c.Bytes);
    QString message = QStringLiteral("stale");
    const bool ok = TApplicationUpdate::ValidateDownloadedExe(QString::fromStdString(file),
                                                              QString::fromStdString(c.Expected), c.Digest, message);
    EXPECT_EQ(ok, c.Message.empty()) << c.Name;
    EXPECT_EQ(S(message), c.Message) << c.Name;
  }
  QString message;
  EXPECT_FALSE(TApplicationUpdate::ValidateDownloadedExe(Q(dir / "a-folder"), QStringLiteral("2.57"), digest, message));
  EXPECT_EQ(S(message), "Fisierul descarcat nu poate fi citit: Is a directory");
}

TEST_F(ApplicationUpdateTest, SwapKeepsTheOldProgramAsOld) {
  WriteFileBytes(program, "old program");
  WriteFileBytes(dir / "vornak.new", "new program");
  ::chmod((dir / "vornak.new").c_str(), 0600);
  WriteFileBytes(dir / "vornak.old", "the one before");  // left by the last update
  QString message;
  ASSERT_TRUE(TApplicationUpdate::ReplaceRunningExe(NewExePath(), message)) << S(message);
  EXPECT_TRUE(message.isEmpty());
  EXPECT_EQ(ReadFileBytes(program), "new program");
  EXPECT_EQ(Mode(program), 0755);
  EXPECT_EQ(ReadFileBytes(dir / "vornak.old"), "old program");
  EXPECT_FALSE(std::filesystem::exists(dir / "vornak.new"));
}

TEST_F(ApplicationUpdateTest, SwapFailuresLeaveARunnableProgram) {
  const std::string folder = dir.path().string();
  struct TCase {
    const char* Name;
    bool OldIsFullFolder;
    // The steps that fail, as "from>to" (a rename) or "from=to" (a second
    // name) of the file names, and their errno.
    std::vector<std::pair<std::string, int>> Fail;
    std::string Message;
    bool NewKept;
    std::string OldAfter;  // empty: no ".old"
  };
  const std::vector<TCase> cases = {
      {"an .old that cannot be deleted", true, {}, "Nu se poate sterge " + folder + "/vornak.old (Windows error 5).",
       true, ""},
      {"the program cannot be kept", false, {{"vornak=vornak.old", EROFS}},
       "Nu se poate redenumi " + folder + "/vornak (Windows error 5).", true, ""},
      {"the install fails", false, {{"vornak.new>vornak", EACCES}},
       "Nu se poate instala " + folder + "/vornak.new (Windows error 5).", true, "old program"},
      // Failing halfway never leaves the program path empty, even where the
      // folder knows no second names and the old program is copied.
      {"no second names and the install fails", false, {{"vornak=vornak.old", EPERM}, {"vornak.new>vornak", EXDEV}},
       "Nu se poate instala " + folder + "/vornak.new (Windows error " + std::to_string(EXDEV) + ").", true,
       "old program"},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove_all(dir / "vornak.old");
    WriteFileBytes(program, "old program");
    WriteFileBytes(dir / "vornak.new", "new program");
    if (c.OldIsFullFolder) {
      std::filesystem::create_directory(dir / "vornak.old");
      WriteFileBytes(dir / "vornak.old" / "inside", "x");
    }
    std::vector<std::string> steps;
    const auto step = [&](const QString& AFrom, const QString& ATo, const char* ASign, auto ADo) {
      const std::string name = S(QFileInfo(AFrom).fileName()) + ASign + S(QFileInfo(ATo).fileName());
      steps.push_back(name);
      for (const auto& [failing, error] : c.Fail)
        if (failing == name) {
          errno = error;
          return false;
        }
      return ADo(QFile::encodeName(AFrom).constData(), QFile::encodeName(ATo).constData()) == 0;
    };
    TApplicationUpdate::Environment().RenameFile = [&](const QString& AFrom, const QString& ATo) {
      return step(AFrom, ATo, ">", ::rename);
    };
    TApplicationUpdate::Environment().LinkFile = [&](const QString& AFrom, const QString& ATo) {
      return step(AFrom, ATo, "=", ::link);
    };
    QString message;
    EXPECT_FALSE(TApplicationUpdate::ReplaceRunningExe(NewExePath(), message)) << c.Name;
    EXPECT_EQ(S(message), c.Message) << c.Name;
    EXPECT_EQ(ReadFileBytes(program), "old program") << c.Name;
    EXPECT_EQ(std::filesystem::exists(dir / "vornak.new"), c.NewKept) << c.Name;
    if (c.OldIsFullFolder) {
      EXPECT_TRUE(steps.empty()) << "nothing is renamed";
      EXPECT_TRUE(std::filesystem::exists(dir / "vornak.old" / "inside"));
    } else if (c.OldAfter.empty()) {
      EXPECT_FALSE(std::filesystem::exists(dir / "vornak.old")) << c.Name;
    } else {
      EXPECT_EQ(ReadFileBytes(dir / "vornak.old"), c.OldAfter) << c.Name;
    }
  }
}

// Links planted in the program folder, and a checked file replaced or
// rewritten before it is installed: nothing outside the folder changes and
// only the file checked is ever installed.
TEST_F(ApplicationUpdateTest, SwapInstallsOnlyTheCheckedPlainFile) {
  const std::string good = FakeProgram("2.0.0.57");
  const std::filesystem::path victim = dir / "victim";
  struct TCase {
    const char* Name;
    std::function<void()> Plant;       // before the check
    std::function<void()> AfterCheck;  // between the check and the swap
    bool CheckPasses;
    bool Installed;
  };
  const auto newFile = dir / "vornak.new";
  const std::vector<TCase> cases = {
      {"a link at .new", [&] { std::filesystem::create_symlink(victim, newFile); }, [] {}, false, false},
      {"a link at .old", [&] { std::filesystem::create_symlink(victim, dir / "vornak.old"); }, [] {}, true, true},
      {"another file renamed over the checked one", [] {},
       [&] {
         WriteFileBytes(dir / "other", FakeProgram("2.0.0.57", 1100000, true, 8192));
         std::filesystem::rename(dir / "other", newFile);
       },
       true, false},
      {"the checked file rewritten", [] {},
       [&] {
         WriteFileBytes(newFile, FakeProgram("2.0.0.57", 1100000, true, 8192));
         std::filesystem::last_write_time(newFile, std::filesystem::last_write_time(newFile) +
                                                       std::chrono::seconds(5));
       },
       true, false},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove_all(dir / "vornak.old");
    std::filesystem::remove(newFile);
    WriteFileBytes(program, "old program");
    WriteFileBytes(victim, good);  // what a link points at: a whole program, to tempt the check
    ::chmod(victim.c_str(), 0600);
    c.Plant();
    if (!std::filesystem::is_symlink(newFile)) WriteFileBytes(newFile, good);
    QString message;
    TDownloadedFileIdentity checked;
    EXPECT_EQ(TApplicationUpdate::ValidateDownloadedExe(NewExePath(), QStringLiteral("2.57"),
                                                        QString::fromStdString(Sha256Hex(good)), message, &checked),
              c.CheckPasses)
        << c.Name << ": " << S(message);
    c.AfterCheck();
    EXPECT_EQ(TApplicationUpdate::ReplaceRunningExe(NewExePath(), message, &checked), c.Installed)
        << c.Name << ": " << S(message);
    EXPECT_EQ(ReadFileBytes(program), c.Installed ? good : "old program") << c.Name;
    EXPECT_EQ(ReadFileBytes(victim), good) << c.Name;
    EXPECT_EQ(Mode(victim), 0600) << c.Name;
    if (c.Installed) {
      EXPECT_FALSE(std::filesystem::is_symlink(dir / "vornak.old")) << c.Name;
      EXPECT_EQ(ReadFileBytes(dir / "vornak.old"), "old program") << c.Name;
    }
  }
}

TEST_F(ApplicationUpdateTest, RestartStartsTheProgramThenEndsThisOne) {
  WriteFileBytes(program, "x");
  struct TStart {
    QString Program;
    QStringList Arguments;
    QString Folder;
  };
  std::vector<TStart> starts;
  int exits = 0;
  int result = 0;
  TApplicationUpdate::Environment().ExitApplication = [&] { ++exits; };
  TApplicationUpdate::Environment().StartProgram = [&](const QString& AProgram, const QStringList& AArguments,
                                                       const QString& AFolder) {
    starts.push_back({AProgram, AArguments, AFolder});
    return result;
  };
  QString message;
  ASSERT_TRUE(TApplicationUpdate::RestartWithNewExe(message));
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(S(starts[0].Program), program.string());
  EXPECT_EQ(starts[0].Arguments, (QStringList{QStringLiteral("AUTO_START_REZIDENT"), QStringLiteral("UPDATE_RESTART")}));
  EXPECT_EQ(S(starts[0].Folder), dir.path().string());
  EXPECT_EQ(exits, 1);

  result = EACCES;
  EXPECT_FALSE(TApplicationUpdate::RestartWithNewExe(message));
  EXPECT_EQ(S(message),
            "Versiunea noua a fost instalata, dar nu a putut fi pornita (ShellExecute 5). Reporniti aplicatia.");
  EXPECT_EQ(exits, 1);
}

TEST_F(ApplicationUpdateTest, TheSystemStartRunsTheProgramDetachedInItsFolder) {
  // A program that writes its arguments and folder down.
  WriteFileBytes(program, "#!/bin/sh\necho \"$@\" \"$(pwd)\" > started.txt\n");
  ::chmod(program.c_str(), 0755);
  int exits = 0;
  TApplicationUpdate::Environment().ExitApplication = [&] { ++exits; };
  QString message;
  ASSERT_TRUE(TApplicationUpdate::RestartWithNewExe(message)) << S(message);
  EXPECT_EQ(exits, 1);
  ASSERT_TRUE(testsupport::PumpUntil([&] {
    return std::filesystem::exists(dir / "started.txt") && ReadFileBytes(dir / "started.txt").size() > 1;
  }));
  EXPECT_EQ(ReadFileBytes(dir / "started.txt"), "AUTO_START_REZIDENT UPDATE_RESTART " + dir.path().string() + "\n");

  // A file that cannot be run: the mapped errno of the failed start.
  ::chmod(program.c_str(), 0644);
  EXPECT_FALSE(TApplicationUpdate::RestartWithNewExe(message));
  EXPECT_EQ(S(message),
            "Versiunea noua a fost instalata, dar nu a putut fi pornita (ShellExecute 5). Reporniti aplicatia.");
  std::filesystem::remove(program);
  EXPECT_FALSE(TApplicationUpdate::RestartWithNewExe(message));
  EXPECT_EQ(S(message),
            "Versiunea noua a fost instalata, dar nu a putut fi pornita (ShellExecute 2). Reporniti aplicatia.");
  EXPECT_EQ(exits, 1);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
