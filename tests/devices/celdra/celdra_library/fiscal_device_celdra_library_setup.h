#pragma once
// TCeldraFiscalDevice driven through IFiscalDevice over the built library
// and the emulated devices of celdra_library_setup.h. Each case connects
// through the device object itself (serial with the default speed, or TCP
// with the device's password), and the device carries the fiscal receipt
// commands besides its registers and journal.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/devices/celdra/fiscal_device_celdra.h"
#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"

namespace testsupport {

// An export of the loaded library, looked up by name; null when missing.
template <class TFunction>
TFunction* LoadedExport(const char* AName) {
  void* handle = ::dlopen(DriverLibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  void* symbol = ::dlsym(handle, AName);
  ::dlclose(handle);  // the start-up step keeps its own reference
  return reinterpret_cast<TFunction*>(symbol);
}

// The connection settings that reach the given emulated device.
inline TFiscalConnectionSettings SettingsFor(Transport ATransport) {
  TFiscalConnectionSettings settings;
  settings.OperatorPassword = QStringLiteral("0000");
  if (ATransport == Transport::Serial) {
    settings.ConnectionKind = TFiscalConnectionKind::fckSerial;
    settings.PortName = QString::fromStdString(World().serial.portPath());
  } else {
    settings.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.TcpPort = World().tcp.port();
    settings.TcpPassword = QString::fromLatin1(kTcpPassword);
  }
  return settings;
}

class CeldraDeviceTest : public CeldraLibraryTest {
 protected:
  void SetUp() override {
    CeldraLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    OnDevice([](CeldraDevice& device) { AddFiscalReceiptCommands(device); });
    const TFiscalOperationResult connected = device->Connect(SettingsFor(GetParam()));
    ASSERT_TRUE(connected.Success) << connected.ErrorMessage.toStdString();
    ClearFrames();
  }

  void TearDown() override { Restore(); }

  // The device's own handlers back, and the device ready.
  void Restore() {
    OnDevice([this](CeldraDevice& device) {
      for (auto& [cmd, handler] : saved_) device.setHandler(cmd, std::move(handler));
      device.setPingStatus('@');
    });
    saved_.clear();
  }

  // Replaces the handler of ACmd (one the device has) for this case; AWrap
  // receives the one it replaces and the device. Restore (at the latest
  // TearDown) puts the original back.
  template <class TWrap>
  void WrapHandler(std::uint8_t ACmd, TWrap&& AWrap) {
    OnDevice([&](CeldraDevice& device) {
      CeldraHandler original = device.handler(ACmd);
      ASSERT_TRUE(original) << "no handler for '" << static_cast<char>(ACmd) << "'";
      saved_.try_emplace(ACmd, original);
      device.setHandler(ACmd, AWrap(std::move(original), &device));
    });
  }

  // The device refuses ACmd ("Illegal command") for this case.
  void Refuse(std::uint8_t ACmd) {
    WrapHandler(ACmd, [](CeldraHandler, CeldraDevice*) -> CeldraHandler {
      return [](const CeldraFrame&, CeldraDeviceState&) { return Reply::Ack('0', '2'); };
    });
  }

  IFiscalDevicePtr device = std::make_shared<TCeldraFiscalDevice>();

 private:
  std::map<std::uint8_t, CeldraHandler> saved_;
};

}  // namespace testsupport
