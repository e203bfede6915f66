// The device search end to end with the real probes: emulated devices on
// pseudo-terminals and on loopback addresses; only the port list and the
// local subnets are given.
#include <gtest/gtest.h>

#include <QString>

#include <vector>

#include "app/devices/detection/u_thread_detect_fiscal_device.h"
#include "app/foundation/u_event_store.h"
#include "tests/devices/detection/detect_thread_fixture.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/daisy_emulator.h"
#include "tests/support/daisy_register.h"
#include "tests/support/datecs_emulator.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::RunSearch;
using testsupport::TRecordingDetectReceiver;
using K = TFiscalDeviceKind;

class DetectEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::TestApplication();
    ResetEventStoreForTesting();
  }
  void TearDown() override { ResetEventStoreForTesting(); }

  testsupport::ScopedProgramFolder folder;
  TRecordingDetectReceiver receiver;
};

// What the search promises beside a silent port: the device, once, at its
// port and speed. The silent port is probed in parallel and may be left
// before its first probe ends (the device's find stops it), so its row
// shows at most that it was tried and did not answer, never a device.
TEST_F(DetectEndToEnd, ADaisyDeviceIsFoundBesideASilentPort) {
  testsupport::DaisyEmulator daisy;
  daisy.withDevice([](testsupport::DaisyDevice& d) { testsupport::InstallDaisyRegisterCommands(d); });
  testsupport::PtyPair silent;
  const QString daisyPort = QString::fromStdString(daisy.portPath());
  const QString silentPort = QString::fromStdString(silent.slavePath());

  TDetectSeams seams;
  seams.ComPorts = [&] { return QStringList{silentPort, daisyPort}; };
  ThreadDetectFiscalDevice thread(seams);
  thread.Kinds = {K::fdkDatecs, K::fdkDaisy};
  RunSearch(thread, receiver);

  ASSERT_TRUE(thread.Found.load());
  EXPECT_EQ(thread.FoundResult.Kind, K::fdkDaisy);
  EXPECT_EQ(thread.FoundResult.ConnectionKind, TFiscalConnectionKind::fckSerial);
  EXPECT_EQ(thread.FoundResult.Com, daisyPort);
  EXPECT_EQ(thread.FoundResult.Speed, "115200");
  ASSERT_EQ(receiver.Founds.size(), 1u);
  EXPECT_EQ(receiver.Founds[0].Com, daisyPort);
  EXPECT_TRUE(receiver.StatusesOf(daisyPort).contains("Daisy: Găsit!"));
  for (const QString& status : receiver.StatusesOf(silentPort))
    EXPECT_TRUE(status == "Se verifică..." || status.endsWith(": Nu răspunde la această viteză."))
        << status.toStdString();
  // Both ports are counted done: the search waited for the silent one.
  EXPECT_EQ(receiver.ProgressOnly().size(), 2u);
}

// A silent port alone, through the real probe: its row tells that nothing
// answers there, and nothing is found.
TEST_F(DetectEndToEnd, ASilentPortAloneDoesNotAnswer) {
  testsupport::PtyPair silent;
  const QString silentPort = QString::fromStdString(silent.slavePath());
  TDetectSeams seams;
  seams.ComPorts = [&] { return QStringList{silentPort}; };
  ThreadDetectFiscalDevice thread(seams);
  thread.Kinds = {K::fdkDaisy};
  RunSearch(thread, receiver);

  EXPECT_FALSE(thread.Found.load());
  EXPECT_TRUE(receiver.Founds.empty());
  EXPECT_EQ(receiver.StatusesOf(silentPort), (QStringList{"Se verifică...", "Nu răspunde la această viteză."}));
  EXPECT_EQ(receiver.ProgressOnly(), std::vector<int>{1});
}

TEST_F(DetectEndToEnd, ADatecsDeviceIsFoundOnItsLoopbackHost) {
  testsupport::DatecsEmulator datecs(testsupport::Ipv4(127, 77, 0, 5));
  TDetectSeams seams;
  seams.GetLocalSubnets = [] { return std::vector<TNetSubnet>{testsupport::Subnet("127.77.0.1", 24)}; };
  ThreadDetectFiscalDevice thread(seams);
  thread.Kinds = {K::fdkDatecs};
  thread.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
  thread.TcpPort = datecs.tcpPort();
  RunSearch(thread, receiver);

  ASSERT_EQ(thread.TcpFindings.size(), 1u);
  const TDetectResult& found = thread.TcpFindings[0];
  EXPECT_EQ(found.Kind, K::fdkDatecs);
  EXPECT_EQ(found.Host, "127.77.0.5");
  EXPECT_EQ(found.TcpPort, datecs.tcpPort());
  EXPECT_EQ(found.State, TDetectState::dsOk);
  EXPECT_TRUE(receiver.StatusesOf("127.77.0.5").contains("Găsit!"));
  EXPECT_EQ(datecs.frames().size(), 1u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
