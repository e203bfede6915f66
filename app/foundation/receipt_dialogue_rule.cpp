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
