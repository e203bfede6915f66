#include "tests/support/celdra_emulator.h"

#include "tests/support/celdra_receipt_journal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace testsupport {
namespace celdra {

std::uint8_t Checksum(const std::uint8_t* begin, const std::uint8_t* end) {
  std::uint8_t cs = 0;
  for (const std::uint8_t* p = begin; p != end; ++p) cs ^= *p;
  return cs;
}

std::uint8_t NextNbl(std::uint8_t nbl) {
  std::uint8_t next = static_cast<std::uint8_t>(nbl + 1);
  return next == 0xA0 ? kNblFirst : next;
}

Bytes Sha256(const Bytes& bytes) {
  Bytes digest(32);
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 || size != 32)
    throw std::runtime_error("SHA-256 failed");
  return digest;
}

namespace {

void AppendChecksum(Bytes& out, std::uint8_t cs) {
  out.push_back(static_cast<std::uint8_t>(0x30 + (cs >> 4)));
  out.push_back(static_cast<std::uint8_t>(0x30 + (cs & 0x0F)));
}

// A frame whose LEN is off by lenDelta; the checksum matches what is sent.
Bytes FrameWithLen(std::uint8_t nbl, std::uint8_t cmd, std::string_view data, int lenDelta) {
  Bytes out;
  out.push_back(kStx);
  out.push_back(static_cast<std::uint8_t>(data.size() + kLenBase + lenDelta));
  out.push_back(nbl);
  out.push_back(cmd);
  for (char c : data) out.push_back(static_cast<std::uint8_t>(c));
  std::uint8_t cs = Checksum(out.data() + 1, out.data() + out.size());
  AppendChecksum(out, cs);
  out.push_back(kLf);
  return out;
}

Bytes BinaryHeaderWithLen(std::uint8_t nbl, std::uint8_t cmd, std::string_view digits, int lenDelta) {
  Bytes out{kStx, 0, nbl, cmd, 'B', 'L', 'O', 'B', ';'};
  for (char c : digits) out.push_back(static_cast<std::uint8_t>(c));
  out.push_back(';');
  const std::size_t total = out.size() + 3;  // CS1, CS2, LF
  out[1] = static_cast<std::uint8_t>(total + 0x1C + lenDelta);
  std::uint8_t cs = Checksum(out.data() + 1, out.data() + out.size());
  AppendChecksum(out, cs);
  out.push_back(kLf);
  return out;
}

}  // namespace

Bytes EncodeFrame(std::uint8_t nbl, std::uint8_t cmd, std::string_view data) {
  return FrameWithLen(nbl, cmd, data, 0);
}

Bytes EncodeAck(std::uint8_t nbl, std::uint8_t ste1, std::uint8_t ste2) {
  Bytes out{kAck, nbl, ste1, ste2};
  AppendChecksum(out, Checksum(out.data() + 1, out.data() + out.size()));
  out.push_back(kLf);
  return out;
}

Bytes EncodeBinaryHeader(std::uint8_t nbl, std::uint8_t cmd, std::string_view digits) {
  return BinaryHeaderWithLen(nbl, cmd, digits, 0);
}

Bytes EncodeDerBlock(const Bytes& content) {
  if (content.size() > 0xFFFF) throw std::invalid_argument("DER content too long");
  Bytes out{0x30, 0x82, static_cast<std::uint8_t>(content.size() >> 8),
            static_cast<std::uint8_t>(content.size() & 0xFF)};
  out.insert(out.end(), content.begin(), content.end());
  Bytes digest = Sha256(out);
  out.insert(out.end(), digest.begin(), digest.end());
  return out;
}

}  // namespace celdra

using celdra::Bytes;

// ---- Reply -----------------------------------------------------------------

Reply Reply::Ack(char ste1, char ste2) {
  Reply r;
  r.kind = Kind::Ack;
  r.ste1 = static_cast<std::uint8_t>(ste1);
  r.ste2 = static_cast<std::uint8_t>(ste2);
  return r;
}

Reply Reply::Data(std::string data) {
  Reply r;
  r.kind = Kind::Data;
  r.data = std::move(data);
  return r;
}

Reply Reply::Fields(const std::vector<std::string>& fields) {
  std::string data;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) data += ';';
    data += fields[i];
  }
  return Data(std::move(data));
}

