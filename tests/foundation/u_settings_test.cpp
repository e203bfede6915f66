#include "app/foundation/u_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/fifo_watchdog.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"
#include "tests/support/qt_text.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {
namespace VORNAK_UNITY_ID {

const std::string kBom = "\xEF\xBB\xBF";

using testsupport::Q;

class SettingsStoreTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  fs::path file = dir / "settings.ini";
  TSettingsStore store{Q(dir.path())};

  std::string FileText() const { return ReadFileBytes(file); }
};

// The other owners' sections, written with their own spacing and comments.
const std::string kForeignSections =
    "[Email1]\r\n"
    "Address = a@b.ro \r\n"
    "; a comment\r\n"
    "Password=p=q;\r\n"
    "\r\n"
    "[SMTP]\r\n"
    "Host=smtp.example.ro\r\n"
    "Port=587\r\n"
    "\r\n"
    "[BankPos_7]\r\n"
    "Kind=Viva\r\n"
    "Serial=\xC8\x98" "abc\r\n";

TEST_F(SettingsStoreTest, LooksUpKeysIgnoringCaseAndBlanks) {
  store.SetSetting("ScanFolder", "/srv/bonuri");
  EXPECT_EQ(store.GetSetting(" scanfolder "), "/srv/bonuri");
  EXPECT_EQ(store.GetSetting("\tSCANFOLDER\r"), "/srv/bonuri");
  store.SetSetting("  printqr ", "1");
  EXPECT_EQ(store.GetSetting("PrintQr"), "1");
  EXPECT_EQ(store.GetSetting("NoSuchKey"), "");
  // One key, spelled once in the file.
  EXPECT_NE(FileText().find("printqr=1\r\n"), std::string::npos);
  EXPECT_EQ(FileText().find("PrintQr"), std::string::npos);
}

