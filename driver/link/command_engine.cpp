#include "driver/link/command_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <ios>
#include <locale>

#include "driver/link/cfg.h"
#include "driver/link/sha256.h"

namespace {

constexpr std::uint8_t kFrameLenBase = 0x23;   // LEN of a frame without data
constexpr std::uint8_t kMessageLenBias = 0x1C;  // LEN = whole length + this
constexpr std::uint8_t kFirstNbl = 0x20;
constexpr std::uint8_t kNblEnd = 0xA0;

std::uint8_t LowByte(wchar_t c) { return static_cast<std::uint8_t>(static_cast<std::uint32_t>(c) & 0xFFu); }

std::uint8_t Cs1(std::uint8_t sum) { return static_cast<std::uint8_t>(0x30 + (sum >> 4)); }
std::uint8_t Cs2(std::uint8_t sum) { return static_cast<std::uint8_t>(0x30 + (sum & 0x0F)); }

std::uint8_t Xor(const std::uint8_t* begin, const std::uint8_t* end) {
  std::uint8_t sum = 0;
  for (const std::uint8_t* p = begin; p != end; ++p) sum ^= *p;
  return sum;
}

// Shown in the ASCII rendering as it is, unless it is a control character,
// the blank, or a byte of 0x80 and above (all 32 or less as a signed byte).
char Printable(std::uint8_t byte) {
  return static_cast<std::int8_t>(byte) <= 32 ? ' ' : static_cast<char>(byte);
}

const char* const kAckLengthText = "Incorect length of the received ACK response message!";
const char* const kDataLengthText = "Lungimea specificata in headerul mesajului este incorecta!";
const char* const kAckPlusLengthText = "Lungimea datelor primite de la casa de marcat este incorecta!";
const char* const kInvalidJournalSize = "Dimensiune invalida a jurnalului electronic!";

// A positive number written in decimal digits only, from the environment;
// nothing for an absent, empty, malformed or oversized value.
std::optional<std::uint64_t> EnvironmentNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  std::uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

}  // namespace

CommandEngine::CommandEngine()
    : CommandEngine(DeviceCommunicatorFactory::create(static_cast<DeviceConnectionType>(CFG::CONNECTION_TYPE.get()))) {}

CommandEngine::CommandEngine(std::unique_ptr<DeviceCommunicator> communicator)
    : m_communicator(std::move(communicator)),
      m_statusTable1{
          {0x30, "(0x30) Command OK"},
          {0x31, "(0x31) Out of paper, printer failure"},
          {0x32, "(0x32) Registers overflow"},
          {0x33, "(0x33) Clock failure or incorrect date & time"},
          {0x34, "(0x34) Opened fiscal receipt"},
          {0x35, "(0x35) Payment residue account"},
          {0x36, "(0x36) Opened non-fiscal receipt"},
          {0x37, "(0x37) Registered payment but receipt is not closed"},
          {0x38, "(0x38) Fiscal memory failure"},
          {0x39, "(0x39) Incorrect password"},
          {0x3A, "(0x3A) Missing external display"},
          {0x3B, "(0x3B) 24 hours without daily report"},
          {0x3C, "(0x3C) Overheated printer thermal head"},
          {0x3D, "(0x3D) Interrupt power supply in fiscal receipt"},
          {0x3E, "(0x3E) Electronic journal is full"},
          {0x3F, "(0x3F) Insufficient conditions"},
      },
      m_statusTable2{
          {0x30, "(0x30) Command OK"},
          {0x31, "(0x31) Invalid command"},
          {0x32, "(0x32) Illegal command"},
          {0x33, "(0x33) Z daily report is not zero"},
          {0x34, "(0x34) Syntax error"},
          {0x35, "(0x35) Input registers overflow"},
          {0x36, "(0x36) Zero input registers"},
          {0x37, "(0x37) Unavailable transaction for correction"},
          {0x38, "(0x38) Insufficient amount on hand"},
          {0x3A, "(0x3A) No access"},
          {0x3B, "(0x3B) Certificates are not loaded"},
          {0x3C, "(0x3C) Illegal command, server communications are active"},
      } {
  m_channelConnectionType = static_cast<DeviceConnectionType>(CFG::CONNECTION_TYPE.get());
  m_received.reserve(kBufferSize);
  m_textBuilder.imbue(std::locale::classic());
  m_clock = [] { return std::chrono::steady_clock::now(); };
  if (auto cap = EnvironmentNumber(kAnswerCapVariable); cap && *cap < kMaxAnswerBytes)
    setAnswerCap(static_cast<std::size_t>(*cap));
  if (auto limit = EnvironmentNumber(kAnswerTimeLimitVariable);
      limit && *limit <= static_cast<std::uint64_t>(std::chrono::milliseconds::max().count()))
    setAnswerTimeLimit(std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(*limit)));
}

