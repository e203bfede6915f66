// Printing one receipt file on a Daisy register: the printing half of
// TDaisyReceiptFileProcessor (the operations are built in
// daisy_file_processing.cpp).
//
// The fiscal receipt's dialogue moves on the register's answers: its
// receipt is the attempt's own from its open's answer, and its place among
// the register's documents is read right after that answer, in reads whose
// status shows it open (no other receipt can close then). After a refusal,
// a command left unanswered or one answered only after it went out again,
// and before the close (the fiscal transaction, 76, showing the whole
// file), the register is read and the one rule of the dialogue
// (DecideReceiptDialogue) says whose the receipt open is and what comes
// next: go on, cancel the attempt's own receipt and fail, hold or send the
// file again, leave it to the cashier ("interrupted"), or judge it later
// from the register's journal. Frames per receipt: the readiness status
// (read with the last fiscal receipt's number), the open, its place (110,
// 113), the file's commands, 76, the close, and the day's counters after
// it (110; the close tells the receipt's number).
#include <algorithm>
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

bool TDaisyReceiptFileProcessor::OpensWithFiscalReceipt() const {
  for (const TDaisyOp& op : FOps) {
    if (op.Kind == TDaisyOpKind::dokSubtotal) continue;
    return op.Kind == TDaisyOpKind::dokSale || (op.Kind == TDaisyOpKind::dokFiscalText && !FNonFiscal);
  }
  return false;
}

