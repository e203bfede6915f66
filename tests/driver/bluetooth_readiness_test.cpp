// The readiness wait over a Bluetooth link: the link engine and the device
// command object on a Bluetooth channel whose RFCOMM socket is a socketpair
// (see bluetooth_test_stack.h). Short read time-outs stand in for the
// library's two seconds; the pause between pings is replaced by a counter.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "driver/link/bluetooth_channel.h"
#include "driver/link/cfg.h"
#include "driver/link/command_engine.h"
#include "driver/link/fiscal_device.h"
#include "tests/driver/bluetooth_test_stack.h"
#include "tests/driver/fake_bluez_bus.h"

namespace {
namespace VORNAK_UNITY_ID {

constexpr BluetoothTimeouts kShortTimeouts{5, 5, 5, 5, 50};
// For a device that answers every ping: a loaded machine may take far longer
// than 5 ms to schedule the answering thread, and a late answer must not count
// as a missed one. The answers come at once, so this costs no time.
constexpr BluetoothTimeouts kPatientTimeouts{5000, 5000, 5000, 5000, 5000};

constexpr const char* kRegOper =
    "Nu se poate comunica prin Bluetooth cu casa de marcat. Verificati daca casa este in REG OPER!";
constexpr const char* kUnstable = "Nu se poate comunica prin Bluetooth cu casa de marcat. Conexiunea este instabila!";

// The device's side: answers each ping (0x09) with the next status byte of
// its script, and stays silent once the script is used up.
class PingResponder {
 public:
  PingResponder(int device, std::string script) : m_device(device), m_script(std::move(script)) {
    m_thread = std::thread([this] { run(); });
  }
  ~PingResponder() {
    ::shutdown(m_device, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
  }
  int pings() const { return m_pings; }
  // The pings the device took in all, once the host has closed its end:
  // the answering thread reads up to the end of the stream and stops, so
  // a ping still on its way (the thread may lag behind on a busy machine)
  // is counted too.
  int pingsWhenClosed() {
    m_thread.join();
    return m_pings;
  }

 private:
  void run() {
    std::uint8_t byte;
    while (::recv(m_device, &byte, 1, 0) == 1) {
      if (byte != 0x09) continue;
      const int index = m_pings++;
      if (static_cast<std::size_t>(index) < m_script.size())
        ::send(m_device, &m_script[static_cast<std::size_t>(index)], 1, MSG_NOSIGNAL);
    }
  }

  int m_device;
  std::string m_script;
  std::atomic<int> m_pings{0};
  std::thread m_thread;
};

class BluetoothReadinessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFG::SetText(CFG::BT_DEVICE_NAME, u"Celdra FP");
    CFG::CONNECTION_TYPE.set(CONNECTION_BLUETOOTH);
    device.setPauseFunction([this](int) { ++pauses; });
  }
  void TearDown() override {
    CFG::SetText(CFG::BT_DEVICE_NAME, u"");
    CFG::CONNECTION_TYPE.set(CONNECTION_SERIAL);
    CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE.set(12);
    CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_INACTIVE.set(5);
  }

  FakeBluezBus bus{{FakeBluezDevice{"/org/bluez/hci0/dev_00_1A_7D_DA_71_13", "Celdra FP", "00:1A:7D:DA:71:13", true,
                                    false}}};
  std::shared_ptr<BluetoothTestStack> stack = std::make_shared<BluetoothTestStack>(bus);
  CommandEngine engine{
      std::make_unique<DeviceCommunicator>(std::make_unique<BluetoothChannel>(stack, kShortTimeouts))};
  FiscalDevice device{engine};
  int pauses = 0;
};

TEST_F(BluetoothReadinessTest, ReadyAfterBusyAnswers) {
  auto answeringStack = std::make_shared<BluetoothTestStack>(bus);
  CommandEngine answeringEngine{
      std::make_unique<DeviceCommunicator>(std::make_unique<BluetoothChannel>(answeringStack, kPatientTimeouts))};
  FiscalDevice answeringDevice{answeringEngine};
  answeringDevice.setPauseFunction([this](int) { ++pauses; });
  ASSERT_TRUE(answeringEngine.connectDevice());
  PingResponder responder(answeringStack->device(), "AA@");
  EXPECT_TRUE(answeringDevice.WaitForDeviceReady()) << answeringDevice.getExceptionString();
  EXPECT_EQ(responder.pings(), 3);
  EXPECT_EQ(answeringDevice.ownError(), "");
  EXPECT_EQ(answeringStack->socketsOpened, 1);
}

// The device is in range but does not answer: the link stays up and the wait
// gives up at the limit for a reachable device.
TEST_F(BluetoothReadinessTest, ASilentReachableDeviceEndsAtTheActiveLimit) {
  for (int limit : {12, 3}) {
    SCOPED_TRACE(limit);
    CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE.set(limit);
    ASSERT_TRUE(engine.connectDevice());
    const int socketsBefore = stack->socketsOpened;
    PingResponder responder(stack->device(), "");
    EXPECT_FALSE(device.WaitForDeviceReady());
    EXPECT_EQ(device.ownError(), kRegOper);
    EXPECT_STREQ(device.getExceptionString(), kRegOper);
    // The socket was never given up.
    EXPECT_EQ(stack->socketsOpened, socketsBefore);
    engine.disconnectDevice();
    EXPECT_EQ(responder.pingsWhenClosed(), limit);
  }
}

// Every link the channel makes is gone at once: each unanswered ping closes
// it, the next one connects again, and the wait gives up at the limit for an
// unreachable device.
TEST_F(BluetoothReadinessTest, ALinkThatKeepsDroppingEndsAtTheInactiveLimit) {
  stack->deviceGoneAtOnce = true;
  for (int limit : {5, 2}) {
    SCOPED_TRACE(limit);
    CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_INACTIVE.set(limit);
    const int socketsBefore = stack->socketsOpened;
    EXPECT_FALSE(device.WaitForDeviceReady());
    EXPECT_EQ(device.ownError(), kUnstable);
    EXPECT_EQ(stack->socketsOpened - socketsBefore, limit);
  }
}

TEST_F(BluetoothReadinessTest, ADeviceThatCannotBeFoundEndsTheWaitAtOnce) {
  CFG::SetText(CFG::BT_DEVICE_NAME, u"celdra fp");
  EXPECT_FALSE(device.WaitForDeviceReady());
  EXPECT_EQ(device.ownError(),
            "Nu s-a putut stabili conexiunea cu casa de marcat!\r\n"
            "Dispozitivul Bluetooth cu numele: celdra fp nu a fost gasit!\r\n"
            "Verificati daca casa este pornita!");
  EXPECT_EQ(stack->socketsOpened, 0);
  EXPECT_EQ(pauses, 0);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
