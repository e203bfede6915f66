// The one rule of what a receipt file's attempt is answered: for every
// place the attempt can stop (before anything went out, on a document of
// its own, finishing or closing its receipt, after its own close or
// cancel, inside the receipt dialogue, printed) and the facts gathered
// there, the answer and its flags, and which fact is read first where the
// answer turns on one not yet read.
#include <gtest/gtest.h>

#include <string>

#include "app/foundation/receipt_dialogue_rule.h"
#include "tests/foundation/receipt_facts_names.h"

namespace {
namespace VORNAK_UNITY_ID {

using St = TFileStop;
using S = TReceiptAttemptStage;
using F = TFileAnswer;
using R = TFileRead;
using CS = TFileClosedSince;
using CA = TFileCountersAfter;
using K = TFileAsk;
using N = TDialogueNext;
using W = TDialogueWhose;
using O = TDialogueOpen;
using Y = TFileSays;

const char* AnswerName(F AAnswer) {
  switch (AAnswer) {
    case F::fanRead: return "read first";
    case F::fanPrinted: return "printed";
    case F::fanPrintedByCounters: return "printed by the counters";
    case F::fanFailed: return "failed";
    case F::fanFailedNothingIssued: return "failed, nothing issued";
    case F::fanHeldNothingIssued: return "held, nothing issued";
    case F::fanHeldForState: return "held for the register's state";
    case F::fanHeldNothingIssuedForState: return "held for the register's state, nothing issued";
    case F::fanCheckRefused: return "own check refused";
    case F::fanHeld: return "held";
    case F::fanNotKnown: return "not known";
  }
  return "?";
}

const char* ReadName(R ARead) {
  switch (ARead) {
    case R::frdNone: return "nothing";
    case R::frdClosedSince: return "closed since";
    case R::frdCountersAfter: return "counters after";
    case R::frdWholeFileClosedSince: return "whole file closed since";
  }
  return "?";
}

const char* SaysName(Y ASays) {
  switch (ASays) {
    case Y::fsyNothing: return "nothing";
    case Y::fsyOpenAtTheTill: return "open at the till";
    case Y::fsyCancelledByTheFile: return "cancelled by the file";
  }
  return "?";
}

// The facts of a row: where it stopped, and what was seen, each named.
struct Facts {
  TFileOutcomeFacts F;
  explicit Facts(St AStop, S AStage = S::rasNothing) {
    F.Stop = AStop;
    F.Stage = AStage;
  }
  Facts& ProgramRefused() { F.ProgramRefused = true; return *this; }
  Facts& Refused() { F.RegisterRefused = true; return *this; }
  Facts& OpenRefused() { F.OpenRefused = true; return *this; }
  Facts& CloseAnswered() { F.FileCloseAnswered = true; return *this; }
  Facts& FileCancelSent() { F.FileCancelSent = true; return *this; }
  Facts& Confirmed() { F.OwnCancelConfirmed = true; return *this; }
  Facts& Gone() { F.GoneAtTill = true; return *this; }
  Facts& Left() { F.LeftNothingOpen = true; return *this; }
  Facts& Closed(CS AClosed) { F.ClosedSince = AClosed; return *this; }
  Facts& Counters(CA ACounters) { F.CountersAfter = ACounters; return *this; }
  Facts& Dialogue(N ANext, W AWhose = W::dlwAttempt, O AOpen = O::dloAttempts) {
    F.DialogueNext = ANext;
    F.DialogueWhose = AWhose;
    F.DialogueOpen = AOpen;
    return *this;
  }
  Facts& Cleared() { F.CancelCleared = true; return *this; }
  Facts& LastClosedWhole() { F.LastClosedIsWholeFile = true; return *this; }
  Facts& Whole(K AWhole) { F.WholeFileClosedSince = AWhole; return *this; }
  Facts& NamesAFault() { F.MessageNamesAFault = true; return *this; }
};

struct Row {
  const char* Case;
  TFileOutcomeFacts Facts;
  F Answer;
  R Read = R::frdNone;
  bool TellsNoneOpen = false;
  bool SeenGone = false;
  Y Says = Y::fsyNothing;
};

const Row kRows[] = {
    // Before anything of the file went out.
    {"not started", Facts(St::fstNotStarted).F, F::fanHeld},
    {"counters before unread", Facts(St::fstCountersUnread).F, F::fanHeld},
    {"file unread, the program's refusal", Facts(St::fstFileUnread).ProgramRefused().F, F::fanFailedNothingIssued},
    {"file unread on a failed read or a stop", Facts(St::fstFileUnread).F, F::fanHeldNothingIssued},
    {"lines refused by the program", Facts(St::fstLinesRefused).ProgramRefused().F, F::fanFailed},
    {"lines not converted: the VAT read failed", Facts(St::fstLinesRefused).F, F::fanHeld},
    {"register not ready", Facts(St::fstNotReady).F, F::fanHeldNothingIssued},

    // A command failed outside a receipt dialogue of its own.
    {"nothing sent: a receipt open at the till held the open", Facts(St::fstSending).Left().F,
     F::fanHeldNothingIssued},
    {"open refused, nothing left: closed since asked", Facts(St::fstSending, S::rasOpenRefused).OpenRefused().Refused().Left().F,
     F::fanRead, R::frdClosedSince},
    {"open refused for content, nothing left, none closed",
     Facts(St::fstSending, S::rasOpenRefused).OpenRefused().Refused().Left().Closed(CS::fcsNone).F,
     F::fanFailedNothingIssued},
    {"open refused, a receipt closed since",
     Facts(St::fstSending, S::rasOpenRefused).OpenRefused().Refused().Left().Closed(CS::fcsSomeOrUnread).F,
     F::fanHeldNothingIssued},
    {"open refused, something left open", Facts(St::fstSending, S::rasOpenRefused).OpenRefused().Refused().F,
     F::fanHeldNothingIssued},
    {"open never sent: the first command failed", Facts(St::fstSending).Refused().F, F::fanHeldNothingIssued},
    {"a document's answer lost", Facts(St::fstSending, S::rasCloseSent).Left().F, F::fanNotKnown},
    {"a document refused, nothing left, none closed",
     Facts(St::fstSending, S::rasCloseSent).Refused().Left().Closed(CS::fcsNone).F, F::fanFailed},
    {"a document refused, a receipt closed since",
     Facts(St::fstSending, S::rasCloseSent).Refused().Left().Closed(CS::fcsSomeOrUnread).F, F::fanNotKnown},
    {"a document refused, something left open", Facts(St::fstSending, S::rasCloseSent).Refused().F, F::fanNotKnown},
    {"a sale lost, own cancel confirmed", Facts(St::fstSending, S::rasSale).Confirmed().Left().F, F::fanHeld},
    {"a sale lost, nothing left: closed since asked", Facts(St::fstSending, S::rasSale).Left().F, F::fanRead,
     R::frdClosedSince},
    {"a sale lost, nothing left, none closed", Facts(St::fstSending, S::rasSale).Left().Closed(CS::fcsNone).F,
     F::fanHeldNothingIssued},
    {"a sale lost, a receipt closed since", Facts(St::fstSending, S::rasSale).Left().Closed(CS::fcsSomeOrUnread).F,
     F::fanNotKnown},
    {"a sale refused after its receipt was gone at the till", Facts(St::fstSending, S::rasSale).Refused().Left().Gone().F,
     F::fanNotKnown},
    {"a sale refused, its cancel unanswered", Facts(St::fstSending, S::rasSale).Refused().F, F::fanNotKnown},

    // The file's own close went out.
    {"file close: counters asked", Facts(St::fstAfterFileClose, S::rasCloseSent).F, F::fanRead, R::frdCountersAfter},
    {"file close answered, counters unread",
     Facts(St::fstAfterFileClose, S::rasCloseAnswered).CloseAnswered().Counters(CA::fcaUnread).F,
     F::fanPrintedByCounters},
    {"file close lost, one receipt more", Facts(St::fstAfterFileClose, S::rasCloseSent).Counters(CA::fcaOneMore).F,
     F::fanPrintedByCounters},
    {"file close lost, another number", Facts(St::fstAfterFileClose, S::rasCloseSent).Counters(CA::fcaOther).F,
     F::fanPrintedByCounters},
    {"file close lost, counters unread", Facts(St::fstAfterFileClose, S::rasCloseSent).Counters(CA::fcaUnread).F,
     F::fanNotKnown},
    {"file close refused, counters unread",
     Facts(St::fstAfterFileClose, S::rasCloseSent).Refused().Counters(CA::fcaUnread).F, F::fanHeld},
    {"file close refused, nothing left, same counters",
     Facts(St::fstAfterFileClose, S::rasCloseSent).Refused().Left().Counters(CA::fcaSame).F, F::fanFailed},
    {"file close refused, something left open",
     Facts(St::fstAfterFileClose, S::rasCloseSent).Refused().Counters(CA::fcaSame).F, F::fanHeld},
    {"file close refused after its receipt was gone at the till",
     Facts(St::fstAfterFileClose, S::rasCloseSent).Refused().Left().Gone().Counters(CA::fcaSame).F, F::fanHeld},
    {"file close lost, same counters", Facts(St::fstAfterFileClose, S::rasCloseSent).Left().Counters(CA::fcaSame).F,
     F::fanHeld},

    // The file's own cancel answered.
    {"file's own cancel answered", Facts(St::fstFileCancelled, S::rasSale).Left().F, F::fanFailedNothingIssued},

    // Finishing the receipt (its read, the payment of the rest).
    {"payment refused, nothing left: closed since asked", Facts(St::fstFinishing, S::rasSale).Refused().Left().F,
     F::fanRead, R::frdClosedSince},
    {"payment refused, nothing left, none closed",
     Facts(St::fstFinishing, S::rasSale).Refused().Left().Closed(CS::fcsNone).F, F::fanFailedNothingIssued},
    {"payment refused, own cancel confirmed, none closed",
     Facts(St::fstFinishing, S::rasSale).Refused().Confirmed().Left().Closed(CS::fcsNone).F, F::fanFailed},
    {"payment refused, a receipt closed since",
     Facts(St::fstFinishing, S::rasSale).Refused().Left().Closed(CS::fcsSomeOrUnread).F, F::fanHeld},
    {"status unread, nothing left, none closed", Facts(St::fstFinishing, S::rasSale).Left().Closed(CS::fcsNone).F,
     F::fanHeldNothingIssued},
    {"status unread, something left open", Facts(St::fstFinishing, S::rasSale).F, F::fanHeld},

    // The program's close, outside a dialogue of its own.
    {"close failed: counters asked", Facts(St::fstClosing, S::rasCloseSent).F, F::fanRead, R::frdCountersAfter},
    {"close lost, one receipt more", Facts(St::fstClosing, S::rasCloseSent).Counters(CA::fcaOneMore).F,
     F::fanPrintedByCounters},
    {"close lost, another number", Facts(St::fstClosing, S::rasCloseSent).Counters(CA::fcaOther).F,
     F::fanPrintedByCounters},
    {"close lost, counters unread", Facts(St::fstClosing, S::rasCloseSent).Counters(CA::fcaUnread).F, F::fanNotKnown},
    {"close refused, counters unread", Facts(St::fstClosing, S::rasCloseSent).Refused().Counters(CA::fcaUnread).F,
     F::fanHeld},
    {"close refused, nothing left, none closed",
     Facts(St::fstClosing, S::rasCloseSent).Refused().Left().Counters(CA::fcaSame).Closed(CS::fcsNone).F, F::fanFailed},
    {"close refused, nothing left: closed since asked",
     Facts(St::fstClosing, S::rasCloseSent).Refused().Left().Counters(CA::fcaSame).F, F::fanRead, R::frdClosedSince},
    {"close refused, a receipt closed since",
     Facts(St::fstClosing, S::rasCloseSent).Refused().Left().Counters(CA::fcaSame).Closed(CS::fcsSomeOrUnread).F,
     F::fanHeld},
    {"close lost, same counters", Facts(St::fstClosing, S::rasCloseSent).Left().Counters(CA::fcaSame).F, F::fanHeld},

    // Every command answered, the close included.
    {"closed: counters asked", Facts(St::fstClosed, S::rasCloseAnswered).F, F::fanRead, R::frdCountersAfter},
    {"closed, counters read", Facts(St::fstClosed, S::rasCloseAnswered).Counters(CA::fcaOneMore).F, F::fanPrinted},
    {"closed, counters unread", Facts(St::fstClosed, S::rasCloseAnswered).Counters(CA::fcaUnread).F, F::fanPrinted},

    // Inside the receipt dialogue: its rule's action, and what the cancel
    // it called for did.
    {"content refusal, own cancel confirmed",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnCancelThenFailed).Cleared().Confirmed().Left().F, F::fanFailed},
    {"state refusal, own cancel confirmed",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnCancelThenHold).Cleared().Confirmed().Left().F,
     F::fanHeldForState},
    {"state refusal after the file's own cancel went out, own cancel confirmed",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnCancelThenHold).FileCancelSent().Cleared().Confirmed().Left().F,
     F::fanFailed},
    {"own check refused, own cancel confirmed",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnCancelThenSendAgain).Cleared().Confirmed().Left().F,
     F::fanCheckRefused},
    {"own cancel left something open", Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnCancelThenSendAgain).F,
     F::fanNotKnown},
    {"own cancel answered, the register not read after it",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnCancelThenFailed).Confirmed().F, F::fanNotKnown},
    {"own cancel's answer lost, nothing left: closed since asked",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnCancelThenSendAgain).Cleared().Left().F, F::fanRead,
     R::frdClosedSince},
    {"own cancel's answer lost, nothing left, none closed",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnCancelThenSendAgain).Cleared().Left().Closed(CS::fcsNone).F,
     F::fanHeldNothingIssued},
    {"own cancel's answer lost, a receipt closed since",
     Facts(St::fstDialogue, S::rasSale)
         .Dialogue(N::dlnCancelThenSendAgain)
         .Cleared()
         .Left()
         .Closed(CS::fcsSomeOrUnread)
         .F,
     F::fanNotKnown},
    {"content refusal, cancel's answer lost, a receipt closed since: whole file asked",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnCancelThenFailed).Cleared().Left().Closed(CS::fcsSomeOrUnread).F,
     F::fanRead, R::frdWholeFileClosedSince},
    {"content refusal, the one receipt closed since is the whole file: hers",
     Facts(St::fstDialogue, S::rasSale)
         .Dialogue(N::dlnCancelThenFailed)
         .Cleared()
         .Left()
         .Closed(CS::fcsSomeOrUnread)
         .Whole(K::fakYes)
         .F,
     F::fanFailedNothingIssued},
    {"content refusal, the receipt closed since is not the whole file",
     Facts(St::fstDialogue, S::rasSale)
         .Dialogue(N::dlnCancelThenFailed)
         .Cleared()
         .Left()
         .Closed(CS::fcsSomeOrUnread)
         .Whole(K::fakNo)
         .F,
     F::fanNotKnown},
    {"open refused for content, none open",
     Facts(St::fstDialogue, S::rasOpenRefused).Dialogue(N::dlnFailed, W::dlwNone, O::dloNone).F,
     F::fanFailedNothingIssued, R::frdNone, true},
    {"open refused, the cashier's receipt open",
     Facts(St::fstDialogue, S::rasOpenRefused).Dialogue(N::dlnHold, W::dlwCashier, O::dloAnother).F,
     F::fanHeldNothingIssued, R::frdNone, false, false, Y::fsyOpenAtTheTill},
    {"open unanswered, none open, none closed",
     Facts(St::fstDialogue, S::rasOpenSent).Dialogue(N::dlnHold, W::dlwNone, O::dloNone).F, F::fanHeldNothingIssued,
     R::frdNone, true},
    {"voided at the till", Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnInterrupted, W::dlwNone, O::dloNone).F,
     F::fanNotKnown, R::frdNone, true, true},
    {"gone after the file's own cancel went out",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnInterrupted, W::dlwNone, O::dloNone).FileCancelSent().F,
     F::fanFailedNothingIssued, R::frdNone, true, false, Y::fsyCancelledByTheFile},
    {"close lost, the last receipt the whole file: counters asked",
     Facts(St::fstDialogue, S::rasCloseSent).Dialogue(N::dlnJudgeLater, W::dlwNone, O::dloNone).LastClosedWhole().F,
     F::fanRead, R::frdCountersAfter},
    {"close lost, the last receipt the whole file, one receipt more",
     Facts(St::fstDialogue, S::rasCloseSent)
         .Dialogue(N::dlnJudgeLater, W::dlwNone, O::dloNone)
         .LastClosedWhole()
         .Counters(CA::fcaOneMore)
         .F,
     F::fanPrintedByCounters},
    {"close lost, the last receipt the whole file, more than one receipt",
     Facts(St::fstDialogue, S::rasCloseSent)
         .Dialogue(N::dlnJudgeLater, W::dlwNone, O::dloNone)
         .LastClosedWhole()
         .Counters(CA::fcaOther)
         .F,
     F::fanNotKnown},
    {"close lost, one receipt more, but a receipt open",
     Facts(St::fstDialogue, S::rasCloseSent)
         .Dialogue(N::dlnJudgeLater, W::dlwCashier, O::dloAnother)
         .LastClosedWhole()
         .Counters(CA::fcaOneMore)
         .F,
     F::fanNotKnown},
    {"close lost, the last receipt not the whole file",
     Facts(St::fstDialogue, S::rasCloseSent).Dialogue(N::dlnJudgeLater, W::dlwNone, O::dloNone).F, F::fanNotKnown},
    {"close refused, gone, a receipt closed since",
     Facts(St::fstDialogue, S::rasCloseRefused).Dialogue(N::dlnJudgeLater, W::dlwNone, O::dloNone).F, F::fanHeld,
     R::frdNone, false, true},
    {"close refused, another receipt open, a receipt closed since",
     Facts(St::fstDialogue, S::rasCloseRefused).Dialogue(N::dlnJudgeLater, W::dlwCashier, O::dloAnother).F,
     F::fanHeld},
    {"gone before the close, a receipt closed since",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnJudgeLater, W::dlwNone, O::dloNone).F, F::fanNotKnown,
     R::frdNone, false, true},
    {"gone after the file's own cancel went out, a receipt closed since",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnJudgeLater, W::dlwNone, O::dloNone).FileCancelSent().F,
     F::fanNotKnown},
    {"another receipt open, a receipt closed since",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnJudgeLater, W::dlwCashier, O::dloAnother).F, F::fanNotKnown},
    {"the dialogue would go on", Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnGoOn).F, F::fanNotKnown},

    // A refusal the file's, its message naming a fault of the register the
    // user puts right (paper, the cover, a Z report due): the register's
    // state.
    {"lines refused, the message names a fault", Facts(St::fstLinesRefused).ProgramRefused().NamesAFault().F,
     F::fanHeld},
    {"open refused, nothing left, none closed, the message names a fault",
     Facts(St::fstSending, S::rasOpenRefused).OpenRefused().Refused().Left().Closed(CS::fcsNone).NamesAFault().F,
     F::fanHeldNothingIssued},
    {"payment refused, own cancel confirmed, the message names a fault",
     Facts(St::fstFinishing, S::rasSale).Refused().Confirmed().Left().Closed(CS::fcsNone).NamesAFault().F,
     F::fanHeldForState},
    {"file's own cancel answered and confirmed, the message names a fault",
     Facts(St::fstFileCancelled, S::rasSale).Confirmed().Left().NamesAFault().F, F::fanHeldNothingIssuedForState},
    {"content refusal in the dialogue, own cancel confirmed, the message names a fault",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnCancelThenFailed).Cleared().Confirmed().Left().NamesAFault().F,
     F::fanHeldForState},
    {"gone after the file's own cancel went out, the message names a fault",
     Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnInterrupted, W::dlwNone, O::dloNone).FileCancelSent().NamesAFault().F,
     F::fanHeldNothingIssued, R::frdNone, true, false, Y::fsyCancelledByTheFile},
    {"file close refused, same counters, the message names a fault",
     Facts(St::fstAfterFileClose, S::rasCloseSent).Refused().Left().Counters(CA::fcaSame).NamesAFault().F, F::fanHeld},
    // An error thrown inside the attempt: whatever it sent stays.
    {"stopped by an error thrown inside it", Facts(St::fstThrown, S::rasSale).Left().F, F::fanNotKnown},
    {"stopped by an error thrown before anything was sent", Facts(St::fstThrown).F, F::fanNotKnown},
    {"a message naming a fault changes no answer but a refusal",
     Facts(St::fstSending, S::rasSale).Left().Closed(CS::fcsNone).NamesAFault().F, F::fanHeldNothingIssued},
};

