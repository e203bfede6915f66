// The readiness wait against the device emulator over the serial channel,
// with a short ping time-out and low ping limits, and the one process-wide
// device object.
#include <gtest/gtest.h>

#include <stdexcept>

#include "driver/link/cfg.h"
#include "driver/link/fiscal_device.h"
#include "driver/link/serial_channel.h"
#include "driver/link/singleton.h"
#include "tests/driver/settings_guard.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraEmulator;
using testsupport::CeldraFrame;

std::size_t CountPings(const std::vector<CeldraFrame>& frames) {
  std::size_t n = 0;
  for (const CeldraFrame& f : frames) n += f.kind == CeldraFrame::Kind::Ping;
  return n;
}

// The ping time-out for a device that answers: the answer comes at once, so
// this costs nothing, while a loaded machine may take far longer than a few
// tens of milliseconds to run the emulator's thread.
constexpr int kAnsweredPingMs = 10000;
// For a device that only stays silent.
constexpr int kSilentPingMs = 40;
// Unanswered pings and then answered ones in one wait: an answer never comes
// after it, and each silent ping costs this much.
constexpr int kMixedPingMs = 2000;

class ReadinessOverEmulator : public ::testing::Test {
 protected:
  ReadinessOverEmulator() {
    CFG::PING_MAX_RETRY.set(3);
    CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL.set(3);
    CFG::SetText(CFG::SERIAL_PORT, emulator.portPath().c_str());
    MakeDevice(kAnsweredPingMs);
  }

  // A new engine and device object, whose channel takes this ping time-out.
  void MakeDevice(int pingMs) {
    device.reset();
    engine.reset();  // lets go of the port
    CFG::SERIAL_READ_TIMEOUT_PING.set(pingMs);
    engine = std::make_unique<CommandEngine>(
        std::make_unique<DeviceCommunicator>(std::make_unique<SerialChannel>()));
    device = std::make_unique<FiscalDevice>(*engine);
    device->setPauseFunction([this](int ms) { pauses.push_back(ms); });
  }

  testdriver::SettingsGuard guard;
  CeldraEmulator emulator;
  std::unique_ptr<CommandEngine> engine;
  std::unique_ptr<FiscalDevice> device;
  std::vector<int> pauses;
};

TEST_F(ReadinessOverEmulator, ReadyAfterOnePing) {
  EXPECT_TRUE(device->WaitForDeviceReady());
  EXPECT_EQ(device->ownError(), "");
  ASSERT_TRUE(emulator.waitForFrames(1));
  EXPECT_EQ(CountPings(emulator.frames()), 1u);
  EXPECT_TRUE(pauses.empty());
}

TEST_F(ReadinessOverEmulator, NoPaperEndsAtOnce) {
  for (std::uint8_t status : {std::uint8_t{'B'}, std::uint8_t{'C'}}) {
    emulator.setPingStatus(status);
    EXPECT_FALSE(device->WaitForDeviceReady());
    EXPECT_STREQ(device->getExceptionString(), FiscalDevice::PingStatusText(status));
  }
  EXPECT_STREQ(FiscalDevice::PingStatusText('B'), "Casa de marcat nu mai are hartie!\r\n");
  EXPECT_EQ(CountPings(emulator.frames()), 2u);
}

TEST_F(ReadinessOverEmulator, BusyUntilTheLimitThenReady) {
  // Busy to every ping: the busy answer to ping PING_MAX_RETRY + 1 ends it.
  emulator.setPingStatus('A');
  EXPECT_FALSE(device->WaitForDeviceReady());
  EXPECT_STREQ(device->getExceptionString(), "Casa de marcat este ocupata!\r\n");
  ASSERT_TRUE(emulator.waitForFrames(4));
  EXPECT_EQ(CountPings(emulator.frames()), 4u);
  EXPECT_EQ(pauses, (std::vector<int>{10, 10, 10}));

  // Busy three times, then ready.
  emulator.clearFrames();
  emulator.setPingStatus('@');
  for (int i = 0; i < 3; ++i) emulator.queuePingStatus('A');
  EXPECT_TRUE(device->WaitForDeviceReady()) << device->getExceptionString();
  EXPECT_EQ(CountPings(emulator.frames()), 4u);
}

