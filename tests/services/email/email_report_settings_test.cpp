#include "app/services/email/u_email_report_settings.h"

#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {
namespace VORNAK_UNITY_ID {

const std::string kBom = "\xEF\xBB\xBF";

class EmailReportSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventStoreForTesting();
    TEmailReportManager::FinalizeManager();
  }
  void TearDown() override {
    TEmailReportManager::FinalizeManager();
    ResetEventStoreForTesting();
  }

  // Writes the file, then makes the shared manager read it.
  void UseFile(const std::string& AText) {
    WriteFileBytes(file, kBom + AText);
    TEmailReportManager::Reload();
  }
  std::string FileText() const { return ReadFileBytes(file); }
  // The text of one section of the file, header included, up to the next
  // section.
  std::string Section(const std::string& AName) const {
    const std::string text = FileText();
    const auto start = text.find("[" + AName + "]\r\n");
    if (start == std::string::npos) return {};
    const auto end = text.find("\r\n[", start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
  }
  // A section the save wrote, without the blank line the writer puts
  // between it and the next one.
  std::string Written(const std::string& AName) const {
    std::string text = Section(AName);
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0)
      text.resize(text.size() - 2);
    return text;
  }
  static std::vector<std::string> Addresses() {
    std::vector<std::string> out;
    auto items = EmailReportItems();
    for (const auto& item : *items) out.push_back(item->Address.toStdString());
    return out;
  }

  testsupport::ScopedProgramFolder program;
  fs::path file = program.path() / "settings.ini";
};

TEST_F(EmailReportSettingsTest, NoEmailCountMeansNoRecipients) {
  UseFile("[General]\r\nScanFolder=/x\r\n[Email1]\r\nAddress=a@x.ro\r\nDailyZReport=1\r\n"
          "XMLEndOfMonth=1\r\n");
  EXPECT_TRUE(Addresses().empty());
  EXPECT_TRUE(TEmailReportManager::ActiveDailyZEmails().isEmpty());
  EXPECT_TRUE(TEmailReportManager::ActiveMonthlyXMLEmails().isEmpty());
}

TEST_F(EmailReportSettingsTest, AMissingFileGivesNoRecipientsAndTheDefaults) {
  EXPECT_TRUE(Addresses().empty());
  const TSMTPSettings smtp = EmailSMTPSettings();
  EXPECT_FALSE(smtp.UseOwnServer);
  EXPECT_EQ(smtp.Server, "");
  EXPECT_EQ(smtp.Port, 587);
  EXPECT_EQ(smtp.UserName, "");
  EXPECT_EQ(smtp.Password, "");
  EXPECT_EQ(EmailReportManager().SettingsFile(), QString::fromStdString(file.string()));
}

TEST_F(EmailReportSettingsTest, AMissingSectionIsSkippedAndTheNextSaveRenumbers) {
  UseFile("[General]\r\nEmailCount=3\r\n"
          "[Email3]\r\nAddress=c@x.ro\r\nXMLEndOfMonth=1\r\n"
          "[Email1]\r\nAddress=a@x.ro\r\nDailyZReport=1\r\n");
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"a@x.ro", "c@x.ro"}));

  TEmailReportManager::Persist();
  EXPECT_NE(Section("General").find("EmailCount=2\r\n"), std::string::npos);
  EXPECT_EQ(Written("Email1"),
            "[Email1]\r\nAddress=a@x.ro\r\nActive=1\r\nDailyZReport=1\r\nXMLEndOfMonth=0\r\n");
  EXPECT_EQ(Written("Email2"),
            "[Email2]\r\nAddress=c@x.ro\r\nActive=1\r\nDailyZReport=0\r\nXMLEndOfMonth=1\r\n");
  EXPECT_EQ(Section("Email3"), "");
}

TEST_F(EmailReportSettingsTest, OnlySectionsUpToTheCountWithAnAddressAreRead) {
  UseFile("[General]\r\nEmailCount=2\r\n"
          "[Email1]\r\nAddress=\r\nDailyZReport=1\r\n"
          "[Email01]\r\nAddress=zero@x.ro\r\n"
          "[email2]\r\nAddress=b@x.ro\r\n"
          "[Email3]\r\nAddress=c@x.ro\r\n");
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"b@x.ro"}));
}

TEST_F(EmailReportSettingsTest, AHugeCountReadsOnlyTheSectionsThatExist) {
  UseFile("[General]\r\nEmailCount=2147483647\r\n[Email7]\r\nAddress=g@x.ro\r\n");
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"g@x.ro"}));
}

struct FlagCase {
  const char* active;  // nullptr: key missing
  const char* daily;
  const char* monthly;
  bool inDaily;
  bool inMonthly;
};

