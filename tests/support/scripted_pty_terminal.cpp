#include "tests/support/scripted_pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

int MillisLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

std::string HexText(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// ---------------------------------------------------------------------------
// Context
// ---------------------------------------------------------------------------

bool ScriptedPtyTerminal::Context::ReadByte(std::uint8_t& byte, Millis timeout) {
  return owner_.PopByte(byte, timeout);
}

bool ScriptedPtyTerminal::Context::Read(std::size_t count, Bytes& bytes, Millis timeout) {
  bytes.clear();
  const auto deadline = Clock::now() + timeout;
  while (bytes.size() < count) {
    std::uint8_t byte = 0;
    if (!owner_.PopByte(byte, Millis(MillisLeft(deadline)))) return false;
    bytes.push_back(byte);
  }
  return true;
}

void ScriptedPtyTerminal::Context::Send(const Bytes& bytes) { owner_.SendNow(bytes); }

void ScriptedPtyTerminal::Context::Fail(const std::string& why) { owner_.Fail(why); }

// ---------------------------------------------------------------------------
// Building the script
// ---------------------------------------------------------------------------

ScriptedPtyTerminal::ScriptedPtyTerminal() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
}

ScriptedPtyTerminal::~ScriptedPtyTerminal() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  Wake();
  if (thread_.joinable()) thread_.join();
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

ScriptedPtyTerminal& ScriptedPtyTerminal::Expect(const Bytes& bytes, int times) {
  for (int t = 0; t < times; ++t) {
    const std::size_t stepNo = steps_.size() + 1;
    steps_.push_back([bytes, stepNo](Context& c) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint8_t byte = 0;
        if (!c.ReadByte(byte, kExpectGuard)) {
          c.Fail("step " + std::to_string(stepNo) + ": byte " + std::to_string(i) + " (" +
                 HexText(bytes[i]) + ") never came");
          return;
        }
        if (byte != bytes[i]) {
          c.Fail("step " + std::to_string(stepNo) + ": byte " + std::to_string(i) + " is " +
                 HexText(byte) + ", expected " + HexText(bytes[i]));
          return;
        }
      }
    });
  }
  return *this;
}

ScriptedPtyTerminal& ScriptedPtyTerminal::ExpectAny(std::size_t count) {
  const std::size_t stepNo = steps_.size() + 1;
  steps_.push_back([count, stepNo](Context& c) {
    Bytes bytes;
    if (!c.Read(count, bytes, kExpectGuard))
      c.Fail("step " + std::to_string(stepNo) + ": " + std::to_string(bytes.size()) + " of " +
             std::to_string(count) + " bytes came");
  });
  return *this;
}

ScriptedPtyTerminal& ScriptedPtyTerminal::Send(const Bytes& bytes) {
  steps_.push_back([bytes](Context& c) { c.Send(bytes); });
  return *this;
}

ScriptedPtyTerminal& ScriptedPtyTerminal::Silence(Millis duration) {
  steps_.push_back([this, duration](Context&) {
    const auto deadline = Clock::now() + duration;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
      }
      const int left = MillisLeft(deadline);
      if (left == 0) return;
      Pump(Millis(left));
    }
  });
  return *this;
}

ScriptedPtyTerminal& ScriptedPtyTerminal::Wait(Millis duration) {
  steps_.push_back([this, duration](Context&) {
    const auto deadline = Clock::now() + duration;
    for (int left = MillisLeft(deadline); left > 0; left = MillisLeft(deadline)) {
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
      }
      pollfd p{wakeRead_, POLLIN, 0};
      if (::poll(&p, 1, left) > 0) {
        char drain[64];
        while (::read(wakeRead_, drain, sizeof drain) > 0) {
        }
        bool hangUp = false;
        {
          std::lock_guard lock(mutex_);
          hangUp = hangUpAsked_;
        }
        if (hangUp) DoHangUp();
      }
    }
  });
  return *this;
}

