#pragma once
// The Bluetooth client of the Bluetooth channel: finds the paired device
// named in CFG::BT_DEVICE_NAME, looks up the RFCOMM channel of its serial
// port service and talks to it over an RFCOMM stream socket with the
// Bluetooth time-outs.
//
// Socket failures keep their errno as the client's last socket error; it is
// shown as a Winsock error number (WinsockErrorFromErrno) where a text names
// the number, and as the system's words in winsockErrorText.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "driver/link/bluetooth_stack.h"
#include "driver/link/link_types.h"

// Read and write time-outs of the Bluetooth link, in milliseconds.
struct BluetoothTimeouts {
  std::int32_t readPing;
  std::int32_t readDefault;
  std::int32_t readBinary;
  std::int32_t readAckPlus;
  std::int32_t write;

  // The library's fixed Bluetooth time-outs (CFG::BLUETOOTH_*).
  static BluetoothTimeouts FromSettings();
  // The read time-out for answers of this message type.
  std::int32_t readFor(OptionMessageType type) const;
};

class TBluetoothWindows {
 public:
  explicit TBluetoothWindows(std::shared_ptr<BluetoothStack> stack,
                             BluetoothTimeouts timeouts = BluetoothTimeouts::FromSettings());
  ~TBluetoothWindows();
  TBluetoothWindows(const TBluetoothWindows&) = delete;
  TBluetoothWindows& operator=(const TBluetoothWindows&) = delete;

  // Empties the last error, closes a socket still open, then finds the
  // device by name, its serial port channel, and connects to it. False with
  // the reason in getLastError.
  bool connect();
  // Closes the socket when one is open and forgets the device.
  void disconnect();
  // Sets the receive time-out of the type's group and the send time-out;
  // false when no socket.
  bool setResponseTimeout(OptionMessageType type);
  // Sends all count bytes (never raising SIGPIPE); false when no socket or a
  // send fails or sends nothing.
  bool write(const std::uint8_t* data, std::size_t count);
  // Receives exactly count bytes; false when no socket, on a time-out or
  // when the device closed the connection.
  bool read(std::uint8_t* data, std::size_t count);
  // Discards the bytes waiting; false when no socket or the receive fails.
  bool flushBuffer();
  // Empties the last error and tests the socket: false when there is none,
  // when the device closed it, or when the link is lost.
  bool isAvailable();

  std::string getLastError() const { return m_lastError; }
  void clearErrors() { m_lastError.clear(); }
  // The system's words for the last socket error, or "Eroare necunoscuta in
  // modulul de Bluetooth!" when there is none.
  std::string winsockErrorText() const;

  int socket() const { return m_socket; }
  std::optional<BluetoothAddress> device() const { return m_device; }
  int lastSocketErrno() const { return m_lastErrno; }

  // Winsock's number for a socket errno (EPIPE and ECONNRESET 10054,
  // ECONNABORTED 10053, ENOTCONN 10057, ENETDOWN 10050, ETIMEDOUT 10060,
  // EHOSTDOWN 10064 and so on).
  static std::uint32_t WinsockErrorFromErrno(int err);
  // Whether a socket error means the link to the device is gone.
  static bool IsLinkLostError(int err);

 private:
  bool setTimeouts(std::int32_t readMs, std::int32_t writeMs);
  void closeSocket();
  void recordSocketError(int err) { m_lastErrno = err; }

  std::shared_ptr<BluetoothStack> m_stack;
  BluetoothTimeouts m_timeouts;
  std::string m_lastError;
  int m_socket = -1;
  std::optional<BluetoothAddress> m_device;
  int m_lastErrno = 0;
};
