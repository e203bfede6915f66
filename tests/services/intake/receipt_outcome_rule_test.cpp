// The one rule that decides what becomes of a receipt the intake sent, as a
// table: the facts of the attempt and of the device in, the action out.
#include "app/services/intake/receipt_outcome_rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {
namespace VORNAK_UNITY_ID {

using A = TReceiptAction;
using H = THoldReason;
using S = TReceiptAttemptStage;
using W = TLastReceiptWitness;
using O = TOpenReceiptOwner;

constexpr TFiscalLastReceiptInfo kBefore{41, 117, 7};

// The device now, from the counters' change since the send.
struct TNow {
  int Receipts = 0;   // receipts more since the send
  int Documents = 0;  // documents more (a receipt counts as one)
  int Z = 0;          // Z reports more
};

struct Row {
  const char* Name;
  // The attempt.
  TReceiptJudgement When;
  TReceiptDeviceAnswer Answer;
  S Reach;
  bool OwnCancelConfirmed;
  bool NotIssuedByFamily;
  bool AfterStop;
  bool Counters;  // counters read before the send
  // The device now (held back).
  bool DeviceRead;
  TNow Now;
  bool Open;
  O Owner;
  W Witness;
  // Expected.
  A Action;
  H Reason;
  bool KnownNotIssued;
  // Sent to another register than the one connected now.
  bool OtherRegister = false;
};

constexpr auto kReturned = TReceiptJudgement::rjAttemptReturned;
constexpr auto kHeld = TReceiptJudgement::rjHeldBack;
constexpr auto kPrinted = TReceiptDeviceAnswer::rdaPrinted;
constexpr auto kRefused = TReceiptDeviceAnswer::rdaRefused;
constexpr auto kByState = TReceiptDeviceAnswer::rdaRefusedByState;
constexpr auto kLost = TReceiptDeviceAnswer::rdaUnknown;

// clang-format off
const Row kRows[] = {
  // --- the device call has just returned ---------------------------------
  {"PrintedIsAnsweredPrinted", kReturned, kPrinted, S::rasCloseAnswered, false, false, false, true,
   false, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raAnswerPrinted, H::hrNone, false},
  {"RefusedForItsContentIsAnsweredFailed", kReturned, kRefused, S::rasSale, true, false, false, true,
   false, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raAnswerFailed, H::hrNone, false},
  {"EmptyFileRefusedBeforeSendingIsAnsweredFailed", kReturned, kRefused, S::rasNothing, false, true, false, true,
   false, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raAnswerFailed, H::hrNone, false},
  {"StateRefusalBeforeAnythingWentIsKnownNotIssued", kReturned, kByState, S::rasNothing, false, true, false, true,
   false, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raHold, H::hrDeviceState, true},
  {"PaperOutAtASaleCancelledAndConfirmedIsKnownNotIssued", kReturned, kByState, S::rasSale, true, false, false, true,
   false, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raHold, H::hrDeviceState, true},
  {"ZNeededAtASaleAfterTheOpenCancelledIsKnownNotIssued", kReturned, kByState, S::rasOpen, true, false, false, true,
   false, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raHold, H::hrDeviceState, true},
  {"StateRefusalAtASaleWithoutAConfirmedCancelIsDoubtful", kReturned, kByState, S::rasSale, false, false, false, true,
   false, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raHold, H::hrDeviceState, false},
  {"ACancelAfterTheCloseWentOutProvesNothing", kReturned, kByState, S::rasCloseSent, true, false, false, true,
   false, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raHold, H::hrDeviceState, false},
  {"LostAnswerIsCheckedOnTheDevice", kReturned, kLost, S::rasCloseSent, false, false, false, true,
   false, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raHold, H::hrOutcomeToCheck, false},
  {"LostAnswerWithoutCountersIsInterrupted", kReturned, kLost, S::rasCloseSent, false, false, false, false,
   false, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {"LostAnswerAfterAConfirmedCancelBeforeTheCloseIsNotIssued", kReturned, kLost, S::rasSale, true, false, false, true,
   false, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raHold, H::hrDeviceState, true},

  // --- held back: known not issued, whatever the counters did ------------
  {"NotIssuedGoesAgainAfterASaleRungByHand", kHeld, kLost, S::rasSale, true, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::lrwAnother, A::raSendAgain, H::hrNone, true},
  {"NotIssuedGoesAgainAfterAZReport", kHeld, kLost, S::rasSale, false, true, true, true,
   true, {0, 1, 1}, false, O::oroCannotTell, W::lrwCannotTell, A::raSendAgain, H::hrNone, true},
  {"NotIssuedWaitsForTheDevice", kHeld, kLost, S::rasNothing, false, true, false, true,
   false, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raHold, H::hrDeviceSilent, true},
  {"NotIssuedWaitsWhileACashiersReceiptIsOpen", kHeld, kLost, S::rasNothing, false, true, false, true,
   true, {0, 1, 0}, true, O::oroOther, W::lrwCannotTell, A::raHold, H::hrReceiptOpen, true},

  // --- held back, doubtful: the counters first ----------------------------
  {"DoubtfulWaitsForASilentDevice", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   false, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raHold, H::hrDeviceSilent, false},
  {"DoubtfulWithoutCountersIsInterrupted", kHeld, kLost, S::rasCloseSent, false, false, true, false,
   true, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {"WithoutCountersNoneOpenGoesAgainWhileRunning", kHeld, kByState, S::rasCloseSent, false, false, false, false,
   true, {}, false, O::oroCannotTell, W::lrwCannotTell, A::raSendAgain, H::hrNone, false},
  {"WithoutCountersAnOpenReceiptIsInterrupted", kHeld, kByState, S::rasCloseSent, false, false, false, false,
   true, {}, true, O::oroCannotTell, W::lrwCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {"NoReceiptMoreNoneOpenGoesAgain", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {0, 0, 0}, false, O::oroCannotTell, W::lrwCannotTell, A::raSendAgain, H::hrNone, true},
  {"NoReceiptMoreAfterAStopGoesAgain", kHeld, kLost, S::rasCloseSent, false, false, true, true,
   true, {0, 0, 0}, false, O::oroCannotTell, W::lrwCannotTell, A::raSendAgain, H::hrNone, true},
  {"ItsOwnReceiptLeftOpenIsCancelledThenSent", kHeld, kLost, S::rasSale, false, false, false, true,
   true, {0, 0, 0}, true, O::oroOwn, W::lrwCannotTell, A::raCancelOwnThenSend, H::hrNone, false},
  {"AnOpenReceiptTheDeviceShowsIsAnothersIsNotCancelled", kHeld, kLost, S::rasSale, false, false, false, true,
   true, {0, 0, 0}, true, O::oroOther, W::lrwCannotTell, A::raHold, H::hrReceiptOpen, false},
  {"AnOpenReceiptWithNoOtherDocumentIsItsOwn", kHeld, kLost, S::rasSale, false, false, true, true,
   true, {0, 0, 0}, true, O::oroCannotTell, W::lrwCannotTell, A::raCancelOwnThenSend, H::hrNone, false},
  {"AnOpenReceiptAfterAnotherDocumentIsNotCancelled", kHeld, kLost, S::rasSale, false, false, false, true,
   true, {0, 2, 0}, true, O::oroCannotTell, W::lrwCannotTell, A::raHold, H::hrReceiptOpen, false},

  // --- held back, doubtful: receipts more ---------------------------------
  {"OneMoreAndAnOpenReceiptHidingTheLastWaitsNeverCancelled", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 2, 0}, true, O::oroOwn, W::lrwCannotTell, A::raHold, H::hrReceiptOpen, false},
  {"OneMoreThatIsThisFilesWithACashiersReceiptOpenIsPrinted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 2, 0}, true, O::oroOther, W::lrwThisFile, A::raAnswerPrinted, H::hrNone, false},
  {"OneMoreThatIsThisFilesIsPrinted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::lrwThisFile, A::raAnswerPrinted, H::hrNone, false},
  {"OneMoreThatIsThisFilesIsPrintedAfterAStop", kHeld, kLost, S::rasCloseSent, false, false, true, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::lrwThisFile, A::raAnswerPrinted, H::hrNone, false},
  {"OneMoreThatIsAnothersGoesAgain", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::lrwAnother, A::raSendAgain, H::hrNone, true},
  {"OneMoreThatIsAnothersWaitsWhileAReceiptIsOpen", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 2, 0}, true, O::oroCannotTell, W::lrwAnother, A::raHold, H::hrReceiptOpen, true},
  {"OneMoreThatIsAnothersAfterAStopIsInterrupted", kHeld, kLost, S::rasCloseSent, false, false, true, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::lrwAnother, A::raAnswerInterrupted, H::hrNone, false},
  {"SeveralMoreTheLastAnothersIsInterrupted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {3, 3, 0}, false, O::oroCannotTell, W::lrwAnother, A::raAnswerInterrupted, H::hrNone, false},
  {"SeveralMoreTheLastThisFilesIsPrinted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {2, 2, 0}, false, O::oroCannotTell, W::lrwThisFile, A::raAnswerPrinted, H::hrNone, false},
  {"OneMoreThatCannotBeToldIsPrintedWhileRunning", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::lrwCannotTell, A::raAnswerPrinted, H::hrNone, false},
  {"OneMoreThatCannotBeToldAfterAStopIsInterrupted", kHeld, kLost, S::rasCloseSent, false, false, true, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::lrwCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {"SeveralMoreThatCannotBeToldIsInterrupted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {2, 2, 0}, false, O::oroCannotTell, W::lrwCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {"AZReportBetweenIsInterrupted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 2, 1}, false, O::oroCannotTell, W::lrwCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {"AZReportBetweenEvenWithThisFilesFigureIsInterrupted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 2, 1}, false, O::oroCannotTell, W::lrwThisFile, A::raAnswerInterrupted, H::hrNone, false},

  // --- held back, sent to another register than the one connected now ----
  {"OnAnotherRegisterNothingMovedIsInterruptedNeverSentAgain", kHeld, kLost, S::rasCloseSent, false, false, true, true,
   true, {0, 0, 0}, false, O::oroCannotTell, W::lrwCannotTell, A::raAnswerInterrupted, H::hrNone, false, true},
  {"OnAnotherRegisterItsLastReceiptIsNeverTakenForThisFiles", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::lrwThisFile, A::raAnswerInterrupted, H::hrNone, false, true},
  {"OnAnotherRegisterAnOpenReceiptIsNeverCancelled", kHeld, kLost, S::rasSale, false, false, true, true,
   true, {0, 0, 0}, true, O::oroOwn, W::lrwCannotTell, A::raAnswerInterrupted, H::hrNone, false, true},
  {"OnAnotherRegisterEvenKnownNotIssuedIsInterrupted", kHeld, kByState, S::rasNothing, false, true, true, true,
   true, {0, 0, 0}, false, O::oroCannotTell, W::lrwCannotTell, A::raAnswerInterrupted, H::hrNone, false, true},
};
// clang-format on

TReceiptFacts FactsOf(const Row& ARow) {
  TReceiptFacts facts;
  facts.When = ARow.When;
  facts.Answer = ARow.Answer;
  facts.Reach = ARow.Reach;
  facts.OwnCancelConfirmed = ARow.OwnCancelConfirmed;
  facts.NotIssuedByFamily = ARow.NotIssuedByFamily;
  facts.AfterStop = ARow.AfterStop;
  facts.OtherRegister = ARow.OtherRegister;
  if (ARow.Counters) facts.Before = kBefore;
  facts.DeviceRead = ARow.DeviceRead;
  facts.Device.Now = TFiscalLastReceiptInfo{kBefore.LastReceiptNumber + ARow.Now.Receipts,
                                            kBefore.TotalDocumentCounter + ARow.Now.Documents,
                                            kBefore.LastZReportNumber + ARow.Now.Z};
  facts.Device.ReceiptOpen = ARow.Open;
  facts.Device.OpenOwner = ARow.Owner;
  facts.Device.Witness = ARow.Witness;
  return facts;
}

class ReceiptOutcomeRule : public ::testing::TestWithParam<Row> {};

TEST_P(ReceiptOutcomeRule, DecidesFromTheFacts) {
  const Row& row = GetParam();
  const TReceiptFacts facts = FactsOf(row);
  const TReceiptDecision decision = DecideReceiptOutcome(facts);
  EXPECT_EQ(decision.Action, row.Action);
  EXPECT_EQ(decision.Reason, row.Reason);
  EXPECT_EQ(decision.KnownNotIssued, row.KnownNotIssued);
  EXPECT_FALSE(decision.Why.isEmpty());
  // Printed from a held-back look names the device's numbers now, never
  // the ones before the send.
  if (row.When == kHeld && decision.Action == A::raAnswerPrinted) {
    EXPECT_EQ(decision.Numbers.LastReceiptNumber, facts.Device.Now.LastReceiptNumber);
    EXPECT_EQ(decision.Numbers.LastZReportNumber, facts.Device.Now.LastZReportNumber);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReceiptOutcomeRule, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// No fact of a held-back receipt whose counters moved leads to cancelling
// the receipt open at the till, nor to a second send without the witness's
// "another".
TEST(ReceiptOutcomeRuleSweep, MovedCountersNeverCancelNorResendUnseen) {
  for (int receipts : {1, 2, 3})
    for (int z : {0, 1})
      for (bool open : {false, true})
        for (O owner : {O::oroCannotTell, O::oroOwn, O::oroOther})
          for (W witness : {W::lrwThisFile, W::lrwAnother, W::lrwCannotTell})
            for (bool afterStop : {false, true})
              for (S reach : {S::rasOpen, S::rasSale, S::rasCloseSent}) {
                Row row{"", kHeld, kLost, reach, false, false, afterStop, true, true,
                        {receipts, receipts, z}, open, owner, witness, A::raHold, H::hrNone, false};
                const TReceiptDecision d = DecideReceiptOutcome(FactsOf(row));
                SCOPED_TRACE(testing::Message() << receipts << " more, z " << z << ", open " << open
                                                << ", witness " << static_cast<int>(witness));
                EXPECT_NE(d.Action, A::raCancelOwnThenSend);
                if (witness != W::lrwAnother) {
                  EXPECT_NE(d.Action, A::raSendAgain);
                } else if (receipts != 1 || z != 0 || afterStop) {
                  EXPECT_EQ(d.Action, A::raAnswerInterrupted);
                }
              }
}

TEST(ReceiptOutcomeRuleIdentity, SameNameAndContentIsTheSameReceiptUntilAnswered) {
  EXPECT_TRUE(IsSameReceiptUntilAnswered(true, true, true));    // the very file: moved again
  EXPECT_TRUE(IsSameReceiptUntilAnswered(false, true, false));  // touched or dropped again
  EXPECT_FALSE(IsSameReceiptUntilAnswered(false, true, true));  // the next customer's
  EXPECT_FALSE(IsSameReceiptUntilAnswered(false, false, false));
}

TEST(ReceiptWitnessFigure, TellsOnlyWhatItKnows) {
  const TCurrency total = TCurrency::FromDouble(25.30);
  // One line with its own percent discount and two VAT groups under a
  // percent subtotal discount: 0.04.
  const TCurrency allowance = ReceiptRoundingAllowance(1, 2);
  EXPECT_EQ(allowance, TCurrency::FromDouble(0.04));
  EXPECT_EQ(WitnessOfFigure(std::nullopt, total, allowance), W::lrwCannotTell);
  EXPECT_EQ(WitnessOfFigure(TCurrency(), total, allowance), W::lrwCannotTell);  // 76 answering 0.00
  EXPECT_EQ(WitnessOfFigure(total, total, allowance), W::lrwThisFile);
  EXPECT_EQ(WitnessOfFigure(TCurrency::FromDouble(25.34), total, allowance), W::lrwCannotTell);
  EXPECT_EQ(WitnessOfFigure(TCurrency::FromDouble(25.26), total, allowance), W::lrwCannotTell);
  EXPECT_EQ(WitnessOfFigure(TCurrency::FromDouble(25.35), total, allowance), W::lrwAnother);
  EXPECT_EQ(WitnessOfFigure(TCurrency::FromDouble(12.00), total, ReceiptRoundingAllowance(0, 0)),
            W::lrwAnother);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
