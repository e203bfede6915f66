#pragma once
// The TCP channel: the link protocol's bytes over TCP/IPv4, unchanged. Right
// after connecting it sends the 5-byte password block; it keeps a receive
// buffer of its own, applies a read time-out chosen by message type and one
// write time-out, and reports every failure as a Romanian text for the user
// (getLastError; the reads' in getReadError).
//
// Address, port, connect time-out and password are read from CFG::LAN_* at
// every connection and availability test; the read and write time-outs at
// every setResponseTimeout and connection.
#include <array>
#include <cstdint>
#include <string>

#include "driver/link/comm_channel.h"

namespace tcp {

class LanChannel final : public ICommChannel {
 public:
  LanChannel() = default;
  ~LanChannel() override;
  LanChannel(const LanChannel&) = delete;
  LanChannel& operator=(const LanChannel&) = delete;

  // Disconnects, connects to CFG::LAN_IP_ADDRESS:CFG::LAN_PORT, takes the
  // default read and write time-outs and sends the password block. Nothing
  // is read: the device's verdict on the password shows at the next ping.
  bool connect() override;
  // Shuts the socket down and closes it; the error texts stay.
  void disconnect() override;
  // Read time-out by message type ('1' ping, '4' AckPlus, '5' binary, else
  // the default) and the write time-out, from the settings; always true.
  bool setResponseTimeout(OptionMessageType type) override;
  // Empties the receive buffer and discards what the socket holds. A peer
  // that keeps sending is drained for at most the default read time-out.
  bool flushBuffer() override;
  bool write(const std::uint8_t* data, std::size_t count) override;
  // Exactly count bytes within one read time-out for the whole call.
  bool read(std::uint8_t* data, std::size_t count) override;
  bool readByte(std::uint8_t& byte) override;
  // True without traffic while connected; otherwise a test connection to the
  // configured address, closed at once (no password sent).
  bool isAvailable() override;
  std::string getLastError() const override { return m_lastError; }
  // Empties the last error only; the read error stays.
  void clearErrors() override { m_lastError.clear(); }
  std::string getReadError() const override { return m_readError; }

  // For tests: the time-outs in force and whether the socket is open.
  int readTimeoutMs() const { return m_readTimeoutMs; }
  int writeTimeoutMs() const { return m_writeTimeoutMs; }
  bool isOpen() const { return m_socket >= 0; }

 private:
  bool fillReceiveBuffer(int timeoutMs);

  std::string m_lastError;
  std::string m_readError;
  int m_readTimeoutMs = 0;
  int m_writeTimeoutMs = 0;
  int m_socket = -1;
  bool m_closedByPeer = false;
  std::array<std::uint8_t, 4096> m_rxBuffer{};
  std::uint32_t m_rxPos = 0;
  std::uint32_t m_rxEnd = 0;
};

}  // namespace tcp
