// libceldra.so (the build without the TCP transport): the WiFi and LAN
// connection types give a link that cannot open, and a change of the
// connection type never replaces the channel the engine was made with.
#include <gtest/gtest.h>

#include "driver/link/command_engine.h"
#include "driver/link/fiscal_device.h"
#include "driver/link/serial_channel.h"
#include "tests/driver/settings_guard.h"
#include "tests/support/celdra_emulator.h"

namespace {
namespace VORNAK_UNITY_ID {

TEST(NetworkTypesWithoutTcp, WifiAndLanFailWithCode8AndAnEmptyDetail) {
  for (auto type : {CONNECTION_WIFI, CONNECTION_LAN}) {
    SCOPED_TRACE(type);
    testdriver::SettingsGuard guard;
    CFG::CONNECTION_TYPE.set(type);
    CommandEngine engine;
    FiscalDevice device(engine);
    device.setPauseFunction([](int) {});
    EXPECT_FALSE(device.WaitForDeviceReady());
    EXPECT_EQ(engine.lastResultCode(), CommandEngine::kConnectFailed);
    EXPECT_EQ(engine.failureDetail(), "");
    EXPECT_STREQ(device.getExceptionString(),
                 "Nu s-a putut stabili conexiunea cu casa de marcat!\r\nVerificati daca casa este pornita!");
  }
}

TEST(NetworkTypesWithoutTcp, ChangingTheTypeKeepsTheSerialChannel) {
  testdriver::SettingsGuard guard;
  testsupport::CeldraEmulator serial;
  CFG::SetText(CFG::SERIAL_PORT, serial.portPath().c_str());
  CFG::CONNECTION_TYPE.set(CONNECTION_SERIAL);
  CFG::SERIAL_READ_TIMEOUT_PING.set(10000);  // the answer comes at once, however loaded the machine
  CommandEngine engine;
  FiscalDevice device(engine);
  device.setPauseFunction([](int) {});
  ICommChannel* channel = engine.communicator().channel();
  CFG::CONNECTION_TYPE.set(CONNECTION_LAN);
  EXPECT_TRUE(device.WaitForDeviceReady()) << device.getExceptionString();
  EXPECT_EQ(engine.communicator().channel(), channel);
  EXPECT_NE(dynamic_cast<SerialChannel*>(engine.communicator().channel()), nullptr);
  EXPECT_EQ(serial.frames().size(), 1u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