Reply Reply::MultiPart(std::vector<std::string> parts, bool leadingAck) {
  Reply r;
  r.kind = Kind::MultiPart;
  r.parts = std::move(parts);
  r.leadingAck = leadingAck;
  return r;
}

Reply Reply::Binary(Bytes content) {
  Reply r;
  r.kind = Kind::Binary;
  r.content = std::move(content);
  return r;
}

Reply Reply::Nack() {
  Reply r;
  r.kind = Kind::Nack;
  return r;
}

Reply Reply::Retry() {
  Reply r;
  r.kind = Kind::Retry;
  return r;
}

Reply Reply::Silence() {
  Reply r;
  r.kind = Kind::Silence;
  return r;
}

Reply Reply::Raw(Bytes bytes) {
  Reply r;
  r.kind = Kind::Raw;
  r.raw = std::move(bytes);
  return r;
}

Reply Reply::Stream(std::string part, std::optional<std::size_t> parts, bool leadingAck) {
  Reply r;
  r.kind = Kind::Stream;
  r.parts = {std::move(part)};
  r.streamParts = parts;
  r.leadingAck = leadingAck;
  return r;
}

// ---- CeldraDevice -------------------------------------------------------------

CeldraDevice::CeldraDevice() : defaultReply_(Reply::Ack('0', '1')), malformedReply_(Reply::Nack()) {}

Bytes CeldraDevice::encode(const Reply& reply, std::uint8_t nbl, std::uint8_t cmd) {
  std::vector<Bytes> messages;
  // Faults hit message number reply.faultMessage.
  auto nblOf = [&](std::size_t index) {
    return reply.badNbl && index == reply.faultMessage ? celdra::NextNbl(nbl) : nbl;
  };
  auto lenDeltaOf = [&](std::size_t index) { return reply.badLen && index == reply.faultMessage ? 1 : 0; };
  auto frame = [&](std::string_view data) {
    std::size_t index = messages.size();
    return celdra::FrameWithLen(nblOf(index), cmd, data, lenDeltaOf(index));
  };

  switch (reply.kind) {
    case Reply::Kind::Ack:
      messages.push_back(celdra::EncodeAck(nblOf(0), reply.ste1, reply.ste2));
      break;
    case Reply::Kind::Data:
      messages.push_back(frame(reply.data));
      break;
    case Reply::Kind::MultiPart:
      if (reply.leadingAck) messages.push_back(celdra::EncodeAck(nblOf(0), reply.ste1, reply.ste2));
      for (const auto& part : reply.parts) messages.push_back(frame(part));
      if (reply.finalMessage) messages.push_back(frame("@;"));
      break;
    case Reply::Kind::Binary: {
      const std::size_t blockLength = reply.content.size() + 36;
      const std::string digits = reply.lengthDigits.value_or(std::to_string(blockLength));
      messages.push_back(celdra::BinaryHeaderWithLen(nblOf(0), cmd, digits, lenDeltaOf(0)));
      Bytes block = celdra::EncodeDerBlock(reply.content);
      if (reply.badDigest) block.back() ^= 0xFF;
      messages.push_back(std::move(block));
      break;
    }
    case Reply::Kind::Nack:
      messages.push_back({celdra::kNack});
      break;
    case Reply::Kind::Retry:
      messages.push_back({celdra::kRetry});
      break;
    case Reply::Kind::Silence:
      break;
    case Reply::Kind::Raw:
      messages.push_back(reply.raw);
      break;
    case Reply::Kind::Stream:  // its parts come through nextStreamPart
      if (reply.leadingAck) messages.push_back(celdra::EncodeAck(nblOf(0), reply.ste1, reply.ste2));
      break;
  }

  if (reply.badChecksum && reply.faultMessage < messages.size()) {
    Bytes& m = messages[reply.faultMessage];
    // CS2 stands two bytes before the line feed of a framed message or ACK.
    if (m.size() >= 3 && m.back() == celdra::kLf) m[m.size() - 2] ^= 0x01;
  }

  Bytes out;
  for (const auto& m : messages) out.insert(out.end(), m.begin(), m.end());
  if (reply.cutAfter && *reply.cutAfter < out.size()) out.resize(*reply.cutAfter);
  return out;
}

void CeldraDevice::record(CeldraFrame frame, const Bytes& answer, Bytes& out) {
  frame.answer = answer;
  out.insert(out.end(), answer.begin(), answer.end());
  frames_.push_back(std::move(frame));
}

