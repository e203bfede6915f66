#include "app/devices/datecs/datecs_serial_transport.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "app/devices/datecs/datecs_protocol.h"
#include "app/foundation/u_app_logger.h"
#include "platform/windows_errors.h"

namespace {

constexpr std::uint8_t kFrameStart = 0x01;
constexpr std::uint8_t kTextLine = 0x1A;
constexpr std::uint8_t kLineEnd = 0x0A;
constexpr std::uint8_t kCarriageReturn = 0x0D;

constexpr int kDefaultBaudRate = 115200;
constexpr std::uint32_t kDefaultBusyLimitMs = 120000;
constexpr std::uint64_t kBusyReportIntervalMs = 30000;
constexpr std::uint64_t kTextReportLimitMs = 90000;
constexpr int kTextReportMaxMisses = 20;
constexpr std::uint32_t kReopenPauseMs = 1000;
constexpr std::size_t kDrainChunk = 256;
constexpr std::size_t kDrainLimit = 65536;
constexpr int kDrainReadWaitMs = 1000;
constexpr int kRetries = 2;
constexpr int kReadSliceMs = 10;

const QString kNotOpen = QStringLiteral("Datecs serial port is not open.");
const QString kTimeout = QStringLiteral("Timeout");
const QString kNakReceived = QStringLiteral("ERROR NAK Received from printer");

std::mutex& NotifierLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

DatecsBusyNotifier::TProc& NotifierSlot() {
  static auto* slot = new DatecsBusyNotifier::TProc;
  return *slot;
}

QString SystemError(int AErrno) {
  return QStringLiteral("Windows error %1 (%2)")
      .arg(platform::WindowsErrorFromErrno(AErrno))
      .arg(QString::fromStdString(platform::ErrnoWords(AErrno)));
}

QString AnswerTooLong(const QString& APortName) {
  return QStringLiteral("Datecs serial answer on %1 exceeds %2 bytes without an end of frame.")
      .arg(APortName)
      .arg(TDatecsSerialTransport::kMaxAnswerBytes);
}

}  // namespace

// ---- long commands and busy reports -------------------------------------------------

bool IsLongDatecsCommand(int ACommandCode) {
  switch (ACommandCode) {
    case 69:
    case 73:
    case 79:
    case 94:
    case 95:
    case 107:
      return true;
    default:
      return false;
  }
}

void DatecsBusyNotifier::Set(TProc AProc) {
  std::lock_guard guard(NotifierLock());
  NotifierSlot() = std::move(AProc);
}

void DatecsBusyNotifier::Clear() { Set(TProc()); }

bool DatecsBusyNotifier::IsSet() {
  std::lock_guard guard(NotifierLock());
  return static_cast<bool>(NotifierSlot());
}

bool DatecsBusyNotifier::Call(const QString& AText, bool ABlocked) {
  TProc proc;
  {
    std::lock_guard guard(NotifierLock());
    proc = NotifierSlot();
  }
  if (!proc) return false;
  proc(AText, ABlocked);
  return true;
}

void NotifyDatecsBusy(const QString& AText, bool ABlocked) {
  if (ABlocked)
    AppLog(QStringLiteral("EROARE casa de marcat blocata"), AText, acGeneral, alError);
  else
    AppLog(QStringLiteral("Casa de marcat ocupata"), AText, acGeneral, alWarning);
  try {
    DatecsBusyNotifier::Call(AText, ABlocked);
  } catch (...) {
    // A failing receiver does not end the exchange that reports.
  }
}

// ---- the transport ------------------------------------------------------------------

TDatecsSerialTransport::TDatecsSerialTransport() : TDatecsSerialTransport(TDatecsSerialSeams()) {}

