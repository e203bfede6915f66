// The Datecs device's receipt work: the receipt-file processor and the
// journal reader it lends its services to, the VAT information kept between
// receipts so that lines can be checked without the device, and the two
// readings of error results for the user interface.
#include <algorithm>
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
    {
      std::lock_guard<std::mutex> guard(FStateLock);
      processor->SetAttemptSteps(FAttemptSteps);
    }
    // A refusal for a state the user can fix (paper, cover, a Z report
    // due) is the device's state, not the file's content.
    processor->SetNamesAFault([this](const QString& AMessage) {
      TFiscalUserFixableError fixable;
      return UserFixableError(AMessage, fixable).Success && fixable.Matched;
    });
    try {
      return processor->ProcessFile(AFilePath, AInfo);
    } catch (...) {
      raised = true;
      throw;
    }
  });
  // The processor stopped by an error thrown inside it told its outcome;
  // the error's message is the answer's.
  if (raised && !AInfo.Ok) AInfo.ErrorMessage = result.ErrorMessage;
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

QString MoneyText(const TCurrency& AValue) { return QString::number(AValue.ToDouble(), 'f', 2); }

// A read's figures for the log.
QString ReadText(const TClosedReceiptRead& ARead) {
  QString text = ARead.Sales >= 0 ? QStringLiteral("%1 vanzari").arg(ARead.Sales) : QStringLiteral("vanzari necitite");
  if (!ARead.SaleNames.isEmpty()) text += QStringLiteral(" (") + ARead.SaleNames.join(QStringLiteral(", ")) + QLatin1Char(')');
  return text + QStringLiteral(", ") + (ARead.Amount ? MoneyText(*ARead.Amount) : QStringLiteral("fara total"));
}

}  // namespace

TDatecsFiscalDevice::TFirstReceiptAfter TDatecsFiscalDevice::ReadFirstReceiptAfter(
    const TFiscalLastReceiptInfo& ABefore, const TFiscalLastReceiptInfo& ANow, const TDatecsReceiptStatus* ALast,
    const TReceiptFileFigures& AFile, int ASalesSent) {
  TFirstReceiptAfter out;
  const bool documentsKnown = ABefore.TotalDocumentCounter >= 0 && ANow.TotalDocumentCounter >= 0;
  // 76 tells of the last receipt: the first after the send when it is the
  // only receipt since and nothing else took a document number (a receipt
  // voided at the till may have).
  if (ALast && !ALast->Open && ANow.LastReceiptNumber == ABefore.LastReceiptNumber + 1 &&
      ALast->Receipt == ANow.LastReceiptNumber && !ALast->Amount.IsZero() &&
      (!documentsKnown || ANow.TotalDocumentCounter == ABefore.TotalDocumentCounter + 1)) {
    out.Found = true;
    out.Receipt.Amount = ALast->Amount;
    out.Receipt.Sales = ALast->Sales;
    out.Numbers = ANow;
    if (ALast->Document > 0) out.Numbers.TotalDocumentCounter = ALast->Document;
    out.Read = QStringLiteral("76, bonul %1 (documentul %2): ")
                   .arg(out.Numbers.LastReceiptNumber)
                   .arg(out.Numbers.TotalDocumentCounter) +
               ReadText(out.Receipt);
    return out;
  }
  // Else the journal, document by document from the first after the send.
  if (!documentsKnown) {
    out.Read = QStringLiteral("jurnal: contorul de documente nu a putut fi citit");
    return out;
  }
  const int first = ABefore.TotalDocumentCounter + 1;
  const int last = ANow.TotalDocumentCounter;
  if (last < first) {
    out.Read = QStringLiteral("jurnal: niciun document dupa %1").arg(ABefore.TotalDocumentCounter);
    return out;
  }
  if (last - first + 1 > kFirstReceiptDocumentLimit) {
    out.Read = QStringLiteral("jurnal: %1 documente dupa trimitere, prea multe de citit").arg(last - first + 1);
    return out;
  }
  std::unique_ptr<TDatecsEJournalReader> reader = CreateEJournalReader();
  for (int document = first; document <= last; ++document) {
    QString text;
    const TFiscalOperationResult r = reader->ReadDocumentText(document, TDatecsEJournalReader::kDocAny, text);
    if (!r.Success) {
      // Read once per look: a register that did not answer, or refused,
      // is asked again at a later look.
      const QString code = r.ErrorCode.trimmed();
      if (IsDatecsErrorNumber(code)) {
        out.ReadState = TFirstReceiptRead::frdRefused;
        out.Refusal = code;
      } else {
        out.ReadState = TFirstReceiptRead::frdNoAnswer;
      }
      out.Read += QStringLiteral("jurnal: documentul %1 nu poate fi citit (%2)")
                     .arg(QString::number(document), r.ErrorMessage.simplified());
      return out;
    }
    const TDatecsReceiptCopy copy = TDatecsEJournalReader::ReadReceiptCopy(text, AFile.TextLines);
    // The first document after the counters a fiscal receipt voided: the
    // attempt's own, where the counters begin at its open, whatever the
    // cashier sold on it before voiding it. One whose sales begin otherwise
    // than the attempt's (a receipt voided at the till, or by the program
    // before its open, where the counters begin at the send) is not, unless
    // what the attempt sent is not known (VoidedFirstMayBeAttempts). The
    // first receipt closed after it is read as well: where the attempt's
    // open is not known to stand right before the void, that one tells.
    if (document == first && copy.Fiscal && copy.Voided &&
        VoidedFirstMayBeAttempts(copy.SaleNames, AFile, ASalesSent)) {
      out.FirstVoided = true;
      out.VoidWithFileSales =
          out.VoidWithFileSales || (!copy.SaleNames.isEmpty() && SalesBeginWithSent(copy.SaleNames, AFile, ASalesSent));
      out.Read = QStringLiteral("jurnal, documentul %1: bon fiscal anulat; ").arg(document);
      continue;
    }
    // Wherever it stands, a void of the file's first sales before the first
    // receipt closed: where the attempt's place is not known, it may be its
    // own receipt, the goods then rung again by hand.
    if (copy.Fiscal && copy.Voided && !copy.SaleNames.isEmpty() &&
        SalesBeginWithSent(copy.SaleNames, AFile, ASalesSent)) {
      out.VoidWithFileSales = true;
      out.Read += QStringLiteral("jurnal, documentul %1: bon fiscal anulat cu vanzarile fisierului; ").arg(document);
      continue;
    }
    // A document of another kind, or a receipt voided (it issued nothing).
    if (!copy.Fiscal || copy.Voided) continue;
    out.Found = true;
    out.Receipt.Amount = copy.Total;
    // A fiscal receipt has a sale on it: a copy in which none reads as one
    // is printed otherwise than read here, and tells its amount only.
    if (copy.Sales > 0) {
      out.Receipt.Sales = copy.Sales;
      out.Receipt.SaleNames = copy.SaleNames;
    }
    out.Numbers = ANow;
    out.Numbers.LastReceiptNumber = copy.Receipt > 0 ? copy.Receipt : ABefore.LastReceiptNumber + 1;
    out.Numbers.TotalDocumentCounter = document;
    out.Read += QStringLiteral("jurnal, documentul %1: bonul %2, ").arg(document).arg(out.Numbers.LastReceiptNumber) +
                ReadText(out.Receipt);
    return out;
  }
  out.Read += QStringLiteral("jurnal: niciun bon fiscal in documentele %1-%2").arg(first).arg(last);
  return out;
}

