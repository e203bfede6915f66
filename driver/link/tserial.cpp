#include "driver/link/tserial.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "driver/link/cfg.h"
#include "platform/windows_errors.h"

Tserial::Tserial()
    : m_readTimeoutDefault(CFG::SERIAL_READ_TIMEOUT_DEFAULT.get()),
      m_writeTimeout(CFG::SERIAL_WRITE_TIMEOUT_DEFAULT.get()),
      m_readTimeoutPing(CFG::SERIAL_READ_TIMEOUT_PING.get()),
      m_readTimeoutBinary(CFG::SERIAL_READ_TIMEOUT_BINARY.get()),
      m_readTimeoutAckPlus(CFG::SERIAL_READ_TIMEOUT_ACKPLUS.get()),
      m_currentReadTimeout(m_readTimeoutPing) {}

Tserial::~Tserial() { disconnect(); }

void Tserial::setError(int err) {
  m_lastErrno = err;
  m_lastError = platform::WindowsErrorFromErrno(err);
}

int Tserial::readTimeoutFor(OptionMessageType type) const {
  switch (type) {
    case MESSAGE_ONE_BYTE:
      return m_readTimeoutPing;
    case MESSAGE_ACK_PLUS:
      return m_readTimeoutAckPlus;
    case MESSAGE_BINARY:
      return m_readTimeoutBinary;
    default:
      return m_readTimeoutDefault;
  }
}

int Tserial::connect(const char* path, unsigned long baud, serial_parity parity) {
  disconnect();
  if (path == nullptr) return kNullPath;
  m_path = path;
  m_baud = baud;
  m_parity = parity;
  if (int err = m_port.Open(m_path); err != 0) {
    setError(err);
    return kOpenFailed;
  }
  // The port opens with the ping group's time-out selected.
  m_currentReadTimeout = m_readTimeoutPing;
  auto platformParity = parity == spODD    ? platform::SerialParity::Odd
                        : parity == spEVEN ? platform::SerialParity::Even
                                           : platform::SerialParity::None;
  if (int err = m_port.Configure(baud, platformParity); err != 0) {
    setError(err);
    m_port.Close();
    return kLineStateFailed;
  }
  setError(0);
  return kConnectOk;
}

void Tserial::disconnect() {
  if (!m_port.IsOpen()) return;
  (void)m_port.Purge();
  m_port.Close();
}

bool Tserial::setTimeout(OptionMessageType type) {
  if (!m_port.IsOpen()) {
    setError(EBADF);
    return false;
  }
  m_currentReadTimeout = readTimeoutFor(type);
  return true;
}

bool Tserial::purge() {
  if (!m_port.IsOpen()) throw std::runtime_error("Invalid serial handle: purge");
  if (int err = m_port.Purge(); err != 0) {
    setError(err);
    return false;
  }
  return true;
}

bool Tserial::sendArray(const std::uint8_t* data, std::size_t count) {
  if (!m_port.IsOpen()) throw std::runtime_error("Invalid serial handle: sendArray");
  if (int err = m_port.Write(data, count, m_writeTimeout); err != 0) {
    setError(err);
    return false;
  }
  return true;
}

std::size_t Tserial::getArray(std::uint8_t* buffer, std::size_t count) {
  if (!m_port.IsOpen()) throw std::runtime_error("Invalid serial handle: getArray");
  setError(0);
  int err = 0;
  std::size_t got = m_port.Read(buffer, count, m_currentReadTimeout, err);
  if (err != 0) setError(err);
  return got == count ? count : 0;
}

bool Tserial::getChar(std::uint8_t& byte) { return getArray(&byte, 1) == 1; }
