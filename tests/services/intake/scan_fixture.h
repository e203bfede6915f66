#pragma once
// The world of a folder-scan case: a program folder with the scan folder
// and the sent-receipts journal in it, the device lock, the recording
// doubles, and the steps every case takes (drop a file, run passes, count
// prints, take a file's key). Each suite starts the scanner its own way.
#include "app/services/intake/folder_scan_thread.h"

#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include "tests/support/qt_text.h"

namespace scantest {

using testsupport::Q;

// The answer of a receipt a stop of the program cut, whose outcome the
// register cannot tell.
inline const QString kInterrupted = QStringLiteral(
    "Bonul a fost trimis la casa de marcat, dar procesarea a fost intrerupta (posibila cadere de "
    "tensiune, crash sau oprire driver). Bonul NU a fost retrimis. Verificati pe casa de marcat "
    "daca a fost emis.");
// The answer of a receipt answered "interrupted" for what the program saw
// (AWhat: the reason, as the answer names it).
inline QString InterruptedFor(const std::string& AWhat) {
  return QStringLiteral("Bonul a fost trimis la casa de marcat, dar procesarea a fost intrerupta: ") +
         QString::fromStdString(AWhat) +
         QStringLiteral(". Bonul NU a fost retrimis. Verificati pe casa de marcat daca a fost emis.");
}

class ScanFixture : public ::testing::Test {
 public:
  testsupport::ScopedProgramFolder program;
  std::filesystem::path scanDir = program.path() / "Bonuri";
  std::filesystem::path journalFile = program.path() / "bonuri_trimise.txt";
  TCashRegisterLock lock;
  std::shared_ptr<TFakeDevice> device = std::make_shared<TFakeDevice>();
  std::shared_ptr<TRecordingPostProcessor> post =
      std::make_shared<TRecordingPostProcessor>(Q(scanDir));
  std::shared_ptr<TRecordingHistory> history = std::make_shared<TRecordingHistory>();
  std::shared_ptr<TRecordingToasts> toasts = std::make_shared<TRecordingToasts>();
  std::shared_ptr<TRecordingWaits> waits = std::make_shared<TRecordingWaits>();
  std::unique_ptr<TFolderScanThread> scanner;

  void SetUp() override {
    device->Lock = &lock;
    device->JournalPath = Q(journalFile);
  }
  // The scanner on "Bonuri" with the doubles above, started; what it tells
  // the main page goes to AReports when one is given.
  void StartScanner(IIntakeStateSinkPtr AReports = nullptr) {
    scanner = std::make_unique<TFolderScanThread>(&lock, device, 500, QStringLiteral("Bonuri"), history,
                                                  TFolderScanServices{post, toasts, nullptr, waits});
    if (AReports) scanner->SetIntakeStateSink(std::move(AReports));
    scanner->Initialize();
  }
  void Drop(const std::string& name, const std::string& content) {
    std::filesystem::create_directories(scanDir);
    testsupport::WriteFileBytes(scanDir / name, content);
  }
  void Passes(int n) {
    for (int i = 0; i < n; ++i) scanner->RunPass();
  }
  int PrintsOf(const std::string& name) const {
    int n = 0;
    for (const auto& p : device->Prints) n += p.Name == QString::fromStdString(name) ? 1 : 0;
    return n;
  }
  QString KeyOf(const std::string& name) {
    const QString path = Q(scanDir / name);
    QString key, reason;
    EXPECT_EQ(ComputeFileKey(path, EntryFileStamp(path), true, key, reason),
              TFileKeyStatus::fksOk);
    return key;
  }
};

}  // namespace scantest
