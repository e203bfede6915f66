// The tax export over a scripted device: range setters, folder names, the
// Z-range and device-file runs with the "DailyXML" cache, the callbacks on
// the main thread, and the ZIP archive.
#include "app/services/tax_export/u_anaf_z_exporter.h"

#include "tests/foundation/qt_gtest_print.h"
#include "tests/services/tax_export/export_device_fake.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>

#include <zip.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include "tests/support/qt_text.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Q;

const QString kUnreachable = QStringLiteral("Folderul destinație nu există sau nu este accesibil.");

std::set<std::string> Entries(const fs::path& AFolder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(AFolder, ec)) names.insert(entry.path().filename().string());
  return names;
}

// What the callbacks received, in order, and whether each ran on the main
// thread.
struct TRecorder {
  std::vector<std::string> Events;
  std::vector<TAnafZExportProgress> Progress;
  std::vector<std::pair<int, QString>> Errors;
  std::vector<TAnafZExportCompletedKind> Completed;
  bool AllOnMainThread = true;

  void Attach(TAnafZExporter& AExporter) {
    AExporter.SetOnProgress([this](const TAnafZExportProgress& P) {
      Note();
      Progress.push_back(P);
      Events.push_back("progress " + std::to_string(P.Current) + "/" + std::to_string(P.LastExtractedIndex));
    });
    AExporter.SetOnError([this](int AZ, const QString& AMessage) {
      Note();
      Errors.emplace_back(AZ, AMessage);
      Events.push_back("error " + std::to_string(AZ));
    });
    AExporter.SetOnCompleted([this](TAnafZExportCompletedKind AKind) {
      Note();
      Completed.push_back(AKind);
      Events.push_back("completed " + std::to_string(static_cast<int>(AKind)));
    });
  }
  void Note() {
    if (QThread::currentThread() != testsupport::TestApplication().thread()) AllOnMainThread = false;
  }
};

class AnafZExporterTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::TestApplication(); }
  void TearDown() override { Settle(); }

  std::unique_ptr<TAnafZExporter> Manual(bool AIncludeSummary = true) {
    auto exporter = std::make_unique<TAnafZExporter>(Q(base), AIncludeSummary);
    exporter->SetFiscalDevice(device);
    recorder.Attach(*exporter);
    return exporter;
  }
  // Starts the run and waits for its completion; then lets every queued
  // call run, so nothing arrives later.
  void Run(TAnafZExporter& AExporter) {
    const size_t before = recorder.Completed.size();
    AExporter.Start();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return recorder.Completed.size() > before; }));
    Settle();
  }
  static void Settle() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  }
  fs::path Cache() const { return program.path() / "DailyXML"; }

  testsupport::ScopedProgramFolder program;
  testsupport::TempDir root;
  fs::path base = root.path() / "exports";
  std::shared_ptr<TExportDeviceFake> device = std::make_shared<TExportDeviceFake>();
  TRecorder recorder;
};

// ---- names ----