bool TDaisyReceiptFileProcessor::PrepareDevice(bool AReportsOnly, QString& AErrorMessage) {
  // The fiscal QR's settings first: the status read is the last command
  // before the receipt.
  if (IsPrintQrEnabled(Store())) {
    TDaisyFiscalQR qr = CreateFiscalQR();
    if (!qr.PrepareFile(HasFiscalContent(), AErrorMessage)) {
      if (FNotPermitted) HeldByStateRefusal(AErrorMessage);
      return false;
    }
  }
  // The status comes with every answer: read with the last fiscal
  // receipt's number, it tells also where the register stood as it was
  // readied. Refused "not permitted" (the register busy with something at
  // the till, a menu open): nothing of the file went out, so it waits for
  // the register.
  TDaisyAnswer answer;
  if (!RunCommand(113, QString(), AErrorMessage, answer)) {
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
    // A fiscal receipt open now is none of the file's: left open at the
    // till. What the register shows of it is read before it is voided, for
    // the shop to be told; the read fails nothing.
    std::optional<TReadiedReceipt> shown;
    if (status.FiscalReceiptOpened) {
      shown = ReadReceiptLeftOpen();
    } else {
      shown.emplace();
      shown->NonFiscal = true;
    }
    const TFailureFacts before = FailureKept();
    int lastBefore = -1;
    if (!ReadDaisyLastReceipt(answer.Fields(), lastBefore)) lastBefore = -1;
    // Kept before the void or the close goes out: a stop before its answer
    // leaves it said at the next start.
    if (FSteps) {
      TReceiptAttemptStep step;
      step.ReadyingVoid = shown;
      FSteps(step);
    }
    const bool done = RunCommand(command, QString(), AErrorMessage, answer);
    if (!done && FNotPermitted) {
      HeldByStateRefusal(AErrorMessage);
      return false;
    }
    // The void or the non-fiscal close went out and no sound answer came:
    // it may have been carried out all the same. The fresh status read
    // tells: nothing open now is the program's own doing (the cashier had
    // only the milliseconds between the read and the frame). Still open
    // (her new receipt, it may be), or the register unread: said as
    // possibly done, and the next attempt readies it again.
    if (!done && FFailure != TFailure::fLink) return false;
    // Said as soon as it is known, before anything else goes out.
    const auto said = [&](bool AUnanswered) {
      shown->Unanswered = AUnanswered;
      FReadiedVoid = shown;
      if (FSteps) {
        TReceiptAttemptStep step;
        step.ReadiedVoid = shown;
        FSteps(step);
      }
    };
    if (done) said(false);
    const TFailureFacts unanswered = FailureKept();
    const QString unansweredWords = AErrorMessage;
    if (!RunCommand(113, QString(), AErrorMessage, answer)) {
      if (!done) said(true);
      if (FNotPermitted) HeldByStateRefusal(AErrorMessage);
      return false;
    }
    status = ParseDaisyStatus(answer.StatusBytes);
    if (!done) {
      if (status.FiscalReceiptOpened || status.NonFiscalReceiptOpened) {
        said(true);
        RestoreFailure(unanswered);
        AErrorMessage = unansweredWords;
        return false;
      }
      RestoreFailure(before);
      AErrorMessage.clear();
      // Her receipt closed with its payment meanwhile (the last receipt's
      // number moved since the read before the void): the void found
      // nothing to void, and nothing is said of it.
      int now = -1;
      const bool closedByHer = command == 130 && lastBefore >= 0 &&
                               ReadDaisyLastReceipt(answer.Fields(), now) && now > lastBefore;
      if (!closedByHer) said(false);
    }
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
  int last = -1;
  FReadyReceipt = ReadDaisyLastReceipt(answer.Fields(), last) && last >= 0 ? last : -1;
  return true;
}

TDaisyReceiptFileProcessor::TFailureFacts TDaisyReceiptFileProcessor::FailureKept() const {
  return {FCommandFailed, FLastErrorCode, FFailure, FRefusalStatus, FNotPermitted, FLastRefusalWords};
}

void TDaisyReceiptFileProcessor::RestoreFailure(const TFailureFacts& AFacts) {
  FCommandFailed = AFacts.CommandFailed;
  FLastErrorCode = AFacts.Code;
  FFailure = AFacts.Failure;
  FRefusalStatus = AFacts.RefusalStatus;
  FNotPermitted = AFacts.NotPermitted;
  FLastRefusalWords = AFacts.RefusalWords;
}

TReadiedReceipt TDaisyReceiptFileProcessor::ReadReceiptLeftOpen() {
  const TFailureFacts before = FailureKept();
  TReadiedReceipt shown;
  TDaisyAnswer transaction;
  QString ignored;
  if (RunCommand(76, QString(), ignored, transaction)) {
    const TOpenReceiptRead content = ReadOpenDaisyReceipt(transaction.Fields());
    shown.Sales = content.Sales;
    shown.Amount = content.Amount;
  } else {
    RestoreFailure(before);
  }
  return shown;
}

void TDaisyReceiptFileProcessor::HeldByStateRefusal(QString& AMessage) {
  FFailure = TFailure::fState;
  FStateRefusal = FLastRefusalWords.isEmpty() ? QStringLiteral("Comandă interzisă în starea curentă a casei de marcat")
                                              : FLastRefusalWords;
  AMessage = DaisyStateRefusalText(FStateRefusal) + kCrLf + AMessage;
}

TOpenReceiptSeen TDaisyReceiptFileProcessor::AttemptsSeen() const {
  TOpenReceiptSeen attempts;
  // Right below its place, read while it was open: nothing of the file's
  // own before it (cash, a report, a Z) lies past those counters.
  if (FOpenedReceipt) {
    attempts.Since = *FOpenedReceipt;
    attempts.Since.LastReceiptNumber -= 1;
    if (attempts.Since.TotalDocumentCounter >= 0) attempts.Since.TotalDocumentCounter -= 1;
  } else {
    attempts.Since = FBefore;
    attempts.CountersTell = FBeforeRead;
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

TDialogueAnswer TDaisyReceiptFileProcessor::AnswerOfFailure(std::uint8_t ACommand) const {
  if (FFailure == TFailure::fLink) return TDialogueAnswer::dlaUnanswered;
  const TDaisyStatus& status = FRefusalStatus;
  if (FFailure == TFailure::fState || status.EndOfPaper || status.PrintingMechanismError ||
      status.ZReportNeeded() || status.Overflow || (status.CommandNotPermitted && status.WrongMode()))
    return TDialogueAnswer::dlaRefusedForState;
  // The open carries no line of the file: only its operator's password, or
  // its own form, can be refused for what it carries.
  if (ACommand == 48 && !status.WrongPassword && !status.SyntaxError) return TDialogueAnswer::dlaRefusedForState;
  return TDialogueAnswer::dlaRefusedForContent;
}

TDialogueClosed TDaisyReceiptFileProcessor::ClosedSincePlace() {
  if (FOpenedReceipt) {
    TFiscalLastReceiptInfo now;
    if (!FGetLastReceiptInfo || !FGetLastReceiptInfo(now).Success) return TDialogueClosed::dlcUnknown;
    const TFiscalLastReceiptInfo below = AttemptsSeen().Since;
    return now.LastReceiptNumber != below.LastReceiptNumber || now.LastZReportNumber != below.LastZReportNumber
               ? TDialogueClosed::dlcSome
               : TDialogueClosed::dlcNone;
  }
  int last = 0;
  if (FReadyReceipt < 0 || !ReadLastFiscalReceipt(last)) return TDialogueClosed::dlcUnknown;
  return last == FReadyReceipt ? TDialogueClosed::dlcNone : TDialogueClosed::dlcSome;
}

TDaisyReceiptFileProcessor::TRegisterRead TDaisyReceiptFileProcessor::ReadRegister(bool AExact) {
  TRegisterRead read;
  TDaisyAnswer answer;
  QString error;
  // The status, asked once more where the register is not heard.
  bool heard = RunCommand(74, QString(), error, answer);
  if (!heard && IsLinkFault(FLastErrorCode)) heard = RunCommand(74, QString(), error, answer);
  if (!heard) {
    FNothingOpen = false;
    read.Open = TDialogueOpen::dloUnread;
    read.Why = error;
    return read;
  }
  const TDaisyStatus status = ParseDaisyStatus(answer.StatusBytes);
  FNothingOpen = !status.FiscalReceiptOpened && !status.NonFiscalReceiptOpened;
  if (!status.FiscalReceiptOpened) {
    read.Open = TDialogueOpen::dloNone;
    read.Closed = ClosedSincePlace();
    read.Why = QStringLiteral("niciun bon fiscal deschis");
    return read;
  }
  switch (FReceiptStage) {
    case TReceiptAttemptStage::rasNothing:
    case TReceiptAttemptStage::rasOpenRefused:
      // Its open opened nothing: the receipt open is someone else's.
      read.Open = TDialogueOpen::dloAnother;
      read.Why = ReceiptOpenAtTillReason();
      return read;
    case TReceiptAttemptStage::rasOpenSent: {
      // Its open unanswered: an empty receipt, with no receipt closed since
      // the register was readied, may be the one it opened.
      TDaisyAnswer transaction;
      if (!RunCommand(76, QString(), error, transaction)) {
        read.Open = TDialogueOpen::dloUnread;
        read.Why = error;
        return read;
      }
      const TOpenReceiptRead content = ReadOpenDaisyReceipt(transaction.Fields());
      const bool empty = content.Sales == 0 && content.Amount && content.Amount->IsZero();
      read.Closed = ClosedSincePlace();
      read.Open = read.Closed == TDialogueClosed::dlcUnknown ? TDialogueOpen::dloUnread
                  : empty && read.Closed == TDialogueClosed::dlcNone ? TDialogueOpen::dloAttempts
                                                                     : TDialogueOpen::dloAnother;
      if (read.Open == TDialogueOpen::dloAnother) read.Why = ReceiptOpenAtTillReason();
      return read;
    }
    default:
      break;
  }
  if (!FOpenedReceipt) {
    read.Open = TDialogueOpen::dloUnread;
    read.Why = QStringLiteral("locul bonului nu a fost citit");
    return read;
  }
  // The attempt's own receipt: at its place, nothing finished since, and no
  // more on it than it sent (exactly the sales answered, where every one
  // was).
  const TOpenReceiptSeen seen = AttemptsSeen();
  std::optional<TFiscalLastReceiptInfo> counters;
  const auto readCounters = [&](TFiscalLastReceiptInfo& AInfo) {
    TFiscalOperationResult result = FGetLastReceiptInfo
                                         ? FGetLastReceiptInfo(AInfo)
                                         : TFiscalOperationResult::Fail(QStringLiteral("GetLastReceiptAndZNumber"),
                                                                        QString(), QString());
    if (result.Success) counters = AInfo;
    return result;
  };
  TOpenReceiptState state;
  const auto readOpen = [&] {
    state = TOpenReceiptState();
    TDaisyAnswer transaction;
    if (!RunCommand(76, QString(), state.Why, transaction)) {
      state.Read = IsLinkFault(FLastErrorCode) ? TOpenReceiptState::TRead::orsUnread
                                               : TOpenReceiptState::TRead::orsRefused;
      return state;
    }
    const QStringList fields = transaction.Fields();
    state.Read = TOpenReceiptState::TRead::orsRead;
    state.Open = !fields.isEmpty() && fields[0].trimmed() == QLatin1String("1");
    state.Content = ReadOpenDaisyReceipt(fields);
    return state;
  };
  QString why;
  bool own = ::OpenReceiptIsTheOneSeen(seen, readCounters, readOpen, false, why);
  if (own && AExact) {
    const std::size_t sales = static_cast<std::size_t>(std::max(FSalesAnswered, 0));
    own = seen.File && sales < seen.File->Steps.size() && state.Content.Sales == FSalesAnswered &&
          state.Content.Amount && AmountWithinStep(*state.Content.Amount, seen.File->Steps[sales]);
    if (!own)
      why = QStringLiteral("bonul deschis are %1 vanzari, %2; din fisier s-au trimis %3")
                .arg(state.Content.Sales)
                .arg(state.Content.Amount ? QString::number(state.Content.Amount->ToDouble(), 'f', 2)
                                          : QStringLiteral("?"))
                .arg(FSalesAnswered);
  }
  FSeenOwnOpen = own;
  if (own) {
    read.Open = TDialogueOpen::dloAttempts;
    read.Closed = TDialogueClosed::dlcNone;
    return read;
  }
  read.Why = why;
  if (!counters) {
    read.Open = TDialogueOpen::dloUnread;
    return read;
  }
  const TFiscalLastReceiptInfo& below = seen.Since;
  if (counters->LastReceiptNumber != below.LastReceiptNumber ||
      counters->LastZReportNumber != below.LastZReportNumber) {
    // A receipt closed since its place: the one open now came after it.
    read.Open = TDialogueOpen::dloAnother;
    read.Closed = TDialogueClosed::dlcSome;
    return read;
  }
  read.Closed = TDialogueClosed::dlcNone;
  // A document finished since its place, no receipt closed: its own voided
  // at the till (a void taking a document), the one open opened after it.
  const bool documentsMoved = counters->TotalDocumentCounter >= 0 && below.TotalDocumentCounter >= 0 &&
                              counters->TotalDocumentCounter != below.TotalDocumentCounter;
  // Otherwise only a sound read of the receipt open tells it another.
  read.Open = documentsMoved || (state.Read == TOpenReceiptState::TRead::orsRead && state.Open)
                  ? TDialogueOpen::dloAnother
                  : TDialogueOpen::dloUnread;
  return read;
}

bool TDaisyReceiptFileProcessor::MayPayOrClose(QString& AMessage) {
  TDialogueFacts facts;
  facts.Stage = FReceiptStage;
  facts.Answer = TDialogueAnswer::dlaCarriedOut;
  facts.Open = FSeenOwnOpen ? TDialogueOpen::dloAttempts : TDialogueOpen::dloNotRead;
  facts.ClosedSincePlace = FSeenOwnOpen ? TDialogueClosed::dlcNone : TDialogueClosed::dlcUnknown;
  if (DecideReceiptDialogue(facts).MayPayOrClose) return true;
  // Not seen open as its own since: the register read first.
  return Settle(TDialogueAnswer::dlaCarriedOut, true, AMessage) && FSeenOwnOpen;
}

bool TDaisyReceiptFileProcessor::CancelOwnReceipt() {
  TDaisyAnswer answer;
  QString ignored;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Only a cancel the register answered counts: one sent while it was
    // silent may never have reached it.
    const bool answered = RunCommand(130, QString(), ignored, answer);
    bool heard = RunCommand(74, QString(), ignored, answer);
    if (!heard && IsLinkFault(FLastErrorCode)) heard = RunCommand(74, QString(), ignored, answer);
    if (!heard) {
      FNothingOpen = false;
      return false;
    }
    const TDaisyStatus status = ParseDaisyStatus(answer.StatusBytes);
    FNothingOpen = !status.FiscalReceiptOpened && !status.NonFiscalReceiptOpened;
    if (!status.FiscalReceiptOpened) {
      FOwnCancelConfirmed = answered;
      return answered;
    }
    // Answered, and a receipt open after it: opened since, never the
    // attempt's. Refused or unheard: once more while it is still its own.
    QString why;
    if (answered || attempt > 0 || !OpenReceiptIsTheOneSeen(AttemptsSeen(), why)) return false;
  }
  return false;
}

bool TDaisyReceiptFileProcessor::Settle(TDialogueAnswer AAnswer, bool AReadFirst, QString& AMessage,
                                        std::optional<TRegisterRead> ARead) {
  TDialogueFacts facts;
  facts.Stage = FReceiptStage;
  facts.Answer = AAnswer;
  // Every sale sent is on the receipt but one left unanswered.
  const bool exact = !FSaleUnsure;
  bool read = ARead.has_value() || AReadFirst;
  TRegisterRead seen = ARead ? *ARead : AReadFirst ? ReadRegister(exact) : TRegisterRead();
  for (;;) {
    facts.Open = seen.Open;
    facts.ClosedSincePlace = seen.Closed;
    // Its own receipt, opened and not closed by an answer the program
    // missed, no longer open as it left it: someone at the till took it.
    const bool itsOwnOpened = FReceiptStage >= TReceiptAttemptStage::rasOpenAnswered &&
                              FReceiptStage != TReceiptAttemptStage::rasCloseSent &&
                              FReceiptStage != TReceiptAttemptStage::rasCloseAnswered;
    if (itsOwnOpened && (seen.Open == TDialogueOpen::dloNone || seen.Open == TDialogueOpen::dloAnother))
      FReceiptGoneAtTill = true;
    const TDialogueAction action = DecideReceiptDialogue(facts);
    if (action.Next == TDialogueNext::dlnRead && !read) {
      seen = ReadRegister(exact);
      read = true;
      continue;
    }
    const auto why = [&](const QString& AText) {
      if (!AText.isEmpty()) AMessage += kCrLf + AText;
    };
    switch (action.Next) {
      case TDialogueNext::dlnGoOn:
        return true;
      case TDialogueNext::dlnRead:  // read, and still nothing told
        FEnd = TDialogueNext::dlnJudgeLater;
        return false;
      case TDialogueNext::dlnCancelThenFailed:
      case TDialogueNext::dlnCancelThenHold:
      case TDialogueNext::dlnCancelThenSendAgain:
        FEnd = action.Next;
        FCancelFailed = !CancelOwnReceipt();
        if (FCheckRefused) why(QStringLiteral("Bonul nu arata ca fisierul (") + ReceiptCheckRefusalText(*FCheckRefused) +
                               QStringLiteral(")."));
        if (FCancelFailed && !FNothingOpen)
          why(QStringLiteral("Bonul nu a putut fi anulat pe casa de marcat."));
        return false;
      case TDialogueNext::dlnInterrupted:
        FEnd = action.Next;
        why(ReceiptTakenAtTillMessage(seen.Open == TDialogueOpen::dloAnother
                                          ? ReceiptNotTheAttemptsReason() + QStringLiteral(" (") + seen.Why +
                                                QStringLiteral(")")
                                          : ReceiptGoneAtTillReason(),
                                      QStringLiteral("Din fisier nu s-a mai trimis nimic.")));
        return false;
      case TDialogueNext::dlnJudgeLater:
        FEnd = action.Next;
        if (seen.Open == TDialogueOpen::dloAnother)
          why(QStringLiteral("Bonul deschis pe casa nu este al acestui fisier (") + seen.Why +
              QStringLiteral("); nu a fost anulat."));
        return false;
      case TDialogueNext::dlnPrinted:
      case TDialogueNext::dlnFailed:
      case TDialogueNext::dlnHold:
        FEnd = action.Next;
        if (action.Whose == TDialogueWhose::dlwCashier)
          why(ReceiptTakenAtTillMessage(ReceiptOpenAtTillReason(), QString()));
        return false;
    }
    FEnd = TDialogueNext::dlnJudgeLater;
    return false;
  }
}

void TDaisyReceiptFileProcessor::SettleDocument() {
  TDaisyAnswer answer;
  QString ignored;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!RunCommand(74, QString(), ignored, answer)) {
      FNothingOpen = false;
      return;
    }
    const TDaisyStatus status = ParseDaisyStatus(answer.StatusBytes);
    FNothingOpen = !status.FiscalReceiptOpened && !status.NonFiscalReceiptOpened;
    // Its own non-fiscal receipt left open is closed (no cancel takes one
    // back).
    if (!status.NonFiscalReceiptOpened || !FNonFiscalOpen || attempt > 0) return;
    RunCommand(39, QString(), ignored, answer);
  }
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
  return RunCommand(113, QString(), ignored, answer) && ReadDaisyLastReceipt(answer.Fields(), ALast);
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

bool TDaisyReceiptFileProcessor::EnsureFiscalReceiptOpen(bool& AFiscalOpen, QString& AErrorMessage) {
  if (AFiscalOpen) return true;
  QString password = FOperatorPassword;
  if (password.isEmpty() || password == QLatin1String("0"))
    password = TrimLow(Store().GetSetting(kFactoryPasswordKey));
  TDaisyAnswer answer;
  QString message;
  const QString prefix = QStringLiteral("Deschidere bon fiscal: ");
  SetReceiptStage(TReceiptAttemptStage::rasOpenSent);
  if (!RunCommand(48, QStringLiteral("1,") + password + QStringLiteral(",1"), message, answer)) {
    // Answered with a refusal, the register opened nothing; unanswered, it
    // may have opened it.
    const TDialogueAnswer refusal = AnswerOfFailure(48);
    if (refusal != TDialogueAnswer::dlaUnanswered) SetReceiptStage(TReceiptAttemptStage::rasOpenRefused);
    if (refusal == TDialogueAnswer::dlaRefusedForState) FFailure = TFailure::fState;
    AErrorMessage = prefix + message;
    Settle(refusal, false, AErrorMessage);
    return false;
  }
  // Its receipt from here on.
  AFiscalOpen = true;
  FFiscalOpen = true;
  SetReceiptStage(TReceiptAttemptStage::rasOpenAnswered);
  const bool openSentAgain = answer.SentAgain;
  // Its place, read while it is open and no other receipt can close: the
  // day's counters and the last fiscal receipt's number, each answered with
  // the status showing a fiscal receipt open.
  TFiscalLastReceiptInfo below;
  bool read = RunCommand(110, QString(), message, answer);
  bool stillOpen = read && ParseDaisyStatus(answer.StatusBytes).FiscalReceiptOpened;
  read = read && ReadDaisyDayCounters(answer.Fields(), below);
  if (read) {
    read = RunCommand(113, QString(), message, answer);
    stillOpen = stillOpen && read && ParseDaisyStatus(answer.StatusBytes).FiscalReceiptOpened;
    read = read && ReadDaisyLastReceipt(answer.Fields(), below.LastReceiptNumber);
  }
  if (!read || !stillOpen) {
    // Not told, or its receipt no longer open: the register read afresh
    // tells what became of it.
    AErrorMessage = prefix + (read ? QStringLiteral("bonul nu mai este deschis dupa deschidere") : message);
    Settle(TDialogueAnswer::dlaCarriedOut, true, AErrorMessage);
    return false;
  }
  FSeenOwnOpen = true;
  FOpenedReceipt = TFiscalLastReceiptInfo{below.LastReceiptNumber + 1,
                                          below.TotalDocumentCounter >= 0 ? below.TotalDocumentCounter + 1 : -1,
                                          below.LastZReportNumber};
  if (FSteps) FSteps(TReceiptAttemptStep{TReceiptAttemptStage::rasOpenAnswered, FOpenedReceipt});
  if (!FBeforeRead) {
    FBefore = below;
    FBeforeRead = true;
  }
  // The open sent again after a silence: the receipt open must be the empty
  // one it opened, not one the cashier opened meanwhile.
  if (openSentAgain && !Settle(TDialogueAnswer::dlaCarriedOut, true, AErrorMessage)) {
    AErrorMessage = prefix + AErrorMessage;
    return false;
  }
  if (!FInvoiceCif.isEmpty()) {
    ReachReceipt(TReceiptAttemptStage::rasSale);
    if (!IntoReceipt(57, FInvoiceCif, answer, message)) {
      AErrorMessage = QStringLiteral("CIF client: ") + message;
      return false;
    }
  }
  return true;
}

bool TDaisyReceiptFileProcessor::IntoReceipt(std::uint8_t ACommand, const QString& AData, TDaisyAnswer& AAnswer,
                                             QString& AErrorMessage) {
  if (!RunCommand(ACommand, AData, AErrorMessage, AAnswer)) {
    const TDialogueAnswer refusal = AnswerOfFailure(ACommand);
    // A sale left unanswered may be on the receipt or not; refused, it is
    // not.
    FSaleUnsure = ACommand == 58 && refusal == TDialogueAnswer::dlaUnanswered;
    Settle(refusal, false, AErrorMessage);
    return false;
  }
  if (ACommand == 58 && ++FSalesAnswered == 1 && FSeenOwnOpen && FSteps)
    FSteps(TReceiptAttemptStep{TReceiptAttemptStage::rasSale, FOpenedReceipt, true});
  // Sent more than once: the cashier may have been at the till meanwhile.
  if (AAnswer.SentAgain) return Settle(TDialogueAnswer::dlaCarriedOut, true, AErrorMessage);
  return true;
}

bool TDaisyReceiptFileProcessor::CloseFiscalReceipt(QString& AErrorMessage) {
  // The close sent is on the disk before the receipt is read for it: from
  // the last read to the 56 nothing but frames.
  if (!FCloseTold && FReceiptStage < TReceiptAttemptStage::rasCloseSent) {
    FCloseTold = true;
    if (FSteps) FSteps(TReceiptAttemptStep{TReceiptAttemptStage::rasCloseSent, FOpenedReceipt});
  }
  const bool closed = ReadAndClose(AErrorMessage);
  CloseStopped();
  return closed;
}

void TDaisyReceiptFileProcessor::CloseStopped() {
  if (!FCloseTold || FStage >= TReceiptAttemptStage::rasCloseSent) return;
  FCloseTold = false;
  if (FSteps) FSteps(TReceiptAttemptStep{FStage, FOpenedReceipt, false, true});
}

bool TDaisyReceiptFileProcessor::ReadAndClose(QString& AErrorMessage) {
  const QString prefix = QStringLiteral("Închidere bon fiscal: ");
  TDaisyAnswer answer;
  QString message;
  // Every command of the file answered: the receipt open must come to the
  // whole file. One the cashier took at the till (voided, or sold on), or
  // opened after voiding the attempt's, is never closed.
  TReceiptFileFigures file;
  bool figures = true;
  try {
    OpsFigures(file);
  } catch (const std::exception&) {
    figures = false;  // what the file comes to cannot be told: closed as before
  }
  if (figures && !file.Steps.empty()) {
    if (!RunCommand(76, QString(), message, answer)) {
      // Not heard: the register read afresh. Refused: the register does not
      // tell, and the receipt is closed as before.
      if (IsLinkFault(FLastErrorCode) && !Settle(TDialogueAnswer::dlaCarriedOut, true, message)) {
        AErrorMessage = prefix + message;
        return false;
      }
    } else {
      const QStringList fields = answer.Fields();
      const bool open = !fields.isEmpty() && fields[0].trimmed() == QLatin1String("1");
      const TOpenReceiptRead content = open ? ReadOpenDaisyReceipt(fields) : TOpenReceiptRead();
      const int total = file.TotalSales();
      FSeenOwnOpen = open && content.Sales == total && content.Amount &&
                     AmountWithinStep(*content.Amount, file.Steps.back());
      if (!FSeenOwnOpen) {
        // Not closed: taken back before the register is read further.
        CloseStopped();
        const QString shown = QStringLiteral("bonul deschis are %1 vanzari, %2; fisierul are %3")
                                  .arg(content.Sales)
                                  .arg(content.Amount ? QString::number(content.Amount->ToDouble(), 'f', 2)
                                                      : QStringLiteral("?"))
                                  .arg(total);
        TRegisterRead read;
        TDialogueAnswer check = TDialogueAnswer::dlaCarriedOut;
        if (!open) {
          read.Open = TDialogueOpen::dloNone;
          read.Closed = ClosedSincePlace();
          read.Why = QStringLiteral("comanda 76 nu arata niciun bon deschis");
        } else {
          // Exactly the file's sales, the counters still at its place and
          // the amount off by no more than a ban a sale past what the
          // program allows for: the register rounds the attempt's own
          // receipt otherwise than the program reckons the file. Anything
          // else is not the receipt as the attempt left it: sales it did not
          // send, or others than its own (the cashier's receipt, opened
          // after voiding the attempt's, which the file's last commands went
          // into); the counters moved: not its receipt.
          TFiscalLastReceiptInfo now;
          const bool countersRead = FGetLastReceiptInfo && FGetLastReceiptInfo(now).Success;
          const TFiscalLastReceiptInfo below = AttemptsSeen().Since;
          const bool receiptClosed = now.LastReceiptNumber != below.LastReceiptNumber ||
                                     now.LastZReportNumber != below.LastZReportNumber;
          const bool documentsMoved = now.TotalDocumentCounter >= 0 && below.TotalDocumentCounter >= 0 &&
                                      now.TotalDocumentCounter != below.TotalDocumentCounter;
          read.Why = shown;
          if (!countersRead) {
            read.Open = TDialogueOpen::dloUnread;
          } else if (receiptClosed) {
            read.Open = TDialogueOpen::dloAnother;
            read.Closed = TDialogueClosed::dlcSome;
          } else if (content.Sales == total && !documentsMoved && content.Amount &&
                     AmountWithinStep(*content.Amount,
                                      TReceiptFileStep{total, file.Steps.back().Amount,
                                                       file.Steps.back().Allowance +
                                                           TCurrency::FromUnits(TCurrency::kUnitsPerOne / 100 * total)})) {
            check = TDialogueAnswer::dlaCheckRefused;
            read.Open = TDialogueOpen::dloAttempts;
            read.Closed = TDialogueClosed::dlcNone;
            FCheckRefused = TReceiptCheckRefusal{content.Sales, content.Amount ? *content.Amount : TCurrency(),
                                                 total, file.Steps.back().Amount};
          } else {
            read.Open = TDialogueOpen::dloAnother;
            read.Closed = TDialogueClosed::dlcNone;
          }
        }
        message = QStringLiteral("bonul deschis pe casa de marcat nu arata ca fisierul (") + shown + QStringLiteral(")");
        Settle(check, false, message, read);
        AErrorMessage = prefix + message;
        return false;
      }
    }
  }
  if (!MayPayOrClose(message)) {
    AErrorMessage = prefix + message;
    return false;
  }
  SetReceiptStage(TReceiptAttemptStage::rasCloseSent);
  if (!RunCommand(56, QString(), message, answer)) {
    const TDialogueAnswer refusal = AnswerOfFailure(56);
    if (refusal != TDialogueAnswer::dlaUnanswered) SetReceiptStage(TReceiptAttemptStage::rasCloseRefused);
    AErrorMessage = prefix + message;
    Settle(refusal, false, AErrorMessage);
    return false;
  }
  FCloseSentAgain = answer.SentAgain;
  SetReceiptStage(TReceiptAttemptStage::rasCloseAnswered);
  const QStringList fields = answer.Fields();
  int number = 0;
  if (fields.size() >= 2) FLastFiscalReceipt = TryParseDaisyInt(fields[1], number) ? number : -1;
  return true;
}

bool TDaisyReceiptFileProcessor::ExecuteOps(QString& AFailedLine, QString& AErrorMessage) {
  FLastFiscalReceipt = -1;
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
  // A document of the file's own (cash, a report, a non-fiscal receipt)
  // goes out as one command that the register carries out whole or
  // refuses; its first command refused with an answer issued nothing of it.
  // Where it was the file's first document, nothing of the file is issued:
  // the refusal is the answer, held for the register's state, failed for
  // what it carries. Unanswered, it may have been carried out.
  bool documentFirst = false;
  const auto startDocument = [&] {
    documentFirst = FDocumentStage == TReceiptAttemptStage::rasNothing && FReceiptStage == TReceiptAttemptStage::rasNothing;
    ReachDocument(TReceiptAttemptStage::rasCloseSent);
  };
  const auto documentRefused = [&](const TDaisyOp& AOp, const QString& AMessage) {
    if (FFailure != TFailure::fLink) {
      // Not permitted in the register's state of the moment: its state,
      // never the document's content.
      if (FFailure == TFailure::fRefusal && FNotPermitted) FFailure = TFailure::fState;
      if (documentFirst) {
        FDocumentStage = TReceiptAttemptStage::rasNothing;
        FStage = std::max(FReceiptStage, FDocumentStage);
      }
    }
    return fail(AOp, AMessage);
  };
  for (const TDaisyOp& op : FOps) {
    switch (op.Kind) {
      case TDaisyOpKind::dokSale: {
        if (!EnsureFiscalReceiptOpen(fiscalOpen, message)) return fail(op, message);
        QString data = QStringLiteral("+%1*%2@%3")
                           .arg(QString::number(op.Plu), FormatQuantity(op.Quantity),
                                FormatDaisyAmount(op.Price));
        if (!op.Netto.IsZero()) data += QLatin1Char('$') + FormatDaisyAmount(op.Netto);
        ReachReceipt(TReceiptAttemptStage::rasSale);
        ++FSalesSent;
        if (!IntoReceipt(58, data, answer, message)) {
          // The register may know the articles otherwise than the cache.
          if (FArticles && FEnd != TDialogueNext::dlnGoOn) FArticles->Invalidate();
          return fail(op, message);
        }
        break;
      }
      case TDaisyOpKind::dokFiscalText:
        if (FNonFiscal) {
          // A non-fiscal receipt: no cancel takes it back.
          if (!nonFiscalOpen) {
            startDocument();
            if (!RunCommand(38, QString(), message, answer))
              return documentRefused(op, QStringLiteral("Deschidere bon nefiscal: ") + message);
            nonFiscalOpen = true;
            FNonFiscalOpen = true;
          }
          if (!RunCommand(42, op.Text, message, answer)) return fail(op, message);
        } else {
          if (!EnsureFiscalReceiptOpen(fiscalOpen, message)) return fail(op, message);
          ReachReceipt(TReceiptAttemptStage::rasSale);
          if (!IntoReceipt(54, op.Text, answer, message)) return fail(op, message);
        }
        break;
      case TDaisyOpKind::dokPayment: {
        QString data;
        if (op.HasAmount)
          data = QStringLiteral("\t%1,%2").arg(QString::number(op.PaymentCode),
                                               FormatDaisyAmount(op.Amount));
        else if (op.PaymentCode != kCashPaymentCode)
          data = QStringLiteral("\t%1").arg(op.PaymentCode);
        if (!MayPayOrClose(message)) return fail(op, message);
        ReachReceipt(TReceiptAttemptStage::rasSale);
        if (!RunCommand(53, data, message, answer)) {
          Settle(AnswerOfFailure(53), false, message);
          return fail(op, message);
        }
        if (answer.Data.startsWith(QLatin1Char('F'), Qt::CaseInsensitive)) {
          FFailure = TFailure::fRefusal;
          message = QStringLiteral("Casa a refuzat plata (răspuns \"") + answer.Data + QStringLiteral("\").");
          Settle(TDialogueAnswer::dlaRefusedForContent, false, message);
          return fail(op, message);
        }
        if (answer.SentAgain && !Settle(TDialogueAnswer::dlaCarriedOut, true, message)) return fail(op, message);
        break;
      }
      case TDaisyOpKind::dokCashInOut:
        // Documents of their own, which no cancel takes back.
        startDocument();
        if (!RunCommand(70, FormatDaisyAmount(op.Amount), message, answer)) return documentRefused(op, message);
        if (!answer.Data.startsWith(QLatin1Char('P'), Qt::CaseInsensitive)) {
          FFailure = TFailure::fRefusal;
          FNotPermitted = false;
          return documentRefused(op, QStringLiteral("Casa a refuzat operația de numerar (răspuns \"") +
                                         answer.Data + QStringLiteral("\")."));
        }
        break;
      case TDaisyOpKind::dokXReport:
        startDocument();
        if (!RunCommand(69, QStringLiteral("3"), message, answer)) return documentRefused(op, message);
        break;
      case TDaisyOpKind::dokZReport:
        startDocument();
        if (!RunCommand(69, QStringLiteral("1N"), message, answer)) return documentRefused(op, message);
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
  if (FDocumentStage > TReceiptAttemptStage::rasNothing) ReachDocument(TReceiptAttemptStage::rasCloseAnswered);
  if (fiscalOpen) return CloseFiscalReceipt(AErrorMessage);
  return true;
}

TFiscalOperationResult TDaisyReceiptFileProcessor::ReadCountersAfterClose(TFiscalLastReceiptInfo& AAfter) {
  // The close told its receipt's number: the day's counters alone, read
  // right after it, give its document and the Z. A document finished after
  // it, whatever it was, shows past its place there.
  if (FLastFiscalReceipt < 0) return FGetLastReceiptInfo(AAfter);
  AAfter = TFiscalLastReceiptInfo();
  AAfter.TotalDocumentCounter = -1;
  TDaisyAnswer answer;
  QString error;
  if (!RunCommand(110, QString(), error, answer))
    return TFiscalOperationResult::Fail(QStringLiteral("GetLastReceiptAndZNumber"), FLastErrorCode, error);
  if (!ReadDaisyDayCounters(answer.Fields(), AAfter))
    return TFiscalOperationResult::Fail(QStringLiteral("GetLastReceiptAndZNumber"), QString(),
                                        QStringLiteral("Răspuns Daisy invalid la informațiile zilei: ") + answer.Data);
  AAfter.LastReceiptNumber = FLastFiscalReceipt;
  return TFiscalOperationResult::Ok(QStringLiteral("GetLastReceiptAndZNumber"));
}

void TDaisyReceiptFileProcessor::SetReceiptStage(TReceiptAttemptStage AStage) {
  const bool closeSent = AStage == TReceiptAttemptStage::rasCloseSent && FReceiptStage != AStage;
  FReceiptStage = AStage;
  FStage = std::max(FReceiptStage, FDocumentStage);
  if (closeSent && FSteps && !FCloseTold) FSteps(TReceiptAttemptStep{TReceiptAttemptStage::rasCloseSent, FOpenedReceipt});
  if (closeSent) FCloseTold = true;
}

void TDaisyReceiptFileProcessor::ReachReceipt(TReceiptAttemptStage AStage) {
  if (AStage > FReceiptStage) SetReceiptStage(AStage);
}

void TDaisyReceiptFileProcessor::ReachDocument(TReceiptAttemptStage AStage) {
  if (AStage > FDocumentStage) FDocumentStage = AStage;
  FStage = std::max(FReceiptStage, FDocumentStage);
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
  FReceiptStage = TReceiptAttemptStage::rasNothing;
  FDocumentStage = TReceiptAttemptStage::rasNothing;
  FOwnCancelConfirmed = false;
  FSalesSent = 0;
  FSalesAnswered = 0;
  FSaleUnsure = false;
  FCloseTold = false;
  FOpenedReceipt.reset();
  FNotPermitted = false;
  FRefusalStatus = TDaisyStatus();
  FFiscalOpen = false;
  FNonFiscalOpen = false;
  FReadyReceipt = -1;
  FReadiedVoid.reset();
  FBefore = TFiscalLastReceiptInfo();
  FBeforeRead = false;
  FEnd = TDialogueNext::dlnGoOn;
  FSeenOwnOpen = false;
  FReceiptGoneAtTill = false;
  FCancelFailed = false;
  FNothingOpen = false;
  FCheckRefused.reset();
  FCloseSentAgain = false;
  FStateRefusal.clear();
  FLastRefusalWords.clear();
  const TReceiptAttemptTeller attemptTeller(FStage, FOwnCancelConfirmed, FSalesSent, AInfo);
  // The attempt's own receipt numbers, where its place was read, and
  // whether the rule found its receipt taken at the till, on every way out.
  // Its open never counts as following counters the caller read before the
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

  // The article look-ups, then the register readied, its status read last.
  // A file whose first document is its fiscal receipt reads the counters
  // right after the receipt's open, while it is open (its place); any other
  // reads them before its first document.
  if (!ResolveArticles(error)) {
    TFiscalOperationResult unresolved = refused(error, FCommandFailed ? FLastErrorCode : QString(), FFailure);
    // Nothing of the file went out (articles programmed are no receipt).
    if (FFailure == TFailure::fState) AInfo.NotIssued = true;
    return unresolved;
  }
  const bool reportsOnly = IsReportsOnly();
  const bool ready = PrepareDevice(reportsOnly, error);
  AInfo.ReadiedVoid = FReadiedVoid;
  if (!ready) {
    const QString code = FLastErrorCode;
    const TFailure failure = FFailure;
    if (IsPrintQrEnabled(Store())) CreateFiscalQR().ResetSpacing();
    TFiscalOperationResult notReady = refused(error, code, failure);
    AInfo.NotIssued = true;  // nothing of the receipt went out
    return notReady;
  }
  if (!OpensWithFiscalReceipt()) {
    TFiscalOperationResult read = FGetLastReceiptInfo(before);
    if (!read.Success) {
      if (IsPrintQrEnabled(Store())) CreateFiscalQR().ResetSpacing();
      return Failure(read.ErrorMessage, read.ErrorCode, AInfo);
    }
    FBeforeRead = true;
  }

  QString failedLine;
  if (!ExecuteOps(failedLine, error)) {
    const QString code = FLastErrorCode;
    // A document of the file's own failed outside its fiscal receipt's
    // dialogue: a non-fiscal receipt left open closed, the status read.
    if (FEnd == TDialogueNext::dlnGoOn) SettleDocument();
    // Once its own cancel is confirmed, nothing that changes the register
    // goes out before the call returns (the intake records the cancel
    // first): the spacing waits for the file's next attempt, which sets it.
    if (IsPrintQrEnabled(Store()) && !FOwnCancelConfirmed) CreateFiscalQR().ResetSpacing();
    const QString message = failedLine.isEmpty() ? error : failedLine + kCrLf + error;
    TFiscalOperationResult failed =
        Failure(message, FEnd == TDialogueNext::dlnJudgeLater ? QString() : code, AInfo);
    AInfo.LeftNothingOpen = FNothingOpen;
    // Nothing of the file is issued only where none of its own documents
    // went out beside its receipt.
    const bool noDocument = FDocumentStage == TReceiptAttemptStage::rasNothing;
    switch (FEnd) {
      case TDialogueNext::dlnGoOn:
        // A document of its own: refused for what the file asks, with
        // nothing left open, it is the file's; anything else holds it.
        AInfo.RefusedForContent =
            FNothingOpen && (FFailure == TFailure::fRefusal || FFailure == TFailure::fProgram);
        AInfo.NotIssued = noDocument && FReceiptStage == TReceiptAttemptStage::rasNothing;
        break;
      case TDialogueNext::dlnCancelThenFailed:
        AInfo.RefusedForContent = FOwnCancelConfirmed;
        AInfo.NotIssued = FOwnCancelConfirmed && noDocument;
        break;
      case TDialogueNext::dlnCancelThenHold:
        AInfo.NotIssued = FOwnCancelConfirmed && noDocument;
        AInfo.CancelForRegisterState = FOwnCancelConfirmed;
        break;
      case TDialogueNext::dlnCancelThenSendAgain:
        AInfo.NotIssued = FOwnCancelConfirmed && noDocument;
        AInfo.CheckRefused = FCheckRefused;
        break;
      case TDialogueNext::dlnFailed:
        AInfo.RefusedForContent = true;
        AInfo.NotIssued = noDocument;
        break;
      case TDialogueNext::dlnHold:
        AInfo.NotIssued = noDocument;
        break;
      case TDialogueNext::dlnJudgeLater:
        // What the register holds is told once it can be read (the file's
        // own receipt, left open, is cancelled then), never failed now.
        AInfo.OutcomeUnknown = true;
        break;
      case TDialogueNext::dlnInterrupted:  // its receipt taken at the till: ReceiptGoneAtTill
      case TDialogueNext::dlnPrinted:
      case TDialogueNext::dlnRead:
        break;
    }
    return failed;
  }

  // The register has printed: nothing below turns this into a failure.
  TFiscalLastReceiptInfo after;
  TFiscalOperationResult afterResult;
  try {
    afterResult = ReadCountersAfterClose(after);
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

  if (FOpenedReceipt && FLastFiscalReceipt >= 0) {
    // Closed at its place: its own numbers, the receipt number its close
    // answered, its document and its Z period from its place, read while it
    // was open (no report comes while a receipt is open). A report at the
    // till right after the close moves the counters read above, never
    // these.
    AInfo.AfterLastBillNumber = FLastFiscalReceipt;
    if (FOpenedReceipt->TotalDocumentCounter >= 0) AInfo.AfterBillCount = FOpenedReceipt->TotalDocumentCounter;
    AInfo.ZNumber = FOpenedReceipt->LastZReportNumber + 1;
    AInfo.FiscalPrinted = true;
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
