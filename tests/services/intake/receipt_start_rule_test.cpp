// The rule that decides what a start does with each journal entry the last
// run left, as a table: the entry's facts in, the action out; a fact the
// rule needs and was not given is asked for first.
#include "app/services/intake/receipt_start_rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {
namespace VORNAK_UNITY_ID {

using A = TStartAction;
using E = TEntryFolder;
using H = TNameHolder;
using St = TSentReceiptState;

struct Row {
  const char* Name;
  TStartFacts Facts;
  A Action;
  bool TakeBack = false;
};

void PrintTo(const Row& ARow, std::ostream* AOut) { *AOut << ARow.Name; }

constexpr auto kSent = St::srsSent;
constexpr auto kHeld = St::srsFixable;
constexpr auto kOk = St::srsDoneOk;
constexpr auto kErr = St::srsDoneError;

// clang-format off
const Row kRows[] = {
  // --- sent and never answered ---------------------------------------------
  {"SentFileThereIsTakenUp", {.State = kSent, .Exact = true, .Present = true}, A::saTakeUp},
  {"HeldFileThereOfAnOlderProgramIsTakenUp", {.State = kHeld, .Present = true}, A::saTakeUp},
  {"SentGoneRecordedUnansweredIsLeft", {.State = kSent, .Exact = true, .Unanswered = true}, A::saNothing},
  {"SentGoneOfAnOlderProgramGetsAHistoryLine", {.State = kSent}, A::saNoteOlderProgram},
  {"SentGoneAsksWhetherItsNameHoldsAnAnswer", {.State = kSent, .Exact = true}, A::saAskAnswerUnderName},
  {"SentGoneItsNameHoldingAnAnswerIsRecordedUnanswered",
   {.State = kHeld, .Exact = true, .AnswerUnderName = true}, A::saRecordNameHoldsAnswer},
  {"SentGoneItsNameFreeIsJudgedFromItsCopy",
   {.State = kSent, .Exact = true, .AnswerUnderName = false}, A::saJudgeGone},
  {"SentTwiceGoneItsNameFreeIsAnsweredNotPrintedFromTheJournal",
   {.State = kHeld, .Exact = true, .SentTwice = true, .AnswerUnderName = false}, A::saAnswerNotPrinted},
  {"SentTwiceGoneItsNameHoldingAnAnswerIsRecordedUnanswered",
   {.State = kSent, .Exact = true, .SentTwice = true, .AnswerUnderName = true}, A::saRecordNameHoldsAnswer},
  {"SentTwiceThereIsTakenUp", {.State = kHeld, .Exact = true, .SentTwice = true, .Present = true}, A::saTakeUp},

  // --- answered, or printed and not yet answered ---------------------------
  {"AnOlderEntryOfTheSameNameCountsNot",
   {.State = kOk, .Newest = false, .Exact = true, .Printed = true}, A::saNothing},
  {"RecordedUnansweredIsLeft", {.State = kOk, .Exact = true, .Printed = true, .Unanswered = true}, A::saNothing},
  {"MovedIsLeft", {.State = St::srsMoved, .Exact = true, .Present = true}, A::saNothing},
  {"AnsweredWithAFileUnderItsNameAsksWhatItIs",
   {.State = kOk, .Exact = true, .Printed = true, .Answered = true, .Present = true}, A::saAskHolder},
  {"AnsweredAnotherReceiptUnderItsNameDropsWhatWasStaged",
   {.State = kOk, .Exact = true, .Printed = true, .Answered = true, .Present = true, .Holder = H::nhOther},
   A::saDropStagedNameTaken},
  {"AnsweredAnUnreadFileUnderItsNameDropsWhatWasStaged",
   {.State = kErr, .Exact = true, .Answered = true, .Placed = true, .Present = true, .Holder = H::nhUnread},
   A::saDropStagedNameTaken},
  {"PlacedItsOwnFileThereOnlyPlacesWhatIsStaged",
   {.State = kOk, .Exact = true, .Printed = true, .Answered = true, .Placed = true, .Present = true,
    .Holder = H::nhThisFile}, A::saPlaceStaged},
  {"PlacedHandedOverAgainAsksWhetherNoneWasShown",
   {.State = kOk, .Exact = true, .Printed = true, .Answered = true, .Placed = true, .Present = true,
    .Holder = H::nhSameReceipt}, A::saAskOwnAnswerStaged},
  {"PlacedNoneShownTheFileHandedOverIsThisReceipt",
   {.State = kOk, .Exact = true, .Printed = true, .Answered = true, .Placed = true, .Present = true,
    .Holder = H::nhSameReceipt, .OwnAnswerStaged = true}, A::saPlaceStaged, true},
  {"PlacedShownTheSameContentAgainIsANewReceipt",
   {.State = kOk, .Exact = true, .Printed = true, .Answered = true, .Placed = true, .Present = true,
    .Holder = H::nhSameReceipt, .OwnAnswerStaged = false}, A::saPlaceStaged},
  {"PlacedItsFileGonePlacesWhatIsStaged",
   {.State = kOk, .Exact = true, .Printed = true, .Answered = true, .Placed = true}, A::saPlaceStaged},
  {"StagedPrintedItsFileThereIsLeftToTheScan",
   {.State = kOk, .Exact = true, .Printed = true, .Answered = true, .Present = true, .Holder = H::nhThisFile},
   A::saLeaveToScan},
  {"StagedPrintedHandedOverAgainIsThisReceipt",
   {.State = kOk, .Exact = true, .Printed = true, .Answered = true, .Present = true,
    .Holder = H::nhSameReceipt}, A::saLeaveToScan, true},
  {"StagedPrintedUnderAKeyAnotherEntryHoldsIsNotTakenBack",
   {.State = kOk, .Exact = true, .Printed = true, .Answered = true, .Present = true,
    .Holder = H::nhKnownReceipt}, A::saLeaveToScan},
  {"StagedPrintedItsFileGoneWritesTheMissingOnes",
   {.State = kOk, .Exact = true, .Printed = true, .Answered = true}, A::saPlaceAndWriteMissing},
  {"StagedFailedIsMarkedPlacedAndPlaced", {.State = kErr, .Exact = true, .Answered = true},
   A::saMarkPlacedAndPlace},
  {"StagedFailedHandedOverAgainIsThisReceipt",
   {.State = kErr, .Exact = true, .Answered = true, .Present = true, .Holder = H::nhSameReceipt},
   A::saMarkPlacedAndPlace, true},
  {"StagedCardPaymentIsMarkedPlacedAndPlaced", {.State = kOk, .Exact = true, .Answered = true},
   A::saMarkPlacedAndPlace},
  {"PlacedByAnOlderProgramIsLeft", {.State = kOk, .Printed = true, .Answered = true, .Placed = true},
   A::saNothing},
  {"PrintedNeverMarkedAnsweredAsksWhetherAnAnswerWasWritten",
   {.State = kOk, .Exact = true, .Printed = true}, A::saAskAnswerWritten},
  {"PrintedCutBeforeTheMarkIsMarkedShown", {.State = kOk, .Printed = true, .AnswerWritten = true},
   A::saMarkShown},
  {"PrintedItsFileThereIsLeftToTheScan",
   {.State = kOk, .Exact = true, .Printed = true, .Present = true, .AnswerWritten = false}, A::saLeaveToScan},
  {"AnOlderProgramsEntryItsFileThereIsLeftToTheScan",
   {.State = kOk, .Printed = true, .Answered = true, .Present = true}, A::saLeaveToScan},
  {"AnOlderProgramsFailureItsFileThereIsLeftToTheScan", {.State = kErr, .Present = true}, A::saLeaveToScan},
  {"PrintedByAnOlderProgramItsFileGoneGetsAHistoryLine",
   {.State = kOk, .Printed = true, .AnswerWritten = false}, A::saNoteOlderProgram},
  {"AnsweredByAnOlderProgramItsFileGoneGetsAHistoryLine",
   {.State = kOk, .Printed = true, .Answered = true}, A::saNoteOlderProgram},
  {"OkAloneOfAnOlderProgramGetsAHistoryLine", {.State = kOk}, A::saNoteOlderProgram},
  {"PrintedNeverAnsweredAsksWhetherItsNameHoldsAnAnswer",
   {.State = kOk, .Exact = true, .Printed = true, .AnswerWritten = false}, A::saAskAnswerUnderName},
  {"PrintedNeverAnsweredItsNameHoldingAnAnswerIsRecordedUnanswered",
   {.State = kOk, .Exact = true, .Printed = true, .AnswerWritten = false, .AnswerUnderName = true},
   A::saRecordNameHoldsAnswer},
  {"PrintedNeverAnsweredItsNameFreeIsAnsweredFromTheNumbers",
   {.State = kOk, .Exact = true, .Printed = true, .AnswerWritten = false, .AnswerUnderName = false},
   A::saAnswerPrinted},
  {"FailedNeverAnsweredHasNothingToWrite", {.State = kErr, .Exact = true}, A::saNothing},

  // --- taken from a folder the scan folder's path no longer leads to -------
  {"SentAwayWaits", {.State = kHeld, .Exact = true, .Folder = E::efAway}, A::saWaitForFolder},
  {"SentAwayLongIsAnsweredInTheProgramsRaspuns", {.State = kSent, .Exact = true, .Folder = E::efAwayLong},
   A::saAnswerInOwnRaspuns},
  {"SentAwayAFileOfItsNameWhereThePathLeadsAsksWhatItIs",
   {.State = kHeld, .Exact = true, .Folder = E::efAway, .Present = true}, A::saAskHolder},
  {"SentAwayItsNameAndContentWhereThePathLeadsMakeThatFolderItsOwn",
   {.State = kHeld, .Exact = true, .Folder = E::efAway, .Present = true, .Holder = H::nhSameReceipt},
   A::saAdoptFolder},
  {"SentAwayItsVeryFileWhereThePathLeadsMakesThatFolderItsOwn",
   {.State = kSent, .Exact = true, .Folder = E::efAwayLong, .Present = true, .Holder = H::nhThisFile},
   A::saAdoptFolder},
  {"SentAwayItsNameAndContentUnderAKeyAnotherEntryHoldsWaits",
   {.State = kHeld, .Exact = true, .Folder = E::efAway, .Present = true, .Holder = H::nhKnownReceipt},
   A::saWaitForFolder},
  {"SentAwayAnotherReceiptUnderItsNameThereWaits",
   {.State = kHeld, .Exact = true, .Folder = E::efAway, .Present = true, .Holder = H::nhOther},
   A::saWaitForFolder},
  {"SentAwayAnUnreadFileUnderItsNameThereWaits",
   {.State = kHeld, .Exact = true, .Folder = E::efAway, .Present = true, .Holder = H::nhUnread},
   A::saWaitForFolder},
  {"SentAwayLongAnotherReceiptUnderItsNameThereIsAnsweredInTheProgramsRaspuns",
   {.State = kHeld, .Exact = true, .Folder = E::efAwayLong, .Present = true, .Holder = H::nhOther},
   A::saAnswerInOwnRaspuns},
  {"SentAwayRecordedUnansweredIsLeft",
   {.State = kSent, .Exact = true, .Unanswered = true, .Folder = E::efAwayLong}, A::saNothing},
  {"PrintedNeverAnsweredAwayWaits", {.State = kOk, .Exact = true, .Printed = true, .Folder = E::efAway},
   A::saWaitForFolder},
  {"PrintedNeverAnsweredAwayLongIsAnsweredInTheProgramsRaspuns",
   {.State = kOk, .Exact = true, .Printed = true, .Folder = E::efAwayLong}, A::saAnswerInOwnRaspuns},
  {"StagedAwayLongIsAnsweredInTheProgramsRaspuns",
   {.State = kErr, .Exact = true, .Answered = true, .Folder = E::efAwayLong}, A::saAnswerInOwnRaspuns},
  {"StagedAwayHandedOverWhereThePathLeadsMakesThatFolderItsOwn",
   {.State = kErr, .Exact = true, .Answered = true, .Folder = E::efAway, .Present = true,
    .Holder = H::nhSameReceipt}, A::saAdoptFolder},
  {"PlacedAwayIsLeft",
   {.State = kOk, .Exact = true, .Printed = true, .Answered = true, .Placed = true, .Folder = E::efAwayLong},
   A::saNothing},
  {"AnsweredCardPaymentAwayIsLeft", {.State = kOk, .Exact = true, .Folder = E::efAwayLong}, A::saNothing},
  {"AnOlderEntryOfTheSameNameAwayCountsNot",
   {.State = kOk, .Newest = false, .Exact = true, .Printed = true, .Folder = E::efAwayLong}, A::saNothing},
  {"MovedAwayIsLeft", {.State = St::srsMoved, .Exact = true, .Folder = E::efAwayLong}, A::saNothing},
};
// clang-format on

class StartRuleTest : public ::testing::TestWithParam<Row> {};

TEST_P(StartRuleTest, DecidesAsTheTableSays) {
  const Row& row = GetParam();
  const TStartDecision decision = DecideAtStart(row.Facts);
  EXPECT_EQ(static_cast<int>(decision.Action), static_cast<int>(row.Action));
  EXPECT_EQ(decision.TakeBack, row.TakeBack);
}

INSTANTIATE_TEST_SUITE_P(Rows, StartRuleTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& AInfo) { return std::string(AInfo.param.Name); });