ScriptedPtyTerminal& ScriptedPtyTerminal::WaitForRelease() {
  steps_.push_back([this](Context&) {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stop_ || released_) return;
      }
      Pump(Millis(1000));
    }
  });
  return *this;
}

ScriptedPtyTerminal& ScriptedPtyTerminal::HangUp() {
  steps_.push_back([this](Context&) { DoHangUp(); });
  return *this;
}

ScriptedPtyTerminal& ScriptedPtyTerminal::Do(Step step) {
  steps_.push_back(std::move(step));
  return *this;
}

// ---------------------------------------------------------------------------
// Running
// ---------------------------------------------------------------------------

void ScriptedPtyTerminal::Start() {
  if (thread_.joinable()) throw std::logic_error("script already started");
  thread_ = std::thread([this] { Run(); });
}

void ScriptedPtyTerminal::Release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  Wake();
}

void ScriptedPtyTerminal::HangUpNow() {
  if (!thread_.joinable()) {
    pty_.closeMaster();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    hangUpAsked_ = true;
  }
  Wake();
}

bool ScriptedPtyTerminal::WaitDone(Millis timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return done_; });
}

bool ScriptedPtyTerminal::WaitReceived(std::size_t count, Millis timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return record_.size() >= count; });
}

std::string ScriptedPtyTerminal::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

ScriptedPtyTerminal::Bytes ScriptedPtyTerminal::Received() const {
  std::lock_guard lock(mutex_);
  return record_;
}

void ScriptedPtyTerminal::Run() {
  Context context(*this);
  for (const Step& step : steps_) {
    {
      std::lock_guard lock(mutex_);
      if (stop_ || !error_.empty()) break;
    }
    step(context);
  }
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  // Silent from here on: record what comes until the object goes away.
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    Pump(Millis(1000));
  }
}

void ScriptedPtyTerminal::Pump(Millis timeout) {
  pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {pty_.masterFd(), POLLIN, 0}};
  const nfds_t count = pty_.masterFd() >= 0 ? 2 : 1;
  int r = ::poll(fds, count, static_cast<int>(timeout.count()));
  if (r < 0 && errno != EINTR) throw std::runtime_error("poll failed");
  if (r <= 0) return;
  if (fds[0].revents & POLLIN) {
    char drain[64];
    while (::read(wakeRead_, drain, sizeof drain) > 0) {
    }
    bool hangUp = false;
    {
      std::lock_guard lock(mutex_);
      hangUp = hangUpAsked_;
    }
    if (hangUp) DoHangUp();
  }
  if (count == 2 && pty_.masterFd() >= 0 && fds[1].revents) {
    std::uint8_t buffer[512];
    const ssize_t n = ::read(pty_.masterFd(), buffer, sizeof buffer);
    if (n > 0) {
      {
        std::lock_guard lock(mutex_);
        record_.insert(record_.end(), buffer, buffer + n);
        queue_.insert(queue_.end(), buffer, buffer + n);
      }
      changed_.notify_all();
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      // EIO: no slave is open (cannot happen while the pair keeps its own);
      // avoid spinning on it.
      ::usleep(1000);
    }
  }
}

bool ScriptedPtyTerminal::PopByte(std::uint8_t& byte, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        byte = queue_.front();
        queue_.pop_front();
        return true;
      }
      if (stop_) return false;
    }
    const int left = MillisLeft(deadline);
    if (left == 0) return false;
    Pump(Millis(left));
  }
}

void ScriptedPtyTerminal::SendNow(const Bytes& bytes) {
  if (pty_.masterFd() < 0) {
    Fail("send after hang-up");
    return;
  }
  pty_.write(bytes);
}

void ScriptedPtyTerminal::DoHangUp() { pty_.closeMaster(); }

void ScriptedPtyTerminal::Fail(const std::string& why) {
  std::lock_guard lock(mutex_);
  if (error_.empty()) error_ = why;
}

void ScriptedPtyTerminal::Wake() {
  const char one = 1;
  (void)!::write(wakeWrite_, &one, 1);
}

}  // namespace testsupport
