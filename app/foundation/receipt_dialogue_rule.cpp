#include "app/foundation/receipt_dialogue_rule.h"

// The rule's own names, kept apart from those of the sources built beside
// it in one batch.
namespace receipt_dialogue_rule {
namespace {

using A = TDialogueAnswer;
using O = TDialogueOpen;
using C = TDialogueClosed;
using N = TDialogueNext;
using W = TDialogueWhose;
using S = TReceiptAttemptStage;

TDialogueAction Act(N ANext, W AWhose, const QString& AWhy) {
  TDialogueAction a;
  a.Next = ANext;
  a.Whose = AWhose;
  a.Why = AWhy;
  a.MayCancel = ANext == N::dlnCancelThenFailed || ANext == N::dlnCancelThenHold || ANext == N::dlnCancelThenSendAgain;
  a.MaySendAgain = ANext == N::dlnCancelThenHold || ANext == N::dlnCancelThenSendAgain || ANext == N::dlnHold;
  a.CancelCounts = ANext == N::dlnCancelThenSendAgain;
  return a;
}

// Whose a receipt read open is where the attempt has none of its own.
W NotItsOwn(O AOpen) {
  switch (AOpen) {
    case O::dloNone:
      return W::dlwNone;
    case O::dloAttempts:
    case O::dloAnother:
      return W::dlwCashier;
    case O::dloNotRead:
    case O::dloUnread:
      break;
  }
  return W::dlwUnknown;
}

// The attempt had no receipt of its own, or its open opened none: nothing
// of the file is on the register.
TDialogueAction NoReceiptOfItsOwn(const TDialogueFacts& AFacts) {
  const bool refused = AFacts.Stage == S::rasOpenRefused || AFacts.Stage == S::rasNothing ||
                       AFacts.Answer == A::dlaRefusedForContent || AFacts.Answer == A::dlaRefusedForState;
  switch (AFacts.Open) {
    case O::dloNotRead:
      return Act(N::dlnRead, W::dlwUnknown, QStringLiteral("se citeste casa"));
    case O::dloUnread:
      // Nothing of the attempt's own can be open after a refused open; an
      // open unanswered may have opened one, which is never cancelled
      // unread.
      return refused ? Act(N::dlnHold, W::dlwUnknown, QStringLiteral("deschiderea refuzata; casa necitita"))
                     : Act(N::dlnJudgeLater, W::dlwUnknown,
                           QStringLiteral("deschiderea fara raspuns; casa nu poate fi citita"));
    case O::dloNone:
      if (refused) {
        if (AFacts.Answer == A::dlaRefusedForContent)
          return Act(N::dlnFailed, W::dlwNone, QStringLiteral("deschiderea refuzata, niciun bon deschis"));
        return Act(N::dlnHold, W::dlwNone, QStringLiteral("deschiderea refuzata de starea casei"));
      }
      // The open unanswered, none open: what it may have opened was voided
      // empty, or it opened nothing; a receipt closed since may be it.
      if (AFacts.ClosedSincePlace == C::dlcNone)
        return Act(N::dlnHold, W::dlwNone, QStringLiteral("deschiderea fara raspuns; niciun bon deschis sau emis"));
      return Act(N::dlnJudgeLater, W::dlwNone,
                 QStringLiteral("deschiderea fara raspuns; un bon poate fi emis de la locul bonului"));
    case O::dloAttempts:
      // A refused open opened nothing: a receipt at its place is one the
      // cashier opened. One after an open unanswered, empty at the place
      // with nothing closed since, may be the open's own.
      if (refused)
        return Act(N::dlnHold, W::dlwCashier,
                   ReceiptOpenAtTillReason() + QStringLiteral("; se asteapta inchiderea lui"));
      return Act(N::dlnCancelThenSendAgain, W::dlwAttempt,
                 QStringLiteral("deschiderea fara raspuns; bonul gol de pe locul ei se anuleaza"));
    case O::dloAnother:
      return Act(N::dlnHold, W::dlwCashier, ReceiptOpenAtTillReason() + QStringLiteral("; se asteapta inchiderea lui"));
  }
  return Act(N::dlnJudgeLater, W::dlwUnknown, QString());
}

}  // namespace

TDialogueAction Decide(const TDialogueFacts& AFacts) {
  // Closed by its own close: a receipt open now is another's.
  if (AFacts.Stage == S::rasCloseAnswered)
    return Act(N::dlnPrinted, NotItsOwn(AFacts.Open), QStringLiteral("inchiderea executata"));
  if (AFacts.Stage == S::rasNothing) {
    const W whose = NotItsOwn(AFacts.Open);
    // Refused before anything of the receipt went out (a read, the
    // readiness): the file's own content, or the register's state.
    if (AFacts.Answer == A::dlaRefusedForContent)
      return Act(N::dlnFailed, whose, QStringLiteral("refuzat inainte de a trimite bonul"));
    if (AFacts.Answer != A::dlaCarriedOut)
      return Act(N::dlnHold, whose, QStringLiteral("nimic din bon nu a fost trimis"));
    return Act(N::dlnGoOn, whose, QString());
  }
  if (AFacts.Stage == S::rasOpenRefused || AFacts.Stage == S::rasOpenSent) return NoReceiptOfItsOwn(AFacts);

  // The attempt's own receipt was opened (its open answered): everything
  // from here on reads whether it is still there as the program left it.
  const bool carriedOut = AFacts.Answer == A::dlaCarriedOut;
  switch (AFacts.Open) {
    case O::dloNotRead: {
      // A command carried out into a receipt seen open goes on; anything
      // else is read first.
      if (carriedOut && AFacts.Stage < S::rasCloseRefused)
        return Act(N::dlnGoOn, W::dlwAttempt, QString());
      return Act(N::dlnRead, W::dlwUnknown, QStringLiteral("se citeste casa"));
    }
    case O::dloUnread:
      return Act(N::dlnJudgeLater, W::dlwUnknown, QStringLiteral("casa nu poate fi citita; nimic nu se anuleaza"));
    case O::dloAttempts: {
      if (carriedOut) {
        if (AFacts.Stage < S::rasCloseRefused) {
          TDialogueAction a = Act(N::dlnGoOn, W::dlwAttempt, QString());
          a.MayPayOrClose = true;
          return a;
        }
        // A close that left its receipt open was not carried out.
        return Act(N::dlnCancelThenSendAgain, W::dlwAttempt,
                   QStringLiteral("inchiderea nu a inchis bonul programului"));
      }
      if (AFacts.Answer == A::dlaRefusedForContent)
        return Act(N::dlnCancelThenFailed, W::dlwAttempt,
                   QStringLiteral("casa a refuzat comanda, bonul programului deschis cum l-a lasat"));
      if (AFacts.Answer == A::dlaRefusedForState)
        return Act(N::dlnCancelThenHold, W::dlwAttempt, QStringLiteral("casa a refuzat comanda pentru starea ei"));
      if (AFacts.Answer == A::dlaCheckRefused)
        return Act(N::dlnCancelThenSendAgain, W::dlwAttempt,
                   QStringLiteral("bonul programului nu arata ca fisierul; se anuleaza"));
      // Unanswered, its receipt still open as left: a sale or the close
      // not carried out, or carried out and told by the receipt itself;
      // voided, nothing of the file is issued.
      return Act(N::dlnCancelThenSendAgain, W::dlwAttempt,
                 AFacts.Stage >= S::rasCloseSent ? QStringLiteral("inchiderea fara raspuns nu a inchis bonul programului")
                                                 : QStringLiteral("comanda fara raspuns; bonul programului deschis"));
    }
    case O::dloNone:
    case O::dloAnother: {
      const W whose = AFacts.Open == O::dloNone ? W::dlwNone : W::dlwCashier;
      switch (AFacts.ClosedSincePlace) {
        case C::dlcNone:
          // Gone, and closed nowhere: voided at the till.
          return Act(N::dlnInterrupted, whose, ReceiptGoneAtTillReason());
        case C::dlcSome:
          return Act(N::dlnJudgeLater, whose,
                     QStringLiteral("bonul programului nu mai este deschis; un bon a fost emis de la locul lui"));
        case C::dlcUnknown:
          break;
      }
      return Act(N::dlnJudgeLater, whose,
                 QStringLiteral("bonul programului nu mai este deschis; contoarele nu pot fi citite"));
    }
  }
  return Act(N::dlnJudgeLater, W::dlwUnknown, QString());
}

}  // namespace receipt_dialogue_rule

