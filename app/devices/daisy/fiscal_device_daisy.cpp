// The Daisy device: connection, command execution and the result helpers.
// The operations that read and program the register are in
// fiscal_device_daisy_info.cpp.
#include "app/devices/daisy/fiscal_device_daisy.h"

#include "app/foundation/u_com_helpers.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <utility>

#include "app/foundation/program_exceptions.h"
#include "app/foundation/u_criticals.h"

namespace {

// The busy limit of the long commands (reports); the others get the
// transport's default.
constexpr std::uint32_t kLongCommandBusyMs = 900000;
// Sends of one frame when the answer belongs to another SEQ or command.
constexpr int kMaxSends = 3;
constexpr auto kResendPause = std::chrono::milliseconds(200);
// Written by the host after each text-report line.
constexpr std::uint8_t kTextReportConfirm = 0x11;
// Readies the register to send a report as text lines.
constexpr std::uint8_t kPrepareTextReport = 153;

// Command 48 opens a receipt with the operator password in field 1; command
// 96 programs the VAT rates with the service password in field 0.
int PasswordField(std::uint8_t ACommand) {
  switch (ACommand) {
    case 48: return 1;
    case 96: return 0;
    default: return -1;
  }
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---------------------------------------------------------------------------
// Numbers, dates and labels
// ---------------------------------------------------------------------------

QString FormatDaisyAmount(TCurrency AValue) { return AValue.ToQString(2); }

QString FormatDaisyAmount(double AValue) { return TCurrency::FromDouble(AValue).ToQString(2); }

bool TryParseDaisyFloat(const QString& AText, double& AValue) {
  AValue = 0;
  const QString trimmed = TrimLow(AText);
  std::string text;
  text.reserve(static_cast<std::size_t>(trimmed.size()));
  for (QChar c : trimmed) {
    if (c.unicode() > 0x7F) return false;
    text += static_cast<char>(c.unicode());
  }
  // [+-] digits [. digits] [(e|E) [+-] digits], at least one digit before
  // the exponent.
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < n && IsAsciiDigit(text[i]); ++i) ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    for (; i < n && IsAsciiDigit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    for (; i < n && IsAsciiDigit(text[i]); ++i) ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  if (i != n) return false;
  // std::from_chars reads no "+" sign.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const char* last = text.data() + n;
  double value = 0;
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec != std::errc() || end != last || !std::isfinite(value)) return false;
  AValue = value;
  return true;
}

bool TryParseDaisyCurrency(const QString& AText, TCurrency& AValue) {
  AValue = TCurrency();
  double value = 0;
  if (!TryParseDaisyFloat(AText, value)) return false;
  try {
    AValue = TCurrency::FromDouble(value);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

QString FormatReportDate(const QDate& ADate) {
  return QString::asprintf("%02d%02d%02d", ADate.day(), ADate.month(),
                           ((ADate.year() % 100) + 100) % 100);
}

QString FormatReportDate(const QDateTime& ADate) { return FormatReportDate(ADate.date()); }

QString DaisyCommandLabel(std::uint8_t ACommand, const QString& AData) {
  QString data = AData;
  if (const int field = PasswordField(ACommand); field >= 0) {
    QStringList fields = AData.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (fields.size() > field) {
      fields[field] = QStringLiteral("****");
      data = fields.join(QLatin1Char(','));
    }
  }
  return QStringLiteral("CMD ") + QString::number(ACommand) + QLatin1Char(' ') + data;
}

// ---------------------------------------------------------------------------
// Object and transport
// ---------------------------------------------------------------------------

TDaisyFiscalDevice::TDaisyFiscalDevice() : TDaisyFiscalDevice(TDatecsSerialSeams()) {}

TDaisyFiscalDevice::TDaisyFiscalDevice(TDatecsSerialSeams ASeams, TMakeSerialTransport AMakeTransport)
    : FSeams(std::move(ASeams)),
      FMakeTransport(std::move(AMakeTransport)),
      FArticles(std::make_unique<TDaisyArticles>(CommandFunction())) {
  // The transports' own defaults, so the device's waits read the same clock.
  if (!FSeams.NowMs)
    FSeams.NowMs = [] {
      return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
    };
  if (!FSeams.SleepMs)
    FSeams.SleepMs = [](std::uint32_t AMs) { std::this_thread::sleep_for(std::chrono::milliseconds(AMs)); };
}

TDaisyExecuteFunc TDaisyFiscalDevice::CommandFunction() {
  return [this](std::uint8_t ACommand, const QString& AData, TDaisyAnswer& AAnswer) {
    return ExecuteCommand(ACommand, AData, true, AAnswer);
  };
}

TDaisyFiscalDevice::~TDaisyFiscalDevice() = default;

void TDaisyFiscalDevice::CreateTransport() {
  FTransport = nullptr;
  FSerial.reset();  // the old port is closed before a new one opens
  FSerial = FMakeTransport ? FMakeTransport(FSeams) : std::make_unique<TDatecsSerialTransport>(FSeams);
  FTransport = FSerial.get();
}

bool TDaisyFiscalDevice::EnsureTransportOpen(QString& AErrorMessage) {
  AErrorMessage.clear();
  if (FTransport && FTransport->IsOpen()) {
    FConnected = true;
    return true;
  }
  if (!FTransport) CreateTransport();
  FTransport->Close();
  const bool opened = FTransport->Open(FSettings, AErrorMessage);
  FConnected = opened;
  return opened;
}

std::uint32_t TDaisyFiscalDevice::TransportBusyTimeoutMs() const {
  std::lock_guard<TCashRegisterLock> lock(GlobalCashRegisterLock());
  return FSerial ? FSerial->BusyTimeoutMs() : 0;
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::MakeResult(bool ASuccess, const QString& AErrorMessage,
                                                      const QString& ARawRequest,
                                                      const QString& ARawResponse) {
  TFiscalOperationResult result;
  result.Success = ASuccess;
  result.RawRequest = ARawRequest;
  result.RawResponse = ARawResponse;
  if (!ASuccess) result.ErrorMessage = AErrorMessage;
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::MakeExceptionResult(const std::exception& AError,
                                                               const QString& ARawRequest) {
  const QString message = QString::fromUtf8(AError.what());
  TFiscalOperationResult result = MakeResult(false, message, ARawRequest, message);
  result.ErrorCode = ProgramExceptionName(AError);
  if (result.ErrorCode.isEmpty()) result.ErrorCode = QStringLiteral("Exception");
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::MakeUnknownExceptionResult(const QString& ARawRequest) {
  const QString message = QStringLiteral("Eroare necunoscută.");
  TFiscalOperationResult result = MakeResult(false, message, ARawRequest, message);
  result.ErrorCode = QStringLiteral("Exception");
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::MakeNotImplementedResult(const QString& AOperation) {
  const QString message =
      QStringLiteral("Operația nu este încă disponibilă pentru casele Daisy (") + AOperation +
      QStringLiteral(").");
  TFiscalOperationResult result = MakeResult(false, message, AOperation, QString());
  result.ErrorCode = FiscalErrorCode::NotImplemented;
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::MakeNotConnectedResult(const QString& ARawRequest) {
  return MakeResult(false, QStringLiteral("Casa Daisy nu este conectată."), ARawRequest, QString());
}

TFiscalOperationResult TDaisyFiscalDevice::MakeConnectionErrorResult(
    const QString& ADetail, const QString& ARawRequest, const QString& ARawResponse) const {
  QString code = FTransport ? FTransport->LastErrorCode() : QString();
  if (code.isEmpty()) code = FiscalErrorCode::NoConnection;
  const QString port = FSettings.PortName.trimmed();
  QString message;
  if (code == FiscalErrorCode::PortBusy) {
    message = QStringLiteral(
                  "Portul %1 este folosit de alt program (de exemplu alt program care lucrează cu "
                  "casa de marcat).")
                  .arg(port);
  } else if (code == FiscalErrorCode::PortDenied) {
    message = SerialPortPermissionText(port);
  } else if (code == FiscalErrorCode::PortMissing && port.isEmpty()) {
    message = QStringLiteral("Nu este ales portul COM al casei de marcat.");
  } else if (code == FiscalErrorCode::PortMissing) {
    message = QStringLiteral(
                  "Portul %1 nu există: casa de marcat este oprită sau cablul USB nu este conectat.")
                  .arg(port);
  } else {
    message = QStringLiteral("Portul %1 nu poate fi deschis (%2).").arg(port, ADetail);
  }
  TFiscalOperationResult result = MakeResult(false, message, ARawRequest, ARawResponse);
  result.ErrorCode = code;
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::MakeNoResponseResult(const QString& ADetail,
                                                                const QString& ARawRequest,
                                                                const QString& ARawResponse) const {
  if (FTransport && !FTransport->LastErrorCode().isEmpty())
    return MakeConnectionErrorResult(ADetail, ARawRequest, ARawResponse);
  TFiscalOperationResult result =
      MakeResult(false, FiscalNoResponseMessage(ADetail), ARawRequest, ARawResponse);
  result.ErrorCode = FiscalErrorCode::NoResponse;
  return result;
}

// ---------------------------------------------------------------------------
// Command execution
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::ExecuteCommand(std::uint8_t ACommand,
                                                          const QString& AData, bool ACheckStatus,
                                                          TDaisyAnswer& AAnswer) {
  AAnswer = TDaisyAnswer();
  const QString label = DaisyCommandLabel(ACommand, AData);
  return Guarded(label, [&]() -> TFiscalOperationResult {
    QString message;
    if (!EnsureTransportOpen(message)) return MakeConnectionErrorResult(message, label, QString());
    FSerial->SetBusyTimeoutMs(IsLongDatecsCommand(ACommand) ? kLongCommandBusyMs : 0);

    // One frame and one SEQ per command: every send below is the same
    // frame, so the register, which does not execute a SEQ twice, answers a
    // resend with its earlier answer.
    const QByteArray request = FProtocol.ComposeCommand(ACommand, AData);
    TDaisyProtocol::IncreaseSeq();

    bool sentAgain = false;
    for (int send = 1;; ++send) {
      QByteArray response;
      QString error;
      const bool sent = FTransport->SendAndReceive(request, response, error, TDatecsCancelRequestedFunc());
      sentAgain = sentAgain || send > 1 || (FSerial && FSerial->LastExchangeWrites() > 1);
      if (!sent) {
        FConnected = FTransport->IsOpen();
        return MakeNoResponseResult(error, label, DaisyEncoding::Decode(response));
      }
      if (FProtocol.ParseAnswer(ACommand, request, response, AAnswer, error)) {
        AAnswer.SentAgain = sentAgain;
        break;
      }
      // An answer for another SEQ or command is a late answer to an earlier
      // request: ask again for ours.
      if (send < kMaxSends && error.contains(QLatin1String("pentru alt"), Qt::CaseInsensitive)) {
        std::this_thread::sleep_for(kResendPause);
        continue;
      }
      return MakeNoResponseResult(error, label, DaisyEncoding::Decode(response));
    }

    const TDaisyStatus status = ParseDaisyStatus(AAnswer.StatusBytes);
    {
      std::lock_guard<std::mutex> lock(FStateLock);
      FLastStatus = status;
    }
    if (ACheckStatus && status.CommandFailed()) {
      TFiscalOperationResult result =
          MakeResult(false, status.CommandErrorText(), label, AAnswer.Data);
      if (status.EndOfPaper)
        result.ErrorCode = FiscalErrorCode::DaisyNoPaper;
      else if (status.CommandNotPermitted && status.WrongMode())
        result.ErrorCode = FiscalErrorCode::DaisyWrongMode;
      else
        result.ErrorCode = FiscalErrorCode::DaisyCommand;
      return result;
    }
    return MakeResult(true, QString(), label, AAnswer.Data);
  });
}

TFiscalOperationResult TDaisyFiscalDevice::ExecuteAccepted(std::uint8_t ACommand,
                                                           const QString& AData,
                                                           TDaisyAnswer& AAnswer) {
  TFiscalOperationResult result = ExecuteCommand(ACommand, AData, true, AAnswer);
  if (result.Success && !AAnswer.Data.startsWith(QLatin1Char('P'), Qt::CaseInsensitive)) {
    const QString message =
        QStringLiteral("Casa de marcat a refuzat operația (comanda %1, răspuns \"%2\").")
            .arg(QString::number(ACommand), AAnswer.Data);
    result = MakeResult(false, message, result.RawRequest, result.RawResponse);
    result.ErrorCode = FiscalErrorCode::DaisyFailed;
  }
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::ExecutePrefixed(std::uint8_t ACommand,
                                                           const QString& AData,
                                                           const QString& APrefix) {
  TDaisyAnswer answer;
  TFiscalOperationResult result = ExecuteCommand(ACommand, AData, true, answer);
  if (!result.Success) result.ErrorMessage = APrefix + QStringLiteral(": ") + result.ErrorMessage;
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::ExecuteTextReport(std::uint8_t ACommand,
                                                             const QString& AData,
                                                             QStringList& ALines,
                                                             bool AWithPrepare) {
  ALines.clear();
  QString label = DaisyCommandLabel(ACommand, AData);
  if (AWithPrepare) label = QStringLiteral("CMD 153 + ") + label;
  return Guarded(label, [&]() -> TFiscalOperationResult {
    if (AWithPrepare) {
      TDaisyAnswer prepared;
      TFiscalOperationResult result = ExecuteCommand(kPrepareTextReport, QString(), true, prepared);
      if (!result.Success) return result;
    }
    QString message;
    if (!EnsureTransportOpen(message)) return MakeConnectionErrorResult(message, label, QString());

    const QByteArray request = FProtocol.ComposeCommand(ACommand, AData);
    TDaisyProtocol::IncreaseSeq();
    QStringList rawLines;
    QByteArray response;
    QString error;
    if (!FSerial->SendAndReceiveTextReport(request, kTextReportConfirm, rawLines, response, error))
      return MakeNoResponseResult(error, label, DaisyEncoding::Decode(response));
    TDaisyAnswer answer;
    if (!FProtocol.ParseAnswer(ACommand, request, response, answer, error))
      return MakeNoResponseResult(error, label, DaisyEncoding::Decode(response));

    const TDaisyStatus status = ParseDaisyStatus(answer.StatusBytes);
    {
      std::lock_guard<std::mutex> lock(FStateLock);
      FLastStatus = status;
    }
    if (status.CommandFailed()) {
      TFiscalOperationResult result = MakeResult(false, status.CommandErrorText(), label, answer.Data);
      result.ErrorCode = FiscalErrorCode::DaisyCommand;
      return result;
    }
    // The transport gives each byte as the character of its code.
    for (const QString& line : rawLines) ALines.append(DaisyEncoding::Decode(line.toLatin1()));
    return MakeResult(true, QString(), label, QStringLiteral("%1 linii").arg(ALines.size()));
  });
}

// ---------------------------------------------------------------------------
// Connection
// ---------------------------------------------------------------------------

TFiscalOperationResult TDaisyFiscalDevice::Connect(const TFiscalConnectionSettings& ASettings) {
  static const QString kOperation = QStringLiteral("Connect");
  try {
    std::lock_guard<TCashRegisterLock> lock(GlobalCashRegisterLock());
    FSettings = ASettings;
    FConnected = false;
    FArticles->Invalidate();
    {
      std::lock_guard<std::mutex> vatLock(FVatLock);
      FVatRates.clear();
    }
    if (ASettings.ConnectionKind != TFiscalConnectionKind::fckSerial) {
      return MakeResult(false,
                        QStringLiteral("Casele Daisy se conectează doar prin port COM (USB / serial)."),
                        kOperation, QString());
    }
    if (FTransport) FTransport->Close();
    CreateTransport();
    QString message;
    if (!FTransport->Open(ASettings, message))
      return MakeConnectionErrorResult(message, kOperation, QString());
    FConnected = true;
    TFiscalOperationResult result = TestConnection();
    if (!result.Success) {
      FConnected = false;
      FTransport->Close();
    }
    return result;
  } catch (const std::exception& e) {
    FConnected = false;
    return MakeExceptionResult(e, kOperation);
  } catch (...) {
    FConnected = false;
    return MakeUnknownExceptionResult(kOperation);
  }
}

TFiscalOperationResult TDaisyFiscalDevice::Disconnect() {
  static const QString kOperation = QStringLiteral("Disconnect");
  return Guarded(kOperation, [&] {
    if (FTransport) FTransport->Close();
    FConnected = false;
    return MakeResult(true, QString(), kOperation, QStringLiteral("OK"));
  });
}

TFiscalOperationResult TDaisyFiscalDevice::TestConnection() {
  if (!FConnected) return MakeNotConnectedResult(QStringLiteral("TestConnection"));
  TFiscalBasicInfo info;
  return ReadDeviceInfo(info);
}

TFiscalOperationResult TDaisyFiscalDevice::SetFiscalPrintingStyle(bool /*APostponedPrinting*/) {
  return MakeResult(true, QString(), QStringLiteral("SetFiscalPrintingStyle"), QString());
}

TFiscalCommErrorKind TDaisyFiscalDevice::ClassifyCommError(const TFiscalOperationResult& AResult) {
  struct Row {
    QLatin1StringView code;
    TFiscalCommErrorKind kind;
  };
  static constexpr Row kRows[] = {
      {FiscalErrorCode::PortBusy, TFiscalCommErrorKind::cekPortBusy},
      {FiscalErrorCode::PortMissing, TFiscalCommErrorKind::cekPortMissing},
      {FiscalErrorCode::NoConnection, TFiscalCommErrorKind::cekNoConnection},
      {FiscalErrorCode::PortDenied, TFiscalCommErrorKind::cekNoConnection},
      {FiscalErrorCode::NoResponse, TFiscalCommErrorKind::cekWrongMode},
      {FiscalErrorCode::DaisyWrongMode, TFiscalCommErrorKind::cekWrongMode},
      {FiscalErrorCode::DaisyNoPaper, TFiscalCommErrorKind::cekNoPaper},
  };
  const QString code = TrimLow(AResult.ErrorCode);
  for (const Row& row : kRows)
    if (code == row.code) return row.kind;
  return TFiscalCommErrorKind::cekOther;
}

TFiscalOperationResult TDaisyFiscalDevice::UserFixableError(const QString& AErrorMessage,
                                                            TFiscalUserFixableError& AError) {
  struct Row {
    const char* contains;
    const char* title;
    const char* description;
  };
  static constexpr Row kRows[] = {
      {"Lipsa hartie", "Lipsa hartie",
       "Casa de marcat nu are hârtie. Înlocuiți rola și apăsați tasta C pe casă."},
      {"modul PC", "Casa nu este în modul PC",
       "Casa de marcat nu este în modul PC. Apăsați tasta M până ajungeți la PC, apoi tasta 9 și "
       "CLK."},
      {"raportul Z", "Raport Z necesar",
       "Casa de marcat cere raport Z înainte de alte bonuri fiscale."},
  };
  AError = TFiscalUserFixableError();
  for (const Row& row : kRows) {
    if (AErrorMessage.contains(QString::fromUtf8(row.contains), Qt::CaseInsensitive)) {
      AError.Matched = true;
      AError.Title = QString::fromUtf8(row.title);
      AError.Description = QString::fromUtf8(row.description);
      break;
    }
  }
  // A receipt file the register refused by its state before anything of it
  // went out: held, the register's own words told.
  if (!AError.Matched) {
    const QString words = DaisyStateRefusalWords(AErrorMessage);
    if (!words.isEmpty()) {
      AError.Matched = true;
      AError.Title = QStringLiteral("Casa de marcat refuză bonul deocamdată");
      AError.Description = QStringLiteral("Casa de marcat a răspuns: ") + words +
                           QStringLiteral(". Bonul așteaptă și se trimite din nou când casa îl acceptă.");
    }
  }
  return MakeResult(true, QString(), QStringLiteral("UserFixableError"), QString());
}

QString TDaisyFiscalDevice::GetDeviceName() { return QStringLiteral("Daisy"); }

TFiscalDeviceKind TDaisyFiscalDevice::GetDeviceKind() { return TFiscalDeviceKind::fdkDaisy; }
