// The driver library's rule of a failed receipt run and the program's rule
// of a receipt attempt's dialogue judge the same facts the same way: for
// every fact both know (what failed and how the register answered it, what
// a read of the register showed after it, whether a receipt closed since
// the attempt's place), whether the attempt's own receipt is cancelled,
// whether that cancel counts among the file's attempts, and what becomes of
// the file (failed, held, sent again, interrupted, judged later).
//
// Facts only one of them knows are left out: the library's figures that
// hold no more than was sent yet not as any command left them, a fatal
// status flag after a command left unanswered, and the reads of the
// register after an open left unanswered (the library reads none).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/foundation/receipt_dialogue_rule.h"
#include "driver/receipts/attempt_rule.h"
#include "tests/foundation/receipt_facts_names.h"

namespace {
namespace VORNAK_UNITY_ID {

using AttemptRule::Action;
using AttemptRule::Answer;
using AttemptRule::Facts;
using AttemptRule::Seen;
using AttemptRule::Step;
using AttemptRule::Verdict;
using S = TReceiptAttemptStage;
using A = TDialogueAnswer;
using O = TDialogueOpen;
using C = TDialogueClosed;
using N = TDialogueNext;

// The library's facts as the program's, where the program knows them.
std::optional<TDialogueFacts> Shared(const Facts& AFacts) {
  TDialogueFacts out;
  // What failed, and how the register answered it.
  switch (AFacts.answer) {
    case Answer::Refused:
      out.Answer = AFacts.forState ? A::dlaRefusedForState : A::dlaRefusedForContent;
      break;
    case Answer::Unanswered:
      // A fatal flag read after a lost answer is the library's own fact.
      if (AFacts.forState) return std::nullopt;
      out.Answer = A::dlaUnanswered;
      break;
    case Answer::NotSent:
      // Never sent: the register's state kept it back, or the register
      // did not answer the readiness ping.
      out.Answer = AFacts.forState ? A::dlaRefusedForState : A::dlaUnanswered;
      break;
    case Answer::Checked:
      if (AFacts.step != Step::CloseCheck) return std::nullopt;
      out.Answer = A::dlaCheckRefused;
      break;
  }
  if (AFacts.step == Step::CloseCheck && AFacts.answer != Answer::Checked) return std::nullopt;
  switch (AFacts.step) {
    case Step::Open:
      out.Stage = AFacts.answer == Answer::Refused    ? S::rasOpenRefused
                  : AFacts.answer == Answer::NotSent ? S::rasNothing
                                                     : S::rasOpenSent;
      // After a refused open the library reads the status alone; after one
      // left unanswered it reads nothing.
      if (AFacts.answer == Answer::Unanswered && AFacts.seen != Seen::Unread) return std::nullopt;
      if (AFacts.seen == Seen::OpenAsLeft || AFacts.seen == Seen::OpenWithOthers) return std::nullopt;
      break;
    case Step::Line:
    case Step::CloseCheck:
      out.Stage = S::rasSale;
      break;
    case Step::Close:
      out.Stage = AFacts.answer == Answer::Refused      ? S::rasCloseRefused
                  : AFacts.answer == Answer::Unanswered ? S::rasCloseSent
                                                        : S::rasSale;
      break;
  }
  // What the read after it showed.
  switch (AFacts.seen) {
    case Seen::Unread:
      if (AFacts.closedSincePlace) return std::nullopt;
      out.Open = O::dloUnread;
      out.ClosedSincePlace = C::dlcUnknown;
      return out;
    case Seen::NoneOpen:
      out.Open = O::dloNone;
      break;
    case Seen::OpenAsLeft:
      // At its place: nothing closed since.
      if (AFacts.closedSincePlace) return std::nullopt;
      out.Open = O::dloAttempts;
      break;
    case Seen::OpenOtherFigures:
      return std::nullopt;
    case Seen::OpenWithOthers:
      if (AFacts.closedSincePlace) return std::nullopt;
      out.Open = O::dloAnother;
      break;
    case Seen::OpenAnother:
      out.Open = O::dloAnother;
      break;
  }
  // Before its open's answer nothing tells a place: a receipt closed since
  // is not known.
  if (AFacts.step == Step::Open && AFacts.closedSincePlace) return std::nullopt;
  out.ClosedSincePlace = AFacts.step == Step::Open   ? C::dlcUnknown
                         : AFacts.closedSincePlace ? C::dlcSome
                                                   : C::dlcNone;
  return out;
}

// What the program does where the library came to that decision.
N NextOf(const AttemptRule::Decision& ADecision) {
  switch (ADecision.verdict) {
    case Verdict::Unknown:
    case Verdict::ClosedSincePlace:
      return N::dlnJudgeLater;
    case Verdict::FailedForContent:
      return N::dlnCancelThenFailed;
    case Verdict::HeldForState:
      return ADecision.action == Action::CancelOwn ? N::dlnCancelThenHold : N::dlnHold;
    case Verdict::NotIssued:
    case Verdict::OwnCheckRefused:
      return N::dlnCancelThenSendAgain;
    case Verdict::OpenRefused:
      return N::dlnFailed;
    case Verdict::CashierReceiptOpen:
      return N::dlnHold;
    case Verdict::GoneAtTill:
    case Verdict::SoldOnAtTill:
      return N::dlnInterrupted;
  }
  return N::dlnJudgeLater;
}

TEST(DialogueRulesAgree, OverEveryFactBothKnow) {
  int compared = 0;
  for (Step step : {Step::Open, Step::Line, Step::Close, Step::CloseCheck})
    for (Answer answer : {Answer::Refused, Answer::Unanswered, Answer::NotSent, Answer::Checked})
      for (bool forState : {false, true})
        for (Seen seen : {Seen::Unread, Seen::NoneOpen, Seen::OpenAsLeft, Seen::OpenOtherFigures,
                          Seen::OpenWithOthers, Seen::OpenAnother})
          for (bool closed : {false, true}) {
            const Facts facts{step, answer, forState, seen, closed};
            const std::optional<TDialogueFacts> shared = Shared(facts);
            if (!shared) continue;
            ++compared;
            const AttemptRule::Decision library = AttemptRule::Decide(facts);
            const TDialogueAction program = DecideReceiptDialogue(*shared);
            SCOPED_TRACE(std::string(AttemptRule::Name(step)) + ", " + AttemptRule::Name(answer) +
                         (forState ? " for the state" : "") + ", " + AttemptRule::Name(seen) +
                         (closed ? ", a receipt closed since the place" : "") + " | library: " +
                         AttemptRule::Name(library.verdict) + " | program's stage: " +
                         testsupport::StageName(shared->Stage));
            EXPECT_EQ(library.action == Action::CancelOwn, program.MayCancel);
            EXPECT_EQ(NextOf(library), program.Next) << program.Why.toStdString();
            // A cancel for the register's state counts toward no bound.
            const bool counts = library.action == Action::CancelOwn && library.verdict != Verdict::HeldForState &&
                                library.verdict != Verdict::FailedForContent;
            EXPECT_EQ(counts, program.CancelCounts);
          }
  // Every step, answer and read both know is met.
  EXPECT_GE(compared, 40);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
