#include "app/services/email/u_email_generator.h"

#include "app/foundation/u_event_store.h"
#include "app/services/email/u_email_constants.h"
#include "app/services/email/u_email_report_settings.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include "tests/support/qt_text.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {
namespace VORNAK_UNITY_ID {

const std::string kBom = "\xEF\xBB\xBF";

using testsupport::Q;

// A finished export of one month, as the mail sees it: its name and an
// archive written into its folder.
class TFakeMonthExport : public IXmlExportArchive {
 public:
  TFakeMonthExport(fs::path AFolder, int AMonth, int AYear)
      : Folder(std::move(AFolder)), Month(AMonth), Year(AYear) {}

  QString GetFriendlyExportName(const QString& APrefix) const override {
    return (APrefix.isEmpty() ? QStringLiteral("Export") : APrefix) +
           QStringLiteral(" XML %1 Luna %2").arg(Year).arg(Month, 2, 10, QLatin1Char('0'));
  }
  bool ZipFolderToFile(QString& AErrorMessage) override {
    ++ZipCalls;
    if (!ZipError.isEmpty()) {
      AErrorMessage = ZipError;
      return false;
    }
    ZipPath = Folder / (GetFriendlyExportName("Arhiva").toStdString() + ".zip");
    WriteFileBytes(ZipPath, "PK\x03\x04 archive of the month");
    return true;
  }
  QString GetResultedZipPath() const override { return Q(ZipPath); }

  fs::path Folder;
  int Month;
  int Year;
  QString ZipError;
  int ZipCalls = 0;
  fs::path ZipPath;
};

class EmailGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEventStoreForTesting();
    TEmailReportManager::FinalizeManager();
  }
  void TearDown() override {
    SetEmailGeneratorClock({});
    TEmailReportManager::FinalizeManager();
    ResetEventStoreForTesting();
  }

  void UseRecipients(const std::string& ASections, int ACount) {
    WriteFileBytes(program.path() / "settings.ini",
                   kBom + "[General]\r\nEmailCount=" + std::to_string(ACount) + "\r\n" + ASections);
    TEmailReportManager::Reload();
  }
  fs::path Job(const std::string& AName) const { return outbox / AName; }
  static std::set<std::string> Entries(const fs::path& AFolder) {
    std::set<std::string> names;
    if (!fs::exists(AFolder)) return names;
    for (const auto& entry : fs::directory_iterator(AFolder))
      names.insert(entry.path().filename().string());
    return names;
  }
  // A job text file without its byte-order mark (checked here).
  static std::string Text(const fs::path& AFile) {
    const std::string bytes = ReadFileBytes(AFile);
    EXPECT_EQ(bytes.rfind(kBom, 0), 0u) << AFile;
    return bytes.substr(std::min(bytes.size(), kBom.size()));
  }
  std::string EmailLog() const {
    const fs::path log = program.path() / "EmailLog.txt";
    return fs::exists(log) ? ReadFileBytes(log) : std::string();
  }

  testsupport::ScopedProgramFolder program;
  fs::path outbox = program.path() / "Mail" / "OutBox";
  fs::path tmp = program.path() / "Mail" / "Tmp";
};

const std::set<std::string> kCompleteJob = {"body.txt", "subject.txt", "destination.txt"};
const std::set<std::string> kCompleteJobWithAttachments = {"Attachments", "body.txt",
                                                           "subject.txt", "destination.txt"};

TEST_F(EmailGeneratorTest, FoldersLieInTheProgramFolderAndEndWithADelimiter) {
  const QString root = Q(program.path()) + "/Mail/";
  EXPECT_EQ(MailFolderPath(), root);
  EXPECT_EQ(OutBoxFolderPath(), root + "OutBox/");
  EXPECT_EQ(SentBoxFolderPath(), root + "SentBox/");
  EnsureMailFolders();
  EXPECT_EQ(Entries(program.path() / "Mail"), (std::set<std::string>{"OutBox", "SentBox"}));
}