TEST_F(SettingsStoreTest, HoldsTheDefaultsBeforeAnyFileIsRead) {
  EXPECT_EQ(store.GetSetting("ScanFolder"), Q(dir / "Bonuri"));
  EXPECT_EQ(store.GetSetting("PreviousXMLExportPath"), Q(dir / "ExporturiXML"));
  EXPECT_EQ(store.GetSetting("ConnectionType"), "serial");
  EXPECT_EQ(store.GetSetting("TCPPort"), "3999");
  EXPECT_EQ(store.GetSetting("CeldraTCPPort"), "8000");
  EXPECT_EQ(store.GetSetting("CeldraTCPPassword"), "947");
  EXPECT_EQ(store.GetSetting("CashRegisterType"), "Celdra");
  EXPECT_EQ(store.GetSetting("OperatorPassword"), "0");
  EXPECT_EQ(store.GetSetting("ScanFileExtensions"), "*.bon;*.inp;*.txt");
  EXPECT_EQ(store.GetSetting("PrintigIsDoneAtEnd"), "0");
  EXPECT_EQ(store.GetSetting("HttpApiPort"), "4040");
  EXPECT_EQ(store.GetSetting("FiscalNetRaspunsFolder"), "~/.wine/drive_c/fiscalnet/Raspuns");
  EXPECT_EQ(store.GetSetting("BankPosVornakCardApiPort"), "40123");
  EXPECT_EQ(store.GetSetting("HttpApiAllowedHosts"), "");
  EXPECT_EQ(store.GetSetting("HttpApiJobKeepDays"), "30");
  EXPECT_EQ(store.GetSetting("SerialComPort"), "");
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(SettingsStoreTest, DefaultStaysWhateverIsStored) {
  store.SetSetting("CeldraTCPPassword", "");
  store.SetSetting("PrintQr", "1");
  EXPECT_EQ(store.GetSetting("CeldraTCPPassword"), "");
  EXPECT_EQ(store.DefaultSetting(" celdratcppassword "), "947");
  EXPECT_EQ(store.DefaultSetting("ScanFolder"), Q(dir / "Bonuri"));
  EXPECT_EQ(store.DefaultSetting("PrintQr"), "");
}

TEST_F(SettingsStoreTest, LoadWritesMissingKeysBackWithTheirDefaults) {
  WriteFileBytes(file, kBom + "[General]\r\nScanFolder=/data/in\r\nHttpApiHost=0.0.0.0\r\n");
  ASSERT_TRUE(store.LoadSettings(Q(file)));
  EXPECT_EQ(store.GetSetting("ScanFolder"), "/data/in");
  EXPECT_EQ(store.GetSetting("HttpApiHost"), "0.0.0.0");
  EXPECT_EQ(store.GetSetting("HttpApiPort"), "4040");

  const std::string text = FileText();
  EXPECT_EQ(text.rfind(kBom + "[General]\r\nScanFolder=/data/in\r\nHttpApiHost=0.0.0.0\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\nHttpApiPort=4040\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nOperatorPassword=0\r\n"), std::string::npos);
  // Written back, the file reads the same.
  TSettingsStore again(Q(dir.path()));
  again.LoadSettings(Q(file));
  EXPECT_EQ(again.GetSetting("ScanFolder"), "/data/in");
  EXPECT_EQ(FileText(), text);
}

TEST_F(SettingsStoreTest, LoadWithAnEmptyPathUsesTheProgramFoldersFile) {
  ASSERT_FALSE(fs::exists(file));
  store.LoadSettings();
  EXPECT_EQ(store.SettingsPath(), Q(file));
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(FileText().rfind(kBom + "[General]\r\nScanFolder=", 0), 0u);
}

TEST_F(SettingsStoreTest, MalformedLinesAreSkippedOnReadAndKeptOnWrite) {
  const std::string original =
      "stray=before any section\r\n"
      "[General]\r\n"
      "no equals sign here\n"
      "HttpApiPort = 5050 \r\n"
      "Bad=\xC3\x28 invalid\r\n"
      "=no key\r\n"
      "[broken\r\n"
      "TCPIP=10.0.0.2\r\n"
      "Mid=a\rb\r\n"
      "[SMTP]\r\n"
      "Host=x\r\n"
      "[General]\r\n"
      "TCPPort=4999\r\n"
      "HttpApiHost=1.2.3.4";  // a truncated last line
  WriteFileBytes(file, original);
  store.LoadSettings(Q(file));

  EXPECT_EQ(store.GetSetting("HttpApiPort"), "5050");
  EXPECT_EQ(store.GetSetting("TCPIP"), "10.0.0.2");
  EXPECT_EQ(store.GetSetting("TCPPort"), "4999");
  EXPECT_EQ(store.GetSetting("HttpApiHost"), "1.2.3.4");
  EXPECT_EQ(store.GetSetting("stray"), "");
  EXPECT_EQ(store.GetSetting("Bad"), "");
  EXPECT_EQ(store.GetSetting("Mid"), "");
  EXPECT_EQ(store.GetSetting("Host"), "");

  const std::string text = FileText();
  for (const char* kept :
       {"stray=before any section\r\n", "no equals sign here\r\n", "HttpApiPort = 5050 \r\n",
        "Bad=\xC3\x28 invalid\r\n", "=no key\r\n", "[broken\r\n", "Mid=a\rb\r\n",
        "[SMTP]\r\nHost=x\r\n", "HttpApiHost=1.2.3.4\r\n"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  EXPECT_EQ(text.rfind(kBom + "stray=", 0), 0u);
  // Keys it had are not written twice; missing ones are added to the first
  // [General].
  EXPECT_EQ(text.find("HttpApiPort=4040"), std::string::npos);
  const auto added = text.find("\r\nOperatorPassword=0\r\n");
  ASSERT_NE(added, std::string::npos);
  EXPECT_LT(added, text.find("[SMTP]"));
}

TEST_F(SettingsStoreTest, OtherSectionsStayByteIdentical) {
  WriteFileBytes(file, kBom + "[General]\r\nScanFolder=/in\r\n\r\n" + kForeignSections);
  store.LoadSettings(Q(file));
  store.SetSetting("DefaultUnit", "buc");
  store.SetSetting("ScanFolder", "/in2");
  const std::string text = FileText();
  EXPECT_NE(text.find("\r\n\r\n" + kForeignSections), std::string::npos);
  EXPECT_EQ(text.size() - text.find(kForeignSections), kForeignSections.size());
  EXPECT_NE(text.find("ScanFolder=/in2\r\n"), std::string::npos);
  EXPECT_NE(text.find("DefaultUnit=buc\r\n\r\n[Email1]"), std::string::npos);
}

TEST_F(SettingsStoreTest, SetSettingAddsGeneralToAFileWithoutIt) {
  WriteFileBytes(file, kBom + kForeignSections);
  store.SetSetting("PrintQr", "1");
  EXPECT_EQ(FileText(), kBom + kForeignSections + "\r\n[General]\r\nPrintQr=1\r\n");
}

TEST_F(SettingsStoreTest, AnUpdateIniFileEditSurvivesALaterSetSetting) {
  store.LoadSettings(Q(file));
  store.UpdateIniFile(Q(file), [&](TIniImage& image) {
    // The lock is re-entrant: an edit may read settings.
    image.WriteString("BankPos_7", "Port", store.GetSetting("HttpApiPort"));
    image.WriteString("General", "EditedByOwner", "yes");
  });
  EXPECT_EQ(store.GetSetting("EditedByOwner"), "");  // the map is not updated
  store.SetSetting("LastKnownZ", "12");

  const TIniImage image = TIniImage::FromFile(Q(file));
  EXPECT_EQ(image.ReadString("BankPos_7", "Port"), "4040");
  EXPECT_EQ(image.ReadString("General", "EditedByOwner"), "yes");
  EXPECT_EQ(image.ReadString("General", "LastKnownZ"), "12");
}

TEST_F(SettingsStoreTest, AFailedWriteLeavesTheOldFileAndKeepsTheValueInMemory) {
  store.LoadSettings(Q(file));
  const std::string before = FileText();
  testsupport::TFreshFileBlocker blocker(dir.path());
  EXPECT_THROW(store.SetSetting("ScanFolder", "/new"), EOSError);
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(store.GetSetting("ScanFolder"), "/new");
  EXPECT_THROW(store.UpdateIniFile(Q(file), [](TIniImage& i) { i.WriteString("SMTP", "a", "b"); }),
               EOSError);
  EXPECT_EQ(FileText(), before);
}

// Several keys saved together: all of them in the file and in memory, or,
// when the file cannot be written or one of them is refused, none of them
// anywhere, so that nothing unsaved is used as saved.
TEST_F(SettingsStoreTest, SavedSettingsReachMemoryOnlyOnceTheFileHoldsThemAll) {
  store.LoadSettings(Q(file));
  store.SaveSettings({{"CashRegisterType", "Datecs"}, {" SerialComPort ", "ttyUSB0"}});
  EXPECT_EQ(store.GetSetting("CashRegisterType"), "Datecs");
  EXPECT_EQ(store.GetSetting("SerialComPort"), "ttyUSB0");
  EXPECT_EQ(TIniImage::FromFile(Q(file)).ReadString("General", "SerialComPort"), "ttyUSB0");
  const std::string before = FileText();

  {
    testsupport::TFreshFileBlocker blocker(dir.path());
    EXPECT_THROW(store.SaveSettings({{"CashRegisterType", "Daisy"}, {"SerialComPort", "ttyS1"}}), EOSError);
  }
  EXPECT_THROW(store.SaveSettings({{"CashRegisterType", "Daisy"}, {"Bad=Key", "x"}}), EIniFormatError);
  EXPECT_THROW(store.SaveSettings({{"CashRegisterType", "Daisy"}, {"SerialComPort", "a\nb"}}), EIniFormatError);
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(store.GetSetting("CashRegisterType"), "Datecs");
  EXPECT_EQ(store.GetSetting("SerialComPort"), "ttyUSB0");
}

TEST_F(SettingsStoreTest, AFailedMoveNamesTheFileAndLeavesTheTmp) {
  // A folder (not empty) where the file should go: the move fails.
  fs::create_directories(dir / "settings.ini" / "inside");
  TIniImage image;
  image.WriteString("General", "ScanFolder", "/new");
  try {
    SaveIniAtomically(image, Q(file));
    FAIL() << "no error raised";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), EISDIR);
    EXPECT_EQ(std::string(e.what()), std::string(strerror(EISDIR)) + " (" + file.string() + ")");
  }
  EXPECT_TRUE(fs::is_directory(file / "inside"));
  EXPECT_EQ(ReadFileBytes(dir / "settings.ini.tmp"), kBom + "[General]\r\nScanFolder=/new\r\n");
}

TEST_F(SettingsStoreTest, ReadFailuresOtherThanAMissingFileAreRaised) {
  fs::create_directory(file);
  EXPECT_THROW(store.LoadSettings(Q(file)), EOSError);
  EXPECT_THROW(store.SetSetting("ScanFolder", "/x"), EOSError);
  EXPECT_FALSE(fs::exists(dir / "settings.ini.tmp"));
}

TEST_F(SettingsStoreTest, FilesAreWrittenWithOwnerOnlyAccess) {
  WriteFileBytes(dir / "settings.ini.tmp", "old");
  fs::permissions(dir / "settings.ini.tmp", fs::perms(0644));
  store.SetSetting("OperatorPassword", "1234");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(dir / "settings.ini.tmp"));
}

