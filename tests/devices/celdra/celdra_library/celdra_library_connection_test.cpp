// Loading the built library from the program folder, the two connection
// set-ups and the TCP probes, against the emulated device.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "app/devices/celdra/fiscal_device_celdra.h"
#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraDevice;
using testsupport::CeldraTcpEmulator;
using testsupport::Transport;
using testsupport::World;

TEST(CeldraLibraryLoading, TheCopyInTheProgramFolderIsTheOneLoaded) {
  const std::filesystem::path copy = World().folder.path() / kDriverLibraryFileName;
  EXPECT_EQ(DriverLibraryPath(), copy);
  void* handle = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(handle, nullptr);
  if (handle) ::dlclose(handle);
  // The build's own file is a different one and stays unloaded.
  handle = ::dlopen(CELDRA32_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(handle, nullptr);
  if (handle) ::dlclose(handle);
}

class CeldraLibraryConnection : public testsupport::CeldraLibraryTest {};
VORNAK_BOTH_TRANSPORTS(CeldraLibraryConnection);

// Each set-up moves the library to its own link: the other device hears
// nothing more.
TEST_P(CeldraLibraryConnection, CommandsGoOverTheLinkSetUpLast) {
  auto& other = World();
  const auto otherFrames = [&] {
    const auto count = [](CeldraDevice& device) { return device.frames().size(); };
    return GetParam() == Transport::Serial ? other.tcp.withDevice(count)
                                           : other.serial.withDevice(count);
  };
  if (GetParam() == Transport::Serial)
    other.tcp.withDevice([](CeldraDevice& device) { device.clearFrames(); });
  else
    other.serial.withDevice([](CeldraDevice& device) { device.clearFrames(); });

  QString error;
  ASSERT_TRUE(TCeldraCashRegister::TestConnectionFast(error)) << error.toStdString();
  ASSERT_TRUE(TCeldraCashRegister::TestConnectionFast(error)) << error.toStdString();
  EXPECT_EQ(CommandLetters(), "``");
  EXPECT_EQ(otherFrames(), 0u);
  if (GetParam() == Transport::Tcp) {
    // The TCP password went out in the device's 5-byte block.
    const auto blocks = World().tcp.passwordBlocks();
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(std::string(blocks.back().begin(), blocks.back().end()), "7391\n");
  }
}

// A case that ends on a password the TCP device refused leaves the library's
// link open on that refusal (the library's close waits for a ready device
// first). The next case's set-up still starts it on a new link with the
// right block.
// A serial port named by a long path, as /dev/serial/by-id/... names one:
// a link to the device's pseudo-terminal under a long folder. The program
// connects through it and the device answers; a name longer than any path
// the system gives fails the program's set-up at once, said in Romanian,
// and leaves the library with no port.
TEST(CeldraLibrarySerialPortName, ALongLinkToThePortConnects) {
  testsupport::CeldraLibraryWorld& world = World();
  testsupport::ResetDevice(Transport::Serial);
  testsupport::TempDir root;
  const std::filesystem::path byId = root.path() / "serial" / "by-id";
  std::filesystem::create_directories(byId);
  const std::filesystem::path link = byId / "usb-Celdra_Fiscal_Printer_CD00012345_0123456789abcdef-if00-port0";
  std::filesystem::create_symlink(world.serial.portPath(), link);
  ASSERT_GT(link.string().size(), 100u);

  TFiscalConnectionSettings settings;
  settings.ConnectionKind = TFiscalConnectionKind::fckSerial;
  settings.PortName = QString::fromStdString(link.string());
  settings.BaudRate = 115200;
  TCeldraFiscalDevice device;
  const TFiscalOperationResult connected = device.Connect(settings);
  ASSERT_TRUE(connected.Success) << connected.ErrorMessage.toStdString();
  EXPECT_TRUE(connected.ErrorMessage.isEmpty()) << connected.ErrorMessage.toStdString();
  const TFiscalOperationResult tested = device.TestConnection();
  EXPECT_TRUE(tested.Success) << tested.ErrorMessage.toStdString();
  TFiscalBasicInfo info;
  const TFiscalOperationResult read = device.RefreshBasicInfo(info);
  EXPECT_TRUE(read.Success) << read.ErrorMessage.toStdString();
  EXPECT_EQ(info.SerialNumber, QStringLiteral("CD00012345"));

  // Longer than any path: said at the set-up, and nothing opened.
  settings.PortName = QStringLiteral("/") + QString(4100, QLatin1Char('p'));
  const TFiscalOperationResult refused = device.Connect(settings);
  EXPECT_FALSE(refused.Success);
  EXPECT_TRUE(refused.ErrorMessage.startsWith(QStringLiteral("Portul serial „/ppp")))
      << refused.ErrorMessage.toStdString();
  EXPECT_TRUE(refused.ErrorMessage.contains(QStringLiteral("nu poate fi folosit de biblioteca Celdra")))
      << refused.ErrorMessage.toStdString();
  world.serial.withDevice([](CeldraDevice& d) { d.clearFrames(); });
  EXPECT_FALSE(device.TestConnection().Success);
  EXPECT_TRUE(world.serial.withDevice([](CeldraDevice& d) { return d.frames().empty(); }));
}

TEST(CeldraLibraryIsolation, TheTcpSetUpStartsANewLinkAfterARefusedPassword) {
  testsupport::ResetDevice(Transport::Serial);
  testsupport::ResetDevice(Transport::Tcp);
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::SetConnectionTcp(QStringLiteral("127.0.0.1"), World().tcp.port(),
                                                    QStringLiteral("1111"), error));
  EXPECT_FALSE(TCeldraCashRegister::TestConnectionFast(error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Parola incorecta"))) << error.toStdString();

  testsupport::SetUpTcpLink();
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  World().tcp.withDevice([](CeldraDevice& device) { device.clearFrames(); });
  const std::size_t connections = World().tcp.connections();
  EXPECT_TRUE(TCeldraCashRegister::TestConnectionFast(error)) << error.toStdString();
  EXPECT_EQ(World().tcp.connections(), connections + 1);
  const auto blocks = World().tcp.passwordBlocks();
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(std::string(blocks.back().begin(), blocks.back().end()), "7391\n");
}

// ---- Probes ------------------------------------------------------------------

constexpr int kWsaConnectionRefused = 10061;

TEST(CeldraLibraryProbe, ADeviceAnswersWithItsStatusByte) {
  World();
  CeldraTcpEmulator device;  // a device of its own: the probes leave the link alone
  device.setPassword("2468");
  const QString host = QStringLiteral("127.0.0.1");
  const QString password = QStringLiteral("2468");

  const int ready = TCeldraCashRegister::ProbeTcpHost(host, device.port(), password, 2000);
  EXPECT_EQ(ready, 0x40);
  EXPECT_TRUE(TCeldraCashRegister::IsCeldraProbeResult(ready));
  int wsa = 77;
  EXPECT_EQ(TCeldraCashRegister::ProbeTcpHostEx(host, device.port(), password, 2000, wsa), 0x40);
  EXPECT_EQ(wsa, 0);

  device.withDevice([](CeldraDevice& d) { d.setPingStatus('A'); });
  EXPECT_EQ(TCeldraCashRegister::ProbeTcpHost(host, device.port(), password, 2000), 0x41);
  // A wrong password: the device answers 'p', still a device's answer.
  const int wrong =
      TCeldraCashRegister::ProbeTcpHostEx(host, device.port(), QStringLiteral("1111"), 2000, wsa);
  EXPECT_EQ(wrong, 0x70);
  EXPECT_EQ(wsa, 0);
  EXPECT_TRUE(TCeldraCashRegister::IsCeldraProbeResult(wrong));

  const auto blocks = device.passwordBlocks();
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(std::string(blocks[0].begin(), blocks[0].end()), "2468\n");
  EXPECT_EQ(std::string(blocks[3].begin(), blocks[3].end()), "1111\n");
}

TEST(CeldraLibraryProbe, AClosedPortIsNoDevice) {
  World();
  const int port = testsupport::ClosedPort();
  const QString host = QStringLiteral("127.0.0.1");
  const int plain = TCeldraCashRegister::ProbeTcpHost(host, port, QString(), 2000);
  EXPECT_EQ(plain, -1);  // refused, folded into "not connected"
  EXPECT_FALSE(TCeldraCashRegister::IsCeldraProbeResult(plain));
  int wsa = 0;
  const int detailed = TCeldraCashRegister::ProbeTcpHostEx(host, port, QString(), 2000, wsa);
  EXPECT_EQ(detailed, -5);
  EXPECT_EQ(wsa, kWsaConnectionRefused);
  EXPECT_FALSE(TCeldraCashRegister::IsCeldraProbeResult(detailed));

  // An address that is no dotted IPv4 is refused before any connection,
  // and an earlier socket error does not stay behind.
  EXPECT_EQ(TCeldraCashRegister::ProbeTcpHostEx(QStringLiteral("casa.local"), port, QString(), 2000,
                                                wsa),
            -4);
  EXPECT_EQ(wsa, 0);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
