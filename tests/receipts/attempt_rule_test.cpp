// The rule a receipt's run follows once a command of it failed, or its own
// check before the close refused the receipt open: facts in (what failed,
// how the register answered, what it showed when read), the action and
// what is told out. A table of the cases, then what holds across every
// combination of facts.
#include "driver/receipts/attempt_rule.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using AttemptRule::Action;
using AttemptRule::Answer;
using AttemptRule::Decide;
using AttemptRule::Decision;
using AttemptRule::Facts;
using AttemptRule::Seen;
using AttemptRule::Step;
using AttemptRule::Verdict;

struct Row {
  Step step;
  Answer answer;
  bool forState;
  Seen seen;
  bool closedSincePlace;
  Action action;
  Verdict verdict;
};

std::ostream& operator<<(std::ostream& AOut, const Row& ARow) {
  return AOut << AttemptRule::Name(ARow.step) << ", " << AttemptRule::Name(ARow.answer)
              << (ARow.forState ? " for the state" : "") << ", " << AttemptRule::Name(ARow.seen)
              << (ARow.closedSincePlace ? ", a receipt closed since the place" : "");
}

constexpr Action kCancel = Action::CancelOwn;
constexpr Action kLeave = Action::LeaveAlone;

const std::vector<Row> kRows = {
    // Its open refused: a receipt open then was never its own.
    {Step::Open, Answer::Refused, false, Seen::NoneOpen, false, kLeave, Verdict::OpenRefused},
    {Step::Open, Answer::Refused, true, Seen::NoneOpen, false, kLeave, Verdict::HeldForState},
    // Not read after it: a receipt of the cashier's may be why; held.
    {Step::Open, Answer::Refused, false, Seen::Unread, false, kLeave, Verdict::HeldForState},
    {Step::Open, Answer::Refused, false, Seen::OpenAnother, false, kLeave, Verdict::CashierReceiptOpen},
    {Step::Open, Answer::Refused, false, Seen::OpenAsLeft, false, kLeave, Verdict::CashierReceiptOpen},
    {Step::Open, Answer::Refused, true, Seen::OpenWithOthers, false, kLeave, Verdict::CashierReceiptOpen},
    // Its open without an answer: nothing goes into what it may have opened.
    {Step::Open, Answer::Unanswered, false, Seen::OpenAsLeft, false, kLeave, Verdict::Unknown},
    {Step::Open, Answer::Unanswered, false, Seen::NoneOpen, false, kLeave, Verdict::Unknown},
    {Step::Open, Answer::NotSent, true, Seen::NoneOpen, false, kLeave, Verdict::HeldForState},
    // Its open never sent, the register silent rather than in a state:
    // nothing of it went out, never the file's refusal.
    {Step::Open, Answer::NotSent, false, Seen::NoneOpen, false, kLeave, Verdict::HeldForState},
    {Step::Open, Answer::NotSent, false, Seen::Unread, false, kLeave, Verdict::HeldForState},

    // A line refused, its receipt as the run left it: the file's, or the
    // register's state.
    {Step::Line, Answer::Refused, false, Seen::OpenAsLeft, false, kCancel, Verdict::FailedForContent},
    {Step::Line, Answer::Refused, true, Seen::OpenAsLeft, false, kCancel, Verdict::HeldForState},
    {Step::Line, Answer::Refused, false, Seen::OpenOtherFigures, false, kCancel, Verdict::FailedForContent},
    // A line without an answer, or never sent: its own receipt cancelled.
    {Step::Line, Answer::Unanswered, false, Seen::OpenAsLeft, false, kCancel, Verdict::NotIssued},
    {Step::Line, Answer::Unanswered, true, Seen::OpenAsLeft, false, kCancel, Verdict::HeldForState},
    {Step::Line, Answer::NotSent, true, Seen::OpenAsLeft, false, kCancel, Verdict::HeldForState},
    {Step::Line, Answer::NotSent, false, Seen::OpenAsLeft, false, kCancel, Verdict::NotIssued},
    // After a lost answer a receipt unlike any step may be the cashier's.
    {Step::Line, Answer::Unanswered, false, Seen::OpenOtherFigures, false, kLeave, Verdict::Unknown},
    // Gone with nothing closed since its place: the cashier's void.
    {Step::Line, Answer::Refused, false, Seen::NoneOpen, false, kLeave, Verdict::GoneAtTill},
    {Step::Line, Answer::Unanswered, false, Seen::NoneOpen, false, kLeave, Verdict::GoneAtTill},
    {Step::Line, Answer::Refused, false, Seen::OpenAnother, false, kLeave, Verdict::GoneAtTill},
    // A receipt closed since its place: the journal tells.
    {Step::Line, Answer::Refused, false, Seen::NoneOpen, true, kLeave, Verdict::ClosedSincePlace},
    {Step::Line, Answer::Unanswered, false, Seen::OpenAnother, true, kLeave, Verdict::ClosedSincePlace},
    // Holding what it did not send: never touched.
    {Step::Line, Answer::Refused, false, Seen::OpenWithOthers, false, kLeave, Verdict::SoldOnAtTill},
    {Step::Line, Answer::Unanswered, false, Seen::OpenWithOthers, false, kLeave, Verdict::SoldOnAtTill},
    // The register could not be read.
    {Step::Line, Answer::Refused, false, Seen::Unread, false, kLeave, Verdict::Unknown},
    {Step::Line, Answer::Unanswered, true, Seen::Unread, false, kLeave, Verdict::Unknown},

    // Its close refused, its receipt as the run left it: cancelled, failed
    // or held (paper out at the close).
    {Step::Close, Answer::Refused, false, Seen::OpenAsLeft, false, kCancel, Verdict::FailedForContent},
    {Step::Close, Answer::Refused, true, Seen::OpenAsLeft, false, kCancel, Verdict::HeldForState},
    {Step::Close, Answer::NotSent, true, Seen::OpenAsLeft, false, kCancel, Verdict::HeldForState},
    // Its close without an answer: its receipt still open as it was left
    // was not closed; one read otherwise may be the cashier's.
    {Step::Close, Answer::Unanswered, false, Seen::OpenAsLeft, false, kCancel, Verdict::NotIssued},
    {Step::Close, Answer::Unanswered, false, Seen::OpenOtherFigures, false, kLeave, Verdict::Unknown},
    {Step::Close, Answer::Unanswered, false, Seen::NoneOpen, true, kLeave, Verdict::ClosedSincePlace},
    {Step::Close, Answer::Unanswered, false, Seen::NoneOpen, false, kLeave, Verdict::GoneAtTill},
    // Refused with none open: voided (or closed) at the till before it.
    {Step::Close, Answer::Refused, false, Seen::NoneOpen, false, kLeave, Verdict::GoneAtTill},
    {Step::Close, Answer::Refused, false, Seen::NoneOpen, true, kLeave, Verdict::ClosedSincePlace},
    {Step::Close, Answer::Refused, false, Seen::OpenWithOthers, false, kLeave, Verdict::SoldOnAtTill},

    // The reads before the close.
    {Step::CloseCheck, Answer::Checked, false, Seen::OpenOtherFigures, false, kCancel, Verdict::OwnCheckRefused},
    {Step::CloseCheck, Answer::Checked, false, Seen::OpenAsLeft, false, kCancel, Verdict::OwnCheckRefused},
    {Step::CloseCheck, Answer::Checked, false, Seen::NoneOpen, false, kLeave, Verdict::GoneAtTill},
    {Step::CloseCheck, Answer::Checked, false, Seen::NoneOpen, true, kLeave, Verdict::ClosedSincePlace},
    {Step::CloseCheck, Answer::Checked, false, Seen::OpenAnother, false, kLeave, Verdict::GoneAtTill},
    {Step::CloseCheck, Answer::Checked, false, Seen::OpenAnother, true, kLeave, Verdict::ClosedSincePlace},
    {Step::CloseCheck, Answer::Checked, false, Seen::OpenWithOthers, false, kLeave, Verdict::SoldOnAtTill},
    {Step::CloseCheck, Answer::Checked, false, Seen::Unread, false, kLeave, Verdict::Unknown},
};