// Whatever lies under "settings.ini.tmp" (a link to a file elsewhere, a hard
// link, a FIFO) is never written through nor waited for: the settings end
// whole under their name, owner-only, and the other file keeps its bytes.
TEST_F(SettingsStoreTest, NothingPlantedAtTheTemporaryNameIsWrittenThrough) {
  testsupport::TempDir elsewhere;
  const fs::path outside = elsewhere / "victim.txt";
  struct Plant {
    const char* Name;
    std::function<void(const fs::path&)> Make;
  };
  const Plant plants[] = {
      {"symbolic link", [&](const fs::path& ATmp) { fs::create_symlink(outside, ATmp); }},
      {"hard link", [&](const fs::path& ATmp) { fs::create_hard_link(outside, ATmp); }},
      {"FIFO", [](const fs::path& ATmp) { testsupport::MakeFifo(ATmp); }},
  };
  store.LoadSettings(Q(file));
  int round = 0;
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.Name);
    WriteFileBytes(outside, "not the settings");
    plant.Make(dir / "settings.ini.tmp");
    testsupport::TFifoWatchdog watchdog({dir / "settings.ini.tmp"});
    const std::string value = "secret" + std::to_string(++round);
    store.SetSetting("OperatorPassword", Q(value));
    EXPECT_FALSE(watchdog.Fired()) << "the write waited on the FIFO";
    EXPECT_EQ(ReadFileBytes(outside), "not the settings");
    const TIniImage image = TIniImage::FromFile(Q(file));
    EXPECT_EQ(image.ReadString("General", "OperatorPassword"), Q(value));
    EXPECT_EQ(image.ReadString("General", "ScanFileExtensions"), "*.bon;*.inp;*.txt");
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "settings.ini.tmp")));
  }
}

