#include "app/bankpos/bankpos_serial.h"

#include "app/foundation/u_com_helpers.h"
#include "platform/windows_errors.h"

#include <cerrno>
#include <climits>

namespace {

EBankPosError NotOpen() { return EBankPosError(Text("Portul POS-ului bancar nu este deschis.")); }

int WindowsError(int AErrno) { return static_cast<int>(platform::WindowsErrorFromErrno(AErrno)); }

// Write time-out: a fixed second plus a tenth of a second per byte.
int WriteTimeoutMs(qsizetype ACount) {
  const long long ms = 1000LL + 100LL * ACount;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

TBankPosSerialChannel::TBankPosSerialChannel(const QString& APortName, int ABaudRate)
    : FPortName(TrimLow(APortName)), FBaudRate(ABaudRate) {}

TBankPosSerialChannel::~TBankPosSerialChannel() { Close(); }

void TBankPosSerialChannel::Open() {
  Close();
  if (FPortName.isEmpty()) throw EBankPosError(Text("Portul COM al POS-ului bancar nu este ales."));
  const std::string path = platform::SerialPort::DevicePath(FPortName.toStdString());
  if (const int err = FPort.Open(path); err != 0) {
    if (platform::SerialPort::IsPermissionRefusal(err))
      throw EBankPosError(SerialPortPermissionText(FPortName));
    const int code = WindowsError(err);
    if (code == 2 || code == 3)
      throw EBankPosError(
          Text("%1 nu există (POS-ul bancar este oprit sau cablul scos?).").arg(FPortName));
    if (code == 5) throw EBankPosError(Text("%1 este folosit de alt program.").arg(FPortName));
    throw EBankPosError(
        Text("%1 inaccesibil. Eroare Windows %2.").arg(FPortName, QString::number(code)));
  }
  const unsigned long speed = FBaudRate > 0 ? static_cast<unsigned long>(FBaudRate) : 0;
  // Any speed the port takes, those without a termios constant (14400)
  // included.
  if (const int err = FPort.Configure(speed, platform::SerialParity::None, platform::SerialSpeeds::Any);
      err != 0) {
    FPort.Close();
    throw EBankPosError(Text("%1: viteza %2 nu poate fi setată. Eroare Windows %3.")
                            .arg(FPortName, QString::number(FBaudRate),
                                 QString::number(WindowsError(err))));
  }
  // Whatever the terminal sent before the port was ours is stale.
  (void)FPort.Purge();
}

void TBankPosSerialChannel::Close() noexcept { FPort.Close(); }

void TBankPosSerialChannel::Write(const QByteArray& AData) {
  if (!FPort.IsOpen()) throw NotOpen();
  if (AData.isEmpty()) return;
  std::size_t written = 0;
  const int err = FPort.Write(reinterpret_cast<const std::uint8_t*>(AData.constData()),
                              static_cast<std::size_t>(AData.size()), WriteTimeoutMs(AData.size()),
                              &written);
  if (err == ETIMEDOUT)
    throw EBankPosError(Text("%1: scrise %2 din %3 octeți.")
                            .arg(FPortName, QString::number(written),
                                 QString::number(AData.size())));
  if (err != 0)
    throw EBankPosError(
        Text("%1: eroare la scriere (%2).").arg(FPortName, QString::number(WindowsError(err))));
}

void TBankPosSerialChannel::RaiseReadError(int AErrno) const {
  // A hang-up (a USB adapter pulled out, the line gone) reads as EIO.
  if (AErrno == EIO)
    throw EBankPosError(Text("%1: legătura cu POS-ul s-a întrerupt (5).").arg(FPortName));
  throw EBankPosError(
      Text("%1: eroare la citire (%2).").arg(FPortName, QString::number(WindowsError(AErrno))));
}

bool TBankPosSerialChannel::ReadByte(std::uint32_t ATimeoutMs, std::uint8_t& AByte) {
  AByte = 0;
  if (!FPort.IsOpen()) throw NotOpen();
  const int timeout = ATimeoutMs > static_cast<std::uint32_t>(INT_MAX)
                          ? INT_MAX
                          : static_cast<int>(ATimeoutMs);
  int err = 0;
  std::uint8_t byte = 0;
  if (FPort.Read(&byte, 1, timeout, err) == 1) {
    AByte = byte;
    return true;
  }
  if (err != 0) RaiseReadError(err);
  return false;
}

void TBankPosSerialChannel::ClearInput() {
  if (!FPort.IsOpen()) return;
  std::uint8_t buffer[256];
  for (;;) {
    int err = 0;
    const std::size_t n = FPort.Read(buffer, sizeof buffer, 0, err);
    if (err != 0) RaiseReadError(err);
    if (n == 0) return;
  }
}

QString TBankPosSerialChannel::Description() const {
  return QStringLiteral("%1, %2").arg(FPortName, QString::number(FBaudRate));
}