// ---- Bounds of multi-part answers -----------------------------------------

void CommandEngine::setAnswerCap(std::size_t bytes) {
  m_answerCap = (bytes == 0 || bytes > kMaxAnswerBytes) ? kMaxAnswerBytes : bytes;
}

void CommandEngine::setAnswerTimeLimit(std::chrono::milliseconds limit) { m_answerTimeLimit = limit; }

std::chrono::milliseconds CommandEngine::answerTimeLimit() const {
  std::uint64_t speed = kNetworkLineSpeed;
  if (m_channelConnectionType == CONNECTION_SERIAL && CFG::SERIAL_PORT_SPEED.get() > 0)
    speed = static_cast<std::uint64_t>(CFG::SERIAL_PORT_SPEED.get());
  // Whole milliseconds the cap takes on the line, rounded up (at most about
  // 6.7e11 before the division: no overflow).
  const std::uint64_t lineMs = (static_cast<std::uint64_t>(m_answerCap) * kBitsPerByte * 1000 + speed - 1) / speed;
  const std::chrono::milliseconds computed =
      std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(2 * lineMs)) + kAnswerTimeMargin;
  if (m_answerTimeLimit && *m_answerTimeLimit < computed) return *m_answerTimeLimit;
  return computed;
}

// ---- Link operations ------------------------------------------------------

void CommandEngine::rebuildChannelIfTypeChanged() {
  if (!ChannelFollowsConnectionType()) return;
  const auto type = static_cast<DeviceConnectionType>(CFG::CONNECTION_TYPE.get());
  if (type == m_channelConnectionType) return;
  m_communicator->disconnect();
  m_connected = false;
  m_timeoutType = MESSAGE_REFUSED;
  auto fresh = DeviceCommunicatorFactory::create(type);  // may throw: the old channel stays
  *m_communicator = std::move(*fresh);
  m_channelConnectionType = type;
}

bool CommandEngine::connectDevice() {
  rebuildChannelIfTypeChanged();
  if (m_connected) return true;
  if (m_communicator->connect()) {
    m_connected = true;
    return true;
  }
  m_detail = m_communicator->getLastError();
  return false;
}

void CommandEngine::disconnectDevice() {
  m_communicator->disconnect();
  m_connected = false;
  m_timeoutType = MESSAGE_REFUSED;
}

bool CommandEngine::isDeviceAvailable() {
  rebuildChannelIfTypeChanged();
  if (m_communicator->isAvailable()) return true;
  m_detail = m_communicator->getLastError();
  return false;
}

bool CommandEngine::flushDeviceBuffer() {
  if (!m_connected) return false;
  if (m_communicator->flushBuffer()) return true;
  m_detail = m_communicator->getLastError();
  return false;
}

bool CommandEngine::setDeviceResponseTimeout(OptionMessageType type) {
  if (!m_connected) return false;
  if (m_timeoutType == static_cast<int>(type)) return true;
  if (!m_communicator->setResponseTimeout(type)) {
    m_detail = m_communicator->getLastError();
    return false;
  }
  m_timeoutType = static_cast<int>(type);
  return true;
}

void CommandEngine::resetErrorMessages() {
  m_resultCode = kSuccess;
  m_ste1 = '0';
  m_ste2 = '0';
  m_detail.clear();
  std::memset(m_frame, 0, sizeof m_frame);
  m_frameLength = 0;
  m_hexRendering[0] = '\0';
  m_asciiRendering[0] = '\0';
  m_received.clear();
  m_receivedCount = 0;
}

