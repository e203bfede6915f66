#pragma once
// The serial line to a card terminal, over the program's termios layer. A
// port name that starts with "/" is a device path; any other name N means
// "/dev/N". Use is exclusive (another program or another channel on the same
// port is refused), the line is raw 8N1 without flow control, DTR and RTS
// are dropped. Failure texts show the Windows error numbers shops know from
// the terminal makers' instructions (2 missing, 5 in use, 87 bad setting).
#include "app/bankpos/bankpos_types.h"

#include "platform/serial_port.h"

#include <QString>

#include <cstdint>

class TBankPosSerialChannel final : public IBankPosChannel {
 public:
  // Keeps the port name trimmed (as configured, case kept) and the speed;
  // opens nothing.
  TBankPosSerialChannel(const QString& APortName, int ABaudRate);
  ~TBankPosSerialChannel() override;
  TBankPosSerialChannel(const TBankPosSerialChannel&) = delete;
  TBankPosSerialChannel& operator=(const TBankPosSerialChannel&) = delete;

  void Open() override;
  void Close() noexcept override;
  bool IsOpen() const override { return FPort.IsOpen(); }
  void Write(const QByteArray& AData) override;
  bool ReadByte(std::uint32_t ATimeoutMs, std::uint8_t& AByte) override;
  void ClearInput() override;
  // "port, speed".
  QString Description() const override;

  const QString& PortName() const { return FPortName; }
  int BaudRate() const { return FBaudRate; }

 private:
  [[noreturn]] void RaiseReadError(int AErrno) const;

  platform::SerialPort FPort;
  QString FPortName;
  int FBaudRate;
};