// Whatever the entry, the facts the rule asks for are asked once each and
// in the end it decides: a caller that answers every question never loops.
TEST(StartRule, EveryEntryEndsInAnActionOnceItsQuestionsAreAnswered) {
  const St states[] = {kSent, kHeld, kOk, kErr, St::srsMoved};
  const E folders[] = {E::efHere, E::efAway, E::efAwayLong};
  const H holders[] = {H::nhUnread, H::nhThisFile, H::nhSameReceipt, H::nhKnownReceipt, H::nhOther};
  int decided = 0;
  for (const St state : states)
    for (const E folder : folders)
      for (int bits = 0; bits < 1 << 10; ++bits)
        for (const H holder : holders) {
          TStartFacts facts{.State = state,
                            .Newest = (bits & 1) != 0,
                            .Exact = (bits & 2) != 0,
                            .Printed = (bits & 4) != 0,
                            .Answered = (bits & 8) != 0,
                            .Placed = (bits & 16) != 0,
                            .Unanswered = (bits & 32) != 0,
                            .Folder = folder,
                            .Present = (bits & 64) != 0};
          int asked = 0;
          for (;;) {
            const TStartDecision d = DecideAtStart(facts);
            ASSERT_LE(++asked, 5);
            if (d.Action == A::saAskHolder) {
              ASSERT_TRUE(facts.Present);
              ASSERT_FALSE(facts.Holder);
              facts.Holder = holder;
            } else if (d.Action == A::saAskOwnAnswerStaged) {
              ASSERT_FALSE(facts.OwnAnswerStaged);
              facts.OwnAnswerStaged = (bits & 128) != 0;
            } else if (d.Action == A::saAskAnswerWritten) {
              ASSERT_FALSE(facts.AnswerWritten);
              facts.AnswerWritten = (bits & 256) != 0;
            } else if (d.Action == A::saAskAnswerUnderName) {
              ASSERT_FALSE(facts.AnswerUnderName);
              facts.AnswerUnderName = (bits & 512) != 0;
            } else {
              // Nothing is taken back but a file there of its name and content.
              EXPECT_TRUE(!d.TakeBack || facts.Holder == H::nhSameReceipt);
              // Only a receipt away waits or goes to the program's own "Raspuns".
              EXPECT_TRUE(d.Action != A::saWaitForFolder || folder == E::efAway);
              EXPECT_TRUE(d.Action != A::saAnswerInOwnRaspuns || folder == E::efAwayLong);
              EXPECT_TRUE(d.Action != A::saAdoptFolder || folder != E::efHere);
              // Away, nothing is written, placed, moved or taken up where the path leads.
              EXPECT_TRUE(folder == E::efHere || d.Action == A::saNothing || d.Action == A::saWaitForFolder ||
                          d.Action == A::saAnswerInOwnRaspuns || d.Action == A::saAdoptFolder);
              ++decided;
              break;
            }
          }
        }
  EXPECT_EQ(decided, 5 * 3 * 1024 * 5);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