int CommandEngine::fail(int code, std::string detail) {
  m_resultCode = code;
  m_detail = std::move(detail);
  return code;
}

// ---- Send sequence --------------------------------------------------------

int CommandEngine::sendCommandToDevice(const wchar_t*& command, ReplyFields& fields) {
  try {
    m_resultCode = internalSendCommandToDevice(command, fields);
  } catch (const std::exception& e) {
    resetErrorMessages();
    fail(kSoftwareError, std::string("Internal engine error: ") + e.what());
  } catch (...) {
    resetErrorMessages();
    fail(kSoftwareError, "Internal engine error!");
  }
  return m_resultCode;
}

int CommandEngine::internalSendCommandToDevice(const wchar_t* command, ReplyFields& fields) {
  fields.clear();
  resetErrorMessages();

  try {
    if (!connectDevice()) return fail(kConnectFailed, m_detail);
  } catch (const std::exception& e) {
    return fail(kConnectFailed, std::string("Exceptie connectDevice: ") + e.what());
  } catch (...) {
    return fail(kConnectFailed, "Exceptie generica connectDevice!");
  }

  try {
    if (!flushDeviceBuffer()) return fail(kReadFailed, m_detail);
  } catch (...) {
    return fail(kReadFailed, "Exceptie generica flushDeviceBuffer!");
  }

  // A text longer than the working copy could only carry more data than a
  // frame holds; it is refused as such.
  if (!copyCommand(command)) return fail(kSoftwareError, "Dimensiunea comenzii depaseste 255!");
  if (m_commandLength <= 1) return fail(kSoftwareError, "Dimensiunea comenzii este incorecta!");
  const auto type = static_cast<OptionMessageType>(static_cast<std::uint32_t>(m_command[1]));
  if (type == MESSAGE_REFUSED) return fail(kSoftwareError, "Tipul comenzii este incorect!");

  if (!setDeviceResponseTimeout(type)) return fail(kSendFailed, m_detail);

  if (!buildFrame(type)) return m_resultCode;

  if (CFG::IS_SIMULATION.get() != 0) return fail(kSimulation, std::string());

  try {
    if (!m_communicator->write(m_frame, m_frameLength))
      return fail(kSendFailed,
                  "Nu se pot trimite date catre casa de marcat!\r\n" + m_communicator->getLastError());
  } catch (...) {
    return fail(kSendFailed, "Exceptie la trimiterea datelor catre casa de marcat!");
  }

  try {
    switch (type) {
      case MESSAGE_ONE_BYTE:
        return readOneByteAnswer(fields);
      case MESSAGE_ACK:
        return readAckAnswer();
      case MESSAGE_DATA:
        return readDataAnswer(fields);
      case MESSAGE_ACK_PLUS:
        return readAckPlusAnswer(fields);
      case MESSAGE_BINARY:
        return readBinaryAnswer(fields);
      default:
        return readUnexpectedAnswer();
    }
  } catch (...) {
    return fail(kReadFailed, "Exceptie la citirea datelor de la casa de marcat!");
  }
}

bool CommandEngine::copyCommand(const wchar_t* command) {
  m_commandLength = 0;
  m_command[0] = L'\0';
  if (command == nullptr) return true;  // refused as too short
  std::size_t n = 0;
  while (command[n] != L'\0') {
    if (n > kMaxCommandChars) return false;
    m_command[n] = command[n];
    ++n;
  }
  m_command[n] = L'\0';
  m_commandLength = n;
  return true;
}

std::size_t CommandEngine::commandDataStart(std::wstring_view command) {
  const std::size_t marker = command.find(L"*&");
  return marker == std::wstring_view::npos ? command.size() : marker + 2;
}

