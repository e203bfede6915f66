// Printing one receipt file on a Daisy register: the printing half of
// TDaisyReceiptFileProcessor (the operations are built in
// daisy_file_processing.cpp).
#include <exception>
#include <optional>

#include "app/devices/daisy/daisy_file_processing.h"
#include "app/devices/daisy/daisy_status.h"
#include "app/devices/daisy/fiscal_device_daisy.h"
#include "app/devices/open_receipt_reading.h"
#include "app/foundation/receipt_dialogue_rule.h"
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
    if (!qr.PrepareFile(HasFiscalContent(), AErrorMessage)) {
      if (FNotPermitted) HeldByStateRefusal(AErrorMessage);
      return false;
    }
  }
  TDaisyAnswer answer;
  // Refused "not permitted" (the register busy with something at the till,
  // a menu open): nothing of the file went out, so it waits for the
  // register.
  if (!RunCommand(74, QString(), AErrorMessage, answer)) {
    if (FNotPermitted) HeldByStateRefusal(AErrorMessage);
    return false;
  }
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
      if (FNotPermitted) HeldByStateRefusal(AErrorMessage);
      return false;
    }
    if (!RunCommand(74, QString(), AErrorMessage, answer)) {
      if (FNotPermitted) HeldByStateRefusal(AErrorMessage);
      return false;
    }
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

void TDaisyReceiptFileProcessor::HeldByStateRefusal(QString& AMessage) {
  FFailure = TFailure::fState;
  FStateRefusal = FLastRefusalWords.isEmpty() ? QStringLiteral("Comandă interzisă în starea curentă a casei de marcat")
                                              : FLastRefusalWords;
  AMessage = DaisyStateRefusalText(FStateRefusal) + kCrLf + AMessage;
}

TOpenReceiptSeen TDaisyReceiptFileProcessor::AttemptsSeen(
    const TFiscalLastReceiptInfo& ABefore) const {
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
  return attempts;
}

bool TDaisyReceiptFileProcessor::ReceiptStillTheAttempts(QString& AErrorMessage) {
  TDaisyAnswer answer;
  QString error;
  const auto notTheAttempts = [&](const QString& AWhy) {
    AErrorMessage = QStringLiteral("Bonul deschis pe casa de marcat nu mai este al acestui fisier (") + AWhy +
                    QStringLiteral("); nu s-a mai trimis nimic in el.");
    FFailure = TFailure::fState;
    FForeignReceipt = AWhy;
    return false;
  };
  // A read the register did not answer: what it holds cannot be told, and
  // nothing more goes into it (the failure is the link's).
  const auto unread = [&](const QString& AError) {
    AErrorMessage = AError;
    if (FFailure != TFailure::fLink) FFailure = TFailure::fState;
    return false;
  };
  if (!RunCommand(74, QString(), error, answer)) return unread(error);
  if (!ParseDaisyStatus(answer.StatusBytes).FiscalReceiptOpened) {
    FReceiptGoneAtTill = true;
    return notTheAttempts(ReceiptGoneAtTillReason());
  }
  const TOpenReceiptSeen seen = AttemptsSeen(FBefore);
  if (seen.CountersTell) {
    TFiscalLastReceiptInfo now;
    const TFiscalOperationResult read = FGetLastReceiptInfo(now);
    if (!read.Success) {
      FFailure = FailureOfCode(read.ErrorCode);
      return unread(read.ErrorMessage);
    }
    TFiscalLastReceiptInfo unused;
    QString why;
    const auto given = [&now](TFiscalLastReceiptInfo& AOut) {
      AOut = now;
      return TFiscalOperationResult::Ok(QStringLiteral("GetLastReceiptAndZNumber"));
    };
    if (!CountersStillAt(given, seen.Since, unused, why)) {
      // A document finished since the attempt's own open, read right at
      // it: the attempt's receipt, closed or voided at the till.
      if (FOpenedReceipt) FReceiptGoneAtTill = true;
      return notTheAttempts(why);
    }
  }
  if (!RunCommand(76, QString(), error, answer)) {
    if (IsLinkFault(FLastErrorCode)) return unread(error);
    return notTheAttempts(QStringLiteral("starea bonului deschis nu a putut fi citita"));
  }
  const QStringList fields = answer.Fields();
  if (fields.isEmpty() || fields[0].trimmed() != QLatin1String("1"))
    return notTheAttempts(QStringLiteral("comanda 76 nu arata niciun bon deschis"));
  // Every sale sent was answered: the attempt's receipt holds exactly them.
  const TOpenReceiptRead open = ReadOpenDaisyReceipt(fields);
  const bool exact = seen.File && FSalesSent >= 0 &&
                     FSalesSent < static_cast<int>(seen.File->Steps.size()) && open.Sales == FSalesSent &&
                     open.Amount &&
                     AmountWithinStep(*open.Amount, seen.File->Steps[static_cast<std::size_t>(FSalesSent)]);
  if (!exact)
    return notTheAttempts(
        QStringLiteral("bonul deschis are %1 vanzari, %2; din fisier s-au trimis %3")
            .arg(open.Sales)
            .arg(open.Amount ? QString::number(open.Amount->ToDouble(), 'f', 2) : QStringLiteral("?"))
            .arg(FSalesSent));
  return true;
}

