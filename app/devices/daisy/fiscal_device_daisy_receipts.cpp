// The Daisy device's receipt entry points: printing a receipt file,
// checking receipt lines, and readying the article cache.
#include <QStringList>

#include <mutex>
#include <optional>

#include "app/devices/daisy/daisy_file_processing.h"
#include "app/devices/daisy/daisy_receipt_copy.h"
#include "app/devices/daisy/daisy_status.h"
#include "app/devices/daisy/fiscal_device_daisy.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"

namespace {

constexpr std::uint64_t kLockPollMs = 100;
constexpr std::uint64_t kLockPollLimitMs = 10000;

// The command data as the failure message quotes them.
QString QuotedData(std::uint8_t ACommand, const QString& AData) {
  QString data = DaisyCommandLabel(ACommand, AData);
  data.remove(0, QStringLiteral("CMD %1 ").arg(ACommand).size());
  data.replace(QLatin1Char('\t'), QLatin1String("<TAB>"));
  data.replace(QLatin1Char('\n'), QLatin1String("<LF>"));
  return data;
}

// The register's refusal of a command, the same every time it is met
// again: its error number, else the text of the status that refused it,
// else the result's code.
QString DaisyRefusalOf(const TFiscalOperationResult& AResult, const TDaisyStatus& AStatus) {
  if (AStatus.ErrorNumber != 0) return QString::number(AStatus.ErrorNumber);
  const QString text = AStatus.CommandErrorText();
  if (!text.isEmpty()) return text;
  return AResult.ErrorCode.isEmpty() ? AResult.ErrorMessage : AResult.ErrorCode;
}

}  // namespace

std::unique_ptr<TDaisyReceiptFileProcessor> TDaisyFiscalDevice::CreateReceiptProcessor() {
  TDaisyExecuteFunc execute = [this](std::uint8_t ACommand, const QString& AData,
                                     TDaisyAnswer& AAnswer) {
    TFiscalOperationResult result = ExecuteCommand(ACommand, AData, true, AAnswer);
    if (!result.Success) {
      result.ErrorMessage = result.ErrorMessage + QStringLiteral("\r\nComanda %1: ").arg(ACommand) +
                            QuotedData(ACommand, AData) + QStringLiteral("\r\nRăspuns: ") +
                            result.RawResponse;
    }
    return result;
  };
  TDaisyGetLastReceiptInfoFunc lastReceipt = [this](TFiscalLastReceiptInfo& AInfo) {
    return GetLastReceiptAndZNumber(AInfo);
  };
  std::unique_ptr<TDaisyReceiptFileProcessor> processor;
  if (FStore) {
    processor = std::make_unique<TDaisyReceiptFileProcessor>(
        *FStore, std::move(execute), std::move(lastReceipt), FArticles.get(),
        FSettings.OperatorPassword);
  } else {
    processor = std::make_unique<TDaisyReceiptFileProcessor>(
        std::move(execute), std::move(lastReceipt), FArticles.get(), FSettings.OperatorPassword);
  }
  processor->SetSettingsStore(FStore);
  std::lock_guard<std::mutex> lock(FVatLock);
  if (FVatRates.size() == 4) processor->SetVatRates(FVatRates);
  return processor;
}

TFiscalOperationResult TDaisyFiscalDevice::ProcessReceiptFile(const QString& AFilePath,
                                                              TFiscalReceiptProcessInfo& AInfo) {
  static const QString kOperation = QStringLiteral("ProcessReceiptFile");
  AInfo = TFiscalReceiptProcessInfo();
  // Nothing of the receipt went out until the processor tells otherwise.
  AInfo.Stage = TReceiptAttemptStage::rasNothing;
  std::unique_ptr<TDaisyReceiptFileProcessor> processor;
  bool raised = true;
  TFiscalOperationResult result = Guarded(kOperation, [&]() -> TFiscalOperationResult {
    FCheckedSince.reset();
    processor = CreateReceiptProcessor();
    {
      std::lock_guard<std::mutex> lock(FStateLock);
      processor->SetAttemptSteps(FAttemptSteps);
    }
    TFiscalOperationResult r = processor->ProcessFile(AFilePath, AInfo);
    raised = false;
    return r;
  });
  if (!result.Success && !AInfo.Ok) {
    AInfo.ErrorMessage = result.ErrorMessage;
    // Whatever the processor sent before it stopped stays on the register:
    // not a failure to answer or to send again unseen.
    if (raised && AInfo.Stage > TReceiptAttemptStage::rasNothing) AInfo.OutcomeUnknown = true;
    // A refusal the cashier can fix (paper, the mode, a Z due) is the
    // register's state, not the file's content.
    if (AInfo.RefusedForContent) {
      TFiscalUserFixableError fixable;
      UserFixableError(AInfo.ErrorMessage, fixable);
      if (fixable.Matched) AInfo.RefusedForContent = false;
    }
  }
  if (processor) KeepVatRates(*processor);
  {
    std::lock_guard<std::mutex> lock(FStateLock);
    FStateRefusal = processor && !AInfo.Ok ? processor->StateRefusal() : QString();
    FStateRefusalAtMs = FSeams.NowMs();
  }
  return result;
}