TEST_F(AnafZExporterTest, FolderAndArchiveNamesFollowTheRange) {
  struct TCase {
    const char* What;
    std::function<bool(TAnafZExporter&, QString&)> Set;
    QString Folder;
  };
  const std::vector<TCase> cases = {
      {"month", [](TAnafZExporter& e, QString& m) { return e.SetXMLRangeMonth(3, 2024, m); },
       QStringLiteral("XML 2024 Luna 03")},
      {"date range",
       [](TAnafZExporter& e, QString& m) {
         return e.SetXMLRangeDate(QDateTime(QDate(2024, 3, 1), QTime(0, 0)),
                                  QDateTime(QDate(2024, 3, 31), QTime(0, 0)), m);
       },
       QStringLiteral("XML Perioada_01.03.2024-31.03.2024")},
      {"Z interval", [](TAnafZExporter& e, QString& m) { return e.SetXMLRangeZ(10, 20, m); },
       QStringLiteral("XML Interval Z 10-20")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto exporter = Manual();
    QString message;
    ASSERT_TRUE(c.Set(*exporter, message)) << message.toStdString();
    EXPECT_EQ(exporter->GetFriendlyExportName(QString()), QStringLiteral("Export ") + c.Folder);
    EXPECT_EQ(exporter->GetFriendlyExportName(QStringLiteral("Arhiva")), QStringLiteral("Arhiva ") + c.Folder);
    ASSERT_TRUE(exporter->CreateDestinationFolder(message)) << message.toStdString();
    EXPECT_EQ(exporter->FinalDestinationFolder, Q(base / ("Export " + c.Folder.toStdString())));
    EXPECT_TRUE(fs::is_directory(base / ("Export " + c.Folder.toStdString())));
    ASSERT_TRUE(exporter->ZipFolderToFile(message)) << message.toStdString();
    EXPECT_EQ(exporter->GetResultedZipPath(),
              exporter->FinalDestinationFolder + "/Arhiva " + c.Folder + ".zip");
  }
  TAnafZExporter unset(Q(base), true);
  EXPECT_EQ(unset.GetFriendlyExportName(QString()), QStringLiteral("Export XML "));
  EXPECT_EQ(TAnafZExporter::XMLFileNameForZ(42), QStringLiteral("Z0042.p7b"));
  EXPECT_EQ(TAnafZExporter::XMLFileNameForZ(12345), QStringLiteral("Z12345.p7b"));
}

TEST_F(AnafZExporterTest, TotalStepsCountTheSummary) {
  TAnafZExporter with(Q(base), true), without(Q(base), false);
  QString message;
  ASSERT_TRUE(with.SetXMLRangeZ(5, 9, message));
  ASSERT_TRUE(without.SetXMLRangeZ(5, 9, message));
  EXPECT_EQ(with.TotalSteps(), 6);
  EXPECT_EQ(without.TotalSteps(), 5);
}

// ---- range setters ----

TEST_F(AnafZExporterTest, RangeSettersAnswerEachMessage) {
  const QDateTime march1(QDate(2024, 3, 1), QTime(0, 0));
  const QDateTime march31(QDate(2024, 3, 31), QTime(0, 0));
  auto datecs = [](TFiscalXMLFileArray AFiles) {
    auto d = std::make_shared<TExportDeviceFake>(TFiscalDeviceKind::fdkDatecs);
    d->Files = std::move(AFiles);
    return d;
  };
  auto celdra = [](int AStart, int AStop, QString AError = {}) {
    auto d = std::make_shared<TExportDeviceFake>();
    d->Range = {AStart, AStop};
    d->RangeError = AError;
    return d;
  };
  struct TCase {
    const char* What;
    std::shared_ptr<TExportDeviceFake> Device;
    std::function<bool(TAnafZExporter&, QString&)> Set;
    QString Message;
    bool NoZ;
  };
  const auto month = [](int m, int y) {
    return [m, y](TAnafZExporter& e, QString& msg) { return e.SetXMLRangeMonth(m, y, msg); };
  };
  const auto dates = [=](TAnafZExporter& e, QString& msg) { return e.SetXMLRangeDate(march1, march31, msg); };
  const auto zs = [](int a, int b) {
    return [a, b](TAnafZExporter& e, QString& msg) { return e.SetXMLRangeZ(a, b, msg); };
  };
  const std::vector<TCase> cases = {
      {"month without device", nullptr, month(3, 2024), "Fiscal device is not assigned.", false},
      {"month 13", nullptr, month(13, 2024), "Month must be between 1 and 12.", false},
      {"year 1800", celdra(1, 2), month(3, 1800), "Year must be between 1900 and 9999.", false},
      {"month, first Z 0", celdra(0, 4), month(3, 2024), "Nu există rapoarte Z în luna 03.2024", true},
      {"month, last Z below first", celdra(7, 3), month(3, 2024), "Nu există rapoarte Z în luna 03.2024", true},
      {"month, device fails", celdra(1, 2, "Casa de marcat nu răspunde"), month(3, 2024),
       "Casa de marcat nu răspunde", false},
      {"dates without device", nullptr, dates, "Fiscal device is not assigned.", false},
      {"dates without Z", celdra(0, 0), dates, "Nu există rapoarte Z în perioada 01.03.2024 - 31.03.2024", true},
      {"Datecs month with only a summary", datecs({{"/d/s", "S.p7b", true}}), month(3, 2024),
       "Nu există rapoarte Z în luna 03.2024", true},
      {"Z 5-4 without device", nullptr, zs(5, 4), "Intervalul de Z-uri este incorect", false},
      {"Z 0-3 without device", nullptr, zs(0, 3), "Intervalul de Z-uri este incorect", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TAnafZExporter exporter(Q(base), true);
    exporter.SetFiscalDevice(c.Device);
    QString message = QStringLiteral("old");
    EXPECT_FALSE(c.Set(exporter, message));
    EXPECT_EQ(message, c.Message);
    EXPECT_EQ(exporter.NoZReportsInRange(), c.NoZ);
    EXPECT_EQ(exporter.XMLRangeType(), TXMLRangeType::XMLRangeNotSet);
    if (c.Device) {
      EXPECT_TRUE(c.Device->LockHeldInEveryCall());
    }
  }

  // A Datecs device whose list cannot be read: its message.
  auto failing = datecs({});
  failing->ListError = QStringLiteral("Eroare listă");
  TAnafZExporter exporter(Q(base), true);
  exporter.SetFiscalDevice(failing);
  QString message;
  EXPECT_FALSE(exporter.SetXMLRangeDate(march1, march31, message));
  EXPECT_EQ(message, QStringLiteral("Eroare listă"));
}

TEST_F(AnafZExporterTest, RangeSettersResolveTheRangeOnTheDevice) {
  device->Range = {12, 40};
  TAnafZExporter exporter(Q(base), true);
  exporter.SetFiscalDevice(device);
  QString message;
  ASSERT_TRUE(exporter.SetXMLRangeMonth(2, 2024, message));
  EXPECT_TRUE(message.isEmpty());
  EXPECT_EQ(exporter.StartZ(), 12);
  EXPECT_EQ(exporter.StopZ(), 40);
  EXPECT_EQ(exporter.XMLRangeType(), TXMLRangeType::MonthRange);
  EXPECT_EQ(device->CallsOf("range"), std::vector<std::string>{"01.02.2024-29.02.2024"});
  EXPECT_TRUE(device->LockHeldInEveryCall());

  // A Datecs-family device gives its own file list: positions, not Z numbers.
  auto datecs = std::make_shared<TExportDeviceFake>(TFiscalDeviceKind::fdkDatecs);
  datecs->Files = {{"/a", "A.p7b", false}, {"/s", "S.p7b", true}, {"/b", "B.p7b", false}};
  exporter.SetFiscalDevice(datecs);
  ASSERT_TRUE(exporter.SetXMLRangeDate(QDateTime(QDate(2024, 3, 2), QTime(0, 0)),
                                       QDateTime(QDate(2024, 3, 9), QTime(0, 0)), message));
  EXPECT_EQ(exporter.StartZ(), 1);
  EXPECT_EQ(exporter.StopZ(), 2);
  EXPECT_EQ(exporter.XMLRangeType(), TXMLRangeType::DateRange);
  EXPECT_EQ(datecs->CallsOf("list"), std::vector<std::string>{"02.03.2024-09.03.2024"});
  EXPECT_TRUE(datecs->CallsOf("range").empty());
  EXPECT_TRUE(datecs->LockHeldInEveryCall());
}

// A setter that fails leaves no range behind: the month of the failed call
// must not name a run over the Z numbers of an earlier one.
TEST_F(AnafZExporterTest, AFailedSetterLeavesNoRangeToStart) {
  auto exporter = Manual();
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(5, 6, message));
  device->Range = {0, 0};
  EXPECT_FALSE(exporter->SetXMLRangeMonth(3, 2024, message));
  exporter->Start();
  ASSERT_EQ(recorder.Errors.size(), 1u);
  EXPECT_EQ(recorder.Errors[0], std::make_pair(-1, QStringLiteral("XMLRangeNotSet")));
  Settle();
  EXPECT_TRUE(recorder.Completed.empty());
  EXPECT_TRUE(device->CallsOf("z").empty());
}

// ---- Start ----

TEST_F(AnafZExporterTest, StartWithoutRangeReportsAtOnceWithoutCompletion) {
  auto exporter = Manual();
  exporter->Start();
  // Before Start returned, on this (the main) thread.
  EXPECT_EQ(recorder.Events, std::vector<std::string>{"error -1"});
  EXPECT_EQ(recorder.Errors[0].second, QStringLiteral("XMLRangeNotSet"));
  Settle();
  EXPECT_TRUE(recorder.Completed.empty());
  EXPECT_TRUE(recorder.AllOnMainThread);
  EXPECT_FALSE(fs::exists(base));
}

TEST_F(AnafZExporterTest, AFileInTheWayOfTheBaseFolderIsReportedAtStart) {
  fs::create_directories(root.path());
  WriteFileBytes(base, "a file, not a folder");
  auto exporter = Manual();
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(5, 5, message));
  exporter->Start();
  ASSERT_EQ(recorder.Errors.size(), 1u);
  EXPECT_EQ(recorder.Errors[0].first, -1);
  const QString prefix = QStringLiteral("CreateDestinationFolder: ") + kUnreachable + QStringLiteral("\r\n");
  EXPECT_TRUE(recorder.Errors[0].second.startsWith(prefix)) << recorder.Errors[0].second.toStdString();
  EXPECT_GT(recorder.Errors[0].second.size(), prefix.size());  // the system's reason
  Settle();
  EXPECT_TRUE(recorder.Completed.empty());
  EXPECT_TRUE(device->Calls().empty());
  EXPECT_EQ(ReadFileBytes(base), "a file, not a folder");
}

