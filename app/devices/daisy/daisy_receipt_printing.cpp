// Printing one receipt file on a Daisy register: the printing half of
// TDaisyReceiptFileProcessor (the operations are built in
// daisy_file_processing.cpp).
#include <exception>
#include <optional>

#include "app/devices/daisy/daisy_file_processing.h"
#include "app/devices/daisy/daisy_status.h"
#include "app/devices/daisy/fiscal_device_daisy.h"
#include "app/devices/open_receipt_reading.h"
#include "app/foundation/fiscal_fiscalqr.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"

namespace {

const QString kDaisyQrSubject = QStringLiteral("QR Daisy");
const QString kFactoryPasswordKey = QStringLiteral("DaisyFactoryOperatorPassword");

bool IsReport(const TDaisyOp& AOp) {
  return AOp.Kind == TDaisyOpKind::dokXReport || AOp.Kind == TDaisyOpKind::dokZReport;
}

TFiscalOperationResult Failure(const QString& AMessage, const QString& ACode,
                               TFiscalReceiptProcessInfo& AInfo) {
  TFiscalOperationResult result =
      TFiscalOperationResult::Fail(QStringLiteral("ProcessReceiptFile"), ACode, AMessage);
  AInfo.Ok = false;
  AInfo.ErrorMessage = AMessage;
  return result;
}

}  // namespace

TOpenReceiptRead ReadOpenDaisyReceipt(const QStringList& AFields) {
  TOpenReceiptRead read;
  if (AFields.size() < 3 || AFields[0].trimmed() != QLatin1String("1")) return read;
  int items = 0;
  if (TryParseDaisyInt(AFields[1], items) && items >= 0) read.Sales = items;
  QString amount = AFields[2].trimmed();
  if (amount.startsWith(QLatin1Char('+'))) amount.remove(0, 1);
  read.Amount = PrintedAmount(amount);
  return read;
}

TSettingsStore& TDaisyReceiptFileProcessor::Store() const {
  return FStore ? *FStore : Settings();
}

bool TDaisyReceiptFileProcessor::IsReportsOnly() const {
  if (FOps.empty()) return false;
  for (const TDaisyOp& op : FOps)
    if (!IsReport(op)) return false;
  return true;
}

bool TDaisyReceiptFileProcessor::HasFiscalContent() const {
  for (const TDaisyOp& op : FOps) {
    if (op.Kind == TDaisyOpKind::dokSale || op.Kind == TDaisyOpKind::dokPayment) return true;
    if (op.Kind == TDaisyOpKind::dokFiscalText && !FNonFiscal) return true;
  }
  return false;
}

TDaisyFiscalQR TDaisyReceiptFileProcessor::CreateFiscalQR() {
  return TDaisyFiscalQR([this](std::uint8_t ACommand, const QString& AData,
                               QString& AErrorMessage, TDaisyAnswer& AAnswer) {
    return RunCommand(ACommand, AData, AErrorMessage, AAnswer);
  });
}

bool TDaisyReceiptFileProcessor::PrepareDevice(bool AReportsOnly, QString& AErrorMessage) {
  // The fiscal QR's settings first: the status read is the last command
  // before the counters and the open.
  if (IsPrintQrEnabled(Store())) {
    TDaisyFiscalQR qr = CreateFiscalQR();
    if (!qr.PrepareFile(HasFiscalContent(), AErrorMessage)) return false;
  }
  TDaisyAnswer answer;
  if (!RunCommand(74, QString(), AErrorMessage, answer)) return false;
  TDaisyStatus status = ParseDaisyStatus(answer.StatusBytes);
  const auto noPaper = [&] {
    AErrorMessage = DaisyNoPaperText();
    FLastErrorCode = FiscalErrorCode::DaisyNoPaper;
    FFailure = TFailure::fState;
    return false;
  };
  if (status.EndOfPaper || status.PrintingMechanismError) return noPaper();
  if (status.FiscalReceiptOpened || status.NonFiscalReceiptOpened) {
    // A receipt left open by an earlier failure. A refusal of the register
    // to void it now is its state, never the file's content.
    const std::uint8_t command = status.FiscalReceiptOpened ? 130 : 39;
    if (!RunCommand(command, QString(), AErrorMessage, answer)) {
      if (FNotPermitted) FFailure = TFailure::fState;
      return false;
    }
    if (!RunCommand(74, QString(), AErrorMessage, answer)) return false;
    status = ParseDaisyStatus(answer.StatusBytes);
    if (status.EndOfPaper || status.PrintingMechanismError) return noPaper();
  }
  const bool nothingOpen = !status.FiscalReceiptOpened && !status.NonFiscalReceiptOpened;
  if (nothingOpen && status.WrongMode()) {
    AErrorMessage = DaisyPcModeText();
    FLastErrorCode = FiscalErrorCode::DaisyWrongMode;
    FFailure = TFailure::fState;
    return false;
  }
  if (status.ZReportNeeded() && !AReportsOnly) {
    AErrorMessage = QStringLiteral("Depășire 24h de la ultimul Z. ") + DaisyZReportText();
    FFailure = TFailure::fState;
    return false;
  }
  if (nothingOpen) FClearStatusAt = FCommandsSent;
  return true;
}