TDialogueAction DecideReceiptDialogue(const TDialogueFacts& AFacts) { return receipt_dialogue_rule::Decide(AFacts); }

namespace receipt_file_outcome_rule {
namespace {

using F = TFileAnswer;
using R = TFileRead;
using S = TReceiptAttemptStage;
using N = TDialogueNext;

TFileOutcome Answer(F AAnswer, const QString& AWhy = QString()) {
  TFileOutcome o;
  o.Answer = AAnswer;
  o.Why = AWhy;
  o.Printed = AAnswer == F::fanPrinted || AAnswer == F::fanPrintedByCounters;
  o.NotIssued = AAnswer == F::fanFailedNothingIssued || AAnswer == F::fanHeldNothingIssued ||
                AAnswer == F::fanHeldNothingIssuedForState;
  o.RefusedForContent = AAnswer == F::fanFailed || AAnswer == F::fanFailedNothingIssued;
  o.OutcomeUnknown = AAnswer == F::fanNotKnown;
  o.CancelForRegisterState = AAnswer == F::fanHeldForState || AAnswer == F::fanHeldNothingIssuedForState;
  o.TakesCheckRefusal = AAnswer == F::fanCheckRefused;
  return o;
}

TFileOutcome ReadFirst(R ARead) {
  TFileOutcome o = Answer(F::fanRead);
  o.Read = ARead;
  return o;
}

// Whether nothing of the file was issued and whether the refusal is the
// file's, answered as one.
TFileOutcome Judged(bool ANotIssued, bool ARefusedForContent, bool AUnknown) {
  if (ARefusedForContent) return Answer(ANotIssued ? F::fanFailedNothingIssued : F::fanFailed);
  if (ANotIssued) return Answer(F::fanHeldNothingIssued);
  return Answer(AUnknown ? F::fanNotKnown : F::fanHeld);
}

bool CutBeforeTheClose(S AStage) { return AStage >= S::rasOpenSent && AStage < S::rasCloseSent; }

bool Moved(TFileCountersAfter ACounters) {
  return ACounters == TFileCountersAfter::fcaOneMore || ACounters == TFileCountersAfter::fcaOther;
}

// What a refusal and a cut attempt turn on: nothing left open, and no
// receipt closed since the send.
struct TCut {
  bool NeedsRead = false;
  bool NotIssued = false;
  bool RefusedForContent = false;
};

TCut Cut(const TFileOutcomeFacts& AFacts, bool AOpenNeverIssued, bool ARefused) {
  const bool none = AFacts.ClosedSince == TFileClosedSince::fcsNone;
  const bool read = AFacts.ClosedSince != TFileClosedSince::fcsNotRead;
  // Cut inside its receipt before its close went out, its own cancel not
  // confirmed (a confirmed one tells it already), nothing left open, not
  // taken at the till.
  const bool cutClean = CutBeforeTheClose(AFacts.Stage) && AFacts.LeftNothingOpen && !AFacts.OwnCancelConfirmed &&
                        !AFacts.GoneAtTill;
  const bool refusalStands = ARefused && !AFacts.GoneAtTill && AFacts.LeftNothingOpen;
  TCut cut;
  cut.NeedsRead = !read && ((!AOpenNeverIssued && cutClean) || refusalStands);
  cut.NotIssued = AOpenNeverIssued || (cutClean && none);
  cut.RefusedForContent = refusalStands && none;
  return cut;
}

// The file's own close went out: printed where the register answered it or
// its counters moved since the send; else failed only for a refusal the
// counters, read just now, let stand.
TFileOutcome AfterItsClose(const TFileOutcomeFacts& AFacts) {
  if (AFacts.CountersAfter == TFileCountersAfter::fcaNotRead) return ReadFirst(R::frdCountersAfter);
  if (AFacts.FileCloseAnswered || Moved(AFacts.CountersAfter))
    return Answer(F::fanPrintedByCounters, QStringLiteral("Bon tiparit; eroare dupa inchiderea bonului"));
  if (AFacts.CountersAfter == TFileCountersAfter::fcaUnread)
    return Answer(AFacts.RegisterRefused ? F::fanHeld : F::fanNotKnown);
  return Answer(AFacts.RegisterRefused && !AFacts.GoneAtTill && AFacts.LeftNothingOpen ? F::fanFailed : F::fanHeld);
}

TFileOutcome InTheDialogue(const TFileOutcomeFacts& AFacts) {
  const bool cancelAsked = AFacts.DialogueNext == N::dlnCancelThenFailed ||
                           AFacts.DialogueNext == N::dlnCancelThenHold ||
                           AFacts.DialogueNext == N::dlnCancelThenSendAgain;
  if (cancelAsked) {
    if (AFacts.CancelCleared && AFacts.OwnCancelConfirmed) {
      // Its own receipt voided by the program, the cancel answered: the
      // file's refusal, or the one its own cancel was for; the register's
      // state; else the program's own check (or an answer lost) sends it
      // again.
      if (AFacts.DialogueNext == N::dlnCancelThenFailed || AFacts.FileCancelSent) return Answer(F::fanFailed);
      if (AFacts.DialogueNext == N::dlnCancelThenHold) return Answer(F::fanHeldForState);
      return Answer(F::fanCheckRefused);
    }
    if (AFacts.CancelCleared) {
      // Its cancel's answer lost, nothing open after it and no receipt
      // closed since the place: it issued nothing.
      const TCut cut = Cut(AFacts, false, false);
      if (cut.NeedsRead) return ReadFirst(R::frdClosedSince);
      if (cut.NotIssued) return Answer(F::fanHeldNothingIssued);
      // Its receipt, into which a line was refused, gone, and the one
      // receipt closed since holds the whole file: the cashier's. Nothing
      // of the file issued; the refusal is the file's.
      if (AFacts.DialogueNext == N::dlnCancelThenFailed) {
        if (AFacts.WholeFileClosedSince == TFileAsk::fakNotRead) return ReadFirst(R::frdWholeFileClosedSince);
        if (AFacts.WholeFileClosedSince == TFileAsk::fakYes) return Answer(F::fanFailedNothingIssued);
      }
    }
    return Answer(F::fanNotKnown);
  }
  const bool noneOpen = AFacts.DialogueOpen == TDialogueOpen::dloNone;
  switch (AFacts.DialogueNext) {
    case N::dlnFailed: {
      TFileOutcome o = Answer(F::fanFailedNothingIssued);
      o.TellsNoneOpen = noneOpen;
      return o;
    }
    case N::dlnHold: {
      TFileOutcome o = Answer(F::fanHeldNothingIssued);
      o.TellsNoneOpen = noneOpen;
      if (AFacts.DialogueWhose == TDialogueWhose::dlwCashier) o.Says = TFileSays::fsyOpenAtTheTill;
      return o;
    }
    case N::dlnInterrupted: {
      // Gone with nothing closed since, after the file's own cancel went
      // out: voided as the file asked, whoever's hand it was. Else the
      // cashier's.
      TFileOutcome o = Answer(AFacts.FileCancelSent ? F::fanFailedNothingIssued : F::fanNotKnown);
      o.TellsNoneOpen = noneOpen;
      if (AFacts.FileCancelSent)
        o.Says = TFileSays::fsyCancelledByTheFile;
      else
        o.SeenGoneAtTill = true;
      return o;
    }
    case N::dlnJudgeLater: {
      // The close unanswered and one receipt more: the last receipt at the
      // attempt's place, coming to the whole file, is its own.
      if (AFacts.Stage >= S::rasCloseSent && noneOpen && AFacts.LastClosedIsWholeFile) {
        if (AFacts.CountersAfter == TFileCountersAfter::fcaNotRead) return ReadFirst(R::frdCountersAfter);
        if (AFacts.CountersAfter == TFileCountersAfter::fcaOneMore)
          return Answer(F::fanPrintedByCounters,
                        QStringLiteral("Bon tiparit; raspunsul la inchiderea bonului s-a pierdut"));
      }
      // A close the register refused did not go through: held, what became
      // of the receipt judged from the register later; anything else may
      // have issued it.
      TFileOutcome o = Answer(AFacts.Stage == S::rasCloseRefused ? F::fanHeld : F::fanNotKnown);
      // Its receipt no longer open, none open, before its close went out:
      // taken at the till. After the file's own cancel went out, it may be
      // that cancel's doing.
      o.SeenGoneAtTill =
          AFacts.Stage >= S::rasOpenAnswered && AFacts.Stage < S::rasCloseSent && noneOpen && !AFacts.FileCancelSent;
      return o;
    }
    case N::dlnGoOn:
    case N::dlnRead:
    case N::dlnPrinted:
    case N::dlnCancelThenFailed:
    case N::dlnCancelThenHold:
    case N::dlnCancelThenSendAgain:
      break;
  }
  return Answer(F::fanNotKnown);
}

TFileOutcome Where(const TFileOutcomeFacts& AFacts) {
  switch (AFacts.Stop) {
    case TFileStop::fstNotStarted:
    case TFileStop::fstCountersUnread:
      return Answer(F::fanHeld);
    case TFileStop::fstFileUnread:
      return Answer(AFacts.ProgramRefused ? F::fanFailedNothingIssued : F::fanHeldNothingIssued);
    case TFileStop::fstLinesRefused:
      return Answer(AFacts.ProgramRefused ? F::fanFailed : F::fanHeld);
    case TFileStop::fstNotReady:
      return Answer(F::fanHeldNothingIssued);
    case TFileStop::fstFileCancelled:
      return Answer(F::fanFailedNothingIssued);
    case TFileStop::fstClosed:
      if (AFacts.CountersAfter == TFileCountersAfter::fcaNotRead) return ReadFirst(R::frdCountersAfter);
      return Answer(F::fanPrinted, AFacts.CountersAfter == TFileCountersAfter::fcaUnread
                                       ? QStringLiteral("Bon tiparit; contoarele nu au putut fi citite")
                                       : QString());
    case TFileStop::fstAfterFileClose:
      return AfterItsClose(AFacts);
    case TFileStop::fstSending: {
      // Nothing of the receipt reached the register, or its open was
      // refused: nothing issued.
      const bool neverIssued = AFacts.OpenRefused || AFacts.Stage == S::rasNothing;
      const TCut cut = Cut(AFacts, neverIssued, AFacts.RegisterRefused);
      if (cut.NeedsRead) return ReadFirst(R::frdClosedSince);
      // A register that stopped answering inside the receipt, or refused a
      // command of it and then its cancel, the cancel not confirmed: what
      // it holds is told on the retry.
      return Judged(cut.NotIssued, cut.RefusedForContent, !AFacts.OwnCancelConfirmed);
    }
    case TFileStop::fstFinishing: {
      const TCut cut = Cut(AFacts, false, AFacts.RegisterRefused);
      if (cut.NeedsRead) return ReadFirst(R::frdClosedSince);
      return Judged(cut.NotIssued, cut.RefusedForContent, false);
    }
    case TFileStop::fstClosing: {
      // The close's answer may have been lost after the register closed
      // the receipt: its number tells.
      if (AFacts.CountersAfter == TFileCountersAfter::fcaNotRead) return ReadFirst(R::frdCountersAfter);
      if (Moved(AFacts.CountersAfter))
        return Answer(F::fanPrintedByCounters,
                      QStringLiteral("Bon tiparit; raspunsul la inchiderea bonului s-a pierdut"));
      // The close went out: never told nothing issued.
      const TCut cut = Cut(AFacts, false, AFacts.RegisterRefused);
      if (cut.NeedsRead) return ReadFirst(R::frdClosedSince);
      return Judged(false, cut.RefusedForContent,
                    AFacts.CountersAfter == TFileCountersAfter::fcaUnread && !AFacts.RegisterRefused);
    }
    case TFileStop::fstDialogue:
      return InTheDialogue(AFacts);
    case TFileStop::fstThrown:
      // Whatever it sent before it stopped stays on the register, the close
      // perhaps included: not a failure to send again unseen.
      return Answer(F::fanNotKnown);
  }
  return Answer(F::fanNotKnown);
}

}  // namespace

TFileOutcome Decide(const TFileOutcomeFacts& AFacts) {
  TFileOutcome o = Where(AFacts);
  // A refusal whose message names a fault the user puts right is the
  // register's state, not the file's: held, and the program's own cancel,
  // answered, followed a refusal for that state.
  if (!o.RefusedForContent || !AFacts.MessageNamesAFault) return o;
  const F held = o.NotIssued ? (AFacts.OwnCancelConfirmed ? F::fanHeldNothingIssuedForState : F::fanHeldNothingIssued)
                             : (AFacts.OwnCancelConfirmed ? F::fanHeldForState : F::fanHeld);
  TFileOutcome state = Answer(held, o.Why);
  state.TellsNoneOpen = o.TellsNoneOpen;
  state.SeenGoneAtTill = o.SeenGoneAtTill;
  state.Says = o.Says;
  return state;
}

}  // namespace receipt_file_outcome_rule