void TDaisyFiscalDevice::KeepVatRates(const TDaisyReceiptFileProcessor& AProcessor) {
  std::vector<double> rates;
  if (!AProcessor.TryGetVatRates(rates)) return;
  std::lock_guard<std::mutex> lock(FVatLock);
  FVatRates = std::move(rates);
}

TFiscalOperationResult TDaisyFiscalDevice::ValidateReceiptLines(const QStringList& ALines) {
  static const QString kOperation = QStringLiteral("ValidateReceiptLines");
  try {
    std::unique_ptr<TDaisyReceiptFileProcessor> processor = CreateReceiptProcessor();
    std::vector<double> rates;
    QString message;
    bool conversionError = false;
    bool ok = false;
    if (processor->TryGetVatRates(rates)) {
      ok = processor->ValidateLines(ALines, message, conversionError);
    } else {
      std::unique_lock<TCashRegisterLock> deviceLock(GlobalCashRegisterLock(), std::defer_lock);
      const std::uint64_t start = FSeams.NowMs();
      while (!deviceLock.try_lock()) {
        if (FSeams.NowMs() - start >= kLockPollLimitMs) {
          return TFiscalOperationResult::Fail(
              kOperation, QString(),
              QStringLiteral("Casa de marcat este ocupată, bonul nu a putut fi verificat."));
        }
        FSeams.SleepMs(static_cast<std::uint32_t>(kLockPollMs));
      }
      ok = processor->ValidateLines(ALines, message, conversionError);
      deviceLock.unlock();
      KeepVatRates(*processor);
    }
    if (ok) return TFiscalOperationResult::Ok(kOperation);
    return TFiscalOperationResult::Fail(
        kOperation, conversionError ? QStringLiteral("INVALID_RECEIPT") : QString(), message);
  } catch (const std::exception& e) {
    return MakeExceptionResult(e, kOperation);
  }
}