TDatecsSerialTransport::TDatecsSerialTransport(TDatecsSerialSeams ASeams) : FSeams(std::move(ASeams)) {
  if (!FSeams.NowMs)
    FSeams.NowMs = DatecsSteadyMs;
  if (!FSeams.SleepMs)
    FSeams.SleepMs = DatecsSleepMs;
  if (!FSeams.WindowNowMs) FSeams.WindowNowMs = DatecsSteadyMs;
  if (!FSeams.InputWaitMs) FSeams.InputWaitMs = [](int ASliceMs) { return ASliceMs; };
}

TDatecsSerialTransport::~TDatecsSerialTransport() { Close(); }

std::uint64_t TDatecsSerialTransport::NowMs() const { return FSeams.NowMs(); }

int TDatecsSerialTransport::OpenErrorNumber(int AErrno) {
  switch (AErrno) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return 2;
    case ENOTDIR:
      return 3;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
      return 5;
    case EINVAL:
    case ENOTTY:
      return 87;
    default:
      return 31;
  }
}

bool TDatecsSerialTransport::Open(const TFiscalConnectionSettings& ASettings, QString& AErrorMessage) {
  return Open(ASettings.PortName, ASettings.BaudRate, AErrorMessage);
}

bool TDatecsSerialTransport::Open(const QString& APortName, int ABaudRate, QString& AErrorMessage) {
  return OpenPort(APortName, ABaudRate <= 0 ? kDefaultBaudRate : ABaudRate, AErrorMessage);
}

bool TDatecsSerialTransport::OpenPort(const QString& APortName, int ABaudRate, QString& AErrorMessage) {
  AErrorMessage.clear();
  FLastErrorCode = QStringLiteral("NO_CONNECTION");
  Close();
  FPortName = APortName;
  FBaudRate = ABaudRate;

  if (APortName.trimmed().isEmpty()) {
    AErrorMessage = QStringLiteral("Datecs COM port is empty.");
    FLastErrorCode = QStringLiteral("PORT_MISSING");
    return false;
  }

  const std::string path = platform::SerialPort::DevicePath(QFile::encodeName(APortName).toStdString());
  if (FSeams.OnOpen) FSeams.OnOpen(path);
  if (int err = FPort.Open(path); err != 0) {
    const int number = OpenErrorNumber(err);
    AErrorMessage = QStringLiteral("Cannot open %1. Windows error %2.").arg(APortName).arg(number);
    if (platform::SerialPort::IsPermissionRefusal(err))
      FLastErrorCode = QStringLiteral("PORT_DENIED");
    else if (number == 2 || number == 3)
      FLastErrorCode = QStringLiteral("PORT_MISSING");
    else if (number == 5 || number == 32)
      FLastErrorCode = QStringLiteral("PORT_BUSY");
    return false;
  }
  (void)FPort.Purge();
  // Raw 8N1 at any speed, no flow control, DTR and RTS off. Time-outs are
  // the waits of each read and write, so the line itself holds none.
  if (int err = FPort.Configure(static_cast<unsigned long>(ABaudRate), platform::SerialParity::None,
                                platform::SerialSpeeds::Any);
      err != 0) {
    AErrorMessage = QStringLiteral("SetCommState failed for %1 at %2 baud. Windows error %3.")
                        .arg(APortName)
                        .arg(ABaudRate)
                        .arg(OpenErrorNumber(err));
    FPort.Close();
    return false;
  }
  FLastErrorCode.clear();
  return true;
}

void TDatecsSerialTransport::Close() { FPort.Close(); }

bool TDatecsSerialTransport::IsOpen() const { return FPort.IsOpen(); }

QString TDatecsSerialTransport::TransportName() const { return QStringLiteral("Datecs Serial"); }

QString TDatecsSerialTransport::LastErrorCode() const { return FLastErrorCode; }

bool TDatecsSerialTransport::Reopen(QString& AErrorMessage) {
  if (FPortName.trimmed().isEmpty()) {
    AErrorMessage = QStringLiteral("Datecs COM port is empty.");
    return false;
  }
  FSeams.SleepMs(kReopenPauseMs);
  Close();
  return OpenPort(FPortName, FBaudRate, AErrorMessage);
}