// ---- Z-range run ----

TEST_F(AnafZExporterTest, OneZWithTheSummaryReportsEachStepTwice) {
  auto exporter = Manual();
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(5, 5, message));
  Run(*exporter);

  const QString folder = Q(base / "Export XML Interval Z 5-5");
  EXPECT_EQ(exporter->FinalDestinationFolder, folder);
  const QString zPath = folder + "/CE000123_Z0005.p7b";
  const QString summaryPath = folder + "/Perioada_raportare.p7b";
  struct TExpected {
    int Current, ZNumber, LastExtractedIndex;
    QString FilePath;
    bool Summary;
  };
  const std::vector<TExpected> expected = {
      {0, 5, 0, zPath, false}, {0, 5, 1, zPath, false},
      {1, 6, 1, summaryPath, true}, {1, 6, 2, summaryPath, true}};
  ASSERT_EQ(recorder.Progress.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const TAnafZExportProgress& p = recorder.Progress[i];
    EXPECT_EQ(p.Current, expected[i].Current);
    EXPECT_EQ(p.ZNumber, expected[i].ZNumber);
    EXPECT_EQ(p.LastExtractedIndex, expected[i].LastExtractedIndex);
    EXPECT_EQ(p.FilePath, expected[i].FilePath);
    EXPECT_EQ(p.IsCentralizator, expected[i].Summary);
    EXPECT_EQ(p.Total, 2);
    EXPECT_TRUE(p.FileName.isEmpty());
  }
  EXPECT_EQ(recorder.Completed, std::vector<TAnafZExportCompletedKind>{TAnafZExportCompletedKind::ekSuccess});
  EXPECT_TRUE(recorder.Errors.empty());
  EXPECT_TRUE(recorder.AllOnMainThread);
  EXPECT_FALSE(exporter->IsRunning());

  const fs::path out = base / "Export XML Interval Z 5-5";
  EXPECT_EQ(Entries(out), (std::set<std::string>{"CE000123_Z0005.p7b", "Perioada_raportare.p7b"}));
  EXPECT_EQ(ReadFileBytes(out / "CE000123_Z0005.p7b"), device->ZBytes(5));
  EXPECT_EQ(ReadFileBytes(out / "Perioada_raportare.p7b"), TExportDeviceFake::SummaryBytes(5, 5));
  // The Z is cached under the device's name; the summary never is.
  EXPECT_EQ(Entries(Cache()), std::set<std::string>{"CE000123_Z0005.p7b"});
  EXPECT_EQ(ReadFileBytes(Cache() / "CE000123_Z0005.p7b"), device->ZBytes(5));
  EXPECT_EQ(device->CallsOf("z"), std::vector<std::string>{"5"});
  EXPECT_EQ(device->CallsOf("summary"), std::vector<std::string>{"5-5"});
  // The name asked for the progress report and for the fetch, both under the lock.
  EXPECT_EQ(device->CallsOf("name"), (std::vector<std::string>{"5", "5"}));
  EXPECT_TRUE(device->LockHeldInEveryCall());
}

