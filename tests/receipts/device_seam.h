#pragma once
// A FiscalDevice wired in-process to the Celdra device model of the
// emulator: every frame the device object writes is fed to a CeldraDevice,
// whose answer becomes the channel's input. The model records each message
// it receives, so a test sees exactly the commands a receipt command sent
// (command character and data bytes), in order, without a port or a thread.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "driver/link/comm_channel.h"
#include "driver/link/command_engine.h"
#include "driver/link/device_communicator.h"
#include "driver/link/fiscal_device.h"
#include "tests/support/celdra_emulator.h"

namespace testreceipts {

class ModelChannel final : public ICommChannel {
 public:
  explicit ModelChannel(testsupport::CeldraDevice& device) : device_(device) {}

  bool connect() override { return true; }
  void disconnect() override {}
  bool setResponseTimeout(OptionMessageType) override { return true; }
  bool flushBuffer() override {
    input_.clear();
    return true;
  }
  bool write(const std::uint8_t* data, std::size_t count) override {
    const auto answer = device_.receive(data, count);
    input_.insert(input_.end(), answer.begin(), answer.end());
    return true;
  }
  bool read(std::uint8_t* data, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i)
      if (!readByte(data[i])) return false;
    return true;
  }
  bool readByte(std::uint8_t& byte) override {
    if (input_.empty()) return false;
    byte = input_.front();
    input_.pop_front();
    return true;
  }
  bool isAvailable() override { return true; }
  std::string getLastError() const override { return {}; }
  void clearErrors() override {}
  std::string getReadError() const override { return "Eroare: Read Timeout!"; }

 private:
  testsupport::CeldraDevice& device_;
  std::deque<std::uint8_t> input_;
};

// One device model, its engine and the device object over them. Every
// command is acknowledged without error unless a test says otherwise.
struct ModelDevice {
  ModelDevice() {
    model.setDefaultReply(testsupport::Reply::Ack());
    device.setPauseFunction([](int) {});
  }

  // The sound frames received (pings left out).
  std::vector<testsupport::CeldraFrame> commands() const {
    std::vector<testsupport::CeldraFrame> result;
    for (const auto& frame : model.frames())
      if (frame.kind == testsupport::CeldraFrame::Kind::Frame) result.push_back(frame);
    return result;
  }
  std::size_t pings() const {
    std::size_t n = 0;
    for (const auto& frame : model.frames()) n += frame.kind == testsupport::CeldraFrame::Kind::Ping;
    return n;
  }

  testsupport::CeldraDevice model;
  CommandEngine engine{std::make_unique<DeviceCommunicator>(std::make_unique<ModelChannel>(model))};
  FiscalDevice device{engine};
};

}  // namespace testreceipts