TEST(ReceiptFileOutcomeRule, EachStopAndItsFactsHaveTheirAnswer) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.Case) + " (" + testsupport::StageName(r.Facts.Stage) + ")");
    const TFileOutcome o = DecideReceiptFileOutcome(r.Facts);
    EXPECT_STREQ(AnswerName(o.Answer), AnswerName(r.Answer));
    EXPECT_STREQ(ReadName(o.Read), ReadName(r.Read));
    EXPECT_EQ(o.TellsNoneOpen, r.TellsNoneOpen);
    EXPECT_EQ(o.SeenGoneAtTill, r.SeenGone);
    EXPECT_STREQ(SaysName(o.Says), SaysName(r.Says));
  }
}

// The flags the intake reads are those of the answer, in every case.
TEST(ReceiptFileOutcomeRule, EachAnswerCarriesItsFlags) {
  struct Flags {
    F Answer;
    TFileOutcomeFacts Facts;
    bool Printed, NotIssued, RefusedForContent, OutcomeUnknown, ForState, CheckRefused;
  };
  const Flags kFlags[] = {
      {F::fanPrinted, Facts(St::fstClosed, S::rasCloseAnswered).Counters(CA::fcaSame).F, true, false, false, false, false, false},
      {F::fanPrintedByCounters, Facts(St::fstClosing, S::rasCloseSent).Counters(CA::fcaOneMore).F, true, false, false, false, false, false},
      {F::fanFailed, Facts(St::fstLinesRefused).ProgramRefused().F, false, false, true, false, false, false},
      {F::fanFailedNothingIssued, Facts(St::fstFileCancelled, S::rasSale).F, false, true, true, false, false, false},
      {F::fanHeldNothingIssued, Facts(St::fstNotReady).F, false, true, false, false, false, false},
      {F::fanHeldForState,
       Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnCancelThenHold).Cleared().Confirmed().F, false, false, false,
       false, true, false},
      {F::fanCheckRefused,
       Facts(St::fstDialogue, S::rasSale).Dialogue(N::dlnCancelThenSendAgain).Cleared().Confirmed().F, false, false,
       false, false, false, true},
      {F::fanHeldNothingIssuedForState, Facts(St::fstFileCancelled, S::rasSale).Confirmed().NamesAFault().F, false,
       true, false, false, true, false},
      {F::fanHeld, Facts(St::fstCountersUnread).F, false, false, false, false, false, false},
      {F::fanNotKnown, Facts(St::fstSending, S::rasCloseSent).F, false, false, false, true, false, false},
  };
  for (const Flags& f : kFlags) {
    SCOPED_TRACE(AnswerName(f.Answer));
    const TFileOutcome o = DecideReceiptFileOutcome(f.Facts);
    ASSERT_STREQ(AnswerName(o.Answer), AnswerName(f.Answer));
    EXPECT_EQ(o.Printed, f.Printed);
    EXPECT_EQ(o.NotIssued, f.NotIssued);
    EXPECT_EQ(o.RefusedForContent, f.RefusedForContent);
    EXPECT_EQ(o.OutcomeUnknown, f.OutcomeUnknown);
    EXPECT_EQ(o.CancelForRegisterState, f.ForState);
    EXPECT_EQ(o.TakesCheckRefusal, f.CheckRefused);
  }
}