bool TDatecsSerialTransport::DrainInput(QString& AErrorMessage) {
  FDiscarded = 0;
  if (!IsOpen()) {
    AErrorMessage = kNotOpen;
    return false;
  }
  std::uint8_t buffer[kDrainChunk];
  for (;;) {
    std::size_t waiting = 0;
    const int inspected =
        FSeams.DrainBytesWaiting ? FSeams.DrainBytesWaiting(FPort, waiting) : FPort.BytesWaiting(waiting);
    if (int err = inspected; err != 0) {
      AErrorMessage = QStringLiteral("COM pipe inspection failed. Windows error %1.")
                          .arg(platform::WindowsErrorFromErrno(err));
      return false;
    }
    if (waiting == 0) return true;
    // The bytes are there: the read returns at once. The wait only bounds a
    // read of bytes the driver counted and then lost.
    int err = 0;
    const std::size_t got = FPort.Read(buffer, std::min(waiting, kDrainChunk), kDrainReadWaitMs, err);
    if (err != 0) {
      AErrorMessage =
          QStringLiteral("COM pipe clear failed. Windows error %1.").arg(platform::WindowsErrorFromErrno(err));
      return false;
    }
    if (got == 0) return true;
    FDiscarded += got;
    if (FDiscarded >= kDrainLimit) return true;
  }
}

bool TDatecsSerialTransport::WritePort(const QByteArray& AData, QString& AErrorMessage) {
  if (AData.isEmpty()) return true;
  const auto count = static_cast<std::size_t>(AData.size());
  // 100 ms per byte plus 1000 ms for the whole write.
  const int limitMs = static_cast<int>(std::min<std::size_t>(count * 100 + 1000, 600000));
  std::size_t written = 0;
  const int err =
      FPort.Write(reinterpret_cast<const std::uint8_t*>(AData.constData()), count, limitMs, written);
  if (err == 0) return true;
  if (err == ETIMEDOUT) {
    if (written == 0)
      AErrorMessage = QStringLiteral("COMPort Error: Write Timeout");
    else
      AErrorMessage = QStringLiteral("COMPort Error: wrote %1 of %2 bytes.").arg(written).arg(count);
    return false;
  }
  AErrorMessage = QStringLiteral("COMPort Error: %1.").arg(SystemError(err));
  return false;
}

bool TDatecsSerialTransport::ReadByte(std::uint8_t& AByte, QString& AErrorMessage,
                                      const TDatecsCancelRequestedFunc& ACancelRequested) {
  // The window is a wait on the port, in slices, with the cancel function
  // asked before each.
  const std::uint64_t start = FSeams.WindowNowMs();
  const int window = std::max(FSeams.ByteReadWindowMs, 0);
  for (;;) {
    if (ACancelRequested && ACancelRequested()) {
      AErrorMessage = kDatecsCancelled;
      return false;
    }
    std::size_t waiting = 0;
    if (int err = FPort.BytesWaiting(waiting); err != 0) {
      AErrorMessage = QStringLiteral("COM Error, disconnected. %1.").arg(SystemError(err));
      return false;
    }
    if (waiting > 0) {
      int err = 0;
      if (FPort.Read(&AByte, 1, 0, err) == 1) return true;
      if (err != 0) {
        AErrorMessage = QStringLiteral("COM read failed. %1.").arg(SystemError(err));
        return false;
      }
    }
    const auto elapsed = static_cast<long long>(FSeams.WindowNowMs() - start);
    if (elapsed > window) break;
    const int slice = static_cast<int>(std::min<long long>(kReadSliceMs, window - elapsed + 1));
    const int waited = FPort.WaitForInput(std::max(FSeams.InputWaitMs(slice), 0));
    if (waited == ETIMEDOUT) continue;
    if (waited != 0) {
      AErrorMessage = QStringLiteral("COM Error, disconnected. %1.").arg(SystemError(waited));
      return false;
    }
    // Input, or a hang-up that only a read tells apart.
    if (FPort.BytesWaiting(waiting) == 0 && waiting == 0) {
      int err = 0;
      if (FPort.Read(&AByte, 1, 0, err) == 1) return true;
      if (err != 0) {
        AErrorMessage = QStringLiteral("COM Error, disconnected. %1.").arg(SystemError(err));
        return false;
      }
    }
  }
  AErrorMessage = kTimeout;
  return false;
}

