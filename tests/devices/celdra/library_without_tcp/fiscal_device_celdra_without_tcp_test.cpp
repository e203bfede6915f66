// The Celdra device on a library build without the TCP exports: connecting
// over TCP fails with the lookup error's class name as the error code, and
// a serial connection still works.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/devices/celdra/driver_library.h"
#include "app/devices/celdra/fiscal_device_celdra.h"
#include "tests/devices/celdra/fake_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

using CeldraDeviceWithoutTcp = testsupport::FakeLibraryTest;

TEST_F(CeldraDeviceWithoutTcp, TcpConnectFailsWithTheLookupError) {
  IFiscalDevicePtr device = std::make_shared<TCeldraFiscalDevice>();
  TFiscalConnectionSettings settings;
  settings.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
  settings.Host = QStringLiteral("127.0.0.1");
  for (int attempt = 0; attempt < 2; ++attempt) {
    const TFiscalOperationResult result = device->Connect(settings);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ErrorCode, QString::fromUtf8(EDriverExportNotFound::kClassName));
    EXPECT_TRUE(result.ErrorMessage.startsWith(QStringLiteral("IRC103: ")))
        << result.ErrorMessage.toStdString();
    EXPECT_EQ(result.RawResponse, result.ErrorMessage);
    EXPECT_EQ(result.RawRequest, QStringLiteral("Connect"));
  }

  settings.ConnectionKind = TFiscalConnectionKind::fckSerial;
  settings.PortName = QStringLiteral("ttyS1");
  const TFiscalOperationResult serial = device->Connect(settings);
  EXPECT_TRUE(serial.Success) << serial.ErrorMessage.toStdString();
  EXPECT_EQ(Calls().back(), "IRC54(115200)");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