bool CommandEngine::buildFrame(OptionMessageType type) {
  const std::uint8_t cmd = LowByte(m_command[0]);
  if (type == MESSAGE_ONE_BYTE) {
    // Only the ping (0x09) and 0x04 exist as one-byte messages.
    if (cmd != 0x04 && cmd != 0x09) {
      fail(kSoftwareError, std::string());
      return false;
    }
    m_frame[0] = cmd;
    m_frameLength = 1;
    renderFrame();
    return true;
  }

  const std::size_t dataStart = commandDataStart({m_command, m_commandLength});
  const std::size_t n = m_commandLength - dataStart;
  if (n > kMaxDataBytes) {
    fail(kSoftwareError, "Dimensiunea comenzii depaseste 255!");
    return false;
  }

  m_nbl = static_cast<std::uint8_t>(m_nbl + 1);
  if (m_nbl >= kNblEnd || m_nbl < kFirstNbl) m_nbl = kFirstNbl;

  m_frame[0] = STX;
  m_frame[1] = static_cast<std::uint8_t>(n + kFrameLenBase);
  m_frame[2] = m_nbl;
  m_frame[3] = cmd;
  for (std::size_t i = 0; i < n; ++i) m_frame[4 + i] = LowByte(m_command[dataStart + i]);
  const std::uint8_t sum = Xor(m_frame + 1, m_frame + 4 + n);
  m_frame[4 + n] = Cs1(sum);
  m_frame[5 + n] = Cs2(sum);
  m_frame[6 + n] = LF;
  m_frameLength = n + 7;
  renderFrame();
  return true;
}

void CommandEngine::renderFrame() {
  static const char kHex[] = "0123456789ABCDEF";
  char* h = m_hexRendering;
  for (std::size_t i = 0; i < m_frameLength; ++i) {
    if (i > 0) *h++ = ' ';
    *h++ = kHex[m_frame[i] >> 4];
    *h++ = kHex[m_frame[i] & 0x0F];
  }
  *h = '\0';

  char* a = m_asciiRendering;
  auto put = [&a](const char* text) {
    const std::size_t len = std::strlen(text);
    std::memcpy(a, text, len);
    a += len;
  };
  if (m_frameLength == 7 && m_frame[0] == STX) {
    put("STX LEN NBL CMD CS CS ETX");
  } else if (m_frameLength > 7 && m_frame[0] == STX) {
    put("STX LEN NBL CMD ");
    for (std::size_t i = 4; i < m_frameLength - 3; ++i) *a++ = Printable(m_frame[i]);
    put(" CS CS ETX ");
  } else {
    for (std::size_t i = 0; i < m_frameLength; ++i) *a++ = Printable(m_frame[i]);
  }
  *a = '\0';
}

// ---- Answers --------------------------------------------------------------

// Reads one message up to and including its line feed into m_received.
// False with the result code and detail set when none could be read; a
// message that grows past kMaxMessageBytes gives code 4 with lengthText.
bool CommandEngine::readMessage(const char* lengthText) {
  m_received.clear();
  std::uint8_t b = 0;
  if (!m_communicator->readByte(b)) {
    fail(kReadFailed, "Eroare returnata de functia read!\r\n" + m_communicator->getReadError());
    return false;
  }
  if (b == RETRY || b == NACK) {
    fail(kDeviceError, "Received NACK or RETRY!");
    return false;
  }
  m_received.push_back(b);
  while (b != LF) {
    if (m_received.size() >= kMaxMessageBytes) {
      m_receivedCount = m_received.size();
      fail(kBadAnswer, lengthText);
      return false;
    }
    if (!m_communicator->readByte(b)) {
      m_receivedCount = m_received.size();
      fail(kReadFailed,
           "Eroare returnata de functia read! S-au primit date partiale.\r\n" + m_communicator->getReadError());
      return false;
    }
    m_received.push_back(b);
  }
  m_receivedCount = m_received.size();
  return true;
}

int CommandEngine::readOneByteAnswer(ReplyFields& fields) {
  std::uint8_t b = 0;
  if (!m_communicator->readByte(b)) return fail(kReadFailed, std::string());
  m_received.assign(1, b);
  m_receivedCount = 1;
  fields.push_back({b});
  return kSuccess;
}

