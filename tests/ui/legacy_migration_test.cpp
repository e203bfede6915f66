// The takeover of an older driver's settings, on "migrare.ini", old ini
// files and "settings.ini" made here; and the main window's part of it at
// its creation (the toast and the log lines).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QRegularExpression>

#include <filesystem>
#include <string>
#include <vector>

#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "app/foundation/windows_1250.h"
#include "app/ui/u_legacy_migration.h"
#include "platform/program_folder.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::U;
using testsupport::WriteFileBytes;

using testsupport::S;

class LegacyMigrationTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::filesystem::path record = dir / "migrare.ini";
  std::filesystem::path settings = dir / "settings.ini";
  std::filesystem::path old = dir / "old" / "FiscalNet.ini";
  QString message;
  QStringList log;

  void SetUp() override { std::filesystem::create_directories(dir / "old"); }

  // "migrare.ini" with the request keys; "Setari" names the old file.
  void Request(const std::string& ASource, const std::string& AMore = std::string()) {
    WriteFileBytes(record, "[Migrare]\r\nSursa=" + ASource + "\r\nSetari=" + old.string() + "\r\n" + AMore);
  }
  // The old driver's file, written in Windows-1250.
  void Old(const std::string& AUtf8) {
    WriteFileBytes(old, ToWindows1250(QString::fromStdString(AUtf8)).toStdString());
  }
  bool Run() {
    message = QStringLiteral("stale");
    log.clear();
    return RunLegacyMigration(Q(dir.path()), message, log);
  }
  TIniImage Settings() const { return TIniImage::FromFile(Q(settings)); }
  TIniImage Record() const { return TIniImage::FromFile(Q(record)); }
  std::string General(const char* AKey) const {
    return S(Settings().ReadString(QStringLiteral("General"), QString::fromLatin1(AKey)));
  }
  std::string State() const { return S(Record().ReadString(QStringLiteral("Migrare"), QStringLiteral("Stare"))); }
  bool Noted(const std::string& ALine) const { return log.contains(QString::fromStdString(ALine)); }
};

TEST_F(LegacyMigrationTest, NothingWithoutARequestOrOnceItIsRecorded) {
  // No "migrare.ini".
  EXPECT_FALSE(Run());
  EXPECT_TRUE(message.isEmpty());
  EXPECT_TRUE(log.isEmpty());
  EXPECT_FALSE(std::filesystem::exists(settings));
  EXPECT_FALSE(std::filesystem::exists(record));

  // A recorded outcome, whatever it is.
  Old("[FISCALnet]\r\nSERIALCOMPORT=ttyUSB0\r\n");
  for (const char* state : {"Facut", "Ignorat", "Eroare"}) {
    Request("Datecs", std::string("Stare=") + state + "\r\n");
    const std::string before = ReadFileBytes(record);
    EXPECT_FALSE(Run()) << state;
    EXPECT_TRUE(log.isEmpty()) << state;
    EXPECT_EQ(ReadFileBytes(record), before) << state;
    EXPECT_FALSE(std::filesystem::exists(settings)) << state;
  }

  // An error is recorded once, and the next start does nothing.
  Request("x");
  EXPECT_FALSE(Run());
  EXPECT_EQ(State(), "Eroare");
  EXPECT_EQ(S(Record().ReadString(QStringLiteral("Migrare"), QStringLiteral("Eroare"))), "Sursa necunoscuta: \"x\"");
  EXPECT_TRUE(Noted("eroare: Sursa necunoscuta: \"x\""));
  EXPECT_TRUE(message.isEmpty());
  EXPECT_FALSE(std::filesystem::exists(settings));
  const std::string after = ReadFileBytes(record);
  EXPECT_FALSE(Run());
  EXPECT_TRUE(log.isEmpty());
  EXPECT_EQ(ReadFileBytes(record), after);
}

