#include "app/services/intake/receipt_outcome_rule.h"

#include "app/foundation/receipt_dialogue_rule.h"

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

TReceiptDecision Interrupted(const QString& AWhy) {
  return Decision(TReceiptAction::raAnswerInterrupted, AWhy);
}

// Interrupted where the register tells nothing of what became of it: after
// a stop, the stop is what the answer names.
TReceiptDecision InterruptedUnseen(const TReceiptFacts& AFacts, const QString& AWhy) {
  TReceiptDecision d = Interrupted(AWhy);
  d.CutByStop = AFacts.AfterStop;
  return d;
}

// The program's own cancel was confirmed but its mark is not in the
// journal: whoever voided the receipt cannot be told from the journal, so
// it never goes again on that void.
bool OwnCancelUnmarked(const TReceiptFacts& AFacts) {
  return AFacts.OwnCancelConfirmed && !AFacts.OwnCancelMarked;
}

// The numbers a close answered lie past the attempt's place (the document
// right after the counters it counts from, where that is known): a receipt
// number or a document number beyond the attempt's own, on the same day.
bool AnsweredPastPlace(const TReceiptFacts& AFacts) {
  if (!AFacts.Answered || !AFacts.OpenKnown || !AFacts.Before) return false;
  const TFiscalLastReceiptInfo& below = *AFacts.Before;
  const TFiscalLastReceiptInfo& answered = *AFacts.Answered;
  // The answer names the open day (the last Z closed plus one).
  if (answered.LastZReportNumber != below.LastZReportNumber + 1) return false;
  if (answered.LastReceiptNumber > below.LastReceiptNumber + 1) return true;
  return answered.TotalDocumentCounter > 0 && below.TotalDocumentCounter >= 0 &&
         answered.TotalDocumentCounter > below.TotalDocumentCounter + 1;
}

const QString kCancelUnmarked = QStringLiteral(
    "anularea bonului de catre program nu a putut fi notata in lista bonurilor trimise; nu se stie "
    "cine a anulat bonul; bonul NU a fost retrimis");
const QString kGoneAtTill = ReceiptGoneAtTillReason() + QStringLiteral("; bonul NU a fost retrimis");
const QString kVoidAtTill = ReceiptVoidAtTillReason() + QStringLiteral("; bonul NU a fost retrimis");
const QString kSeenOtherSales = QStringLiteral(
    "casa a aratat bonul programului, pe locul lui, cu vanzari pe care programul nu le-a trimis (decizia "
    "casierului); bonul NU a fost retrimis");
const QString kEmptyAfterItsSale = QStringLiteral(
    "bonul programului, care avea vanzari confirmate de casa, a fost anulat pe casa fara anularea programului "
    "(decizia casierului); bonul gol deschis acum pe casa este al casierului; bonul NU a fost retrimis");
const QString kSeenGone = QStringLiteral(
    "bonul deschis de program nu mai este deschis pe casa si niciun bon nu a fost emis de la locul lui, fara "
    "anularea programului (decizia casierului); bonul NU a fost retrimis");

// The file's own cancel, its last command, voided its receipt as it asked:
// not printed, never sent again. AStillOpen: its receipt is still open as
// the program left it (the cancel never carried out): the program voids it
// first, as the file asked.
TReceiptDecision CancelledByTheFile(bool AStillOpen) {
  TReceiptDecision d =
      AStillOpen
          ? Decision(TReceiptAction::raCancelOwnThenAnswerNotPrinted,
                     QStringLiteral("anularea fisierului (comanda 60, ultima din fisier) nu a fost executata; bonul "
                                    "programului se anuleaza, cum cere fisierul; bonul NU se retrimite"))
          : Decision(TReceiptAction::raAnswerNotPrinted,
                     QStringLiteral("bonul anulat prin comanda 60 a fisierului, ultima din el; niciun bon emis de la "
                                    "locul lui; bonul NU se retrimite"));
  d.CancelledByTheFile = true;
  return d;
}

