#include "app/services/intake/receipt_outcome_rule.h"

namespace {

TReceiptDecision Decision(TReceiptAction AAction, const QString& AWhy,
                          THoldReason AReason = THoldReason::hrNone) {
  TReceiptDecision d;
  d.Action = AAction;
  d.Reason = AReason;
  d.Why = AWhy;
  return d;
}

TReceiptDecision Hold(THoldReason AReason, const QString& AWhy) {
  return Decision(TReceiptAction::raHold, AWhy, AReason);
}

TReceiptDecision Printed(const TFiscalLastReceiptInfo& ANow, const QString& AWhy) {
  TReceiptDecision d = Decision(TReceiptAction::raAnswerPrinted, AWhy);
  d.Numbers = ANow;
  return d;
}

// Sent again once no receipt is open at the till; known not issued from
// here on, so that a later look (or a restart) does not count the
// receipts again.
TReceiptDecision SendWhenClear(const TReceiptFacts& AFacts, const QString& AWhy) {
  TReceiptDecision d =
      AFacts.Device.ReceiptOpen
          ? Hold(THoldReason::hrReceiptOpen,
                 AWhy + QStringLiteral("; un bon deschis pe casa, se asteapta inchiderea lui"))
          : Decision(TReceiptAction::raSendAgain, AWhy + QStringLiteral("; bonul se trimite din nou"));
  d.KnownNotIssued = true;
  return d;
}

TReceiptDecision JudgeReturned(const TReceiptFacts& AFacts) {
  switch (AFacts.Answer) {
    case TReceiptDeviceAnswer::rdaPrinted:
      return Decision(TReceiptAction::raAnswerPrinted, QStringLiteral("tiparit"));
    case TReceiptDeviceAnswer::rdaRefused:
      return Decision(TReceiptAction::raAnswerFailed, QStringLiteral("refuzat"));
    case TReceiptDeviceAnswer::rdaRefusedByState: {
      TReceiptDecision d = Hold(THoldReason::hrDeviceState,
                                QStringLiteral("refuzat de starea casei de marcat"));
      d.KnownNotIssued = AttemptKnownNotIssued(AFacts);
      return d;
    }
    case TReceiptDeviceAnswer::rdaUnknown:
      break;
  }
  if (AttemptKnownNotIssued(AFacts)) {
    TReceiptDecision d =
        Hold(THoldReason::hrDeviceState, QStringLiteral("bonul anulat de program inainte de inchidere"));
    d.KnownNotIssued = true;
    return d;
  }
  // Nothing to compare with later: it can only be answered interrupted.
  if (!AFacts.Before)
    return Decision(TReceiptAction::raAnswerInterrupted,
                    QStringLiteral("raspuns pierdut, contoarele casei nu pot fi comparate"));
  return Hold(THoldReason::hrOutcomeToCheck, QStringLiteral("raspunsul casei de marcat s-a pierdut"));
}

TReceiptDecision JudgeHeldBack(const TReceiptFacts& AFacts) {
  const TLastReceiptFacts& device = AFacts.Device;
  // Only the register it was sent to can tell what became of it.
  if (AFacts.OtherRegister)
    return Decision(TReceiptAction::raAnswerInterrupted,
                    QStringLiteral("bonul a fost trimis la alta casa de marcat decat cea conectata "
                                   "acum; bonul NU a fost retrimis"));
  // a. Known not issued: sent again, whatever the counters did.
  if (AttemptKnownNotIssued(AFacts)) {
    if (!AFacts.DeviceRead) {
      TReceiptDecision d = Hold(THoldReason::hrDeviceSilent, QStringLiteral("casa de marcat nu raspunde"));
      d.KnownNotIssued = true;
      return d;
    }
    return SendWhenClear(AFacts, QStringLiteral("bonul nu a fost emis"));
  }
  if (!AFacts.Before && AFacts.AfterStop)
    return Decision(TReceiptAction::raAnswerInterrupted,
                    QStringLiteral("fara contoare de comparat; bonul NU a fost retrimis"));
  if (!AFacts.DeviceRead)
    return Hold(THoldReason::hrDeviceSilent, QStringLiteral("casa de marcat nu raspunde"));
  // A report, cash in or out, a non-fiscal document: no receipt counter
  // tells whether it was carried out, so it never goes again.
  if (device.FileIssuesNoReceipt)
    return Decision(TReceiptAction::raAnswerInterrupted,
                    QStringLiteral("fisierul nu este un bon fiscal, iar contoarele casei nu arata "
                                   "daca a fost executat; NU a fost retrimis"));
  if (!AFacts.Before) {
    // A device that keeps no counters: no receipt closed since the send can
    // be told from it. Only an attempt that sent nothing beyond the open
    // goes again.
    if (AFacts.Reach <= TReceiptAttemptStage::rasOpen)
      return SendWhenClear(AFacts, QStringLiteral("din fisier nu s-a trimis nimic dupa deschiderea "
                                                  "bonului"));
    return Decision(TReceiptAction::raAnswerInterrupted,
                    QStringLiteral("fara contoare de comparat; bonul NU a fost retrimis"));
  }

  // b. The counters first.
  const TFiscalLastReceiptInfo& before = *AFacts.Before;
  const TFiscalLastReceiptInfo& now = device.Now;
  const bool sameDay = now.LastZReportNumber == before.LastZReportNumber;
  if (sameDay && now.LastReceiptNumber == before.LastReceiptNumber) {
    if (!device.ReceiptOpen)
      return SendWhenClear(AFacts, QStringLiteral("niciun bon emis si niciunul deschis"));
    bool own = false;
    switch (device.OpenOwner) {
      case TOpenReceiptOwner::oroOwn:
        own = true;
        break;
      case TOpenReceiptOwner::oroOther:
        own = false;
        break;
      case TOpenReceiptOwner::oroCannotTell:
        // No other document since the send: the open receipt is the
        // attempt's own. A counter that cannot be read proves nothing: the
        // receipt is not voided (a cashier's would be lost), and the next
        // look reads the counter again.
        own = now.TotalDocumentCounter >= 0 && before.TotalDocumentCounter >= 0 &&
              now.TotalDocumentCounter == before.TotalDocumentCounter;
        break;
    }
    // Where the counters begin at the attempt's own open, a document
    // finished since is the attempt's receipt or one after it: the receipt
    // open now was opened after it, whatever it holds.
    if (own && AFacts.OpenKnown && now.TotalDocumentCounter >= 0 && before.TotalDocumentCounter >= 0 &&
        now.TotalDocumentCounter != before.TotalDocumentCounter)
      own = false;
    if (own)
      return Decision(TReceiptAction::raCancelOwnThenSend,
                      QStringLiteral("bonul programului a ramas deschis; se anuleaza si se trimite "
                                     "din nou"));
    return Hold(THoldReason::hrReceiptOpen,
                QStringLiteral("niciun bon emis; bonul deschis pe casa nu este al acestui fisier"));
  }

  // c. Receipts more since the send. If the attempt issued its receipt, it
  // is the first fiscal receipt closed after the send (a register holds one
  // receipt open at a time), and a receipt open now is not the attempt's:
  // that first receipt is judged against what the attempt sent.
  const QString notResent = QStringLiteral("; bonul NU a fost retrimis");
  if (now.LastZReportNumber < before.LastZReportNumber ||
      (sameDay && now.LastReceiptNumber < before.LastReceiptNumber))
    return Decision(TReceiptAction::raAnswerInterrupted,
                    QStringLiteral("contoarele casei au dat inapoi") + notResent);
  // Facts that nothing of the file is on a fiscal receipt: its receipt
  // voided, as the register's journal shows, or nothing of it sent beyond
  // the open (the receipt closed may be that one, with others' sales).
  if (device.FirstDocumentVoided && AFacts.OpenKnown)
    return SendWhenClear(AFacts, QStringLiteral("jurnalul casei arata bonul acestui fisier anulat"));
  if (AFacts.Reach <= TReceiptAttemptStage::rasOpen)
    return SendWhenClear(AFacts, QStringLiteral("din fisier nu s-a trimis nimic dupa deschiderea "
                                                "bonului"));
  if (!sameDay)
    return Decision(TReceiptAction::raAnswerInterrupted,
                    QStringLiteral("un raport Z intre trimitere si verificare") + notResent);
  const int more = now.LastReceiptNumber - before.LastReceiptNumber;
  const bool closeSent = AFacts.Reach >= TReceiptAttemptStage::rasCloseSent;
  const TFiscalLastReceiptInfo first = device.FirstNumbers.value_or(
      more == 1 ? now
                : TFiscalLastReceiptInfo{before.LastReceiptNumber + 1, -1, now.LastZReportNumber});
  // Where the attempt's place is not known, a void of the file's first
  // sales before the first receipt closed may be the attempt's own receipt,
  // voided at the till, and that receipt the same goods rung by hand: it is
  // never taken for the file's, by its contents or by the counters.
  const bool voidOfItsSales = device.VoidWithFileSales && !AFacts.OpenKnown;
  TFirstReceiptMatch match = device.First;
  if (voidOfItsSales && (match == TFirstReceiptMatch::frmWholeFile || match == TFirstReceiptMatch::frmFirstSales))
    match = TFirstReceiptMatch::frmCannotTell;
  // Where the attempt's place is known, its receipt is the document right
  // at it (the counters here begin at its open): a receipt closed further
  // on is another's, however like the file it is (the attempt's receipt
  // voided there, say, and its goods rung again by hand).
  if (AFacts.OpenKnown && device.FirstNumbers && before.TotalDocumentCounter >= 0 &&
      device.FirstNumbers->TotalDocumentCounter > before.TotalDocumentCounter + 1 &&
      (match == TFirstReceiptMatch::frmWholeFile || match == TFirstReceiptMatch::frmFirstSales))
    match = TFirstReceiptMatch::frmAnother;
  // Whose the first receipt is, is a judgement: it is answered printed only
  // when it is the whole file, and the file never goes again on it.
  switch (match) {
    case TFirstReceiptMatch::frmWholeFile:
      return Printed(first, QStringLiteral("primul bon emis dupa trimitere este tot fisierul"));
    case TFirstReceiptMatch::frmFirstSales:
      return Decision(TReceiptAction::raAnswerInterrupted,
                      QStringLiteral("primul bon emis dupa trimitere are doar primele vanzari ale "
                                     "fisierului (inchis pe casa)") +
                          notResent);
    case TFirstReceiptMatch::frmAnother:
      return Decision(TReceiptAction::raAnswerInterrupted,
                      QStringLiteral("primul bon emis dupa trimitere nu pare al acestui fisier") +
                          notResent);
    case TFirstReceiptMatch::frmCannotTell:
      break;
  }
  switch (AFacts.FirstReadTurn) {
    case TFirstReadTurn::frtAskAgain:
      return Hold(THoldReason::hrReadAgain,
                  QStringLiteral("jurnalul casei de marcat nu a putut fi citit; se citeste din nou"));
    case TFirstReadTurn::frtGivenUp:
      // The counters alone tell whose the receipt is only where every
      // receipt, voided or closed, takes a document number: one document
      // since the attempt's open, and it a receipt, is the attempt's own,
      // closed.
      if (closeSent && more == 1 && AFacts.OpenKnown && device.VoidsTakeDocument &&
          before.TotalDocumentCounter >= 0 &&
          now.TotalDocumentCounter == before.TotalDocumentCounter + 1)
        return Printed(first, QStringLiteral("jurnalul casei de marcat nu a putut fi citit; de la "
                                             "deschiderea bonului un singur document, un bon "
                                             "fiscal"));
      return Decision(TReceiptAction::raAnswerInterrupted,
                      QStringLiteral("jurnalul casei de marcat nu a putut fi citit de doua ori") +
                          notResent);
    case TFirstReadTurn::frtDone:
      break;
  }
  // The counters alone: only a close that went out, with exactly one
  // receipt more, while the device was watched.
  if (closeSent && more == 1 && !AFacts.AfterStop && !voidOfItsSales)
    return Printed(first, QStringLiteral("un singur bon emis de la trimitere, dupa inchiderea "
                                         "trimisa"));
  if (voidOfItsSales)
    return Decision(TReceiptAction::raAnswerInterrupted,
                    QStringLiteral("inaintea primului bon emis dupa trimitere, jurnalul casei arata "
                                   "anulat un bon cu vanzarile fisierului; nu se stie daca primul "
                                   "bon este al fisierului") +
                        notResent);
  return Decision(TReceiptAction::raAnswerInterrupted,
                  QStringLiteral("contoarele nu arata care bon este al fisierului") + notResent);
}

}  // namespace

bool AttemptKnownNotIssued(const TReceiptFacts& AFacts) {
  if (AFacts.NotIssuedByFamily || AFacts.Reach == TReceiptAttemptStage::rasNothing) return true;
  // Once the close went out, a cancel proves nothing.
  return AFacts.OwnCancelConfirmed && AFacts.Reach < TReceiptAttemptStage::rasCloseSent;
}

TReceiptDecision DecideReceiptOutcome(const TReceiptFacts& AFacts) {
  return AFacts.When == TReceiptJudgement::rjAttemptReturned ? JudgeReturned(AFacts)
                                                             : JudgeHeldBack(AFacts);
}

bool IsSameReceiptUntilAnswered(bool AExactKey, bool ASameNameAndContent, bool AAnswered) {
  return AExactKey || (ASameNameAndContent && !AAnswered);
}
