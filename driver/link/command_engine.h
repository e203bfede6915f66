#pragma once
// The link engine: turns one command text into a frame of the Celdra link
// protocol, writes it through the channel, reads and checks the answer the
// command's message type calls for and hands back its data as byte fields.
//
// Command text (wide): the command character, the message-type character,
// optionally a name (never sent), optionally "*&" and the data. Only the low
// byte of each data character is sent.
//
// Frame: STX 0x02, LEN = n + 0x23, NBL (0x20..0x9F, one more per frame,
// wrapping to 0x20), CMD, n data bytes (n <= 220), CS1, CS2, LF 0x0A, where
// CS1/CS2 are 0x30 plus the high/low four bits of the XOR of LEN..last data
// byte. Type '1' sends the command character alone (0x09 ping or 0x04).
//
// Result codes: 0 success, 1 device error (error ACK, ACK instead of data,
// NACK/RETRY), 2 send or time-out set failed, 3 flush or read failed,
// 4 malformed answer, 5 unusable command or internal error, 6 simulation
// (frame built, nothing sent), 8 link could not be opened. Nothing is ever
// retried or resent.
//
// Not safe for concurrent use: callers hold the device object's busy flag.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/link/device_communicator.h"
#include "driver/link/link_types.h"

using ReplyFields = std::vector<std::vector<std::uint8_t>>;

class CommandEngine {
 public:
  // Sizes of the engine's buffers.
  static constexpr std::size_t kBufferSize = 3910;
  static constexpr std::size_t kMaxDataBytes = 220;
  // Longest command text the working copy takes (up to its first zero
  // character); a longer one is refused.
  static constexpr std::size_t kMaxCommandChars = kBufferSize - 2;
  // Longest single message (or one part of a multi-part answer) read before
  // its line feed: a longer one is refused, so line noise cannot grow memory.
  static constexpr std::size_t kMaxMessageBytes = kBufferSize;
  // Longest binary header, and longest block a header may announce
  // (a 16-bit DER content length plus its 4 header and 32 digest bytes).
  static constexpr std::size_t kMaxBinaryHeaderBytes = 30;
  static constexpr std::uint64_t kMaxBinaryBlockBytes = 65535 + 36;

  // Bounds of one multi-part answer (message type '4'), so that a broken or
  // hostile device cannot hold the busy flag for ever nor grow memory
  // without end by sending well-formed parts:
  //  - at most kMaxAnswerBytes received in all (ACKs, parts and stray bytes
  //    alike), far above any readout a day's journal needs; a longer readout
  //    must be asked for over a smaller range;
  //  - at most the answer time limit from its first byte: twice the time the
  //    cap takes on the line (kBitsPerByte per byte, at the serial channel's
  //    configured speed, at kNetworkLineSpeed on any other channel) plus
  //    kAnswerTimeMargin; each byte still comes within the channel's read
  //    time-out, as for every answer.
  // Past either, the command fails with code 4 and the multi-part length
  // text; the engine then reads and discards what still arrives until the
  // line is quiet for one read time-out (but not past the time limit) and
  // closes the link, so that the next command reopens and flushes it.
  //
  // Both bounds can be lowered, never raised: by setAnswerCap and
  // setAnswerTimeLimit, or for a whole process (a host's tests) by the
  // environment variables CELDRA_ANSWER_CAP_BYTES and
  // CELDRA_ANSWER_TIME_LIMIT_MS (decimal digits), read when the engine is
  // made. Anything else in them is ignored.
  static constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;
  static constexpr std::uint32_t kNetworkLineSpeed = 115200;
  static constexpr std::uint32_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
  static constexpr std::chrono::milliseconds kAnswerTimeMargin{60000};
  static constexpr const char* kAnswerCapVariable = "CELDRA_ANSWER_CAP_BYTES";
  static constexpr const char* kAnswerTimeLimitVariable = "CELDRA_ANSWER_TIME_LIMIT_MS";

  using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

  // Result codes.
  static constexpr int kSuccess = 0;
  static constexpr int kDeviceError = 1;
  static constexpr int kSendFailed = 2;
  static constexpr int kReadFailed = 3;
  static constexpr int kBadAnswer = 4;
  static constexpr int kSoftwareError = 5;
  static constexpr int kSimulation = 6;
  static constexpr int kConnectFailed = 8;

  static constexpr std::uint8_t STX = 0x02;
  static constexpr std::uint8_t ACK = 0x06;
  static constexpr std::uint8_t LF = 0x0A;
  static constexpr std::uint8_t RETRY = 0x0E;
  static constexpr std::uint8_t NACK = 0x15;

  // The channel of CFG::CONNECTION_TYPE (read now, once). Throws what the
  // channel factory throws for an unknown type.
  CommandEngine();
  // The given channel (tests, tools).
  explicit CommandEngine(std::unique_ptr<DeviceCommunicator> communicator);
  CommandEngine(const CommandEngine&) = delete;
  CommandEngine& operator=(const CommandEngine&) = delete;

  // Runs one command; fills fields (emptied first) and returns the result
  // code, which it also keeps. No exception leaves it. A null text is an
  // unusable command (code 5).
  int sendCommandToDevice(const wchar_t*& command, ReplyFields& fields);

