// The Datecs device's receipt work: the receipt-file processor and the
// journal reader it lends its services to, the VAT information kept between
// receipts so that lines can be checked without the device, and the two
// readings of error results for the user interface.
#include <memory>

#include "app/devices/datecs/datecs_ejournal_reader.h"
#include "app/devices/datecs/datecs_error_codes.h"
#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/devices/datecs/datecs_receipt_processor.h"
#include "app/devices/datecs/datecs_status.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "app/foundation/windows_1250.h"

QString DatecsPrintableFrame(const QString& AFrame) {
  QString out;
  const QByteArray bytes = ToWindows1250(AFrame);
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x09)
      out += QStringLiteral("<TAB>");
    else if (b == 0x0A)
      out += QStringLiteral("<LF>");
    else if (b == 0x0D)
      out += QStringLiteral("<CR>");
    else if (b >= 0x20 && b <= 0x7E)
      out += QLatin1Char(static_cast<char>(b));
    else
      out += QStringLiteral("<%1>").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  }
  return out;
}

TSettingsStore& TDatecsFiscalDevice::Store() const { return FStore ? *FStore : ::Settings(); }

// ---- the helpers the device lends its services to ------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::ReceiptCommand(int ACommandCode, const QStringList& AParams,
                                                           TDatecsAnswer& AAnswer) {
  TFiscalOperationResult r = ExecuteCommand(ACommandCode, AParams, AAnswer);
  if (r.Success) return r;
  const QString old = r.ErrorMessage.trimmed();
  QString message = old.isEmpty()
                        ? QStringLiteral("Datecs command %1 failed without printer error text.").arg(ACommandCode)
                        : QStringLiteral("Datecs command %1 failed.").arg(ACommandCode) + kCrLf + old;
  const QString code = r.ErrorCode.trimmed();
  if (!code.isEmpty() && code != QLatin1StringView("0")) {
    // Only a device error number has a text of the device's own; a word of
    // the driver ("NO_RESPONSE") is not asked of a device that just failed.
    const QString codeText =
        (IsDatecsErrorNumber(code) ? DatecsErrorMessage(code) : DatecsErrorCodeMessage(code)).trimmed();
    if (!codeText.isEmpty() && !message.contains(codeText, Qt::CaseInsensitive))
      message = codeText + kCrLf + message;
  }
  if (!r.RawRequest.trimmed().isEmpty())
    message += kCrLf + QStringLiteral("Request: ") + DatecsPrintableFrame(r.RawRequest);
  if (!r.RawResponse.trimmed().isEmpty())
    message += kCrLf + QStringLiteral("Response: ") + DatecsPrintableFrame(r.RawResponse);
  r.ErrorMessage = message;
  return r;
}

std::unique_ptr<TDatecsReceiptFileProcessor> TDatecsFiscalDevice::CreateReceiptProcessor() {
  QString password;
  {
    std::lock_guard<std::mutex> guard(FStateLock);
    password = FOperatorPassword;
  }
  return std::make_unique<TDatecsReceiptFileProcessor>(
      [this](int ACommand, const QStringList& AParams, TDatecsAnswer& AAnswer) {
        return ReceiptCommand(ACommand, AParams, AAnswer);
      },
      [this](TFiscalLastReceiptInfo& AInfo) { return GetLastReceiptAndZNumber(AInfo); },
      [this] { return CancelRequested(); }, password, Store(), TDatecsQRTiming{FSeams.NowMs, FSeams.SleepMs});
}

std::unique_ptr<TDatecsEJournalReader> TDatecsFiscalDevice::CreateEJournalReader() {
  auto reader = std::make_unique<TDatecsEJournalReader>(
      [this](int ACommand, const QStringList& AParams, TDatecsAnswer& AAnswer) {
        return ExecuteCommand(ACommand, AParams, AAnswer);
      },
      [](const QDateTime& AValue) { return FormatJournalDateTime(AValue); },
      [](const QString& AText, int& AValue) { return TryParseDatecsInteger(AText, AValue); },
      [this] { return FConnected.load(); },
      [this] { return CancelRequested() || FInterrupts.EJReadYieldRequested(); });
  reader->SetRecoverMissingFromZ(FInterrupts.BackgroundEJReadDepth() > 0);
  return reader;
}