TEST_F(AnafZExporterTest, ACachedZIsCopiedWithoutAskingTheDevice) {
  fs::create_directories(Cache());
  WriteFileBytes(Cache() / "CE000123_Z0007.p7b", "cached Z7");
  auto exporter = Manual(false);
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(6, 7, message));
  Run(*exporter);
  EXPECT_EQ(recorder.Completed.back(), TAnafZExportCompletedKind::ekSuccess);
  const fs::path out = base / "Export XML Interval Z 6-7";
  EXPECT_EQ(ReadFileBytes(out / "CE000123_Z0007.p7b"), "cached Z7");
  EXPECT_EQ(ReadFileBytes(out / "CE000123_Z0006.p7b"), device->ZBytes(6));
  EXPECT_EQ(device->CallsOf("z"), std::vector<std::string>{"6"});
  EXPECT_EQ(Entries(out), (std::set<std::string>{"CE000123_Z0006.p7b", "CE000123_Z0007.p7b"}));
}

TEST_F(AnafZExporterTest, WithoutADeviceOnlyCachedFilesCanBeExported) {
  fs::create_directories(Cache());
  WriteFileBytes(Cache() / "Z0003.p7b", "cached Z3");
  auto exporter = Manual(false);
  exporter->SetFiscalDevice(nullptr);
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(3, 4, message));
  Run(*exporter);
  EXPECT_EQ(ReadFileBytes(base / "Export XML Interval Z 3-4" / "Z0003.p7b"), "cached Z3");
  ASSERT_EQ(recorder.Errors.size(), 1u);
  EXPECT_EQ(recorder.Errors[0], std::make_pair(4, QStringLiteral("Fiscal device is not assigned.")));
  EXPECT_EQ(recorder.Completed, std::vector<TAnafZExportCompletedKind>{TAnafZExportCompletedKind::ekFailed});
  EXPECT_EQ(recorder.Events, (std::vector<std::string>{"progress 0/0", "progress 0/1", "progress 1/1",
                                                       "error 4", "completed 2"}));
}

TEST_F(AnafZExporterTest, ADeviceFailureStopsTheRunAndKeepsEarlierFiles) {
  device->ZErrors[6] = QStringLiteral("Jurnalul nu poate fi citit");
  auto exporter = Manual();
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(5, 7, message));
  Run(*exporter);
  EXPECT_EQ(recorder.Events, (std::vector<std::string>{"progress 0/0", "progress 0/1", "progress 1/1",
                                                       "error 6", "completed 2"}));
  EXPECT_EQ(recorder.Errors[0].second, QStringLiteral("Jurnalul nu poate fi citit"));
  const fs::path out = base / "Export XML Interval Z 5-7";
  EXPECT_EQ(Entries(out), std::set<std::string>{"CE000123_Z0005.p7b"});
  EXPECT_EQ(Entries(Cache()), std::set<std::string>{"CE000123_Z0005.p7b"});
  EXPECT_EQ(device->CallsOf("z"), (std::vector<std::string>{"5", "6"}));
  EXPECT_TRUE(device->CallsOf("summary").empty());
}