TEST_F(EmailReportSettingsTest, ActiveAndReportFlagsDecideTheLists) {
  const FlagCase cases[] = {
      {"0", "1", "1", false, false},      // inactive: in neither list
      {nullptr, "1", "0", true, false},   // Active missing: true
      {"x", "1", "1", true, true},        // not an integer: missing, true
      {"1", "x", "7", false, true},       // flags: "x" missing (false), 7 true
      {"-1", "1", nullptr, true, false},  // any integer but 0 is true
      {"1", "0", "0", false, false},
  };
  for (const FlagCase& c : cases) {
    std::string section = "[Email1]\r\nAddress=a@x.ro\r\n";
    if (c.active) section += std::string("Active=") + c.active + "\r\n";
    if (c.daily) section += std::string("DailyZReport=") + c.daily + "\r\n";
    if (c.monthly) section += std::string("XMLEndOfMonth=") + c.monthly + "\r\n";
    UseFile("[General]\r\nEmailCount=1\r\n" + section);
    SCOPED_TRACE(section);
    EXPECT_EQ(TEmailReportManager::ActiveDailyZEmails(),
              c.inDaily ? QStringList{"a@x.ro"} : QStringList{});
    EXPECT_EQ(TEmailReportManager::ActiveMonthlyXMLEmails(),
              c.inMonthly ? QStringList{"a@x.ro"} : QStringList{});
  }
}

TEST_F(EmailReportSettingsTest, ListsKeepOrderAndRepeatsAndSkipEmptyAddresses) {
  UseFile("[General]\r\nEmailCount=3\r\n"
          "[Email1]\r\nAddress=b@x.ro\r\nDailyZReport=1\r\n"
          "[Email2]\r\nAddress=a@x.ro\r\nDailyZReport=1\r\nXMLEndOfMonth=1\r\n"
          "[Email3]\r\nAddress=b@x.ro\r\nDailyZReport=1\r\n");
  {
    auto items = EmailReportItems();
    TEmailReportItem& blank = TEmailReportManager::Add("");
    blank.DailyZReport = true;
    blank.XMLEndOfMonth = true;
  }
  EXPECT_EQ(TEmailReportManager::ActiveDailyZEmails(), (QStringList{"b@x.ro", "a@x.ro", "b@x.ro"}));
  EXPECT_EQ(TEmailReportManager::ActiveMonthlyXMLEmails(), QStringList{"a@x.ro"});
}

TEST_F(EmailReportSettingsTest, SmtpPortIsTheDefaultWhenMissingOrNotANumber) {
  for (const std::string port : {"", "SMTP_PORT=abc\r\n", "SMTP_PORT=\r\n", "SMTP_PORT=25x\r\n"}) {
    UseFile("[SMTP]\r\nSMTP_SERVER=mail.x.ro\r\n" + port);
    EXPECT_EQ(EmailSMTPSettings().Port, 587) << port;
  }
  UseFile("[SMTP]\r\nSMTP_USE_OWN_SERVER=1\r\nSMTP_SERVER=mail.x.ro\r\nSMTP_PORT=465\r\n"
          "SMTP_USER_NAME=u@x.ro\r\nSMTP_PASSWORD=s3cr=t;\r\n");
  const TSMTPSettings smtp = EmailSMTPSettings();
  EXPECT_TRUE(smtp.UseOwnServer);
  EXPECT_EQ(smtp.Server, "mail.x.ro");
  EXPECT_EQ(smtp.Port, 465);
  EXPECT_EQ(smtp.UserName, "u@x.ro");
  EXPECT_EQ(smtp.Password, "s3cr=t;");
}

TEST_F(EmailReportSettingsTest, SavingWithEveryRecipientRemovedLeavesNoSection) {
  UseFile("[General]\r\nEmailCount=2\r\n"
          "[Email1]\r\nAddress=a@x.ro\r\n[Email2]\r\nAddress=b@x.ro\r\n"
          "[Email50]\r\nAddress=old@x.ro\r\n[Email51]\r\nAddress=stale@x.ro\r\n");
  EmailReportItems()->clear();
  TEmailReportManager::Persist();
  EXPECT_NE(Section("General").find("EmailCount=0\r\n"), std::string::npos);
  for (int n = 1; n <= 50; ++n) EXPECT_EQ(Section("Email" + std::to_string(n)), "") << n;
  // Beyond the fifty sections a save clears, an old section stays; the
  // count keeps it from being read.
  EXPECT_EQ(Written("Email51"), "[Email51]\r\nAddress=stale@x.ro\r\n");
  TEmailReportManager::Reload();
  EXPECT_TRUE(Addresses().empty());
}