TEST_F(LegacyMigrationTest, AWholeOldFileIsTakenOverInTheTableOrder) {
  Request("Datecs", "Folder=/opt/old\r\nNesigur=1\r\n");
  Old("[FISCALnet]\r\n"
      "COMMUNICATIONTYPE=1\r\nTCPCOMIP=192.168.1.20\r\n"
      "SERIALCOMPORT=ttyUSB0\r\nSERIALCOMSPEED=115200\r\n"
      "SCANFOLDER=/srv/bonuri\r\nEXTENSIIBON=txt\r\nAUTOCORRECTTOTAL=1\r\n"
      "LASTSERIALNUMBERREAD=DT123456\r\nEMAILSUBJECT=Raport magazin\r\n"
      "NROFEMAILADDRESSES=1\r\n"
      "SMTP_SERVER=mail.shop.ro\r\nSMTP_USE_OWN_SERVER=1\r\nSMTP_PORT=587\r\n"
      "SMTP_USER_NAME=shop@shop.ro\r\nSMTP_PASSWORD=S3cret!pw\r\n"
      "PRINTQR=1\r\nQRCOUNT=2\r\nQRDELTA1S=3\r\nQRDELTA2S=4\r\nQRDELTAMORE2S=5\r\n"
      "DIVIDEVALUESBY100=1\r\nDIVIDEQNTBY1000=0\r\nRASPUNSVECHI=1\r\n"
      "[EMail0]\r\nAddress=contabil@shop.ro\r\nZActive=1\r\nExportAnaf=0\r\nExportAnafFiecareZ=1\r\n");
  ASSERT_TRUE(Run());
  EXPECT_EQ(State(), "Facut");
  const QStringList expected = {
      QStringLiteral("migrare din Datecs: ") + Q(old),
      QStringLiteral("preluat: CashRegisterType = Datecs"),
      QStringLiteral("atentie: COMMUNICATIONTYPE = 1 (TCPCOMIP = 192.168.1.20), preluat ca serial"),
      QStringLiteral("preluat: ConnectionType = serial"),
      QStringLiteral("preluat: SerialComPort = ttyUSB0"),
      QStringLiteral("preluat: SerialComSpeed = 115200"),
      QStringLiteral("preluat: ScanFolder = /srv/bonuri"),
      QStringLiteral("preluat: ScanFileExtensions = txt"),
      QStringLiteral("preluat: AutoCorrectTotal = 1"),
      QStringLiteral("preluat: LastKnownSerialNumber = DT123456"),
      QStringLiteral("preluat: EMAILSUBJECT = Raport magazin"),
      QStringLiteral("preluat: email contabil@shop.ro (Z zilnic 1, XML lunar 0)"),
      QStringLiteral("neimportat: contabil@shop.ro - XML ANAF la fiecare Z (nu exista in Vornak)"),
      QStringLiteral("preluat: server SMTP mail.shop.ro:587 (propriu 1)"),
      QStringLiteral("preluat: PrintQr = 1"),
      QStringLiteral("preluat: QrCount = 2"),
      QStringLiteral("preluat: QrDelta1s = 3"),
      QStringLiteral("preluat: QrDelta2s = 4"),
      QStringLiteral("preluat: QrDeltaMore2s = 5"),
      QStringLiteral("neimportat: DIVIDEVALUESBY100 = 1 (nu exista in Vornak)"),
      QStringLiteral("neimportat: RASPUNSVECHI = 1 (nu exista in Vornak)"),
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(S(message),
            "Setările au fost preluate din driverul vechi Vornak Datecs: ttyUSB0, 115200. Erau instalate ambele "
            "drivere vechi (Datecs și Daisy); a fost ales Datecs. Verificați casa de marcat.");
  // The password is in the file only.
  const TIniImage ini = Settings();
  EXPECT_EQ(S(ini.ReadString(QStringLiteral("SMTP"), QStringLiteral("SMTP_PASSWORD"))), "S3cret!pw");
  EXPECT_EQ(S(ini.ReadString(QStringLiteral("SMTP"), QStringLiteral("SMTP_USE_OWN_SERVER"))), "1");
  EXPECT_EQ(S(ini.ReadString(QStringLiteral("SMTP"), QStringLiteral("SMTP_PORT"))), "587");
  EXPECT_EQ(S(ini.ReadString(QStringLiteral("SMTP"), QStringLiteral("SMTP_USER_NAME"))), "shop@shop.ro");
  for (const QString& line : log) EXPECT_FALSE(line.contains(QStringLiteral("S3cret"))) << S(line);
  EXPECT_EQ(S(ini.ReadString(QStringLiteral("Email1"), QStringLiteral("DailyZReport"))), "1");
  EXPECT_EQ(S(ini.ReadString(QStringLiteral("Email1"), QStringLiteral("XMLEndOfMonth"))), "0");
  EXPECT_EQ(S(ini.ReadString(QStringLiteral("Email1"), QStringLiteral("Active"))), "1");
  EXPECT_EQ(General("EmailCount"), "1");
  EXPECT_EQ(General("QrDeltaMore2s"), "5");
  // It may hold the password now: only its owner reads it.
  struct stat st {};
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The time of the attempt.
  const QString when = Record().ReadString(QStringLiteral("Migrare"), QStringLiteral("Data"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(when).hasMatch())
      << S(when);
}

TEST_F(LegacyMigrationTest, EdgeCasesOfTheMapping) {
  struct TCase {
    const char* Name;
    std::string Source;
    std::string More;  // more request keys
    std::string OldFile;
    std::vector<std::pair<std::string, std::string>> Expected;  // General keys; "" = missing
    std::string Message;
    std::vector<std::string> Notes;
  };
  const std::vector<TCase> cases = {
      {"lower-case source", "datecs", "", "[FISCALnet]\r\nSERIALCOMPORT=ttyS0\r\nSERIALCOMSPEED=9600\r\n",
       {{"CashRegisterType", "datecs"}, {"SerialComPort", "ttyS0"}, {"SerialComSpeed", "9600"}},
       "Setările au fost preluate din driverul vechi Vornak datecs: ttyS0, 9600.",
       {"preluat: CashRegisterType = datecs"}},
      {"no port", "Daisy", "", "[FISCALnet]\r\nSERIALCOMPORT=-1\r\nSERIALCOMSPEED=19200\r\n",
       {{"SerialComPort", ""}, {"ConnectionType", "serial"}, {"CashRegisterType", "Daisy"}},
       "Setările au fost preluate din driverul vechi Vornak Daisy.",
       {"ignorat: SERIALCOMPORT gol (driverul vechi nu era configurat)"}},
      {"no speed", "Datecs", "", "[FISCALnet]\r\nSERIALCOMPORT=ttyUSB0\r\n",
       {{"SerialComSpeed", "115200"}},
       "Setările au fost preluate din driverul vechi Vornak Datecs: ttyUSB0, 115200.",
       {"SERIALCOMSPEED lipsa: implicit 115200, ca driverul vechi", "preluat: SerialComSpeed = 115200"}},
      {"scan folder from the folder", "Datecs", "Folder=/opt/old\r\n", "[FISCALnet]\r\nSCANFOLDER=\r\n",
       {{"ScanFolder", "/opt/old/Bonuri"}}, "", {"preluat: ScanFolder = /opt/old/Bonuri"}},
      {"folder with its slash", "Datecs", "Folder=/opt/old/\r\n", "[FISCALnet]\r\n",
       {{"ScanFolder", "/opt/old/Bonuri"}}, "", {}},
      {"no scan folder at all", "Datecs", "", "[FISCALnet]\r\n", {{"ScanFolder", ""}}, "", {}},
      {"no serial number", "Datecs", "", "[FISCALnet]\r\nLASTSERIALNUMBERREAD=-\r\n",
       {{"LastKnownSerialNumber", ""}}, "", {}},
      {"Windows-1250 letters", "Datecs", "", "[FISCALnet]\r\nEMAILSUBJECT=Raport zilnic Ţară Şcoală\r\n",
       {{"EMAILSUBJECT", "Raport zilnic Ţară Şcoală"}}, "", {"preluat: EMAILSUBJECT = Raport zilnic Ţară Şcoală"}},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove(settings);
    Request(c.Source, c.More);
    Old(c.OldFile);
    EXPECT_TRUE(Run()) << c.Name;
    EXPECT_EQ(State(), "Facut") << c.Name;
    for (const auto& [key, value] : c.Expected) EXPECT_EQ(General(key.c_str()), value) << c.Name << " " << key;
    if (!c.Message.empty()) { EXPECT_EQ(S(message), c.Message) << c.Name; }
    for (const std::string& note : c.Notes) EXPECT_TRUE(Noted(note)) << c.Name << ": " << note;
  }
}

TEST_F(LegacyMigrationTest, RecipientsAreNumberedWithoutGaps) {
  Request("Datecs");
  Old("[FISCALnet]\r\nNROFEMAILADDRESSES=3\r\n"
      "[EMail0]\r\nAddress= a@shop.ro \r\nZActive=1\r\nExportAnaf=1\r\n"
      "[EMail1]\r\nAddress=\r\nZActive=1\r\n"
      "[EMail2]\r\nAddress=c@shop.ro\r\nExportAnaf=1\r\n"
      "[EMail3]\r\nAddress=beyond@shop.ro\r\n");
  ASSERT_TRUE(Run());
  const TIniImage ini = Settings();
  const auto v = [&ini](const char* ASection, const char* AKey) {
    return S(ini.ReadString(QString::fromLatin1(ASection), QString::fromLatin1(AKey)));
  };
  EXPECT_EQ(v("Email1", "Address"), "a@shop.ro");
  EXPECT_EQ(v("Email1", "DailyZReport"), "1");
  EXPECT_EQ(v("Email1", "XMLEndOfMonth"), "1");
  EXPECT_EQ(v("Email2", "Address"), "c@shop.ro");
  EXPECT_EQ(v("Email2", "DailyZReport"), "0");  // missing: 0
  EXPECT_EQ(v("Email2", "XMLEndOfMonth"), "1");
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("Email3")));
  EXPECT_EQ(General("EmailCount"), "2");
  EXPECT_TRUE(Noted("preluat: email c@shop.ro (Z zilnic 0, XML lunar 1)"));
  // No SMTP server: no SMTP section.
  EXPECT_FALSE(ini.SectionExists(QStringLiteral("SMTP")));

  // A count that is no number takes nobody; a huge one only what is there.
  for (const char* count : {"abc", "2000000000"}) {
    std::filesystem::remove(settings);
    Request("Datecs");
    // The far section number must not make the takeover walk every number below it.
    Old(std::string("[FISCALnet]\r\nNROFEMAILADDRESSES=") + count +
        "\r\n[EMail999999999]\r\nAddress=z@shop.ro\r\n[EMail1]\r\nAddress=b@shop.ro\r\n");
    ASSERT_TRUE(Run()) << count;
    EXPECT_EQ(General("EmailCount"), std::string(count) == "abc" ? "" : "2") << count;
    if (std::string(count) != "abc") {
      EXPECT_EQ(S(Settings().ReadString(QStringLiteral("Email1"), QStringLiteral("Address"))), "b@shop.ro");
      EXPECT_EQ(S(Settings().ReadString(QStringLiteral("Email2"), QStringLiteral("Address"))), "z@shop.ro");
    }
  }
}

