#pragma once
// A FiscalDevice of its own, with its own link engine, talking over a serial
// channel to the Celdra emulator on a pseudo-terminal, with the journal,
// report and signed-file handlers installed. Settings are put back after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "driver/link/cfg.h"
#include "driver/link/command_engine.h"
#include "driver/link/device_communicator.h"
#include "driver/link/fiscal_device.h"
#include "tests/driver/settings_guard.h"
#include "tests/driver/emulator_frames.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/celdra_journal.h"

namespace testdriver {

class EmulatedDeviceTest : public ::testing::Test {
 protected:
  EmulatedDeviceTest() {
    CFG::CONNECTION_TYPE.set(CONNECTION_SERIAL);
    // The device answers at once: patient time-outs cost nothing, and a
    // loaded machine never makes a late answer look like silence.
    CFG::SERIAL_READ_TIMEOUT_PING.set(10000);
    CFG::SERIAL_READ_TIMEOUT_DEFAULT.set(10000);
    CFG::SERIAL_READ_TIMEOUT_ACKPLUS.set(10000);
    CFG::SERIAL_WRITE_TIMEOUT_DEFAULT.set(10000);
    const std::string& port = emulator.portPath();
    std::memset(CFG::SERIAL_PORT, 0, sizeof CFG::SERIAL_PORT);
    std::memcpy(CFG::SERIAL_PORT, port.data(), std::min(port.size(), sizeof CFG::SERIAL_PORT - 1));
    engine = std::make_unique<CommandEngine>(DeviceCommunicatorFactory::create(CONNECTION_SERIAL));
    device = std::make_unique<FiscalDevice>(*engine);
    testsupport::InstallJournalHandlers(emulator);
  }

  // The last framed command the device received.
  testsupport::CeldraFrame lastFrame() const { return LastFrame(emulator); }
  std::size_t frameCount() const { return FrameCount(emulator); }
  std::string error() { return device->getExceptionString(); }
  // Runs fn on the device's state under the emulator's lock.
  template <typename Fn>
  auto withState(Fn&& fn) {
    return emulator.withDevice([&](testsupport::CeldraDevice& d) { return fn(d.state()); });
  }

  SettingsGuard guard;
  testsupport::CeldraEmulator emulator;
  std::unique_ptr<CommandEngine> engine;
  std::unique_ptr<FiscalDevice> device;
};

}  // namespace testdriver
