// The one rule of a receipt attempt's dialogue with the register: for every
// stage the register's answers leave (the open refused, sent unanswered,
// answered; a sale; the close refused, sent unanswered, answered) and every
// answer and read after it (refused for content, refused for state,
// unanswered, the program's own check refusing; none open, open as the
// attempt's, open as another's, unread), whose the receipt open is, what
// the program does, whether it may cancel, pay or close, and whether the
// file may go again.
#include <gtest/gtest.h>

#include <string>

#include "app/foundation/receipt_dialogue_rule.h"
#include "tests/foundation/receipt_facts_names.h"

namespace {
namespace VORNAK_UNITY_ID {

using S = TReceiptAttemptStage;
using A = TDialogueAnswer;
using O = TDialogueOpen;
using C = TDialogueClosed;
using N = TDialogueNext;
using W = TDialogueWhose;

const char* AnswerName(A AAnswer) {
  switch (AAnswer) {
    case A::dlaCarriedOut: return "carried out";
    case A::dlaRefusedForContent: return "refused for content";
    case A::dlaRefusedForState: return "refused for state";
    case A::dlaUnanswered: return "unanswered";
    case A::dlaCheckRefused: return "own check refused";
  }
  return "?";
}

const char* OpenName(O AOpen) {
  switch (AOpen) {
    case O::dloNotRead: return "not read";
    case O::dloUnread: return "unread";
    case O::dloNone: return "none open";
    case O::dloAttempts: return "open as the attempt's";
    case O::dloAnother: return "open as another's";
  }
  return "?";
}

const char* ClosedName(C AClosed) {
  switch (AClosed) {
    case C::dlcUnknown: return "closed since unknown";
    case C::dlcNone: return "none closed since";
    case C::dlcSome: return "a receipt closed since";
  }
  return "?";
}

const char* NextName(N ANext) {
  switch (ANext) {
    case N::dlnGoOn: return "go on";
    case N::dlnRead: return "read";
    case N::dlnPrinted: return "printed";
    case N::dlnCancelThenFailed: return "cancel, failed";
    case N::dlnCancelThenHold: return "cancel, hold";
    case N::dlnCancelThenSendAgain: return "cancel, send again";
    case N::dlnFailed: return "failed";
    case N::dlnHold: return "hold";
    case N::dlnInterrupted: return "interrupted";
    case N::dlnJudgeLater: return "judge later";
  }
  return "?";
}

const char* WhoseName(W AWhose) {
  switch (AWhose) {
    case W::dlwNone: return "none";
    case W::dlwAttempt: return "attempt";
    case W::dlwCashier: return "cashier";
    case W::dlwUnknown: return "unknown";
  }
  return "?";
}

std::string Trace(const TDialogueFacts& AFacts) {
  return std::string(testsupport::StageName(AFacts.Stage)) + ", " + AnswerName(AFacts.Answer) + ", " +
         OpenName(AFacts.Open) + ", " + ClosedName(AFacts.ClosedSincePlace);
}

struct Row {
  S Stage;
  A Answer;
  O Open;
  C Closed;
  N Next;
  W Whose;
  bool MayCancel;
  bool MaySendAgain;
  bool MayPayOrClose;
  bool CancelCounts;
};

// A row per stage and register answer. "none" and "another" are read with
// no receipt closed since the place unless said otherwise.
const Row kRows[] = {
    // Nothing of the receipt sent: a refusal before it (the file refused by
    // the program, a readiness read refused) holds or fails the file.
    {S::rasNothing, A::dlaRefusedForContent, O::dloNotRead, C::dlcUnknown, N::dlnFailed, W::dlwUnknown, false, false, false, false},
    {S::rasNothing, A::dlaRefusedForState, O::dloNotRead, C::dlcUnknown, N::dlnHold, W::dlwUnknown, false, true, false, false},
    {S::rasNothing, A::dlaUnanswered, O::dloNotRead, C::dlcUnknown, N::dlnHold, W::dlwUnknown, false, true, false, false},

    // The open refused: read first; nothing is the attempt's.
    {S::rasOpenRefused, A::dlaRefusedForContent, O::dloNotRead, C::dlcUnknown, N::dlnRead, W::dlwUnknown, false, false, false, false},
    {S::rasOpenRefused, A::dlaRefusedForContent, O::dloNone, C::dlcNone, N::dlnFailed, W::dlwNone, false, false, false, false},
    {S::rasOpenRefused, A::dlaRefusedForState, O::dloNone, C::dlcNone, N::dlnHold, W::dlwNone, false, true, false, false},
    // A receipt open after a refused open, even empty at the attempt's
    // place, is the cashier's: the file waits for it, then goes.
    {S::rasOpenRefused, A::dlaRefusedForContent, O::dloAttempts, C::dlcNone, N::dlnHold, W::dlwCashier, false, true, false, false},
    {S::rasOpenRefused, A::dlaRefusedForContent, O::dloAnother, C::dlcNone, N::dlnHold, W::dlwCashier, false, true, false, false},
    {S::rasOpenRefused, A::dlaRefusedForState, O::dloAnother, C::dlcSome, N::dlnHold, W::dlwCashier, false, true, false, false},
    {S::rasOpenRefused, A::dlaRefusedForContent, O::dloUnread, C::dlcUnknown, N::dlnHold, W::dlwUnknown, false, true, false, false},

    // The open sent, unanswered: nothing goes in; an empty receipt at the
    // place with nothing closed since may be cancelled, the file sent again.
    {S::rasOpenSent, A::dlaUnanswered, O::dloNotRead, C::dlcUnknown, N::dlnRead, W::dlwUnknown, false, false, false, false},
    {S::rasOpenSent, A::dlaUnanswered, O::dloAttempts, C::dlcNone, N::dlnCancelThenSendAgain, W::dlwAttempt, true, true, false, true},
    {S::rasOpenSent, A::dlaUnanswered, O::dloNone, C::dlcNone, N::dlnHold, W::dlwNone, false, true, false, false},
    {S::rasOpenSent, A::dlaUnanswered, O::dloNone, C::dlcSome, N::dlnJudgeLater, W::dlwNone, false, false, false, false},
    {S::rasOpenSent, A::dlaUnanswered, O::dloAnother, C::dlcNone, N::dlnHold, W::dlwCashier, false, true, false, false},
    {S::rasOpenSent, A::dlaUnanswered, O::dloUnread, C::dlcUnknown, N::dlnJudgeLater, W::dlwUnknown, false, false, false, false},

    // The open answered: the receipt is the attempt's.
    {S::rasOpenAnswered, A::dlaCarriedOut, O::dloNotRead, C::dlcUnknown, N::dlnGoOn, W::dlwAttempt, false, false, false, false},
    {S::rasOpenAnswered, A::dlaCarriedOut, O::dloAttempts, C::dlcNone, N::dlnGoOn, W::dlwAttempt, false, false, true, false},
    // Read right after it: gone (voided at once), or hers open instead.
    {S::rasOpenAnswered, A::dlaCarriedOut, O::dloNone, C::dlcNone, N::dlnInterrupted, W::dlwNone, false, false, false, false},
    {S::rasOpenAnswered, A::dlaCarriedOut, O::dloAnother, C::dlcNone, N::dlnInterrupted, W::dlwCashier, false, false, false, false},
    {S::rasOpenAnswered, A::dlaUnanswered, O::dloUnread, C::dlcUnknown, N::dlnJudgeLater, W::dlwUnknown, false, false, false, false},

    // A sale (a line of the file, or what the program adds to finish it).
    {S::rasSale, A::dlaCarriedOut, O::dloNotRead, C::dlcUnknown, N::dlnGoOn, W::dlwAttempt, false, false, false, false},
    {S::rasSale, A::dlaRefusedForContent, O::dloNotRead, C::dlcUnknown, N::dlnRead, W::dlwUnknown, false, false, false, false},
    {S::rasSale, A::dlaRefusedForContent, O::dloAttempts, C::dlcNone, N::dlnCancelThenFailed, W::dlwAttempt, true, false, false, false},
    {S::rasSale, A::dlaRefusedForState, O::dloAttempts, C::dlcNone, N::dlnCancelThenHold, W::dlwAttempt, true, true, false, false},
    {S::rasSale, A::dlaUnanswered, O::dloAttempts, C::dlcNone, N::dlnCancelThenSendAgain, W::dlwAttempt, true, true, false, true},
    {S::rasSale, A::dlaCheckRefused, O::dloAttempts, C::dlcNone, N::dlnCancelThenSendAgain, W::dlwAttempt, true, true, false, true},
    // Refused because she voided it: her void, whatever the answer.
    {S::rasSale, A::dlaRefusedForContent, O::dloNone, C::dlcNone, N::dlnInterrupted, W::dlwNone, false, false, false, false},
    {S::rasSale, A::dlaRefusedForState, O::dloNone, C::dlcNone, N::dlnInterrupted, W::dlwNone, false, false, false, false},
    {S::rasSale, A::dlaUnanswered, O::dloNone, C::dlcNone, N::dlnInterrupted, W::dlwNone, false, false, false, false},
    {S::rasSale, A::dlaRefusedForContent, O::dloAnother, C::dlcNone, N::dlnInterrupted, W::dlwCashier, false, false, false, false},
    {S::rasSale, A::dlaUnanswered, O::dloAnother, C::dlcNone, N::dlnInterrupted, W::dlwCashier, false, false, false, false},
    // A receipt closed since the place: she may have closed the program's.
    {S::rasSale, A::dlaRefusedForContent, O::dloNone, C::dlcSome, N::dlnJudgeLater, W::dlwNone, false, false, false, false},
    {S::rasSale, A::dlaUnanswered, O::dloAnother, C::dlcSome, N::dlnJudgeLater, W::dlwCashier, false, false, false, false},
    {S::rasSale, A::dlaUnanswered, O::dloNone, C::dlcUnknown, N::dlnJudgeLater, W::dlwNone, false, false, false, false},
    {S::rasSale, A::dlaRefusedForContent, O::dloUnread, C::dlcUnknown, N::dlnJudgeLater, W::dlwUnknown, false, false, false, false},
    {S::rasSale, A::dlaUnanswered, O::dloUnread, C::dlcNone, N::dlnJudgeLater, W::dlwUnknown, false, false, false, false},

    // The close refused: read; its own receipt open as left is cancelled
    // (the file failed, or held for paper and sent again when it is back).
    {S::rasCloseRefused, A::dlaRefusedForContent, O::dloNotRead, C::dlcUnknown, N::dlnRead, W::dlwUnknown, false, false, false, false},
    {S::rasCloseRefused, A::dlaRefusedForContent, O::dloAttempts, C::dlcNone, N::dlnCancelThenFailed, W::dlwAttempt, true, false, false, false},
    {S::rasCloseRefused, A::dlaRefusedForState, O::dloAttempts, C::dlcNone, N::dlnCancelThenHold, W::dlwAttempt, true, true, false, false},
    {S::rasCloseRefused, A::dlaRefusedForContent, O::dloNone, C::dlcNone, N::dlnInterrupted, W::dlwNone, false, false, false, false},
    {S::rasCloseRefused, A::dlaRefusedForState, O::dloAnother, C::dlcNone, N::dlnInterrupted, W::dlwCashier, false, false, false, false},
    {S::rasCloseRefused, A::dlaRefusedForContent, O::dloNone, C::dlcSome, N::dlnJudgeLater, W::dlwNone, false, false, false, false},
    {S::rasCloseRefused, A::dlaRefusedForContent, O::dloUnread, C::dlcUnknown, N::dlnJudgeLater, W::dlwUnknown, false, false, false, false},

    // The close sent, unanswered.
    {S::rasCloseSent, A::dlaUnanswered, O::dloNotRead, C::dlcUnknown, N::dlnRead, W::dlwUnknown, false, false, false, false},
    {S::rasCloseSent, A::dlaUnanswered, O::dloAttempts, C::dlcNone, N::dlnCancelThenSendAgain, W::dlwAttempt, true, true, false, true},
    {S::rasCloseSent, A::dlaUnanswered, O::dloNone, C::dlcSome, N::dlnJudgeLater, W::dlwNone, false, false, false, false},
    {S::rasCloseSent, A::dlaUnanswered, O::dloNone, C::dlcNone, N::dlnInterrupted, W::dlwNone, false, false, false, false},
    {S::rasCloseSent, A::dlaUnanswered, O::dloAnother, C::dlcNone, N::dlnInterrupted, W::dlwCashier, false, false, false, false},
    {S::rasCloseSent, A::dlaUnanswered, O::dloAnother, C::dlcSome, N::dlnJudgeLater, W::dlwCashier, false, false, false, false},
    {S::rasCloseSent, A::dlaUnanswered, O::dloUnread, C::dlcUnknown, N::dlnJudgeLater, W::dlwUnknown, false, false, false, false},

    // The close answered.
    {S::rasCloseAnswered, A::dlaCarriedOut, O::dloNotRead, C::dlcUnknown, N::dlnPrinted, W::dlwUnknown, false, false, false, false},
};

TEST(ReceiptDialogueRule, EachStageAndAnswerHasItsAction) {
  for (const Row& r : kRows) {
    const TDialogueFacts facts{r.Stage, r.Answer, r.Open, r.Closed};
    SCOPED_TRACE(Trace(facts));
    const TDialogueAction a = DecideReceiptDialogue(facts);
    EXPECT_STREQ(NextName(a.Next), NextName(r.Next));
    EXPECT_STREQ(WhoseName(a.Whose), WhoseName(r.Whose));
    EXPECT_EQ(a.MayCancel, r.MayCancel);
    EXPECT_EQ(a.MaySendAgain, r.MaySendAgain);
    EXPECT_EQ(a.MayPayOrClose, r.MayPayOrClose);
    EXPECT_EQ(a.CancelCounts, r.CancelCounts);
  }
}

// Over every combination of facts, the rules that hold whatever the row.
TEST(ReceiptDialogueRule, WhatHoldsInEveryCase) {
  const S stages[] = {S::rasNothing, S::rasOpenRefused, S::rasOpenSent, S::rasOpenAnswered,
                      S::rasSale,    S::rasCloseRefused, S::rasCloseSent, S::rasCloseAnswered};
  const A answers[] = {A::dlaCarriedOut, A::dlaRefusedForContent, A::dlaRefusedForState, A::dlaUnanswered,
                       A::dlaCheckRefused};
  const O opens[] = {O::dloNotRead, O::dloUnread, O::dloNone, O::dloAttempts, O::dloAnother};
  const C closed[] = {C::dlcUnknown, C::dlcNone, C::dlcSome};
  int cases = 0;
  for (const S s : stages)
    for (const A an : answers)
      for (const O o : opens)
        for (const C c : closed) {
          const TDialogueFacts facts{s, an, o, c};
          SCOPED_TRACE(Trace(facts));
          const TDialogueAction a = DecideReceiptDialogue(facts);
          ++cases;
          // Only its own receipt, read so, is ever cancelled.
          if (a.MayCancel) {
            EXPECT_EQ(a.Whose, W::dlwAttempt);
            EXPECT_EQ(o, O::dloAttempts);
          }
          // A refused open makes nothing the attempt's.
          if (s == S::rasOpenRefused) {
            EXPECT_NE(a.Whose, W::dlwAttempt);
            EXPECT_FALSE(a.MayCancel);
          }
          // No payment and no close after a read that shows no receipt of
          // its own open.
          if (a.MayPayOrClose) {
            EXPECT_EQ(o, O::dloAttempts);
          }
          if (o == O::dloNone || o == O::dloAnother || o == O::dloUnread) {
            EXPECT_FALSE(a.MayPayOrClose);
          }
          // Her receipt is never cancelled.
          if (o == O::dloAnother) {
            EXPECT_EQ(a.Whose, W::dlwCashier);
            EXPECT_FALSE(a.MayCancel);
          }
          // The attempt's receipt taken at the till is never sent again.
          if (s >= S::rasOpenAnswered && s != S::rasCloseAnswered && (o == O::dloNone || o == O::dloAnother)) {
            EXPECT_FALSE(a.MaySendAgain);
            EXPECT_EQ(a.Next, c == C::dlcNone ? N::dlnInterrupted : N::dlnJudgeLater);
          }
          // What cannot be read is never cancelled, and never sent again
          // once the attempt may have had a receipt of its own.
          if (o == O::dloUnread) {
            EXPECT_FALSE(a.MayCancel);
            const bool refusal = an == A::dlaRefusedForContent || an == A::dlaRefusedForState;
            if (s >= S::rasOpenSent && s != S::rasCloseAnswered && !(s == S::rasOpenSent && refusal)) {
              EXPECT_EQ(a.Next, N::dlnJudgeLater);
            }
          }
          // A failed answer only for the file's own refusal.
          if (a.Next == N::dlnFailed || a.Next == N::dlnCancelThenFailed) {
            EXPECT_EQ(an, A::dlaRefusedForContent);
          }
          // A cancel for the register's state never counts.
          if (an == A::dlaRefusedForState) {
            EXPECT_FALSE(a.CancelCounts);
          }
          if (a.CancelCounts) {
            EXPECT_EQ(a.Next, N::dlnCancelThenSendAgain);
          }
          // A close answered is printed, whatever else is said.
          if (s == S::rasCloseAnswered) {
            EXPECT_EQ(a.Next, N::dlnPrinted);
          }
          EXPECT_FALSE(a.Next != N::dlnGoOn && a.Next != N::dlnRead && a.Next != N::dlnPrinted && a.Why.isEmpty());
        }
  EXPECT_EQ(cases, 8 * 5 * 5 * 3);
}

// The texts of a receipt taken at the till, as a device says them.
TEST(ReceiptDialogueRule, ATakenReceiptIsToldAsASentence) {
  EXPECT_EQ(ReceiptTakenAtTillMessage(ReceiptGoneAtTillReason(), QStringLiteral("Din fisier nu s-a mai trimis nimic.")),
            QStringLiteral("Bonul deschis de program a fost inchis sau anulat pe casa inainte ca programul sa-l "
                           "inchida. Din fisier nu s-a mai trimis nimic."));
  EXPECT_EQ(ReceiptTakenAtTillMessage(ReceiptOpenAtTillReason(), QString()),
            QStringLiteral("Pe casa de marcat este deschis un bon fiscal pe care programul nu l-a deschis."));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