TReceiptDecision JudgeReturned(const TReceiptFacts& AFacts) {
  switch (AFacts.Answer) {
    case TReceiptDeviceAnswer::rdaPrinted:
      // A close that answered another receipt's numbers (one past the
      // attempt's own place) did not close the attempt's receipt: the
      // register is read before anything else goes.
      if (AnsweredPastPlace(AFacts)) {
        TReceiptDecision d = Hold(THoldReason::hrOutcomeToCheck,
                                  QStringLiteral("inchiderea a raspuns cu numerele unui bon de dupa "
                                                 "locul bonului deschis de program"));
        d.ClosedPastPlace = true;
        return d;
      }
      return Decision(TReceiptAction::raAnswerPrinted, QStringLiteral("tiparit"));
    case TReceiptDeviceAnswer::rdaRefused:
      // Its receipt gone at the till: the cashier's doing, never a fault of
      // a line of the file.
      if (!AFacts.ReceiptGoneAtTill) return Decision(TReceiptAction::raAnswerFailed, QStringLiteral("refuzat"));
      break;
    case TReceiptDeviceAnswer::rdaRefusedByState: {
      if (OwnCancelUnmarked(AFacts)) return Interrupted(kCancelUnmarked);
      TReceiptDecision d = Hold(THoldReason::hrDeviceState,
                                QStringLiteral("refuzat de starea casei de marcat"));
      d.KnownNotIssued = AttemptKnownNotIssued(AFacts);
      return d;
    }
    case TReceiptDeviceAnswer::rdaUnknown:
      break;
  }
  if (OwnCancelUnmarked(AFacts)) return Interrupted(kCancelUnmarked);
  if (AttemptKnownNotIssued(AFacts)) {
    TReceiptDecision d =
        Hold(THoldReason::hrDeviceState, QStringLiteral("bonul anulat de program inainte de inchidere"));
    d.KnownNotIssued = true;
    return d;
  }
  // Nothing to compare with later: it can only be answered interrupted.
  if (!AFacts.Before)
    return Interrupted(AFacts.ReceiptGoneAtTill
                           ? kGoneAtTill
                           : QStringLiteral("raspuns pierdut, contoarele casei nu pot fi comparate"));
  // Gone at the till: whether a receipt closed since tells what became of it.
  if (AFacts.ReceiptGoneAtTill)
    return Hold(THoldReason::hrOutcomeToCheck,
                QStringLiteral("bonul deschis de program nu mai era deschis pe casa"));
  return Hold(THoldReason::hrOutcomeToCheck, QStringLiteral("raspunsul casei de marcat s-a pierdut"));
}