Bytes CeldraDevice::answerPing() {
  std::optional<std::uint8_t> status = pingStatus_;
  if (!pingQueue_.empty()) {
    status = pingQueue_.front();
    pingQueue_.erase(pingQueue_.begin());
  }
  return status ? Bytes{*status} : Bytes{};
}

void CeldraDevice::finishFrame(Bytes& out) {
  CeldraFrame frame;
  frame.raw = std::move(pending_);
  pending_.clear();
  const Bytes& raw = frame.raw;
  const std::size_t size = raw.size();
  if (size >= 3) frame.nbl = raw[2];
  if (size >= 4) frame.cmd = raw[3];

  if (size < 7 || raw[1] < celdra::kLenBase) {
    frame.fault = "LEN";
  } else if (raw.back() != celdra::kLf) {
    frame.fault = "terminator";
  } else if (frame.nbl < celdra::kNblFirst || frame.nbl > celdra::kNblLast) {
    frame.fault = "NBL";
  } else {
    std::uint8_t cs = celdra::Checksum(raw.data() + 1, raw.data() + size - 3);
    if (raw[size - 3] != 0x30 + (cs >> 4) || raw[size - 2] != 0x30 + (cs & 0x0F)) frame.fault = "checksum";
  }

  if (!frame.fault.empty()) {
    frame.kind = CeldraFrame::Kind::Malformed;
    Bytes answer = encode(malformedReply_, frame.nbl, frame.cmd);
    record(std::move(frame), answer, out);
    return;
  }

  frame.kind = CeldraFrame::Kind::Frame;
  frame.data.assign(raw.begin() + 4, raw.end() - 3);
  Reply reply;
  if (!replyQueue_.empty()) {
    reply = std::move(replyQueue_.front());
    replyQueue_.erase(replyQueue_.begin());
  } else if (auto it = handlers_.find(frame.cmd); it != handlers_.end()) {
    reply = it->second(frame, state_);
  } else {
    reply = defaultReply_;
  }
  Bytes answer = encode(reply, frame.nbl, frame.cmd);
  if (reply.kind == Reply::Kind::Stream) {
    stream_.part = celdra::EncodeFrame(frame.nbl, frame.cmd, reply.parts.empty() ? std::string() : reply.parts[0]);
    stream_.partsLeft = reply.streamParts;
    stream_.active = !reply.streamParts || *reply.streamParts > 0;
  }
  record(std::move(frame), answer, out);
}

Bytes CeldraDevice::nextStreamPart() {
  if (!stream_.active) return {};
  if (stream_.partsLeft && --*stream_.partsLeft == 0) stream_.active = false;
  return stream_.part;
}

Bytes CeldraDevice::receive(const std::uint8_t* data, std::size_t count) {
  Bytes out;
  if (count > 0) stream_.active = false;  // the host speaks again: a stream ends
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = data[i];
    if (pending_.empty()) {
      if (b == celdra::kPing || b == celdra::kShortMessage) {
        CeldraFrame frame;
        frame.kind = b == celdra::kPing ? CeldraFrame::Kind::Ping : CeldraFrame::Kind::ShortMessage;
        frame.raw = {b};
        record(std::move(frame), answerPing(), out);
      } else if (b == celdra::kStx) {
        pending_.push_back(b);
      } else {
        CeldraFrame frame;
        frame.kind = CeldraFrame::Kind::Stray;
        frame.raw = {b};
        record(std::move(frame), {}, out);
      }
      continue;
    }
    pending_.push_back(b);
    if (pending_.size() < 2) continue;
    const std::uint8_t len = pending_[1];
    const bool complete = len >= celdra::kLenBase ? pending_.size() == static_cast<std::size_t>(len) - 0x1C
                                                  : b == celdra::kLf;
    if (complete) finishFrame(out);
  }
  return out;
}

void CeldraDevice::idle() {
  if (pending_.empty()) return;
  CeldraFrame frame;
  frame.kind = CeldraFrame::Kind::Malformed;
  frame.fault = "incomplete";
  frame.raw = std::move(pending_);
  pending_.clear();
  if (frame.raw.size() >= 3) frame.nbl = frame.raw[2];
  if (frame.raw.size() >= 4) frame.cmd = frame.raw[3];
  frames_.push_back(std::move(frame));
}

