#include "tests/support/daisy_emulator.h"
#include "tests/support/fork_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace testsupport {
namespace daisy {

namespace {

// Windows-1250 bytes 0x80..0xFF as Unicode code points; 0 for the five
// unassigned bytes.
constexpr char32_t kUpperHalf[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0000, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

std::uint8_t ByteOf(char32_t c) {
  switch (c) {  // comma below -> cedilla
    case 0x0218: c = 0x015E; break;
    case 0x0219: c = 0x015F; break;
    case 0x021A: c = 0x0162; break;
    case 0x021B: c = 0x0163; break;
    default: break;
  }
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  for (int i = 0; i < 128; ++i)
    if (kUpperHalf[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  return '?';
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::uint32_t SumOf(const std::uint8_t* begin, const std::uint8_t* end) {
  std::uint32_t sum = 0;
  for (const std::uint8_t* p = begin; p != end; ++p) sum += *p;
  return sum;
}

// Writes the BCC of an answer or request again after a change: over LEN ..
// the 05 that sits just before the BCC.
void RefreshBcc(Bytes& frame) {
  const std::size_t bcc = frame.size() - 5;
  const Bytes digits = Bcc(frame.data() + 1, frame.data() + bcc);
  std::copy(digits.begin(), digits.end(), frame.begin() + static_cast<std::ptrdiff_t>(bcc));
}

}  // namespace

Bytes ToCp1250(std::string_view utf8) {
  Bytes out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    const int extra = lead < 0x80               ? 0
                      : (lead & 0xE0) == 0xC0   ? 1
                      : (lead & 0xF0) == 0xE0   ? 2
                      : (lead & 0xF8) == 0xF0   ? 3
                                                : -1;
    // A stray continuation byte, or a sequence cut by the end of the text.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) {
      out.push_back('?');
      ++i;
      continue;
    }
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<std::uint8_t>(utf8[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid) {
      out.push_back('?');
      ++i;
      continue;
    }
    out.push_back(ByteOf(c));
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::string FromCp1250(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      continue;
    }
    const char32_t c = kUpperHalf[b - 0x80];
    AppendUtf8(out, c == 0 ? U'?' : c);
  }
  return out;
}

Bytes Bcc(const std::uint8_t* begin, const std::uint8_t* end) {
  const std::uint32_t sum = SumOf(begin, end) & 0xFFFF;
  return {static_cast<std::uint8_t>(0x30 + ((sum >> 12) & 0xF)),
          static_cast<std::uint8_t>(0x30 + ((sum >> 8) & 0xF)),
          static_cast<std::uint8_t>(0x30 + ((sum >> 4) & 0xF)),
          static_cast<std::uint8_t>(0x30 + (sum & 0xF))};
}

Bytes EncodeRequest(std::uint8_t seq, std::uint8_t cmd, const Bytes& data) {
  Bytes out{kSoh, static_cast<std::uint8_t>(data.size() + kRequestLenBase), seq, cmd};
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(kSeparator);
  const Bytes bcc = Bcc(out.data() + 1, out.data() + out.size());
  out.insert(out.end(), bcc.begin(), bcc.end());
  out.push_back(kEtx);
  return out;
}

Bytes EncodeAnswer(std::uint8_t seq, std::uint8_t cmd, const Bytes& data,
                   const std::array<std::uint8_t, 6>& status) {
  Bytes out{kSoh, static_cast<std::uint8_t>(data.size() + kAnswerLenBase), seq, cmd};
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(kStatusSeparator);
  out.insert(out.end(), status.begin(), status.end());
  out.push_back(kSeparator);
  const Bytes bcc = Bcc(out.data() + 1, out.data() + out.size());
  out.insert(out.end(), bcc.begin(), bcc.end());
  out.push_back(kEtx);
  return out;
}

}  // namespace daisy

using daisy::Bytes;

// ---- Status ----------------------------------------------------------------------

DaisyStatusBytes& DaisyStatusBytes::set(int byte, int bit, bool on) {
  auto& b = bytes.at(static_cast<std::size_t>(byte));
  const auto mask = static_cast<std::uint8_t>(1u << bit);
  b = on ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
  return *this;
}

DaisyStatusBytes& DaisyStatusBytes::errorNumber(int n) {
  bytes[3] = static_cast<std::uint8_t>(0x80 | (n & 0x7F));
  return *this;
}

DaisyStatusBytes DaisyDeviceState::statusNow() const {
  DaisyStatusBytes now = status;
  if (fiscalReceiptOpen) now.fiscalReceiptOpen();
  if (nonFiscalReceiptOpen) now.nonFiscalReceiptOpen();
  return now;
}

// ---- DaisyDevice -----------------------------------------------------------------

DaisyScript DaisyDevice::receive(std::uint8_t byte) {
  ++bytesTaken_;
  const std::size_t frames = frameCount_;
  DaisyScript script = take(byte);
  if (!script.empty())
    keptSilent_ = false;
  else if (frameCount_ != frames)
    keptSilent_ = true;
  return script;
}

DaisyScript DaisyDevice::take(std::uint8_t byte) {
  if (pending_.empty()) {
    if (byte == daisy::kSoh) {
      pending_.push_back(byte);
    } else {
      recordBytes({byte});
    }
    return {};
  }
  pending_.push_back(byte);
  if (pending_.size() == 2 && byte < daisy::kRequestLenBase) return malformed("LEN");
  if (pending_.size() >= 2 && pending_.size() == static_cast<std::size_t>(pending_[1]) - 26u)
    return finishFrame();
  return {};
}

DaisyScript DaisyDevice::receiveRaw(const Bytes& bytes) {
  bytesTaken_ += bytes.size();
  keptSilent_ = false;
  recordBytes(bytes);
  Bytes answer = raw_ ? raw_(bytes) : Bytes();
  if (answer.empty()) return {};
  return {DaisyAction{DaisyAction::Kind::Write, std::move(answer), {}, {}}};
}

DaisyScript DaisyDevice::idle() {
  if (pending_.empty()) return {};
  keptSilent_ = false;
  return malformed("incomplete");
}

void DaisyDevice::recordOutside(std::uint8_t byte) {
  ++bytesTaken_;
  keptSilent_ = false;
  recordBytes({byte});
}

void DaisyDevice::recordBytes(const Bytes& bytes) {
  if (bytes.empty()) return;
  if (!log_.empty() && log_.back().kind == DaisyFrame::Kind::Bytes) {
    log_.back().raw.insert(log_.back().raw.end(), bytes.begin(), bytes.end());
    return;
  }
  DaisyFrame entry;
  entry.kind = DaisyFrame::Kind::Bytes;
  entry.time = daisy::Clock::now();
  entry.raw = bytes;
  log_.push_back(std::move(entry));
}

DaisyScript DaisyDevice::malformed(std::string fault) {
  DaisyFrame entry;
  entry.kind = DaisyFrame::Kind::Malformed;
  entry.time = daisy::Clock::now();
  entry.raw = pending_;
  if (pending_.size() > 2) entry.seq = pending_[2];
  if (pending_.size() > 3) entry.cmd = pending_[3];
  entry.fault = std::move(fault);
  entry.outcome = DaisyFrame::Outcome::Nak;
  entry.answer = {daisy::kNak};
  log_.push_back(std::move(entry));
  ++frameCount_;
  pending_.clear();
  return {DaisyAction{DaisyAction::Kind::Write, {daisy::kNak}, {}, {}}};
}

DaisyScript DaisyDevice::finishFrame() {
  const std::size_t n = pending_.size() - 10;
  if (pending_[4 + n] != daisy::kSeparator) return malformed("separator");
  const Bytes bcc = daisy::Bcc(pending_.data() + 1, pending_.data() + 5 + n);
  if (!std::equal(bcc.begin(), bcc.end(), pending_.begin() + static_cast<std::ptrdiff_t>(5 + n)))
    return malformed("BCC");
  if (pending_.back() != daisy::kEtx) return malformed("terminator");

  DaisyFrame frame;
  frame.kind = DaisyFrame::Kind::Frame;
  frame.time = daisy::Clock::now();
  frame.raw = pending_;
  frame.seq = pending_[2];
  frame.cmd = pending_[3];
  frame.dataBytes.assign(pending_.begin() + 4, pending_.begin() + 4 + static_cast<std::ptrdiff_t>(n));
  frame.data = daisy::FromCp1250(frame.dataBytes);
  pending_.clear();
  ++frameCount_;
  DaisyScript script = answerFrame(frame);
  log_.push_back(std::move(frame));
  return script;
}

std::optional<DaisyFault> DaisyDevice::takeFault(std::uint8_t cmd) {
  const auto take = [](std::deque<PendingFault>& queue) -> std::optional<DaisyFault> {
    if (queue.empty()) return std::nullopt;
    DaisyFault fault = queue.front().fault;
    if (queue.front().remaining > 0 && --queue.front().remaining == 0) queue.pop_front();
    return fault;
  };
  if (auto it = commandFaults_.find(cmd); it != commandFaults_.end()) {
    if (auto fault = take(it->second)) return fault;
  }
  return take(faults_);
}

DaisyReply DaisyDevice::execute(const DaisyFrame& frame) {
  ++executions_[frame.cmd];
  if (auto it = scripts_.find(frame.cmd); it != scripts_.end() && !it->second.empty()) {
    DaisyReply reply = std::move(it->second.front());
    it->second.pop_front();
    return reply;
  }
  if (auto it = answers_.find(frame.cmd); it != answers_.end()) return it->second;
  if (auto it = handlers_.find(frame.cmd); it != handlers_.end()) return it->second(frame, state_);
  DaisyReply unknown;
  unknown.status = state_.statusNow().invalidCommand();
  return unknown;
}

DaisyScript DaisyDevice::answerFrame(DaisyFrame& frame) {
  const std::optional<DaisyFault> fault = takeFault(frame.cmd);
  using FaultKind = DaisyFault::Kind;
  if (fault && fault->kind == FaultKind::Nak) {
    frame.outcome = DaisyFrame::Outcome::Nak;
    frame.answer = {daisy::kNak};
    return {DaisyAction{DaisyAction::Kind::Write, {daisy::kNak}, {}, {}}};
  }
  if (fault && fault->kind == FaultKind::Silence) {
    frame.outcome = DaisyFrame::Outcome::Silent;
    return {};
  }

  DaisyScript script;
  if (fault && fault->kind == FaultKind::Syn && fault->synFor.count() > 0)
    script.push_back({DaisyAction::Kind::Syn, {}, fault->synFor, fault->synEvery});

  if (lastSeq_ && *lastSeq_ == frame.seq) {
    frame.outcome = DaisyFrame::Outcome::Repeated;
  } else {
    const DaisyReply reply = execute(frame);
    if (reply.transfer) {
      lastSeq_ = frame.seq;
      lastAnswer_.clear();
      frame.outcome = DaisyFrame::Outcome::Executed;
      return reply.transferScript;
    }
    garbleThis_ = reply.garbled;
    withholdThis_ = reply.withheld;
    const DaisyStatusBytes status = reply.status ? *reply.status : state_.statusNow();
    lastAnswer_ =
        daisy::EncodeAnswer(frame.seq, frame.cmd, daisy::ToCp1250(reply.data), status.bytes);
    lastSeq_ = frame.seq;
    frame.outcome = DaisyFrame::Outcome::Executed;
    if (reply.textReport || textReportCommands_.count(frame.cmd) != 0) {
      for (const std::string& line : reply.lines) {
        Bytes bytes{daisy::kLineStart};
        const Bytes text = daisy::ToCp1250(line);
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(daisy::kLineEnd);
        script.push_back({DaisyAction::Kind::Write, std::move(bytes), {}, {}});
        script.push_back({DaisyAction::Kind::AwaitConfirm, {}, {}, {}});
      }
    }
  }

  Bytes wire = lastAnswer_;
  Bytes prefix;
  if (garbleThis_ && wire.size() > 9) std::fill(wire.begin() + 4, wire.end() - 5, std::uint8_t{0xFF});
  if (withholdThis_) wire.clear();
  garbleThis_ = false;
  withholdThis_ = false;
  if (fault) {
    switch (fault->kind) {
      case FaultKind::Garbage:
        prefix = fault->garbage.empty() ? Bytes{0x55, 0xAA, 0x00, 0x7F, 0xFF} : fault->garbage;
        break;
      case FaultKind::OtherSeq:
        wire[2] = fault->seq.value_or(wire[2] == 255 ? std::uint8_t{32}
                                                     : static_cast<std::uint8_t>(wire[2] + 1));
        daisy::RefreshBcc(wire);
        break;
      case FaultKind::OtherCommand:
        wire[3] = fault->cmd.value_or(static_cast<std::uint8_t>(wire[3] + 1));
        daisy::RefreshBcc(wire);
        break;
      case FaultKind::WrongBcc: {
        std::uint8_t& digit = wire[wire.size() - 2];
        digit = digit == 0x3F ? std::uint8_t{0x30} : static_cast<std::uint8_t>(digit + 1);
        break;
      }
      case FaultKind::CutOff:
        wire.resize(std::min(wire.size(), fault->keep.value_or(wire.size() - 1)));
        break;
      case FaultKind::NoStatusSeparator:
        wire.erase(wire.end() - 13);
        --wire[1];
        daisy::RefreshBcc(wire);
        break;
      case FaultKind::AnswerLost:
        if (!fault->garbled) {
          wire.clear();
        } else {
          std::fill(wire.begin() + 4, wire.end() - 5, std::uint8_t{0xFF});
        }
        break;
      case FaultKind::Nak:
      case FaultKind::Silence:
      case FaultKind::Syn:
        break;
    }
  }
  frame.answer = wire;
  prefix.insert(prefix.end(), wire.begin(), wire.end());
  if (!prefix.empty()) script.push_back({DaisyAction::Kind::Write, std::move(prefix), {}, {}});
  return script;
}

void DaisyDevice::scriptAnswers(std::uint8_t cmd, std::vector<DaisyReply> replies) {
  auto& queue = scripts_[cmd];
  for (DaisyReply& reply : replies) queue.push_back(std::move(reply));
}

void DaisyDevice::addFault(DaisyFault fault, int count) {
  if (count == 0) return;
  faults_.push_back({std::move(fault), count});
}

void DaisyDevice::addCommandFault(std::uint8_t cmd, DaisyFault fault, int count) {
  if (count == 0) return;
  commandFaults_[cmd].push_back({std::move(fault), count});
}

void DaisyDevice::clearFaults() {
  faults_.clear();
  commandFaults_.clear();
}

std::vector<DaisyFrame> DaisyDevice::frames() const {
  std::vector<DaisyFrame> out;
  for (const DaisyFrame& entry : log_)
    if (entry.kind == DaisyFrame::Kind::Frame) out.push_back(entry);
  return out;
}

Bytes DaisyDevice::bytesOutsideFrames() const {
  Bytes out;
  for (const DaisyFrame& entry : log_)
    if (entry.kind == DaisyFrame::Kind::Bytes) out.insert(out.end(), entry.raw.begin(), entry.raw.end());
  return out;
}

int DaisyDevice::executions(std::uint8_t cmd) const {
  const auto it = executions_.find(cmd);
  return it == executions_.end() ? 0 : it->second;
}

void DaisyDevice::clearLog() {
  log_.clear();
  executions_.clear();
  frameCount_ = 0;
}

// ---- DaisyEmulator ---------------------------------------------------------------

namespace {

// A pause in the input this long ends a frame still incomplete.
constexpr std::chrono::milliseconds kIdle{200};

}  // namespace

DaisyEmulator::DaisyEmulator() {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int flags = ::fcntl(pty_.masterFd(), F_GETFL);
  ::fcntl(pty_.masterFd(), F_SETFL, flags | O_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

DaisyEmulator::~DaisyEmulator() {
  const char stop = 1;
  (void)!::write(stopPipe_[1], &stop, 1);
  if (thread_.joinable()) thread_.join();
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

bool DaisyEmulator::readMore(std::chrono::milliseconds timeout, bool& gotBytes) {
  gotBytes = false;
  pollfd fds[2] = {{pty_.masterFd(), POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
  const int r = testsupport::PollOutsideGate(fds, 2, static_cast<int>(timeout.count()));
  if (r < 0) return errno == EINTR;
  if (fds[1].revents & POLLIN) return false;
  if (r == 0) return true;
  std::uint8_t buffer[4096];
  const ssize_t n = ::read(pty_.masterFd(), buffer, sizeof buffer);
  if (n <= 0) {
    // Nothing after all (EAGAIN), or the slave side in a passing state:
    // wait a little instead of spinning.
    pollfd stop{stopPipe_[0], POLLIN, 0};
    return testsupport::PollOutsideGate(&stop, 1, 10) <= 0;
  }
  crossLine(static_cast<std::size_t>(n));
  input_.insert(input_.end(), buffer, buffer + n);
  gotBytes = true;
  return true;
}

void DaisyEmulator::crossLine(std::size_t count) const {
  const int baud = lineBaud_.load();
  if (baud <= 0 || count == 0) return;
  // Ten bits a byte: a start bit, eight data bits and a stop bit.
  const auto duration = std::chrono::nanoseconds(static_cast<long long>(count) * 10 * 1000000000LL / baud);
  std::this_thread::sleep_until(daisy::Clock::now() + duration);
}

bool DaisyEmulator::writeAll(const Bytes& bytes) {
  crossLine(bytes.size());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(pty_.masterFd(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return true;
    // The slave's input is full: wait until the host reads, or the end.
    pollfd fds[2] = {{pty_.masterFd(), POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
    if (testsupport::PollOutsideGate(fds, 2, 100) > 0 && (fds[1].revents & POLLIN)) return false;
  }
  return true;
}

bool DaisyEmulator::sendSyn(std::chrono::milliseconds duration, std::chrono::milliseconds every) {
  const auto start = daisy::Clock::now();
  const auto deadline = start + duration;
  const auto step = std::max(every, std::chrono::milliseconds(1));
  for (auto next = start; next < deadline; next += step) {
    if (!writeAll({daisy::kSyn})) return false;
    const auto until = std::min(next + step, deadline);
    for (auto now = daisy::Clock::now(); now < until; now = daisy::Clock::now()) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
      pollfd stop{stopPipe_[0], POLLIN, 0};
      if (testsupport::PollOutsideGate(&stop, 1, static_cast<int>(wait.count())) > 0) return false;
    }
  }
  return true;
}

bool DaisyEmulator::awaitConfirm(bool& stopping) {
  stopping = false;
  for (;;) {
    while (!input_.empty()) {
      const std::uint8_t byte = input_.front();
      if (byte == daisy::kSoh) return false;  // the host gave up on the report
      input_.pop_front();
      std::lock_guard<std::mutex> lock(mutex_);
      device_.recordOutside(byte);
      changed_.notify_all();
      if (byte == daisy::kConfirm) return true;
    }
    bool got = false;
    if (!readMore(std::chrono::milliseconds(100), got)) {
      stopping = true;
      return false;
    }
  }
}

bool DaisyEmulator::awaitAck(std::chrono::milliseconds timeout, bool& stopping) {
  stopping = false;
  const auto deadline = daisy::Clock::now() + timeout;
  daisy::Bytes ack;
  for (;;) {
    while (!input_.empty()) {
      const std::uint8_t byte = input_.front();
      if (ack.empty() && byte == daisy::kSoh) return false;  // the host gave up on the transfer
      input_.pop_front();
      std::lock_guard<std::mutex> lock(mutex_);
      device_.recordOutside(byte);
      changed_.notify_all();
      if (ack.empty() && byte != 0x7E) continue;
      ack.push_back(byte);
      if (byte == 0x7C && ack.size() >= 12) {
        acks_.push_back({daisy::Clock::now(), ack});
        return true;
      }
    }
    if (daisy::Clock::now() >= deadline) return false;
    bool got = false;
    if (!readMore(std::chrono::milliseconds(20), got)) {
      stopping = true;
      return false;
    }
  }
}

std::vector<DaisyEmulator::Ack> DaisyEmulator::acks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return acks_;
}

bool DaisyEmulator::perform(const DaisyScript& script) {
  for (const DaisyAction& action : script) {
    switch (action.kind) {
      case DaisyAction::Kind::Write:
        if (!writeAll(action.bytes)) return false;
        break;
      case DaisyAction::Kind::Syn:
        if (!sendSyn(action.duration, action.every)) return false;
        break;
      case DaisyAction::Kind::AwaitConfirm: {
        bool stopping = false;
        if (!awaitConfirm(stopping)) return !stopping;
        break;
      }
      case DaisyAction::Kind::AwaitAck: {
        bool stopping = false;
        if (!awaitAck(action.duration, stopping)) return !stopping;
        break;
      }
    }
  }
  return true;
}

void DaisyEmulator::markServed() {
  std::lock_guard<std::mutex> lock(mutex_);
  served_ = device_.frameCount();
  changed_.notify_all();
}

void DaisyEmulator::run() {
  // Held while the thread works, let go of while it waits on its line: a
  // test's fork never meets it at work.
  const testsupport::TAwakeInGate awake;
  // Waits of a held line are tens of microseconds a byte: the thread wakes
  // on time rather than within the default 50 microseconds.
  ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  for (;;) {
    if (input_.empty()) {
      bool got = false;
      if (!readMore(kIdle, got)) return;
      if (!got) {
        DaisyScript script;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          script = device_.idle();
        }
        if (!perform(script)) return;
        markServed();
        continue;
      }
    }
    DaisyScript script;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (device_.rawMode()) {
        const Bytes received(input_.begin(), input_.end());
        input_.clear();
        script = device_.receiveRaw(received);
      } else {
        const std::size_t before = device_.frameCount();
        while (!input_.empty() && device_.frameCount() == before) {
          const std::uint8_t byte = input_.front();
          input_.pop_front();
          script = device_.receive(byte);
        }
      }
      changed_.notify_all();
    }
    if (!perform(script)) return;
    markServed();
  }
}

void DaisyEmulator::setHandler(std::uint8_t cmd, DaisyHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.setHandler(cmd, std::move(handler));
}

void DaisyEmulator::setAnswer(std::uint8_t cmd, DaisyReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.setAnswer(cmd, std::move(reply));
}

void DaisyEmulator::scriptAnswers(std::uint8_t cmd, std::vector<DaisyReply> replies) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.scriptAnswers(cmd, std::move(replies));
}

void DaisyEmulator::setTextReportCommands(std::set<std::uint8_t> commands) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.setTextReportCommands(std::move(commands));
}

void DaisyEmulator::addFault(DaisyFault fault, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.addFault(std::move(fault), count);
}

void DaisyEmulator::addCommandFault(std::uint8_t cmd, DaisyFault fault, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.addCommandFault(cmd, std::move(fault), count);
}

void DaisyEmulator::clearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.clearFaults();
}

void DaisyEmulator::setRawMode(DaisyRawResponder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.setRawMode(std::move(responder));
}

void DaisyEmulator::setRawMode(Bytes answer) {
  setRawMode([answer = std::move(answer)](const Bytes&) { return answer; });
}

void DaisyEmulator::clearRawMode() {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.clearRawMode();
}

void DaisyEmulator::setStatus(const std::function<void(DaisyStatusBytes&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change(device_.state().status);
}

std::vector<DaisyFrame> DaisyEmulator::log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_.log();
}

std::vector<DaisyFrame> DaisyEmulator::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_.frames();
}

Bytes DaisyEmulator::bytesOutsideFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_.bytesOutsideFrames();
}

int DaisyEmulator::executions(std::uint8_t cmd) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_.executions(cmd);
}

void DaisyEmulator::clearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.clearLog();
  served_ = 0;
}

bool DaisyEmulator::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return served_ >= count; });
}

bool DaisyEmulator::waitUntil(const std::function<bool(const DaisyDevice&)>& predicate,
                              std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return predicate(device_); });
}

}  // namespace testsupport