TEST_F(AnafZExporterTest, AFailingSummaryIsReportedWithTheLastZPlusOne) {
  device->SummaryError = QStringLiteral("Centralizatorul nu poate fi citit");
  auto exporter = Manual();
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(5, 6, message));
  Run(*exporter);
  ASSERT_EQ(recorder.Errors.size(), 1u);
  EXPECT_EQ(recorder.Errors[0], std::make_pair(7, QStringLiteral("Centralizatorul nu poate fi citit")));
  EXPECT_EQ(recorder.Completed, std::vector<TAnafZExportCompletedKind>{TAnafZExportCompletedKind::ekFailed});
  EXPECT_EQ(Entries(base / "Export XML Interval Z 5-6"),
            (std::set<std::string>{"CE000123_Z0005.p7b", "CE000123_Z0006.p7b"}));
}

// A device that cannot name the file gets the name "Z%.4d.p7b", which every
// device shares: that step neither reads nor fills the cache.
TEST_F(AnafZExporterTest, TheFallbackNameNeverTouchesTheCache) {
  fs::create_directories(Cache());
  WriteFileBytes(Cache() / "Z0042.p7b", "another device's Z42");
  device->NameFails = true;
  auto exporter = Manual(false);
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(42, 43, message));
  Run(*exporter);
  EXPECT_EQ(recorder.Completed.back(), TAnafZExportCompletedKind::ekSuccess);
  const fs::path out = base / "Export XML Interval Z 42-43";
  EXPECT_EQ(ReadFileBytes(out / "Z0042.p7b"), device->ZBytes(42));
  EXPECT_EQ(ReadFileBytes(out / "Z0043.p7b"), device->ZBytes(43));
  EXPECT_EQ(device->CallsOf("z"), (std::vector<std::string>{"42", "43"}));
  EXPECT_EQ(Entries(Cache()), std::set<std::string>{"Z0042.p7b"});
  EXPECT_EQ(ReadFileBytes(Cache() / "Z0042.p7b"), "another device's Z42");
}

TEST_F(AnafZExporterTest, ACacheThatCannotTakeTheFileDoesNotFailTheExport) {
  fs::create_directories(Cache());
  {
    testsupport::TFreshFileBlocker blocker(Cache(), "CE000123_Z0005.p7b.tmp");
    auto exporter = Manual(false);
    QString message;
    ASSERT_TRUE(exporter->SetXMLRangeZ(5, 6, message));
    Run(*exporter);
  }
  EXPECT_EQ(recorder.Completed.back(), TAnafZExportCompletedKind::ekSuccess);
  EXPECT_TRUE(recorder.Errors.empty());
  EXPECT_EQ(ReadFileBytes(base / "Export XML Interval Z 5-6" / "CE000123_Z0005.p7b"), device->ZBytes(5));
  EXPECT_FALSE(fs::exists(Cache() / "CE000123_Z0005.p7b"));
  EXPECT_EQ(ReadFileBytes(Cache() / "CE000123_Z0006.p7b"), device->ZBytes(6));
  EXPECT_EQ(Entries(Cache()), (std::set<std::string>{"CE000123_Z0006.p7b"}));
}

// A cache entry that cannot be read (here a folder) is a miss: the device
// is asked, and the export folder never holds a ".tmp" left from the copy.
TEST_F(AnafZExporterTest, AnUnreadableCacheEntryIsAMiss) {
  fs::create_directories(Cache() / "CE000123_Z0005.p7b");
  auto exporter = Manual(false);
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(5, 5, message));
  Run(*exporter);
  EXPECT_EQ(recorder.Completed.back(), TAnafZExportCompletedKind::ekSuccess);
  EXPECT_EQ(device->CallsOf("z"), std::vector<std::string>{"5"});
  EXPECT_EQ(Entries(base / "Export XML Interval Z 5-5"), std::set<std::string>{"CE000123_Z0005.p7b"});
}

// ---- cancel, a second Start, running state ----

// Holds the device inside one fetch until the test lets it go.
struct TGate {
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Inside = false;
  bool Open = false;
  void Enter() {
    std::unique_lock lock(Mutex);
    Inside = true;
    Changed.notify_all();
    Changed.wait(lock, [&] { return Open; });
  }
  void Release() {
    std::lock_guard lock(Mutex);
    Open = true;
    Changed.notify_all();
  }
  bool IsInside() {
    std::lock_guard lock(Mutex);
    return Inside;
  }
};