TEST_F(EmailGeneratorTest, WritesExactlyTheFilesOfAJob) {
  const fs::path first = program.path() / "in" / "raport.pdf";
  const fs::path second = program.path() / "other" / "date.zip";
  fs::create_directories(first.parent_path());
  fs::create_directories(second.parent_path());
  WriteFileBytes(first, std::string("%PDF\0\x01\xFF", 7));
  WriteFileBytes(second, "PK zip");

  QString error;
  ASSERT_TRUE(GenerateEmail("Job 1", "Subiect ă", "Corp\r\nlinia 2", {" a@x.ro ", "", "b@x.ro"},
                            {Q(first), "  ", " " + Q(second) + " "}, error))
      << error.toStdString();
  EXPECT_EQ(error, "");
  EXPECT_EQ(Entries(Job("Job 1")), kCompleteJobWithAttachments);
  EXPECT_EQ(Text(Job("Job 1") / "body.txt"), "Corp\r\nlinia 2");
  EXPECT_EQ(Text(Job("Job 1") / "subject.txt"), "Subiect \xC4\x83");
  EXPECT_EQ(Text(Job("Job 1") / "destination.txt"), "a@x.ro\r\nb@x.ro");
  EXPECT_EQ(Entries(Job("Job 1") / "Attachments"),
            (std::set<std::string>{"raport.pdf", "date.zip"}));
  EXPECT_EQ(ReadFileBytes(Job("Job 1") / "Attachments" / "raport.pdf"),
            std::string("%PDF\0\x01\xFF", 7));
  EXPECT_EQ(ReadFileBytes(Job("Job 1") / "Attachments" / "date.zip"), "PK zip");
}

TEST_F(EmailGeneratorTest, AMissingAttachmentLeavesTheJobGuarded) {
  const fs::path missing = program.path() / "nu-exista.pdf";
  QString error;
  EXPECT_FALSE(GenerateEmail("Job", "S", "B", {"a@x.ro"}, {Q(missing)}, error));
  EXPECT_EQ(error, "GenerateEmail: attachment file not found: " + Q(missing));
  EXPECT_EQ(Entries(Job("Job")), (std::set<std::string>{"not_ready_to_send_yet.txt", "Attachments"}));
  EXPECT_EQ(Text(Job("Job") / "not_ready_to_send_yet.txt"), "Not all components ready");

  // A folder is not a file to attach either.
  EXPECT_FALSE(GenerateEmail("Job2", "S", "B", {"a@x.ro"}, {Q(program.path())}, error));
  EXPECT_EQ(error, "GenerateEmail: attachment file not found: " + Q(program.path()));
}

TEST_F(EmailGeneratorTest, RefusedCallsWriteNoFolder) {
  struct Case {
    QString name;
    QStringList destinations;
    QString message;
  };
  const Case cases[] = {
      {"Job", {"", "  ", "\t"}, "GenerateEmail: no destination email addresses provided."},
      {"Job", {}, "GenerateEmail: no destination email addresses provided."},
      {"", {"a@x.ro"}, "GenerateEmail: RelativeFolderName is empty."},
      {" \t", {"a@x.ro"}, "GenerateEmail: RelativeFolderName is empty."},
      {"a/b", {"a@x.ro"}, "GenerateEmail: RelativeFolderName is not a folder name: a/b"},
      {"..\\x", {"a@x.ro"}, "GenerateEmail: RelativeFolderName is not a folder name: ..\\x"},
      {"..", {"a@x.ro"}, "GenerateEmail: RelativeFolderName is not a folder name: .."},
      {".", {"a@x.ro"}, "GenerateEmail: RelativeFolderName is not a folder name: ."},
  };
  for (const Case& c : cases) {
    QString error;
    EXPECT_FALSE(GenerateEmail(c.name, "S", "B", c.destinations, {}, error));
    EXPECT_EQ(error, c.message);
  }
  EXPECT_FALSE(fs::exists(program.path() / "Mail"));
}

TEST_F(EmailGeneratorTest, AnExistingJobFolderIsReusedAndItsFilesOverwritten) {
  QString error;
  ASSERT_TRUE(GenerateEmail("Job", "Vechi", "Corp vechi mai lung", {"a@x.ro", "b@x.ro"}, {}, error));
  ASSERT_TRUE(GenerateEmail("Job", "Nou", "Corp", {"c@x.ro"}, {}, error));
  EXPECT_EQ(Entries(Job("Job")), kCompleteJob);
  EXPECT_EQ(Text(Job("Job") / "subject.txt"), "Nou");
  EXPECT_EQ(Text(Job("Job") / "body.txt"), "Corp");
  EXPECT_EQ(Text(Job("Job") / "destination.txt"), "c@x.ro");
}

