// The Celdra device on the library build without the TCP transport
// (libceldra.so), copied as libCeldra.so into a temporary program folder:
// connecting over TCP fails with the lookup error's class name as the error
// code, and the serial link to the emulated device still works, receipts
// included. CELDRA_LIBRARY_PATH is the built library's path.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/devices/celdra/driver_library.h"
#include "app/devices/celdra/fiscal_device_celdra.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/celdra_emulator_registers.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraDevice;
using testsupport::CeldraFrame;

// The program folder with the library, and one device on a pseudo-terminal,
// for the whole process (the library's binding is process-wide).
struct World {
  testsupport::ScopedProgramFolder folder;
  testsupport::CeldraEmulator serial;

  World() {
    testsupport::RemoveAtExit(folder.path());  // the world is never destroyed
    std::filesystem::copy_file(CELDRA_LIBRARY_PATH, folder.path() / kDriverLibraryFileName);
    LoadDriverLibraryAtStartup();
    testsupport::InstallRegisterHandlers(serial);
    testsupport::AddFiscalReceiptCommands(serial);
  }
};

World& TheWorld() {
  static World* const world = new World;  // lives to process end
  return *world;
}

std::string CommandLetters() {
  std::string letters;
  for (const CeldraFrame& frame : TheWorld().serial.frames())
    if (frame.kind == CeldraFrame::Kind::Frame) letters.push_back(static_cast<char>(frame.cmd));
  return letters;
}

class CeldraDeviceWithoutTcpLibrary : public testing::Test {
 protected:
  void SetUp() override { TheWorld().serial.clearFrames(); }

  TFiscalConnectionSettings Serial() const {
    TFiscalConnectionSettings settings;
    settings.ConnectionKind = TFiscalConnectionKind::fckSerial;
    settings.PortName = QString::fromStdString(TheWorld().serial.portPath());
    settings.OperatorPassword = QStringLiteral("0000");
    return settings;
  }

  IFiscalDevicePtr device = std::make_shared<TCeldraFiscalDevice>();
};

TEST_F(CeldraDeviceWithoutTcpLibrary, TheLoadedLibraryHasNoTcpExports) {
  void* handle = ::dlopen(DriverLibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(::dlsym(handle, "IRC54"), nullptr);
  EXPECT_EQ(::dlsym(handle, "IRC103"), nullptr);
  EXPECT_EQ(::dlsym(handle, "IRC96"), nullptr);
  ::dlclose(handle);
}

TEST_F(CeldraDeviceWithoutTcpLibrary, TcpConnectFailsWithTheLookupErrorAndSerialStillWorks) {
  ASSERT_TRUE(device->Connect(Serial()).Success);
  // The set-up's close of a link an earlier case left open pings the device.
  TheWorld().serial.clearFrames();
  TFiscalConnectionSettings tcp;
  tcp.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
  tcp.Host = QStringLiteral("127.0.0.1");
  tcp.TcpPort = 8000;
  tcp.TcpPassword = QStringLiteral("947");
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const TFiscalOperationResult result = device->Connect(tcp);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ErrorCode, QStringLiteral("EDriverExportNotFound"));
    EXPECT_TRUE(result.ErrorMessage.startsWith(QStringLiteral("IRC103: ")))
        << result.ErrorMessage.toStdString();
    EXPECT_EQ(result.RawResponse, result.ErrorMessage);
    EXPECT_EQ(result.RawRequest, QStringLiteral("Connect"));
  }
  EXPECT_EQ(TheWorld().serial.frames().size(), 0u);

  // The serial set-up of before is still in force, and set up again works.
  TFiscalOperationResult test = device->TestConnection();
  EXPECT_TRUE(test.Success) << test.ErrorMessage.toStdString();
  ASSERT_TRUE(device->Connect(Serial()).Success);
  test = device->TestConnection();
  EXPECT_TRUE(test.Success) << test.ErrorMessage.toStdString();
  EXPECT_EQ(CommandLetters(), "``");
}

TEST_F(CeldraDeviceWithoutTcpLibrary, ReceiptPrintedOverSerial) {
  ASSERT_TRUE(device->Connect(Serial()).Success);
  TheWorld().serial.withDevice([](CeldraDevice& d) {
    d.state().lastReceiptNumber = 4;
    d.state().lastZNumber = 2;
  });
  testsupport::TempDir folder;
  const auto path = folder.path() / "bon.txt";
  testsupport::WriteFileBytes(path, "S^PAINE^450^1000^buc^A^1\r\nP^1^450\r\n");
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult result =
      device->ProcessReceiptFile(QString::fromStdString(path.string()), info);
  EXPECT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_TRUE(info.Ok);
  EXPECT_TRUE(info.FiscalPrinted);
  EXPECT_EQ(info.AfterLastBillNumber, 5);
  EXPECT_EQ(info.ZNumber, 3);
  EXPECT_EQ(CommandLetters(), "qs 0q 15qr8");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