TEST_F(AnafZExporterTest, CancelDuringTheThirdFileStopsBeforeTheFourth) {
  TGate gate;
  device->BeforeFetch = [&](int AZ) {
    if (AZ == 3) gate.Enter();
  };
  auto exporter = Manual();
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(1, 5, message));
  exporter->Start();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return gate.IsInside(); }));
  EXPECT_TRUE(exporter->IsRunning());
  exporter->Start();  // running: nothing happens
  exporter->Cancel();
  gate.Release();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return !recorder.Completed.empty(); }));
  Settle();
  EXPECT_EQ(recorder.Completed, std::vector<TAnafZExportCompletedKind>{TAnafZExportCompletedKind::ekCancelled});
  EXPECT_TRUE(recorder.Errors.empty());
  EXPECT_EQ(recorder.Progress.back().LastExtractedIndex, 3);
  EXPECT_EQ(device->CallsOf("z"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(device->CallsOf("summary").empty());
  EXPECT_EQ(Entries(base / "Export XML Interval Z 1-5"),
            (std::set<std::string>{"CE000123_Z0001.p7b", "CE000123_Z0002.p7b", "CE000123_Z0003.p7b"}));
  EXPECT_FALSE(exporter->IsRunning());

  // The exporter can run again once the run has ended.
  device->BeforeFetch = nullptr;
  Run(*exporter);
  EXPECT_EQ(recorder.Completed.back(), TAnafZExportCompletedKind::ekSuccess);
  EXPECT_EQ(recorder.Completed.size(), 2u);
}

TEST_F(AnafZExporterTest, AnExporterDestroyedDuringARunStopsItSilently) {
  TGate gate;
  device->BeforeFetch = [&](int AZ) {
    if (AZ == 2) gate.Enter();
  };
  auto exporter = Manual(false);
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(1, 4, message));
  exporter->Start();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return gate.IsInside(); }));
  const size_t seen = recorder.Events.size();
  exporter.reset();
  gate.Release();
  Settle();
  EXPECT_EQ(device->CallsOf("z"), (std::vector<std::string>{"1", "2"}));
  // Nothing reached the callbacks after the exporter went away.
  EXPECT_EQ(recorder.Events.size(), seen);
  EXPECT_TRUE(recorder.Completed.empty());
}

// ---- the callbacks ----

TEST_F(AnafZExporterTest, CallbacksRunOnTheMainThreadInTheOrderRaised) {
  device->ZErrors[3] = QStringLiteral("refuzat");
  auto exporter = Manual();
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(1, 3, message));
  Run(*exporter);
  EXPECT_TRUE(recorder.AllOnMainThread);
  EXPECT_EQ(recorder.Events, (std::vector<std::string>{"progress 0/0", "progress 0/1", "progress 1/1",
                                                       "progress 1/2", "progress 2/2", "error 3",
                                                       "completed 2"}));
}

// ---- the export folder ----

TEST_F(AnafZExporterTest, ASecondExportOfTheSameRangeRebuildsItsFolder) {
  auto exporter = Manual(false);
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(5, 5, message));
  Run(*exporter);
  const fs::path out = base / "Export XML Interval Z 5-5";
  WriteFileBytes(out / "left over.p7b", "from before");
  fs::create_directories(out / "sub");
  const fs::path outside = root.path() / "outside.txt";
  WriteFileBytes(outside, "keep me");
  fs::create_symlink(outside, out / "link.p7b");
  WriteFileBytes(base / "other.txt", "the base folder is never emptied");

  Run(*exporter);
  EXPECT_EQ(recorder.Completed.size(), 2u);
  EXPECT_EQ(Entries(out), std::set<std::string>{"CE000123_Z0005.p7b"});
  EXPECT_EQ(ReadFileBytes(outside), "keep me");
  EXPECT_EQ(ReadFileBytes(base / "other.txt"), "the base folder is never emptied");
}

TEST_F(AnafZExporterTest, EachAutomaticRunStartsFromAnEmptyTempMailFolder) {
  auto exporter = TAnafZExporter::CreateAutomatic();
  exporter->SetFiscalDevice(device);
  recorder.Attach(*exporter);
  EXPECT_TRUE(exporter->AutomaticExport());
  EXPECT_TRUE(exporter->BasePath().isEmpty());
  device->Range = {8, 9};
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeMonth(4, 2024, message)) << message.toStdString();
  const fs::path temp = program.path() / "Temp_XML_Mail";
  fs::create_directories(temp / "old");
  WriteFileBytes(temp / "Z0001.p7b", "an older export");
  Run(*exporter);
  EXPECT_EQ(exporter->FinalDestinationFolder, Q(temp));
  // The automatic export always carries the summary.
  EXPECT_EQ(Entries(temp), (std::set<std::string>{"CE000123_Z0008.p7b", "CE000123_Z0009.p7b",
                                                  "Perioada_raportare.p7b"}));
  ASSERT_TRUE(exporter->ZipFolderToFile(message)) << message.toStdString();
  EXPECT_EQ(exporter->GetResultedZipPath(), Q(temp) + "/Arhiva XML 2024 Luna 04.zip");

  WriteFileBytes(temp / "stray.p7b", "stray");
  Run(*exporter);
  EXPECT_EQ(Entries(temp), (std::set<std::string>{"CE000123_Z0008.p7b", "CE000123_Z0009.p7b",
                                                  "Perioada_raportare.p7b"}));

  QString path, error;
  WriteFileBytes(temp / "x.p7b", "x");
  ASSERT_TRUE(TAnafZExporter::GetPathAndPrepareTempMailStorage(path, error));
  EXPECT_EQ(path, Q(temp));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_TRUE(Entries(temp).empty());
}

// ---- device-file run ----

