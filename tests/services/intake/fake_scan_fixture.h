#pragma once
// The world of a scan-folder case with a recording fiscal device: a program
// folder, a shop folder whose "Bonuri" the scan thread reads, the device
// with its lock, and the scan thread with the real post-processing over
// real folders.
#include "tests/services/intake/intake_helpers.h"
#include "tests/services/intake/scan_test_doubles.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace intaketest {

class FakeDeviceScanFixture : public testing::Test, protected TScanWorld {
 protected:
  FakeDeviceScanFixture() {
    prog = progDir.path();
    shop = root.path() / "shop";
    scan = shop / "Bonuri";
    std::filesystem::create_directories(scan);
    WireDevice();
  }
  ~FakeDeviceScanFixture() override { thread.reset(); }

  // For the next case of a table: a new device, and neither the journal of
  // sent receipts nor the program's answers of the case before.
  void FreshCase() {
    thread.reset();
    std::filesystem::remove_all(prog / "Raspuns");
    std::filesystem::remove(prog / "bonuri_trimise.txt");
    device = std::make_shared<scantest::TFakeDevice>();
    WireDevice();
  }

  // A new scan thread over the same folders, as after a restart of the
  // program.
  void Start() { StartScan(device); }

  void WireDevice() {
    device->Lock = &lock;
    device->JournalPath = testsupport::Q(prog / "bonuri_trimise.txt");
  }

  testsupport::ScopedProgramFolder progDir;
  testsupport::TempDir root;
  std::shared_ptr<scantest::TFakeDevice> device = std::make_shared<scantest::TFakeDevice>();
};

}  // namespace intaketest