int CommandEngine::checkAck(const std::uint8_t* msg, std::size_t length) {
  if (length != 7) return fail(kBadAnswer, kAckLengthText);
  if (msg[0] != ACK) return fail(kBadAnswer, "The first byte of the received ACK response message is incorrect!");
  if (msg[6] != LF)
    return fail(kBadAnswer, "Terminator character for the received ACK response message is incorrect!");
  if (msg[1] != m_nbl) return fail(kBadAnswer, "Incorrect NBL for the received ACK!");
  const std::uint8_t sum = Xor(msg + 1, msg + 4);
  if (msg[4] != Cs1(sum) || msg[5] != Cs2(sum))
    return fail(kBadAnswer, "The CRC for the received ACK response message is incorrect!");
  m_ste1 = msg[2];
  m_ste2 = msg[3];
  return (m_ste1 == '0' && m_ste2 == '0') ? kSuccess : kDeviceError;
}

int CommandEngine::readAckAnswer() {
  if (!readMessage(kAckLengthText)) return m_resultCode;
  return checkAck(m_received.data(), m_received.size());
}

int CommandEngine::readDataAnswer(ReplyFields& fields) {
  if (!readMessage(kDataLengthText)) return m_resultCode;
  const std::uint8_t* msg = m_received.data();
  const std::size_t len = m_received.size();
  if (len == 7 && msg[0] == ACK && msg[6] == LF) {
    // An ACK where data were awaited: the device refused the command.
    m_ste1 = msg[2];
    m_ste2 = msg[3];
    return fail(kDeviceError, std::string());
  }
  if (len <= 6) return fail(kBadAnswer, std::string());
  if (msg[1] != len + kMessageLenBias) return fail(kBadAnswer, kDataLengthText);
  if (msg[2] != m_nbl) return fail(kBadAnswer, "Byte-ul NBL din headerul mesajului este incorect!");
  const std::uint8_t sum = Xor(msg + 1, msg + len - 3);
  if (msg[len - 3] != Cs1(sum) || msg[len - 2] != Cs2(sum)) return fail(kBadAnswer, "Incorrect CRC!");

  // The data split at ';', each field ended by a zero byte; a ';' as the
  // last data byte opens no further field.
  const std::uint8_t* data = msg + 4;
  const std::size_t n = len - 7;
  std::size_t start = 0;
  while (start < n) {
    std::size_t end = start;
    while (end < n && data[end] != ';') ++end;
    std::vector<std::uint8_t> field(data + start, data + end);
    field.push_back(0);
    fields.push_back(std::move(field));
    start = end + 1;
  }
  return kSuccess;
}

bool CommandEngine::endsWithFinalMessage() const {
  const std::size_t size = m_received.size();
  if (size < 9) return false;
  const std::uint8_t* m = m_received.data() + size - 9;
  if (size > 9 && m[-1] != LF) return false;
  if (m[0] != STX || m[1] != 0x25 || m[4] != '@' || m[5] != ';' || m[8] != LF) return false;
  const std::uint8_t sum = Xor(m + 1, m + 6);
  return m[6] == Cs1(sum) && m[7] == Cs2(sum);
}

void CommandEngine::appendAnswerByte(std::uint8_t byte) {
  if (m_received.size() == m_received.capacity())
    m_received.reserve(std::min(m_answerCap, std::max(kBufferSize, 2 * m_received.capacity())));
  m_received.push_back(byte);
}

int CommandEngine::failOverlongAnswer(std::chrono::steady_clock::time_point deadline) {
  m_receivedCount = m_received.size();
  // Whatever the device still sends of this answer would otherwise meet the
  // next command: let it finish, within the answer's time limit.
  try {
    std::uint8_t b = 0;
    while (m_clock() <= deadline && m_communicator->readByte(b)) {
    }
  } catch (...) {
    // A channel that cannot be read any more has nothing left to drain.
  }
  disconnectDevice();
  return fail(kBadAnswer, kAckPlusLengthText);
}