TReceiptDecision JudgeHeldBack(const TReceiptFacts& AFacts) {
  const TLastReceiptFacts& device = AFacts.Device;
  // Only the register it was sent to can tell what became of it.
  if (AFacts.OtherRegister)
    return Interrupted(QStringLiteral("bonul a fost trimis la alta casa de marcat decat cea conectata "
                                      "acum; bonul NU a fost retrimis"));
  // a. Known not issued: sent again, whatever the counters did; but a file
  // that cancelled its own receipt asked for nothing to be issued.
  if (AttemptKnownNotIssued(AFacts) && AFacts.FileCancelSent) return CancelledByTheFile(false);
  if (AttemptKnownNotIssued(AFacts)) {
    if (!AFacts.DeviceRead) {
      TReceiptDecision d = Hold(THoldReason::hrDeviceSilent, QStringLiteral("casa de marcat nu raspunde"));
      d.KnownNotIssued = true;
      return d;
    }
    return SendWhenClear(AFacts, QStringLiteral("bonul nu a fost emis"));
  }
  if (!AFacts.Before && AFacts.AfterStop)
    return InterruptedUnseen(AFacts, QStringLiteral("fara contoare de comparat; bonul NU a fost retrimis"));
  if (!AFacts.DeviceRead)
    return Hold(THoldReason::hrDeviceSilent, QStringLiteral("casa de marcat nu raspunde"));
  // A report, cash in or out, a non-fiscal document: no receipt counter
  // tells whether it was carried out, so it never goes again.
  if (device.FileIssuesNoReceipt)
    return Interrupted(QStringLiteral("fisierul nu este un bon fiscal, iar contoarele casei nu arata "
                                      "daca a fost executat; NU a fost retrimis"));
  // Whose a void of the attempt's receipt is: the program's only with its
  // mark in the journal.
  const bool ownVoid = AFacts.OwnCancelMarked;
  // The attempt saw its receipt taken at the till before it closed or
  // cancelled it, or a look saw it holding sales it did not send: the
  // cashier's decision, unless a receipt closed since tells otherwise
  // (judged below).
  const bool goneAtTill = (AFacts.ReceiptGoneAtTill || AFacts.SeenOtherSales) && !ownVoid;
  const QString& tillWhy = AFacts.SeenOtherSales ? kSeenOtherSales : kGoneAtTill;
  if (!AFacts.Before) {
    if (goneAtTill) return Interrupted(tillWhy);
    // A device that keeps no counters: no receipt closed since the send can
    // be told from it. Only an attempt that sent nothing beyond the open
    // goes again.
    if (AFacts.Reach <= TReceiptAttemptStage::rasOpenAnswered)
      return SendWhenClear(AFacts, QStringLiteral("din fisier nu s-a trimis nimic dupa deschiderea "
                                                  "bonului"));
    return InterruptedUnseen(AFacts, QStringLiteral("fara contoare de comparat; bonul NU a fost retrimis"));
  }

  // b. The counters first.
  const TFiscalLastReceiptInfo& before = *AFacts.Before;
  const TFiscalLastReceiptInfo& now = device.Now;
  const bool sameDay = now.LastZReportNumber == before.LastZReportNumber;
  const bool documentsRead = now.TotalDocumentCounter >= 0 && before.TotalDocumentCounter >= 0;
  // A void the register shows of the file's sales, or at the attempt's
  // place: its journal, or its document counter where every void takes a
  // document (the document at the place finished, no receipt closed, none
  // open: the attempt's receipt voided there).
  const bool voidAtPlace = device.FirstDocumentVoided && AFacts.OpenKnown;
  const bool voidOfItsSales = device.VoidWithFileSales;
  // Where the attempt's place is not known (a stop in the device call), a
  // receipt voided as the first document after the counters may be the
  // attempt's own, voided at the till, whatever it held: the open may have
  // gone out right there.
  const bool voidMaybeAtPlace = device.FirstDocumentVoided && !AFacts.OpenKnown;
  if (sameDay && now.LastReceiptNumber == before.LastReceiptNumber) {
    // A close the register answered, with another receipt's numbers, and
    // no receipt more now: the counters cannot be trusted to tell it.
    if (AFacts.ClosedPastPlace)
      return Interrupted(QStringLiteral("inchiderea a raspuns cu numerele altui bon, iar contoarele nu arata "
                                        "niciun bon emis") +
                         QStringLiteral("; bonul NU a fost retrimis"));
    // Its own receipt was open there (its open answered and its close not
    // carried out, as the attempt told it; or its close sent, its answer
    // lost, with its place read while it was open: the doubtful stage of
    // one that tells nothing, or a stop cut, is the close sent, and only
    // the place tells its open answered), and no receipt closed since: none
    // open now without the program's cancel is the cashier's void, whatever
    // the close did (one open holding what it did not send is held below,
    // taken at the till).
    const bool itsReceiptWasOpen = AFacts.Reach >= TReceiptAttemptStage::rasOpenAnswered &&
                                   (AFacts.Reach <= TReceiptAttemptStage::rasCloseRefused ||
                                    (AFacts.Reach == TReceiptAttemptStage::rasCloseSent && AFacts.OpenKnown));
    // The file's own cancel, its last command, went out: its receipt gone,
    // no receipt closed since, was voided as the file asked, whoever's hand
    // it was (a void of it the register shows included). A receipt open
    // now is judged below: its own, as the program left it, is voided as
    // the file asked; another (hers) is never voided.
    if (AFacts.FileCancelSent && !device.ReceiptOpen) return CancelledByTheFile(false);
    if (!ownVoid && !AFacts.FileCancelSent) {
      // Seen holding her sales and still open: hers, never cancelled; the
      // file waits until she has closed or voided it.
      if (AFacts.SeenOtherSales && !AFacts.ReceiptGoneAtTill && device.ReceiptOpen) {
        TReceiptDecision d =
            Hold(THoldReason::hrReceiptOpen, QStringLiteral("niciun bon emis; bonul deschis pe casa este luat de "
                                                            "casier cu vanzari pe care programul nu le-a trimis"));
        d.TakenAtTill = true;
        return d;
      }
      if (goneAtTill) return Interrupted(tillWhy);
      const bool countedVoid = device.VoidsTakeDocument && AFacts.OpenKnown && !device.ReceiptOpen &&
                               documentsRead && now.TotalDocumentCounter > before.TotalDocumentCounter;
      if (voidAtPlace || voidMaybeAtPlace || voidOfItsSales || countedVoid) return Interrupted(kVoidAtTill);
      // Nothing open to cancel: the file would go again. A read of the
      // register's journal that failed may have hidden a void of it.
      if (!device.ReceiptOpen) {
        switch (AFacts.FirstReadTurn) {
          case TFirstReadTurn::frtAskAgain:
            return Hold(THoldReason::hrReadAgain,
                        QStringLiteral("jurnalul casei de marcat nu a putut fi citit; se citeste din nou"));
          case TFirstReadTurn::frtGivenUp:
            return Interrupted(QStringLiteral("jurnalul casei de marcat nu a putut fi citit de doua ori; "
                                              "nu se stie daca bonul a fost anulat pe casa; bonul NU a "
                                              "fost retrimis"));
          case TFirstReadTurn::frtDone:
            break;
        }
        if (itsReceiptWasOpen) return Interrupted(kSeenGone);
      }
    }
    if (!device.ReceiptOpen)
      return SendWhenClear(AFacts, ownVoid ? QStringLiteral("bonul anulat de program, niciun bon emis si "
                                                            "niciunul deschis")
                                           : QStringLiteral("niciun bon emis si niciunul deschis"));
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
        own = documentsRead && now.TotalDocumentCounter == before.TotalDocumentCounter;
        break;
    }
    // Where the counters begin at the attempt's own open, a document
    // finished since is the attempt's receipt or one after it: the receipt
    // open now was opened after it, whatever it holds.
    if (own && AFacts.OpenKnown && documentsRead && now.TotalDocumentCounter != before.TotalDocumentCounter)
      own = false;
    // The program's own cancel left no receipt open: one open now was
    // opened after it.
    if (ownVoid) own = false;
    // Its own receipt held a sale the register answered: one holding
    // nothing is not it, but hers, opened after she voided its own.
    if (AFacts.FileCancelSent) return CancelledByTheFile(own && !(AFacts.SaleAnswered && device.OpenEmpty));
    if (own && AFacts.SaleAnswered && device.OpenEmpty) return Interrupted(kEmptyAfterItsSale);
    if (own)
      return Decision(TReceiptAction::raCancelOwnThenSend,
                      QStringLiteral("bonul programului a ramas deschis; se anuleaza si se trimite "
                                     "din nou"));
    TReceiptDecision d = Hold(THoldReason::hrReceiptOpen,
                              QStringLiteral("niciun bon emis; bonul deschis pe casa nu este al acestui fisier"));
    // Its own receipt was open (its open answered) and none closed since:
    // one open holding what it did not send is its own taken at the till.
    d.TakenAtTill = !ownVoid && device.OpenOwner == TOpenReceiptOwner::oroOther &&
                    AFacts.Reach >= TReceiptAttemptStage::rasOpenAnswered;
    return d;
  }

  // c. Receipts more since the send. If the attempt issued its receipt, it
  // is the first fiscal receipt closed after the send (a register holds one
  // receipt open at a time), and a receipt open now is not the attempt's:
  // that first receipt is judged against what the attempt sent.
  const QString notResent = QStringLiteral("; bonul NU a fost retrimis");
  if (now.LastZReportNumber < before.LastZReportNumber ||
      (sameDay && now.LastReceiptNumber < before.LastReceiptNumber))
    return Interrupted(QStringLiteral("contoarele casei au dat inapoi") + notResent);
  // A void the register shows of the attempt's receipt: the program's own
  // (its mark kept) is a fact that nothing of the file is on a fiscal
  // receipt; any other is the cashier's decision.
  if (voidAtPlace || voidMaybeAtPlace) {
    if (ownVoid)
      return SendWhenClear(AFacts, QStringLiteral("jurnalul casei arata bonul acestui fisier anulat de "
                                                  "program"));
    return Interrupted(kVoidAtTill);
  }
  if (voidOfItsSales && !ownVoid) return Interrupted(kVoidAtTill);
  // Taken at the till before any sale of it went: nothing of the file is
  // on the receipt closed, and the cashier decided what became of it.
  if (goneAtTill && AFacts.Reach <= TReceiptAttemptStage::rasOpenAnswered) return Interrupted(tillWhy);
  // Nothing of it sent beyond the open: the receipt closed may be that
  // one, with others' sales.
  if (AFacts.Reach <= TReceiptAttemptStage::rasOpenAnswered)
    return SendWhenClear(AFacts, QStringLiteral("din fisier nu s-a trimis nimic dupa deschiderea "
                                                "bonului"));
  if (!sameDay) return Interrupted(QStringLiteral("un raport Z intre trimitere si verificare") + notResent);
  const int more = now.LastReceiptNumber - before.LastReceiptNumber;
  const bool closeSent = AFacts.Reach >= TReceiptAttemptStage::rasCloseSent;
  const TFiscalLastReceiptInfo first = device.FirstNumbers.value_or(
      more == 1 ? now
                : TFiscalLastReceiptInfo{before.LastReceiptNumber + 1, -1, now.LastZReportNumber});
  // Where the attempt's place is known, its receipt is the document right
  // at it (the counters here begin at its open): a receipt closed further
  // on is another's, however like the file it is (the attempt's receipt
  // voided there, say, and its goods rung again by hand), and so is one
  // that cannot be told.
  if (AFacts.OpenKnown && device.FirstNumbers && before.TotalDocumentCounter >= 0 &&
      device.FirstNumbers->TotalDocumentCounter > before.TotalDocumentCounter + 1)
    return Interrupted(QStringLiteral("primul bon emis dupa trimitere nu este pe locul bonului deschis de "
                                      "program") +
                       notResent);
  // Where the attempt's place is not known, a void of the file's first
  // sales before the first receipt closed (the program's own, by its mark),
  // or a receipt voided right after the counters, leaves the receipt after
  // it never the file's, by its contents or by the counters: the file's
  // very goods may have been rung again by hand.
  const bool voidBeforeFirst = (voidOfItsSales && !AFacts.OpenKnown) || voidMaybeAtPlace;
  TFirstReceiptMatch match = device.First;
  if (voidBeforeFirst && (match == TFirstReceiptMatch::frmWholeFile || match == TFirstReceiptMatch::frmFirstSales))
    match = TFirstReceiptMatch::frmCannotTell;
  // Whose the first receipt is, is a judgement: it is answered printed only
  // when it is the whole file, and the file never goes again on it.
  switch (match) {
    case TFirstReceiptMatch::frmWholeFile:
      return Printed(first, QStringLiteral("primul bon emis dupa trimitere este tot fisierul"));
    case TFirstReceiptMatch::frmFirstSales:
      return Interrupted(QStringLiteral("primul bon emis dupa trimitere are doar primele vanzari ale "
                                        "fisierului (inchis pe casa)") +
                         notResent);
    case TFirstReceiptMatch::frmAnother:
      return Interrupted(QStringLiteral("primul bon emis dupa trimitere nu pare al acestui fisier") + notResent);
    case TFirstReceiptMatch::frmCannotTell:
      break;
  }
  // The counters alone never answer printed a receipt taken at the till,
  // or one whose close answered another receipt's numbers.
  const bool countersMayTell = !goneAtTill && !AFacts.ClosedPastPlace;
  switch (AFacts.FirstReadTurn) {
    case TFirstReadTurn::frtAskAgain:
      return Hold(THoldReason::hrReadAgain,
                  QStringLiteral("jurnalul casei de marcat nu a putut fi citit; se citeste din nou"));
    case TFirstReadTurn::frtGivenUp:
      // The counters alone tell whose the receipt is only where every
      // receipt, voided or closed, takes a document number: one document
      // since the attempt's open, and it a receipt, is the attempt's own,
      // closed.
      if (countersMayTell && closeSent && more == 1 && AFacts.OpenKnown && device.VoidsTakeDocument &&
          before.TotalDocumentCounter >= 0 && now.TotalDocumentCounter == before.TotalDocumentCounter + 1)
        return Printed(first, QStringLiteral("jurnalul casei de marcat nu a putut fi citit; de la "
                                             "deschiderea bonului un singur document, un bon "
                                             "fiscal"));
      return Interrupted(QStringLiteral("jurnalul casei de marcat nu a putut fi citit de doua ori") + notResent);
    case TFirstReadTurn::frtDone:
      break;
  }
  // The counters alone: only a close that went out, with exactly one
  // receipt more, while the device was watched.
  if (countersMayTell && closeSent && more == 1 && !AFacts.AfterStop && !voidBeforeFirst)
    return Printed(first, QStringLiteral("un singur bon emis de la trimitere, dupa inchiderea "
                                         "trimisa"));
  if (voidBeforeFirst)
    return Interrupted(QStringLiteral("inaintea primului bon emis dupa trimitere, jurnalul casei arata "
                                      "anulat un bon (poate al fisierului); nu se stie daca primul "
                                      "bon este al fisierului") +
                       notResent);
  if (AFacts.ClosedPastPlace)
    return Interrupted(QStringLiteral("inchiderea a raspuns cu numerele unui bon de dupa locul bonului "
                                      "deschis de program, iar casa nu arata care bon este al fisierului") +
                       notResent);
  if (goneAtTill) return Interrupted(tillWhy);
  return InterruptedUnseen(AFacts, QStringLiteral("contoarele nu arata care bon este al fisierului") + notResent);
}

}  // namespace

