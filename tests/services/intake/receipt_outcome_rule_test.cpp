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
using W = TFirstReceiptMatch;
using O = TOpenReceiptOwner;

constexpr TFiscalLastReceiptInfo kBefore{41, 117, 7};
// A document counter the device could not read.
constexpr int kUnread = -1000;

// The device now, from the counters' change since the send.
struct TNow {
  int Receipts = 0;   // receipts more since the send
  int Documents = 0;  // documents more (a receipt counts as one)
  int Z = 0;          // Z reports more
};

struct Row {
  const char* Name = "";
  // The attempt.
  TReceiptJudgement When = TReceiptJudgement::rjAttemptReturned;
  TReceiptDeviceAnswer Answer = TReceiptDeviceAnswer::rdaUnknown;
  S Reach = S::rasNothing;
  bool OwnCancelConfirmed = false;
  bool NotIssuedByFamily = false;
  bool AfterStop = false;
  bool Counters = false;  // counters read before the send
  // The device now (held back).
  bool DeviceRead = false;
  TNow Now{};
  bool Open = false;
  O Owner = O::oroCannotTell;
  W Witness = W::frmCannotTell;
  // Expected.
  A Action = A::raHold;
  H Reason = H::hrNone;
  bool KnownNotIssued = false;
  // Sent to another register than the one connected now.
  bool OtherRegister = false;
  // The file issues no fiscal receipt (a report, cash in or out).
  bool NoReceipt = false;
  // The register's journal shows the attempt's receipt voided.
  bool Voided = false;
  // Where the read of the first receipt after the send stands.
  TFirstReadTurn Turn = TFirstReadTurn::frtDone;
  // Where the attempt's own receipt stands among the documents is known.
  bool OpenKnown = true;
  // The register gives voids a document number.
  bool VoidsTakeDocument = false;
  // Before the first receipt closed after the send, the journal shows a
  // receipt voided that begins with the file's sales.
  bool VoidWithSales = false;
  // The document, counted from the counters (1: the next), on which the
  // first receipt closed after the send stands; 0: not told.
  int FirstDocument = 0;
  // OwnCancelConfirmed above is the program's own cancel confirmed with its
  // mark in the journal; with MarkLost its mark could not be saved.
  bool MarkLost = false;
  // The attempt saw its receipt gone at the till.
  bool GoneAtTill = false;
  // Held back: its close answered numbers past its place.
  bool ClosedPastPlace = false;
  // Returned printed: the receipt number and document the close answered,
  // counted from the counters (1: the next); 0: no fiscal receipt answered.
  // A document of kUnread: none told.
  int AnsweredReceipt = 0;
  int AnsweredDocument = 0;
  // The day the close answered, counted from the counters' last Z (1: the
  // day open at the send).
  int AnsweredDay = 1;
  // Expected: the decision keeps that the close answered past its place.
  bool KeepsClosedPastPlace = false;
  // Held back: a look saw its receipt at its place holding sales it did
  // not send (kept).
  bool SeenOtherSales = false;
  // Its attempts that ended with nothing issued, confirmed (this one
  // included where it ended so).
  int EmptyAttempts = 0;
  // Expected: the decision tells its receipt taken at the till (the look
  // saw other sales in it); an "interrupted" answer names the stop that cut
  // it, the register telling nothing.
  bool KeepsTakenAtTill = false;
  bool CutByStop = false;
  // Held back: its own receipt held a sale the register answered (kept),
  // and the receipt open now holds nothing.
  bool SaleAnswered = false;
  bool OpenEmpty = false;
  // Held back: its own receipt, left open, is voided for the register's
  // state (the void refused before for the paper out).
  bool CancelForState = false;
  // Held back: the file's own cancel, its last command, went out (kept);
  // expected: the decision answers it as the file's own cancel.
  bool FileCancelSent = false;
  bool CancelledByTheFile = false;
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
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerPrinted, H::hrNone, false},
  {"RefusedForItsContentIsAnsweredFailed", kReturned, kRefused, S::rasSale, true, false, false, true,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerFailed, H::hrNone, false},
  {"EmptyFileRefusedBeforeSendingIsAnsweredFailed", kReturned, kRefused, S::rasNothing, false, true, false, true,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerFailed, H::hrNone, false},
  {"StateRefusalBeforeAnythingWentIsKnownNotIssued", kReturned, kByState, S::rasNothing, false, true, false, true,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrDeviceState, true},
  {"PaperOutAtASaleCancelledAndConfirmedIsKnownNotIssued", kReturned, kByState, S::rasSale, true, false, false, true,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrDeviceState, true},
  {"ZNeededAtASaleAfterTheOpenCancelledIsKnownNotIssued", kReturned, kByState, S::rasOpenSent, true, false, false, true,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrDeviceState, true},
  {"StateRefusalAtASaleWithoutAConfirmedCancelIsDoubtful", kReturned, kByState, S::rasSale, false, false, false, true,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrDeviceState, false},
  {"ACancelAfterTheCloseWentOutProvesNothing", kReturned, kByState, S::rasCloseSent, true, false, false, true,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrDeviceState, false},
  // Paper out at the close: the close refused (not carried out), then the
  // program's own cancel answered: not issued, held until the paper is back.
  {"PaperOutAtTheCloseCancelledAndConfirmedIsKnownNotIssued", kReturned, kByState, S::rasCloseRefused, true, false,
   false, true, false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrDeviceState, true},
  // An open the register refused opened nothing, whatever the family said.
  {"AnOpenRefusedByStateIsKnownNotIssued", kReturned, kByState, S::rasOpenRefused, false, false, false, true,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrDeviceState, true},
  {"LostAnswerIsCheckedOnTheDevice", kReturned, kLost, S::rasCloseSent, false, false, false, true,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrOutcomeToCheck, false},
  {"LostAnswerWithoutCountersIsInterrupted", kReturned, kLost, S::rasCloseSent, false, false, false, false,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {"LostAnswerAfterAConfirmedCancelBeforeTheCloseIsNotIssued", kReturned, kLost, S::rasSale, true, false, false, true,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrDeviceState, true},

  // --- held back: known not issued, whatever the counters did ------------
  {"NotIssuedGoesAgainAfterASaleRungByHand", kHeld, kLost, S::rasSale, true, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmAnother, A::raSendAgain, H::hrNone, true},
  {"NotIssuedGoesAgainAfterAZReport", kHeld, kLost, S::rasSale, false, true, true, true,
   true, {0, 1, 1}, false, O::oroCannotTell, W::frmCannotTell, A::raSendAgain, H::hrNone, true},
  {"NotIssuedWaitsForTheDevice", kHeld, kLost, S::rasNothing, false, true, false, true,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrDeviceSilent, true},
  {"NotIssuedWaitsWhileACashiersReceiptIsOpen", kHeld, kLost, S::rasNothing, false, true, false, true,
   true, {0, 1, 0}, true, O::oroOther, W::frmCannotTell, A::raHold, H::hrReceiptOpen, true},

  // --- held back, doubtful: the counters first ----------------------------
  {"DoubtfulWaitsForASilentDevice", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrDeviceSilent, false},
  {.Name = "DoubtfulWithoutCountersIsInterrupted", .When = kHeld, .Answer = kLost, .Reach = S::rasCloseSent,
   .AfterStop = true, .DeviceRead = true, .Action = A::raAnswerInterrupted, .CutByStop = true},
  {"WithoutCountersAnAttemptPastItsOpenIsInterrupted", kHeld, kByState, S::rasCloseSent, false, false, false, false,
   true, {}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {"WithoutCountersNothingPastTheOpenGoesAgain", kHeld, kByState, S::rasOpenSent, false, false, false, false,
   true, {}, false, O::oroCannotTell, W::frmCannotTell, A::raSendAgain, H::hrNone, true},
  {"WithoutCountersASaleSentIsInterrupted", kHeld, kLost, S::rasSale, false, false, false, false,
   true, {}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {"WithoutCountersAnOpenReceiptIsInterrupted", kHeld, kByState, S::rasCloseSent, false, false, false, false,
   true, {}, true, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  // Its close sent, its answer lost, its place known (read while its
  // receipt was open): no receipt closed since and none open, without the
  // program's cancel, is the cashier's void, never sent again; where the
  // place is not known nothing tells that anything was opened.
  {"NoReceiptMoreNoneOpenAtAKnownPlaceIsTheCashiersVoid", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {0, 0, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {"NoReceiptMoreAfterAStopAtAKnownPlaceIsTheCashiersVoid", kHeld, kLost, S::rasCloseSent, false, false, true, true,
   true, {0, 0, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {.Name = "NoReceiptMoreNoneOpenWithoutAKnownPlaceGoesAgain", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Action = A::raSendAgain,
   .KnownNotIssued = true, .OpenKnown = false},
  {.Name = "NoReceiptMoreAfterAStopWithoutAKnownPlaceGoesAgain", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Action = A::raSendAgain, .KnownNotIssued = true, .OpenKnown = false},
  {.Name = "NoReceiptMoreAfterItsOwnMarkedCancelGoesAgain", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .OwnCancelConfirmed = true, .AfterStop = true, .Counters = true, .DeviceRead = true,
   .Now = {0, 0, 0}, .Action = A::raSendAgain, .KnownNotIssued = true},
  {"ItsOwnReceiptLeftOpenIsCancelledThenSent", kHeld, kLost, S::rasSale, false, false, false, true,
   true, {0, 0, 0}, true, O::oroOwn, W::frmCannotTell, A::raCancelOwnThenSend, H::hrNone, false},
  // Its receipt was open at its place (its open answered): one there now
  // holding sales it did not send is the cashier's doing, never cancelled,
  // held while it stays open, and what was seen kept (the file never sent
  // again).
  {.Name = "AReceiptAtItsPlaceWithSalesItDidNotSendAfterItsCloseWasRefusedIsTheCashiers", .When = kHeld,
   .Answer = kLost, .Reach = S::rasCloseRefused, .AfterStop = true, .Counters = true, .DeviceRead = true,
   .Now = {0, 0, 0}, .Open = true, .Owner = O::oroOther, .Action = A::raHold, .Reason = H::hrReceiptOpen,
   .KeepsTakenAtTill = true},
  // A document finished since its known open (its receipt voided with a
  // number of its own): the receipt open is another place's; it waits.
  {.Name = "AReceiptOfOtherSalesAfterADocumentSinceItsOpenWaits", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Open = true, .Owner = O::oroOther,
   .Action = A::raHold, .Reason = H::hrReceiptOpen, .KeepsTakenAtTill = true},
  // After an open left unanswered the receipt there may be hers alone: it
  // waits, and the file goes once it is closed.
  {.Name = "AReceiptOfOtherSalesAfterAnOpenLeftUnansweredIsNotCancelled", .When = kHeld, .Answer = kLost,
   .Reach = S::rasOpenSent, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Open = true,
   .Owner = O::oroOther, .Action = A::raHold, .Reason = H::hrReceiptOpen},
  // The doubtful stage of a family that tells nothing: not known to have
  // been open.
  {.Name = "AnOpenReceiptTheDeviceShowsIsAnothersIsNotCancelled", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Open = true, .Owner = O::oroOther,
   .Action = A::raHold, .Reason = H::hrReceiptOpen, .KeepsTakenAtTill = true},
  // Its own receipt held a sale the register answered: an empty receipt
  // at its place, nothing closed since, was opened after its own was voided
  // at the till: hers, never cancelled; the file is never sent again. Before
  // any sale was answered, an empty receipt there may be its own.
  {.Name = "AnEmptyReceiptAtItsPlaceAfterItsSaleWasAnsweredIsTheCashiers", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Open = true, .Owner = O::oroOwn, .Action = A::raAnswerInterrupted, .SaleAnswered = true, .OpenEmpty = true},
  {.Name = "AnEmptyReceiptNoOtherDocumentAfterItsSaleWasAnsweredIsTheCashiers", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Open = true,
   .Owner = O::oroCannotTell, .Action = A::raAnswerInterrupted, .OpenKnown = false, .SaleAnswered = true,
   .OpenEmpty = true},
  {.Name = "AnEmptyReceiptAtItsPlaceBeforeAnySaleWasAnsweredIsItsOwn", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Open = true, .Owner = O::oroOwn, .Action = A::raCancelOwnThenSend, .OpenEmpty = true},
  {.Name = "ItsReceiptHoldingItsSalesAfterASaleWasAnsweredIsItsOwn", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Open = true, .Owner = O::oroOwn, .Action = A::raCancelOwnThenSend, .SaleAnswered = true},
  {"AnOpenReceiptWithNoOtherDocumentIsItsOwn", kHeld, kLost, S::rasSale, false, false, true, true,
   true, {0, 0, 0}, true, O::oroCannotTell, W::frmCannotTell, A::raCancelOwnThenSend, H::hrNone, false},
  {"AnOpenReceiptAfterAnotherDocumentIsNotCancelled", kHeld, kLost, S::rasSale, false, false, false, true,
   true, {0, 2, 0}, true, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrReceiptOpen, false},
  // The counters begin at its known open: a document since (its own
  // receipt voided at the till, taking a number) makes the receipt open
  // now another's, whatever its sales; where the open is not known, that
  // document may be a receipt voided as the register was readied.
  {"AnOpenReceiptOfItsSalesAfterADocumentSinceItsOpenIsNotCancelled", kHeld, kLost, S::rasSale, false, false,
   false, true, true, {0, 1, 0}, true, O::oroOwn, W::frmCannotTell, A::raHold, H::hrReceiptOpen, false},
  {"AnOpenReceiptOfItsSalesAfterADocumentWhereItsOpenIsNotKnownIsItsOwn", kHeld, kLost, S::rasSale, false, false,
   false, true, true, {0, 1, 0}, true, O::oroOwn, W::frmCannotTell, A::raCancelOwnThenSend, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtDone, false},

  {"AnOpenReceiptWithAnUnreadableDocumentCounterIsNotCancelled", kHeld, kLost, S::rasSale, false, false, false, true,
   true, {0, kUnread, 0}, true, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrReceiptOpen, false},

  // --- held back, doubtful: receipts more; the first one closed after the
  // send is the attempt's, if it issued one -------------------------------
  {"FirstAfterTheSendIsTheWholeFileIsPrinted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerPrinted, H::hrNone, false},
  {"FirstIsTheWholeFileAfterAStopIsPrinted", kHeld, kLost, S::rasCloseSent, false, false, true, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerPrinted, H::hrNone, false},
  {"WholeFileClosedAtTheTillAfterEverySaleIsPrinted", kHeld, kLost, S::rasSale, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerPrinted, H::hrNone, false},
  {"WholeFileWithACashiersReceiptOpenIsPrinted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 2, 0}, true, O::oroOther, W::frmWholeFile, A::raAnswerPrinted, H::hrNone, false},
  {"SeveralMoreTheFirstTheWholeFileIsPrinted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {3, 3, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerPrinted, H::hrNone, false},
  {"FilesFirstSalesClosedAtTheTillIsInterrupted", kHeld, kLost, S::rasSale, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmFirstSales, A::raAnswerInterrupted, H::hrNone, false},
  {"FilesFirstSalesAfterTheCloseWentOutIsInterrupted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {2, 2, 0}, false, O::oroCannotTell, W::frmFirstSales, A::raAnswerInterrupted, H::hrNone, false},
  // Whose the first receipt is, is a judgement: the file never goes again on it.
  {"AnothersWithTheCloseNeverSentIsInterrupted", kHeld, kLost, S::rasSale, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmAnother, A::raAnswerInterrupted, H::hrNone, false},
  {"AnothersFirstOfSeveralWithTheCloseNeverSentIsInterrupted", kHeld, kLost, S::rasSale, false, false, false, true,
   true, {3, 3, 0}, false, O::oroCannotTell, W::frmAnother, A::raAnswerInterrupted, H::hrNone, false},
  // Facts that nothing of the file is on a fiscal receipt.
  {"NothingPastTheOpenGoesAgainWhateverWasClosed", kHeld, kLost, S::rasOpenSent, false, false, false, true,
   true, {3, 3, 0}, false, O::oroCannotTell, W::frmAnother, A::raSendAgain, H::hrNone, true},
  {"NothingPastTheOpenWaitsWhileAReceiptIsOpen", kHeld, kLost, S::rasOpenSent, false, false, false, true,
   true, {1, 2, 0}, true, O::oroCannotTell, W::frmAnother, A::raHold, H::hrReceiptOpen, true},
  {"NothingPastTheOpenAfterAStopAndAZReportGoesAgain", kHeld, kLost, S::rasOpenSent, false, false, true, true,
   true, {1, 2, 1}, false, O::oroCannotTell, W::frmCannotTell, A::raSendAgain, H::hrNone, true},
  // Its receipt voided by the program's own cancel, its mark kept.
  {"ItsReceiptVoidedByTheProgramInTheJournalGoesAgain", kHeld, kLost, S::rasCloseSent, true, false, false, true,
   true, {1, 2, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raSendAgain, H::hrNone, true,
   false, false, true},
  {"ItsReceiptVoidedByTheProgramAfterAStopGoesAgain", kHeld, kLost, S::rasSale, true, false, true, true,
   true, {1, 2, 0}, false, O::oroCannotTell, W::frmAnother, A::raSendAgain, H::hrNone, true,
   false, false, true},
  {"ItsReceiptVoidedByTheProgramWaitsWhileAReceiptIsOpen", kHeld, kLost, S::rasSale, true, false, false, true,
   true, {1, 3, 0}, true, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrReceiptOpen, true,
   false, false, true},
  // Where the attempt's open stands is not known (a stop before its numbers
  // were kept): the void may be one the program itself made before it.
  {"AVoidWhereTheAttemptsOpenIsNotKnownTellsNothing", kHeld, kLost, S::rasSale, false, false, true, true,
   true, {1, 2, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false,
   false, false, true, TFirstReadTurn::frtDone, false},
  // A void of the file's first sales before the first receipt closed: one
  // the program did not mark is the cashier's (interrupted). Even the
  // program's own, where the attempt's open is not known (after a stop, or
  // a family that does not read it), leaves the receipt after it never the
  // file's, by its contents nor by the counters alone; where the open is
  // known, the program's own void tells nothing of a receipt after the
  // attempt's.
  {"AVoidOfItsSalesAfterAStopMakesTheWholeFileNeverTheFiles", kHeld, kLost, S::rasSale, false, false, true, true,
   true, {1, 2, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerInterrupted, H::hrNone, false,
   false, false, true, TFirstReadTurn::frtDone, false, false, true},
  {"AVoidOfItsSalesAfterAStopMakesItsFirstSalesNeverTheFiles", kHeld, kLost, S::rasSale, false, false, true, true,
   true, {2, 3, 0}, false, O::oroCannotTell, W::frmFirstSales, A::raAnswerInterrupted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtDone, false, false, true},
  {"AVoidOfItsSalesWhereTheOpenIsNotReadMakesTheWholeFileNeverTheFiles", kHeld, kLost, S::rasCloseSent, true,
   false, false, true, true, {1, 2, 0}, true, O::oroOther, W::frmWholeFile, A::raAnswerInterrupted, H::hrNone,
   false, false, false, false, TFirstReadTurn::frtDone, false, false, true},
  {"AVoidOfItsSalesWhereTheOpenIsNotReadBlocksTheCountersAlone", kHeld, kLost, S::rasCloseSent, true, false,
   false, true, true, {1, 2, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone,
   false, false, false, false, TFirstReadTurn::frtDone, false, false, true},
  {"AVoidOfItsSalesByTheProgramWithAReadToAskAgainIsAskedAgain", kHeld, kLost, S::rasCloseSent, true, false,
   false, true, true, {1, 2, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raHold, H::hrReadAgain, false,
   false, false, false, TFirstReadTurn::frtAskAgain, false, false, true},
  {"AVoidOfItsSalesByTheProgramWhereTheOpenIsKnownLeavesTheWholeFilePrinted", kHeld, kLost, S::rasCloseSent, true,
   false, false, true, true, {1, 2, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerPrinted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtDone, true, false, true},
  {"AVoidOfItsSalesByTheProgramWhereTheOpenIsKnownLeavesTheCountersAlone", kHeld, kLost, S::rasCloseSent, true,
   false, false, true, true, {1, 2, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerPrinted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtDone, true, false, true},
  // Where the attempt's place is known, its receipt is the document at it:
  // a receipt of the whole file further on (its own voided at its place,
  // the goods rung by hand after) is another's; where the place is not
  // known, the first receipt closed after the send is judged.
  {"WhereTheOpenIsKnownTheWholeFileBeyondItsPlaceIsAnothers", kHeld, kLost, S::rasSale, false, false, false, true,
   true, {1, 2, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerInterrupted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtDone, true, true, false, 2},
  {"WhereTheOpenIsKnownTheWholeFileBeyondItsPlaceAfterAStopIsAnothers", kHeld, kLost, S::rasCloseSent, false, false,
   true, true, true, {1, 3, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerInterrupted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtDone, true, false, false, 3},
  {"WhereTheOpenIsKnownTheWholeFileAtItsPlaceIsPrinted", kHeld, kLost, S::rasSale, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerPrinted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtDone, true, true, false, 1},
  {"WhereTheOpenIsNotKnownTheWholeFileAfterAnotherDocumentIsPrinted", kHeld, kLost, S::rasSale, false, false, false,
   true, true, {1, 2, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerPrinted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtDone, false, true, false, 2},
  {"AVoidOfItsSalesLeavesAnothersInterrupted", kHeld, kLost, S::rasSale, false, false, true, true,
   true, {1, 2, 0}, false, O::oroCannotTell, W::frmAnother, A::raAnswerInterrupted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtDone, false, false, true},
  // A void of its sales it did not mark is the cashier's, also where
  // nothing beyond the open was sent.
  {"AVoidOfItsSalesWithNothingPastTheOpenIsTheCashiers", kHeld, kLost, S::rasOpenSent, false, false, true, true,
   true, {1, 2, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerInterrupted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtDone, false, false, true},
  // A journal read that failed.
  {"AFailedReadIsAskedAgain", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrReadAgain, false,
   false, false, false, TFirstReadTurn::frtAskAgain},
  // Failed twice in a row: interrupted, never the counters' judgement,
  // except where voids take a document number and one document, a
  // receipt, came after the attempt's open.
  {"AReadFailedTwiceIsInterrupted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtGivenUp},
  {"AReadFailedTwiceOneDocumentSinceTheOpenWhereVoidsTakeOneIsPrinted", kHeld, kLost, S::rasCloseSent,
   false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerPrinted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtGivenUp, true, true},
  {"AReadFailedTwiceOneDocumentSinceTheOpenAfterAStopIsPrinted", kHeld, kLost, S::rasCloseSent,
   false, false, true, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerPrinted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtGivenUp, true, true},
  {"AReadFailedTwiceAVoidAndAReceiptSinceTheOpenIsInterrupted", kHeld, kLost, S::rasCloseSent,
   false, false, false, true,
   true, {1, 2, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtGivenUp, true, true},
  {"AReadFailedTwiceTheOpenNotKnownIsInterrupted", kHeld, kLost, S::rasCloseSent,
   false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtGivenUp, false, true},
  {"AReadFailedTwiceTheCloseNeverSentIsInterrupted", kHeld, kLost, S::rasSale,
   false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtGivenUp, true, true},
  {"AReadFailedTwiceTwoReceiptsMoreIsInterrupted", kHeld, kLost, S::rasCloseSent,
   false, false, false, true,
   true, {2, 1, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtGivenUp, true, true},
  {"AReadFailedTwiceTheDocumentCounterUnreadIsInterrupted", kHeld, kLost, S::rasCloseSent,
   false, false, false, true,
   true, {1, kUnread, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone,
   false, false, false, false, TFirstReadTurn::frtGivenUp, true, true},
  {"AWholeFileReadIsNotAskedAgain", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerPrinted, H::hrNone, false,
   false, false, false, TFirstReadTurn::frtAskAgain},
  {"AnothersWithTheCloseNeverSentAfterAStopIsInterrupted", kHeld, kLost, S::rasSale, false, false, true, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmAnother, A::raAnswerInterrupted, H::hrNone, false},
  {"AnothersAfterTheCloseWentOutIsInterrupted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmAnother, A::raAnswerInterrupted, H::hrNone, false},
  {"OneMoreThatCannotBeToldAfterTheCloseIsPrinted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerPrinted, H::hrNone, false},
  {"OneMoreThatCannotBeToldWithAReceiptOpenIsPrinted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 2, 0}, true, O::oroOwn, W::frmCannotTell, A::raAnswerPrinted, H::hrNone, false},
  {"OneMoreThatCannotBeToldWithTheCloseNeverSentIsInterrupted", kHeld, kLost, S::rasSale, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {.Name = "OneMoreThatCannotBeToldAfterAStopIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {1, 1, 0},
   .Action = A::raAnswerInterrupted, .CutByStop = true},
  {"SeveralMoreThatCannotBeToldIsInterrupted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {2, 2, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {"CountersThatWentBackAreInterrupted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {-5, 1, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {"AZReportBetweenIsInterrupted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 2, 1}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false},
  {"AZReportBetweenEvenWithTheWholeFilesFiguresIsInterrupted", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 2, 1}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerInterrupted, H::hrNone, false},

  // --- held back, sent to another register than the one connected now ----
  {"OnAnotherRegisterNothingMovedIsInterruptedNeverSentAgain", kHeld, kLost, S::rasCloseSent, false, false, true, true,
   true, {0, 0, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false, true},
  {"OnAnotherRegisterItsLastReceiptIsNeverTakenForThisFiles", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {1, 1, 0}, false, O::oroCannotTell, W::frmWholeFile, A::raAnswerInterrupted, H::hrNone, false, true},
  {"OnAnotherRegisterAnOpenReceiptIsNeverCancelled", kHeld, kLost, S::rasSale, false, false, true, true,
   true, {0, 0, 0}, true, O::oroOwn, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false, true},
  {"OnAnotherRegisterEvenKnownNotIssuedIsInterrupted", kHeld, kByState, S::rasNothing, false, true, true, true,
   true, {0, 0, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false, true},

  // --- held back: a file that issues no fiscal receipt --------------------
  {"CashInOrAReportOfUnknownOutcomeIsInterruptedNeverSentAgain", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   true, {0, 1, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raAnswerInterrupted, H::hrNone, false, false, true},
  {"CashInOrAReportKnownNotIssuedGoesAgain", kHeld, kByState, S::rasNothing, false, true, false, true,
   true, {0, 0, 0}, false, O::oroCannotTell, W::frmCannotTell, A::raSendAgain, H::hrNone, true, false, true},
  {"CashInOrAReportWaitsForASilentDevice", kHeld, kLost, S::rasCloseSent, false, false, false, true,
   false, {}, false, O::oroCannotTell, W::frmCannotTell, A::raHold, H::hrDeviceSilent, false, false, true},

  // --- the program's own cancel counts only with its mark in the journal --
  {.Name = "AConfirmedCancelWhoseMarkWasNotSavedIsInterrupted", .When = kReturned, .Answer = kByState,
   .Reach = S::rasSale, .OwnCancelConfirmed = true, .Counters = true, .Action = A::raAnswerInterrupted,
   .MarkLost = true},
  {.Name = "ALostAnswerAfterAConfirmedCancelWhoseMarkWasNotSavedIsInterrupted", .When = kReturned,
   .Answer = kLost, .Reach = S::rasSale, .OwnCancelConfirmed = true, .Counters = true,
   .Action = A::raAnswerInterrupted, .MarkLost = true},
  {.Name = "ARefusalForItsContentWhoseCancelWasNotMarkedStaysFailed", .When = kReturned, .Answer = kRefused,
   .Reach = S::rasSale, .OwnCancelConfirmed = true, .Counters = true, .Action = A::raAnswerFailed,
   .MarkLost = true},

  // --- its receipt gone at the till before the program closed or cancelled it
  {.Name = "ARefusalWithItsReceiptGoneAtTheTillIsNeverFailed", .When = kReturned, .Answer = kRefused,
   .Reach = S::rasSale, .Counters = true, .Action = A::raHold, .Reason = H::hrOutcomeToCheck,
   .GoneAtTill = true},
  {.Name = "ARefusalWithItsReceiptGoneAndNoCountersIsInterrupted", .When = kReturned, .Answer = kRefused,
   .Reach = S::rasSale, .Action = A::raAnswerInterrupted, .GoneAtTill = true},
  {.Name = "AStateRefusalWithItsReceiptGoneIsNotKnownNotIssued", .When = kReturned, .Answer = kByState,
   .Reach = S::rasSale, .NotIssuedByFamily = true, .Counters = true, .Action = A::raHold,
   .Reason = H::hrDeviceState, .GoneAtTill = true},
  {.Name = "ALostAnswerWithItsReceiptGoneIsChecked", .When = kReturned, .Answer = kLost, .Reach = S::rasSale,
   .NotIssuedByFamily = true, .Counters = true, .Action = A::raHold, .Reason = H::hrOutcomeToCheck,
   .GoneAtTill = true},
  {.Name = "ItsReceiptGoneWithNoReceiptSinceIsInterrupted", .When = kHeld, .Answer = kLost, .Reach = S::rasSale,
   .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Action = A::raAnswerInterrupted, .GoneAtTill = true},
  {.Name = "ItsReceiptGoneWithAReceiptOpenNeverCancelsIt", .When = kHeld, .Answer = kLost, .Reach = S::rasSale,
   .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Open = true, .Owner = O::oroOwn,
   .Action = A::raAnswerInterrupted, .GoneAtTill = true},
  {.Name = "ItsReceiptGoneIsNeverSentAgainOnTheFamilysNotIssued", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .NotIssuedByFamily = true, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Action = A::raAnswerInterrupted, .GoneAtTill = true},
  {.Name = "ItsReceiptGoneAndTheWholeFileClosedSinceIsPrinted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {1, 1, 0}, .Witness = W::frmWholeFile,
   .Action = A::raAnswerPrinted, .GoneAtTill = true},
  {.Name = "ItsReceiptGoneAndAnothersClosedSinceIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {1, 1, 0}, .Witness = W::frmAnother,
   .Action = A::raAnswerInterrupted, .GoneAtTill = true},
  {.Name = "ItsReceiptGoneAndOneMoreThatCannotBeToldIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {1, 1, 0},
   .Action = A::raAnswerInterrupted, .GoneAtTill = true},
  {.Name = "ItsReceiptGoneWithNothingPastTheOpenIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasOpenSent, .Counters = true, .DeviceRead = true, .Now = {1, 1, 0}, .Witness = W::frmAnother,
   .Action = A::raAnswerInterrupted, .GoneAtTill = true},
  {.Name = "ItsReceiptGoneWithoutCountersIsInterrupted", .When = kHeld, .Answer = kByState, .Reach = S::rasOpenSent,
   .DeviceRead = true, .Action = A::raAnswerInterrupted, .GoneAtTill = true},

  // --- a void the register shows, the program's mark not kept: the cashier's
  {.Name = "ACashiersVoidAtItsPlaceAndTheGoodsRungByHandIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {1, 2, 0}, .Witness = W::frmWholeFile,
   .Action = A::raAnswerInterrupted, .Voided = true, .VoidsTakeDocument = true, .FirstDocument = 2},
  {.Name = "ACashiersVoidAtItsPlaceAfterAStopIsInterrupted", .When = kHeld, .Answer = kLost, .Reach = S::rasSale,
   .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {1, 2, 0}, .Witness = W::frmAnother,
   .Action = A::raAnswerInterrupted, .Voided = true},
  {.Name = "ACashiersVoidAtItsPlaceWithNothingPastTheOpenIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasOpenSent, .Counters = true, .DeviceRead = true, .Now = {1, 2, 0}, .Witness = W::frmAnother,
   .Action = A::raAnswerInterrupted, .Voided = true},
  {.Name = "ACashiersVoidAtItsPlaceWithNoReceiptSinceIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Action = A::raAnswerInterrupted,
   .Voided = true},
  {.Name = "ACashiersVoidWithNoReceiptSinceAndNothingPastTheOpenIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasOpenSent, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Action = A::raAnswerInterrupted,
   .Voided = true},
  {.Name = "ACashiersVoidAtItsPlaceWithHerReceiptOpenIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Open = true,
   .Owner = O::oroOwn, .Action = A::raAnswerInterrupted, .Voided = true},
  {.Name = "AVoidCountedAtItsPlaceWhereVoidsTakeADocumentIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Action = A::raAnswerInterrupted,
   .VoidsTakeDocument = true},
  {.Name = "AVoidCountedWithNothingPastTheOpenIsInterrupted", .When = kHeld, .Answer = kLost, .Reach = S::rasOpenSent,
   .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Action = A::raAnswerInterrupted,
   .VoidsTakeDocument = true},
  {.Name = "ACashiersVoidOfItsSalesWithNoReceiptSinceIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Action = A::raAnswerInterrupted,
   .OpenKnown = false, .VoidWithSales = true},
  {.Name = "AVoidOfItsSalesWhereTheOpenIsKnownIsTheCashiers", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {1, 2, 0}, .Witness = W::frmWholeFile,
   .Action = A::raAnswerInterrupted, .VoidWithSales = true},
  {.Name = "AVoidOfItsSalesWhereTheOpenIsKnownBlocksTheCountersAlone", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {1, 2, 0},
   .Action = A::raAnswerInterrupted, .VoidWithSales = true},
  {.Name = "ACashiersVoidOfItsSalesIsNotWaitedOnForAJournalRead", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {1, 2, 0}, .Witness = W::frmWholeFile,
   .Action = A::raAnswerInterrupted, .Turn = TFirstReadTurn::frtAskAgain, .OpenKnown = false,
   .VoidWithSales = true},
  // Where the place is not known, a receipt voided as the first document
  // after the counters may be the attempt's own: the cashier's, without the
  // mark, and the receipt closed after it never the file's.
  {.Name = "AVoidRightAfterTheCountersWhereThePlaceIsNotKnownIsNeverSentAgain", .When = kHeld, .Answer = kLost,
   .Reach = S::rasOpenSent, .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0},
   .Action = A::raAnswerInterrupted, .Voided = true, .OpenKnown = false, .VoidsTakeDocument = true},
  {.Name = "AVoidRightAfterTheCountersWhereThePlaceIsNotKnownNeverMakesTheNextReceiptTheFiles", .When = kHeld,
   .Answer = kLost, .Reach = S::rasOpenSent, .AfterStop = true, .Counters = true, .DeviceRead = true,
   .Now = {1, 2, 0}, .Witness = W::frmWholeFile, .Action = A::raAnswerInterrupted, .Voided = true,
   .OpenKnown = false, .VoidsTakeDocument = true, .FirstDocument = 2},
  {.Name = "AVoidRightAfterTheCountersNeverLetsTheCountersAloneAnswerPrinted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {1, 2, 0},
   .Action = A::raAnswerInterrupted, .Voided = true, .OpenKnown = false},
  {.Name = "AVoidRightAfterTheCountersThatTheProgramMarkedGoesAgain", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .OwnCancelConfirmed = true, .AfterStop = true, .Counters = true, .DeviceRead = true,
   .Now = {0, 1, 0}, .Action = A::raSendAgain, .KnownNotIssued = true, .Voided = true, .OpenKnown = false},
  // Where a void leaves no trace, nothing tells it from none, where the
  // stage is the doubtful one.
  {.Name = "AVoidCountedWhereThePlaceIsNotKnownTellsNothing", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Action = A::raSendAgain,
   .KnownNotIssued = true, .OpenKnown = false, .VoidsTakeDocument = true},
  {.Name = "ADocumentMoreWhereVoidsTakeNoneTellsNothingWithoutAKnownPlace", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Action = A::raSendAgain,
   .KnownNotIssued = true, .OpenKnown = false},
  // Its place known, its receipt gone with no receipt closed since: the
  // cashier's void, whatever other document came meanwhile.
  {.Name = "ADocumentMoreWhereVoidsTakeNoneAtAKnownPlaceIsTheCashiersVoid", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0},
   .Action = A::raAnswerInterrupted},
  // Its receipt was open (its open answered, its close not carried out) and
  // is gone with no receipt closed since, without the program's cancel: the
  // cashier's void, whatever trace it left; never sent again.
  {.Name = "ItsReceiptSeenGoneWithoutItsCancelIsTheCashiers", .When = kHeld, .Answer = kLost, .Reach = S::rasSale,
   .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Action = A::raAnswerInterrupted},
  {.Name = "ItsReceiptSeenGoneAfterADocumentWhereThePlaceIsNotKnownIsTheCashiers", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Action = A::raAnswerInterrupted,
   .OpenKnown = false, .VoidsTakeDocument = true},
  {.Name = "ItsReceiptSeenGoneAfterItsOpenAnsweredIsTheCashiers", .When = kHeld, .Answer = kLost,
   .Reach = S::rasOpenAnswered, .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Action = A::raAnswerInterrupted},
  {.Name = "ItsReceiptSeenGoneAfterItsCloseWasRefusedIsTheCashiers", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseRefused, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Action = A::raAnswerInterrupted},
  {.Name = "NothingOpenAfterAnOpenLeftUnansweredGoesAgain", .When = kHeld, .Answer = kLost, .Reach = S::rasOpenSent,
   .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Action = A::raSendAgain, .KnownNotIssued = true},
  // Seen holding sales it did not send, kept: never sent again, whatever is
  // seen later; a receipt closed since is judged as the first after it.
  {.Name = "SeenWithOtherSalesThenGoneIsNeverSentAgain", .When = kHeld, .Answer = kLost, .Reach = S::rasCloseSent,
   .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Action = A::raAnswerInterrupted,
   .SeenOtherSales = true},
  {.Name = "SeenWithOtherSalesThenGoneAfterAStopIsNeverSentAgain", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Action = A::raAnswerInterrupted, .SeenOtherSales = true},
  {.Name = "SeenWithOtherSalesAReceiptOpenIsNeverCancelled", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Open = true,
   .Owner = O::oroOwn, .Action = A::raHold, .Reason = H::hrReceiptOpen, .SeenOtherSales = true,
   .KeepsTakenAtTill = true},
  {.Name = "SeenWithOtherSalesKnownNotIssuedByTheFamilyIsNeverSentAgain", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .NotIssuedByFamily = true, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Action = A::raAnswerInterrupted, .SeenOtherSales = true},
  {.Name = "SeenWithOtherSalesThenOneMoreThatCannotBeToldIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {1, 1, 0},
   .Action = A::raAnswerInterrupted, .SeenOtherSales = true},
  {.Name = "SeenWithOtherSalesThenTheWholeFileClosedIsPrinted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {1, 1, 0}, .Witness = W::frmWholeFile,
   .Action = A::raAnswerPrinted, .SeenOtherSales = true},
  {.Name = "SeenWithOtherSalesWithoutCountersIsInterrupted", .When = kHeld, .Answer = kLost, .Reach = S::rasOpenSent,
   .DeviceRead = true, .Action = A::raAnswerInterrupted, .SeenOtherSales = true},
  {.Name = "AReceiptOfOtherSalesAfterTheProgramsMarkedCancelIsNotSeenInItsOwn", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .OwnCancelConfirmed = true, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Open = true, .Owner = O::oroOther, .Action = A::raHold, .Reason = H::hrReceiptOpen, .KnownNotIssued = true},
  // With the program's mark: its own void, the file goes again.
  {.Name = "AVoidTheProgramMarkedWithNoReceiptSinceGoesAgain", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .OwnCancelConfirmed = true, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0},
   .Action = A::raSendAgain, .KnownNotIssued = true, .Voided = true},
  {.Name = "AVoidCountedThatTheProgramMarkedGoesAgain", .When = kHeld, .Answer = kLost, .Reach = S::rasCloseSent,
   .OwnCancelConfirmed = true, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Action = A::raSendAgain,
   .KnownNotIssued = true, .VoidsTakeDocument = true},
  {.Name = "AReceiptOpenAfterTheProgramsMarkedCancelIsNeverCancelled", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .OwnCancelConfirmed = true, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Open = true, .Owner = O::oroOwn, .Action = A::raHold, .Reason = H::hrReceiptOpen, .KnownNotIssued = false},
  // No receipt since, none open: a journal read that failed may hide a void.
  {.Name = "AFailedJournalReadWithNoReceiptSinceIsAskedAgain", .When = kHeld, .Answer = kLost, .Reach = S::rasSale,
   .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Action = A::raHold, .Reason = H::hrReadAgain,
   .Turn = TFirstReadTurn::frtAskAgain},
  {.Name = "AJournalReadFailedTwiceWithNoReceiptSinceIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Action = A::raAnswerInterrupted,
   .Turn = TFirstReadTurn::frtGivenUp},
  {.Name = "AFailedJournalReadAfterTheProgramsMarkedCancelGoesAgain", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .OwnCancelConfirmed = true, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0},
   .Action = A::raSendAgain, .KnownNotIssued = true, .Turn = TFirstReadTurn::frtAskAgain},
  {.Name = "AFailedJournalReadWithItsOwnReceiptOpenStillCancelsIt", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Open = true, .Owner = O::oroOwn,
   .Action = A::raCancelOwnThenSend, .Turn = TFirstReadTurn::frtAskAgain},

  // --- a close answered with numbers past the attempt's place -------------
  {.Name = "PrintedWithAReceiptNumberPastItsPlaceIsChecked", .When = kReturned, .Answer = kPrinted,
   .Reach = S::rasCloseAnswered, .Counters = true, .Action = A::raHold, .Reason = H::hrOutcomeToCheck,
   .AnsweredReceipt = 2, .AnsweredDocument = 2, .KeepsClosedPastPlace = true},
  {.Name = "PrintedWithADocumentPastItsPlaceIsChecked", .When = kReturned, .Answer = kPrinted,
   .Reach = S::rasCloseAnswered, .Counters = true, .Action = A::raHold, .Reason = H::hrOutcomeToCheck,
   .AnsweredReceipt = 1, .AnsweredDocument = 2, .KeepsClosedPastPlace = true},
  {.Name = "PrintedAtItsPlaceIsPrinted", .When = kReturned, .Answer = kPrinted, .Reach = S::rasCloseAnswered,
   .Counters = true, .Action = A::raAnswerPrinted, .AnsweredReceipt = 1, .AnsweredDocument = 1},
  {.Name = "PrintedAtItsPlaceWithNoDocumentToldIsPrinted", .When = kReturned, .Answer = kPrinted,
   .Reach = S::rasCloseAnswered, .Counters = true, .Action = A::raAnswerPrinted, .AnsweredReceipt = 1,
   .AnsweredDocument = kUnread},
  // Where the register tells no document number, the receipt number
  // alone tells a close past the place, on the same day only.
  {.Name = "PrintedWithAReceiptNumberPastItsPlaceAndNoDocumentToldIsChecked", .When = kReturned,
   .Answer = kPrinted, .Reach = S::rasCloseAnswered, .Counters = true, .Action = A::raHold,
   .Reason = H::hrOutcomeToCheck, .AnsweredReceipt = 2, .AnsweredDocument = kUnread, .KeepsClosedPastPlace = true},
  {.Name = "PrintedOnAnotherDayWithNoDocumentToldIsPrinted", .When = kReturned, .Answer = kPrinted,
   .Reach = S::rasCloseAnswered, .Counters = true, .Action = A::raAnswerPrinted, .AnsweredReceipt = 2,
   .AnsweredDocument = kUnread, .AnsweredDay = 2},
  {.Name = "PrintedWhereItsPlaceIsNotKnownIsPrinted", .When = kReturned, .Answer = kPrinted,
   .Reach = S::rasCloseAnswered, .Counters = true, .Action = A::raAnswerPrinted, .OpenKnown = false,
   .AnsweredReceipt = 2, .AnsweredDocument = 2},
  {.Name = "AClosePastItsPlaceIsNeverPrintedOnTheCountersAlone", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseAnswered, .Counters = true, .DeviceRead = true, .Now = {1, 2, 0},
   .Action = A::raAnswerInterrupted, .ClosedPastPlace = true},
  {.Name = "AClosePastItsPlaceWithAReadGivenUpIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseAnswered, .Counters = true, .DeviceRead = true, .Now = {1, 1, 0},
   .Action = A::raAnswerInterrupted, .Turn = TFirstReadTurn::frtGivenUp, .VoidsTakeDocument = true,
   .ClosedPastPlace = true},
  {.Name = "AClosePastItsPlaceWithTheWholeFileAtItsPlaceIsPrinted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseAnswered, .Counters = true, .DeviceRead = true, .Now = {1, 1, 0},
   .Witness = W::frmWholeFile, .Action = A::raAnswerPrinted, .FirstDocument = 1, .ClosedPastPlace = true},
  {.Name = "AClosePastItsPlaceWithNoReceiptSinceIsNeverSentAgain", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseAnswered, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0},
   .Action = A::raAnswerInterrupted, .ClosedPastPlace = true},
  {.Name = "AFirstReceiptPastItsPlaceThatCannotBeToldIsInterrupted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {1, 2, 0},
   .Action = A::raAnswerInterrupted, .FirstDocument = 2},

  // --- nothing repeats without end: attempts ended with nothing issued ---
  {.Name = "OneAttemptCancelledByTheProgramIsHeldToGoAgain", .When = kReturned, .Answer = kLost, .Reach = S::rasSale,
   .OwnCancelConfirmed = true, .Counters = true, .Action = A::raHold, .Reason = H::hrDeviceState,
   .KnownNotIssued = true, .EmptyAttempts = 1},
  {.Name = "TheSecondAttemptCancelledByTheProgramIsAnsweredNotPrinted", .When = kReturned, .Answer = kLost,
   .Reach = S::rasSale, .OwnCancelConfirmed = true, .Counters = true, .Action = A::raAnswerNotPrinted,
   .KnownNotIssued = true, .EmptyAttempts = 2},
  {.Name = "TheSecondAfterAClosedRefusedIsAnsweredNotPrinted", .When = kReturned, .Answer = kByState,
   .Reach = S::rasCloseRefused, .OwnCancelConfirmed = true, .Counters = true, .Action = A::raAnswerNotPrinted,
   .KnownNotIssued = true, .EmptyAttempts = 2},
  {.Name = "HeldKnownNotIssuedAfterTwoIsAnsweredNotPrintedWithoutTheDevice", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .NotIssuedByFamily = true, .Counters = true, .Action = A::raAnswerNotPrinted,
   .KnownNotIssued = true, .EmptyAttempts = 2},
  {.Name = "HeldAfterTwoWithAReceiptOpenAtTheTillIsAnsweredNotPrinted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .OwnCancelConfirmed = true, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Open = true, .Owner = O::oroOther, .Action = A::raAnswerNotPrinted, .KnownNotIssued = true,
   .EmptyAttempts = 2},
  {.Name = "HeldAfterTwoOnAnotherRegisterIsAnsweredNotPrinted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .OwnCancelConfirmed = true, .Counters = true, .DeviceRead = true,
   .Action = A::raAnswerNotPrinted, .KnownNotIssued = true, .OtherRegister = true, .EmptyAttempts = 2},
  {.Name = "ItsOwnReceiptOpenAfterOneIsCancelledThenAnsweredNotPrinted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Open = true, .Owner = O::oroOwn,
   .Action = A::raCancelOwnThenAnswerNotPrinted, .EmptyAttempts = 1},
  // A cancel for the register's state (the void refused while the paper
  // was out) ends no attempt: after one that ended with nothing issued the
  // file still goes again.
  {.Name = "ItsOwnReceiptVoidedForTheRegistersStateAfterOneIsCancelledThenSent", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Open = true, .Owner = O::oroOwn,
   .Action = A::raCancelOwnThenSend, .EmptyAttempts = 1, .CancelForState = true},
  {.Name = "ItsOwnReceiptOpenWithNoneBeforeIsCancelledThenSent", .When = kHeld, .Answer = kLost, .Reach = S::rasSale,
   .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Open = true, .Owner = O::oroOwn,
   .Action = A::raCancelOwnThenSend},
  {.Name = "NoReceiptMoreNoneOpenWithoutAKnownPlaceAfterOneGoesAgain", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Action = A::raSendAgain,
   .KnownNotIssued = true, .OpenKnown = false, .EmptyAttempts = 1},
  {.Name = "APrintedAttemptIsPrintedWhateverTheCount", .When = kReturned, .Answer = kPrinted,
   .Reach = S::rasCloseAnswered, .Counters = true, .Action = A::raAnswerPrinted, .EmptyAttempts = 1},

  // --- taken up at a start: its close and its place as the journal kept them
  {.Name = "AfterAStopItsCloseRecordedSentAndItsReceiptGoneFromItsPlaceIsTheCashiersVoid", .When = kHeld,
   .Answer = kLost, .Reach = S::rasCloseSent, .AfterStop = true, .Counters = true, .DeviceRead = true,
   .Now = {0, 0, 0}, .Action = A::raAnswerInterrupted},
  {.Name = "AfterAStopItsCloseRecordedSentTheWholeFileAtItsPlaceIsPrinted", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {1, 1, 0},
   .Witness = W::frmWholeFile, .Action = A::raAnswerPrinted, .FirstDocument = 1},
  {.Name = "AfterAStopItsPlaceRecordedAReceiptBeyondItIsNeverTheFiles", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {1, 2, 0},
   .Witness = W::frmWholeFile, .Action = A::raAnswerInterrupted, .FirstDocument = 2},
  {.Name = "AfterAStopItsPlaceNotRecordedTheFirstReceiptIsJudged", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {1, 2, 0},
   .Witness = W::frmWholeFile, .Action = A::raAnswerPrinted, .OpenKnown = false, .FirstDocument = 2},
  {.Name = "AfterAStopItsPlaceRecordedAVoidCountedThereIsTheCashiers", .When = kHeld, .Answer = kLost,
   .Reach = S::rasCloseSent, .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0},
   .Action = A::raAnswerInterrupted, .VoidsTakeDocument = true},
  // The file's own cancel, its last command, went out, its answer lost:
  // its receipt gone with no receipt closed since its place was voided as
  // the file asked, whoever's hand it was (a void the register shows there
  // included): not printed, never sent again. Still open as the program
  // left it (the cancel never carried out): voided by the program, as the
  // file asked, then answered so; another's open (hers) is never voided. A
  // receipt closed since is judged as ever.
  {.Name = "ItsOwnCancelSentItsReceiptGoneIsTheFilesOwnCancel", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Action = A::raAnswerNotPrinted,
   .FileCancelSent = true, .CancelledByTheFile = true},
  {.Name = "ItsOwnCancelSentAVoidAtItsPlaceIsTheFilesOwnCancel", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 1, 0}, .Action = A::raAnswerNotPrinted,
   .Voided = true, .VoidsTakeDocument = true, .FileCancelSent = true, .CancelledByTheFile = true},
  {.Name = "ItsOwnCancelSentAfterAStopItsReceiptGoneIsTheFilesOwnCancel", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .AfterStop = true, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Action = A::raAnswerNotPrinted, .FileCancelSent = true, .CancelledByTheFile = true},
  {.Name = "ItsOwnCancelSentItsReceiptStillOpenIsVoidedAsTheFileAsked", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Open = true, .Owner = O::oroOwn,
   .Action = A::raCancelOwnThenAnswerNotPrinted, .FileCancelSent = true, .CancelledByTheFile = true},
  {.Name = "ItsOwnCancelSentHerReceiptOpenIsNeverVoided", .When = kHeld, .Answer = kLost, .Reach = S::rasSale,
   .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Open = true, .Owner = O::oroOther,
   .Action = A::raAnswerNotPrinted, .FileCancelSent = true, .CancelledByTheFile = true},
  {.Name = "ItsOwnCancelSentHerEmptyReceiptAfterItsSaleIsNeverVoided", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0}, .Open = true, .Owner = O::oroOwn,
   .Action = A::raAnswerNotPrinted, .SaleAnswered = true, .OpenEmpty = true, .FileCancelSent = true,
   .CancelledByTheFile = true},
  {.Name = "ItsOwnCancelSentAndItsCancelConfirmedIsTheFilesOwnCancel", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .OwnCancelConfirmed = true, .Counters = true, .DeviceRead = true, .Now = {0, 0, 0},
   .Action = A::raAnswerNotPrinted, .FileCancelSent = true, .CancelledByTheFile = true},
  {.Name = "ItsOwnCancelSentAReceiptClosedSinceIsJudgedAsEver", .When = kHeld, .Answer = kLost,
   .Reach = S::rasSale, .Counters = true, .DeviceRead = true, .Now = {1, 1, 0}, .Witness = W::frmAnother,
   .Action = A::raAnswerInterrupted, .FirstDocument = 1, .FileCancelSent = true},
};
// clang-format on

TReceiptFacts FactsOf(const Row& ARow) {
  TReceiptFacts facts;
  facts.When = ARow.When;
  facts.Answer = ARow.Answer;
  facts.Reach = ARow.Reach;
  facts.OwnCancelConfirmed = ARow.OwnCancelConfirmed;
  facts.OwnCancelMarked = ARow.OwnCancelConfirmed && !ARow.MarkLost;
  facts.ReceiptGoneAtTill = ARow.GoneAtTill;
  facts.ClosedPastPlace = ARow.ClosedPastPlace;
  facts.SeenOtherSales = ARow.SeenOtherSales;
  facts.SaleAnswered = ARow.SaleAnswered;
  facts.Device.OpenEmpty = ARow.OpenEmpty;
  facts.EmptyAttempts = ARow.EmptyAttempts;
  facts.CancelForState = ARow.CancelForState;
  facts.FileCancelSent = ARow.FileCancelSent;
  if (ARow.AnsweredReceipt > 0)
    facts.Answered = TFiscalLastReceiptInfo{
        kBefore.LastReceiptNumber + ARow.AnsweredReceipt,
        ARow.AnsweredDocument == kUnread ? -1 : kBefore.TotalDocumentCounter + ARow.AnsweredDocument,
        kBefore.LastZReportNumber + ARow.AnsweredDay};
  facts.NotIssuedByFamily = ARow.NotIssuedByFamily;
  facts.AfterStop = ARow.AfterStop;
  facts.OtherRegister = ARow.OtherRegister;
  facts.Device.FileIssuesNoReceipt = ARow.NoReceipt;
  if (ARow.Counters) facts.Before = kBefore;
  facts.DeviceRead = ARow.DeviceRead;
  facts.Device.Now = TFiscalLastReceiptInfo{
      kBefore.LastReceiptNumber + ARow.Now.Receipts,
      ARow.Now.Documents == kUnread ? -1 : kBefore.TotalDocumentCounter + ARow.Now.Documents,
      kBefore.LastZReportNumber + ARow.Now.Z};
  facts.Device.ReceiptOpen = ARow.Open;
  facts.Device.OpenOwner = ARow.Owner;
  facts.Device.First = ARow.Witness;
  facts.Device.FirstDocumentVoided = ARow.Voided;
  facts.OpenKnown = ARow.OpenKnown;
  facts.Device.VoidWithFileSales = ARow.VoidWithSales;
  facts.FirstReadTurn = ARow.Turn;
  facts.Device.VoidsTakeDocument = ARow.VoidsTakeDocument;
  if (ARow.FirstDocument > 0)
    facts.Device.FirstNumbers =
        TFiscalLastReceiptInfo{kBefore.LastReceiptNumber + 1, kBefore.TotalDocumentCounter + ARow.FirstDocument,
                               kBefore.LastZReportNumber};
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
  EXPECT_EQ(decision.ClosedPastPlace, row.KeepsClosedPastPlace);
  EXPECT_EQ(decision.TakenAtTill, row.KeepsTakenAtTill);
  EXPECT_EQ(decision.CutByStop, row.CutByStop);
  EXPECT_EQ(decision.CancelledByTheFile, row.CancelledByTheFile);
  EXPECT_FALSE(decision.Why.isEmpty());
  // Printed from a held-back look names the first receipt closed after the
  // send, never the ones before it nor a later receipt's.
  if (row.When == kHeld && decision.Action == A::raAnswerPrinted) {
    EXPECT_EQ(decision.Numbers.LastReceiptNumber, kBefore.LastReceiptNumber + 1);
    EXPECT_EQ(decision.Numbers.LastZReportNumber, facts.Device.Now.LastZReportNumber);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReceiptOutcomeRule, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// No fact of a held-back receipt whose counters moved leads to cancelling
// the receipt open at the till; it goes again only when nothing of it was
// sent beyond the open (whoever's the first receipt after the send is); it
// is answered printed only when that receipt is the whole file, or, when
// the device cannot tell, after a close that went out with exactly one
// receipt more.
TEST(ReceiptOutcomeRuleSweep, MovedCountersNeverCancelNorResendUnseen) {
  for (int receipts : {1, 2, 3})
    for (int z : {0, 1})
      for (bool open : {false, true})
        for (O owner : {O::oroCannotTell, O::oroOwn, O::oroOther})
          for (W first : {W::frmWholeFile, W::frmFirstSales, W::frmAnother, W::frmCannotTell})
            for (bool afterStop : {false, true})
              for (S reach : {S::rasOpenSent, S::rasOpenAnswered, S::rasSale, S::rasCloseRefused, S::rasCloseSent}) {
                Row row{"", kHeld, kLost, reach, false, false, afterStop, true, true,
                        {receipts, receipts, z}, open, owner, first, A::raHold, H::hrNone, false};
                const TReceiptDecision d = DecideReceiptOutcome(FactsOf(row));
                SCOPED_TRACE(testing::Message() << receipts << " more, z " << z << ", open " << open
                                                << ", first " << static_cast<int>(first) << ", reach "
                                                << static_cast<int>(reach) << ", after stop "
                                                << afterStop);
                EXPECT_NE(d.Action, A::raCancelOwnThenSend);
                // A close refused closed nothing: the counters alone never
                // make it printed.
                const bool closeSent = reach == S::rasCloseSent;
                const bool nothingPastTheOpen = reach <= S::rasOpenAnswered;
                EXPECT_EQ(d.Action == A::raSendAgain, nothingPastTheOpen && !open);
                const bool printable =
                    z == 0 && !nothingPastTheOpen &&
                    (first == W::frmWholeFile ||
                     (first == W::frmCannotTell && closeSent && receipts == 1 && !afterStop));
                EXPECT_EQ(d.Action == A::raAnswerPrinted, printable);
                if (!printable && d.Action != A::raSendAgain && d.Action != A::raHold) {
                  EXPECT_EQ(d.Action, A::raAnswerInterrupted);
                }
              }
}

// Where the attempt's place is not known, no fact of a held-back receipt
// answers it printed once a void of its sales, or a receipt voided right
// after the counters, lies before the first receipt closed after the send.
TEST(ReceiptOutcomeRuleSweep, AVoidOfItsSalesWhereThePlaceIsNotKnownNeverAnswersPrinted) {
  for (bool ofItsSales : {true, false})
    for (int receipts : {1, 2})
      for (bool open : {false, true})
        for (W first : {W::frmWholeFile, W::frmFirstSales, W::frmAnother, W::frmCannotTell})
          for (bool afterStop : {false, true})
            for (S reach : {S::rasSale, S::rasCloseSent, S::rasCloseAnswered})
              for (TFirstReadTurn turn : {TFirstReadTurn::frtDone, TFirstReadTurn::frtAskAgain}) {
                Row row{"", kHeld, kLost, reach, false, false, afterStop, true, true,
                        {receipts, receipts + 1, 0}, open, O::oroCannotTell, first, A::raHold, H::hrNone,
                        false, false, false, !ofItsSales, turn, false, false, ofItsSales};
                const TReceiptDecision d = DecideReceiptOutcome(FactsOf(row));
                SCOPED_TRACE(testing::Message() << (ofItsSales ? "its sales voided, " : "voided after the counters, ")
                                                << receipts << " more, open " << open << ", first "
                                                << static_cast<int>(first) << ", reach " << static_cast<int>(reach)
                                                << ", after stop " << afterStop << ", turn " << static_cast<int>(turn));
                EXPECT_NE(d.Action, A::raAnswerPrinted);
                EXPECT_NE(d.Action, A::raSendAgain);
                EXPECT_NE(d.Action, A::raCancelOwnThenSend);
              }
}

// A void the register shows of the attempt's receipt (its journal at the
// attempt's place, its document counter there where voids take a document,
// a void of the file's sales) without the program's mark is the cashier's
// decision: answered interrupted whatever else the device tells, and never
// sent again nor cancelled. Seen gone at the till, it is never sent again
// nor cancelled either, and interrupted unless a receipt closed since is
// the whole file.
TEST(ReceiptOutcomeRuleSweep, AVoidWithoutTheProgramsMarkIsTheCashiersDecision) {
  enum TVoid { vAtPlace, vCounted, vOfItsSales, vGoneAtTill };
  for (TVoid kind : {vAtPlace, vCounted, vOfItsSales, vGoneAtTill})
    for (int receipts : {0, 1, 2})
      for (bool open : {false, true})
        for (O owner : {O::oroCannotTell, O::oroOwn, O::oroOther})
          for (W first : {W::frmWholeFile, W::frmFirstSales, W::frmAnother, W::frmCannotTell})
            for (bool afterStop : {false, true})
              for (bool notIssuedByFamily : {false, true})
                for (S reach : {S::rasOpenSent, S::rasSale, S::rasCloseSent, S::rasCloseAnswered})
                  for (TFirstReadTurn turn :
                       {TFirstReadTurn::frtDone, TFirstReadTurn::frtAskAgain, TFirstReadTurn::frtGivenUp}) {
                    // A counted void shows only with none open and no
                    // receipt since.
                    if (kind == vCounted && (open || receipts > 0)) continue;
                    Row row{"", kHeld, kLost, reach, false, notIssuedByFamily && kind == vGoneAtTill, afterStop,
                            true, true, {receipts, receipts + 1, 0}, open, owner, first, A::raHold, H::hrNone,
                            false};
                    row.Voided = kind == vAtPlace;
                    row.VoidsTakeDocument = kind == vCounted;
                    row.VoidWithSales = kind == vOfItsSales;
                    row.GoneAtTill = kind == vGoneAtTill;
                    row.Turn = turn;
                    const TReceiptDecision d = DecideReceiptOutcome(FactsOf(row));
                    SCOPED_TRACE(testing::Message() << "void " << kind << ", " << receipts << " more, open " << open
                                                    << ", owner " << static_cast<int>(owner) << ", first "
                                                    << static_cast<int>(first) << ", reach "
                                                    << static_cast<int>(reach) << ", after stop " << afterStop
                                                    << ", turn " << static_cast<int>(turn));
                    EXPECT_NE(d.Action, A::raSendAgain);
                    EXPECT_NE(d.Action, A::raCancelOwnThenSend);
                    EXPECT_FALSE(d.KnownNotIssued);
                    if (kind == vGoneAtTill && receipts > 0 && first == W::frmWholeFile && reach > S::rasOpenSent) {
                      EXPECT_EQ(d.Action, A::raAnswerPrinted);
                    } else if (kind == vGoneAtTill && receipts > 0 && turn == TFirstReadTurn::frtAskAgain &&
                               first == W::frmCannotTell && reach > S::rasOpenSent) {
                      EXPECT_EQ(d.Reason, H::hrReadAgain);
                    } else {
                      EXPECT_EQ(d.Action, A::raAnswerInterrupted);
                    }
                  }
}

// A receipt open holding what the attempt did not send, none closed since
// its send, is held while it stays open (never cancelled); where the
// attempt's own receipt was open (its open answered) it is told taken at
// the till, a mark the held receipt keeps, and with that mark, once the
// receipt open is gone with none closed, the file is answered
// "interrupted", never sent again. Where the open was not answered, or the
// program's own cancel is marked, nothing is told taken.
TEST(ReceiptOutcomeRuleSweep, AReceiptOpenHoldingWhatItDidNotSendIsItsOwnTakenAtTheTill) {
  for (S reach : {S::rasOpenSent, S::rasOpenAnswered, S::rasSale, S::rasCloseRefused, S::rasCloseSent})
    for (bool ownCancel : {false, true})
      for (O owner : {O::oroCannotTell, O::oroOwn, O::oroOther}) {
        SCOPED_TRACE(testing::Message() << "reach " << static_cast<int>(reach) << ", own cancel " << ownCancel
                                        << ", owner " << static_cast<int>(owner));
        Row row{"", kHeld, kLost, reach, ownCancel, false, false, true, true,
                {0, 0, 0}, true, owner, W::frmCannotTell, A::raHold, H::hrNone, false};
        const TReceiptDecision open = DecideReceiptOutcome(FactsOf(row));
        const bool taken = owner == O::oroOther && !ownCancel && reach >= S::rasOpenAnswered;
        EXPECT_EQ(open.TakenAtTill, taken);
        EXPECT_NE(open.Action, A::raSendAgain);
        if (owner == O::oroOther) {
          EXPECT_EQ(open.Action, A::raHold);
          EXPECT_EQ(open.Reason, H::hrReceiptOpen);
        }
        if (!taken) continue;
        // Later: the receipt gone, none closed (voided at the till).
        row.GoneAtTill = true;
        row.Open = false;
        const TReceiptDecision gone = DecideReceiptOutcome(FactsOf(row));
        EXPECT_EQ(gone.Action, A::raAnswerInterrupted);
        EXPECT_FALSE(gone.KnownNotIssued);
      }
}

// Nothing repeats without end: whatever else the facts tell, a file whose
// attempts ended twice with nothing issued is answered not printed (never
// sent a third time), and one that ended once so goes again at most once
// more: a cancel of its own receipt then ends in that answer, never in a
// third send. The count changes nothing else.
TEST(ReceiptOutcomeRuleSweep, NothingIsSentAThirdTime) {
  const S stages[] = {S::rasNothing,     S::rasOpenRefused,  S::rasOpenSent,   S::rasOpenAnswered,
                      S::rasSale,        S::rasCloseRefused, S::rasCloseSent, S::rasCloseAnswered};
  int cancels = 0;
  for (const auto when : {kReturned, kHeld})
    for (const auto answer : {kPrinted, kRefused, kByState, kLost})
      for (const S reach : stages)
        for (int bits = 0; bits < 1 << 5; ++bits)
          for (int receipts : {0, 1})
            for (O owner : {O::oroCannotTell, O::oroOwn, O::oroOther})
              for (W first : {W::frmWholeFile, W::frmCannotTell}) {
                Row row{.When = when, .Answer = answer, .Reach = reach};
                row.OwnCancelConfirmed = (bits & 1) != 0;
                row.NotIssuedByFamily = (bits & 2) != 0;
                row.AfterStop = (bits & 4) != 0;
                row.Counters = true;
                row.DeviceRead = true;
                row.Now = {receipts, receipts, 0};
                row.Open = (bits & 8) != 0;
                row.Owner = owner;
                row.Witness = first;
                row.SeenOtherSales = (bits & 16) != 0;
                SCOPED_TRACE(testing::Message() << "when " << static_cast<int>(when) << ", answer "
                                                << static_cast<int>(answer) << ", reach " << static_cast<int>(reach)
                                                << ", bits " << bits << ", " << receipts << " more, owner "
                                                << static_cast<int>(owner) << ", first " << static_cast<int>(first));
                const TReceiptDecision none = DecideReceiptOutcome(FactsOf(row));
                row.EmptyAttempts = 1;
                const TReceiptDecision once = DecideReceiptOutcome(FactsOf(row));
                EXPECT_NE(none.Action, A::raAnswerNotPrinted);
                EXPECT_NE(none.Action, A::raCancelOwnThenAnswerNotPrinted);
                if (none.Action == A::raCancelOwnThenSend) {
                  ++cancels;
                  EXPECT_EQ(once.Action, A::raCancelOwnThenAnswerNotPrinted);
                  // Unless that cancel is for the register's state.
                  row.CancelForState = true;
                  EXPECT_EQ(DecideReceiptOutcome(FactsOf(row)).Action, A::raCancelOwnThenSend);
                  row.CancelForState = false;
                } else {
                  EXPECT_EQ(once.Action, none.Action);
                  EXPECT_EQ(once.Reason, none.Reason);
                  EXPECT_EQ(once.KnownNotIssued, none.KnownNotIssued);
                }
                for (int count : {2, 3}) {
                  row.EmptyAttempts = count;
                  const TReceiptDecision d = DecideReceiptOutcome(FactsOf(row));
                  EXPECT_EQ(d.Action, A::raAnswerNotPrinted);
                  EXPECT_TRUE(d.KnownNotIssued);
                  EXPECT_FALSE(d.Why.isEmpty());
                }
              }
  EXPECT_GT(cancels, 0);
}

// What the program saw stays seen. Its receipt seen at its place holding
// sales it did not send (kept from an earlier look, or seen by this one
// where its open was answered and its close not carried out), or its
// receipt, open there, gone with no receipt closed since and without the
// program's cancel: the cashier's doing. Never sent again, never cancelled,
// never known not issued; answered printed only where a receipt closed
// since is the whole file.
TEST(ReceiptOutcomeRuleSweep, WhatWasSeenIsNeverSentAgain) {
  enum TSeen { sKept, sOtherSalesNow, sGoneNow };
  int seen = 0;
  for (TSeen kind : {sKept, sOtherSalesNow, sGoneNow})
    for (S reach : {S::rasOpenSent, S::rasOpenAnswered, S::rasSale, S::rasCloseRefused, S::rasCloseSent})
      for (int receipts : {0, 1, 2})
        for (int documents : {0, 1})
          for (bool open : {false, true})
            for (O owner : {O::oroCannotTell, O::oroOwn, O::oroOther})
              for (W first : {W::frmWholeFile, W::frmFirstSales, W::frmAnother, W::frmCannotTell})
                for (bool afterStop : {false, true})
                  for (bool openKnown : {false, true})
                    for (bool voidsTakeDocument : {false, true})
                      for (bool notIssuedByFamily : {false, true}) {
                        const bool itsReceiptWasOpen =
                            reach >= S::rasOpenAnswered &&
                            (reach <= S::rasCloseRefused || (reach == S::rasCloseSent && openKnown));
                        // The look itself must show what is seen.
                        if (kind != sKept && (receipts > 0 || !itsReceiptWasOpen || notIssuedByFamily)) continue;
                        // At its place: no other document since its known open.
                        if (kind == sOtherSalesNow && (!open || owner != O::oroOther || (openKnown && documents > 0)))
                          continue;
                        if (kind == sGoneNow && open) continue;
                        Row row{.When = kHeld, .Answer = kLost, .Reach = reach};
                        row.NotIssuedByFamily = notIssuedByFamily;
                        row.AfterStop = afterStop;
                        row.Counters = true;
                        row.DeviceRead = true;
                        row.Now = {receipts, receipts + documents, 0};
                        row.Open = open;
                        row.Owner = owner;
                        row.Witness = first;
                        row.OpenKnown = openKnown;
                        row.VoidsTakeDocument = voidsTakeDocument;
                        row.SeenOtherSales = kind == sKept;
                        const TReceiptDecision d = DecideReceiptOutcome(FactsOf(row));
                        SCOPED_TRACE(testing::Message() << "seen " << kind << ", reach " << static_cast<int>(reach)
                                                        << ", " << receipts << " more, documents " << documents
                                                        << ", open " << open << ", owner " << static_cast<int>(owner)
                                                        << ", first " << static_cast<int>(first) << ", after stop "
                                                        << afterStop << ", open known " << openKnown);
                        ++seen;
                        EXPECT_NE(d.Action, A::raSendAgain);
                        EXPECT_NE(d.Action, A::raCancelOwnThenSend);
                        EXPECT_NE(d.Action, A::raCancelOwnThenAnswerNotPrinted);
                        EXPECT_FALSE(d.KnownNotIssued);
                        if (d.Action == A::raAnswerPrinted) {
                          EXPECT_GT(receipts, 0);
                          EXPECT_EQ(first, W::frmWholeFile);
                        }
                        if (kind == sGoneNow) {
                          EXPECT_EQ(d.Action, A::raAnswerInterrupted);
                          EXPECT_FALSE(d.CutByStop);
                          EXPECT_FALSE(d.TakenAtTill);
                        }
                        // Held while her receipt stays open, never cancelled.
                        if (kind == sOtherSalesNow) {
                          EXPECT_EQ(d.Action, A::raHold);
                          EXPECT_TRUE(d.TakenAtTill);
                        }
                      }
  EXPECT_GT(seen, 1000);
}

// Taken up at a start, an entry judged with what its journal entry kept:
// with its place recorded after its open, a receipt closed past that place
// is never the file's; with its close recorded sent, a receipt at its place
// is judged by what it holds, and the counters alone never answer it
// printed after a stop. An "interrupted" answer names the stop only where
// the register told nothing of the attempt.
TEST(ReceiptOutcomeRuleSweep, AfterAStopTheRecordedCloseAndPlaceAreJudgedAsSuch) {
  for (bool openKnown : {false, true})
    for (int firstDocument : {1, 2, 3})
      for (int receipts : {1, 2})
        for (W first : {W::frmWholeFile, W::frmFirstSales, W::frmAnother, W::frmCannotTell})
          for (TFirstReadTurn turn : {TFirstReadTurn::frtDone, TFirstReadTurn::frtGivenUp})
            for (bool voidsTakeDocument : {false, true}) {
              Row row{.When = kHeld, .Answer = kLost, .Reach = S::rasCloseSent};
              row.AfterStop = true;
              row.Counters = true;
              row.DeviceRead = true;
              row.Now = {receipts, firstDocument + receipts - 1, 0};
              row.Witness = first;
              row.OpenKnown = openKnown;
              row.FirstDocument = first == W::frmCannotTell ? 0 : firstDocument;
              row.Turn = turn;
              row.VoidsTakeDocument = voidsTakeDocument;
              const TReceiptDecision d = DecideReceiptOutcome(FactsOf(row));
              SCOPED_TRACE(testing::Message() << "open known " << openKnown << ", first document " << firstDocument
                                              << ", " << receipts << " more, first " << static_cast<int>(first)
                                              << ", turn " << static_cast<int>(turn));
              EXPECT_NE(d.Action, A::raSendAgain);
              EXPECT_NE(d.Action, A::raCancelOwnThenSend);
              if (openKnown && firstDocument > 1 && first != W::frmCannotTell) {
                EXPECT_NE(d.Action, A::raAnswerPrinted);
              }
              if (first == W::frmWholeFile && !(openKnown && firstDocument > 1)) {
                EXPECT_EQ(d.Action, A::raAnswerPrinted);
              }
              if (d.Action == A::raAnswerPrinted && first != W::frmWholeFile) {
                // Only a read given up, voids taking a document, one document since its known open.
                EXPECT_EQ(turn, TFirstReadTurn::frtGivenUp);
                EXPECT_TRUE(voidsTakeDocument && openKnown && receipts == 1 && firstDocument == 1);
              }
              if (d.Action == A::raAnswerInterrupted) {
                EXPECT_EQ(d.CutByStop, first == W::frmCannotTell && turn == TFirstReadTurn::frtDone);
              }
            }
}

TEST(ReceiptOutcomeRuleIdentity, SameNameAndContentIsTheSameReceiptUntilAnswered) {
  EXPECT_TRUE(IsSameReceiptUntilAnswered(true, true, true));    // the very file: moved again
  EXPECT_TRUE(IsSameReceiptUntilAnswered(false, true, false));  // touched or dropped again
  EXPECT_FALSE(IsSameReceiptUntilAnswered(false, true, true));  // the next customer's
  EXPECT_FALSE(IsSameReceiptUntilAnswered(false, false, false));
}

TEST(ReceiptRounding, AllowanceGrowsWithThePercentLines) {
  // One line with its own percent discount and two VAT groups under a
  // percent subtotal discount: 0.04.
  EXPECT_EQ(ReceiptRoundingAllowance(1, 2), TCurrency::FromDouble(0.04));
  EXPECT_EQ(ReceiptRoundingAllowance(0, 0), TCurrency::FromDouble(0.01));
}

// A file of three sales: 5.00 "Paine", 2.50 "Lapte", 17.80 "Cafea" with a
// percent discount on its line (25.30 in all, 0.02 of rounding there).
TReceiptFileFigures ThreeSales() {
  TReceiptFileFigures file;
  const TCurrency cent = TCurrency::FromDouble(0.01);
  file.Steps = {{0, TCurrency(), cent},
                {1, TCurrency::FromDouble(5.00), cent},
                {2, TCurrency::FromDouble(7.50), cent},
                {3, TCurrency::FromDouble(25.30), TCurrency::FromDouble(0.02)}};
  file.SaleNames = {QStringLiteral("Pâine albă"), QStringLiteral("Lapte 1,5%"), QStringLiteral("Cafea")};
  return file;
}

TEST(MatchClosedReceipt, JudgesTheReceiptAgainstWhatTheAttemptSent) {
  using M = TFirstReceiptMatch;
  const std::optional<TCurrency> none;
  auto lei = [](double AValue) { return std::optional<TCurrency>(TCurrency::FromDouble(AValue)); };
  struct Case {
    const char* Name;
    std::optional<TCurrency> Amount;
    int Sales;
    QStringList Names;
    int SalesSent;
    M Expected;
  };
  const Case cases[] = {
      // Count and total alone may be a hand receipt's of the same figures.
      {"the whole file's count and total, no name read", lei(25.30), 3, {}, 3, M::frmCannotTell},
      {"the whole file's total, nothing else read", lei(25.30), -1, {}, -1, M::frmCannotTell},
      {"whole file by its names", lei(25.30), -1, {"PAINE ALBA", "LAPTE 1,5%", "CAFEA"}, 3, M::frmWholeFile},
      {"names cut at the line width", lei(25.30), 3, {"PAINE AL", "LAPTE", "CAF"}, 3, M::frmWholeFile},
      {"the first two sales, closed at the till", lei(7.50), 2, {}, 3, M::frmFirstSales},
      {"the first sale, its count not read", lei(5.00), -1, {}, 2, M::frmFirstSales},
      {"the same figures, no sale of it sent", lei(25.30), 3, {}, 0, M::frmAnother},
      {"the same total, its sales never all sent", lei(25.30), -1, {}, 2, M::frmAnother},
      {"more sales than were sent", lei(7.50), 3, {}, 2, M::frmAnother},
      // The program's receipt, more sold on it at the till and closed there.
      {"every sale sent, then one more by name", lei(27.30), 4, {"PAINE ALBA", "LAPTE 1,5%", "CAFEA", "APA"}, 3,
       M::frmFirstSales},
      {"the first sale sent, then another by name", lei(7.00), 2, {"PAINE ALBA", "APA"}, 1, M::frmFirstSales},
      {"the first sale sent, then the file's next by name", lei(7.50), 2, {"PAINE ALBA", "LAPTE 1,5%"}, 1,
       M::frmAnother},
      {"more by name, not beginning with the sales sent", lei(7.00), 2, {"APA", "PAINE ALBA"}, 1, M::frmAnother},
      {"more by name, none sent", lei(7.00), 2, {"PAINE ALBA", "APA"}, 0, M::frmAnother},
      {"the same total, another count", lei(25.30), 2, {}, 3, M::frmAnother},
      {"the same total, another name", lei(25.30), 3, {"PAINE ALBA", "APA", "CAFEA"}, 3, M::frmAnother},
      {"another amount", lei(12.00), -1, {}, 3, M::frmAnother},
      {"within rounding only", lei(25.31), 3, {}, 3, M::frmCannotTell},
      {"no figure", none, 3, {}, 3, M::frmCannotTell},
      {"a figure of 0.00 tells nothing", lei(0.0), -1, {}, 3, M::frmCannotTell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TClosedReceiptRead read;
    read.Amount = c.Amount;
    read.Sales = c.Sales;
    read.SaleNames = c.Names;
    EXPECT_EQ(MatchClosedReceipt(read, ThreeSales(), c.SalesSent), c.Expected);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