// ---- CeldraEmulator -----------------------------------------------------------

CeldraEmulator::CeldraEmulator() {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int flags = ::fcntl(pty_.masterFd(), F_GETFL);
  ::fcntl(pty_.masterFd(), F_SETFL, flags | O_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

CeldraEmulator::~CeldraEmulator() {
  const char stop = 1;
  (void)!::write(stopPipe_[1], &stop, 1);
  if (thread_.joinable()) thread_.join();
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void CeldraEmulator::writeAll(const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(pty_.masterFd(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    // The slave's input is full: wait until the host reads, or the end.
    pollfd fds[2] = {{pty_.masterFd(), POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, 100) > 0 && (fds[1].revents & POLLIN)) return;
  }
}

void CeldraEmulator::crossLine(std::size_t count) const {
  const int baud = lineBaud_.load();
  if (baud <= 0 || count == 0) return;
  // Ten bits a byte: a start bit, eight data bits and a stop bit.
  const auto duration = std::chrono::nanoseconds(static_cast<long long>(count) * 10 * 1000000000LL / baud);
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + duration);
}

void CeldraEmulator::setPacketMode(bool on) {
  if (on == packetMode_) return;
  int flag = on ? 1 : 0;
  if (::ioctl(pty_.masterFd(), TIOCPKT, &flag) == 0) packetMode_ = on;
}

void CeldraEmulator::endStream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    device_.stopStream();
    streamPending_.clear();
    changed_.notify_all();
  }
  setPacketMode(false);
}

void CeldraEmulator::writeStream() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (streamPending_.empty()) streamPending_ = device_.nextStreamPart();
  if (streamPending_.empty()) {
    lock.unlock();
    endStream();  // every part is out
    return;
  }
  const ssize_t n = ::write(pty_.masterFd(), streamPending_.data(), streamPending_.size());
  if (n <= 0) return;  // full again (or a transient state): poll decides
  streamPending_.erase(streamPending_.begin(), streamPending_.begin() + n);
  streamWritten_ += static_cast<std::size_t>(n);
}

void CeldraEmulator::run() {
  // Waits of a held line are tens of microseconds a byte: the thread wakes
  // on time rather than within the default 50 microseconds.
  ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  std::uint8_t buffer[4097];  // in packet mode, a status byte leads the data
  for (;;) {
    bool streaming = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      streaming = device_.streaming() || !streamPending_.empty();
    }
    const short events = static_cast<short>(POLLIN | (streaming ? POLLOUT : 0));
    pollfd fds[2] = {{pty_.masterFd(), events, 0}, {stopPipe_[0], POLLIN, 0}};
    int r = ::poll(fds, 2, 100);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) return;
    if (r == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      device_.idle();
      served_ = device_.frames().size();
      changed_.notify_all();
      continue;
    }
    if (!(fds[0].revents & POLLIN)) {
      // Input comes first; the stream goes on only while there is none.
      if (fds[0].revents & POLLOUT) writeStream();
      continue;
    }
    ssize_t n = ::read(pty_.masterFd(), buffer, sizeof buffer);
    if (n <= 0) {
      // Nothing to read after all (EAGAIN), or the slave side is in a
      // transient state: wait a little instead of spinning.
      pollfd stop{stopPipe_[0], POLLIN, 0};
      if (::poll(&stop, 1, 10) > 0) return;
      continue;
    }
    const std::uint8_t* data = buffer;
    auto count = static_cast<std::size_t>(n);
    if (packetMode_) {
      // A status instead of data: the host purged the port (it gave up on
      // the stream, closed the port or begins a new command).
      if (buffer[0] != TIOCPKT_DATA) {
        if (buffer[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) endStream();
        continue;
      }
      ++data;
      --count;
      if (count == 0) continue;
    }
    Bytes answer;
    bool streams = false;
    crossLine(count);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      streamPending_.clear();  // whatever was streaming has ended
      answer = device_.receive(data, count);
      streams = device_.streaming();
    }
    setPacketMode(streams);
    crossLine(answer.size());
    writeAll(answer);
    std::lock_guard<std::mutex> lock(mutex_);
    served_ = device_.frames().size();
    changed_.notify_all();
  }
}

void CeldraEmulator::setPingStatus(std::optional<std::uint8_t> status) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.setPingStatus(status);
}

