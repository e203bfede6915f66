#include "app/devices/datecs/datecs_fiscal_device.h"

#include "app/devices/datecs/datecs_error_codes.h"
#include "app/devices/datecs/datecs_serial_transport.h"
#include "app/devices/datecs/datecs_tcp_transport.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/program_exceptions.h"
#include "app/foundation/u_criticals.h"
#include "app/foundation/windows_1250.h"

namespace {

constexpr int kErrorTextCommand = 100;
constexpr int kPasswordCommand = 48;

QString CommandName(int ACommandCode) { return QStringLiteral("CMD %1").arg(ACommandCode); }

QString FrameText(const QByteArray& ABytes) { return FromWindows1250(ABytes); }

// The transport's message names a connection the device dropped, worth one
// reconnect.
bool IsDroppedConnection(const QString& AMessage) {
  const QString m = AMessage.toLower();
  static const char* const kMarks[] = {"connection closed", "closed gracefully", "connection reset",
                                       "forcibly closed", "connection is not open", "not connected"};
  for (const char* mark : kMarks)
    if (m.contains(QLatin1StringView(mark))) return true;
  return false;
}

}  // namespace

QByteArray DatecsFrameForDisplay(int ACommandCode, const QStringList& AParams, const QByteArray& AFrame) {
  if (ACommandCode != kPasswordCommand || AParams.size() < 2 || AFrame.size() < 6) return AFrame;
  QStringList shown = AParams;
  shown[1] = QStringLiteral("****");
  return TDatecsProtocol::ComposeCommandWithSeq(ACommandCode, shown, static_cast<std::uint8_t>(AFrame.at(5)));
}

// ---- construction -------------------------------------------------------------------

TDatecsFiscalDevice::TDatecsFiscalDevice() : TDatecsFiscalDevice(TDatecsDeviceSeams()) {}

TDatecsFiscalDevice::TDatecsFiscalDevice(TDatecsDeviceSeams ASeams) : FSeams(std::move(ASeams)) {
  if (!FSeams.NowMs)
    FSeams.NowMs = DatecsSteadyMs;
  if (!FSeams.SleepMs)
    FSeams.SleepMs = DatecsSleepMs;
  if (!FSeams.Now) FSeams.Now = [] { return QDateTime::currentDateTime(); };
}

QDateTime TDatecsFiscalDevice::Now() const { return FSeams.Now(); }

TDatecsFiscalDevice::~TDatecsFiscalDevice() { CloseTransportQuietly(); }

// ---- result builders ----------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::PlainResult(bool ASuccess, const QString& AErrorMessage,
                                                        const QString& ARawRequest, const QString& ARawResponse) {
  TFiscalOperationResult r;
  r.Success = ASuccess;
  if (!ASuccess) r.ErrorMessage = AErrorMessage;
  r.RawRequest = ARawRequest;
  r.RawResponse = ARawResponse;
  return r;
}

TFiscalOperationResult TDatecsFiscalDevice::CancelledResult(const QString& ARawRequest) {
  TFiscalOperationResult r = PlainResult(false, FiscalCancelledMessage(), ARawRequest, QString());
  r.ErrorCode = FiscalErrorCode::Cancelled;
  return r;
}

TFiscalOperationResult TDatecsFiscalDevice::ExceptionResult(const QString& AOperation, std::exception_ptr AError) {
  // ErrorCode the class name, the message also as the raw response.
  return FiscalResultFromException(AOperation, AError);
}

TFiscalOperationResult TDatecsFiscalDevice::NotImplementedResult(const QString& AOperation) {
  TFiscalOperationResult r =
      PlainResult(false, QStringLiteral("Datecs method not implemented yet: ") + AOperation, AOperation, QString());
  r.ErrorCode = FiscalErrorCode::NotImplemented;
  return r;
}

TFiscalOperationResult TDatecsFiscalDevice::ConnectionErrorResult(const QString& AMessage,
                                                                  const QString& ARawRequest,
                                                                  const QString& ARawResponse) const {
  QString code = FTransport ? FTransport->LastErrorCode() : QString();
  if (code.isEmpty()) code = FiscalErrorCode::NoConnection;
  const QString port = FSettings.PortName.trimmed();
  QString message;
  if (code == FiscalErrorCode::PortBusy) {
    message = QStringLiteral("Portul %1 este folosit de alt program (de exemplu alt program care lucrează cu casa "
                             "de marcat).")
                  .arg(port);
  } else if (code == FiscalErrorCode::PortDenied) {
    message = SerialPortPermissionText(port);
  } else if (code == FiscalErrorCode::PortMissing) {
    message = port.isEmpty()
                  ? QStringLiteral("Nu este ales portul COM al casei de marcat.")
                  : QStringLiteral("Portul %1 nu există: casa de marcat este oprită sau cablul USB nu este conectat.")
                        .arg(port);
  } else if (FSettings.ConnectionKind == TFiscalConnectionKind::fckTcpIp) {
    message = QStringLiteral("Nu se poate face conexiunea cu casa de marcat la %1 (%2).").arg(FSettings.Host, AMessage);
  } else {
    message = QStringLiteral("Portul %1 nu poate fi deschis (%2).").arg(port, AMessage);
  }
  TFiscalOperationResult r = PlainResult(false, message, ARawRequest, ARawResponse);
  r.ErrorCode = code;
  return r;
}

