#pragma once
// A Celdra fiscal device for tests: the device's side of the Celdra link
// protocol, on a pseudo-terminal or on loopback TCP.
//
// Two layers:
//   CeldraDevice    the protocol itself, without I/O or threads: feed it the
//                   bytes the host wrote (receive), write back what it
//                   returns. Deterministic; usable over any transport.
//   CeldraEmulator  a CeldraDevice behind a pseudo-terminal, served by its own
//                   thread. The code under test opens portPath() like a
//                   serial port.
//
// What the device understands (bytes as they travel):
//   ping           0x09 alone, outside a frame. Answered by one status byte:
//                  '@' ready (default), 'A' busy, 'B'..'I', 'P', '`', 'p' ...
//                  or by nothing (a silent device).
//   short message  0x04 alone: recorded and answered like the ping.
//   frame          STX 0x02, LEN, NBL, CMD, data (n bytes), CS1, CS2, LF 0x0A
//                  with LEN = n + 0x23, NBL in 0x20..0x9F, and the checksum =
//                  XOR of LEN, NBL, CMD and the data, written as
//                  CS1 = 0x30 + high nibble, CS2 = 0x30 + low nibble.
//                  A sound frame is answered by the scripted Reply (below).
//                  A frame with a LEN below 0x23, an NBL out of range, a wrong
//                  checksum or no LF where LEN says it ends is recorded with
//                  its fault and answered by the malformed reply (NACK unless
//                  set otherwise). An incomplete frame is dropped (and
//                  recorded) when the input pauses (CeldraDevice::idle, which
//                  the emulator calls after ~100 ms without input).
//   other bytes    outside a frame: each recorded as a stray byte, no answer.
//
// Answers the device can give (Reply):
//   Ack         0x06, NBL, STE1, STE2, CS1, CS2, LF; checksum = XOR of NBL,
//               STE1, STE2. "00" means success.
//   Data        0x02, LEN, NBL, CMD, data, CS1, CS2, LF (the frame layout,
//               repeating the frame's NBL and CMD). Fields() joins fields
//               with ';'.
//   MultiPart   optionally an ACK first, then one data message per part,
//               then the final message whose data are "@;".
//   Binary      a header 0x02, LEN, NBL, CMD, five bytes "BLOB;", the block
//               length in decimal digits, ';', CS1, CS2, LF (LEN = header
//               length + 0x1C), then the block: 0x30 0x82, the content length
//               L big-endian in two bytes, the L content bytes, and the
//               SHA-256 digest of the L + 4 bytes before it (L + 36 bytes).
//   Nack/Retry  the one byte 0x15 / 0x0E.
//   Silence     nothing at all.
//   Raw         exactly the bytes given.
//   Stream      a multi-part answer that does not end: optionally an ACK
//               first, then the same data message (one part) again and
//               again, never the final message; with a part count, that
//               many parts and then nothing. The parts go out as fast as
//               the host takes them; the stream stops for good when the
//               device receives anything (a ping or a frame: the next
//               message), when the host purges its input on the pty (a
//               host that gave up and closed or reopened the port), or when
//               the TCP connection ends.
// Faults a Reply can carry: a wrong NBL, a wrong LEN, a wrong checksum (on
// the message numbered faultMessage, counting from 0 over every message of
// the answer), a wrong digest (Binary), and cutAfter: only the first n bytes
// of the whole answer are sent, the rest never comes.
//
// Which reply a frame gets, first match wins:
//   1. the queue of one-shot replies (queueReply), in order;
//   2. the handler set for the frame's command character (setHandler), which
//      may read and change the device state;
//   3. the default reply: ACK "01" (STE2 '1' "Invalid command").
//
// Every message received is recorded (frames()), in order, with the bytes of
// the answer it got, so tests can check NBL sequences, data and faults.
//
// The device state (CeldraDeviceState) is a small model that handlers use
// and later command sets extend: open receipts, counters, the journal and
// the signed files of the daily reports.
#include <array>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/pty_pair.h"

