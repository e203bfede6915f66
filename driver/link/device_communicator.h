#pragma once
// DeviceCommunicator owns the one channel of the link engine and forwards
// to it; DeviceCommunicatorFactory picks the channel by connection type.
#include <memory>

#include "driver/link/comm_channel.h"

class DeviceCommunicator {
 public:
  explicit DeviceCommunicator(std::unique_ptr<ICommChannel> channel);

  // Throws std::runtime_error "DeviceCommunicator::m_channel not
  // initialized" when there is no channel. The other operations fail
  // quietly (false, empty texts) without one.
  bool connect();
  void disconnect();
  bool setResponseTimeout(OptionMessageType type);
  bool flushBuffer();
  bool write(const std::uint8_t* data, std::size_t count);
  bool read(std::uint8_t* data, std::size_t count);
  bool readByte(std::uint8_t& byte);
  bool isAvailable();
  std::string getLastError() const;
  void clearErrors();
  std::string getReadError() const;

  ICommChannel* channel() const { return m_channel.get(); }

 private:
  std::unique_ptr<ICommChannel> m_channel;
};

class DeviceCommunicatorFactory {
 public:
  // 0 a SerialChannel, 1 a BluetoothChannel, 2 and 3 this build's network
  // channels; any other type throws std::runtime_error "Mod ce comunicare cu
  // casa de marcat, nedefinit!".
  static std::unique_ptr<DeviceCommunicator> create(DeviceConnectionType type);
};

// The channel of connection types 2 (WiFi) and 3 (LAN): differs between the
// two library builds, so each build's own source defines it.
std::unique_ptr<ICommChannel> CreateNetworkChannel(DeviceConnectionType type);

// Whether the link engine follows a change of CFG::CONNECTION_TYPE by
// building a new channel at its next connection or availability test (the
// build with the TCP transport), or keeps the channel it was made with.
// Defined by each build's own source.
bool ChannelFollowsConnectionType();
