// The tax-authority export against the device model: file names and
// contents, the events in order, the refusals, stop, and what a failed read
// or write leaves in the folder.
#include "driver/receipts/export_anaf.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/receipts/device_seam.h"
#include "tests/receipts/processing_events.h"
#include "tests/support/celdra_journal.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testreceipts::EventRecorder;
using testreceipts::RecordedEvent;
using testreceipts::U16;
using testsupport::CeldraDeviceState;
using testsupport::CeldraFrame;
using testsupport::ReadFileBytes;
using testsupport::Reply;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// The DER block the device hands out for a content.
std::string Der(const testsupport::celdra::Bytes& content) {
  std::string out = {'\x30', '\x82', static_cast<char>(content.size() >> 8), static_cast<char>(content.size() & 0xFF)};
  out.append(content.begin(), content.end());
  return out;
}
std::string DerOfZ(int z) { return Der(testsupport::SignedFileContent(z)); }
std::string DerOfRange(int first, int last) {
  testsupport::celdra::Bytes all;
  for (int z = first; z <= last; ++z) {
    const auto c = testsupport::SignedFileContent(z);
    all.insert(all.end(), c.begin(), c.end());
  }
  return Der(all);
}

class ExportAnafTest : public ::testing::Test {
 protected:
  ExportAnafTest() : exporter(&EventRecorder::Callback, [this]() -> FiscalDevice& { return model.device; }) {
    testsupport::InstallJournalHandlers(model.model);
    model.model.setHandler('`', [this](const CeldraFrame&, CeldraDeviceState&) { return Reply::Fields({serial}); });
    model.model.setHandler('a', [this](const CeldraFrame&, CeldraDeviceState&) {
      return Reply::Fields({fiscalCode, "4000123456", "1"});
    });
    model.model.setHandler('Z', [this](const CeldraFrame& f, CeldraDeviceState&) {
      const std::string which = f.data.substr(0, 1);
      const std::string date = f.data.substr(2);
      const auto it = zOfDate.find(date);
      int z = 0;
      if (it != zOfDate.end()) z = which == "1" ? it->second.first : it->second.second;
      return Reply::Fields({which, std::to_string(z)});
    });
    model.model.state().lastZNumber = 20;
    for (int z = 1; z <= 20; ++z) model.model.state().signedFiles[z] = testsupport::SignedFileContent(z);
  }
  ~ExportAnafTest() override { exporter.IRP8(); }

  std::u16string folder16() const { return U16(dir.path().string()); }
  std::u16string path(const std::string& name) const { return U16((dir.path() / name).string()); }
  std::u16string written(const std::string& name) const {
    return u"A fost generat fisierul: '" + path(name) + u" '!";
  }
  RecordedEvent started() const {
    return {EVENT_EXPORT_STARTED, u"Export Anaf initiat! Fisierele se vor genera in directorul: " + folder16()};
  }
  RecordedEvent finished() const {
    return {EVENT_EXPORT_FINISHED, u"Export-ul Anaf a fost finalizat cu succes! Fisierele sunt in directorul: " + folder16()};
  }

  // Runs an export by Z numbers to its end; the events it sent.
  std::vector<RecordedEvent> exportZ(int first, int last) {
    std::u16string message;
    EXPECT_TRUE(exporter.IRP7(folder16(), first, last, message));
    EXPECT_EQ(message, u"");
    return finish();
  }
  std::vector<RecordedEvent> finish() {
    // The thread clears the flag after its last event.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (exporter.running() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(exporter.running());
    exporter.IRP8();
    EXPECT_FALSE(exporter.running());
    EXPECT_FALSE(model.device.isBusy());
    return events.all();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  EventRecorder events;
  TempDir dir;
  testreceipts::ModelDevice model;
  std::string serial = "CD00012345";
  std::string fiscalCode = "RO1234567";
  std::map<std::string, std::pair<int, int>> zOfDate;
  ExportAnaf exporter;
};

TEST_F(ExportAnafTest, OneZReport) {
  const auto all = exportZ(12, 12);
  EXPECT_EQ(all, (std::vector<RecordedEvent>{started(),
                                             {EVENT_EXPORT_FILE_WRITTEN, written("A4203_CD00012345_RO1234567_12.p7b")},
                                             {EVENT_EXPORT_FILE_WRITTEN, written("A4200_CD00012345_RO1234567_12_12.p7b")},
                                             finished()}));
  EXPECT_EQ(ReadFileBytes(dir / "A4203_CD00012345_RO1234567_12.p7b"), DerOfZ(12));
  EXPECT_EQ(ReadFileBytes(dir / "A4200_CD00012345_RO1234567_12_12.p7b"), DerOfRange(12, 12));
  EXPECT_EQ(files().size(), 2u);  // no temporary file left
  // The signed files were read with the Z number four digits wide.
  const auto commands = model.commands();
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands[2].data, "JY;Z;0012");
  EXPECT_EQ(commands[3].data, "Jy;Z;0012;0012");
}