int CommandEngine::readAckPlusAnswer(ReplyFields& fields) {
  m_received.clear();
  std::uint8_t b = 0;
  if (!m_communicator->readByte(b))
    return fail(kReadFailed, "Eroare returnata de functia read!\r\n" + m_communicator->getReadError());
  if (b == RETRY || b == NACK) return fail(kDeviceError, "Received NACK or RETRY!");
  const std::chrono::steady_clock::time_point deadline = m_clock() + answerTimeLimit();
  appendAnswerByte(b);

  std::size_t messageStart = 0;
  for (;;) {
    if (b == LF) {
      const std::size_t size = m_received.size();
      if (messageStart == 0 && size == 7 && m_received[0] == ACK) {
        m_ste1 = m_received[2];
        m_ste2 = m_received[3];
        if (m_ste1 != '0' || m_ste2 != '0') break;
      }
      if (endsWithFinalMessage()) break;
      messageStart = size;
    } else if (m_received.size() - messageStart >= kMaxMessageBytes) {
      m_receivedCount = m_received.size();
      return fail(kBadAnswer, kAckPlusLengthText);
    }
    // The answer goes on: it must stay within its bounds.
    if (m_received.size() >= m_answerCap || m_clock() > deadline) return failOverlongAnswer(deadline);
    if (!m_communicator->readByte(b)) {
      if (m_received.back() == LF) break;  // the device has said all it will
      m_receivedCount = m_received.size();
      return fail(kReadFailed,
                  "Eroare returnata de functia read! S-au primit date partiale.\r\n" + m_communicator->getReadError());
    }
    appendAnswerByte(b);
  }
  m_receivedCount = m_received.size();

  fields.emplace_back();
  std::vector<std::uint8_t>& entry = fields.back();
  entry.reserve(m_received.size());  // the data never take more room than the answer
  const std::uint8_t* all = m_received.data();
  const std::size_t size = m_received.size();
  std::size_t start = 0;
  while (start < size) {
    std::size_t end = start;
    while (all[end] != LF) ++end;  // every message ends with a line feed here
    const std::uint8_t* msg = all + start;
    const std::size_t len = end - start + 1;
    const bool last = end + 1 == size;
    start = end + 1;

    if (msg[0] == ACK) {
      const int code = checkAck(msg, len);
      if (code != kSuccess) return code;
      continue;
    }
    if (msg[0] != STX) continue;
    if (len < 7 || msg[1] != len + kMessageLenBias || msg[2] != m_nbl) return fail(kBadAnswer, kAckPlusLengthText);
    const std::uint8_t sum = Xor(msg + 1, msg + len - 3);
    if (msg[len - 3] != Cs1(sum) || msg[len - 2] != Cs2(sum)) return fail(kBadAnswer, "CRC date primite incorect!");
    const std::uint8_t* data = msg + 4;
    const std::size_t n = len - 7;
    if (last) {
      for (std::size_t i = 0; i + 1 < n; ++i)
        if (data[i] == '@' && data[i + 1] == ';') return fail(kSuccess, std::string());
      return fail(kBadAnswer, "Secventa finala de verificare indica o eroare!");
    }
    if (!entry.empty()) {
      entry.push_back('\r');
      entry.push_back('\n');
    }
    entry.insert(entry.end(), data, data + n);
  }
  return fail(kBadAnswer, std::string());
}

