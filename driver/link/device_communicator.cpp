#include "driver/link/device_communicator.h"

#include <stdexcept>

#include "driver/link/bluetooth_channel.h"
#include "driver/link/serial_channel.h"
#include "driver/link/unavailable_channels.h"

DeviceCommunicator::DeviceCommunicator(std::unique_ptr<ICommChannel> channel)
    : m_channel(std::move(channel)) {}

bool DeviceCommunicator::connect() {
  if (!m_channel) throw std::runtime_error("DeviceCommunicator::m_channel not initialized");
  return m_channel->connect();
}

void DeviceCommunicator::disconnect() {
  if (m_channel) m_channel->disconnect();
}

bool DeviceCommunicator::setResponseTimeout(OptionMessageType type) {
  return m_channel && m_channel->setResponseTimeout(type);
}

bool DeviceCommunicator::flushBuffer() { return m_channel && m_channel->flushBuffer(); }

bool DeviceCommunicator::write(const std::uint8_t* data, std::size_t count) {
  return m_channel && m_channel->write(data, count);
}

bool DeviceCommunicator::read(std::uint8_t* data, std::size_t count) {
  return m_channel && m_channel->read(data, count);
}

bool DeviceCommunicator::readByte(std::uint8_t& byte) { return m_channel && m_channel->readByte(byte); }

bool DeviceCommunicator::isAvailable() { return m_channel && m_channel->isAvailable(); }

std::string DeviceCommunicator::getLastError() const {
  return m_channel ? m_channel->getLastError() : std::string();
}

void DeviceCommunicator::clearErrors() {
  if (m_channel) m_channel->clearErrors();
}

std::string DeviceCommunicator::getReadError() const {
  return m_channel ? m_channel->getReadError() : std::string();
}

std::unique_ptr<DeviceCommunicator> DeviceCommunicatorFactory::create(DeviceConnectionType type) {
  switch (type) {
    case CONNECTION_SERIAL:
      return std::make_unique<DeviceCommunicator>(std::make_unique<SerialChannel>());
    case CONNECTION_BLUETOOTH:
      return std::make_unique<DeviceCommunicator>(std::make_unique<BluetoothChannel>());
    case CONNECTION_WIFI:
    case CONNECTION_LAN:
      return std::make_unique<DeviceCommunicator>(CreateNetworkChannel(type));
  }
  throw std::runtime_error("Mod ce comunicare cu casa de marcat, nedefinit!");
}