namespace testsupport {

namespace celdra {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNack = 0x15;
inline constexpr std::uint8_t kRetry = 0x0E;
inline constexpr std::uint8_t kPing = 0x09;
inline constexpr std::uint8_t kShortMessage = 0x04;
inline constexpr std::uint8_t kLenBase = 0x23;  // LEN of a frame without data
inline constexpr std::uint8_t kNblFirst = 0x20;
inline constexpr std::uint8_t kNblLast = 0x9F;
inline constexpr std::size_t kMaxData = 220;

// XOR of the bytes.
std::uint8_t Checksum(const std::uint8_t* begin, const std::uint8_t* end);
// The NBL after nbl: one more, and 0x20 after 0x9F.
std::uint8_t NextNbl(std::uint8_t nbl);
// SHA-256 of the bytes.
Bytes Sha256(const Bytes& bytes);

// A frame in the host's (and the data message's) layout.
Bytes EncodeFrame(std::uint8_t nbl, std::uint8_t cmd, std::string_view data);
Bytes EncodeAck(std::uint8_t nbl, std::uint8_t ste1, std::uint8_t ste2);
// The binary header carrying the block length as decimal digits.
Bytes EncodeBinaryHeader(std::uint8_t nbl, std::uint8_t cmd, std::string_view digits);
// 0x30 0x82, the content length (two bytes, big-endian), the content and the
// SHA-256 digest of everything before it.
Bytes EncodeDerBlock(const Bytes& content);

}  // namespace celdra

// One message received by the device.
struct CeldraFrame {
  enum class Kind {
    Ping,          // 0x09
    ShortMessage,  // 0x04
    Frame,         // a sound frame
    Malformed,     // a frame with a fault, or an incomplete one
    Stray,         // a byte outside any frame
  };
  Kind kind = Kind::Frame;
  celdra::Bytes raw;    // the bytes as received
  std::uint8_t nbl = 0;  // Frame (and Malformed, as far as received)
  std::uint8_t cmd = 0;
  std::string data;      // Frame: the data bytes
  // Malformed: "LEN", "NBL", "checksum", "terminator" or "incomplete".
  std::string fault;
  celdra::Bytes answer;  // what the device wrote back for it
};

// A scripted answer. Make one with the static functions, then set faults.
struct Reply {
  enum class Kind { Ack, Data, MultiPart, Binary, Nack, Retry, Silence, Raw, Stream };

  Kind kind = Kind::Ack;
  std::uint8_t ste1 = '0';         // Ack; the leading ACK of MultiPart
  std::uint8_t ste2 = '0';
  std::string data;                // Data
  std::vector<std::string> parts;  // MultiPart: data of the messages before the final one
  bool leadingAck = false;         // MultiPart: an ACK (ste1, ste2) first
  bool finalMessage = true;        // MultiPart: end with the "@;" message
  celdra::Bytes content;           // Binary: the DER content (L bytes)
  // Binary: the digits written into the header (default: L + 36 in decimal).
  std::optional<std::string> lengthDigits;
  celdra::Bytes raw;               // Raw
  std::optional<std::size_t> streamParts;  // Stream: parts to send; none: no end

  // Faults.
  bool badNbl = false;       // NBL one above the frame's
  bool badLen = false;       // LEN one above the right value
  bool badChecksum = false;  // CS2 off by one
  std::size_t faultMessage = 0;  // which message of the answer the three above hit
  bool badDigest = false;    // Binary: last digest byte flipped
  std::optional<std::size_t> cutAfter;  // send only this many bytes of the answer

