#pragma once
// An in-process channel for the link engine's tests: it records what the
// engine writes and answers each write with bytes the test scripted, so
// failure paths (a channel that cannot open, flush, write, or that throws)
// can be driven without a port. Reads take the scripted bytes one by one;
// when none are left a read fails as a serial read that timed out does.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/link/comm_channel.h"
#include "driver/link/command_engine.h"
#include "driver/link/device_communicator.h"

namespace testdriver {

using Bytes = std::vector<std::uint8_t>;

struct ScriptedChannelState {
  // What the engine did.
  std::vector<Bytes> writes;
  std::vector<OptionMessageType> timeouts;
  int connects = 0;
  int disconnects = 0;
  int flushes = 0;
  int availabilityTests = 0;

  // Answers: each write moves the next scripted answer (if any) into the
  // input; input bytes may also be queued directly.
  std::deque<Bytes> answers;
  std::deque<std::uint8_t> input;

  // Failures to inject.
  bool failConnect = false;
  bool throwOnConnect = false;
  bool failFlush = false;
  bool throwOnFlush = false;
  bool failTimeout = false;
  bool throwOnTimeout = false;  // escapes every step: an internal error
  bool failWrite = false;
  bool throwOnWrite = false;
  bool throwOnRead = false;
  bool available = true;
  std::string lastError;  // given by getLastError after a failure
  std::string readError = "Eroare: Read Timeout!";
  // Called before every byte read (a test's clock, for instance).
  std::function<void()> onRead;
};

class ScriptedChannel final : public ICommChannel {
 public:
  explicit ScriptedChannel(std::shared_ptr<ScriptedChannelState> state) : s_(std::move(state)) {}

  bool connect() override {
    ++s_->connects;
    if (s_->throwOnConnect) throw std::runtime_error("port exploded");
    return !s_->failConnect;
  }
  void disconnect() override { ++s_->disconnects; }
  bool setResponseTimeout(OptionMessageType type) override {
    if (s_->throwOnTimeout) throw std::logic_error("time-out exploded");
    if (s_->failTimeout) return false;
    s_->timeouts.push_back(type);
    return true;
  }
  bool flushBuffer() override {
    ++s_->flushes;
    if (s_->throwOnFlush) throw std::runtime_error("Invalid serial handle: purge");
    return !s_->failFlush;
  }
  bool write(const std::uint8_t* data, std::size_t count) override {
    if (s_->throwOnWrite) throw std::runtime_error("write exploded");
    if (s_->failWrite) return false;
    s_->writes.emplace_back(data, data + count);
    if (!s_->answers.empty()) {
      s_->input.insert(s_->input.end(), s_->answers.front().begin(), s_->answers.front().end());
      s_->answers.pop_front();
    }
    return true;
  }
  bool read(std::uint8_t* data, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i)
      if (!readByte(data[i])) return false;
    return true;
  }
  bool readByte(std::uint8_t& byte) override {
    if (s_->throwOnRead) throw std::runtime_error("Invalid serial handle: getArray");
    if (s_->onRead) s_->onRead();
    if (s_->input.empty()) return false;
    byte = s_->input.front();
    s_->input.pop_front();
    return true;
  }
  bool isAvailable() override {
    ++s_->availabilityTests;
    return s_->available;
  }
  std::string getLastError() const override { return s_->lastError; }
  void clearErrors() override { s_->lastError.clear(); }
  std::string getReadError() const override { return s_->readError; }

 private:
  std::shared_ptr<ScriptedChannelState> s_;
};

// An engine over a scripted channel, and the channel's state.
struct ScriptedEngine {
  std::shared_ptr<ScriptedChannelState> channel = std::make_shared<ScriptedChannelState>();
  CommandEngine engine{std::make_unique<DeviceCommunicator>(std::make_unique<ScriptedChannel>(channel))};
};

}  // namespace testdriver
