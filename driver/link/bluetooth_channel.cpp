#include "driver/link/bluetooth_channel.h"

BluetoothChannel::BluetoothChannel() : m_client(MakeBlueZStack()) {}

BluetoothChannel::BluetoothChannel(std::shared_ptr<BluetoothStack> stack, BluetoothTimeouts timeouts)
    : m_client(std::move(stack), timeouts) {}

bool BluetoothChannel::connect() {
  m_lastError.clear();
  if (m_client.connect()) return true;
  m_lastError = m_client.getLastError();
  return false;
}

void BluetoothChannel::disconnect() { m_client.disconnect(); }

bool BluetoothChannel::setResponseTimeout(OptionMessageType type) {
  if (m_client.setResponseTimeout(type)) return true;
  m_lastError = m_client.getLastError();
  return false;
}

bool BluetoothChannel::flushBuffer() {
  if (m_client.flushBuffer()) return true;
  m_lastError = m_client.getLastError();
  return false;
}

bool BluetoothChannel::write(const std::uint8_t* data, std::size_t count) {
  if (m_client.write(data, count)) return true;
  m_lastError = m_client.getLastError();
  return false;
}

bool BluetoothChannel::read(std::uint8_t* data, std::size_t count) { return m_client.read(data, count); }

bool BluetoothChannel::readByte(std::uint8_t& byte) { return m_client.read(&byte, 1); }

bool BluetoothChannel::isAvailable() {
  if (m_client.isAvailable()) return true;
  m_lastError = m_client.getLastError();
  return false;
}

std::string BluetoothChannel::getReadError() const { return m_client.winsockErrorText(); }
