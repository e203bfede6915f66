#include "driver/link/serial_channel.h"

#include <cstring>

#include "driver/link/cfg.h"
#include "driver/link/windows_error_text.h"
#include "platform/serial_port.h"
#include "platform/windows_errors.h"

namespace {

std::string PortName() { return std::string(CFG::SERIAL_PORT, ::strnlen(CFG::SERIAL_PORT, CFG::kSerialPortSize)); }

}  // namespace

std::string SerialChannel::windowsErrorText() const {
  return GetLastErrorAsString(m_serial.lastError(), m_serial.lastErrno());
}

std::string SerialChannel::getSerialConnectErrorString(std::uint32_t windowsError, int err) {
  std::string text = "Portul " + PortName() + " nu este accesibil! ";
  if (platform::SerialPort::IsPermissionRefusal(err))
    text += "Utilizatorul nu are drept de acces la port: adaugati-l in grupul dialout!";
  else if (windowsError == 2)
    text += "Verificati daca casa de marcat este pornita si cablul conectat!";
  else if (windowsError == 5)
    text += "Este deschis de alta aplicatie!";
  else
    text += "Cod eroare Windows: " + std::to_string(windowsError);
  return text;
}

bool SerialChannel::connect() {
  m_lastError.clear();
  const std::string name = PortName();
  const std::string path = platform::SerialPort::DevicePath(name);
  const auto baud = static_cast<unsigned long>(static_cast<std::uint32_t>(CFG::SERIAL_PORT_SPEED.get()));
  if (m_serial.connect(path.c_str(), baud, spNONE) == Tserial::kConnectOk) return true;
  m_lastError = "Conectarea cu portul serial a esuat! Port: " + name + " , Viteza: " + std::to_string(baud) + ". ";
  m_lastError += "\r\nEroare Windows: " + windowsErrorText();
  m_lastError += getSerialConnectErrorString(m_serial.lastError(), m_serial.lastErrno());
  return false;
}

void SerialChannel::disconnect() { m_serial.disconnect(); }

bool SerialChannel::setResponseTimeout(OptionMessageType type) {
  if (m_serial.setTimeout(type)) return true;
  m_lastError = "Functia SerialChannel::setTimeout a esuat!\r\nEroare Windows: " + windowsErrorText();
  return false;
}

bool SerialChannel::flushBuffer() {
  if (m_serial.purge()) return true;
  m_lastError = "Nu s-a putut face purge la portul serial!\r\nEroare Windows: " + windowsErrorText();
  return false;
}

bool SerialChannel::write(const std::uint8_t* data, std::size_t count) {
  if (m_serial.sendArray(data, count)) return true;
  m_lastError = "Nu s-a putut scrie pe portul serial!\r\nEroare Windows: " + windowsErrorText();
  return false;
}

bool SerialChannel::read(std::uint8_t* data, std::size_t count) { return m_serial.getArray(data, count) == count; }

bool SerialChannel::readByte(std::uint8_t& byte) { return m_serial.getChar(byte); }

bool SerialChannel::isAvailable() {
  const std::string path = platform::SerialPort::DevicePath(PortName());
  if (m_serial.isOpenOn(path)) return true;
  int err = platform::SerialPort::Probe(path);
  if (err == 0) return true;
  m_lastError = getSerialConnectErrorString(platform::WindowsErrorFromErrno(err), err);
  return false;
}

std::string SerialChannel::getReadError() const {
  if (m_serial.lastError() == 0) return "Eroare: Read Timeout!";
  return "Eroare Windows: " + windowsErrorText();
}