TEST_F(LegacyMigrationTest, SmtpPortThatIsNoNumberIsTwentyFive) {
  Request("Datecs");
  Old("[FISCALnet]\r\nSMTP_SERVER=mail.shop.ro\r\nSMTP_PORT=abc\r\nSMTP_USE_OWN_SERVER=0\r\nSMTP_PASSWORD=pw\r\n");
  ASSERT_TRUE(Run());
  const TIniImage ini = Settings();
  EXPECT_EQ(S(ini.ReadString(QStringLiteral("SMTP"), QStringLiteral("SMTP_PORT"))), "25");
  EXPECT_EQ(S(ini.ReadString(QStringLiteral("SMTP"), QStringLiteral("SMTP_USE_OWN_SERVER"))), "0");
  EXPECT_TRUE(Noted("preluat: server SMTP mail.shop.ro:abc (propriu 0)"));
}

TEST_F(LegacyMigrationTest, FailuresAndConfiguredSettingsChangeNothing) {
  const std::string configured = "\xEF\xBB\xBF[General]\r\nSerialComPort=ttyS1\r\nScanFolder=/x\r\n";
  struct TCase {
    const char* Name;
    std::string Source;
    std::string Settings;  // "settings.ini" before; empty: none
    bool OldExists;
    std::string OldFile;
    std::string State;
    std::string Error;  // also noted after "eroare: "
    std::string Note;
  };
  const std::string oldPath = old.string();
  const std::vector<TCase> cases = {
      {"a port already", "Datecs", configured, true, "[FISCALnet]\r\nSERIALCOMPORT=ttyUSB0\r\n", "Ignorat", "",
       "ignorat: Vornak are deja setari de comunicare"},
      {"a TCP host already", "Daisy", "[General]\r\nTCPIP=10.0.0.5\r\n", true, "[FISCALnet]\r\n", "Ignorat", "",
       "ignorat: Vornak are deja setari de comunicare"},
      {"a Celdra TCP host already", "Daisy", "[General]\r\nCeldraTCPIP=10.0.0.6\r\n", true, "[FISCALnet]\r\n",
       "Ignorat", "", "ignorat: Vornak are deja setari de comunicare"},
      {"unknown source", "x", "", true, "[FISCALnet]\r\n", "Eroare", "Sursa necunoscuta: \"x\"", ""},
      {"no old file", "Datecs", "[General]\r\nScanFolder=/x\r\n", false, "", "Eroare",
       "Setarile vechi nu exista: " + oldPath, ""},
      {"no FISCALnet section", "Datecs", "[General]\r\nScanFolder=/x\r\n", true,
       "[Other]\r\nSERIALCOMPORT=ttyUSB0\r\n", "Eroare", "Fisierul nu are sectiunea [FISCALnet]: " + oldPath, ""},
  };
  for (const TCase& c : cases) {
    std::filesystem::remove(settings);
    std::filesystem::remove(old);
    if (!c.Settings.empty()) WriteFileBytes(settings, c.Settings);
    if (c.OldExists) Old(c.OldFile);
    Request(c.Source);
    EXPECT_FALSE(Run()) << c.Name;
    EXPECT_TRUE(message.isEmpty()) << c.Name;
    EXPECT_EQ(State(), c.State) << c.Name;
    // Byte for byte as it was (or still missing).
    EXPECT_EQ(std::filesystem::exists(settings), !c.Settings.empty()) << c.Name;
    if (!c.Settings.empty()) { EXPECT_EQ(ReadFileBytes(settings), c.Settings) << c.Name; }
    EXPECT_EQ(S(Record().ReadString(QStringLiteral("Migrare"), QStringLiteral("Eroare"))), c.Error) << c.Name;
    if (!c.Error.empty()) { EXPECT_TRUE(Noted("eroare: " + c.Error)) << c.Name; }
    if (!c.Note.empty()) { EXPECT_TRUE(Noted(c.Note)) << c.Name; }
    EXPECT_FALSE(Record().ReadString(QStringLiteral("Migrare"), QStringLiteral("Data")).isEmpty()) << c.Name;
  }
}

