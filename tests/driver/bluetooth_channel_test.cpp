// The Bluetooth channel. No Bluetooth adapter is needed: the paired-device
// lookup runs the real D-Bus code against a stand-in for bluetoothd on a
// private connection, the service lookup is given by the test, and a
// socketpair (or a loopback TCP pair, where a reset link is needed) stands
// in for the RFCOMM socket.
#include "driver/link/bluetooth_channel.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "driver/link/cfg.h"
#include "tests/driver/bluetooth_test_stack.h"
#include "tests/driver/fake_bluez_bus.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

constexpr BluetoothAddress kCeldraAddress = 0x001A7DDA7113;
constexpr const char* kCeldraAddressText = "00:1A:7D:DA:71:13";
constexpr BluetoothAddress kOtherAddress = 0x001122334455;
constexpr const char* kOtherAddressText = "00:11:22:33:44:55";

// Distinct whole seconds, so each group can be told apart when read back.
constexpr BluetoothTimeouts kDistinctTimeouts{1000, 2000, 3000, 4000, 5000};
// Short waits for the tests that run into a time-out.
constexpr BluetoothTimeouts kShortTimeouts{30, 30, 30, 30, 30};
// For a device whose answer a thread of the test sends: a loaded machine may
// take seconds to run it, and the answer comes at once once it runs.
constexpr BluetoothTimeouts kPatientTimeouts{10000, 10000, 10000, 10000, 10000};

FakeBluezDevice Paired(const std::string& name, const char* address, const char* path) {
  return FakeBluezDevice{path, name, address, true, false};
}