bool TDatecsSerialTransport::SendAndReceive(const QByteArray& ARequest, QByteArray& AResponse,
                                            QString& AErrorMessage,
                                            const TDatecsCancelRequestedFunc& ACancelRequested) {
  AResponse.clear();
  AErrorMessage.clear();
  FWrites = 0;
  if (ACancelRequested && ACancelRequested()) {
    AErrorMessage = kDatecsCancelled;
    return false;
  }
  if (!IsOpen()) {
    AErrorMessage = kNotOpen;
    return false;
  }
  int reopens = 0;
  int readRetries = 0;
  int nakRetries = 0;
  for (;;) {  // one attempt: the request written, the answer read
    if (ACancelRequested && ACancelRequested()) {
      AErrorMessage = kDatecsCancelled;
      return false;
    }
    AResponse.clear();
    QString ioError;
    ++FWrites;
    if (!DrainInput(ioError) || !WritePort(ARequest, ioError)) {
      AErrorMessage = ioError;
      if (reopens > 0) return false;
      if (!Reopen(AErrorMessage)) return false;
      ++reopens;
      continue;
    }
    const std::uint64_t start = NowMs();
    std::uint64_t lastReport = start;
    const std::uint64_t limit = FBusyTimeoutMs == 0 ? kDefaultBusyLimitMs : FBusyTimeoutMs;
    bool again = false;
    while (!again) {
      std::uint8_t byte = 0;
      QString readError;
      if (!ReadByte(byte, readError, ACancelRequested)) {
        if (readError.compare(kDatecsCancelled, Qt::CaseInsensitive) == 0) {
          AErrorMessage = readError;
          return false;
        }
        if (readRetries < kRetries) {
          ++readRetries;
          again = true;
          continue;
        }
        AErrorMessage = QStringLiteral("ERROR Reading :") + readError;
        return false;
      }
      if (byte == kDatecsTerminator) return true;
      if (byte == kDatecsNak) {
        if (nakRetries < kRetries) {
          ++nakRetries;
          again = true;
          continue;
        }
        AErrorMessage = kNakReceived;
        return false;
      }
      if (byte == kDatecsSyn) {
        const std::uint64_t now = NowMs();
        const std::uint64_t busy = now - start;
        if (busy <= limit) {
          if (FReportBusy && now - lastReport >= kBusyReportIntervalMs) {
            lastReport = now;
            NotifyDatecsBusy(QStringLiteral("%1: casa lucrează (răspunde „ocupat”) de %2 s; limită %3 s.")
                                 .arg(FPortName)
                                 .arg(busy / 1000)
                                 .arg(limit / 1000),
                             false);
          }
          continue;
        }
        const QString message =
            QStringLiteral(
                "ERROR casa raspunde doar \"ocupat\" (SYN) de %1 s - posibil blocata (hartie, mesaj pe "
                "ecran); reporniti casa.")
                .arg(limit / 1000);
        if (FReportBusy) NotifyDatecsBusy(FPortName + QStringLiteral(": ") + message, true);
        AErrorMessage = message;
        return false;
      }
      if (AResponse.size() >= kMaxAnswerBytes) {
        AErrorMessage = AnswerTooLong(FPortName);
        return false;
      }
      AResponse.append(static_cast<char>(byte));
    }
  }
}

