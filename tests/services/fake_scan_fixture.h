#pragma once
// The world of a scan-folder case with a recording fiscal device: a program
// folder, a shop folder whose "Bonuri" the scan thread reads, the device
// with its lock, and the scan thread with the real post-processing over
// real folders.
#include "app/services/folder_scan_thread.h"
#include "app/services/receipt_post_processor.h"
#include "tests/services/intake_helpers.h"
#include "tests/services/scan_test_doubles.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <memory>

namespace intaketest {

class FakeDeviceScanFixture : public testing::Test {
 protected:
  FakeDeviceScanFixture()
      : prog(progDir.path()), shop(root.path() / "shop"), scan(shop / "Bonuri") {
    std::filesystem::create_directories(scan);
    device->Lock = &lock;
    device->JournalPath = testsupport::Q(prog / "bonuri_trimise.txt");
  }
  ~FakeDeviceScanFixture() override { thread.reset(); }

  // A new scan thread over the same folders, as after a restart of the
  // program.
  void Start() {
    using testsupport::Q;
    thread.reset();
    history = std::make_shared<THookedHistory>();
    toasts = std::make_shared<scantest::TRecordingToasts>();
    waits = std::make_shared<scantest::TRecordingWaits>();
    post = std::make_shared<TReceiptPostProcessor>(Q(scan), Q(prog), device, history, toasts);
    post->SetClock([] { return kNow; });
    post->SetFiscalNetFolderSource([] { return QString(); });
    thread = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scan), history,
                                                 TFolderScanServices{post, toasts, nullptr, waits});
    thread->Initialize();
  }
  void Passes(int ACount) {
    for (int i = 0; i < ACount; ++i) thread->RunPass();
  }

  testsupport::ScopedProgramFolder progDir;
  testsupport::TempDir root;
  std::filesystem::path prog, shop, scan;
  TCashRegisterLock lock;
  std::shared_ptr<scantest::TFakeDevice> device = std::make_shared<scantest::TFakeDevice>();
  std::shared_ptr<THookedHistory> history;
  std::shared_ptr<scantest::TRecordingToasts> toasts;
  std::shared_ptr<scantest::TRecordingWaits> waits;
  std::shared_ptr<TReceiptPostProcessor> post;
  std::unique_ptr<TFolderScanThread> thread;
};

}  // namespace intaketest