std::int64_t TimeoutMs(int socket, int option) {
  timeval tv{};
  socklen_t length = sizeof tv;
  if (::getsockopt(socket, SOL_SOCKET, option, &tv, &length) != 0) return -1;
  return static_cast<std::int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

std::string ReadAvailable(int fd) {
  std::string out;
  char buffer[256];
  pollfd watch{fd, POLLIN, 0};
  while (::poll(&watch, 1, 0) > 0) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

void Send(int fd, const std::string& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

class BluetoothChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { SetName(u"Celdra FP"); }
  void TearDown() override { SetName(u""); }

  static void SetName(const char16_t* name) { CFG::SetText(CFG::BT_DEVICE_NAME, name); }

  FakeBluezBus bus{{Paired("Imprimanta", kOtherAddressText, "/org/bluez/hci0/dev_00_11_22_33_44_55"),
                    Paired("Celdra FP", kCeldraAddressText, "/org/bluez/hci0/dev_00_1A_7D_DA_71_13")}};
  std::shared_ptr<BluetoothTestStack> stack = std::make_shared<BluetoothTestStack>(bus);
};

TEST_F(BluetoothChannelTest, ConnectsToTheSerialPortChannelOfThePairedDeviceOfThatName) {
  BluetoothChannel channel(stack, kDistinctTimeouts);
  ASSERT_TRUE(channel.connect()) << channel.getLastError();
  EXPECT_EQ(channel.getLastError(), "");
  EXPECT_EQ(stack->serviceLookups, std::vector<BluetoothAddress>{kCeldraAddress});
  EXPECT_EQ(stack->connectedTo, kCeldraAddress);
  EXPECT_EQ(stack->connectedChannel, 3);
  EXPECT_EQ(channel.client().device(), kCeldraAddress);
  // A new link waits for answers as for a ping.
  const int socket = channel.client().socket();
  EXPECT_EQ(TimeoutMs(socket, SO_RCVTIMEO), 1000);
  EXPECT_EQ(TimeoutMs(socket, SO_SNDTIMEO), 5000);
}

TEST_F(BluetoothChannelTest, AnUnpairedDeviceOfTheSameNameIsPassedOver) {
  FakeBluezBus twoOfAName({FakeBluezDevice{"/org/bluez/hci0/dev_00_11_22_33_44_55", "Celdra FP", kOtherAddressText,
                                           false, false},
                           Paired("Celdra FP", kCeldraAddressText, "/org/bluez/hci0/dev_00_1A_7D_DA_71_13")});
  auto own = std::make_shared<BluetoothTestStack>(twoOfAName);
  BluetoothChannel channel(own, kDistinctTimeouts);
  ASSERT_TRUE(channel.connect()) << channel.getLastError();
  EXPECT_EQ(own->connectedTo, kCeldraAddress);
}

TEST_F(BluetoothChannelTest, FindsANameWithDiacritics) {
  FakeBluezBus romanian({Paired("Casă de marcat", kCeldraAddressText, "/org/bluez/hci0/dev_00_1A_7D_DA_71_13")});
  auto own = std::make_shared<BluetoothTestStack>(romanian);
  SetName(u"Casă de marcat");
  BluetoothChannel channel(own, kDistinctTimeouts);
  EXPECT_TRUE(channel.connect()) << channel.getLastError();
}

TEST(BluetoothDeviceLookup, DeviceNotFound) {
  struct Case {
    const char* what;
    std::u16string configured;
    std::vector<FakeBluezDevice> devices;
    bool bluetoothdMissing;
    std::string text;
  };
  const auto celdra = Paired("Celdra FP", kCeldraAddressText, "/org/bluez/hci0/dev_00_1A_7D_DA_71_13");
  const Case cases[] = {
      {"letter case differs", u"celdra fp", {celdra}, false,
       "Dispozitivul Bluetooth cu numele: celdra fp nu a fost gasit!\r\n"},
      {"only an unpaired device of that name", u"Celdra FP",
       {FakeBluezDevice{"/org/bluez/hci0/dev_00_1A_7D_DA_71_13", "Celdra FP", kCeldraAddressText, false, false}}, false,
       "Dispozitivul Bluetooth cu numele: Celdra FP nu a fost gasit!\r\n"},
      {"no devices at all", u"Celdra FP", {}, false, "Dispozitivul Bluetooth cu numele: Celdra FP nu a fost gasit!\r\n"},
      {"bluetoothd does not answer", u"Celdra FP", {celdra}, true,
       "Dispozitivul Bluetooth cu numele: Celdra FP nu a fost gasit!\r\n"},
      {"name is not a text", u"Celdra FP",
       {FakeBluezDevice{"/org/bluez/hci0/dev_00_1A_7D_DA_71_13", "Celdra FP", kCeldraAddressText, true, true}}, false,
       "Dispozitivul Bluetooth cu numele: Celdra FP nu a fost gasit!\r\n"},
      {"address unreadable", u"Celdra FP",
       {FakeBluezDevice{"/org/bluez/hci0/dev_x", "Celdra FP", "00:1A:7D:DA:71", true, false}}, false,
       "Dispozitivul Bluetooth cu numele: Celdra FP nu a fost gasit!\r\n"},
      {"name is a prefix", u"Celdra", {celdra}, false, "Dispozitivul Bluetooth cu numele: Celdra nu a fost gasit!\r\n"},
      {"empty name", u"", {celdra}, false, "Dispozitivul Bluetooth cu numele:  nu a fost gasit!\r\n"},
      // Each 16-bit unit is shown by itself: U+0103 in two bytes, a lone
      // surrogate in three.
      {"diacritics and a lone surrogate", u"Cas\u0103\xD800", {celdra}, false,
       "Dispozitivul Bluetooth cu numele: Cas\xC4\x83\xED\xA0\x80 nu a fost gasit!\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeBluezBus bus(c.devices);
    if (c.bluetoothdMissing) bus.failCalls();
    auto stack = std::make_shared<BluetoothTestStack>(bus);
    CFG::SetText(CFG::BT_DEVICE_NAME, c.configured.c_str());
    BluetoothChannel channel(stack, kDistinctTimeouts);
    EXPECT_FALSE(channel.connect());
    EXPECT_EQ(channel.getLastError(), c.text);
    EXPECT_TRUE(stack->serviceLookups.empty());
    EXPECT_EQ(stack->socketsOpened, 0);
  }
  CFG::SetText(CFG::BT_DEVICE_NAME, u"");
}

TEST(BluetoothDeviceLookup, WithoutASystemBusNothingIsFound) {
  testsupport::TempDir dir;
  const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string saved = old ? old : "";
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
  CFG::SetText(CFG::BT_DEVICE_NAME, u"Celdra FP");

  EXPECT_EQ(MakeBlueZStack()->findPairedDevice("Celdra FP"), std::nullopt);
  BluetoothChannel channel;
  EXPECT_FALSE(channel.connect());
  EXPECT_EQ(channel.getLastError(), "Dispozitivul Bluetooth cu numele: Celdra FP nu a fost gasit!\r\n");

  CFG::SetText(CFG::BT_DEVICE_NAME, u"");
  if (old)
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
  else
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(BluetoothDeviceLookup, ParsesAddresses) {
  EXPECT_EQ(ParseBluetoothAddress("00:1A:7D:DA:71:13"), kCeldraAddress);
  EXPECT_EQ(ParseBluetoothAddress("00:1a:7d:da:71:13"), kCeldraAddress);
  EXPECT_EQ(ParseBluetoothAddress("FF:FF:FF:FF:FF:FF"), 0xFFFFFFFFFFFFull);
  for (const char* bad : {"", "00:1A:7D:DA:71", "00:1A:7D:DA:71:13:00", "00-1A-7D-DA-71-13", "00:1A:7D:DA:71:1G",
                          " 0:1A:7D:DA:71:13"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseBluetoothAddress(bad), std::nullopt);
  }
}

TEST_F(BluetoothChannelTest, ServiceLookupFailures) {
  struct Case {
    SppLookup lookup;
    std::string text;
  };
  const Case cases[] = {
      {{SppLookup::kNotFound, 0, 0}, "Serviciul SPP nu este disponibil pentru dispozitivul Bluetooth selectat!\r\n"},
      {{SppLookup::kFailed, 0, EIO}, "Serviciul SPP nu este disponibil pentru dispozitivul Bluetooth selectat!\r\n"},
      {{SppLookup::kStartFailed, 0, EHOSTDOWN}, "WSALookupServiceBegin failed: 10064\n"},
      {{SppLookup::kStartFailed, 0, ECONNREFUSED}, "WSALookupServiceBegin failed: 10061\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    stack->service = c.lookup;
    BluetoothChannel channel(stack, kDistinctTimeouts);
    EXPECT_FALSE(channel.connect());
    EXPECT_EQ(channel.getLastError(), c.text);
    EXPECT_EQ(stack->socketsOpened, 0);
  }
}

TEST_F(BluetoothChannelTest, SocketFailures) {
  {
    stack->openError = EAFNOSUPPORT;
    BluetoothChannel channel(stack, kDistinctTimeouts);
    EXPECT_FALSE(channel.connect());
    EXPECT_EQ(channel.getLastError(), "Address family not supported by protocol\r\n");
    EXPECT_EQ(channel.client().socket(), -1);
    stack->openError = 0;
  }
  struct Case {
    int error;
    std::string words;
  };
  for (const Case& c : {Case{ECONNREFUSED, "Connection refused"}, Case{EHOSTDOWN, "Host is down"}}) {
    SCOPED_TRACE(c.words);
    stack->connectError = c.error;
    BluetoothChannel channel(stack, kDistinctTimeouts);
    EXPECT_FALSE(channel.connect());
    EXPECT_EQ(channel.getLastError(), "Conectarea cu dispozitivul Bluetooth selectat nu a reusit!\r\n" + c.words + "\r\n");
    EXPECT_EQ(channel.client().socket(), -1);
    // The socket of the failed attempt is closed.
    char byte;
    EXPECT_EQ(::recv(stack->device(), &byte, 1, MSG_DONTWAIT), 0);
  }
}

TEST_F(BluetoothChannelTest, WritesAndReadsExactCounts) {
  BluetoothChannel channel(stack, kPatientTimeouts);
  ASSERT_TRUE(channel.connect());
  const std::uint8_t ping[] = {0x09};
  const std::uint8_t frame[] = {0x01, 0x2C, 0x20, 0x4A, 0x05, 0x30, 0x31, 0x03};
  ASSERT_TRUE(channel.write(ping, sizeof ping));
  ASSERT_TRUE(channel.write(frame, sizeof frame));
  EXPECT_EQ(ReadAvailable(stack->device()), std::string("\x09\x01\x2C\x20\x4A\x05\x30\x31\x03", 9));

  Send(stack->device(), "@");
  std::uint8_t status = 0;
  ASSERT_TRUE(channel.readByte(status));
  EXPECT_EQ(status, '@');

  // An answer that arrives in pieces is read whole.
  const int device = stack->device();
  std::thread writer([device] {
    Send(device, "\x01\x2D");
    ::usleep(5000);
    Send(device, "\x20\x4A\x05");
  });
  std::uint8_t answer[5] = {};
  EXPECT_TRUE(channel.read(answer, sizeof answer));
  writer.join();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), sizeof answer), "\x01\x2D\x20\x4A\x05");
}

TEST_F(BluetoothChannelTest, ReadsAndWritesEndAtTheirTimeOuts) {
  BluetoothChannel channel(stack, kShortTimeouts);
  ASSERT_TRUE(channel.connect());
  std::uint8_t byte = 0;
  EXPECT_FALSE(channel.readByte(byte));
  EXPECT_EQ(channel.getReadError(), "Connection timed out\r\n");

  // Only part of the answer comes.
  Send(stack->device(), "ab");
  std::uint8_t three[3];
  EXPECT_FALSE(channel.read(three, sizeof three));
  EXPECT_EQ(channel.getReadError(), "Connection timed out\r\n");

  // A device that reads nothing: the write stops once the buffers are full.
  std::vector<std::uint8_t> big(8 << 20, 0x55);
  EXPECT_FALSE(channel.write(big.data(), big.size()));
  EXPECT_EQ(channel.getReadError(), "Connection timed out\r\n");
  // The write records no text of its own.
  EXPECT_EQ(channel.getLastError(), "");
}

TEST_F(BluetoothChannelTest, ResponseTimeoutFollowsTheMessageType) {
  BluetoothChannel channel(stack, kDistinctTimeouts);
  ASSERT_TRUE(channel.connect());
  struct Case {
    OptionMessageType type;
    std::int64_t readMs;
  };
  const Case cases[] = {{MESSAGE_BINARY, 3000}, {MESSAGE_ACK_PLUS, 4000}, {MESSAGE_ONE_BYTE, 1000},
                        {MESSAGE_ACK, 2000},    {MESSAGE_DATA, 2000},     {MESSAGE_REFUSED, 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.type));
    ASSERT_TRUE(channel.setResponseTimeout(c.type));
    EXPECT_EQ(TimeoutMs(channel.client().socket(), SO_RCVTIMEO), c.readMs);
    EXPECT_EQ(TimeoutMs(channel.client().socket(), SO_SNDTIMEO), 5000);
  }
}

TEST_F(BluetoothChannelTest, TheLibraryTimeoutsAreFourTimesTheSerialOnes) {
  BluetoothChannel channel(stack, BluetoothTimeouts::FromSettings());
  ASSERT_TRUE(channel.connect());
  const int socket = channel.client().socket();
  EXPECT_EQ(TimeoutMs(socket, SO_RCVTIMEO), 2000);
  ASSERT_TRUE(channel.setResponseTimeout(MESSAGE_BINARY));
  EXPECT_EQ(TimeoutMs(socket, SO_RCVTIMEO), 20000);
  ASSERT_TRUE(channel.setResponseTimeout(MESSAGE_DATA));
  EXPECT_EQ(TimeoutMs(socket, SO_RCVTIMEO), 2000);
  EXPECT_EQ(TimeoutMs(socket, SO_SNDTIMEO), 2000);
}

TEST_F(BluetoothChannelTest, WithoutAConnectionEveryOperationFails) {
  BluetoothChannel channel(stack, kDistinctTimeouts);
  std::uint8_t byte = 0x09;
  EXPECT_FALSE(channel.setResponseTimeout(MESSAGE_ONE_BYTE));
  EXPECT_FALSE(channel.flushBuffer());
  EXPECT_FALSE(channel.write(&byte, 1));
  EXPECT_FALSE(channel.read(&byte, 1));
  EXPECT_FALSE(channel.readByte(byte));
  EXPECT_FALSE(channel.isAvailable());
  channel.disconnect();
  EXPECT_EQ(channel.getLastError(), "");
  EXPECT_EQ(channel.getReadError(), "Eroare necunoscuta in modulul de Bluetooth!");
}

TEST_F(BluetoothChannelTest, FlushDiscardsWhatIsWaiting) {
  BluetoothChannel channel(stack, kShortTimeouts);
  ASSERT_TRUE(channel.connect());
  EXPECT_TRUE(channel.flushBuffer());  // nothing waiting
  Send(stack->device(), "stale answer");
  EXPECT_TRUE(channel.flushBuffer());
  Send(stack->device(), "A");
  std::uint8_t byte = 0;
  ASSERT_TRUE(channel.readByte(byte));
  EXPECT_EQ(byte, 'A');
  EXPECT_FALSE(channel.readByte(byte));
}

TEST_F(BluetoothChannelTest, AvailabilityOfAWorkingLink) {
  BluetoothChannel channel(stack, kShortTimeouts);
  ASSERT_TRUE(channel.connect());
  EXPECT_TRUE(channel.isAvailable());
  // Waiting input is looked at, not taken.
  Send(stack->device(), "@");
  EXPECT_TRUE(channel.isAvailable());
  std::uint8_t byte = 0;
  ASSERT_TRUE(channel.readByte(byte));
  EXPECT_EQ(byte, '@');
  // Nothing reached the device from the test.
  EXPECT_EQ(ReadAvailable(stack->device()), "");
  channel.disconnect();
  EXPECT_FALSE(channel.isAvailable());
  EXPECT_EQ(channel.client().device(), std::nullopt);
}

TEST_F(BluetoothChannelTest, ADeviceThatClosesTheLinkIsNotAvailable) {
  for (bool unreadInput : {false, true}) {
    SCOPED_TRACE(unreadInput ? "with unread input" : "idle");
    BluetoothChannel channel(stack, kShortTimeouts);
    ASSERT_TRUE(channel.connect());
    if (unreadInput) Send(stack->device(), "@@");
    ::shutdown(stack->device(), SHUT_RDWR);
    EXPECT_FALSE(channel.isAvailable());
    EXPECT_EQ(channel.getLastError(), "");
  }
}

TEST_F(BluetoothChannelTest, ReadAndWriteAfterTheDeviceClosedTheLink) {
  BluetoothChannel channel(stack, kShortTimeouts);
  ASSERT_TRUE(channel.connect());
  ::close(stack->deviceEnds.back());
  stack->deviceEnds.pop_back();
  std::uint8_t byte = 0;
  EXPECT_FALSE(channel.readByte(byte));
  EXPECT_EQ(channel.getReadError(), "Connection reset by peer\r\n");
  // No SIGPIPE: the test process would end here.
  const std::uint8_t ping[] = {0x09};
  EXPECT_FALSE(channel.write(ping, sizeof ping));
  EXPECT_EQ(channel.getReadError(), "Broken pipe\r\n");
  EXPECT_FALSE(channel.isAvailable());
}

TEST_F(BluetoothChannelTest, ADroppedLinkIsNotAvailable) {
  stack->overTcp = true;
  BluetoothChannel channel(stack, kShortTimeouts);
  ASSERT_TRUE(channel.connect());
  EXPECT_TRUE(channel.isAvailable());
  // The device end resets the link instead of closing it in order.
  const linger reset{1, 0};
  ASSERT_EQ(::setsockopt(stack->device(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  ::close(stack->deviceEnds.back());
  stack->deviceEnds.pop_back();
  EXPECT_FALSE(channel.isAvailable());
  EXPECT_EQ(channel.client().lastSocketErrno(), ECONNRESET);
}

TEST(BluetoothSocketErrors, LostLinkAndWinsockNumbers) {
  struct Case {
    int error;
    std::uint32_t winsock;
    bool lost;
  };
  const Case cases[] = {
      {EPIPE, 10054, true},        {ECONNRESET, 10054, true},    {ECONNABORTED, 10053, true},
      {ENOTCONN, 10057, true},     {ENETDOWN, 10050, true},      {EHOSTDOWN, 10064, true},
      {ETIMEDOUT, 10060, true},    {ENOBUFS, 10055, false},      {EAGAIN, 10035, false},
      {ECONNREFUSED, 10061, false}, {EHOSTUNREACH, 10065, false}, {EAFNOSUPPORT, 10047, false},
      {EINVAL, 10022, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(TBluetoothWindows::WinsockErrorFromErrno(c.error), c.winsock);
    EXPECT_EQ(TBluetoothWindows::IsLinkLostError(c.error), c.lost);
  }
}

TEST_F(BluetoothChannelTest, ConnectingAgainClosesTheOldSocket) {
  BluetoothChannel channel(stack, kDistinctTimeouts);
  ASSERT_TRUE(channel.connect());
  ASSERT_TRUE(channel.connect());
  ASSERT_EQ(stack->deviceEnds.size(), 2u);
  char byte;
  EXPECT_EQ(::recv(stack->deviceEnds[0], &byte, 1, MSG_DONTWAIT), 0);
  EXPECT_TRUE(channel.isAvailable());
}

TEST_F(BluetoothChannelTest, TheChannelKeepsTheClientsLastFailure) {
  stack->service = {SppLookup::kNotFound, 0, 0};
  BluetoothChannel channel(stack, kDistinctTimeouts);
  EXPECT_FALSE(channel.connect());
  EXPECT_EQ(channel.getLastError(), "Serviciul SPP nu este disponibil pentru dispozitivul Bluetooth selectat!\r\n");
  // The availability test empties the client's text first and copies it.
  EXPECT_FALSE(channel.isAvailable());
  EXPECT_EQ(channel.getLastError(), "");
  stack->service = {SppLookup::kFound, 5, 0};
  EXPECT_TRUE(channel.connect());
  EXPECT_EQ(stack->connectedChannel, 5);
  channel.clearErrors();
  EXPECT_EQ(channel.getLastError(), "");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