bool TDaisyReceiptFileProcessor::OpenReceiptHoldsTheWholeFile(QString& AErrorMessage) {
  TReceiptFileFigures file;
  try {
    OpsFigures(file);
  } catch (const std::exception&) {
    return true;  // what the file comes to cannot be told: closed as before
  }
  TDaisyAnswer answer;
  QString error;
  if (!RunCommand(76, QString(), error, answer)) {
    // Not heard: nothing more goes into it. Refused: the register does not
    // tell, and the receipt is closed as before.
    if (!IsLinkFault(FLastErrorCode)) return true;
    AErrorMessage = error;
    if (FFailure != TFailure::fLink) FFailure = TFailure::fState;
    return false;
  }
  const QStringList fields = answer.Fields();
  const TOpenReceiptRead open = fields.isEmpty() || fields[0].trimmed() != QLatin1String("1")
                                    ? TOpenReceiptRead()
                                    : ReadOpenDaisyReceipt(fields);
  if (!file.Steps.empty() && open.Sales == file.TotalSales() && open.Amount &&
      AmountWithinStep(*open.Amount, file.Steps.back()))
    return true;
  const QString why = QStringLiteral("bonul deschis are %1 vanzari, %2; fisierul are %3")
                          .arg(open.Sales)
                          .arg(open.Amount ? QString::number(open.Amount->ToDouble(), 'f', 2) : QStringLiteral("?"))
                          .arg(file.TotalSales());
  AErrorMessage = QStringLiteral("Bonul deschis pe casa de marcat nu mai este al acestui fisier (") + why +
                  QStringLiteral("); nu a fost inchis.");
  FFailure = TFailure::fState;
  FForeignReceipt = why;
  return false;
}