// ---- the VAT information ----------------------------------------------------------------

void TDatecsFiscalDevice::InvalidateVatCache() {
  std::lock_guard<std::mutex> guard(FVatLock);
  FVatValid = false;
}

void TDatecsFiscalDevice::StoreVatCache(const TDatecsReceiptFileProcessor& AProcessor) {
  bool registered = false;
  std::vector<double> rates;
  if (!AProcessor.TryGetVatInfo(registered, rates)) return;
  std::lock_guard<std::mutex> guard(FVatLock);
  FVatRegistered = registered;
  FVatRates = std::move(rates);
  FVatValid = true;
}

bool TDatecsFiscalDevice::ApplyVatCache(TDatecsReceiptFileProcessor& AProcessor) {
  bool registered = false;
  std::vector<double> rates;
  {
    std::lock_guard<std::mutex> guard(FVatLock);
    if (!FVatValid) return false;
    registered = FVatRegistered;
    rates = FVatRates;
  }
  AProcessor.SetVatInfo(registered, rates);
  return true;
}

void TDatecsFiscalDevice::ReloadVatCache() {
  try {
    std::unique_ptr<TDatecsReceiptFileProcessor> processor = CreateReceiptProcessor();
    QString error;
    if (processor->LoadVatInfo(error))
      StoreVatCache(*processor);
    else
      InvalidateVatCache();
  } catch (...) {
    InvalidateVatCache();
  }
}

bool TDatecsFiscalDevice::VatCacheValid() const {
  std::lock_guard<std::mutex> guard(FVatLock);
  return FVatValid;
}

// ---- receipts -----------------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::ProcessReceiptFile(const QString& AFilePath,
                                                              TFiscalReceiptProcessInfo& AInfo) {
  static const QString kOperation = QStringLiteral("ProcessReceiptFile");
  AInfo = TFiscalReceiptProcessInfo();
  // Nothing of the receipt went out until the processor tells otherwise.
  AInfo.Stage = TReceiptAttemptStage::rasNothing;
  // No lock of its own: the folder scanner holds the device lock around the
  // whole file, and each command takes it again.
  std::unique_ptr<TDatecsReceiptFileProcessor> processor;
  bool raised = false;
  TFiscalOperationResult result = Guarded(kOperation, false, [&] {
    processor = CreateReceiptProcessor();
    try {
      return processor->ProcessFile(AFilePath, AInfo);
    } catch (...) {
      raised = true;
      throw;
    }
  });
  if (raised && !AInfo.Ok) {
    // Whatever the processor sent before it stopped stays on the device,
    // the close perhaps included: not a failure to send again unseen.
    AInfo.OutcomeUnknown = true;
    AInfo.ErrorMessage = result.ErrorMessage;
  }
  if (!result.Success && !AInfo.Ok && AInfo.ErrorMessage.isEmpty()) AInfo.ErrorMessage = result.ErrorMessage;
  if (processor) StoreVatCache(*processor);
  return result;
}

TFiscalOperationResult TDatecsFiscalDevice::ValidateReceiptLines(const QStringList& ALines) {
  static const QString kOperation = QStringLiteral("ValidateReceiptLines");
  return Guarded(kOperation, false, [&] {
    std::unique_ptr<TDatecsReceiptFileProcessor> processor = CreateReceiptProcessor();
    QString message;
    bool conversionError = false;
    bool valid = false;
    if (ApplyVatCache(*processor)) {
      valid = processor->ValidateLines(ALines, message, conversionError);
    } else {
      TCashRegisterLock& lock = GlobalCashRegisterLock();
      std::uint32_t slept = 0;
      while (!lock.TryAcquire()) {
        if (slept >= kValidateLockWaitMs)
          return PlainResult(false, QStringLiteral("Casa de marcat este ocupată, bonul nu a putut fi verificat."),
                             kOperation, QString());
        FSeams.SleepMs(kValidateLockPollMs);
        slept += kValidateLockPollMs;
      }
      std::lock_guard<TCashRegisterLock> held(lock, std::adopt_lock);
      valid = processor->ValidateLines(ALines, message, conversionError);
      StoreVatCache(*processor);
    }
    if (valid) return PlainResult(true, QString(), kOperation, QString());
    TFiscalOperationResult r = PlainResult(false, message, kOperation, QString());
    if (conversionError) r.ErrorCode = FiscalErrorCode::InvalidReceipt;
    return r;
  });
}