TEST_F(EmailGeneratorTest, AFileErrorIsReportedWithItsTypeAndTheGuardStays) {
  fs::create_directories(Job("Job") / "body.txt");
  QString error;
  EXPECT_FALSE(GenerateEmail("Job", "S", "B", {"a@x.ro"}, {}, error));
  EXPECT_EQ(error, "GenerateEmail failed: EFileError: Is a directory (" +
                       Q(Job("Job") / "body.txt") + ")");
  EXPECT_TRUE(fs::exists(Job("Job") / "not_ready_to_send_yet.txt"));
}

TEST_F(EmailGeneratorTest, ZMailGoesToTheDailyRecipientsWithTheTextAttached) {
  UseRecipients("[Email1]\r\nAddress=a@x.ro\r\nDailyZReport=1\r\n"
                "[Email2]\r\nAddress=m@x.ro\r\nXMLEndOfMonth=1\r\n"
                "[Email3]\r\nAddress=b@x.ro\r\nDailyZReport=1\r\n",
                3);
  const QString text = "RAPORT Z\r\nTotal 12,50\r\nȘ";
  QString error;
  ASSERT_TRUE(GenerateZMail("RO123", 7, text, error)) << error.toStdString();
  const fs::path job = Job("Z_RO123_7");
  EXPECT_EQ(Entries(job), kCompleteJobWithAttachments);
  EXPECT_EQ(Text(job / "subject.txt"), "Raport Z 7 - RO123");
  EXPECT_EQ(Text(job / "body.txt"), text.toStdString());
  EXPECT_EQ(Text(job / "destination.txt"), "a@x.ro\r\nb@x.ro");
  EXPECT_EQ(Entries(job / "Attachments"), std::set<std::string>{"Z_7_RO123.txt"});
  EXPECT_EQ(Text(job / "Attachments" / "Z_7_RO123.txt"), text.toStdString());
  EXPECT_TRUE(Entries(tmp).empty());
  EXPECT_EQ(EmailLog(), "");
}

TEST_F(EmailGeneratorTest, ZMailWithoutDailyRecipientsIsLoggedAndLeavesNothing) {
  UseRecipients("[Email1]\r\nAddress=m@x.ro\r\nXMLEndOfMonth=1\r\nDailyZReport=1\r\nActive=0\r\n", 1);
  QString error;
  EXPECT_FALSE(GenerateZMail("RO123", 7, "text", error));
  EXPECT_EQ(error, "GenerateEmail: no destination email addresses provided.");
  EXPECT_FALSE(fs::exists(Job("Z_RO123_7")));
  EXPECT_TRUE(fs::exists(tmp));
  EXPECT_TRUE(Entries(tmp).empty());
  const std::string log = EmailLog();
  EXPECT_NE(log.find(" - GenerateZMail\r\nGenerateEmail: no destination email addresses provided.\r\n"),
            std::string::npos)
      << log;
}

TEST_F(EmailGeneratorTest, ZMailTextFileIsRemovedAlsoWhenTheJobFails) {
  UseRecipients("[Email1]\r\nAddress=a@x.ro\r\nDailyZReport=1\r\n", 1);
  fs::create_directories(Job("Z_RO123_8") / "subject.txt");
  QString error;
  EXPECT_FALSE(GenerateZMail("RO123", 8, "text", error));
  EXPECT_EQ(error.left(34), "GenerateEmail failed: EFileError: ");
  EXPECT_TRUE(Entries(tmp).empty());
  EXPECT_NE(EmailLog().find(" - GenerateZMail\r\nGenerateEmail failed: EFileError: "),
            std::string::npos);
}

const char kAutomaticBody[] =
    "\xC3\x8En ata\xC8\x99" "ament g\xC4\x83si\xC8\x9Bi exportul XML 2024 Luna 03 pentru casa de "
    "marcat cu seria: RO123\r\n\r\n Acest export este generat automat pentru c\xC4\x83 adresa "
    "dvs. a fost introdus\xC4\x83 de administratorul firmei \xC3\xAEn configur\xC4\x83rile locale "
    "din Vornak.\r\n Dac\xC4\x83 nu dori\xC8\x9Bi s\xC4\x83 primi\xC8\x9Bi aceste mesaje, lua\xC8\x9Bi "
    "legatura cu administratorul pentru a v\xC4\x83 sterge adresa din Vornak.";