bool TDaisyReceiptFileProcessor::ClosedReceiptIsTheAttempts(const std::optional<TFiscalLastReceiptInfo>& AAfter,
                                                            QString& AWhy) {
  AWhy.clear();
  const auto past = [&](const QString& AWhat) {
    AWhy = QStringLiteral("bonul inchis (%1) nu este la locul bonului acestui fisier: bonul %2, documentul %3")
               .arg(AWhat)
               .arg(FOpenedReceipt->LastReceiptNumber)
               .arg(FOpenedReceipt->TotalDocumentCounter);
    return false;
  };
  // The close's own number, and the document counter read right after it
  // while that receipt is still the register's last, against the place.
  if (FOpenedReceipt && FLastFiscalReceipt >= 0) {
    if (FLastFiscalReceipt != FOpenedReceipt->LastReceiptNumber)
      return past(QStringLiteral("bonul %1").arg(FLastFiscalReceipt));
    if (AAfter && AAfter->LastZReportNumber == FOpenedReceipt->LastZReportNumber &&
        AAfter->LastReceiptNumber == FLastFiscalReceipt && AAfter->TotalDocumentCounter >= 0 &&
        FOpenedReceipt->TotalDocumentCounter >= 0 &&
        AAfter->TotalDocumentCounter > FOpenedReceipt->TotalDocumentCounter)
      return past(QStringLiteral("bonul %1, documentul %2").arg(FLastFiscalReceipt).arg(AAfter->TotalDocumentCounter));
  }
  if (!FCloseSentAgain) return true;
  // The close went out again after a silence: it may have closed a receipt
  // the cashier opened meanwhile. The last receipt closed must hold the
  // whole file.
  TReceiptFileFigures file;
  try {
    OpsFigures(file);
  } catch (const std::exception&) {
    AWhy = QStringLiteral("continutul fisierului nu a putut fi comparat");
    return false;
  }
  TDaisyAnswer answer;
  QString error;
  if (!RunCommand(76, QString(), error, answer)) {
    AWhy = QStringLiteral("dupa inchiderea trimisa din nou, starea ultimului bon nu a putut fi citita");
    return false;
  }
  const QStringList fields = answer.Fields();
  const TOpenReceiptRead last = fields.size() >= 3 && fields[0].trimmed() == QLatin1String("0")
                                    ? ReadOpenDaisyReceipt(QStringList{QStringLiteral("1"), fields[1], fields[2]})
                                    : TOpenReceiptRead();
  if (file.Steps.empty() || last.Sales != file.TotalSales() || !last.Amount ||
      !AmountWithinStep(*last.Amount, file.Steps.back())) {
    AWhy = QStringLiteral("dupa inchiderea trimisa din nou, ultimul bon inchis nu este tot fisierul (%1)").arg(answer.Data);
    return false;
  }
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
  const TOpenReceiptSeen attempts = AttemptsSeen(ABefore);
  // Seen no longer open with no close or cancel of it sent: finished at the
  // till.
  const auto goneAtTill = [&](const TDaisyStatus& AStatus) {
    if (FFiscalOpen && !AStatus.FiscalReceiptOpened && !cleanup.CancelSent && !ACloseFailed &&
        FStage < TReceiptAttemptStage::rasCloseSent)
      FReceiptGoneAtTill = true;
  };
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
      if (ownMayBeOpen && FForeignReceipt.isEmpty() && OpenReceiptIsTheOneSeen(attempts, why)) {
        cleanup.CancelSent = true;
        if (RunCommand(130, QString(), ignored, answer)) cancelAnswered = true;
      }
      continue;
    }
    cleanup.Silent = false;
    const TDaisyStatus status = ParseDaisyStatus(answer.StatusBytes);
    if (attempt == 0)
      cleanup.OwnGone = (FFiscalOpen && !status.FiscalReceiptOpened) ||
                        (FNonFiscalOpen && !status.NonFiscalReceiptOpened);
    goneAtTill(status);
    if (FReceiptGoneAtTill && FForeignReceipt.isEmpty())
      FForeignReceipt = ReceiptGoneAtTillReason();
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
    if (!open && cancelAnswered) cleanup.CancelConfirmed = true;
    if (!open && cancelAnswered && FStage >= TReceiptAttemptStage::rasOpenSent &&
        FStage < TReceiptAttemptStage::rasCloseSent)
      FOwnCancelConfirmed = true;
    if (!open || attempt == 2 || !ownMayBeOpen) return cleanup;
    // Known not to be the attempt's (its own receipt finished at the till,
    // or this one seen holding other sales): left alone.
    if (status.FiscalReceiptOpened && !FForeignReceipt.isEmpty()) {
      cleanup.NotTheAttempts = true;
      cleanup.Why = FForeignReceipt;
      return cleanup;
    }
    if (status.FiscalReceiptOpened && !OpenReceiptIsTheOneSeen(attempts, cleanup.Why)) {
      // The cashier's, opened while the line was down: left alone, the
      // file judged as a held receipt.
      cleanup.NotTheAttempts = true;
      return cleanup;
    }
    // A cancel whose answer was lost may still have been carried out: the
    // next status read tells.
    if (status.FiscalReceiptOpened) {
      cleanup.CancelSent = true;
      if (RunCommand(130, QString(), ignored, answer)) cancelAnswered = true;
    }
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
  return ::OpenReceiptIsTheOneSeen(ASeen, FGetLastReceiptInfo, readOpen, false, AWhy);
}

