#pragma once
// The built driver library (libceldra32.so, the TCP build) copied as
// libCeldra.so into a temporary program folder and loaded by the start-up
// step, once per process, with two emulated devices behind it: one on a
// pseudo-terminal and one on loopback TCP. Each case runs on one of the two,
// chosen by its parameter, through the wrapper's own connection set-up.
// CELDRA32_LIBRARY_PATH is the built library's path.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/devices/celdra/celdra_cash_register.h"
#include "app/devices/celdra/driver_library.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/celdra_emulator_registers.h"
#include "tests/support/celdra_journal.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

inline constexpr char kTcpPassword[] = "7391";

// A loopback port that nothing listens on.
inline int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

// What lives for the whole process: the program folder with the library,
// and the two devices.
struct CeldraLibraryWorld {
  ScopedProgramFolder folder;
  CeldraEmulator serial;
  CeldraTcpEmulator tcp;
  std::shared_ptr<CeldraRegisterModel> serialModel;
  std::shared_ptr<CeldraRegisterModel> tcpModel;

  CeldraLibraryWorld() {
    RemoveAtExit(folder.path());  // the world is never destroyed
    std::filesystem::copy_file(CELDRA32_LIBRARY_PATH, folder.path() / kDriverLibraryFileName);
    LoadDriverLibraryAtStartup();
    serialModel = InstallRegisterHandlers(serial);
    tcpModel = InstallRegisterHandlers(tcp);
    InstallJournalHandlers(serial);
    InstallJournalHandlers(tcp);
    tcp.setPassword(kTcpPassword);
  }
};

inline CeldraLibraryWorld& World() {
  static CeldraLibraryWorld* const world = new CeldraLibraryWorld;  // lives to process end
  return *world;
}

// Sets the library up for the TCP device, with the device's own password,
// on a link that starts anew whatever an earlier case left. A link whose
// password block the device refused stays open in the library, because the
// library's close waits for a ready device first: the device drops it, and
// the close, after the reconnection (now with the right block) that the
// drop brings, leaves the link closed. The next command connects anew.
inline void SetUpTcpLink() {
  CeldraLibraryWorld& world = World();
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::SetConnectionTcp(QStringLiteral("127.0.0.1"), world.tcp.port(),
                                                    QString::fromLatin1(kTcpPassword), error));
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  world.tcp.setPassword(kTcpPassword);
  world.tcp.dropConnection();
  TCeldraCashRegister::Disconnect();
}

enum class Transport { Serial, Tcp };

// The device on ATransport as new: default model, empty state and record of
// messages, ready. Earlier cases may have left it busy, silent or changed.
inline void ResetDevice(Transport ATransport) {
  CeldraLibraryWorld& world = World();
  const auto reset = [&](CeldraDevice& ADevice) {
    ADevice.clearFrames();
    ADevice.state() = CeldraDeviceState();
    ADevice.setPingStatus('@');
    *(ATransport == Transport::Serial ? world.serialModel : world.tcpModel) = CeldraRegisterModel();
  };
  if (ATransport == Transport::Serial)
    world.serial.withDevice(reset);
  else
    world.tcp.withDevice(reset);
}

inline void PrintTo(Transport ATransport, std::ostream* AOut) {
  *AOut << (ATransport == Transport::Serial ? "Serial" : "Tcp");
}

inline std::string TransportName(const testing::TestParamInfo<Transport>& AInfo) {
  return AInfo.param == Transport::Serial ? "Serial" : "Tcp";
}

// Each case starts with both devices reset (default model, empty state,
// ready) and the wrapper set up for its own, with an empty record of
// messages.
class CeldraLibraryTest : public testing::TestWithParam<Transport> {
 protected:
  void SetUp() override;

  // Runs AFn on this case's device under its emulator's lock.
  template <class Fn>
  auto OnDevice(Fn&& AFn) {
    if (GetParam() == Transport::Serial) return World().serial.withDevice(AFn);
    return World().tcp.withDevice(AFn);
  }

  const std::shared_ptr<CeldraRegisterModel>& Model() const {
    return GetParam() == Transport::Serial ? World().serialModel : World().tcpModel;
  }
  // Changes the device's model under its emulator's lock.
  template <class Fn>
  void WithModel(Fn&& AFn) {
    OnDevice([&](CeldraDevice&) { AFn(*Model()); });
  }
  template <class Fn>
  void WithState(Fn&& AFn) {
    OnDevice([&](CeldraDevice& device) { AFn(device.state()); });
  }
  void QueueReply(Reply AReply) {
    OnDevice([&](CeldraDevice& device) { device.queueReply(std::move(AReply)); });
  }

  // The framed commands the device received, pings aside.
  std::vector<CeldraFrame> Commands() {
    std::vector<CeldraFrame> out;
    for (CeldraFrame& frame : OnDevice([](CeldraDevice& device) { return device.frames(); }))
      if (frame.kind == CeldraFrame::Kind::Frame) out.push_back(std::move(frame));
    return out;
  }
  std::string CommandLetters() {
    std::string letters;
    for (const CeldraFrame& frame : Commands()) letters.push_back(static_cast<char>(frame.cmd));
    return letters;
  }
  // The data of the last command ACmd received; fails the case when none.
  std::string LastData(char ACmd) {
    const std::vector<CeldraFrame> commands = Commands();
    for (auto it = commands.rbegin(); it != commands.rend(); ++it)
      if (it->cmd == static_cast<std::uint8_t>(ACmd)) return it->data;
    ADD_FAILURE() << "no command '" << ACmd << "' received";
    return {};
  }
  void ClearFrames() {
    OnDevice([](CeldraDevice& device) { device.clearFrames(); });
  }
};

inline void CeldraLibraryTest::SetUp() {
  CeldraLibraryWorld& world = World();
  // Both devices: the set-up's close of the library's link goes over the
  // link an earlier case left, to either device.
  ResetDevice(Transport::Serial);
  ResetDevice(Transport::Tcp);
  if (GetParam() == Transport::Serial) {
    QString error;
    ASSERT_TRUE(TCeldraCashRegister::SetConnection(
        QString::fromStdString(world.serial.portPath()), QStringLiteral("115200"), error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  } else {
    SetUpTcpLink();
    if (HasFatalFailure()) return;
  }
  ClearFrames();  // the set-up's own pings
}

#define VORNAK_BOTH_TRANSPORTS(suite)                                                              \
  INSTANTIATE_TEST_SUITE_P(Library, suite,                                                             \
                           testing::Values(testsupport::Transport::Serial, testsupport::Transport::Tcp), \
                           testsupport::TransportName)

}  // namespace testsupport