TFiscalOperationResult TDatecsFiscalDevice::CheckLastReceipt(const QString& AFilePath,
                                                             const TFiscalLastReceiptInfo& ABefore,
                                                             int ASalesSent, TLastReceiptFacts& AFacts) {
  static const QString kOperation = QStringLiteral("CheckLastReceipt");
  // The printer's protocol does not say whether a receipt cancelled (60)
  // takes a document number of its own: voids are never told to take one
  // (VoidsTakeDocument), so the document counter alone never names a
  // receipt whose journal cannot be read.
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
    const TFiscalLastReceiptInfo now = AFacts.Now;
    // Receipts closed since the send, on the same Z: the first of them is
    // the attempt's, if it issued one. A Z between tells enough.
    const bool sameZ = now.LastZReportNumber == ABefore.LastZReportNumber;
    const int more = sameZ ? now.LastReceiptNumber - ABefore.LastReceiptNumber : 0;
    // No receipt closed since the send, and yet documents: a receipt voided
    // (where a void takes a number; elsewhere the journal keeps no trace of
    // it), a non-fiscal one, cash.
    const bool documentsSince = sameZ && more <= 0 && ABefore.TotalDocumentCounter >= 0 &&
                                now.TotalDocumentCounter > ABefore.TotalDocumentCounter;
    // A file without a sale (a report, cash in or out, a non-fiscal
    // document) moves no receipt counter, nor does such a document of a
    // file beside its receipt.
    TReceiptFileFigures file;
    QString fileError;
    const bool converted = !AFilePath.isEmpty() && processor->FileFigures(AFilePath, file, fileError);
    StoreVatCache(*processor);
    AFacts.FileIssuesNoReceipt = converted && (file.TotalSales() == 0 || file.UncountedDocument);
    QStringList read;
    if (documentsSince && converted) {
      // The journal tells whether one of them is the attempt's receipt, or
      // the file's sales, voided.
      const TFirstReceiptAfter voids = ReadFirstReceiptAfter(ABefore, now, nullptr, file, ASalesSent);
      AFacts.FirstDocumentVoided = voids.FirstVoided;
      AFacts.VoidWithFileSales = voids.VoidWithFileSales;
      AFacts.FirstRead = voids.ReadState;
      AFacts.FirstReadRefusal = voids.Refusal;
      read.append(voids.Read);
    }
    if (more <= 0 && !AFacts.ReceiptOpen) {
      AFacts.Read = read.join(QStringLiteral("; "));
      return PlainResult(true, QString(), kOperation,
                         AFacts.Read.isEmpty() ? QStringLiteral("no new receipt") : AFacts.Read);
    }
    // 76 tells of the receipt open now, or else of the last one closed.
    TDatecsReceiptStatus status;
    QString statusError;
    const bool statusRead = processor->ReadReceiptStatus(status, statusError);
    const bool statusUnanswered = !statusRead && !IsDatecsErrorNumber(processor->LastErrorCode());
    if (AFacts.ReceiptOpen && statusRead && status.Open) {
      // The status and 76 agree that a receipt is open.
      read.append(QStringLiteral("bon deschis: %1 vanzari, %2").arg(status.Sales).arg(MoneyText(status.Amount)));
      AFacts.OpenEmpty = status.Sales == 0 && status.Amount.IsZero();
      AFacts.OpenSales = status.Sales;
      AFacts.OpenAmount = status.Amount;
      if (converted)
        AFacts.OpenOwner =
            OwnerOfOpenReceipt(TOpenReceiptRead{status.Sales, status.Amount, {}, status.Document}, file,
                               ASalesSent, ABefore);
    }
    if (more > 0 && converted) {
      if (statusUnanswered && !AFacts.ReceiptOpen) return PlainResult(false, statusError, kOperation, statusError);
      const bool last = statusRead && !status.Open && !AFacts.ReceiptOpen;
      TFirstReceiptAfter first = ReadFirstReceiptAfter(ABefore, now, last ? &status : nullptr, file, ASalesSent);
      AFacts.FirstDocumentVoided = first.FirstVoided;
      AFacts.VoidWithFileSales = first.VoidWithFileSales;
      AFacts.FirstRead = first.ReadState;
      AFacts.FirstReadRefusal = first.Refusal;
      const int sent = ASalesSent < 0 ? file.TotalSales() : std::min(ASalesSent, file.TotalSales());
      // 76 tells a count and no names (a journal copy tells both, or no
      // count): a receipt of the file's count and amount may be a hand
      // receipt of the same total, and one of more sales than were sent the
      // program's own, sold on at the till. Its journal copy tells by the
      // names; where the copy cannot be read, or counts otherwise than 76
      // (76 decides the count), whose it is cannot be told.
      const bool wholeFilesFigures = !file.Steps.empty() && first.Receipt.Sales == file.TotalSales() &&
                                     first.Receipt.Amount && *first.Receipt.Amount == file.Steps.back().Amount;
      bool unconfirmed = false;
      if (first.Found && first.Receipt.Sales >= 0 && first.Receipt.SaleNames.isEmpty() && !file.SaleNames.isEmpty() &&
          (wholeFilesFigures || (sent > 0 && first.Receipt.Sales > sent))) {
        const TFirstReceiptAfter copy = ReadFirstReceiptAfter(ABefore, now, nullptr, file, ASalesSent);
        AFacts.VoidWithFileSales = AFacts.VoidWithFileSales || copy.VoidWithFileSales;
        if (copy.Found && !copy.Receipt.SaleNames.isEmpty() && copy.Receipt.Sales == first.Receipt.Sales) {
          first.Receipt = copy.Receipt;
          first.Numbers = copy.Numbers;
        } else {
          unconfirmed = wholeFilesFigures;
          // Only a read that failed can tell more at a later look.
          if (unconfirmed) {
            AFacts.FirstRead = copy.ReadState;
            AFacts.FirstReadRefusal = copy.Refusal;
          }
        }
        first.Read += QStringLiteral("; ") + copy.Read;
      }
      if (first.Found) {
        AFacts.First =
            unconfirmed ? TFirstReceiptMatch::frmCannotTell : MatchClosedReceipt(first.Receipt, file, ASalesSent);
        AFacts.FirstNumbers = first.Numbers;
      }
      read.append(first.Read);
    }
    AFacts.Read = read.join(QStringLiteral("; "));
    return PlainResult(true, QString(), kOperation,
                       converted ? AFacts.Read : QStringLiteral("file: ") + fileError);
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
      // A refusal whose status bytes show a fault of the register itself
      // (the processor says it after the device's message).
      {{"Eroare mecanism printare", nullptr, nullptr, nullptr, nullptr},
       "Eroare mecanism printare",
       "Mecanismul de printare al imprimantei fiscale semnalează o eroare. Verificați imprimanta; bonul se trimite "
       "după ce eroarea dispare."},
      {{"Jurnalul electronic este PLIN", nullptr, nullptr, nullptr, nullptr},
       "Jurnal electronic plin",
       "Jurnalul electronic al casei de marcat este plin. Chemați service-ul casei de marcat."},
      {{"Memoria fiscala este PLINA", "Memoria fiscala este defecta", nullptr, nullptr, nullptr},
       "Memorie fiscală",
       "Memoria fiscală a casei de marcat este plină sau defectă. Chemați service-ul casei de marcat."},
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
