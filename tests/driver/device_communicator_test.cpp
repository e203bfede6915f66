// The channel factory and the channels without a transport.
#include "driver/link/device_communicator.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

#include "driver/link/bluetooth_channel.h"
#include "driver/link/serial_channel.h"
#include "driver/link/unavailable_channels.h"

namespace {
namespace VORNAK_UNITY_ID {

std::string ThrownText(DeviceConnectionType type) {
  try {
    DeviceCommunicatorFactory::create(type);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no exception";
}

TEST(DeviceCommunicatorFactory, RefusesUnknownConnectionTypes) {
  for (int type : {4, 5, -1, 1000}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(ThrownText(static_cast<DeviceConnectionType>(type)), "Mod ce comunicare cu casa de marcat, nedefinit!");
  }
}

TEST(DeviceCommunicatorFactory, GivesTheChannelOfEachType) {
  struct Case {
    DeviceConnectionType type;
    const std::type_info& channel;
  };
  const Case cases[] = {
      {CONNECTION_SERIAL, typeid(SerialChannel)},
      {CONNECTION_BLUETOOTH, typeid(BluetoothChannel)},
      {CONNECTION_WIFI, typeid(WifiChannel)},
      {CONNECTION_LAN, typeid(LanChannel)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto communicator = DeviceCommunicatorFactory::create(c.type);
    ASSERT_NE(communicator, nullptr);
    ASSERT_NE(communicator->channel(), nullptr);
    EXPECT_EQ(typeid(*communicator->channel()), c.channel);
  }
}

// WiFi and LAN in this build: every operation fails and leaves both texts
// empty.
TEST(DeviceCommunicatorFactory, ChannelsWithoutTransportFailEveryOperationSilently) {
  for (auto type : {CONNECTION_WIFI, CONNECTION_LAN}) {
    SCOPED_TRACE(type);
    auto communicator = DeviceCommunicatorFactory::create(type);
    std::uint8_t byte = 0x09;
    EXPECT_FALSE(communicator->connect());
    EXPECT_FALSE(communicator->setResponseTimeout(MESSAGE_ONE_BYTE));
    EXPECT_FALSE(communicator->flushBuffer());
    EXPECT_FALSE(communicator->write(&byte, 1));
    EXPECT_FALSE(communicator->read(&byte, 1));
    EXPECT_FALSE(communicator->readByte(byte));
    EXPECT_FALSE(communicator->isAvailable());
    communicator->disconnect();
    communicator->clearErrors();
    EXPECT_EQ(communicator->getLastError(), "");
    EXPECT_EQ(communicator->getReadError(), "");
  }
}

TEST(DeviceCommunicator, WithoutChannelConnectThrowsAndTheRestFails) {
  DeviceCommunicator communicator(nullptr);
  try {
    communicator.connect();
    ADD_FAILURE() << "connect did not throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "DeviceCommunicator::m_channel not initialized");
  }
  std::uint8_t byte = 0;
  EXPECT_FALSE(communicator.setResponseTimeout(MESSAGE_DATA));
  EXPECT_FALSE(communicator.flushBuffer());
  EXPECT_FALSE(communicator.write(&byte, 1));
  EXPECT_FALSE(communicator.read(&byte, 1));
  EXPECT_FALSE(communicator.readByte(byte));
  EXPECT_FALSE(communicator.isAvailable());
  communicator.disconnect();
  EXPECT_EQ(communicator.getLastError(), "");
  EXPECT_EQ(communicator.getReadError(), "");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