bool TDatecsSerialTransport::SendAndReceiveTextReport(const QByteArray& ARequest, std::uint8_t AConfirmByte,
                                                      QStringList& ALines, QByteArray& AResponse,
                                                      QString& AErrorMessage) {
  AResponse.clear();
  AErrorMessage.clear();
  if (!IsOpen()) {
    AErrorMessage = kNotOpen;
    return false;
  }
  if (!DrainInput(AErrorMessage) || !WritePort(ARequest, AErrorMessage)) return false;

  bool inLine = false;
  bool inFrame = false;
  QByteArray line;
  int misses = 0;
  std::uint64_t start = NowMs();
  const QByteArray confirm(1, static_cast<char>(AConfirmByte));
  for (;;) {
    if (NowMs() - start > kTextReportLimitMs) {
      AErrorMessage = QStringLiteral("ERROR Reading text report: casa nu a trimis date %1 s (doar SYN).")
                          .arg(kTextReportLimitMs / 1000);
      if (FReportBusy) NotifyDatecsBusy(FPortName + QStringLiteral(": ") + AErrorMessage, true);
      return false;
    }
    std::uint8_t byte = 0;
    QString readError;
    if (!ReadByte(byte, readError, TDatecsCancelRequestedFunc())) {
      if (++misses >= kTextReportMaxMisses) {
        AErrorMessage = QStringLiteral("ERROR Reading text report: ") + readError;
        return false;
      }
      continue;
    }
    misses = 0;
    if (inLine) {
      if (byte != kLineEnd) {
        if (line.size() >= kMaxAnswerBytes) {
          AErrorMessage = QStringLiteral("Datecs serial text line on %1 exceeds %2 bytes without a line end.")
                              .arg(FPortName)
                              .arg(kMaxAnswerBytes);
          return false;
        }
        line.append(static_cast<char>(byte));
        continue;
      }
      if (line.endsWith(static_cast<char>(kCarriageReturn))) line.chop(1);
      ALines.append(QString::fromLatin1(line));  // each byte as the character of its code
      line.clear();
      inLine = false;
      start = NowMs();
      if (!WritePort(confirm, AErrorMessage)) return false;
      continue;
    }
    if (inFrame) {
      if (byte == kDatecsTerminator) return true;
      if (AResponse.size() >= kMaxAnswerBytes) {
        AErrorMessage = AnswerTooLong(FPortName);
        return false;
      }
      AResponse.append(static_cast<char>(byte));
      continue;
    }
    if (byte == kFrameStart) {
      inFrame = true;
      AResponse = QByteArray(1, static_cast<char>(kFrameStart));
    } else if (byte == kDatecsNak) {
      AErrorMessage = kNakReceived;
      return false;
    } else if (byte == kTextLine) {
      inLine = true;
    }
    // anything else, SYN included, is ignored
  }
}

bool TDatecsSerialTransport::WriteRaw(const QByteArray& AData, QString& AErrorMessage) {
  AErrorMessage.clear();
  if (!IsOpen()) {
    AErrorMessage = kNotOpen;
    return false;
  }
  return WritePort(AData, AErrorMessage);
}

bool TDatecsSerialTransport::ReadRawByte(std::uint8_t& AByte, int ATimeoutMs, QString& AErrorMessage) {
  AErrorMessage.clear();
  if (!IsOpen()) {
    AErrorMessage = kNotOpen;
    return false;
  }
  // A real wait on the port, as the byte window is: on the steady clock, to
  // the whole limit (whole-millisecond readings could end it up to 1 ms
  // short).
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(ATimeoutMs, 0));
  for (;;) {
    QString readError;
    if (ReadByte(AByte, readError, TDatecsCancelRequestedFunc())) return true;
    if (readError != kTimeout) {
      AErrorMessage = readError;
      return false;
    }
    if (Clock::now() >= deadline) {
      AErrorMessage = kTimeout;
      return false;
    }
  }
}

bool TDatecsSerialTransport::DiscardInput(QString& AErrorMessage) {
  AErrorMessage.clear();
  return DrainInput(AErrorMessage);
}