  static Reply Ack(char ste1 = '0', char ste2 = '0');
  static Reply Data(std::string data);
  static Reply Fields(const std::vector<std::string>& fields);
  static Reply MultiPart(std::vector<std::string> parts, bool leadingAck = false);
  static Reply Binary(celdra::Bytes content);
  static Reply Nack();
  static Reply Retry();
  static Reply Silence();
  static Reply Raw(celdra::Bytes bytes);
  // The data of one part (parts[0]), repeated; leadingAck as MultiPart.
  static Reply Stream(std::string part, std::optional<std::size_t> parts = std::nullopt, bool leadingAck = false);
};

// A little of the device's inner state, for handlers.
struct CeldraDeviceState {
  bool fiscalReceiptOpen = false;
  bool nonFiscalReceiptOpen = false;
  bool paymentStarted = false;  // a payment was made in the open fiscal receipt
  int cancelledReceipts = 0;    // fiscal receipts cancelled
  int lastReceiptNumber = 0;  // number of the last receipt closed
  int totalReceipts = 0;
  int lastZNumber = 0;        // number of the last daily (Z) report
  std::vector<std::string> journal;         // lines printed, in order
  std::map<int, celdra::Bytes> signedFiles;  // DER content of the signed file of each Z
  // The electronic journal's documents by number, and the document of the
  // receipt open now with its amount and payments so far, in bani
  // (celdra_receipt_journal.h).
  std::map<int, std::vector<std::string>> documents;
  std::vector<std::string> receiptLines;
  long long receiptAmount = 0;
  long long receiptPaid = 0;
  // The open receipt's sale and correction lines so far, and its amount by
  // VAT group A to F, in bani (what 'r' tells of it).
  int receiptSales = 0;
  std::array<long long, 6> receiptGroupAmounts{};
  // How the device answers a journal selection read ("j0;X;..."): with the
  // lines of the documents (Served); with a bare "00" acknowledgement and
  // nothing after it (BareAck: the host waits out its read time-out); or
  // with the acknowledgement followed at once by the final message, no line
  // (Empty).
  enum class JournalCopies { Served, BareAck, Empty };
  JournalCopies journalCopies = JournalCopies::Served;
  // A fiscal receipt voided ('9') takes a document of the electronic
  // journal (celdra_receipt_journal.h); off, a void leaves none.
  bool voidsTakeDocument = false;
};

using CeldraHandler = std::function<Reply(const CeldraFrame& frame, CeldraDeviceState& state)>;

// The protocol machine. Not thread-safe by itself.
class CeldraDevice {
 public:
  CeldraDevice();

  // Takes bytes the host wrote; returns the bytes to write back.
  celdra::Bytes receive(const std::uint8_t* data, std::size_t count);
  celdra::Bytes receive(const celdra::Bytes& bytes) { return receive(bytes.data(), bytes.size()); }
  // The input has paused: an incomplete frame is recorded as "incomplete"
  // and dropped.
  void idle();

  // Status byte for pings; nullopt: pings go unanswered.
  void setPingStatus(std::optional<std::uint8_t> status) { pingStatus_ = status; }
  // One-shot status for the next ping(s), in order, before the default.
  void queuePingStatus(std::optional<std::uint8_t> status) { pingQueue_.push_back(status); }

  void setHandler(std::uint8_t cmd, CeldraHandler handler) { handlers_[cmd] = std::move(handler); }
  // The handler set for cmd (empty when none), for a test that wraps it
  // for a while and puts it back afterwards.
  CeldraHandler handler(std::uint8_t cmd) const {
    const auto it = handlers_.find(cmd);
    return it == handlers_.end() ? CeldraHandler() : it->second;
  }
  void queueReply(Reply reply) { replyQueue_.push_back(std::move(reply)); }
  void setDefaultReply(Reply reply) { defaultReply_ = std::move(reply); }
  // Answer to a malformed frame (default NACK).
  void setMalformedReply(Reply reply) { malformedReply_ = std::move(reply); }

  const std::vector<CeldraFrame>& frames() const { return frames_; }
  void clearFrames() { frames_.clear(); }
  CeldraDeviceState& state() { return state_; }