TDaisyReceiptFileProcessor::TCleanup TDaisyReceiptFileProcessor::CancelOpenReceipts(
    bool ACloseFailed, const TFiscalLastReceiptInfo& ABefore) {
  TCleanup cleanup;
  TDaisyAnswer answer;
  QString ignored;
  // A receipt open after a refused open is someone else's.
  const bool ownMayBeOpen = !FOpenRefused;
  // The attempt's own receipt: nothing closed, voided or finished since the
  // counters read right before its open, and no more on it than it sent.
  TOpenReceiptSeen attempts;
  attempts.Since = ReceiptCountersBefore(ABefore, FOpenedReceipt);
  // Documents of the file's own before its receipt (cash, a report) took
  // numbers the register does not tell here: the receipt is then told by
  // its number and the fiscal transaction, after a Z report of the file by
  // the transaction alone.
  for (const TDaisyOp& op : FOps) {
    if (op.Kind == TDaisyOpKind::dokSale || op.Kind == TDaisyOpKind::dokFiscalText) break;
    if (op.Kind == TDaisyOpKind::dokCashInOut || op.Kind == TDaisyOpKind::dokXReport)
      attempts.Since.TotalDocumentCounter = -1;
    if (op.Kind == TDaisyOpKind::dokZReport) attempts.CountersTell = false;
  }
  try {
    attempts.File.emplace();
    OpsFigures(*attempts.File);
  } catch (const std::exception&) {
    attempts.File.reset();  // what it sent cannot be told: the counters alone
  }
  attempts.SalesSent = FSalesSent;
  // Only a cancel the register answered counts: one sent while it was
  // silent may never have reached it.
  bool cancelAnswered = false;
  for (int attempt = 0;; ++attempt) {
    if (!RunCommand(74, QString(), ignored, answer)) {
      cleanup.Silent = true;
      cleanup.NothingOpen = false;
      if (attempt > 0) return cleanup;
      if (ACloseFailed) {
        cleanup.Known = false;
        return cleanup;
      }
      // The status unread: the cancel goes only where the counters and the
      // fiscal transaction show the receipt open the attempt's own.
      QString why;
      if (ownMayBeOpen && OpenReceiptIsTheOneSeen(attempts, why) && RunCommand(130, QString(), ignored, answer))
        cancelAnswered = true;
      continue;
    }
    cleanup.Silent = false;
    const TDaisyStatus status = ParseDaisyStatus(answer.StatusBytes);
    if (attempt == 0)
      cleanup.OwnGone = (FFiscalOpen && !status.FiscalReceiptOpened) ||
                        (FNonFiscalOpen && !status.NonFiscalReceiptOpened);
    const bool open = status.FiscalReceiptOpened || status.NonFiscalReceiptOpened;
    cleanup.NothingOpen = !open;
    if (attempt == 0 && ACloseFailed && !status.FiscalReceiptOpened) {
      // The close may have happened with its answer lost: the register's
      // last fiscal receipt number tells whether a receipt was closed since
      // the counters read before the open. Whose it is, only the register's
      // journal tells (the cashier may have voided the file's receipt and
      // closed her own meanwhile): never numbered here, the outcome is left
      // to the check of the held receipt.
      int last = 0;
      if (!ReadLastFiscalReceipt(last) || last != ABefore.LastReceiptNumber) {
        cleanup.Known = false;
        return cleanup;
      }
    }
    // The file's own receipt voided before its close went out: it was not
    // issued. Once the close went out, a cancel proves nothing.
    if (!open && cancelAnswered && FStage >= TReceiptAttemptStage::rasOpen &&
        FStage < TReceiptAttemptStage::rasCloseSent)
      FOwnCancelConfirmed = true;
    if (!open || attempt == 2 || !ownMayBeOpen) return cleanup;
    if (status.FiscalReceiptOpened && !OpenReceiptIsTheOneSeen(attempts, cleanup.Why)) {
      // The cashier's, opened while the line was down: left alone, the
      // file judged as a held receipt.
      cleanup.NotTheAttempts = true;
      return cleanup;
    }
    // A cancel whose answer was lost may still have been carried out: the
    // next status read tells.
    if (status.FiscalReceiptOpened && RunCommand(130, QString(), ignored, answer)) cancelAnswered = true;
    if (status.NonFiscalReceiptOpened) RunCommand(39, QString(), ignored, answer);
  }
}

