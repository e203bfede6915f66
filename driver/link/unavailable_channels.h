#pragma once
// Channels without a transport: every operation fails, disconnect does
// nothing, and both error texts stay empty. The WiFi and LAN connection
// types get them in the build without the TCP transport.
#include "driver/link/comm_channel.h"

class UnavailableChannel : public ICommChannel {
 public:
  bool connect() override { return false; }
  void disconnect() override {}
  bool setResponseTimeout(OptionMessageType) override { return false; }
  bool flushBuffer() override { return false; }
  bool write(const std::uint8_t*, std::size_t) override { return false; }
  bool read(std::uint8_t*, std::size_t) override { return false; }
  bool readByte(std::uint8_t&) override { return false; }
  bool isAvailable() override { return false; }
  std::string getLastError() const override { return {}; }
  void clearErrors() override {}
  std::string getReadError() const override { return {}; }
};

class WifiChannel final : public UnavailableChannel {};
class LanChannel final : public UnavailableChannel {};
