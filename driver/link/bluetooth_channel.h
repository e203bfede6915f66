#pragma once
// The Bluetooth channel: the link over RFCOMM to the paired device named in
// CFG::BT_DEVICE_NAME (read at every connection), with the library's fixed
// Bluetooth time-outs. It forwards to its client TBluetoothWindows and keeps
// its own copy of the client's failure texts.
#include <memory>
#include <string>

#include "driver/link/comm_channel.h"
#include "driver/link/tbluetooth_windows.h"

class BluetoothChannel final : public ICommChannel {
 public:
  // Over BlueZ with the CFG::BLUETOOTH_* time-outs.
  BluetoothChannel();
  BluetoothChannel(std::shared_ptr<BluetoothStack> stack, BluetoothTimeouts timeouts);

  bool connect() override;
  void disconnect() override;
  bool setResponseTimeout(OptionMessageType type) override;
  bool flushBuffer() override;
  bool write(const std::uint8_t* data, std::size_t count) override;
  bool read(std::uint8_t* data, std::size_t count) override;
  bool readByte(std::uint8_t& byte) override;
  bool isAvailable() override;
  std::string getLastError() const override { return m_lastError; }
  void clearErrors() override { m_lastError.clear(); }
  // The client's text for its last socket error.
  std::string getReadError() const override;

  const TBluetoothWindows& client() const { return m_client; }

 private:
  std::string m_lastError;
  TBluetoothWindows m_client;
};