  // The bytes of a reply to a frame with this NBL and CMD (of a Stream,
  // what comes before its parts).
  static celdra::Bytes encode(const Reply& reply, std::uint8_t nbl, std::uint8_t cmd);

  // A Stream reply in progress: whether parts remain to be sent, the next
  // part (empty when none remain; counts it as sent), and the end of it.
  bool streaming() const { return stream_.active; }
  celdra::Bytes nextStreamPart();
  void stopStream() { stream_.active = false; }

 private:
  void record(CeldraFrame frame, const celdra::Bytes& answer, celdra::Bytes& out);
  celdra::Bytes answerPing();
  void finishFrame(celdra::Bytes& out);

  std::optional<std::uint8_t> pingStatus_ = '@';
  std::vector<std::optional<std::uint8_t>> pingQueue_;
  std::map<std::uint8_t, CeldraHandler> handlers_;
  std::vector<Reply> replyQueue_;
  Reply defaultReply_;
  Reply malformedReply_;
  std::vector<CeldraFrame> frames_;
  CeldraDeviceState state_;
  celdra::Bytes pending_;  // a frame being received
  struct StreamState {
    bool active = false;
    celdra::Bytes part;                    // one part, encoded
    std::optional<std::size_t> partsLeft;  // none: no end
  } stream_;
};

// A CeldraDevice on a pseudo-terminal. The slave is raw from the start and
// the emulator keeps its own slave descriptor open, so the code under test
// may close and reopen portPath() as often as it likes without the master
// seeing a hang-up. Every method is safe to call from the test's thread
// while the emulator's thread serves the device.
class CeldraEmulator {
 public:
  CeldraEmulator();
  ~CeldraEmulator();
  CeldraEmulator(const CeldraEmulator&) = delete;
  CeldraEmulator& operator=(const CeldraEmulator&) = delete;

  // The device path to open ("/dev/pts/N").
  const std::string& portPath() const { return pty_.slavePath(); }

  void setPingStatus(std::optional<std::uint8_t> status);
  void queuePingStatus(std::optional<std::uint8_t> status);
  void setHandler(std::uint8_t cmd, CeldraHandler handler);
  void queueReply(Reply reply);
  void setDefaultReply(Reply reply);
  void setMalformedReply(Reply reply);

  // A copy of every message received so far.
  std::vector<CeldraFrame> frames() const;
  void clearFrames();
  // Waits until at least count messages have been received (answers
  // written); false when timeout passes first.
  bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // Holds the line to a serial speed, as a real one is (ten bits a byte):
  // what the host writes reaches the device only once its last byte would
  // have crossed the line, and an answer reaches the host the same way.
  // 0 (the default) passes every byte at once. Streams are not held.
  void setLineSpeed(int baud) { lineBaud_ = baud; }

  // Bytes of Stream parts written to the pty so far (every stream counted).
  std::size_t streamBytesWritten() const;
  // Waits until no stream is going on; false when timeout passes first.
  bool waitForStreamEnd(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // Runs fn on the device under the emulator's lock (state, handlers).
  template <typename Fn>
  auto withDevice(Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    return fn(device_);
  }

 private:
  void run();
  void writeAll(const celdra::Bytes& bytes);
  // Writes what the pty takes now of the stream (the next part when the
  // last one is out); ends a stream whose parts are all out.
  void writeStream();
  // Starts or ends the pty's packet mode, in which the host's purges show.
  void setPacketMode(bool on);
  void endStream();
  // Waits as long as count bytes take on a line held to its speed.
  void crossLine(std::size_t count) const;

  PtyPair pty_;
  std::atomic<int> lineBaud_{0};
  int stopPipe_[2] = {-1, -1};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  CeldraDevice device_;
  std::size_t served_ = 0;  // messages received whose answers are written
  bool packetMode_ = false;  // only the emulator's thread uses it
  celdra::Bytes streamPending_;  // the part being written
  std::size_t streamWritten_ = 0;
  std::thread thread_;
};

// A CeldraDevice on loopback TCP (127.0.0.1, a port the system picks), as a
// device reached over the network. It serves one connection at a time; a
// new connection replaces the one before, once what came on that one has
// been taken in. On each connection the first 5
// bytes are the password block: 0x0A five times, overwritten from the start
// by the device's password (at most its first 5 characters). Until those 5
// bytes have arrived nothing is answered. With the right block everything
// after it goes to the device as on a serial line; with a wrong one every
// ping is answered 'p' (wrong password) and other bytes are ignored.
// A connection that closes before sending 5 bytes (an availability test)
// records no block.
class CeldraTcpEmulator {
 public:
  CeldraTcpEmulator();
  ~CeldraTcpEmulator();
  CeldraTcpEmulator(const CeldraTcpEmulator&) = delete;
  CeldraTcpEmulator& operator=(const CeldraTcpEmulator&) = delete;

