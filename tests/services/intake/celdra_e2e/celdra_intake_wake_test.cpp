// The scan thread running on its own, woken by the folder watch, over the
// Celdra device object, the driver library and the emulated device: files
// arriving in a burst, some of them renamed away and back, each brought in
// under a name the masks did not match, and a file in a scan folder made
// again, each print once.
#include "tests/services/intake/celdra_e2e/celdra_intake_fixture.h"

#include "tests/foundation/qt_gtest_print.h"

#include <chrono>
#include <string>
#include <thread>

namespace {
namespace VORNAK_UNITY_ID {

using namespace celdrae2e;

class CeldraIntakeWakeTest : public CeldraIntakeTest {
 protected:
  // Whether the scan folder still holds a file the masks match.
  bool ReceiptsLeft() {
    for (const auto& entry : fs::directory_iterator(scan))
      if (entry.is_regular_file() && entry.path().extension() == ".txt") return true;
    return false;
  }
};

TEST_P(CeldraIntakeWakeTest, ABurstOfArrivalsPrintsEachFileOnce) {
  StartScan(device, /*ARealWaits=*/true);
  thread->Start();
  constexpr int kFiles = 100;
  const auto product = [](int AIndex) { return "PRODUS " + std::to_string(100 + AIndex); };
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "bon" + std::to_string(1000 + i);
    WriteFileBytes(scan / (name + ".tmp"), Receipt(product(i)));
    fs::rename(scan / (name + ".tmp"), scan / (name + ".txt"));
    // Every fifth goes away under a name no mask matches and comes back
    // (it may be printing meanwhile).
    if (i % 5 == 0) {
      std::error_code ignored;
      fs::rename(scan / (name + ".txt"), scan / (name + ".away"), ignored);
      if (!ignored) fs::rename(scan / (name + ".away"), scan / (name + ".txt"));
    }
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (ReceiptsLeft() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  thread->Terminate();
  thread->WaitFor();
  ASSERT_FALSE(ReceiptsLeft());

  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(Printed(product(i)), 1) << product(i);
  EXPECT_EQ(DeviceState().lastReceiptNumber, kFiles);
  EXPECT_FALSE(DeviceState().fiscalReceiptOpen);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "bon" + std::to_string(1000 + i) + ".txt";
    EXPECT_EQ(ReadFileBytes(scan / "BonOK" / name), Receipt(product(i))) << name;
  }
}

// The scan folder removed and made again while the thread runs: the watch
// is lost with it, and a file renamed into the new folder prints once.
TEST_P(CeldraIntakeWakeTest, AFileInTheScanFolderMadeAgainPrintsOnce) {
  StartScan(device, /*ARealWaits=*/true);
  thread->Start();
  const auto renameIn = [&](const std::string& AName, const std::string& AProduct) {
    WriteFileBytes(scan / (AName + ".tmp"), Receipt(AProduct));
    fs::rename(scan / (AName + ".tmp"), scan / (AName + ".txt"));
  };
  const auto waitPrinted = [&](const std::string& AName) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(scan / "BonOK" / (AName + ".txt")) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(scan / "BonOK" / (AName + ".txt"));
  };
  renameIn("intai", "PRIMUL");
  ASSERT_TRUE(waitPrinted("intai"));
  fs::remove_all(scan);
  fs::create_directories(scan);
  renameIn("apoi", "AL DOILEA");
  ASSERT_TRUE(waitPrinted("apoi"));
  thread->Terminate();
  thread->WaitFor();
  EXPECT_EQ(Printed("PRIMUL"), 1);
  EXPECT_EQ(Printed("AL DOILEA"), 1);
  EXPECT_EQ(DeviceState().lastReceiptNumber, 2);
}

VORNAK_BOTH_TRANSPORTS(CeldraIntakeWakeTest);

}  // namespace VORNAK_UNITY_ID
}  // namespace
