// The Daisy device's receipt entry points: printing a receipt file,
// checking receipt lines, and readying the article cache.
#include <QRegularExpression>
#include <QStringList>

#include <mutex>
#include <optional>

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

// An amount as the journal writes it ("12.50", "-3,00"); none for any
// other text.
std::optional<TCurrency> JournalAmount(QString AText) {
  static const QRegularExpression kAmount(QStringLiteral("^-?[0-9]{1,12}[.,][0-9]{2}$"));
  if (!kAmount.match(AText).hasMatch()) return std::nullopt;
  AText.replace(QLatin1Char(','), QLatin1Char('.'));
  return TCurrency::FromDouble(AText.toDouble());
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
                                                            int ASalesSent, TLastReceiptFacts& AFacts) {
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
    // Only the copy of a fiscal receipt with a single TOTAL line tells its
    // total.
    if (copy.Kind != QLatin1String("fiscal") && copy.Kind != QLatin1String("fiscal_cif"))
      return told(QStringLiteral("not a fiscal receipt"));
    std::optional<TCurrency> figure;
    int totalLines = 0;
    for (const QString& raw : copy.Text.split(QLatin1Char('\n'))) {
      const QString line = raw.simplified();
      if (line.section(QLatin1Char(' '), 0, 0).compare(QLatin1String("TOTAL"), Qt::CaseInsensitive) != 0) continue;
      ++totalLines;
      figure = JournalAmount(line.section(QLatin1Char(' '), -1));
    }
    if (totalLines != 1 || !figure) return told(QStringLiteral("%1 TOTAL lines").arg(totalLines));
    processor = CreateReceiptProcessor();
    TCurrency total;
    QString error;
    if (!processor->FileTotal(AFilePath, total, error)) return told(error);
    // The whole file only: the register's figure is weighed against its total.
    TReceiptFileFigures file;
    file.Steps.push_back({});
    file.Steps.push_back(
        {1, total, ReceiptRoundingAllowance(processor->PercentLines(), processor->PercentSubtotalGroups())});
    TClosedReceiptRead read;
    read.Amount = figure;
    AFacts.First = MatchClosedReceipt(read, file, ASalesSent < 0 ? -1 : 1);
    return told(QStringLiteral("TOTAL %1, file %2")
                    .arg(QString::number(figure->ToDouble(), 'f', 2), QString::number(total.ToDouble(), 'f', 2)));
  });
  if (processor) KeepVatRates(*processor);
  if (!result.Success) AFacts.First = TFirstReceiptMatch::frmCannotTell;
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
