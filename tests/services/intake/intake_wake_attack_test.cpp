// Writers that the folder watch must not mistake for a whole file: whatever
// the events say, a receipt written in several steps is printed once, with
// all its lines. Each case leaves the file incomplete before a pass, and its
// writer writes the rest while the pass looks at the file the second time
// (within the 100 ms a writer is given to show itself); a pass that took the
// file at first sight would print it incomplete.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/scan_folder_watch.h"

#include "tests/services/intake/scan_fixture.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace {
namespace VORNAK_UNITY_ID {

using namespace scantest;
namespace fs = std::filesystem;

const std::string kHead = "S^Apa^500^2000^buc^A^1\r\n";
const std::string kTail = "S^Paine^250^1000^buc^B^1\r\nP^1^1250\r\n";

// Opens APath with AFlags, writes AText and closes it.
void WriteWith(const fs::path& APath, int AFlags, const std::string& AText) {
  const int fd = ::open(APath.c_str(), AFlags | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << APath;
  ASSERT_EQ(::write(fd, AText.data(), AText.size()), static_cast<ssize_t>(AText.size()));
  ASSERT_EQ(::close(fd), 0);
}

class IntakeWakeAttackTest : public ScanFixture {
 protected:
  void SetUp() override {
    ScanFixture::SetUp();
    fs::create_directories(scanDir);
    scanner = std::make_unique<TFolderScanThread>(&lock, device, 500, QStringLiteral("Bonuri"), history,
                                                  TFolderScanServices{post, toasts, nullptr, waits,
                                                                      std::make_shared<TNoPauseWatch>()});
    scanner->Initialize();
    scanner->RunPass();  // the watch begins; nothing there
  }

 public:
  // AWrite runs during the first second look of a pass, once.
  void DuringTheSecondLook(std::function<void()> AWrite) {
    waits->OnSleep = [done = false, AWrite = std::move(AWrite)](std::uint32_t AMs) mutable {
      if (AMs != 100 || done) return;
      done = true;
      AWrite();
    };
  }
  fs::path A() const { return scanDir / "a.txt"; }
  testsupport::TempDir outside;
};

struct TWriterCase {
  const char* name;
  // Leaves a.txt in the scan folder incomplete (its events queued).
  std::function<void(IntakeWakeAttackTest&)> begin;
  // Writes the rest: a.txt then holds kHead + kTail.
  std::function<void(IntakeWakeAttackTest&)> finish;
};

class WriterTest : public IntakeWakeAttackTest, public testing::WithParamInterface<TWriterCase> {};

TEST_P(WriterTest, AFileWrittenInStepsPrintsOnceWhole) {
  GetParam().begin(*this);
  DuringTheSecondLook([this] { GetParam().finish(*this); });
  Passes(4);
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Name, "a.txt");
  EXPECT_EQ(device->Prints[0].Content, QByteArray::fromStdString(kHead + kTail));
  EXPECT_FALSE(fs::exists(A()));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WriterTest,
    testing::Values(
        // A line at a time, each open closed before the next (as a script's
        // appends do): every close looks like the last.
        TWriterCase{"AppendsInSeveralOpens",
                    [](IntakeWakeAttackTest& t) { WriteWith(t.A(), O_CREAT | O_TRUNC, kHead); },
                    [](IntakeWakeAttackTest& t) { WriteWith(t.A(), O_APPEND, kTail); }},
        // Renamed in whole, then emptied by name and written again.
        TWriterCase{"TruncatedAfterItsRenameAndRewritten",
                    [](IntakeWakeAttackTest& t) {
                      testsupport::WriteFileBytes(t.scanDir / "a.tmp", "S^Vechi^1^1^buc^A^1\r\n");
                      fs::rename(t.scanDir / "a.tmp", t.A());
                      ASSERT_EQ(::truncate(t.A().c_str(), 0), 0);
                    },
                    [](IntakeWakeAttackTest& t) { WriteWith(t.A(), 0, kHead + kTail); }},
        // Linked into the folder while its writer, through its own name,
        // is between two writes.
        TWriterCase{"HardLinkedWhileBeingWritten",
                    [](IntakeWakeAttackTest& t) {
                      WriteWith(t.outside.path() / "a.part", O_CREAT | O_TRUNC, kHead);
                      fs::create_hard_link(t.outside.path() / "a.part", t.A());
                    },
                    [](IntakeWakeAttackTest& t) {
                      WriteWith(t.outside.path() / "a.part", O_APPEND, kTail);
                    }}),
    [](const testing::TestParamInfo<TWriterCase>& AInfo) { return std::string(AInfo.param.name); });

// Events lost to a full queue leave nothing known whole: a file renamed in
// whole, then emptied while the queue was full, is looked at twice.
TEST_F(IntakeWakeAttackTest, AfterTheQueueOverflowsNoFileIsTakenAtFirstSight) {
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  if (!(limitFile >> limit) || limit <= 0 || limit > 200000) GTEST_SKIP() << "queue limit unknown";
  testsupport::WriteFileBytes(scanDir / "a.tmp", "S^Vechi^1^1^buc^A^1\r\n");
  fs::rename(scanDir / "a.tmp", A());
  // Each empty file makes two events (creation and close): the queue fills.
  for (long i = 0; i < limit / 2 + 100; ++i) WriteWith(scanDir / ("f" + std::to_string(i) + ".tmp"), O_CREAT, "");
  ASSERT_EQ(::truncate(A().c_str(), 0), 0);  // its event is lost
  DuringTheSecondLook([this] { WriteWith(A(), 0, kHead + kTail); });
  Passes(3);
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Content, QByteArray::fromStdString(kHead + kTail));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