void CeldraEmulator::queuePingStatus(std::optional<std::uint8_t> status) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.queuePingStatus(status);
}

void CeldraEmulator::setHandler(std::uint8_t cmd, CeldraHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.setHandler(cmd, std::move(handler));
}

void CeldraEmulator::queueReply(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.queueReply(std::move(reply));
}

void CeldraEmulator::setDefaultReply(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.setDefaultReply(std::move(reply));
}

void CeldraEmulator::setMalformedReply(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.setMalformedReply(std::move(reply));
}

std::vector<CeldraFrame> CeldraEmulator::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_.frames();
}

void CeldraEmulator::clearFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.clearFrames();
  served_ = 0;
}

bool CeldraEmulator::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return served_ >= count; });
}

std::size_t CeldraEmulator::streamBytesWritten() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return streamWritten_;
}

bool CeldraEmulator::waitForStreamEnd(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return !(device_.streaming() || !streamPending_.empty()); });
}

// ---- CeldraTcpEmulator --------------------------------------------------------

namespace {

Bytes PasswordBlockOf(const std::string& password) {
  Bytes block(5, 0x0A);
  for (std::size_t i = 0; i < block.size() && i < password.size(); ++i) {
    block[i] = static_cast<std::uint8_t>(password[i]);
  }
  return block;
}

// Writes all bytes to a blocking socket; a peer that has gone ends it.
void SendAll(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

CeldraTcpEmulator::CeldraTcpEmulator() : expectedBlock_(PasswordBlockOf("")) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_, 8) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("loopback listener failed");
  }
  port_ = ntohs(address.sin_port);
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  thread_ = std::thread([this] { run(); });
}

namespace {
// What the control pipe of CeldraTcpEmulator carries.
constexpr char kTcpStop = 1;
constexpr char kTcpDrop = 2;
}  // namespace

CeldraTcpEmulator::~CeldraTcpEmulator() {
  const char stop = kTcpStop;
  (void)!::write(stopPipe_[1], &stop, 1);
  if (thread_.joinable()) thread_.join();
  if (client_ >= 0) ::close(client_);
  ::close(listen_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void CeldraTcpEmulator::setPassword(const std::string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  expectedBlock_ = PasswordBlockOf(password);
}

std::vector<Bytes> CeldraTcpEmulator::passwordBlocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_;
}

std::size_t CeldraTcpEmulator::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

void CeldraTcpEmulator::dropConnection() {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::size_t done = drops_;
  const char drop = kTcpDrop;
  if (::write(stopPipe_[1], &drop, 1) != 1) throw std::runtime_error("emulator control pipe failed");
  if (!changed_.wait_for(lock, std::chrono::seconds(20), [&] { return drops_ > done; }))
    throw std::runtime_error("the emulator did not drop its connection");
}

bool CeldraTcpEmulator::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return device_.frames().size() >= count; });
}

std::size_t CeldraTcpEmulator::streamBytesWritten() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return streamWritten_;
}

bool CeldraTcpEmulator::waitForStreamEnd(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return !(device_.streaming() || !streamPending_.empty()); });
}

void CeldraTcpEmulator::closeClient() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
  std::lock_guard<std::mutex> lock(mutex_);
  device_.stopStream();
  streamPending_.clear();
  changed_.notify_all();
}

void CeldraTcpEmulator::writeStream() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (streamPending_.empty()) streamPending_ = device_.nextStreamPart();
  if (streamPending_.empty()) {
    changed_.notify_all();  // every part is out
    return;
  }
  const ssize_t n = ::send(client_, streamPending_.data(), streamPending_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    lock.unlock();
    closeClient();  // the host has gone
    return;
  }
  streamPending_.erase(streamPending_.begin(), streamPending_.begin() + n);
  streamWritten_ += static_cast<std::size_t>(n);
}