  std::uint16_t port() const { return port_; }
  // The device's password (empty by default).
  void setPassword(const std::string& password);
  // Every complete password block received, in order.
  std::vector<celdra::Bytes> passwordBlocks() const;
  // Connections accepted so far.
  std::size_t connections() const;
  // Closes the connection the device holds, as a device switched off and on
  // again does, and returns once it is closed: the host's next exchange
  // fails on its old socket and a new connection starts with a new password
  // block. Nothing happens without a connection.
  void dropConnection();
  // As CeldraEmulator's: bytes of Stream parts sent, and the end of a stream.
  std::size_t streamBytesWritten() const;
  bool waitForStreamEnd(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits until at least count messages have been received (answers
  // written); false when timeout passes first.
  bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // Runs fn on the device under the emulator's lock (script, frames, state).
  template <typename Fn>
  auto withDevice(Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    return fn(device_);
  }

 private:
  void run();
  void serve(const std::uint8_t* data, std::size_t count);
  void writeStream();
  void closeClient();

  int listen_ = -1;
  int client_ = -1;
  std::uint16_t port_ = 0;
  int stopPipe_[2] = {-1, -1};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  CeldraDevice device_;
  celdra::Bytes expectedBlock_;
  celdra::Bytes block_;         // the block of the current connection, as far as received
  std::vector<celdra::Bytes> blocks_;
  std::size_t connections_ = 0;
  std::size_t drops_ = 0;  // dropConnection requests carried out
  celdra::Bytes streamPending_;  // the part being sent
  std::size_t streamWritten_ = 0;
  std::thread thread_;
};

// Fiscal receipt commands, as the device judges them by the state of its
// receipt (CeldraDeviceState::fiscalReceiptOpen):
//   '0'                       opens a receipt; refused while one is open
//   '1' '<' '=' '4' '2' '5'   sale, correction, other lines and payment: the
//                             data go to the journal; refused without an
//                             open receipt
//   '3' '>'                   subtotal: answers subtotal (one field);
//                             refused without an open receipt
//   '8' '6'                   close (counts the receipt in lastReceiptNumber
//                             and totalReceipts); refused without one; '8'
//                             also refused before a payment
//   '9'                       cancels the open receipt (counts it in
//                             cancelledReceipts); refused without one
// A payment ('5') sets paymentStarted until the receipt is closed or
// cancelled; the journal gets "OPEN <data>", the line data, "CLOSE" or
// "CASH CLOSE", and "CANCEL", so a test reads what was printed. Each
// closed receipt's document goes to the electronic journal
// (celdra_receipt_journal.h).
// Accepted commands get ACK "00", refused ones ACK STE1 '0', STE2 '2'
// ("Illegal command").
void AddFiscalReceiptCommands(CeldraEmulator& emulator, std::string subtotal = "0.00");
void AddFiscalReceiptCommands(CeldraDevice& device, std::string subtotal = "0.00");

}  // namespace testsupport