TFiscalOperationResult TDatecsFiscalDevice::NoResponseResult(const QString& AMessage, const QString& ARawRequest,
                                                             const QString& ARawResponse) const {
  if (FTransport && !FTransport->LastErrorCode().isEmpty())
    return ConnectionErrorResult(AMessage, ARawRequest, ARawResponse);
  TFiscalOperationResult r = PlainResult(false, FiscalNoResponseMessage(AMessage), ARawRequest, ARawResponse);
  r.ErrorCode = FiscalErrorCode::NoResponse;
  return r;
}

// ---- the link -----------------------------------------------------------------------

std::unique_ptr<IDatecsTransport> TDatecsFiscalDevice::CreateTransport(TFiscalConnectionKind AKind) {
  if (AKind == TFiscalConnectionKind::fckBluetooth)
    throw ENotSupportedException(QStringLiteral("Datecs Bluetooth transport is not implemented yet."));
  if (AKind != TFiscalConnectionKind::fckSerial && AKind != TFiscalConnectionKind::fckTcpIp)
    throw ENotSupportedException(QStringLiteral("Unsupported Datecs connection kind."));
  if (FSeams.MakeTransport) return FSeams.MakeTransport(AKind);
  if (AKind == TFiscalConnectionKind::fckSerial) {
    TDatecsSerialSeams seams;
    seams.NowMs = FSeams.NowMs;
    seams.SleepMs = FSeams.SleepMs;
    seams.ByteReadWindowMs = FSeams.SerialByteReadWindowMs;
    return std::make_unique<TDatecsSerialTransport>(std::move(seams));
  }
  TDatecsTcpSeams seams;
  seams.NowMs = FSeams.NowMs;
  return std::make_unique<TDatecsTcpTransport>(std::move(seams));
}

void TDatecsFiscalDevice::CloseTransportQuietly() {
  try {
    if (FTransport) FTransport->Close();
  } catch (...) {
    // closing is best effort
  }
}

bool TDatecsFiscalDevice::EnsureLinkOpen(QString& AErrorMessage) {
  AErrorMessage.clear();
  if (FTransport && FTransport->IsOpen()) {
    FConnected = true;
    return true;
  }
  if (!FTransport) FTransport = CreateTransport(FSettings.ConnectionKind);
  FTransport->Close();
  // What was learnt over the old link may not hold over the new one.
  InvalidateVatCache();
  const bool opened = FTransport->Open(FSettings, AErrorMessage);
  FConnected = opened;
  return opened;
}

bool TDatecsFiscalDevice::ReopenGivenUpLink(QString& AErrorMessage) {
  AErrorMessage.clear();
  if (FConnected) return true;
  if (!FLinkWanted) {
    AErrorMessage = kDatecsNotConnected;
    return false;
  }
  return EnsureLinkOpen(AErrorMessage);
}

void TDatecsFiscalDevice::ApplyBusyLimit(int ACommandCode) {
  const bool isLong = IsLongDatecsCommand(ACommandCode);
  if (auto* serial = dynamic_cast<TDatecsSerialTransport*>(FTransport.get()))
    serial->SetBusyTimeoutMs(isLong ? kLongCommandBusyMs : 0);  // 0: the serial default, 120,000 ms
  else if (auto* tcp = dynamic_cast<TDatecsTcpTransport*>(FTransport.get()))
    tcp->SetBusyTimeoutMs(isLong ? kLongCommandBusyMs : kCommandBusyMs);
}

std::uint32_t TDatecsFiscalDevice::TransportBusyTimeoutMs() const {
  std::lock_guard<TCashRegisterLock> lock(GlobalCashRegisterLock());
  if (auto* serial = dynamic_cast<const TDatecsSerialTransport*>(FTransport.get())) return serial->BusyTimeoutMs();
  if (auto* tcp = dynamic_cast<const TDatecsTcpTransport*>(FTransport.get())) return tcp->BusyTimeoutMs();
  return 0;
}

TFiscalConnectionSettings TDatecsFiscalDevice::Settings() const {
  std::lock_guard<TCashRegisterLock> lock(GlobalCashRegisterLock());
  return FSettings;
}

TDatecsStatus TDatecsFiscalDevice::LastStatus() const {
  std::lock_guard<std::mutex> guard(FStateLock);
  return FLastStatus;
}