// ---- reading error results -----------------------------------------------------------

TFiscalCommErrorKind TDatecsFiscalDevice::ClassifyCommError(const TFiscalOperationResult& AResult) {
  const QString code = AResult.ErrorCode.trimmed();
  if (code == FiscalErrorCode::PortBusy) return TFiscalCommErrorKind::cekPortBusy;
  if (code == FiscalErrorCode::PortMissing) return TFiscalCommErrorKind::cekPortMissing;
  if (code == FiscalErrorCode::NoConnection || code == FiscalErrorCode::PortDenied)
    return TFiscalCommErrorKind::cekNoConnection;
  if (code == FiscalErrorCode::NoResponse) return TFiscalCommErrorKind::cekWrongMode;
  if (code == FiscalErrorCode::DatecsNoPaper) return TFiscalCommErrorKind::cekNoPaper;
  if (code == FiscalErrorCode::DatecsWrongMode) return TFiscalCommErrorKind::cekWrongMode;
  if (AResult.ErrorMessage.contains(QLatin1StringView("Lipsa hartie"), Qt::CaseInsensitive))
    return TFiscalCommErrorKind::cekNoPaper;
  return TFiscalCommErrorKind::cekOther;
}

// ---- the last receipt -------------------------------------------------------------------

namespace {

// Whether a receipt open on the device, with its sales count and amount
// (76), is what the program sent of the file: the file's receipt after some
// command of it, the last one sent perhaps carried out with its answer lost.
// The amount may differ only by what the device rounds otherwise (0.01 a
// percent line or group under a percent subtotal).
TOpenReceiptOwner OwnerOfOpenReceipt(int ASales, const TCurrency& AAmount, const TDatecsFileFigures& AFigures) {
  const std::int64_t cent = TCurrency::kUnitsPerOne / 100;
  for (const TDatecsFileFigures::TStep& step : AFigures.Steps) {
    if (step.Sales != ASales) continue;
    const TCurrency allowance = TCurrency::FromUnits(cent * (step.PercentLines + step.PercentSubtotalGroups));
    const TCurrency difference = AAmount > step.Amount ? AAmount - step.Amount : step.Amount - AAmount;
    if (!(difference > allowance)) return TOpenReceiptOwner::oroOwn;
  }
  return TOpenReceiptOwner::oroOther;
}

QString MoneyText(const TCurrency& AValue) { return QString::number(AValue.ToDouble(), 'f', 2); }

}  // namespace