bool TDaisyReceiptFileProcessor::ReadLastFiscalReceipt(int& ALast) {
  ALast = 0;
  TDaisyAnswer answer;
  QString ignored;
  if (!RunCommand(113, QString(), ignored, answer)) return false;
  const QStringList fields = answer.Fields();
  return fields.size() >= 2 && TryParseDaisyInt(fields[1], ALast);
}

bool TDaisyReceiptFileProcessor::DocumentsStillAt(const TFiscalLastReceiptInfo& ABefore) {
  TFiscalLastReceiptInfo now;
  if (!FGetLastReceiptInfo || !FGetLastReceiptInfo(now).Success) return false;
  return now.LastZReportNumber == ABefore.LastZReportNumber && now.LastReceiptNumber == ABefore.LastReceiptNumber &&
         now.TotalDocumentCounter >= 0 && ABefore.TotalDocumentCounter >= 0 &&
         now.TotalDocumentCounter == ABefore.TotalDocumentCounter;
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
      // The register not heard, or refusing as not permitted in its state
      // of the moment (nothing of the file went out yet), is its state;
      // anything else (a refusal for a name, a full article memory) is the
      // file's.
      FFailure = FArticles && FArticles->LastCommandFailed() ? FailureOfCode(FArticles->LastErrorCode())
                                                             : TFailure::fProgram;
      if (FFailure == TFailure::fRefusal && FArticles->LastRefusedNotPermitted()) {
        FLastRefusalWords = FArticles->LastRefusalWords();
        HeldByStateRefusal(AErrorMessage);
      }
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
  Reach(TReceiptAttemptStage::rasOpenSent);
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
  Reach(TReceiptAttemptStage::rasOpenAnswered);
  bool sentAgain = answer.SentAgain;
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
  if (!FInvoiceCif.isEmpty()) sentAgain = sentAgain || answer.SentAgain;
  // The open or the client's code sent again after a silence: the receipt
  // open may be one the cashier opened meanwhile.
  if (sentAgain && !ReceiptStillTheAttempts(AErrorMessage)) return false;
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
        if (answer.SentAgain && !ReceiptStillTheAttempts(message)) return fail(op, message);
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
          if (answer.SentAgain && !ReceiptStillTheAttempts(message)) return fail(op, message);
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
        const bool paymentSentAgain = answer.SentAgain;
        if (answer.Data.startsWith(QLatin1Char('F'), Qt::CaseInsensitive)) {
          FFailure = TFailure::fRefusal;
          return fail(op, QStringLiteral("Casa a refuzat plata (răspuns \"") + answer.Data +
                              QStringLiteral("\")."));
        }
        if (paymentSentAgain && !ReceiptStillTheAttempts(message)) return fail(op, message);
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
    // Every command of the file answered: the receipt open must come to
    // the whole file. One the cashier opened after voiding the attempt's at
    // the till, which the file's last commands went into with nothing to
    // tell, is never closed.
    if (!OpenReceiptHoldsTheWholeFile(message)) {
      AErrorMessage = QStringLiteral("Închidere bon fiscal: ") + message;
      return false;
    }
    Reach(TReceiptAttemptStage::rasCloseSent);
    if (!RunCommand(56, QString(), message, answer)) {
      FCloseFailed = true;
      AErrorMessage = QStringLiteral("Închidere bon fiscal: ") + message;
      return false;
    }
    FCloseSentAgain = answer.SentAgain;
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
  FReceiptGoneAtTill = false;
  FForeignReceipt.clear();
  FCloseSentAgain = false;
  FStateRefusal.clear();
  FLastRefusalWords.clear();
  const TReceiptAttemptTeller attemptTeller(FStage, FOwnCancelConfirmed, FSalesSent, AInfo);
  // The attempt's own receipt numbers, where its place was read, and
  // whether it saw its receipt finished at the till, on every way out. Its
  // open never counts as following counters the caller read before the
  // call: a document may have come between them and this device's own read
  // (OpenFollowsCounters stays false).
  struct TOpenedTeller {
    const std::optional<TFiscalLastReceiptInfo>& Opened;
    const bool& GoneAtTill;
    TFiscalReceiptProcessInfo& Info;
    ~TOpenedTeller() {
      Info.OpenedReceipt = Opened;
      Info.OpenFollowsCounters = false;
      Info.ReceiptGoneAtTill = !Info.Ok && GoneAtTill;
    }
  } const openedTeller{FOpenedReceipt, FReceiptGoneAtTill, AInfo};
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
  if (!prepared) {
    // The register's rates read refused by its state of the moment: nothing
    // of the file went out.
    if (FCommandFailed && FNotPermitted) {
      HeldByStateRefusal(error);
      TFiscalOperationResult notReady = refused(error, FLastErrorCode, FFailure);
      AInfo.NotIssued = true;
      return notReady;
    }
    return refused(error, FCommandFailed ? FLastErrorCode : QString(),
                   FCommandFailed ? FFailure : TFailure::fProgram);
  }

  // The article look-ups, then the register readied, its status read last,
  // then the counters: read as the last commands before the receipt's open,
  // right after a status that showed nothing open, they tell where the
  // receipt stands among the register's documents.
  if (!ResolveArticles(error)) {
    TFiscalOperationResult unresolved = refused(error, FCommandFailed ? FLastErrorCode : QString(), FFailure);
    // Nothing of the file went out (articles programmed are no receipt).
    if (FFailure == TFailure::fState) AInfo.NotIssued = true;
    return unresolved;
  }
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
    if (failure == TFailure::fRefusal && notPermitted && (cleanup.OwnGone || FReceiptGoneAtTill))
      failure = TFailure::fState;
    // Once its own cancel is confirmed, nothing that changes the register
    // goes out before the call returns (the intake records the cancel
    // first): the spacing waits for the file's next attempt, which sets it.
    if (IsPrintQrEnabled(Store()) && !FOwnCancelConfirmed) CreateFiscalQR().ResetSpacing();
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
    const bool inside = FStage >= TReceiptAttemptStage::rasOpenSent && FStage < TReceiptAttemptStage::rasCloseSent;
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
    // A receipt of the attempt's open once and voided since is a fact that
    // nothing of it was issued only where the void was the program's own,
    // confirmed: one it saw finished at the till, or whose cancel went
    // unanswered, was voided by the cashier or by nobody knows whom. An open
    // whose answer was lost may have opened a receipt voided at the till
    // since: where voids take a document number, the counter tells.
    bool notIssued = FOpenRefused;
    if (!notIssued && cleanup.NothingOpen && fiscalReceipt && lastUnchanged()) {
      if (cleanup.CancelConfirmed)
        notIssued = true;
      else if (FFiscalOpen || cleanup.CancelSent || FReceiptGoneAtTill)
        notIssued = false;
      else if (FStage >= TReceiptAttemptStage::rasOpenSent)
        notIssued = DocumentsStillAt(before);
      else
        notIssued = true;
    }
    AInfo.NotIssued = notIssued;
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

  // A receipt closed whose numbers lie past the attempt's place, or one a
  // close sent again may have closed for the cashier: the program may have
  // closed a receipt it did not open. Never answered printed here, nor
  // failed: the outcome is the register's journal's to tell.
  QString notAtPlace;
  bool atPlace = true;
  try {
    atPlace = ClosedReceiptIsTheAttempts(afterResult.Success ? std::optional(after) : std::nullopt, notAtPlace);
  } catch (const std::exception& e) {
    atPlace = false;
    notAtPlace = QString::fromUtf8(e.what());
  }
  if (!atPlace) {
    AInfo.Ok = false;
    AInfo.OutcomeUnknown = true;
    AInfo.FiscalPrinted = false;
    const QString message = QStringLiteral("Bonul inchis nu poate fi luat drept al acestui fisier: ") + notAtPlace;
    AppLog(QStringLiteral("ProcessReceiptFile"), message, acGeneral, alWarning);
    return Failure(message, QString(), AInfo);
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