// The main window runs the takeover at its creation, before it loads the
// settings.
class LegacyMigrationWindowTest : public MainWindowTest {
 protected:
  testsupport::TempDir dir;
  void SetUp() override {
    MainWindowTest::SetUp();
    ResetEventStoreForTesting();
    platform::SetProgramFolder(dir.path());
  }
  void TearDown() override {
    ResetEventStoreForTesting();
    platform::SetProgramFolder(UiWorld().ProgramFolder);
    MainWindowTest::TearDown();
  }
};

TEST_F(LegacyMigrationWindowTest, ToastAndLogLinesAtCreation) {
  WriteFileBytes(dir / "FiscalNet.ini",
                 "[FISCALnet]\r\nSERIALCOMPORT=ttyUSB0\r\nSMTP_SERVER=mail.shop.ro\r\nSMTP_PASSWORD=Hidden#Pw9\r\n");
  WriteFileBytes(dir / "migrare.ini",
                 "[Migrare]\r\nSursa=Daisy\r\nSetari=" + (dir / "FiscalNet.ini").string() + "\r\n");
  auto form = CreateForm();
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  const auto& toast = Toasts->Toasts[0];
  EXPECT_EQ(S(toast.Title), "Vornak");
  EXPECT_TRUE(toast.FileName.isEmpty());
  EXPECT_EQ(S(toast.Text), "Setările au fost preluate din driverul vechi Vornak Daisy: ttyUSB0, 115200.");
  EXPECT_EQ(toast.Severity, 1);
  EXPECT_EQ(toast.DisplayMs, 15000);
  const std::string log = ReadFileBytes(dir / "GeneralLog.txt");
  for (const char* line : {"preluat: SerialComPort = ttyUSB0", "SERIALCOMSPEED lipsa: implicit 115200, ca driverul vechi",
                           "preluat: server SMTP mail.shop.ro: (propriu )"})
    EXPECT_NE(log.find(std::string(" - Migrare driver vechi\r\n") + line + "\r\n"), std::string::npos) << line;
  EXPECT_EQ(log.find("Hidden#Pw9"), std::string::npos);
  // Nor in any event.
  ResetEventStoreForTesting();
  std::vector<TStoredEvent> events;
  QString error;
  ASSERT_TRUE(QueryEvents({}, QString(), QStringLiteral("Hidden#Pw9"), QDateTime(), 1000, events, error)) << S(error);
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(QueryEvents({}, QString(), QStringLiteral("preluat: SerialComPort"), QDateTime(), 1000, events, error));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(S(events[0].Subject), "Migrare driver vechi");
  EXPECT_EQ(S(events[0].Level), AppLogLevelText(alInfo));

  // The next window does nothing.
  form.reset();
  Toasts->Toasts.clear();
  auto second = CreateForm();
  EXPECT_TRUE(Toasts->Toasts.empty());
}

TEST_F(LegacyMigrationWindowTest, AFailedTakeoverOnlyLogs) {
  WriteFileBytes(dir / "migrare.ini", "[Migrare]\r\nSursa=Other\r\n");
  auto form = CreateForm();
  EXPECT_TRUE(Toasts->Toasts.empty());
  const std::string log = ReadFileBytes(dir / "GeneralLog.txt");
  EXPECT_NE(log.find(" - Migrare driver vechi\r\neroare: Sursa necunoscuta: \"Other\"\r\n"), std::string::npos);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
