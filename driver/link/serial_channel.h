#pragma once
// The serial channel: the link over a serial port (any device path, so a
// pseudo-terminal serves too). The port name and speed are read from the
// settings at every open; the time-outs once, when the channel is made.
#include <cstdint>
#include <string>

#include "driver/link/comm_channel.h"
#include "driver/link/tserial.h"

class SerialChannel final : public ICommChannel {
 public:
  SerialChannel() = default;

  // Opens the port of CFG::SERIAL_PORT at CFG::SERIAL_PORT_SPEED, no parity.
  // On failure the last error reads: "Conectarea cu portul serial a esuat!
  // Port: <name> , Viteza: <speed>. ", "\r\nEroare Windows: ", the error
  // text, then the port text of getSerialConnectErrorString.
  bool connect() override;
  void disconnect() override;
  bool setResponseTimeout(OptionMessageType type) override;
  // Throws std::runtime_error when the port is not open (as write and the
  // reads do); the link engine reports that as a failed step.
  bool flushBuffer() override;
  bool write(const std::uint8_t* data, std::size_t count) override;
  bool read(std::uint8_t* data, std::size_t count) override;
  bool readByte(std::uint8_t& byte) override;
  // Opens the port for exclusive use and closes it again at once. A port
  // that this channel itself holds open counts as available without a test
  // (the test would find it taken and blame another application); one held
  // by anyone else fails with the port text.
  bool isAvailable() override;
  std::string getLastError() const override { return m_lastError; }
  void clearErrors() override { m_lastError.clear(); }
  // "Eroare: Read Timeout!" when the last read timed out, else
  // "Eroare Windows: " and the error text.
  std::string getReadError() const override;

  // "Portul <name> nu este accesibil! " and, for Windows error 2,
  // "Verificati daca casa de marcat este pornita si cablul conectat!", for 5
  // "Este deschis de alta aplicatie!", else "Cod eroare Windows: <n>". A
  // refusal for lack of rights (errno EACCES or EPERM, also Windows error 5)
  // reads "Utilizatorul nu are drept de acces la port: adaugati-l in grupul
  // dialout!" instead.
  static std::string getSerialConnectErrorString(std::uint32_t windowsError, int err = 0);

  const Tserial& port() const { return m_serial; }

 private:
  std::string windowsErrorText() const;

  std::string m_lastError;
  Tserial m_serial;
};