TEST_F(AnafZExporterTest, ADatecsMonthExportsTheDeviceFilesWithEverySummaryUnderOneName) {
  auto datecs = std::make_shared<TExportDeviceFake>(TFiscalDeviceKind::fdkDatecs);
  datecs->Files = {{"/f/1", "Z_A.p7b", false}, {"/f/s1", "S1.p7b", true},
                   {"/f/2", "Z_B.p7b", false}, {"/f/s2", "S2.p7b", true}};
  device = datecs;
  fs::create_directories(Cache());
  WriteFileBytes(Cache() / "Z_B.p7b", "cached Z_B");
  auto exporter = Manual();
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeMonth(3, 2024, message)) << message.toStdString();
  EXPECT_EQ(exporter->TotalSteps(), 3);
  Run(*exporter);

  EXPECT_EQ(recorder.Completed, std::vector<TAnafZExportCompletedKind>{TAnafZExportCompletedKind::ekSuccess});
  const fs::path out = base / "Export XML 2024 Luna 03";
  const QString folder = Q(out);
  struct TExpected {
    int ZNumber;
    QString FileName, FilePath;
    bool Summary;
  };
  const std::vector<TExpected> order = {{1, "Z_A.p7b", folder + "/Z_A.p7b", false},
                                        {2, "Z_B.p7b", folder + "/Z_B.p7b", false},
                                        {3, "S1.p7b", folder + "/Perioada_raportare.p7b", true},
                                        {4, "S2.p7b", folder + "/Perioada_raportare.p7b", true}};
  ASSERT_EQ(recorder.Progress.size(), 8u);
  for (size_t i = 0; i < recorder.Progress.size(); ++i) {
    SCOPED_TRACE(i);
    const TAnafZExportProgress& p = recorder.Progress[i];
    const TExpected& e = order[i / 2];
    EXPECT_EQ(p.ZNumber, e.ZNumber);
    EXPECT_EQ(p.Current, e.ZNumber - 1);
    EXPECT_EQ(p.LastExtractedIndex, static_cast<int>(i / 2 + i % 2));
    EXPECT_EQ(p.FileName, e.FileName);
    EXPECT_EQ(p.FilePath, e.FilePath);
    EXPECT_EQ(p.IsCentralizator, e.Summary);
    EXPECT_EQ(p.Total, 4);
  }
  EXPECT_EQ(Entries(out), (std::set<std::string>{"Z_A.p7b", "Z_B.p7b", "Perioada_raportare.p7b"}));
  EXPECT_EQ(ReadFileBytes(out / "Z_A.p7b"), TExportDeviceFake::FileBytes("Z_A.p7b"));
  EXPECT_EQ(ReadFileBytes(out / "Z_B.p7b"), "cached Z_B");
  EXPECT_EQ(ReadFileBytes(out / "Perioada_raportare.p7b"), TExportDeviceFake::FileBytes("S2.p7b"));
  EXPECT_EQ(datecs->CallsOf("download"), (std::vector<std::string>{"Z_A.p7b", "S1.p7b", "S2.p7b"}));
  EXPECT_TRUE(datecs->LockHeldInEveryCall());
  // Per-Z files are cached, summaries never.
  EXPECT_EQ(Entries(Cache()), (std::set<std::string>{"Z_A.p7b", "Z_B.p7b"}));
}

TEST_F(AnafZExporterTest, ADeviceFileFailureNamesTheFile) {
  auto datecs = std::make_shared<TExportDeviceFake>(TFiscalDeviceKind::fdkDatecs);
  datecs->Files = {{"/f/1", "Z_A.p7b", false}, {"/f/2", "Z_B.p7b", false}, {"/f/s", "S.p7b", true}};
  datecs->DownloadErrors[QStringLiteral("Z_B.p7b")] = QStringLiteral("Fișier lipsă");
  device = datecs;
  auto exporter = Manual();
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeDate(QDateTime(QDate(2024, 3, 1), QTime(0, 0)),
                                        QDateTime(QDate(2024, 3, 15), QTime(0, 0)), message));
  Run(*exporter);
  ASSERT_EQ(recorder.Errors.size(), 1u);
  EXPECT_EQ(recorder.Errors[0], std::make_pair(2, QStringLiteral("Z_B.p7b: Fișier lipsă")));
  EXPECT_EQ(recorder.Completed, std::vector<TAnafZExportCompletedKind>{TAnafZExportCompletedKind::ekFailed});
  EXPECT_EQ(Entries(base / "Export XML Perioada_01.03.2024-15.03.2024"), std::set<std::string>{"Z_A.p7b"});
}

// A device's file name becomes a path: one that is not a plain file name is
// refused before anything is read or written for it.
TEST_F(AnafZExporterTest, ADeviceFileNameThatLeavesTheFolderIsRefused) {
  auto datecs = std::make_shared<TExportDeviceFake>(TFiscalDeviceKind::fdkDatecs);
  datecs->Files = {{"/f/1", "../escape.p7b", false}};
  device = datecs;
  fs::create_directories(root.path());
  WriteFileBytes(base.parent_path() / "escape.p7b", "outside");
  auto exporter = Manual(false);
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeMonth(3, 2024, message));
  Run(*exporter);
  ASSERT_EQ(recorder.Errors.size(), 1u);
  EXPECT_EQ(recorder.Errors[0].first, 1);
  EXPECT_TRUE(recorder.Errors[0].second.startsWith(QStringLiteral("../escape.p7b: ")));
  EXPECT_TRUE(datecs->CallsOf("download").empty());
  EXPECT_EQ(ReadFileBytes(base.parent_path() / "escape.p7b"), "outside");
  EXPECT_TRUE(Entries(Cache()).empty());
}