TEST_F(ReadinessOverEmulator, SilentDeviceEndsAfterTheNoAnswerLimit) {
  MakeDevice(kSilentPingMs);
  emulator.setPingStatus(std::nullopt);
  EXPECT_FALSE(device->WaitForDeviceReady());
  EXPECT_STREQ(device->getExceptionString(),
               "Nu se poate comunica cu casa de marcat. Verificati daca este in REG OPER!");
  EXPECT_FALSE(engine->isConnected());  // each unanswered ping closed the port
  ASSERT_TRUE(emulator.waitForFrames(3));
  EXPECT_EQ(CountPings(emulator.frames()), 3u);

  // Two unanswered pings, then ready: the port is reopened each time.
  MakeDevice(kMixedPingMs);
  emulator.clearFrames();
  emulator.setPingStatus('@');
  emulator.queuePingStatus(std::nullopt);
  emulator.queuePingStatus(std::nullopt);
  EXPECT_TRUE(device->WaitForDeviceReady()) << device->getExceptionString();
  EXPECT_EQ(CountPings(emulator.frames()), 3u);
}

TEST_F(ReadinessOverEmulator, MissingPortEndsTheWaitAtOnceWithTheEngineText) {
  CFG::SetText(CFG::SERIAL_PORT, "/dev/vornak-missing-port");
  EXPECT_FALSE(device->WaitForDeviceReady());
  const std::string text = device->getExceptionString();
  EXPECT_EQ(text.rfind("Nu s-a putut stabili conexiunea cu casa de marcat!\r\nConectarea cu portul serial a esuat! "
                       "Port: /dev/vornak-missing-port , Viteza: 115200. ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("Portul /dev/vornak-missing-port nu este accesibil! Verificati daca casa de marcat este "
                      "pornita si cablul conectat!"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Verificati daca casa este pornita!"), std::string::npos);  // serial: no hint
  EXPECT_TRUE(emulator.frames().empty());
  EXPECT_TRUE(pauses.empty());
}

TEST(DeviceSingleton, ANetworkTypeInThisBuildCannotOpenTheLink) {
  EXPECT_TRUE(testsupport::RunInOwnProcess([] {
    CFG::CONNECTION_TYPE.set(CONNECTION_LAN);
    FiscalDevice& device = Singleton<FiscalDevice>::instance();
    EXPECT_EQ(&device, &Singleton<FiscalDevice>::instance());
    EXPECT_FALSE(device.WaitForDeviceReady());
    EXPECT_STREQ(device.getExceptionString(),
                 "Nu s-a putut stabili conexiunea cu casa de marcat!\r\nVerificati daca casa este pornita!");
  }));
}

TEST(DeviceSingleton, AFailedCreationKeepsNothingAndIsTriedAgain) {
  EXPECT_TRUE(testsupport::RunInOwnProcess([] {
    CFG::CONNECTION_TYPE.set(4);
    try {
      Singleton<FiscalDevice>::instance();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Mod ce comunicare cu casa de marcat, nedefinit!");
    }
    CFG::CONNECTION_TYPE.set(CONNECTION_SERIAL);
    CeldraEmulator emulator;
    CFG::SetText(CFG::SERIAL_PORT, emulator.portPath().c_str());
    FiscalDevice& device = Singleton<FiscalDevice>::instance();
    EXPECT_TRUE(device.WaitForDeviceReady()) << device.getExceptionString();
    EXPECT_EQ(&device.engine(), &Singleton<CommandEngine>::instance());
    device.IFD80();
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