TEST_F(EmailReportSettingsTest, SaveLeavesEverythingElseAsItWas) {
  const std::string general =
      "[General]\r\nScanFolder=/srv/bonuri\r\n; note\r\nEmailCount=1\r\n"
      "EMAILSUBJECT=Rapoarte magazin 2\r\nHttpApiPort=4040\r\n";
  const std::string bankPos = "[BankPos_3]\r\nKind = Viva\r\nSerial=\xC8\x98" "abc\r\n\r\n";
  const std::string unknown = "[Altceva]\r\nno equals sign\r\nX=1\r\n";
  UseFile(general + bankPos + "[Email1]\r\nAddress=a@x.ro\r\n" + unknown +
          "[SMTP]\r\nSMTP_SERVER=mail.x.ro\r\nSMTP_PASSWORD=p@ss\r\nOther=drop\r\n");
  ::chmod(file.c_str(), 0644);

  TEmailReportManager::Persist();

  EXPECT_EQ(Section("General"), general);
  EXPECT_EQ(Section("BankPos_3"), bankPos);
  EXPECT_EQ(Section("Altceva"), unknown);
  EXPECT_EQ(Section("SMTP"),
            "[SMTP]\r\nSMTP_USE_OWN_SERVER=0\r\nSMTP_SERVER=mail.x.ro\r\nSMTP_PORT=587\r\n"
            "SMTP_USER_NAME=\r\nSMTP_PASSWORD=p@ss\r\n");
  EXPECT_EQ(FileText().rfind(kBom, 0), 0u);
  EXPECT_EQ(EmailReportManager().SubjectPrefix(), "Rapoarte magazin 2");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(EmailReportSettingsTest, TheSubjectPrefixIsWrittenEvenWhenTheFileHadNone) {
  UseFile("[General]\r\nEMAILSUBJECT=Prefix\r\n");
  WriteFileBytes(file, kBom + "[General]\r\nScanFolder=/x\r\n");
  TEmailReportManager::Reload();  // the key is gone: the prefix in memory stays
  TEmailReportManager::Persist();
  EXPECT_EQ(Written("General"), "[General]\r\nScanFolder=/x\r\nEmailCount=0\r\nEMAILSUBJECT=Prefix\r\n");
}

TEST_F(EmailReportSettingsTest, AddEmailIsActiveWithoutReportsAndUnsavedUntilPersist) {
  UseFile("[General]\r\nEmailCount=0\r\n");
  const std::string before = FileText();
  TEmailReportItem& item = TEmailReportManager::Add("n@x.ro");
  EXPECT_EQ(item.Address, "n@x.ro");
  EXPECT_TRUE(item.Active);
  EXPECT_FALSE(item.DailyZReport);
  EXPECT_FALSE(item.XMLEndOfMonth);
  EXPECT_EQ(FileText(), before);

  TEmailReportManager::Persist();
  EXPECT_EQ(Written("Email1"),
            "[Email1]\r\nAddress=n@x.ro\r\nActive=1\r\nDailyZReport=0\r\nXMLEndOfMonth=0\r\n");
}

TEST_F(EmailReportSettingsTest, ReloadReplacesTheList) {
  UseFile("[General]\r\nEmailCount=1\r\n[Email1]\r\nAddress=a@x.ro\r\n");
  TEmailReportManager::Add("unsaved@x.ro");
  WriteFileBytes(file, kBom + "[General]\r\nEmailCount=2\r\n[Email1]\r\nAddress=b@x.ro\r\n"
                              "[Email2]\r\nAddress=c@x.ro\r\n");
  TEmailReportManager::Reload();
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"b@x.ro", "c@x.ro"}));
}

TEST_F(EmailReportSettingsTest, AReaderWaitsWhileAnEditorHoldsTheList) {
  UseFile("[General]\r\nEmailCount=1\r\n[Email1]\r\nAddress=a@x.ro\r\nDailyZReport=1\r\n");
  std::future<QStringList> reader;
  {
    auto items = EmailReportItems();
    reader = std::async(std::launch::async, [] { return TEmailReportManager::ActiveDailyZEmails(); });
    // The reader cannot finish while the list is held, so it sees the
    // whole edit or none of it.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    (*items)[0]->Address = "half@x.ro";
    (*items)[0]->Address = "b@x.ro";
  }
  EXPECT_EQ(reader.get(), QStringList{"b@x.ro"});
}

TEST_F(EmailReportSettingsTest, AnUnreadableFileKeepsTheListAndSaveFailsNamingTheFile) {
  UseFile("[General]\r\nEmailCount=1\r\n[Email1]\r\nAddress=a@x.ro\r\n");
  fs::remove(file);
  fs::create_directory(file);  // a folder where the file should be
  EXPECT_THROW(TEmailReportManager::Reload(), EOSError);
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"a@x.ro"}));
  try {
    TEmailReportManager::Persist();
    ADD_FAILURE() << "the save went through";
  } catch (const std::exception& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.substr(text.size() - file.string().size() - 3), " (" + file.string() + ")");
  }
}

TEST_F(EmailReportSettingsTest, TheSharedManagerStartsEmptyWhenItsFileCannotBeRead) {
  fs::create_directory(file);
  EXPECT_TRUE(TEmailReportManager::ActiveDailyZEmails().isEmpty());
  const std::string log = ReadFileBytes(program.path() / "GeneralLog.txt");
  EXPECT_NE(log.find("The report e-mail settings cannot be read: "), std::string::npos);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