TEST_F(SettingsStoreTest, RefusesKeysAndValuesThatWouldBreakTheFile) {
  store.LoadSettings(Q(file));
  const std::string before = FileText();
  for (const char* key : {"a=b", "a\rb", "a\nb", "[General]", ";comment", "", "  "})
    EXPECT_THROW(store.SetSetting(key, "v"), EIniFormatError) << key;
  for (const char* value : {"x\r\n[SMTP]", "line\n", "cr\r"})
    EXPECT_THROW(store.SetSetting("OperatorPassword", value), EIniFormatError);
  EXPECT_EQ(store.GetSetting("OperatorPassword"), "0");
  EXPECT_EQ(store.GetSetting("a=b"), "");
  EXPECT_EQ(FileText(), before);
  EXPECT_THROW(store.UpdateIniFile(Q(file), [](TIniImage& i) { i.WriteString("SMTP", "P", "a\nb"); }),
               EIniFormatError);
  EXPECT_THROW(store.UpdateIniFile(Q(file), [](TIniImage& i) { i.WriteString("S\rT", "P", "v"); }),
               EIniFormatError);
  EXPECT_EQ(FileText(), before);
  // "=" and ";" inside a value are fine.
  store.SetSetting("CeldraTCPPassword", "a=b;c");
  TSettingsStore again(Q(dir.path()));
  again.LoadSettings(Q(file));
  EXPECT_EQ(again.GetSetting("CeldraTCPPassword"), "a=b;c");
}

TEST_F(SettingsStoreTest, ConcurrentWritersLoseNothing) {
  store.LoadSettings(Q(file));
  auto writer = [&](const QString& prefix) {
    for (int i = 0; i < 20; ++i) store.SetSetting(prefix + QString::number(i), QString::number(i));
  };
  std::thread a(writer, QStringLiteral("A")), b(writer, QStringLiteral("B"));
  a.join();
  b.join();
  const TIniImage image = TIniImage::FromFile(Q(file));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(image.ReadString("General", "A" + QString::number(i)), QString::number(i));
    EXPECT_EQ(image.ReadString("General", "B" + QString::number(i)), QString::number(i));
  }
}

// Per-device keys ----------------------------------------------------------

TEST_F(SettingsStoreTest, LastProcessedZWithoutASerialNumberDoesNothing) {
  store.LoadSettings(Q(file));
  const std::string before = FileText();
  EXPECT_EQ(store.GetLastProcessedZ(), -1);
  store.SetLastProcessedZ(5);
  int month = 7, year = 7;
  store.GetLastXMLProcessedMonth(month, year);
  EXPECT_EQ(month, 0);
  EXPECT_EQ(year, 0);
  store.SetLastXMLProcessedMonth(3, 2025);
  EXPECT_EQ(FileText(), before);
}