bool TDaisyReceiptFileProcessor::OpenReceiptIsTheOneSeen(const TOpenReceiptSeen& ASeen, QString& AWhy) {
  // The one reading of every family; the register's fiscal transaction (76)
  // tells no numbers. Voids are never told to take a document number.
  const auto readOpen = [this] {
    TOpenReceiptState state;
    TDaisyAnswer answer;
    if (!RunCommand(76, QString(), state.Why, answer)) {
      state.Read = IsLinkFault(FLastErrorCode) ? TOpenReceiptState::TRead::orsUnread
                                               : TOpenReceiptState::TRead::orsRefused;
      return state;
    }
    const QStringList fields = answer.Fields();
    state.Read = TOpenReceiptState::TRead::orsRead;
    state.Open = !fields.isEmpty() && fields[0].trimmed() == QLatin1String("1");
    state.Content = ReadOpenDaisyReceipt(fields);
    return state;
  };
  return ::OpenReceiptIsTheOneSeen({ASeen.Since, ASeen.CountersTell, ASeen.File, ASeen.SalesSent},
                                   FGetLastReceiptInfo, readOpen, false, AWhy);
}

bool TDaisyReceiptFileProcessor::ReadLastFiscalReceipt(int& ALast) {
  ALast = 0;
  TDaisyAnswer answer;
  QString ignored;
  if (!RunCommand(113, QString(), ignored, answer)) return false;
  const QStringList fields = answer.Fields();
  return fields.size() >= 2 && TryParseDaisyInt(fields[1], ALast);
}

bool TDaisyReceiptFileProcessor::LastReceiptUnchanged(int ABeforeReceipt) {
  int last = 0;
  return ReadLastFiscalReceipt(last) && last == ABeforeReceipt;
}

bool TDaisyReceiptFileProcessor::CancelOpenDocuments(QString& AErrorMessage, const TOpenReceiptSeen* AOnly) {
  AErrorMessage.clear();
  for (int attempt = 0;; ++attempt) {
    TDaisyAnswer answer;
    QString error;
    if (!RunCommand(74, QString(), error, answer)) {
      AErrorMessage = error;
      return false;
    }
    const TDaisyStatus status = ParseDaisyStatus(answer.StatusBytes);
    if (!status.FiscalReceiptOpened && !status.NonFiscalReceiptOpened) return true;
    if (attempt == 2) {
      if (AErrorMessage.isEmpty()) AErrorMessage = QStringLiteral("Bonul deschis pe casa nu a putut fi anulat.");
      return false;
    }
    QString why;
    if (AOnly && status.FiscalReceiptOpened && !OpenReceiptIsTheOneSeen(*AOnly, why)) {
      AErrorMessage = QStringLiteral("Bonul deschis pe casa nu este cel verificat (") + why +
                      QStringLiteral("); nu a fost anulat.");
      return false;
    }
    if (status.FiscalReceiptOpened && !RunCommand(130, QString(), error, answer)) AErrorMessage = error;
    if (status.NonFiscalReceiptOpened && !RunCommand(39, QString(), error, answer)) AErrorMessage = error;
  }
}

bool TDaisyReceiptFileProcessor::FileFigures(const QString& AFilePath, TReceiptFileFigures& AFigures,
                                             QString& AErrorMessage) {
  AFigures = TReceiptFileFigures();
  QStringList lines;
  if (!LoadReceiptLines(AFilePath, lines, AErrorMessage)) return false;
  try {
    if (!PrepareLines(lines, AErrorMessage)) return false;
    OpsFigures(AFigures);
  } catch (const std::exception& e) {
    AErrorMessage = QString::fromUtf8(e.what());
    return false;
  }
  return true;
}