// ---- the archive ----

struct TZipEntry {
  std::string Name;
  std::string Bytes;
  int Method;
};

std::vector<TZipEntry> ReadZip(const fs::path& APath) {
  std::vector<TZipEntry> out;
  int error = 0;
  zip_t* archive = zip_open(APath.c_str(), ZIP_RDONLY, &error);
  if (!archive) {
    ADD_FAILURE() << "cannot open " << APath << ": " << error;
    return out;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(file, bytes.data(), st.size);
    zip_fclose(file);
    out.push_back({st.name, bytes, st.comp_method});
  }
  zip_discard(archive);
  return out;
}

TEST_F(AnafZExporterTest, TheArchiveHoldsOnlyTheSignedFilesOfTheFolder) {
  auto exporter = Manual();
  QString message;
  ASSERT_TRUE(exporter->SetXMLRangeZ(5, 5, message));
  Run(*exporter);
  const fs::path out = base / "Export XML Interval Z 5-5";
  const std::string big(5000, 'A');  // deflates well
  WriteFileBytes(out / "CE000123_Z0005.p7b", big);
  WriteFileBytes(out / "answer.txt", "OK");
  WriteFileBytes(out / "A4200_De_Semnat.p7b.pdf", "%PDF");
  WriteFileBytes(out / "Perioada_raportare.p7b.err.txt", "details");
  fs::create_directories(out / "sub");
  WriteFileBytes(out / "sub" / "deep.p7b", "not directly in the folder");
  WriteFileBytes(root.path() / "secret", "outside the export");
  fs::create_symlink(root.path() / "secret", out / "link.p7b");

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(exporter->ZipFolderToFile(message)) << message.toStdString();
    EXPECT_TRUE(message.isEmpty());
    const QString zip = Q(out / "Arhiva XML Interval Z 5-5.zip");
    EXPECT_EQ(exporter->ResultedZipPath, zip);
    const std::vector<TZipEntry> entries = ReadZip(out / "Arhiva XML Interval Z 5-5.zip");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Name, "CE000123_Z0005.p7b");
    EXPECT_EQ(entries[0].Bytes, big);
    EXPECT_EQ(entries[1].Name, "Perioada_raportare.p7b");
    EXPECT_EQ(entries[1].Bytes, TExportDeviceFake::SummaryBytes(5, 5));
    for (const TZipEntry& e : entries) EXPECT_EQ(e.Method, ZIP_CM_DEFLATE) << e.Name;
  }
  EXPECT_FALSE(fs::exists(out / "Arhiva XML Interval Z 5-5.zip.tmp"));
}

TEST_F(AnafZExporterTest, ArchiveFailures) {
  TAnafZExporter exporter(Q(base), true);
  QString message;
  ASSERT_TRUE(exporter.SetXMLRangeZ(1, 2, message));
  exporter.FinalDestinationFolder = Q(root.path() / "missing");
  EXPECT_FALSE(exporter.ZipFolderToFile(message));
  EXPECT_EQ(message, "ZIP Source folder does not exist: " + Q(root.path() / "missing") + "/");

  // A folder in the way of the archive.
  const fs::path folder = root.path() / "export";
  fs::create_directories(folder / "Arhiva XML Interval Z 1-2.zip" / "inside");
  WriteFileBytes(folder / "Z0001.p7b", "z1");
  exporter.FinalDestinationFolder = Q(folder) + "/";
  EXPECT_FALSE(exporter.ZipFolderToFile(message));
  const QString zip = Q(folder) + "/Arhiva XML Interval Z 1-2.zip";
  EXPECT_EQ(exporter.ResultedZipPath, zip);
  EXPECT_TRUE(message.startsWith("Error creating zip \"" + zip + "\": ")) << message.toStdString();

  // Never run: no folder at all, never the root folder.
  TAnafZExporter fresh(Q(base), true);
  EXPECT_FALSE(fresh.ZipFolderToFile(message));
  EXPECT_EQ(message, QStringLiteral("ZIP Source folder does not exist: "));
}

TEST_F(AnafZExporterTest, AFolderWithoutSignedFilesGivesAnEmptyArchive) {
  TAnafZExporter exporter(Q(base), true);
  QString message;
  ASSERT_TRUE(exporter.SetXMLRangeZ(1, 2, message));
  ASSERT_TRUE(exporter.CreateDestinationFolder(message));
  WriteFileBytes(fs::path(exporter.FinalDestinationFolder.toStdString()) / "answer.txt", "x");
  ASSERT_TRUE(exporter.ZipFolderToFile(message)) << message.toStdString();
  EXPECT_TRUE(ReadZip(exporter.ResultedZipPath.toStdString()).empty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
