// The report file of a receipt file and the processor's callback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "driver/receipts/command_decoder.h"
#include "driver/receipts/receipt_processor.h"
#include "driver/receipts/receipt_report.h"
#include "tests/receipts/device_seam.h"
#include "tests/receipts/receipt_settings_guard.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(ReceiptReportTest, EveryLineFeedIsStoredAsCrLf) {
  EXPECT_EQ(ReceiptReport::ReportBytes(true, "ignored"), "BONOK = 1\r\n");
  EXPECT_EQ(ReceiptReport::ReportBytes(false, ""), "BONOK = 0\r\r\n\r\n");
  EXPECT_EQ(ReceiptReport::ReportBytes(false, "a\r\nb\nc\xC8"), "BONOK = 0\r\r\na\r\r\nb\r\nc\xC8\r\n");
}

TEST(ReceiptReportTest, WritesUnderTheReceiptsNameAndReplacesAnOldReport) {
  testsupport::TempDir dir;
  const ReceiptReport report(U16(dir.path().string()));
  testsupport::WriteFileBytes(dir / "bon.txt", "an older, longer report");
  report.GenerateCurrentReceiptReport(u"bon.txt", false, "Eroare");
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "bon.txt"), "BONOK = 0\r\r\nEroare\r\n");
}

TEST(ReceiptReportTest, NothingIsWrittenWhereNoFileCanBe) {
  testsupport::TempDir dir;
  // A directory where the report should go: skipped without a word.
  std::filesystem::create_directory(dir / "bon.txt");
  ReceiptReport(U16(dir.path().string())).GenerateCurrentReceiptReport(u"bon.txt", true, "");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "bon.txt"));
  // A folder that does not exist, and a name without a UTF-8 form.
  ReceiptReport(U16((dir / "lipsa").string())).GenerateCurrentReceiptReport(u"bon.txt", true, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "lipsa"));
  const char16_t loneSurrogate[] = {u'x', 0xD800, 0};
  ReceiptReport(U16(dir.path().string())).GenerateCurrentReceiptReport(loneSurrogate, true, "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ReceiptReportTest, EmptyFolderWritesNothing) {
  testsupport::TempDir dir;
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ReceiptReport(u"").GenerateCurrentReceiptReport(u"raport_gol_test.txt", true, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_FALSE(std::filesystem::exists("/raport_gol_test.txt"));
  std::filesystem::current_path(before);
}

TEST(FileProcessorTest, FileNameIsTheLastComponent) {
  EXPECT_EQ(FileProcessor::FileName(u"/a/b/nf_1.txt"), u"nf_1.txt");
  EXPECT_EQ(FileProcessor::FileName(u"bon.txt"), u"bon.txt");
  EXPECT_EQ(FileProcessor::FileName(u"/a/b/"), u"");
}

TEST(FileProcessorTest, TellsWhichFileItReadTheReceiptFrom) {
  testreceipts::ReceiptSettingsGuard settings;
  CFG::IS_SIMULATION.set(1);
  testreceipts::ModelDevice device;
  CommandDecoder decoder;
  testsupport::TempDir dir;
  FileProcessor files(device.device, decoder, u"");
  std::string error, lastCommand, lastCommandHex, information;
  for (const char* name : {"bon.txt", "nf_bon.txt"}) {
    const std::filesystem::path path = dir / name;
    testsupport::WriteFileBytes(path, "Z^");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(files.LoadReceiptFromFile(U16(path.string()).c_str(), error, lastCommand, lastCommandHex, information))
        << error;
    ASSERT_TRUE(files.lastFileRead().has_value()) << name;
    EXPECT_EQ(*files.lastFileRead(), (FileIdentity{st.st_dev, st.st_ino})) << name;
  }
  // No file read: a missing one, a refused name, a text.
  EXPECT_FALSE(files.LoadReceiptFromFile(U16((dir / "missing").string()).c_str(), error, lastCommand, lastCommandHex,
                                         information));
  EXPECT_FALSE(files.lastFileRead().has_value());
  testsupport::WriteFileBytes(dir / "display_1", "Z^");
  EXPECT_FALSE(files.LoadReceiptFromFile(U16((dir / "display_1").string()).c_str(), error, lastCommand,
                                         lastCommandHex, information));
  EXPECT_FALSE(files.lastFileRead().has_value());
}

std::vector<std::pair<std::int32_t, std::u16string>> received;
void Record(std::int32_t event, const char16_t* text) { received.emplace_back(event, text); }

TEST(ReceiptProcessorTest, EventsReachOnlyARegisteredCallback) {
  testreceipts::ModelDevice device;
  CommandDecoder decoder;
  received.clear();
  const ReceiptProcessor silent(nullptr, device.device, decoder, u"");
  EXPECT_FALSE(silent.hasCallback());
  silent.Notify(EVENT_FILE_PROCESSED, u"x");
  EXPECT_TRUE(received.empty());
  const ReceiptProcessor host(&Record, device.device, decoder, u"");
  host.Notify(EVENT_MONITOR_STARTED, u"Procesare: Monitorizare director initiata: /tmp");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, 0);
  EXPECT_EQ(received[0].second, u"Procesare: Monitorizare director initiata: /tmp");
}

TEST(ReceiptProcessorTest, OutTextKeepsItsAddressWhileContentsFit) {
  OutText<char> text(4);
  const char* first = text.assign("abcd");
  EXPECT_EQ(text.assign("xy"), first);
  EXPECT_STREQ(first, "xy");
  const char* grown = text.assign("longer text");
  EXPECT_STREQ(grown, "longer text");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