TEST_F(ExportAnafTest, RangeOfZReports) {
  const auto all = exportZ(3, 5);
  EXPECT_EQ(all, (std::vector<RecordedEvent>{started(),
                                             {EVENT_EXPORT_FILE_WRITTEN, written("A4203_CD00012345_RO1234567_3.p7b")},
                                             {EVENT_EXPORT_FILE_WRITTEN, written("A4203_CD00012345_RO1234567_4.p7b")},
                                             {EVENT_EXPORT_FILE_WRITTEN, written("A4203_CD00012345_RO1234567_5.p7b")},
                                             {EVENT_EXPORT_FILE_WRITTEN, written("A4200_CD00012345_RO1234567_3_5.p7b")},
                                             finished()}));
  EXPECT_EQ(ReadFileBytes(dir / "A4203_CD00012345_RO1234567_4.p7b"), DerOfZ(4));
  EXPECT_EQ(ReadFileBytes(dir / "A4200_CD00012345_RO1234567_3_5.p7b"), DerOfRange(3, 5));
}

TEST_F(ExportAnafTest, ByDates) {
  zOfDate = {{"010324", {7, 8}}, {"030324", {9, 10}}};
  std::u16string message;
  ASSERT_TRUE(exporter.IRP6(folder16(), u"010324", u"030324", message));
  const auto all = finish();
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[1], (RecordedEvent{EVENT_EXPORT_FILE_WRITTEN, written("A4203_CD00012345_RO1234567_7.p7b")}));
  EXPECT_EQ(all[4], (RecordedEvent{EVENT_EXPORT_FILE_WRITTEN, written("A4203_CD00012345_RO1234567_10.p7b")}));
  EXPECT_EQ(all[5], (RecordedEvent{EVENT_EXPORT_FILE_WRITTEN, written("A4200_CD00012345_RO1234567_7_10.p7b")}));
  EXPECT_EQ(all[6], finished());
  const auto commands = model.commands();
  EXPECT_EQ(commands[2].data, "1;010324");
  EXPECT_EQ(commands[3].data, "2;030324");
}

