#pragma once
// The world of a card-payment case from the scan folder: a program folder,
// a shop folder whose "Bonuri" the scan thread reads, a recording fiscal
// device with its lock, and the scan thread with the real post-processing,
// which writes the answers beside the receipt answers and in "Raspuns".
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
#include <string>

namespace cardtest {

// The payment request's file name.
inline const std::string kFileName = "plata.txt";

class CardScanFixture : public testing::Test {
 protected:
  CardScanFixture()
      : prog(progDir.path()), shop(root.path() / "shop"), scan(shop / "Bonuri") {
    std::filesystem::create_directories(scan);
    device->Lock = &lock;
    device->JournalPath = testsupport::Q(prog / "bonuri_trimise.txt");
  }
  ~CardScanFixture() override { thread.reset(); }

  // A new scan thread over the folder, as after a restart of the program.
  void StartThread() {
    using testsupport::Q;
    thread.reset();
    history = std::make_shared<intaketest::THookedHistory>();
    auto toasts = std::make_shared<scantest::TRecordingToasts>();
    auto waits = std::make_shared<scantest::TRecordingWaits>();
    post = std::make_shared<TReceiptPostProcessor>(Q(scan), Q(prog), device, history, toasts);
    post->SetClock([] { return intaketest::kNow; });
    post->SetFiscalNetFolderSource([] { return QString(); });
    thread = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scan), history,
                                                 TFolderScanServices{post, toasts, nullptr, waits});
    thread->Initialize();
  }
  void Passes(int ACount) {
    for (int i = 0; i < ACount; ++i) thread->RunPass();
  }
  // The answer beside the receipt answers.
  std::string Answer(const std::string& AName = kFileName) const {
    return testsupport::ReadFileBytes(scan / "BonANSWER" / AName);
  }

  testsupport::ScopedProgramFolder progDir;
  testsupport::TempDir root;
  std::filesystem::path prog, shop, scan;
  TCashRegisterLock lock;
  std::shared_ptr<scantest::TFakeDevice> device = std::make_shared<scantest::TFakeDevice>();
  std::shared_ptr<intaketest::THookedHistory> history;
  std::shared_ptr<TReceiptPostProcessor> post;
  std::unique_ptr<TFolderScanThread> thread;
};

}  // namespace cardtest
