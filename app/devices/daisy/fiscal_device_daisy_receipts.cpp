// The Daisy device's receipt entry points: printing a receipt file,
// checking receipt lines, and readying the article cache.
#include <QStringList>

#include <mutex>

#include "app/devices/daisy/daisy_file_processing.h"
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
  std::unique_ptr<TDaisyReceiptFileProcessor> processor;
  TFiscalOperationResult result = Guarded(kOperation, [&]() -> TFiscalOperationResult {
    processor = CreateReceiptProcessor();
    return processor->ProcessFile(AFilePath, AInfo);
  });
  if (!result.Success && !AInfo.Ok) AInfo.ErrorMessage = result.ErrorMessage;
  if (processor) KeepVatRates(*processor);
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
                                                            TLastReceiptFacts& AFacts) {
  static const QString kOperation = QStringLiteral("CheckLastReceipt");
  AFacts = TLastReceiptFacts();
  std::unique_ptr<TDaisyReceiptFileProcessor> processor;
  TFiscalOperationResult result = Guarded(kOperation, [&]() -> TFiscalOperationResult {
    TFiscalOperationResult r = GetLastReceiptAndZNumber(AFacts.Now);
    if (!r.Success) return r;
    TDaisyStatus status;
    r = ReadStatus(status);
    if (!r.Success) return r;
    AFacts.ReceiptOpen = status.FiscalReceiptOpened;
    auto told = [&](const QString& AWhy) { return MakeResult(true, QString(), kOperation, AWhy); };
    const bool moved = AFacts.Now.LastReceiptNumber != ABefore.LastReceiptNumber ||
                       AFacts.Now.LastZReportNumber != ABefore.LastZReportNumber;
    if (!moved) return told(QStringLiteral("no new receipt"));
    // The journal copy is found by the document number.
    if (AFacts.Now.TotalDocumentCounter <= 0) return told(QStringLiteral("no document number"));
    TFiscalDocumentCopy copy;
    r = GetDocumentCopy(AFacts.Now.TotalDocumentCounter, copy);
    if (!r.Success) {
      if (r.ErrorCode == QLatin1String("DOCUMENT_NOT_FOUND")) return told(r.ErrorMessage);
      return r;
    }
    processor = CreateReceiptProcessor();
    TCurrency total;
    QString error;
    if (!processor->FileTotal(AFilePath, total, error)) return told(error);
    const QString amount = QString::number(total.ToDouble(), 'f', 2);
    const QString commaAmount = QString(amount).replace(QLatin1Char('.'), QLatin1Char(','));
    for (const QString& raw : copy.Text.split(QStringLiteral("\r\n"))) {
      const QString line = raw.simplified();
      if (!line.startsWith(QLatin1String("TOTAL"), Qt::CaseInsensitive)) continue;
      const QString last = line.section(QLatin1Char(' '), -1);
      if (last == amount || last == commaAmount) {
        AFacts.Witness = TLastReceiptWitness::lrwThisFile;
        return told(QStringLiteral("TOTAL ") + amount);
      }
    }
    return told(QStringLiteral("no TOTAL ") + amount);
  });
  if (processor) KeepVatRates(*processor);
  if (!result.Success) AFacts.Witness = TLastReceiptWitness::lrwCannotTell;
  return result;
}

TFiscalOperationResult TDaisyFiscalDevice::CancelOpenReceipt() {
  static const QString kOperation = QStringLiteral("CancelOpenReceipt");
  return Guarded(kOperation, [&]() -> TFiscalOperationResult {
    QString error;
    if (CreateReceiptProcessor()->CancelOpenDocuments(error))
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