class EmailExportMailTest : public EmailGeneratorTest {
 protected:
  void SetUp() override {
    EmailGeneratorTest::SetUp();
    fs::create_directories(exportFolder);
    WriteFileBytes(pdf, "%PDF A4200");
    UseRecipients("[Email1]\r\nAddress=z@x.ro\r\nDailyZReport=1\r\n"
                  "[Email2]\r\nAddress=m1@x.ro\r\nXMLEndOfMonth=1\r\n"
                  "[Email3]\r\nAddress=m2@x.ro\r\nXMLEndOfMonth=1\r\n",
                  3);
  }
  fs::path exportFolder = program.path() / "Temp_XML_Mail";
  fs::path pdf = exportFolder / "A4200_De_Semnat.p7b.pdf";
  TFakeMonthExport exporter{exportFolder, 3, 2024};
};

TEST_F(EmailExportMailTest, AutomaticMailGoesToTheMonthlyRecipients) {
  QString error;
  ASSERT_TRUE(GenerateXMLMail("RO123", exporter, Q(pdf), "", {"ignored@x.ro"}, true, error))
      << error.toStdString();
  const fs::path job = Job("Export XML 2024 Luna 03 RO123");
  EXPECT_EQ(Entries(job), kCompleteJobWithAttachments);
  EXPECT_EQ(Text(job / "subject.txt"), "Export XML 2024 Luna 03 RO123");
  EXPECT_EQ(Text(job / "destination.txt"), "m1@x.ro\r\nm2@x.ro");
  EXPECT_EQ(Text(job / "body.txt"), kAutomaticBody);
  EXPECT_EQ(Entries(job / "Attachments"),
            (std::set<std::string>{"Arhiva XML 2024 Luna 03.zip", "A4200_De_Semnat.p7b.pdf"}));
  EXPECT_EQ(ReadFileBytes(job / "Attachments" / "Arhiva XML 2024 Luna 03.zip"),
            ReadFileBytes(exporter.ZipPath));
  EXPECT_EQ(ReadFileBytes(job / "Attachments" / "A4200_De_Semnat.p7b.pdf"), "%PDF A4200");
}

TEST_F(EmailExportMailTest, ManualMailIsStampedAndGoesToTheGivenAddress) {
  SetEmailGeneratorClock([] { return QDateTime(QDate(2024, 4, 5), QTime(10, 30, 0, 999)); });
  QString error;
  ASSERT_TRUE(GenerateXMLMail("RO123", exporter, Q(pdf), "", {" contabil@x.ro "}, false, error))
      << error.toStdString();
  const fs::path job = Job("Export XML 2024 Luna 03 RO123 20240405_103000");
  EXPECT_EQ(Entries(job), kCompleteJobWithAttachments);
  EXPECT_EQ(Text(job / "subject.txt"), "Export XML 2024 Luna 03 RO123");
  EXPECT_EQ(Text(job / "destination.txt"), "contabil@x.ro");
  EXPECT_EQ(Text(job / "body.txt"),
            "\xC3\x8En ata\xC8\x99" "ament g\xC4\x83si\xC8\x9Bi exportul XML 2024 Luna 03 pentru "
            "casa de marcat cu seria: RO123");
}

TEST_F(EmailExportMailTest, AnA4200ErrorWithoutPdfEndsTheBodyAndOnlyTheArchiveGoes) {
  QString error;
  ASSERT_TRUE(GenerateXMLMail("RO123", exporter, "", "DUKIntegrator nu a generat declarația.",
                              {}, true, error))
      << error.toStdString();
  const fs::path job = Job("Export XML 2024 Luna 03 RO123");
  EXPECT_EQ(Text(job / "body.txt"),
            std::string(kAutomaticBody) +
                "\r\n\r\nDeclara\xC8\x9Bia A4200 nu a putut fi generat\xC4\x83:\r\n"
                "DUKIntegrator nu a generat declara\xC8\x9Bia.");
  EXPECT_EQ(Entries(job / "Attachments"), std::set<std::string>{"Arhiva XML 2024 Luna 03.zip"});
}

TEST_F(EmailExportMailTest, AZipFailureIsReturnedWithoutALogEntry) {
  exporter.ZipError = "Error creating zip \"x.zip\": disk full";
  QString error;
  EXPECT_FALSE(GenerateXMLMail("RO123", exporter, Q(pdf), "", {}, true, error));
  EXPECT_EQ(error, "Error creating zip \"x.zip\": disk full");
  EXPECT_FALSE(fs::exists(program.path() / "Mail"));
  EXPECT_EQ(EmailLog(), "");
}

