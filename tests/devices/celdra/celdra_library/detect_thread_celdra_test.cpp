// The device search for the driver-library family end to end: the built
// library's TCP probe against an emulated device on loopback, and the serial
// search through a device object against the emulated device on a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <vector>

#include "app/devices/celdra/fiscal_device_celdra.h"
#include "app/devices/detection/u_thread_detect_fiscal_device.h"
#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/devices/detection/detect_thread_fixture.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::RunSearch;
using testsupport::TRecordingDetectReceiver;
using testsupport::World;
using K = TFiscalDeviceKind;

TEST(DetectCeldra, ADeviceHoldingAnotherPasswordIsFoundAsSuch) {
  World();
  testsupport::TestApplication();
  testsupport::CeldraTcpEmulator device;
  device.setPassword("2468");

  TDetectSeams seams;
  seams.GetLocalSubnets = [] { return std::vector<TNetSubnet>(); };
  ThreadDetectFiscalDevice thread(seams);
  thread.Kinds = {K::fdkCeldra};
  thread.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
  thread.TcpPort = device.port();
  thread.TcpPassword = "1111";
  thread.PreferredHost = "127.0.0.1";
  TRecordingDetectReceiver receiver;
  RunSearch(thread, receiver);

  EXPECT_TRUE(thread.ErrorMessage.isEmpty());
  EXPECT_EQ(receiver.NetworkTexts, QStringList{"127.0.0.1"});
  ASSERT_EQ(thread.TcpFindings.size(), 1u);
  const TDetectResult& found = thread.TcpFindings[0];
  EXPECT_EQ(found.Kind, K::fdkCeldra);
  EXPECT_EQ(found.Host, "127.0.0.1");
  EXPECT_EQ(found.TcpPort, device.port());
  EXPECT_EQ(found.TcpPassword, "1111");
  EXPECT_EQ(found.State, TDetectState::dsPasswordWrong);
  EXPECT_EQ(receiver.StatusesOf("127.0.0.1").last(), "Casa Celdra, are altă parolă TCP");
}

TEST(DetectCeldra, ADeviceOnASerialPortIsFoundThroughItsDeviceObject) {
  testsupport::CeldraLibraryWorld& world = World();
  // Both devices ready: the device object's set-up first closes the link an
  // earlier case left, to either.
  testsupport::ResetDevice(testsupport::Transport::Serial);
  testsupport::ResetDevice(testsupport::Transport::Tcp);
  testsupport::TestApplication();
  const QString port = QString::fromStdString(world.serial.portPath());
  auto device = std::make_shared<TCeldraFiscalDevice>();

  TDetectSeams seams;
  seams.ComPorts = [port] { return QStringList{port}; };
  ThreadDetectFiscalDevice thread(seams);
  thread.Kinds = {K::fdkCeldra};
  thread.FiscalDevice = device;
  TRecordingDetectReceiver receiver;
  RunSearch(thread, receiver);

  ASSERT_TRUE(thread.Found.load());
  EXPECT_EQ(thread.FoundResult.Kind, K::fdkCeldra);
  EXPECT_EQ(thread.FoundResult.Com, port);
  EXPECT_EQ(thread.FoundResult.Speed, "115200");
  ASSERT_EQ(receiver.Founds.size(), 1u);
  EXPECT_EQ(receiver.Founds[0].Speed, "115200");
  // Left connected for the caller, who lets it go.
  EXPECT_TRUE(device->TestConnection().Success);
  device->Disconnect();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