TFiscalOperationResult TDatecsFiscalDevice::CheckLastReceipt(const QString& AFilePath,
                                                             const TFiscalLastReceiptInfo& ABefore,
                                                             int ASalesSent, TLastReceiptFacts& AFacts) {
  static const QString kOperation = QStringLiteral("CheckLastReceipt");
  AFacts = TLastReceiptFacts();
  return Guarded(kOperation, true, [&]() -> TFiscalOperationResult {
    TFiscalOperationResult r = GetLastReceiptAndZNumber(AFacts.Now);
    if (!r.Success) return r;
    std::unique_ptr<TDatecsReceiptFileProcessor> processor = CreateReceiptProcessor();
    ApplyVatCache(*processor);
    TDatecsAnswer answer;
    r = ReceiptCommand(123, {QStringLiteral("1")}, answer);
    if (!r.Success) return r;
    AFacts.ReceiptOpen = ParseDatecsStatus(answer.StatusString).FiscalReceiptOpened;
    const bool moved = AFacts.Now.LastReceiptNumber != ABefore.LastReceiptNumber ||
                       AFacts.Now.LastZReportNumber != ABefore.LastZReportNumber;
    if (!moved && !AFacts.ReceiptOpen)
      return PlainResult(true, QString(), kOperation, QStringLiteral("no new receipt"));
    // 76 tells of the receipt open now, or else of the last one closed. A
    // read that fails tells nothing of an open receipt; of the last closed
    // one, the check is asked again later.
    bool open = false;
    int sales = 0;
    TCurrency amount;
    QString error;
    if (!processor->ReadReceiptStatus(open, sales, amount, error))
      return PlainResult(AFacts.ReceiptOpen, AFacts.ReceiptOpen ? QString() : error, kOperation, error);
    TDatecsFileFigures figures;
    const bool converted = processor->FileFigures(AFilePath, figures, error);
    StoreVatCache(*processor);
    if (!converted) return PlainResult(true, QString(), kOperation, error);
    if (AFacts.ReceiptOpen) {
      // The status and 76 must agree that a receipt is open.
      if (open) AFacts.OpenOwner = OwnerOfOpenReceipt(sales, amount, figures);
      return PlainResult(true, QString(), kOperation,
                         QStringLiteral("open: %1 sales, %2").arg(sales).arg(MoneyText(amount)));
    }
    if (open) return PlainResult(true, QString(), kOperation, QStringLiteral("open"));
    TReceiptFileFigures file;
    for (const TDatecsFileFigures::TStep& step : figures.Steps)
      file.Steps.push_back({step.Sales, step.Amount,
                            ReceiptRoundingAllowance(step.PercentLines, step.PercentSubtotalGroups)});
    TClosedReceiptRead read;
    read.Amount = amount;
    AFacts.First = MatchClosedReceipt(read, file, ASalesSent);
    return PlainResult(true, QString(), kOperation,
                       QStringLiteral("last receipt %1, file %2").arg(MoneyText(amount), MoneyText(figures.Total)));
  });
}

TFiscalOperationResult TDatecsFiscalDevice::CancelOpenReceipt() {
  static const QString kOperation = QStringLiteral("CancelOpenReceipt");
  return Guarded(kOperation, true, [&]() -> TFiscalOperationResult {
    std::unique_ptr<TDatecsReceiptFileProcessor> processor = CreateReceiptProcessor();
    QString error;
    if (processor->CancelOpenDocuments(error)) return PlainResult(true, QString(), kOperation, QString());
    return PlainResult(false, error, kOperation, QString());
  });
}

// ---- readings of error results -------------------------------------------------------------

TFiscalOperationResult TDatecsFiscalDevice::UserFixableError(const QString& AErrorMessage,
                                                            TFiscalUserFixableError& AError) {
  struct Rule {
    const char* marks[5];  // unused places null
    const char* title;
    const char* description;
  };
  static const Rule kRules[] = {
      {{"Lipsa hartie", nullptr, nullptr, nullptr, nullptr},
       "Lipsa hartie",
       "Imprimanta fiscala nu are hârtie. Înlocuiți rola și confirmați din casă."},
      // The device's own refusal of a receipt command, by its code or its
      // table text.
      {{"Capacul este deschis", "Error Code (-112007)", "Capac deschis", nullptr, nullptr},
       "Capac deschis",
       "Capacul imprimantei fiscale este deschis. Închideți capacul și reluați."},
      {{"Depășire 24h", "ultimul Z", "raportul Z", "Error Code (-111024)", "24 ore fara Raport Z"},
       "Raport Z necesar",
       "Casa de marcat cere raport Z înainte de alte bonuri fiscale."},
  };
  AError = TFiscalUserFixableError();
  for (const Rule& rule : kRules) {
    for (const char* mark : rule.marks) {
      if (mark == nullptr || !AErrorMessage.contains(QString::fromUtf8(mark), Qt::CaseInsensitive)) continue;
      AError.Matched = true;
      AError.Title = QString::fromUtf8(rule.title);
      AError.Description = QString::fromUtf8(rule.description);
      return PlainResult(true, QString(), QString(), QString());
    }
  }
  return PlainResult(true, QString(), QString(), QString());
}