  // The text of the last result code; valid until the next call.
  const char* getExceptionString();
  // Renderings of the last frame built; valid until the next command.
  const char* getLastCommandAscii() const { return m_asciiRendering; }
  const char* getLastCommandHex() const { return m_hexRendering; }

  // Both begin with the rebuild step: in the build whose channel follows the
  // connection type, a type other than the one the channel was built for
  // disconnects it and installs the channel of the current type (what the
  // factory throws for an unknown type passes on, the old channel staying).
  bool connectDevice();
  void disconnectDevice();
  bool isDeviceAvailable();
  bool flushDeviceBuffer();
  bool setDeviceResponseTimeout(OptionMessageType type);
  void resetErrorMessages();

  // State, for callers and tests.
  int lastResultCode() const { return m_resultCode; }
  int errorChar1() const { return m_ste1; }
  int errorChar2() const { return m_ste2; }
  const std::string& failureDetail() const { return m_detail; }
  std::uint8_t lastNbl() const { return m_nbl; }
  bool isConnected() const { return m_connected; }
  const std::uint8_t* lastFrame() const { return m_frame; }
  std::size_t lastFrameLength() const { return m_frameLength; }
  DeviceCommunicator& communicator() { return *m_communicator; }

  // The bounds of multi-part answers (see kMaxAnswerBytes). A cap of 0 or
  // above the constant restores the constant; a time limit is kept only
  // while it is below the one the cap and the line speed give.
  void setAnswerCap(std::size_t bytes);
  void setAnswerTimeLimit(std::chrono::milliseconds limit);
  std::size_t answerCap() const { return m_answerCap; }
  // The time limit for the channel in use now.
  std::chrono::milliseconds answerTimeLimit() const;
  // The clock of the answer time limit (steady_clock::now unless a test
  // gives another).
  void setClock(SteadyClock clock) { m_clock = std::move(clock); }

  // Texts of the two status tables; "(0x..) Eroare necunoscuta" for a
  // character without an entry.
  std::string firstStatusText(int ste1) const;
  std::string secondStatusText(int ste2) const;

  // Where the data of a command text begins: just after its first "*&"; the
  // text's length when it has none. At most kMaxDataBytes may follow.
  static std::size_t commandDataStart(std::wstring_view command);

 private:
  int internalSendCommandToDevice(const wchar_t* command, ReplyFields& fields);
  void rebuildChannelIfTypeChanged();
  // Copies the command text into the working copy; false when it does not
  // fit.
  bool copyCommand(const wchar_t* command);
  // Builds the frame of the working copy into the frame buffer; false (code
  // and detail set) when the command cannot be framed.
  bool buildFrame(OptionMessageType type);
  void renderFrame();

  int fail(int code, std::string detail);
  bool readMessage(const char* lengthText);
  int readOneByteAnswer(ReplyFields& fields);
  int readAckAnswer();
  int readDataAnswer(ReplyFields& fields);
  int readAckPlusAnswer(ReplyFields& fields);
  int readBinaryAnswer(ReplyFields& fields);
  int readUnexpectedAnswer();
  // The checks of an ACK message; 0, 1 (error characters stored) or 4.
  int checkAck(const std::uint8_t* msg, std::size_t length);
  // Whether the received bytes end with a sound final multi-part message.
  bool endsWithFinalMessage() const;
  // Appends one byte of a multi-part answer; capacity never grows past the
  // answer cap.
  void appendAnswerByte(std::uint8_t byte);
  // Fails a multi-part answer past its bounds: drains the line until it is
  // quiet or the time limit has passed, closes the link; code 4.
  int failOverlongAnswer(std::chrono::steady_clock::time_point deadline);

  std::unique_ptr<DeviceCommunicator> m_communicator;
  int m_resultCode = 0;
  int m_ste1 = '0';
  int m_ste2 = '0';
  std::string m_detail;
  int m_timeoutType = MESSAGE_REFUSED;
  std::map<int, std::string> m_statusTable1;
  std::map<int, std::string> m_statusTable2;
  std::uint8_t m_frame[kBufferSize] = {};
  std::size_t m_frameLength = 0;
  // Three characters per byte; the ASCII form adds at most 30 to the bytes.
  char m_hexRendering[kBufferSize * 3] = {};
  char m_asciiRendering[kBufferSize + 32] = {};
  std::vector<std::uint8_t> m_received;
  std::size_t m_receivedCount = 0;
  wchar_t m_command[kBufferSize] = {};
  std::size_t m_commandLength = 0;
  std::uint8_t m_nbl = 0x1F;
  bool m_connected = false;
  // The connection type the current channel was built for.
  DeviceConnectionType m_channelConnectionType = CONNECTION_SERIAL;
  std::ostringstream m_textBuilder;
  std::string m_exceptionText;
  std::size_t m_answerCap = kMaxAnswerBytes;
  // A time limit lower than the computed one (tests), when set.
  std::optional<std::chrono::milliseconds> m_answerTimeLimit;
  SteadyClock m_clock;
};