void TDatecsFiscalDevice::SetLastStatus(const TDatecsStatus& AStatus) {
  std::lock_guard<std::mutex> guard(FStateLock);
  FLastStatus = AStatus;
}

void TDatecsFiscalDevice::SetLastBasicInfo(const TFiscalBasicInfo& AInfo) {
  std::lock_guard<std::mutex> guard(FStateLock);
  FLastBasicInfo = AInfo;
}

TFiscalOperationResult TDatecsFiscalDevice::Connect(const TFiscalConnectionSettings& ASettings) {
  static const QString kOperation = QStringLiteral("Connect");
  try {
    std::lock_guard<TCashRegisterLock> lock(GlobalCashRegisterLock());
    try {
      FSettings = ASettings;
      {
        std::lock_guard<std::mutex> guard(FStateLock);
        FOperatorPassword = ASettings.OperatorPassword;
      }
      FConnected = false;
      FLinkWanted = false;
      InvalidateVatCache();
      CloseTransportQuietly();
      FTransport.reset();
      FTransport = CreateTransport(ASettings.ConnectionKind);
      QString message;
      if (!FTransport->Open(FSettings, message)) {
        FConnected = false;
        return ConnectionErrorResult(message, kOperation, QString());
      }
      FConnected = true;
      TFiscalOperationResult result = TestConnection();
      if (!result.Success) {
        FConnected = false;
        CloseTransportQuietly();
        return result;
      }
      FLinkWanted = true;
      // Receipt lines can be checked at once, without the device.
      ReloadVatCache();
      return result;
    } catch (...) {
      FConnected = false;
      CloseTransportQuietly();
      throw;
    }
  } catch (...) {
    return ExceptionResult(kOperation, std::current_exception());
  }
}

TFiscalOperationResult TDatecsFiscalDevice::Disconnect() {
  static const QString kOperation = QStringLiteral("Disconnect");
  try {
    std::lock_guard<TCashRegisterLock> lock(GlobalCashRegisterLock());
    if (FTransport) FTransport->Close();
    FConnected = false;
    FLinkWanted = false;
    InvalidateVatCache();
    return PlainResult(true, QString(), kOperation, QStringLiteral("OK"));
  } catch (...) {
    return ExceptionResult(kOperation, std::current_exception());
  }
}

TFiscalOperationResult TDatecsFiscalDevice::TestConnection() {
  if (!FConnected) return PlainResult(false, kDatecsNotConnected, QStringLiteral("TestConnection"), QString());
  TFiscalBasicInfo info;
  return ReadDeviceInfo(info);
}

// ---- command execution --------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::ExecuteCommand(int ACommandCode, const QStringList& AParams,
                                                           TDatecsAnswer& AAnswer) {
  AAnswer = TDatecsAnswer();
  try {
    std::lock_guard<TCashRegisterLock> lock(GlobalCashRegisterLock());
    return ExecuteLocked(ACommandCode, AParams, AAnswer);
  } catch (...) {
    return ExceptionResult(CommandName(ACommandCode), std::current_exception());
  }
}