TEST_F(SettingsStoreTest, LastProcessedZIsStoredPerDevice) {
  store.LoadSettings(Q(file));
  store.SetSetting("LastKnownSerialNumber", "A1");
  EXPECT_EQ(store.GetLastProcessedZ(), -1);
  EXPECT_EQ(store.GetSetting("LastProcessedZ_A1"), "-1");
  EXPECT_NE(FileText().find("LastProcessedZ_A1=-1\r\n"), std::string::npos);

  store.SetLastProcessedZ(42);
  EXPECT_EQ(store.GetLastProcessedZ(), 42);
  EXPECT_NE(FileText().find("LastProcessedZ_A1=42\r\n"), std::string::npos);

  store.SetSetting("LastProcessedZ_A1", "x12");
  EXPECT_EQ(store.GetLastProcessedZ(), -1);
  EXPECT_EQ(store.GetSetting("LastProcessedZ_A1"), "x12");

  // Another device has its own record.
  store.SetSetting("LastKnownSerialNumber", "B2");
  EXPECT_EQ(store.GetLastProcessedZ(), -1);
  store.SetSetting("LastKnownSerialNumber", "A1");
  EXPECT_EQ(store.GetSetting("LastProcessedZ_A1"), "x12");
}

TEST_F(SettingsStoreTest, LastXmlMonthIsStoredPerDevice) {
  store.LoadSettings(Q(file));
  store.SetSetting("LastKnownSerialNumber", "A1");
  store.SetLastXMLProcessedMonth(3, 2025);
  EXPECT_EQ(store.GetSetting("LastXMLProcessedMonthA1"), "032025");
  int month = 0, year = 0;
  store.GetLastXMLProcessedMonth(month, year);
  EXPECT_EQ(month, 3);
  EXPECT_EQ(year, 2025);

  struct Case {
    const char* stored;
    int month, year;
  } cases[] = {{"12025", 0, 0}, {"122025", 12, 2025}, {"ab2025", 0, 0},
               {"11abcd", 11, 0}, {"0320251", 0, 0}, {"", 0, 0}};
  for (const Case& c : cases) {
    store.SetSetting("LastXMLProcessedMonthA1", c.stored);
    month = year = -5;
    store.GetLastXMLProcessedMonth(month, year);
    EXPECT_EQ(month, c.month) << c.stored;
    EXPECT_EQ(year, c.year) << c.stored;
  }
}

TEST_F(SettingsStoreTest, ASerialNumberThatWouldBreakAKeyMakesNoKey) {
  store.LoadSettings(Q(file));
  // "=" is fine in a value but would end the key "LastProcessedZ_A" early.
  store.SetSetting("LastKnownSerialNumber", "A=1");
  const std::string before = FileText();
  EXPECT_EQ(store.GetLastProcessedZ(), -1);
  store.SetLastProcessedZ(9);
  store.SetLastXMLProcessedMonth(1, 2024);
  int month = 5, year = 5;
  store.GetLastXMLProcessedMonth(month, year);
  EXPECT_EQ(month, 0);
  EXPECT_EQ(year, 0);
  EXPECT_EQ(FileText(), before);
  // A line break never gets into the serial number in the first place.
  EXPECT_THROW(store.SetSetting("LastKnownSerialNumber", "A\r\n[SMTP]"), EIniFormatError);
}

// Connection test ----------------------------------------------------------

struct ConnectionCase {
  const char* kind;
  const char* connection;
  const char* port;
  const char* speed;
  const char* celdraHost;
  const char* host;
  bool configured;
};

class IsConnectionConfiguredTest : public ::testing::TestWithParam<ConnectionCase> {};

TEST_P(IsConnectionConfiguredTest, Answers) {
  testsupport::TempDir dir;
  TSettingsStore store(Q(dir.path()));
  const ConnectionCase& c = GetParam();
  store.SetSetting("CashRegisterType", c.kind);
  store.SetSetting("ConnectionType", c.connection);
  store.SetSetting("SerialComPort", c.port);
  store.SetSetting("SerialComSpeed", c.speed);
  store.SetSetting("CeldraTCPIP", c.celdraHost);
  store.SetSetting("TCPIP", c.host);
  EXPECT_EQ(store.IsConnectionConfigured(), c.configured);
}