// Over every combination of facts, what holds whatever the row.
TEST(ReceiptFileOutcomeRule, WhatHoldsInEveryCase) {
  const St stops[] = {St::fstNotStarted, St::fstCountersUnread, St::fstFileUnread,     St::fstLinesRefused,
                      St::fstNotReady,   St::fstSending,        St::fstFinishing,      St::fstClosing,
                      St::fstAfterFileClose, St::fstFileCancelled, St::fstDialogue,   St::fstClosed,
                      St::fstThrown};
  const S stages[] = {S::rasNothing, S::rasOpenRefused, S::rasOpenSent, S::rasOpenAnswered,
                      S::rasSale,    S::rasCloseRefused, S::rasCloseSent, S::rasCloseAnswered};
  const N nexts[] = {N::dlnGoOn,  N::dlnRead,   N::dlnPrinted,     N::dlnCancelThenFailed, N::dlnCancelThenHold,
                     N::dlnCancelThenSendAgain, N::dlnFailed, N::dlnHold, N::dlnInterrupted, N::dlnJudgeLater};
  const CS closed[] = {CS::fcsNotRead, CS::fcsNone, CS::fcsSomeOrUnread};
  const CA counters[] = {CA::fcaNotRead, CA::fcaUnread, CA::fcaSame, CA::fcaOneMore, CA::fcaOther};
  const K wholes[] = {K::fakNotRead, K::fakYes, K::fakNo};
  int cases = 0;
  for (const St stop : stops)
    for (const S stage : stages)
      for (const N next : nexts) {
        // The dialogue's action and the whole file closed since are read
        // only in the dialogue.
        const bool dialogue = stop == St::fstDialogue;
        if (!dialogue && next != N::dlnGoOn) continue;
        for (const CS c : closed)
          for (const CA ca : counters)
            for (const K whole : wholes) {
              if (!dialogue && whole != K::fakNotRead) continue;
              for (int bits = 0; bits < (1 << 10); ++bits) {
                TFileOutcomeFacts f;
                f.Stop = stop;
                f.Stage = stage;
                f.DialogueNext = next;
                f.ClosedSince = c;
                f.CountersAfter = ca;
                f.WholeFileClosedSince = whole;
                f.RegisterRefused = (bits & 1) != 0;
                f.OpenRefused = (bits & 2) != 0;
                f.FileCloseAnswered = (bits & 4) != 0;
                f.OwnCancelConfirmed = (bits & 8) != 0;
                f.GoneAtTill = (bits & 16) != 0;
                f.LeftNothingOpen = (bits & 32) != 0;
                f.CancelCleared = (bits & 64) != 0;
                f.LastClosedIsWholeFile = (bits & 128) != 0;
                f.FileCancelSent = (bits & 256) != 0;
                f.MessageNamesAFault = (bits & 512) != 0;
                f.DialogueOpen = (bits & 32) != 0 ? O::dloNone : O::dloAnother;
                const TFileOutcome o = DecideReceiptFileOutcome(f);
                ++cases;
                // Made only for a failure.
                const auto trace = [&] {
                  return std::to_string(static_cast<int>(stop)) + "/" + testsupport::StageName(stage) + "/" +
                         std::to_string(static_cast<int>(next)) + "/" + std::to_string(static_cast<int>(c)) + "/" +
                         std::to_string(static_cast<int>(ca)) + "/" + std::to_string(static_cast<int>(whole)) + "/" +
                         std::to_string(bits) + ": " + AnswerName(o.Answer);
                };
                // A read is asked only of a fact not yet read: the reads end.
                if (o.Answer == F::fanRead) {
                  EXPECT_TRUE((o.Read == R::frdClosedSince && c == CS::fcsNotRead) ||
                              (o.Read == R::frdCountersAfter && ca == CA::fcaNotRead) ||
                              (o.Read == R::frdWholeFileClosedSince && whole == K::fakNotRead))
                      << trace();
                  continue;
                }
                EXPECT_EQ(o.Read, R::frdNone) << trace();
                // Printed is printed: a close the register answered, or the
                // counters moved after a close went out.
                if ((stop == St::fstAfterFileClose || stop == St::fstClosing) &&
                    (ca == CA::fcaOneMore || ca == CA::fcaOther ||
                     (stop == St::fstAfterFileClose && f.FileCloseAnswered))) {
                  EXPECT_TRUE(o.Printed) << trace();
                }
                if (stop == St::fstClosed) {
                  EXPECT_EQ(o.Answer, F::fanPrinted) << trace();
                }
                if (o.Printed) {
                  EXPECT_TRUE(stop == St::fstClosed || stop == St::fstAfterFileClose || stop == St::fstClosing ||
                              stop == St::fstDialogue)
                      << trace();
                  EXPECT_FALSE(o.NotIssued || o.RefusedForContent || o.OutcomeUnknown) << trace();
                }
                EXPECT_FALSE(o.OutcomeUnknown && o.NotIssued) << trace();
                // A message naming a fault the user puts right is never the
                // file's refusal; a cancel for the register's state is one
                // the register answered.
                if (f.MessageNamesAFault) {
                  EXPECT_FALSE(o.RefusedForContent) << trace();
                }
                if (o.CancelForRegisterState) {
                  EXPECT_TRUE(f.OwnCancelConfirmed) << trace();
                }
                // A refusal by the register is the file's only with nothing
                // left open and no receipt closed since, never after the
                // cashier took its receipt.
                if (o.RefusedForContent &&
                    (stop == St::fstSending || stop == St::fstFinishing || stop == St::fstClosing)) {
                  EXPECT_TRUE(f.RegisterRefused && f.LeftNothingOpen && !f.GoneAtTill && c == CS::fcsNone) << trace();
                }
                if (o.RefusedForContent && stop == St::fstAfterFileClose) {
                  EXPECT_TRUE(f.RegisterRefused && f.LeftNothingOpen && !f.GoneAtTill && ca == CA::fcaSame) << trace();
                }
                // Nothing issued, outside the dialogue, only where nothing
                // of the receipt reached the register or its open was
                // refused, or where, cut before its close, it left nothing
                // open and no receipt closed since, its own cancel
                // unconfirmed and its receipt not taken at the till.
                if (o.NotIssued && (stop == St::fstSending || stop == St::fstFinishing || stop == St::fstClosing ||
                                    stop == St::fstAfterFileClose)) {
                  const bool cutClean = stage >= S::rasOpenSent && stage < S::rasCloseSent && f.LeftNothingOpen &&
                                        !f.OwnCancelConfirmed && !f.GoneAtTill && c == CS::fcsNone;
                  EXPECT_TRUE(cutClean || (stop == St::fstSending && (f.OpenRefused || stage == S::rasNothing)))
                      << trace();
                }
                // The program's own cancel not answered with nothing left
                // open: never told nothing issued unless no receipt closed
                // since, or the one closed is the whole file.
                if (dialogue && o.NotIssued &&
                    (next == N::dlnCancelThenFailed || next == N::dlnCancelThenHold ||
                     next == N::dlnCancelThenSendAgain)) {
                  EXPECT_TRUE(f.CancelCleared && !f.OwnCancelConfirmed) << trace();
                  EXPECT_TRUE(c == CS::fcsNone || (next == N::dlnCancelThenFailed && whole == K::fakYes)) << trace();
                }
                // Seen gone at the till only in the dialogue, never after
                // the file's own cancel went out.
                if (o.SeenGoneAtTill) {
                  EXPECT_TRUE(dialogue && !f.FileCancelSent) << trace();
                }
              }
            }
      }
  EXPECT_EQ(cases, (12 + 10 * 3) * 8 * 3 * 5 * 1024);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