void CeldraTcpEmulator::serve(const std::uint8_t* data, std::size_t count) {
  Bytes answer;
  bool streams = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t i = 0;
    const bool completing = block_.size() < 5;
    while (block_.size() < 5 && i < count) block_.push_back(data[i++]);
    if (completing && block_.size() == 5) blocks_.push_back(block_);
    if (block_.size() < 5) return;
    const bool right = block_ == expectedBlock_;
    if (right) {
      if (i < count) streamPending_.clear();  // whatever was streaming has ended
      answer = device_.receive(data + i, count - i);
      streams = device_.streaming();
    } else {
      for (; i < count; ++i) {
        if (data[i] == celdra::kPing) answer.push_back('p');
      }
    }
  }
  SendAll(client_, answer);
  if (streams) {
    // A small send buffer, so that what the stream has sent stays close to
    // what the host has taken.
    const int size = 4096;
    ::setsockopt(client_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
  changed_.notify_all();
}

void CeldraTcpEmulator::run() {
  std::uint8_t buffer[4096];
  for (;;) {
    bool streaming = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      streaming = client_ >= 0 && (device_.streaming() || !streamPending_.empty());
    }
    const short clientEvents = static_cast<short>(POLLIN | (streaming ? POLLOUT : 0));
    pollfd fds[3] = {{stopPipe_[0], POLLIN, 0}, {listen_, POLLIN, 0}, {client_, clientEvents, 0}};
    const int r = ::poll(fds, client_ >= 0 ? 3 : 2, 100);
    if (r < 0 && errno != EINTR) return;
    if (r <= 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      device_.idle();
      continue;
    }
    if (fds[0].revents & POLLIN) {
      char command = kTcpStop;
      if (::read(stopPipe_[0], &command, 1) != 1 || command == kTcpStop) return;
      closeClient();
      std::lock_guard<std::mutex> lock(mutex_);
      ++drops_;
      changed_.notify_all();
      continue;
    }
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // What the host sent on the old connection came before the new one:
        // it is taken in first, however late this thread got to it.
        while (client_ >= 0) {
          const ssize_t n = ::recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
          if (n <= 0) break;
          serve(buffer, static_cast<std::size_t>(n));
        }
        closeClient();  // a new connection replaces the old one and its stream
        client_ = fd;
        std::lock_guard<std::mutex> lock(mutex_);
        block_.clear();
        ++connections_;
      }
      continue;
    }
    if (client_ < 0) continue;
    if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closeClient();
        continue;
      }
      serve(buffer, static_cast<std::size_t>(n));
    } else if (fds[2].revents & POLLOUT) {
      writeStream();
    }
  }
}

void AddFiscalReceiptCommands(CeldraEmulator& emulator, std::string subtotal) {
  emulator.withDevice([&](CeldraDevice& device) { AddFiscalReceiptCommands(device, std::move(subtotal)); });
}

void AddFiscalReceiptCommands(CeldraDevice& emulator, std::string subtotal) {
  const Reply refused = Reply::Ack('0', '2');
  emulator.setHandler('0', [refused](const CeldraFrame& frame, CeldraDeviceState& state) {
    if (state.fiscalReceiptOpen || state.nonFiscalReceiptOpen) return refused;
    OpenFiscalReceipt(state, frame.data);
    return Reply::Ack();
  });
  for (std::uint8_t line : {'1', '<', '=', '4', '2', '5'}) {
    emulator.setHandler(line, [refused, line](const CeldraFrame& frame, CeldraDeviceState& state) {
      if (!state.fiscalReceiptOpen) return refused;
      if (line == '1' || line == '<')
        AddReceiptSale(state, frame.data, line == '<');
      else if (line == '5')
        AddReceiptPayment(state, frame.data);
      else
        state.journal.push_back(frame.data);
      return Reply::Ack();
    });
  }
  for (std::uint8_t total : {'3', '>'}) {
    emulator.setHandler(total, [refused, subtotal](const CeldraFrame& frame, CeldraDeviceState& state) {
      if (!state.fiscalReceiptOpen) return refused;
      AddReceiptSubtotal(state, frame.data);
      return Reply::Fields({subtotal});
    });
  }
  for (std::uint8_t close : {'8', '6'}) {
    emulator.setHandler(close, [refused, close](const CeldraFrame&, CeldraDeviceState& state) {
      if (!state.fiscalReceiptOpen || (close == '8' && !state.paymentStarted)) return refused;
      CloseFiscalReceipt(state, close == '6');
      return Reply::Ack();
    });
  }
  emulator.setHandler('9', [refused](const CeldraFrame&, CeldraDeviceState& state) {
    if (!state.fiscalReceiptOpen) return refused;
    CancelFiscalReceipt(state);
    return Reply::Ack();
  });
}

}  // namespace testsupport