TFiscalOperationResult TDatecsFiscalDevice::ExecuteLocked(int ACommandCode, const QStringList& AParams,
                                                          TDatecsAnswer& AAnswer) {
  if (CancelRequested()) return CancelledResult(CommandName(ACommandCode));

  // The departments report comes before a Z report when the family asks for
  // it; a failed one holds the Z report back.
  if (ACommandCode == 69 && !AParams.isEmpty() &&
      AParams.front().trimmed().compare(QLatin1StringView("Z"), Qt::CaseInsensitive) == 0 &&
      TFiscalDeviceProfile::ForKind(TFiscalDeviceKind::fdkDatecs).DepartmentsReportBeforeZ) {
    TDatecsAnswer departments;
    TFiscalOperationResult report = ExecuteCommand(69, {QStringLiteral("D")}, departments);
    if (!report.Success) {
      report.ErrorMessage = QStringLiteral("Raport X departamente: ") + report.ErrorMessage;
      return report;
    }
  }

  QString message;
  if (!EnsureLinkOpen(message)) return ConnectionErrorResult(message, CommandName(ACommandCode), QString());
  ApplyBusyLimit(ACommandCode);

  const QByteArray frame = FProtocol.ComposeCommand(ACommandCode, AParams);
  FProtocol.IncreaseSeq();
  const QByteArray shownFrame = DatecsFrameForDisplay(ACommandCode, AParams, frame);
  const QString shown = FrameText(shownFrame);
  const TDatecsCancelRequestedFunc cancel = [this] { return CancelRequested(); };

  QByteArray response;
  if (!FTransport->SendAndReceive(frame, response, message, cancel)) {
    if (CancelRequested()) return CancelledResult(shown);
    const bool dropped = FSettings.ConnectionKind == TFiscalConnectionKind::fckTcpIp && response.isEmpty() &&
                         IsDroppedConnection(message);
    if (!dropped) {
      FConnected = FTransport->IsOpen();
      return NoResponseResult(message, shown, FrameText(response));
    }
    // The device closed the connection before answering: reconnect once and
    // send the very same frame. Nothing else may be sent in between, so a
    // device that ran it already answers again under the same SEQ.
    FConnected = false;
    FTransport->Close();
    QString reopen;
    if (!EnsureLinkOpen(reopen)) return ConnectionErrorResult(reopen, shown, QString());
    ApplyBusyLimit(ACommandCode);
    if (!FTransport->SendAndReceive(frame, response, message, cancel)) {
      FConnected = FTransport->IsOpen();
      if (CancelRequested()) return CancelledResult(shown);
      return NoResponseResult(message, shown, FrameText(response));
    }
  }
  // The answer is in: the command ran, whatever a cancel says now. It stops
  // the next command.

  const bool parsed = FProtocol.ParseAnswer(ACommandCode, frame, response, AAnswer, message);
  AAnswer.RawRequest = shownFrame;
  if (!parsed) return NoResponseResult(message, shown, FrameText(response));

  const TDatecsStatus status = ParseDatecsStatus(AAnswer.StatusString);
  SetLastStatus(status);
  if (AAnswer.ErrorCode == QLatin1StringView("0")) return PlainResult(true, QString(), shown, FrameText(response));

  TFiscalOperationResult result = PlainResult(false, QString(), shown, FrameText(response));
  result.ErrorCode = AAnswer.ErrorCode;
  if (ACommandCode == kErrorTextCommand) {
    result.ErrorMessage = DatecsErrorCodeMessage(AAnswer.ErrorCode);
  } else {
    result.ErrorMessage = DatecsErrorMessage(AAnswer.ErrorCode);
    // The text lookup answered with its own status; the status kept is that
    // of the answer that carried the error.
    SetLastStatus(status);
  }
  return result;
}

bool TDatecsFiscalDevice::ReadDeviceErrorText(const QString& AErrorCode, QString& AText) {
  AText.clear();
  const QString code = AErrorCode.trimmed();
  if (code.isEmpty()) return false;
  if (code == QLatin1StringView("0")) return true;
  if (!FConnected) return false;
  TDatecsAnswer answer;
  const TFiscalOperationResult result = ExecuteCommand(kErrorTextCommand, {code}, answer);
  if (!result.Success) return false;
  const QStringList& f = answer.DataFields;
  if (f.size() >= 2 && f[0].trimmed().compare(code, Qt::CaseInsensitive) == 0)
    AText = f[1].trimmed();
  else if (f.size() >= 3 && f[1].trimmed().compare(code, Qt::CaseInsensitive) == 0)
    AText = f[2].trimmed();
  return !AText.isEmpty();
}

QString TDatecsFiscalDevice::DatecsErrorMessage(const QString& AErrorCode) {
  const QString code = AErrorCode.trimmed();
  if (code.isEmpty() || code == QLatin1StringView("0")) return QString();
  QString text;
  if (!ReadDeviceErrorText(code, text) || text.isEmpty()) {
    bool isNumber = false;
    const int number = code.toInt(&isNumber);
    text = DatecsErrorText(isNumber ? number : 0);
  }
  return DatecsErrorCodeMessage(code, text.trimmed());
}

// ---- identity and family -----------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::GetSerialNumber(QString& ASerialNumber) {
  ASerialNumber.clear();
  QString serial;
  {
    std::lock_guard<std::mutex> guard(FStateLock);
    serial = FLastBasicInfo.SerialNumber;
  }
  if (serial.isEmpty())
    return PlainResult(false, QStringLiteral("SerialNumberUnavailable"), QStringLiteral("GetSerialNumber"), QString());
  ASerialNumber = serial;
  return PlainResult(true, QString(), QString(), QString());
}

QString TDatecsFiscalDevice::GetDeviceName() { return QStringLiteral("Datecs"); }

TFiscalDeviceKind TDatecsFiscalDevice::GetDeviceKind() { return TFiscalDeviceKind::fdkDatecs; }

// ---- not offered by the family -----------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::SetFiscalPrintingStyle(bool) {
  return NotImplementedResult(QStringLiteral("SetFiscalPrintingStyle"));
}

TFiscalOperationResult TDatecsFiscalDevice::PrintPaymentReportByZNum(int, int, bool) {
  return NotImplementedResult(QStringLiteral("PrintPaymentReportByZNum"));
}

TFiscalOperationResult TDatecsFiscalDevice::PrintPaymentReportByDate(QDateTime, QDateTime, bool) {
  return NotImplementedResult(QStringLiteral("PrintPaymentReportByDate"));
}