TFileOutcome DecideReceiptFileOutcome(const TFileOutcomeFacts& AFacts) {
  return receipt_file_outcome_rule::Decide(AFacts);
}

QString CancelledByTheFileText() {
  return QStringLiteral(
      "Fișierul își anulează singur bonul (comanda 60, ultima din fișier): bonul nu a fost emis și nu se trimite din "
      "nou.");
}

QString ReceiptGoneAtTillReason() {
  return QStringLiteral("bonul deschis de program a fost inchis sau anulat pe casa inainte ca programul sa-l inchida");
}

QString ReceiptVoidAtTillReason() {
  return QStringLiteral(
      "casa arata bonul acestui fisier anulat, iar anularea nu este a programului (decizia casierului)");
}

QString ReceiptNotTheAttemptsReason() {
  return QStringLiteral("bonul deschis pe casa de marcat nu este cel deschis de program pentru acest fisier");
}

QString ReceiptOpenAtTillReason() {
  return QStringLiteral("pe casa de marcat este deschis un bon fiscal pe care programul nu l-a deschis");
}

QString ReceiptTakenAtTillMessage(const QString& AReason, const QString& AAfter) {
  QString sentence = AReason;
  if (!sentence.isEmpty()) sentence[0] = sentence[0].toUpper();
  sentence += QLatin1Char('.');
  return AAfter.isEmpty() ? sentence : sentence + QLatin1Char(' ') + AAfter;
}
