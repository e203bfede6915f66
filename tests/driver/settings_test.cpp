// The settings record as the rest of the library sees it.
#include "driver/link/cfg.h"

#include <gtest/gtest.h>

#include "driver/include/celdra.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::RunInOwnProcess;

TEST(Settings, BluetoothTimeoutsAreFourTimesTheInitialSerialOnes) {
  EXPECT_EQ(CFG::BLUETOOTH_READ_TIMEOUT_PING, 2000);
  EXPECT_EQ(CFG::BLUETOOTH_READ_TIMEOUT_DEFAULT, 2000);
  EXPECT_EQ(CFG::BLUETOOTH_READ_TIMEOUT_BINARY, 20000);
  EXPECT_EQ(CFG::BLUETOOTH_READ_TIMEOUT_ACKPLUS, 2000);
  EXPECT_EQ(CFG::BLUETOOTH_WRITE_TIMEOUT_DEFAULT, 2000);
}

TEST(Settings, SettersWithoutGetterStoreTheirValuesUnchanged) {
  EXPECT_TRUE(RunInOwnProcess([] {
    EXPECT_EQ(CFG::IS_SIMULATION.get(), 0);
    EXPECT_EQ(CFG::FISCAL_RECEIPT_PRINT_TYPE.get(), 0);
    EXPECT_EQ(CFG::NON_FISCAL_RECEIPT_PRINT_TYPE.get(), 0);
    IRC49(1);
    IRC93(3);
    IRC94(-2);
    EXPECT_EQ(CFG::IS_SIMULATION.get(), 1);
    EXPECT_EQ(CFG::FISCAL_RECEIPT_PRINT_TYPE.get(), 3);
    EXPECT_EQ(CFG::NON_FISCAL_RECEIPT_PRINT_TYPE.get(), -2);
    EXPECT_EQ(CFG::VERSION_ID, 34);
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