bool AttemptKnownNotIssued(const TReceiptFacts& AFacts) {
  // Nothing reached the device, or the register refused the open: it opened
  // nothing.
  if (AFacts.Reach == TReceiptAttemptStage::rasNothing || AFacts.Reach == TReceiptAttemptStage::rasOpenRefused)
    return true;
  // Its receipt taken at the till, or seen holding sales it did not send:
  // what became of it is the cashier's doing, whatever the family could
  // tell of its own sending.
  if (AFacts.ReceiptGoneAtTill || AFacts.SeenOtherSales) return false;
  if (AFacts.NotIssuedByFamily) return true;
  // Once the close went out, a cancel proves nothing; before, only a cancel
  // whose mark the journal holds.
  return AFacts.OwnCancelMarked && AFacts.Reach < TReceiptAttemptStage::rasCloseSent;
}

namespace {

// Nothing repeats without end: a file whose attempts ended
// kEmptyAttemptsAnswered times with nothing issued goes no more, whatever
// would send it again, and a cancel that ends its last such attempt is
// followed by its answer: not printed.
QString NotPrintedWhy() {
  return QStringLiteral("trimis de %1 ori, de fiecare data anulat de program fara sa fie emis; nu se trimite din nou")
      .arg(kEmptyAttemptsAnswered);
}

}  // namespace

TReceiptDecision DecideReceiptOutcome(const TReceiptFacts& AFacts) {
  // Each of those attempts confirmed that nothing of it was issued.
  if (AFacts.EmptyAttempts >= kEmptyAttemptsAnswered) {
    TReceiptDecision d = Decision(TReceiptAction::raAnswerNotPrinted, NotPrintedWhy());
    d.KnownNotIssued = true;
    return d;
  }
  TReceiptDecision d =
      AFacts.When == TReceiptJudgement::rjAttemptReturned ? JudgeReturned(AFacts) : JudgeHeldBack(AFacts);
  // The cancel ends one more attempt with nothing issued, unless it is a
  // cancel for the register's state.
  if (d.Action == TReceiptAction::raCancelOwnThenSend && !AFacts.CancelForState &&
      AFacts.EmptyAttempts + 1 >= kEmptyAttemptsAnswered) {
    d.Action = TReceiptAction::raCancelOwnThenAnswerNotPrinted;
    d.Why += QStringLiteral("; ") + NotPrintedWhy();
  }
  return d;
}

bool IsSameReceiptUntilAnswered(bool AExactKey, bool ASameNameAndContent, bool AAnswered) {
  return AExactKey || (ASameNameAndContent && !AAnswered);
}