void TDaisyReceiptFileProcessor::OpsFigures(TReceiptFileFigures& AFigures) const {
  AFigures = TReceiptFileFigures();
  // Every sale goes as one command, its share of the file's subtotal
  // adjustments and returns already in its own adjustment.
  TReceiptFileStep step;
  int percentLines = 0;
  auto allowance = [&] { return ReceiptRoundingAllowance(percentLines, FPercentSubtotalGroups); };
  step.Allowance = allowance();
  AFigures.Steps.push_back(step);
  for (const TDaisyOp& op : FOps) {
    if (op.Kind == TDaisyOpKind::dokCashInOut || op.Kind == TDaisyOpKind::dokXReport ||
        op.Kind == TDaisyOpKind::dokZReport)
      AFigures.UncountedDocument = true;
    // A text line of the fiscal receipt (54), as it goes to the register.
    if (op.Kind == TDaisyOpKind::dokFiscalText && !FNonFiscal) AFigures.TextLines.append(op.Text);
    if (op.Kind != TDaisyOpKind::dokSale) continue;
    if (op.PercentAdjusted) ++percentLines;
    ++step.Sales;
    step.Amount += op.SaleValue();
    step.Allowance = allowance();
    AFigures.Steps.push_back(step);
    AFigures.SaleNames.append(op.Name);
  }
}

bool TDaisyReceiptFileProcessor::ResolveArticles(QString& AErrorMessage) {
  for (TDaisyOp& op : FOps) {
    if (op.Kind != TDaisyOpKind::dokSale) continue;
    QString error;
    bool ok = FArticles != nullptr;
    if (!ok) error = QStringLiteral("Articolele casei Daisy nu sunt disponibile.");
    if (ok && !FArticles->Loaded()) ok = FArticles->Load(error);
    if (ok) ok = FArticles->ResolveDepartment(op.VatGroup, op.UnitText, op.Department, error);
    bool programmed = false;
    if (ok) ok = FArticles->ResolvePlu(op.Name, op.Department, op.VatGroup, op.Plu, programmed, error);
    if (!ok) {
      AErrorMessage = op.LineText + kCrLf + error;
      // The register not heard is its state; anything else (a refusal, a
      // full article memory, a name) is the file's.
      FFailure = FArticles && FArticles->LastCommandFailed() ? FailureOfCode(FArticles->LastErrorCode())
                                                             : TFailure::fProgram;
      return false;
    }
    if (programmed) ++FProgrammedPlus;
  }
  return true;
}

bool TDaisyReceiptFileProcessor::EnsureFiscalReceiptOpen(bool& AFiscalOpen,
                                                         QString& AErrorMessage) {
  if (AFiscalOpen) return true;
  QString password = FOperatorPassword;
  if (password.isEmpty() || password == QLatin1String("0"))
    password = TrimLow(Store().GetSetting(kFactoryPasswordKey));
  TDaisyAnswer answer;
  QString message;
  Reach(TReceiptAttemptStage::rasOpen);
  // The counters read right before it, right after a status read that
  // showed nothing open, with nothing sent between: they tell the open's
  // place (a document the till finished before it was open at that status
  // read, and voided as the register was readied; one opened after it gets
  // this open refused).
  const bool placeReadable = FCountersAt >= 0 && FCountersAt == FCommandsSent;
  if (!RunCommand(48, QStringLiteral("1,") + password + QStringLiteral(",1"), message, answer)) {
    AErrorMessage = QStringLiteral("Deschidere bon fiscal: ") + message;
    if (FFailure == TFailure::fRefusal || FFailure == TFailure::fState) {
      // Answered: the register opened nothing. A receipt open on it is
      // someone else's, which the file waits for; a refusal of the open by
      // the register's state is never the file's content either.
      FOpenRefused = true;
      const TDaisyStatus status = ParseDaisyStatus(answer.StatusBytes);
      if (FNotPermitted || status.FiscalReceiptOpened || status.NonFiscalReceiptOpened)
        FFailure = TFailure::fState;
    }
    return false;
  }
  AFiscalOpen = true;
  FFiscalOpen = true;
  // Its receipt is the first document after those counters, numbered after
  // them.
  if (placeReadable && ParseDaisyStatus(answer.StatusBytes).FiscalReceiptOpened &&
      FBefore.TotalDocumentCounter >= 0)
    FOpenedReceipt = TFiscalLastReceiptInfo{FBefore.LastReceiptNumber + 1, FBefore.TotalDocumentCounter + 1,
                                            FBefore.LastZReportNumber};
  if (!FInvoiceCif.isEmpty()) Reach(TReceiptAttemptStage::rasSale);
  if (!FInvoiceCif.isEmpty() && !RunCommand(57, FInvoiceCif, message, answer)) {
    AErrorMessage = QStringLiteral("CIF client: ") + message;
    return false;
  }
  return true;
}

