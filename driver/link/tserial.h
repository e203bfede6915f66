#pragma once
// The serial port wrapper of the serial channel, over the platform's termios
// layer.
//
// Read time-outs come in four groups by message type (ping '1', multi-part
// '4', binary '5', every other type the default one); the values are copied
// from the settings when the object is made, so later changes of the
// settings do not reach it. A read waits at most the current group's time-out
// for each byte and returns as soon as the bytes asked for have arrived.
//
// Failures keep a Windows error number (mapped from errno) as the port's
// last error; a read that timed out leaves it 0.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/link/link_types.h"
#include "platform/serial_port.h"

enum serial_parity { spNONE = 0, spODD = 1, spEVEN = 2 };

class Tserial {
 public:
  // Result codes of connect.
  static constexpr int kConnectOk = 0;
  static constexpr int kEventMaskFailed = 1;
  static constexpr int kTimeoutsFailed = 2;
  static constexpr int kLineStateFailed = 4;
  static constexpr int kOpenFailed = 8;
  static constexpr int kNullPath = 16;

  Tserial();
  ~Tserial();
  Tserial(const Tserial&) = delete;
  Tserial& operator=(const Tserial&) = delete;

  // Closes a port already open, then opens path (cut to 24 characters) for
  // exclusive use, sets the ping group's time-out and the line state: raw,
  // the given speed, 8 data bits, one stop bit, the parity, no flow control,
  // DTR and RTS off. Returns 0, or 16 for a null path, 8 when the open fails,
  // 4 when the line state cannot be set (also for a speed the system has no
  // setting for). On failure the port is closed.
  int connect(const char* path, unsigned long baud, serial_parity parity);
  // Discards what is pending in both directions and closes the port.
  void disconnect();
  // Selects the read time-out group of the message type; false when the
  // port is not open.
  bool setTimeout(OptionMessageType type);
  // Discards what is pending in both directions. Throws std::runtime_error
  // "Invalid serial handle: purge" when the port is not open.
  bool purge();
  // Writes all bytes within the write time-out. Throws
  // "Invalid serial handle: sendArray" when not open.
  bool sendArray(const std::uint8_t* data, std::size_t count);
  // Reads count bytes; returns count when all arrived, else 0. Throws
  // "Invalid serial handle: getArray" when not open.
  std::size_t getArray(std::uint8_t* buffer, std::size_t count);
  bool getChar(std::uint8_t& byte);

  bool isOpen() const { return m_port.IsOpen(); }
  // Whether the port is open on the device that path names.
  bool isOpenOn(const std::string& path) const { return m_port.IsOpenOn(path); }
  const char* path() const { return m_path.c_str(); }

  // Windows error number of the last failure (0 after a read that timed
  // out) and the errno it was mapped from.
  std::uint32_t lastError() const { return m_lastError; }
  int lastErrno() const { return m_lastErrno; }

  // Time-outs in milliseconds: the read time-out now selected, and each
  // group's value as copied at construction.
  int currentReadTimeout() const { return m_currentReadTimeout; }
  int readTimeoutFor(OptionMessageType type) const;
  int writeTimeout() const { return m_writeTimeout; }

 private:
  void setError(int err);

  std::string m_path;  // as given, whole
  unsigned long m_baud = 0;
  serial_parity m_parity = spNONE;
  platform::SerialPort m_port;
  const int m_readTimeoutDefault;
  const int m_writeTimeout;
  const int m_readTimeoutPing;
  const int m_readTimeoutBinary;
  const int m_readTimeoutAckPlus;
  int m_currentReadTimeout;
  std::uint32_t m_lastError = 0;
  int m_lastErrno = 0;
};