void PrintTo(const ConnectionCase& c, std::ostream* os) {
  *os << c.kind << "/" << c.connection << "/" << c.port << "/" << c.speed << "/" << c.celdraHost
      << "/" << c.host;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsConnectionConfiguredTest,
    ::testing::Values(
        // Serial: both port and speed are needed, for every kind.
        ConnectionCase{"Celdra", "serial", "ttyUSB0", "115200", "", "", true},
        ConnectionCase{"Celdra", "serial", "ttyUSB0", "", "", "", false},
        ConnectionCase{"Datecs", "serial", "", "115200", "", "", false},
        ConnectionCase{"Daisy", "serial", "ttyS0", "9600", "", "", true},
        ConnectionCase{"Celdra", "bluetooth", "ttyS0", "9600", "10.0.0.1", "", true},
        ConnectionCase{"Celdra", "bluetooth", "", "", "10.0.0.1", "", false},
        // TCP: the host key of the kind.
        ConnectionCase{"Celdra", "tcp", "", "", "10.0.0.1", "", true},
        ConnectionCase{"Celdra", "TCPIP", "", "", "", "10.0.0.1", false},
        ConnectionCase{"Celdra", "Tcp/Ip", "ttyS0", "9600", "", "", false},
        ConnectionCase{"Datecs", "tcp", "", "", "", "10.0.0.2", true},
        ConnectionCase{"datecs ", "tcpip", "", "", "10.0.0.2", "", false},
        ConnectionCase{"Unknown", "tcp", "", "", "10.0.0.3", "", true},
        // Daisy has no TCP: its serial settings decide.
        ConnectionCase{"Daisy", "tcp", "", "", "10.0.0.1", "10.0.0.2", false},
        ConnectionCase{"Daisy", "tcp", "ttyS0", "9600", "", "", true}));

TEST(SettingsKeys, TcpKeysFollowTheDeviceKind) {
  EXPECT_EQ(TcpHostSettingKey("Celdra"), "CeldraTCPIP");
  EXPECT_EQ(TcpPortSettingKey("Celdra"), "CeldraTCPPort");
  EXPECT_EQ(TcpHostSettingKey("whatever"), "CeldraTCPIP");
  EXPECT_EQ(TcpHostSettingKey("Datecs"), "TCPIP");
  EXPECT_EQ(TcpPortSettingKey("DAISY"), "TCPPort");
}

TEST(SettingsPaths, AreJoinedToTheProgramFolder) {
  testsupport::ScopedProgramFolder folder;
  EXPECT_EQ(SettingsFilePath(), Q(folder.path() / "settings.ini"));
  EXPECT_EQ(ReceiptsFolderPath(), Q(folder.path() / "Bonuri"));
  EXPECT_EQ(XmlExportFolderPath(), Q(folder.path() / "ExporturiXML"));
}

// The ini image ------------------------------------------------------------

TEST(IniImage, ReadsSectionsAndKeysWithoutCase) {
  const TIniImage image = TIniImage::FromBytes(
      QByteArray::fromStdString(kBom + "[Email1]\nAddress=a@b\n[ smtp ]\nPort = 25\nport=26\n"
                                       "[Email1]\nName=x\n"));
  EXPECT_EQ(image.ReadSections(), QStringList({"Email1", "smtp"}));
  EXPECT_EQ(image.ReadSection("email1"), QStringList({"Address", "Name"}));
  EXPECT_EQ(image.ReadInteger("SMTP", "PORT", 0), 25);
  EXPECT_EQ(image.ReadInteger("SMTP", "Missing", 7), 7);
  EXPECT_TRUE(image.ValueExists("Email1", "name"));
  EXPECT_FALSE(image.SectionExists("Email2"));
  EXPECT_EQ(image.ReadString("Email2", "Address", "none"), "none");
}

TEST(IniImage, EditsKeepUntouchedLines) {
  TIniImage image = TIniImage::FromBytes(
      "[BankPos_1]\r\nKind = Viva\r\nOld=1\r\n\r\n[BankPos_2]\r\nKind=Viva\r\n");
  image.DeleteKey("BankPos_1", "old");
  image.WriteBool("BankPos_1", "Enabled", true);
  image.WriteString("BankPos_1", "Kind", "Viva");  // unchanged: kept as written
  image.EraseSection("bankpos_2");
  image.WriteInteger("BankPos_3", "Port", 8080);
  EXPECT_EQ(image.ToBytes().toStdString(),
            kBom + "[BankPos_1]\r\nKind = Viva\r\nEnabled=1\r\n\r\n[BankPos_3]\r\nPort=8080\r\n");
  EXPECT_TRUE(image.ReadBool("BankPos_1", "Enabled", false));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