TFiscalOperationResult TDaisyFiscalDevice::CheckLastReceipt(const QString& AFilePath,
                                                            const TFiscalLastReceiptInfo& ABefore,
                                                            int ASalesSent, TLastReceiptFacts& AFacts) {
  static const QString kOperation = QStringLiteral("CheckLastReceipt");
  AFacts = TLastReceiptFacts();
  std::unique_ptr<TDaisyReceiptFileProcessor> processor;
  TFiscalOperationResult result = Guarded(kOperation, [&]() -> TFiscalOperationResult {
    FCheckedSince.reset();
    TFiscalOperationResult r = GetLastReceiptAndZNumber(AFacts.Now);
    if (!r.Success) return r;
    TDaisyStatus status;
    r = ReadStatus(status);
    if (!r.Success) return r;
    AFacts.ReceiptOpen = status.FiscalReceiptOpened;
    auto told = [&](const QString& AWhy) { return MakeResult(true, QString(), kOperation, AWhy); };
    const TFiscalLastReceiptInfo& now = AFacts.Now;
    // The file as it went to the register. One without a sale (a report,
    // cash in or out, a non-fiscal document) moves no receipt counter, nor
    // does such a document of a file beside its receipt.
    processor = CreateReceiptProcessor();
    TReceiptFileFigures file;
    QString error;
    const bool converted = !AFilePath.isEmpty() && processor->FileFigures(AFilePath, file, error);
    AFacts.FileIssuesNoReceipt = converted && (file.TotalSales() == 0 || file.UncountedDocument);
    QStringList read;
    if (AFacts.ReceiptOpen) {
      // The fiscal transaction (76) tells the open receipt's sales count and
      // amount, never its sales' names. Not heard, the check fails and is
      // made again (whose the receipt is must not be guessed from half a
      // read); refused, it tells nothing.
      TDaisyAnswer answer;
      r = ExecuteCommand(76, QString(), true, answer);
      if (!r.Success && TDaisyReceiptFileProcessor::IsLinkFault(r.ErrorCode)) return r;
      const TOpenReceiptRead open = r.Success ? ReadOpenDaisyReceipt(answer.Fields()) : TOpenReceiptRead();
      if (r.Success && (open.Sales >= 0 || open.Amount))
        read.append(QStringLiteral("bon deschis: %1 vanzari, %2")
                        .arg(open.Sales)
                        .arg(open.Amount ? QString::number(open.Amount->ToDouble(), 'f', 2) : QStringLiteral("?")));
      AFacts.OpenEmpty = r.Success && open.Sales == 0 && open.Amount && open.Amount->IsZero();
      if (r.Success) {
        AFacts.OpenSales = open.Sales;
        AFacts.OpenAmount = open.Amount;
      }
      if (converted) AFacts.OpenOwner = OwnerOfOpenReceipt(open, file, ASalesSent, ABefore);
      // The receipt a cancel after this check may void.
      FCheckedSince = AFacts.Now;
      FCheckedFile.reset();
      if (converted) FCheckedFile = file;
      FCheckedSalesSent = ASalesSent;
    }
    // What was read, for the log; AWhy: why nothing more was.
    auto done = [&](const QString& AWhy) {
      AFacts.Read = read.join(QStringLiteral("; "));
      return told(AWhy.isEmpty() ? AFacts.Read : AWhy);
    };
    if (now.LastZReportNumber != ABefore.LastZReportNumber) return done(QStringLiteral("a Z report since"));
    // No receipt closed since the send, and no document either: nothing to
    // read. Documents without a receipt closed (a receipt voided, where the
    // register numbers voids; a non-fiscal one) are read as well: a void
    // among them may be the attempt's receipt, voided at the till.
    const bool documentsMoved =
        ABefore.TotalDocumentCounter >= 0 && now.TotalDocumentCounter > ABefore.TotalDocumentCounter;
    if (now.LastReceiptNumber == ABefore.LastReceiptNumber && !documentsMoved)
      return done(QStringLiteral("no new receipt"));
    // The first fiscal receipt closed after the send is found by the
    // document numbers, from the one after the send's to the last.
    if (!documentsMoved) return done(QStringLiteral("no document number"));
    if (!converted) return done(error);
    for (int number = ABefore.TotalDocumentCounter + 1; number <= now.TotalDocumentCounter; ++number) {
      TFiscalDocumentCopy copy;
      r = GetDocumentCopy(number, copy);
      if (!r.Success) {
        // Not in the journal: it cannot tell. Not heard, or refused: read
        // again at a later look (the scan thread decides when); the
        // counters were read, so the check itself stands.
        if (r.ErrorCode == QLatin1String("DOCUMENT_NOT_FOUND")) {
          read.append(QStringLiteral("documentul %1 nu este in jurnal").arg(number));
        } else if (TDaisyReceiptFileProcessor::IsLinkFault(r.ErrorCode)) {
          AFacts.FirstRead = TFirstReceiptRead::frdNoAnswer;
          read.append(QStringLiteral("jurnalul nu a raspuns la documentul %1").arg(number));
        } else {
          AFacts.FirstRead = TFirstReceiptRead::frdRefused;
          TDaisyStatus refusal;
          {
            std::lock_guard<std::mutex> lock(FStateLock);
            refusal = FLastStatus;
          }
          AFacts.FirstReadRefusal = DaisyRefusalOf(r, refusal);
          read.append(QStringLiteral("jurnalul a refuzat documentul %1 (%2)").arg(number).arg(AFacts.FirstReadRefusal));
        }
        break;
      }
      if (copy.Kind == QLatin1String("z_report")) {
        read.append(QStringLiteral("documentul %1: raport Z").arg(number));
        break;
      }
      const TDaisyReceiptCopy receipt = ReadDaisyReceiptCopy(copy.Text, file.TextLines);
      if (receipt.Kind == TDaisyReceiptCopy::TKind::rckOther) {
        read.append(QStringLiteral("documentul %1: bon nefiscal").arg(number));
        continue;
      }
      if (receipt.Kind == TDaisyReceiptCopy::TKind::rckVoided) {
        // A receipt voided issued nothing. The first document after the
        // attempt's open voided is the attempt's own receipt, voided before
        // it closed, only when its sales begin with those the attempt sent
        // (another receipt voided there tells nothing of it), or where what
        // the attempt sent is not known (VoidedFirstMayBeAttempts).
        // The first receipt closed after it is read as well: where the
        // attempt's open is not known to stand right before the void, that
        // one tells.
        read.append(QStringLiteral("documentul %1: bon anulat").arg(number));
        if (number == ABefore.TotalDocumentCounter + 1 &&
            VoidedFirstMayBeAttempts(receipt.SaleNames, file, ASalesSent))
          AFacts.FirstDocumentVoided = true;
        // Wherever it stands before that first receipt, a void of the
        // file's first sales: where the attempt's place is not known, it may
        // be the attempt's own receipt, its goods then rung again by hand.
        if (!receipt.SaleNames.isEmpty() && SalesBeginWithSent(receipt.SaleNames, file, ASalesSent)) {
          AFacts.VoidWithFileSales = true;
          read.last() += QStringLiteral(" cu vanzarile fisierului");
        }
        continue;
      }
      if (receipt.Kind == TDaisyReceiptCopy::TKind::rckUnclear) {
        read.append(QStringLiteral("documentul %1: copie necunoscuta (%2 linii TOTAL)").arg(number).arg(receipt.TotalLines));
        break;
      }
      // The first fiscal receipt after the send: the number after the
      // send's, its own document.
      TClosedReceiptRead closed;
      closed.Amount = receipt.Total;
      // A receipt is closed with a sale on it: none read tells nothing of
      // its sales.
      if (!receipt.SaleNames.isEmpty()) {
        closed.Sales = static_cast<int>(receipt.SaleNames.size());
        closed.SaleNames = receipt.SaleNames;
      }
      AFacts.First = MatchClosedReceipt(closed, file, ASalesSent);
      AFacts.FirstNumbers = TFiscalLastReceiptInfo{ABefore.LastReceiptNumber + 1, number, now.LastZReportNumber};
      read.append(QStringLiteral("copia documentului %1 (bonul %2): %3 vanzari, TOTAL %4")
                      .arg(number)
                      .arg(ABefore.LastReceiptNumber + 1)
                      .arg(receipt.SaleNames.size())
                      .arg(QString::number(receipt.Total->ToDouble(), 'f', 2)));
      break;
    }
    return done(QString());
  });
  if (processor) KeepVatRates(*processor);
  if (!result.Success) {
    FCheckedSince.reset();
    AFacts.First = TFirstReceiptMatch::frmCannotTell;
    AFacts.FirstNumbers.reset();
    AFacts.OpenOwner = TOpenReceiptOwner::oroCannotTell;
    AFacts.FirstDocumentVoided = false;
    AFacts.VoidWithFileSales = false;
  }
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::CancelOpenReceipt() {
  static const QString kOperation = QStringLiteral("CancelOpenReceipt");
  return Guarded(kOperation, [&]() -> TFiscalOperationResult {
    std::optional<TOpenReceiptSeen> seen;
    if (FCheckedSince)
      seen = TOpenReceiptSeen{.Since = *FCheckedSince, .CountersTell = true, .File = FCheckedFile,
                              .SalesSent = FCheckedSalesSent};
    FCheckedSince.reset();
    QString error;
    if (CreateReceiptProcessor()->CancelOpenDocuments(error, seen ? &*seen : nullptr))
      return TFiscalOperationResult::Ok(kOperation);
    return TFiscalOperationResult::Fail(kOperation, QString(), error);
  });
}

TFiscalOperationResult TDaisyFiscalDevice::PrepareForReceipts(QString& AMessage) {
  static const QString kOperation = QStringLiteral("PrepareForReceipts");
  AMessage.clear();
  return Guarded(kOperation, [&]() -> TFiscalOperationResult {
    if (FArticles->Loaded()) return TFiscalOperationResult::Ok(kOperation);
    QString error;
    if (!FArticles->Load(error)) return TFiscalOperationResult::Fail(kOperation, QString(), error);
    AMessage = QString::asprintf("Articole citite din casa Daisy: %d PLU-uri în %.1f s.",
                                 FArticles->PluCount(),
                                 static_cast<double>(FArticles->LoadMilliseconds()) / 1000.0);
    if (FArticles->Duplicates() > 0)
      AMessage += QString::asprintf(" %d denumiri duplicate (se folosește primul PLU).",
                                    FArticles->Duplicates());
    return TFiscalOperationResult::Ok(kOperation, AMessage);
  });
}