TEST(AttemptRule, TheTableOfCases) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(testing::Message() << row);
    Facts facts;
    facts.step = row.step;
    facts.answer = row.answer;
    facts.forState = row.forState;
    facts.seen = row.seen;
    facts.closedSincePlace = row.closedSincePlace;
    const Decision decision = Decide(facts);
    EXPECT_EQ(decision.action, row.action);
    EXPECT_EQ(decision.verdict, row.verdict) << AttemptRule::Name(decision.verdict);
  }
}

// Over every combination of the facts: the run cancels only a receipt open
// at the attempt's place, holding nothing it did not send, once its open
// was answered; never one after a read that shows none open, another's, or
// one sold on at the till; never after its open failed, nor, after a close
// whose answer was lost, one not as it was left; and every cancel says
// why.
TEST(AttemptRule, WhatHoldsForEveryCombinationOfFacts) {
  const Step steps[] = {Step::Open, Step::Line, Step::Close, Step::CloseCheck};
  const Answer answers[] = {Answer::Refused, Answer::Unanswered, Answer::NotSent, Answer::Checked};
  const Seen seens[] = {Seen::Unread,         Seen::NoneOpen,       Seen::OpenAsLeft,
                        Seen::OpenOtherFigures, Seen::OpenWithOthers, Seen::OpenAnother};
  int cancels = 0;
  for (const Step step : steps)
    for (const Answer answer : answers)
      for (const bool forState : {false, true})
        for (const Seen seen : seens)
          for (const bool closedSincePlace : {false, true}) {
            const Facts facts{step, answer, forState, seen, closedSincePlace};
            const Row row{step, answer, forState, seen, closedSincePlace, kLeave, Verdict::Unknown};
            SCOPED_TRACE(testing::Message() << row);
            const Decision d = Decide(facts);
            const bool ownAtPlace = seen == Seen::OpenAsLeft || seen == Seen::OpenOtherFigures;
            if (d.action == kCancel) {
              ++cancels;
              EXPECT_TRUE(ownAtPlace);
              EXPECT_NE(step, Step::Open);
              EXPECT_FALSE(step == Step::Close && answer == Answer::Unanswered && seen != Seen::OpenAsLeft);
              EXPECT_TRUE(d.verdict == Verdict::FailedForContent || d.verdict == Verdict::HeldForState ||
                          d.verdict == Verdict::NotIssued || d.verdict == Verdict::OwnCheckRefused)
                  << AttemptRule::Name(d.verdict);
              // For the register's state only ever held, never failed.
              if (forState) {
                EXPECT_NE(d.verdict, Verdict::FailedForContent);
              }
            } else {
              EXPECT_NE(d.verdict, Verdict::FailedForContent);
              EXPECT_NE(d.verdict, Verdict::NotIssued);
              EXPECT_NE(d.verdict, Verdict::OwnCheckRefused);
            }
            // After its open was answered, a receipt gone is the cashier's
            // act: the journal tells only where one closed since the place.
            if (step != Step::Open && (seen == Seen::NoneOpen || seen == Seen::OpenAnother)) {
              EXPECT_EQ(d.verdict, closedSincePlace ? Verdict::ClosedSincePlace : Verdict::GoneAtTill);
            }
            if (step != Step::Open && seen == Seen::OpenWithOthers) {
              EXPECT_EQ(d.verdict, Verdict::SoldOnAtTill);
            }
            if (step == Step::Open && answer == Answer::Refused && seen != Seen::Unread &&
                seen != Seen::NoneOpen) {
              EXPECT_EQ(d.verdict, Verdict::CashierReceiptOpen);
            }
            if (seen == Seen::Unread && step != Step::Open) {
              EXPECT_EQ(d.verdict, Verdict::Unknown);
            }
          }
  EXPECT_GT(cancels, 0);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