bool TDaisyReceiptFileProcessor::ExecuteOps(QString& AFailedLine, QString& AErrorMessage) {
  FLastFiscalReceipt = -1;
  FCloseFailed = false;
  FFiscalOpen = false;
  FNonFiscalOpen = false;
  bool fiscalOpen = false;
  bool nonFiscalOpen = false;
  TDaisyAnswer answer;
  QString message;
  const auto fail = [&](const TDaisyOp& AOp, const QString& AMessage) {
    AFailedLine = AOp.LineText;
    AErrorMessage = AMessage;
    return false;
  };
  for (const TDaisyOp& op : FOps) {
    switch (op.Kind) {
      case TDaisyOpKind::dokSale: {
        if (!EnsureFiscalReceiptOpen(fiscalOpen, message)) return fail(op, message);
        QString data = QStringLiteral("+%1*%2@%3")
                           .arg(QString::number(op.Plu), FormatQuantity(op.Quantity),
                                FormatDaisyAmount(op.Price));
        if (!op.Netto.IsZero()) data += QLatin1Char('$') + FormatDaisyAmount(op.Netto);
        Reach(TReceiptAttemptStage::rasSale);
        ++FSalesSent;
        if (!RunCommand(58, data, message, answer)) {
          // The register may know the articles otherwise than the cache.
          if (FArticles) FArticles->Invalidate();
          return fail(op, message);
        }
        break;
      }
      case TDaisyOpKind::dokFiscalText:
        if (FNonFiscal) {
          // A non-fiscal receipt: no cancel takes it back.
          Reach(TReceiptAttemptStage::rasCloseSent);
          if (!nonFiscalOpen) {
            if (!RunCommand(38, QString(), message, answer)) {
              // Refused by the register's state: never the file's content.
              if (FNotPermitted) FFailure = TFailure::fState;
              return fail(op, QStringLiteral("Deschidere bon nefiscal: ") + message);
            }
            nonFiscalOpen = true;
            FNonFiscalOpen = true;
          }
          if (!RunCommand(42, op.Text, message, answer)) return fail(op, message);
        } else {
          if (!EnsureFiscalReceiptOpen(fiscalOpen, message)) return fail(op, message);
          Reach(TReceiptAttemptStage::rasSale);
          if (!RunCommand(54, op.Text, message, answer)) return fail(op, message);
        }
        break;
      case TDaisyOpKind::dokPayment: {
        QString data;
        if (op.HasAmount)
          data = QStringLiteral("\t%1,%2").arg(QString::number(op.PaymentCode),
                                               FormatDaisyAmount(op.Amount));
        else if (op.PaymentCode != kCashPaymentCode)
          data = QStringLiteral("\t%1").arg(op.PaymentCode);
        Reach(TReceiptAttemptStage::rasSale);
        if (!RunCommand(53, data, message, answer)) return fail(op, message);
        if (answer.Data.startsWith(QLatin1Char('F'), Qt::CaseInsensitive)) {
          FFailure = TFailure::fRefusal;
          return fail(op, QStringLiteral("Casa a refuzat plata (răspuns \"") + answer.Data +
                              QStringLiteral("\")."));
        }
        break;
      }
      case TDaisyOpKind::dokCashInOut:
        // Documents of their own, which no cancel takes back.
        Reach(TReceiptAttemptStage::rasCloseSent);
        if (!RunCommand(70, FormatDaisyAmount(op.Amount), message, answer)) return fail(op, message);
        if (!answer.Data.startsWith(QLatin1Char('P'), Qt::CaseInsensitive)) {
          FFailure = TFailure::fRefusal;
          return fail(op, QStringLiteral("Casa a refuzat operația de numerar (răspuns \"") +
                              answer.Data + QStringLiteral("\")."));
        }
        break;
      case TDaisyOpKind::dokXReport:
        Reach(TReceiptAttemptStage::rasCloseSent);
        if (!RunCommand(69, QStringLiteral("3"), message, answer)) return fail(op, message);
        break;
      case TDaisyOpKind::dokZReport:
        Reach(TReceiptAttemptStage::rasCloseSent);
        if (!RunCommand(69, QStringLiteral("1N"), message, answer)) return fail(op, message);
        break;
      case TDaisyOpKind::dokSubtotal:
        break;
    }
  }
  AFailedLine.clear();
  if (nonFiscalOpen && !RunCommand(39, QString(), message, answer)) {
    AErrorMessage = message;
    return false;
  }
  // Every document of the file answered (a fiscal receipt's close below).
  if (!fiscalOpen && FStage > TReceiptAttemptStage::rasNothing) Reach(TReceiptAttemptStage::rasCloseAnswered);
  if (fiscalOpen) {
    Reach(TReceiptAttemptStage::rasCloseSent);
    if (!RunCommand(56, QString(), message, answer)) {
      FCloseFailed = true;
      AErrorMessage = QStringLiteral("Închidere bon fiscal: ") + message;
      return false;
    }
    Reach(TReceiptAttemptStage::rasCloseAnswered);
    const QStringList fields = answer.Fields();
    int number = 0;
    if (fields.size() >= 2) FLastFiscalReceipt = TryParseDaisyInt(fields[1], number) ? number : -1;
  }
  return true;
}