TEST_F(ExportAnafTest, DatesGivingWrongZNumbersAreRefused) {
  const std::pair<const char16_t*, const char16_t*> ranges[] = {
      {u"030324", u"010324"},  // last below first
      {u"010324", u"310324"},  // no Z on the end date
      {u"310324", u"030324"},  // none on the start date
  };
  zOfDate = {{"010324", {7, 8}}, {"030324", {9, 10}}};
  for (const auto& [start, end] : ranges) {
    EventRecorder fresh;
    std::u16string message;
    ASSERT_TRUE(exporter.IRP6(folder16(), start, end, message));
    EXPECT_EQ(finish(), (std::vector<RecordedEvent>{
                            started(), {EVENT_EXPORT_ERROR, u"Indecsii determinati pe baza datelor, incorecti!"}}));
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(ExportAnafTest, RefusalsBeforeTheThreadStarts) {
  struct Case {
    int first, last;
  };
  for (const Case c : {Case{5, 3}, Case{0, 3}, Case{-1, 3}, Case{0, 0}, Case{2, -1}}) {
    std::u16string message;
    EXPECT_FALSE(exporter.IRP7(folder16(), c.first, c.last, message)) << c.first << " " << c.last;
    EXPECT_EQ(message, u"Indecsii raport Z incorecti!");
    EXPECT_FALSE(exporter.running());
  }
  std::u16string message;
  const std::u16string missing = path("nu");
  EXPECT_FALSE(exporter.IRP7(missing, 1, 2, message));
  EXPECT_EQ(message, u"Exportul Anaf nu poate incepe! Directorul '" + missing + u"' nu exista!");
  message.clear();
  EXPECT_FALSE(exporter.IRP6(missing, u"010324", u"010324", message));
  EXPECT_EQ(message, u"Exportul Anaf nu poate incepe! Directorul '" + missing + u"' nu exista!");
  EXPECT_TRUE(events.all().empty());
  EXPECT_TRUE(model.commands().empty());
}

TEST_F(ExportAnafTest, BusyDeviceRefusesTheWholeExport) {
  ASSERT_TRUE(model.device.tryTakeBusy());
  std::u16string message;
  ASSERT_TRUE(exporter.IRP7(folder16(), 1, 2, message));
  EXPECT_TRUE(events.waitForCode(EVENT_EXPORT_ERROR));
  exporter.IRP8();
  EXPECT_EQ(events.all(), (std::vector<RecordedEvent>{
                              {EVENT_EXPORT_ERROR, u"Exportul Anaf nu poate fi efectuat! O alta operatiune ruleaza in paralel!"}}));
  EXPECT_TRUE(model.commands().empty());
  EXPECT_TRUE(model.device.isBusy());  // still the other operation's
  model.device.releaseBusy();
}

TEST_F(ExportAnafTest, StopEndsAfterTheCurrentFileWithoutSummary) {
  std::mutex mutex;
  std::condition_variable cv;
  bool reached = false;
  bool release = false;
  model.model.setHandler('|', [&](const CeldraFrame& f, CeldraDeviceState&) {
    if (f.data == "JY;Z;0002") {
      std::unique_lock<std::mutex> lock(mutex);
      reached = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    return Reply::Binary(testsupport::SignedFileContent(std::stoi(f.data.substr(5))));
  });
  std::u16string message;
  ASSERT_TRUE(exporter.IRP7(folder16(), 1, 10, message));
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return reached; }));
  }
  // A second export meanwhile is refused.
  EXPECT_FALSE(exporter.IRP7(folder16(), 1, 2, message));
  EXPECT_EQ(message, u"Exportul Anaf ruleaza deja!");

  auto stopped = std::async(std::launch::async, [&] { exporter.IRP8(); });
  while (!exporter.stopRequested()) std::this_thread::yield();
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    cv.notify_all();
  }
  stopped.get();
  EXPECT_EQ(events.all(), (std::vector<RecordedEvent>{started(),
                                                      {EVENT_EXPORT_FILE_WRITTEN, written("A4203_CD00012345_RO1234567_1.p7b")},
                                                      {EVENT_EXPORT_FILE_WRITTEN, written("A4203_CD00012345_RO1234567_2.p7b")},
                                                      {EVENT_EXPORT_STOPPED, u"Export-ul Anaf a fost intrerupt la cerere!"}}));
  EXPECT_EQ(files(), (std::vector<std::string>{"A4203_CD00012345_RO1234567_1.p7b", "A4203_CD00012345_RO1234567_2.p7b"}));
  EXPECT_FALSE(model.device.isBusy());
}

TEST_F(ExportAnafTest, SerialNumberOrFiscalCodeUnfitForAFileNameIsRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"CD/0001", "RO1"}, {"CD\\0001", "RO1"}, {"CD\t0001", "RO1"}, {"CD0001", "RO/1"}, {"CD0001", "RO\x1F"}};
  for (const auto& [s, f] : cases) {
    EventRecorder fresh;
    serial = s;
    fiscalCode = f;
    std::u16string message;
    ASSERT_TRUE(exporter.IRP7(folder16(), 1, 1, message));
    EXPECT_EQ(finish(), (std::vector<RecordedEvent>{
                            started(),
                            {EVENT_EXPORT_ERROR,
                             u"Exportul Anaf nu poate fi efectuat! Numarul serial sau codul fiscal citit de la casa de "
                             u"marcat contine caractere nepermise intr-un nume de fisier!"}}));
  }
  EXPECT_TRUE(files().empty());
}