TEST_F(EmailExportMailTest, AFailedJobIsLogged) {
  QString error;
  EXPECT_FALSE(GenerateXMLMail("RO123", exporter, Q(pdf), "", {}, false, error));
  EXPECT_EQ(error, "GenerateEmail: no destination email addresses provided.");
  EXPECT_NE(EmailLog().find(" - GenerateXMLMail\r\nGenerateEmail: no destination"),
            std::string::npos);
}

TEST_F(EmailGeneratorTest, NoZMailSaysTheMonthHadNoZReports) {
  UseRecipients("[Email1]\r\nAddress=m@x.ro\r\nXMLEndOfMonth=1\r\n", 1);
  QString error;
  ASSERT_TRUE(GenerateXMLNoZMail("RO123", 3, 2024, error)) << error.toStdString();
  const fs::path job = Job("Export XML 2024 Luna 03 RO123");
  EXPECT_EQ(Entries(job), kCompleteJob);
  EXPECT_EQ(Text(job / "subject.txt"),
            "Export XML 2024 Luna 03 RO123 - nu exist\xC4\x83 rapoarte Z");
  EXPECT_EQ(Text(job / "destination.txt"), "m@x.ro");
  EXPECT_EQ(Text(job / "body.txt"),
            "Luna 03.2024: nu exist\xC4\x83 rapoarte Z pentru casa de marcat cu seria: RO123\r\n\r\n"
            " Acest mesaj este generat automat pentru c\xC4\x83 adresa dvs. a fost introdus\xC4\x83 "
            "de administratorul firmei \xC3\xAEn configur\xC4\x83rile locale din Vornak.\r\n"
            " Dac\xC4\x83 nu dori\xC8\x9Bi s\xC4\x83 primi\xC8\x9Bi aceste mesaje, lua\xC8\x9Bi "
            "legatura cu administratorul pentru a v\xC4\x83 sterge adresa din Vornak.");
}

TEST_F(EmailExportMailTest, AnEmptySerialIsRefusedWithoutALogEntry) {
  QString error;
  EXPECT_FALSE(GenerateZMail(" ", 7, "t", error));
  EXPECT_EQ(error, "GenerateZMail: fiscal device serial number is empty.");
  EXPECT_FALSE(GenerateXMLMail("", exporter, Q(pdf), "", {}, true, error));
  EXPECT_EQ(error, "GenerateXMLMail: fiscal device serial number is empty.");
  EXPECT_FALSE(GenerateXMLNoZMail("\t", 3, 2024, error));
  EXPECT_EQ(error, "GenerateXMLNoZMail: fiscal device serial number is empty.");
  EXPECT_EQ(exporter.ZipCalls, 0);
  EXPECT_EQ(EmailLog(), "");
  EXPECT_FALSE(fs::exists(program.path() / "Mail"));
}

TEST_F(EmailExportMailTest, ASerialThatIsNoFileNameIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    QString serial;
    QString shown;
  };
  const Case cases[] = {
      {"AB/12", "AB\\x2F12"},
      {QString("A") + QChar(0x01) + "B", "A\\x01B"},
      {"A\\B", "A\\x5CB"},
      {QString("A") + QChar(0x7F), "A\\x7F"},
      {"..", ".."},
  };
  for (const Case& c : cases) {
    const QString problem = ": Numărul serial nu poate forma un nume de fișier: " + c.shown;
    QString error;
    EXPECT_FALSE(GenerateZMail(c.serial, 7, "t", error));
    EXPECT_EQ(error, "GenerateZMail" + problem);
    EXPECT_FALSE(GenerateXMLMail(c.serial, exporter, Q(pdf), "", {}, true, error));
    EXPECT_EQ(error, "GenerateXMLMail" + problem);
    EXPECT_FALSE(GenerateXMLNoZMail(c.serial, 3, 2024, error));
    EXPECT_EQ(error, "GenerateXMLNoZMail" + problem);
  }
  EXPECT_EQ(exporter.ZipCalls, 0);
  EXPECT_FALSE(fs::exists(program.path() / "Mail"));
  EXPECT_EQ(Entries(exportFolder), std::set<std::string>{"A4200_De_Semnat.p7b.pdf"});
  const std::string log = EmailLog();
  EXPECT_NE(log.find(" - GenerateZMail\r\nGenerateZMail: Num\xC4\x83rul serial nu poate forma un "
                     "nume de fi\xC8\x99ier: AB\\x2F12\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" - GenerateXMLMail\r\n"), std::string::npos);
  EXPECT_NE(log.find(" - GenerateXMLNoZMail\r\n"), std::string::npos);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