void TDaisyReceiptFileProcessor::Reach(TReceiptAttemptStage AStage) {
  if (AStage > FStage) FStage = AStage;
}

void TDaisyReceiptFileProcessor::PrintQrAfterClose() {
  TDaisyFiscalQR qr = CreateFiscalQR();
  TDaisyFiscalQRResult result;
  QString message;
  if (!qr.PrintAfterClose(FLastFiscalReceipt, result, message)) {
    AppLog(kDaisyQrSubject,
           QString::asprintf("Bonul %d a fost închis fără QR: ", FLastFiscalReceipt) + message,
           acGeneral, alWarning);
    return;
  }
  try {
    TSettingsStore& store = Store();
    IncrementQrCount(store);
    const QString serial = TrimLow(store.GetSetting(QStringLiteral("LastKnownSerialNumber")));
    if (!serial.isEmpty()) {
      const QString key = QStringLiteral("LogoHeight_") + serial;
      if (!store.GetSetting(key).isEmpty()) store.SetSetting(key, QString());
    }
  } catch (const std::exception& e) {
    AppLog(kDaisyQrSubject, QStringLiteral("Statistici QR: ") + QString::fromUtf8(e.what()), acGeneral,
           alWarning);
  }
}

TFiscalOperationResult TDaisyReceiptFileProcessor::ProcessFile(const QString& AFilePath,
                                                               TFiscalReceiptProcessInfo& AInfo) {
  AInfo = TFiscalReceiptProcessInfo();
  FStage = TReceiptAttemptStage::rasNothing;
  FOwnCancelConfirmed = false;
  FSalesSent = 0;
  FOpenedReceipt.reset();
  FNotPermitted = false;
  FFiscalOpen = false;
  FNonFiscalOpen = false;
  FCommandsSent = 0;
  FClearStatusAt = -1;
  FCountersAt = -1;
  FBefore = TFiscalLastReceiptInfo();
  const TReceiptAttemptTeller attemptTeller(FStage, FOwnCancelConfirmed, FSalesSent, AInfo);
  // The attempt's own receipt numbers, where its place was read, on every
  // way out. Its open never counts as following counters the caller read
  // before the call: a document may have come between them and this
  // device's own read (OpenFollowsCounters stays false).
  struct TOpenedTeller {
    const std::optional<TFiscalLastReceiptInfo>& Opened;
    TFiscalReceiptProcessInfo& Info;
    ~TOpenedTeller() {
      Info.OpenedReceipt = Opened;
      Info.OpenFollowsCounters = false;
    }
  } const openedTeller{FOpenedReceipt, AInfo};
  FCommandFailed = false;
  FProgrammedPlus = 0;
  FLastErrorCode.clear();
  FLastFiscalReceipt = -1;
  FFailure = TFailure::fNone;
  FOpenRefused = false;
  // A failure for the file's own content (a refusal of the program before
  // sending, or of the register) is answered failed; any other is the
  // register's state or its link, and holds the receipt back.
  auto refused = [&](const QString& AMessage, const QString& ACode, TFailure AFailure) {
    TFiscalOperationResult result = Failure(AMessage, ACode, AInfo);
    AInfo.RefusedForContent = AFailure == TFailure::fRefusal || AFailure == TFailure::fProgram;
    return result;
  };

  TFiscalLastReceiptInfo& before = FBefore;
  if (!FGetLastReceiptInfo) return Failure(QStringLiteral("Casa Daisy nu este conectată."), QString(), AInfo);
  // The file is read before the register is asked anything: a file without
  // a line holds no receipt and reaches no register.
  QString error;
  QStringList lines;
  if (!LoadReceiptLines(AFilePath, lines, error)) {
    TFiscalOperationResult unread = refused(error, QString(), TFailure::fProgram);
    AInfo.NotIssued = true;
    return unread;
  }
  bool prepared = false;
  try {
    prepared = PrepareLines(lines, error);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (!prepared)
    return refused(error, FCommandFailed ? FLastErrorCode : QString(),
                   FCommandFailed ? FFailure : TFailure::fProgram);

  // The article look-ups, then the register readied, its status read last,
  // then the counters: read as the last commands before the receipt's open,
  // right after a status that showed nothing open, they tell where the
  // receipt stands among the register's documents.
  if (!ResolveArticles(error)) return refused(error, FCommandFailed ? FLastErrorCode : QString(), FFailure);
  const bool reportsOnly = IsReportsOnly();
  if (!PrepareDevice(reportsOnly, error)) {
    const QString code = FLastErrorCode;
    const TFailure failure = FFailure;
    if (IsPrintQrEnabled(Store())) CreateFiscalQR().ResetSpacing();
    TFiscalOperationResult notReady = refused(error, code, failure);
    AInfo.NotIssued = true;  // nothing of the receipt went out
    return notReady;
  }
  TFiscalOperationResult read = FGetLastReceiptInfo(before);
  if (!read.Success) {
    if (IsPrintQrEnabled(Store())) CreateFiscalQR().ResetSpacing();
    return Failure(read.ErrorMessage, read.ErrorCode, AInfo);
  }
  if (FClearStatusAt >= 0 && FClearStatusAt == FCommandsSent) FCountersAt = FCommandsSent;

  QString failedLine;
  if (!ExecuteOps(failedLine, error)) {
    const QString code = FLastErrorCode;
    TFailure failure = FFailure;
    const bool notPermitted = FNotPermitted;
    const TCleanup cleanup = CancelOpenReceipts(FCloseFailed, before);
    // Refused as not permitted in the register's state while the status
    // read right after shows the attempt's receipt no longer as it left it
    // (voided or closed at the till): a till action at the wrong moment,
    // not the file's content.
    if (failure == TFailure::fRefusal && notPermitted && cleanup.OwnGone) failure = TFailure::fState;
    if (IsPrintQrEnabled(Store())) CreateFiscalQR().ResetSpacing();
    QString message = failedLine.isEmpty() ? error : failedLine + kCrLf + error;
    // The file's receipt may still be open on the register.
    const bool mayBeOpen = !cleanup.NothingOpen && !FOpenRefused;
    if (mayBeOpen && cleanup.NotTheAttempts)
      message += kCrLf + QStringLiteral("Bonul deschis pe casa nu este al acestui fisier (") + cleanup.Why +
                 QStringLiteral("); nu a fost anulat.");
    else if (mayBeOpen && cleanup.Known)
      message += kCrLf + QStringLiteral("Bonul nu a putut fi anulat pe casa de marcat.");
    // When the close may have happened and the register could not tell,
    // the receipt must not be taken for one the device state held back:
    // no code that would have it sent again, and the outcome marked
    // unknown so that it is neither answered failed nor resent unseen.
    TFiscalOperationResult failed = Failure(message, cleanup.Known ? code : QString(), AInfo);
    AInfo.LeftNothingOpen = cleanup.NothingOpen;
    // A register silent inside the receipt, its cancel not heard: what it
    // holds is told once it answers (the file's own receipt, left open, is
    // cancelled then), never answered failed now.
    const bool inside = FStage >= TReceiptAttemptStage::rasOpen && FStage < TReceiptAttemptStage::rasCloseSent;
    // A receipt open that is not the attempt's: the attempt's own may have
    // been closed at the till before it, or voided there; the register
    // tells which once that one is finished.
    AInfo.OutcomeUnknown = !cleanup.Known || (inside && mayBeOpen && cleanup.Silent) || cleanup.NotTheAttempts;
    // The register's last fiscal receipt number, read once and only when
    // asked: still the one before the send?
    std::optional<bool> sameLast;
    const auto lastUnchanged = [&] {
      if (!sameLast) sameLast = LastReceiptUnchanged(before.LastReceiptNumber);
      return *sameLast;
    };
    // The register refused the open, or showed no receipt open and then
    // the same last fiscal receipt number as before the send: the file's
    // receipt was neither closed (its close, sent or not, would have
    // moved the number) nor left open, so nothing was issued, and a
    // receipt opened at the till later is never the file's. (Documents
    // of their own, cash and reports, move no receipt number: never
    // told so.)
    const bool fiscalReceipt = FStage < TReceiptAttemptStage::rasCloseSent || FCloseFailed;
    if (FOpenRefused || (cleanup.NothingOpen && fiscalReceipt && lastUnchanged())) AInfo.NotIssued = true;
    // Answered failed only when the register refused the file's content,
    // holds nothing of it open and closed no receipt since the send (a
    // receipt left open, its cancel unanswered, may have been closed at
    // the till with the sales before the refusal).
    AInfo.RefusedForContent = !AInfo.OutcomeUnknown && !mayBeOpen &&
                              (failure == TFailure::fRefusal || failure == TFailure::fProgram) &&
                              lastUnchanged();
    return failed;
  }

  // The register has printed: nothing below turns this into a failure.
  TFiscalLastReceiptInfo after;
  TFiscalOperationResult afterResult;
  try {
    afterResult = FGetLastReceiptInfo(after);
  } catch (const std::exception& e) {
    afterResult = TFiscalOperationResult::Fail(QStringLiteral("GetLastReceiptAndZNumber"),
                                               QString(), QString::fromUtf8(e.what()));
  }
  AInfo.Ok = true;
  TFiscalOperationResult result = TFiscalOperationResult::Ok(QStringLiteral("ProcessReceiptFile"));
  if (afterResult.Success) {
    // The counters read now are the receipt's own only while it is still
    // the register's last: a receipt closed at the till after it moved
    // them, and its document number is not known here.
    AInfo.AfterBillCount = FLastFiscalReceipt < 0 || after.LastReceiptNumber == FLastFiscalReceipt
                               ? after.TotalDocumentCounter
                               : -1;
    AInfo.AfterLastBillNumber =
        FLastFiscalReceipt >= 0 ? FLastFiscalReceipt : after.LastReceiptNumber;
    if (after.LastZReportNumber == before.LastZReportNumber) {
      AInfo.ZNumber = after.LastZReportNumber + 1;
      AInfo.FiscalPrinted = FLastFiscalReceipt >= 0;
    } else {
      AInfo.ZNumber = after.LastZReportNumber;
      AInfo.FiscalPrinted = false;
    }
  } else {
    AInfo.FiscalPrinted = FLastFiscalReceipt >= 0;
    AInfo.AfterLastBillNumber = FLastFiscalReceipt >= 0 ? FLastFiscalReceipt : 0;
    AInfo.AfterBillCount = 0;
    AInfo.ZNumber = 0;
    AInfo.ErrorMessage = afterResult.ErrorMessage;
    result.ErrorMessage = afterResult.ErrorMessage;
    AppLog(QStringLiteral("ProcessReceiptFile"),
           QStringLiteral("Bon tiparit; contoarele nu au putut fi citite: ") +
               afterResult.ErrorMessage,
           acGeneral, alWarning);
  }

  if (FLastFiscalReceipt >= 0 && IsPrintQrEnabled(Store())) {
    try {
      PrintQrAfterClose();
    } catch (const std::exception& e) {
      AppLog(QStringLiteral("QR Daisy"),
             QString::asprintf("Bonul %d a fost închis fără QR: ", FLastFiscalReceipt) +
                 QString::fromUtf8(e.what()),
             acGeneral, alWarning);
    }
  }
  return result;
}