TEST_F(ExportAnafTest, EachExportNamesFilesAfterTheDeviceItReads) {
  exportZ(1, 1);
  serial = "CD99999999";
  fiscalCode = "RO7654321";
  EventRecorder fresh;
  const auto all = exportZ(1, 1);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1], (RecordedEvent{EVENT_EXPORT_FILE_WRITTEN, written("A4203_CD99999999_RO7654321_1.p7b")}));
  EXPECT_EQ(files(), (std::vector<std::string>{"A4200_CD00012345_RO1234567_1_1.p7b",
                                               "A4200_CD99999999_RO7654321_1_1.p7b",
                                               "A4203_CD00012345_RO1234567_1.p7b",
                                               "A4203_CD99999999_RO7654321_1.p7b"}));
}

TEST_F(ExportAnafTest, ExistingFileIsReplaced) {
  WriteFileBytes(dir / "A4203_CD00012345_RO1234567_2.p7b", "old");
  const auto all = exportZ(2, 2);
  EXPECT_EQ(all.back(), finished());
  EXPECT_EQ(ReadFileBytes(dir / "A4203_CD00012345_RO1234567_2.p7b"), DerOfZ(2));
}

TEST_F(ExportAnafTest, FailedDeviceReadLeavesTheEarlierFileIntact) {
  WriteFileBytes(dir / "A4203_CD00012345_RO1234567_2.p7b", "old");
  model.model.state().signedFiles.erase(2);
  const auto all = exportZ(1, 3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1], (RecordedEvent{EVENT_EXPORT_FILE_WRITTEN, written("A4203_CD00012345_RO1234567_1.p7b")}));
  EXPECT_EQ(all[2].code, EVENT_EXPORT_ERROR);
  const std::u16string prefix = u"Eroare la apelul functiei Anaf_Z_Unic cu indexul: 2\r\n";
  EXPECT_EQ(all[2].text.substr(0, prefix.size()), prefix);
  EXPECT_GT(all[2].text.size(), prefix.size());  // the device's reason follows
  EXPECT_EQ(ReadFileBytes(dir / "A4203_CD00012345_RO1234567_2.p7b"), "old");
  EXPECT_EQ(files(), (std::vector<std::string>{"A4203_CD00012345_RO1234567_1.p7b", "A4203_CD00012345_RO1234567_2.p7b"}));
}

TEST_F(ExportAnafTest, FailedZWriteIsSkippedAndTheExportEndsWithErrors) {
  std::optional<testsupport::TFreshFileBlocker> blocker;
  blocker.emplace(dir.path(), ".A4203_CD00012345_RO1234567_2.p7b.tmp");
  const auto all = exportZ(1, 3);
  blocker.reset();
  EXPECT_EQ(all, (std::vector<RecordedEvent>{
                     started(),
                     {EVENT_EXPORT_FILE_WRITTEN, written("A4203_CD00012345_RO1234567_1.p7b")},
                     {EVENT_EXPORT_ERROR, u"Nu s-a putut crea noul fisier ANAF: '" +
                                       path("A4203_CD00012345_RO1234567_2.p7b") + u" '!"},
                     {EVENT_EXPORT_FILE_WRITTEN, written("A4203_CD00012345_RO1234567_3.p7b")},
                     {EVENT_EXPORT_FILE_WRITTEN, written("A4200_CD00012345_RO1234567_1_3.p7b")},
                     {EVENT_EXPORT_ERROR, u"Export-ul Anaf s-a incheiat cu erori! Fisierele generate sunt in directorul: " +
                                       folder16()}}));
  EXPECT_FALSE(fs::exists(dir / "A4203_CD00012345_RO1234567_2.p7b"));
}