int CommandEngine::readBinaryAnswer(ReplyFields& fields) {
  m_received.clear();
  std::uint8_t b = 0;
  if (!m_communicator->readByte(b))
    return fail(kReadFailed,
                "Eroare la citirea datelor binare de la casa de marcat!\r\n" + m_communicator->getLastError());
  if (b != STX) return fail(kBadAnswer, "Byte-ul de start nu este Message start");
  m_received.push_back(b);
  while (b != LF) {
    if (m_received.size() >= kMaxBinaryHeaderBytes) return fail(kBadAnswer, kInvalidJournalSize);
    if (!m_communicator->readByte(b))
      return fail(kReadFailed, "Eroare la citirea jurnalului electronic!\r\n" + m_communicator->getLastError());
    m_received.push_back(b);
  }
  m_receivedCount = m_received.size();

  const std::size_t m = m_received.size();
  if (m <= 12) return fail(kBadAnswer, "Primul mesaj nu are dimensiunea minima necesara");
  if (m_received[1] != m + kMessageLenBias)
    return fail(kBadAnswer, "Codificarea primului mesaj al jurnalului este incorecta!");
  // The block length: the decimal digits from offset 9 up to the byte
  // before the checksum. Checked before anything is allocated.
  const std::size_t digits = m - 13;
  std::uint64_t blockLength = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const std::uint8_t d = m_received[9 + i];
    if (d < '0' || d > '9') return fail(kBadAnswer, kInvalidJournalSize);
    blockLength = blockLength * 10 + (d - '0');  // at most 17 digits: no overflow
  }
  if (blockLength == 0) return fail(kBadAnswer, "Lungimea declarata a jurnalului este 0!");
  if (blockLength > kMaxBinaryBlockBytes) return fail(kBadAnswer, kInvalidJournalSize);
  if (blockLength < 4) return fail(kBadAnswer, "Lungimea declarata a jurnalului este invalida!");

  std::vector<std::uint8_t> block(static_cast<std::size_t>(blockLength));
  if (!m_communicator->read(block.data(), block.size()))
    return fail(kReadFailed,
                "Eroare la citirea continutului jurnalului electronic!\r\n" + m_communicator->getLastError());
  m_receivedCount += block.size();

  if (block[0] != 0x30 || block[1] != 0x82) return fail(kBadAnswer, "Format invalid al blob-ului ASN.1!");
  const std::size_t contentLength = (static_cast<std::size_t>(block[2]) << 8) | block[3];
  if (block.size() != contentLength + 36) return fail(kBadAnswer, kInvalidJournalSize);
  const celdra::SHA256::Digest digest = celdra::SHA256::of(block.data(), contentLength + 4);
  if (!std::equal(digest.begin(), digest.end(), block.begin() + static_cast<std::ptrdiff_t>(contentLength + 4)))
    return fail(kBadAnswer, "Hash-ul jurnalului electronic este incorect!");
  block.resize(contentLength + 4);
  fields.push_back(std::move(block));
  return kSuccess;
}

int CommandEngine::readUnexpectedAnswer() {
  if (!readMessage(kDataLengthText)) return m_resultCode;
  return fail(kSoftwareError, "Unexpected return!");
}

// ---- Texts ----------------------------------------------------------------

std::string CommandEngine::firstStatusText(int ste1) const {
  auto it = m_statusTable1.find(ste1);
  if (it != m_statusTable1.end()) return it->second;
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << "(0x" << std::hex << ste1 << ") Eroare necunoscuta";
  return out.str();
}

std::string CommandEngine::secondStatusText(int ste2) const {
  auto it = m_statusTable2.find(ste2);
  if (it != m_statusTable2.end()) return it->second;
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << "(0x" << std::hex << ste2 << ") Eroare necunoscuta";
  return out.str();
}

const char* CommandEngine::getExceptionString() {
  m_textBuilder.str(std::string());
  m_textBuilder.clear();
  switch (m_resultCode) {
    case kSuccess:
      m_textBuilder << "Succes!";
      break;
    case kDeviceError:
      m_textBuilder << "Eroare raportata de catre casa de marcat, la procesarea comenzii: \r\n";
      if (!m_detail.empty()) m_textBuilder << m_detail << "\r\n";
      m_textBuilder << "STE1 " << firstStatusText(m_ste1) << "\r\n";
      m_textBuilder << "STE2 " << secondStatusText(m_ste2) << "\r\n";
      break;
    case kSendFailed:
      m_textBuilder << "Nu s-au putut trimite date catre casa de marcat: " << m_detail;
      break;
    case kReadFailed:
      m_textBuilder << "Eroare la citirea datelor de la casa e marcat: " << m_detail;
      break;
    case kBadAnswer:
      m_textBuilder << "Formatul datelor primite de la casa de marcat este incorect!\r\n" << m_detail;
      break;
    case kSoftwareError:
      m_textBuilder << "Eroare interna software: " << m_detail;
      break;
    case kSimulation:
      break;
    case kConnectFailed:
      m_textBuilder << "Nu s-a putut stabili conexiunea cu casa de marcat!\r\n" << m_detail;
      break;
    default:
      m_textBuilder << "Eroare necunoscuta!";
      break;
  }
  m_exceptionText = m_textBuilder.str();
  return m_exceptionText.c_str();
}