// Whatever lies under a file's temporary name (here a folder, which cannot
// be taken away) is passed by: the file is written through another name,
// and the folder is left alone.
TEST_F(ExportAnafTest, SomethingInTheWayOfTheTemporaryNameDoesNotStopTheExport) {
  fs::create_directories(dir / ".A4203_CD00012345_RO1234567_2.p7b.tmp" / "x");
  const auto all = exportZ(1, 3);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[2], (RecordedEvent{EVENT_EXPORT_FILE_WRITTEN, written("A4203_CD00012345_RO1234567_2.p7b")}));
  EXPECT_TRUE(fs::exists(dir / "A4203_CD00012345_RO1234567_2.p7b"));
  EXPECT_TRUE(fs::is_directory(dir / ".A4203_CD00012345_RO1234567_2.p7b.tmp" / "x"));
}

TEST_F(ExportAnafTest, FileThatCannotBeReplacedEndsTheExport) {
  fs::create_directory(dir / "A4203_CD00012345_RO1234567_2.p7b");
  const auto all = exportZ(1, 3);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2], (RecordedEvent{EVENT_EXPORT_ERROR, u"Nu s-a putut sterge fisierul ANAF deja existent: '" +
                                                    path("A4203_CD00012345_RO1234567_2.p7b") + u" '!"}));
  EXPECT_FALSE(fs::exists(dir / ".A4203_CD00012345_RO1234567_2.p7b.tmp"));
}

TEST_F(ExportAnafTest, DeviceFailuresEndTheExportWithTheirTexts) {
  struct Case {
    const char* what;
    std::uint8_t command;
    bool byDates;
    std::u16string prefix;
  };
  const Case cases[] = {
      {"serial number", '`', false, u"Eroare la citirea numarului serial!\r\n"},
      {"fiscal code", 'a', false, u"Eroare la citirea codului fiscal!\r\n"},
      {"first Z of a date", 'Z', true, u"Eroare la apelul functiei ReadFirstZReportNumFromDate\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testreceipts::ModelDevice failing;
    testsupport::InstallJournalHandlers(failing.model);
    failing.model.setHandler('`', [](const CeldraFrame&, CeldraDeviceState&) { return Reply::Fields({"CD1"}); });
    failing.model.setHandler('a', [](const CeldraFrame&, CeldraDeviceState&) {
      return Reply::Fields({"RO1", "1", "1"});
    });
    failing.model.setHandler(c.command, [](const CeldraFrame&, CeldraDeviceState&) { return Reply::Ack('0', '2'); });
    ExportAnaf other(&EventRecorder::Callback, [&]() -> FiscalDevice& { return failing.device; });
    EventRecorder fresh;
    std::u16string message;
    ASSERT_TRUE(c.byDates ? other.IRP6(folder16(), u"010324", u"010324", message)
                          : other.IRP7(folder16(), 1, 1, message));
    ASSERT_TRUE(fresh.waitForCode(EVENT_EXPORT_ERROR));
    other.IRP8();
    const auto all = fresh.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].text.substr(0, c.prefix.size()), c.prefix);
    EXPECT_GT(all[1].text.size(), c.prefix.size());
  }
  // The summary file of a range the device does not know.
  model.model.state().signedFiles.clear();
  model.model.setHandler('|', [](const CeldraFrame& f, CeldraDeviceState&) {
    if (f.data.rfind("Jy", 0) == 0) return Reply::Ack('?', '0');
    return Reply::Binary(testsupport::SignedFileContent(1));
  });
  const auto all = exportZ(1, 1);
  ASSERT_EQ(all.size(), 3u);
  const std::u16string prefix = u"Eroare la apelul functiei Anaf_Z_Centralizator cu indecsii: 1 ,1\r\n";
  EXPECT_EQ(all[2].text.substr(0, prefix.size()), prefix);
}

TEST_F(ExportAnafTest, DeviceThatCannotBeMadeIsReported) {
  ExportAnaf broken(&EventRecorder::Callback, []() -> FiscalDevice& { throw std::runtime_error("fara port"); });
  std::u16string message;
  ASSERT_TRUE(broken.IRP7(folder16(), 1, 1, message));
  ASSERT_TRUE(events.waitForCode(EVENT_EXPORT_ERROR));
  broken.IRP8();
  EXPECT_EQ(events.all(), (std::vector<RecordedEvent>{{EVENT_EXPORT_ERROR, u"Eroare la exportul Anaf!fara port"}}));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
