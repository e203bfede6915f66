#pragma once
// What becomes of a receipt file the intake sent to the device: one rule,
// the facts in and the action out, with no device or file access. The scan
// thread gathers the facts (what the device answered, how far the attempt
// got, the counters before the send and now, what the device tells of an
// open receipt and of its last closed one) and does what the rule says;
// the device families only feed it facts.
//
// The rule in short:
// - a held-back receipt is judged only on the register it was sent to: on
//   another it is answered interrupted, never sent again;
// - printed is printed: an attempt that may have closed the receipt is
//   never answered failed and never sent again unseen; a close answered
//   with numbers past the attempt's own place among the register's
//   documents is not the attempt's close: the file is an outcome to check,
//   and never answered printed on the counters alone;
// - a void the program did not send is the cashier's decision: the file is
//   answered "interrupted" and never sent again. The program's own cancel
//   counts only once its mark is in the intake's journal (saved after the
//   register answered the cancel and a status showed no receipt open,
//   before anything else went to the register); a cancel left unanswered,
//   or one whose mark could not be saved, leaves the void's author unknown.
//   The cashier's are: the attempt's own receipt seen gone at the till
//   before the program closed or cancelled it, a void at the attempt's
//   place the register shows (its journal, or, where voids take a document
//   number, its document counter at the place with no receipt more and
//   none open), a void of the file's sales, an empty receipt at the place
//   where the attempt's own held a sale the register answered (hers,
//   opened after her void); whatever else was sent, and also when nothing
//   beyond the open was. Where no receipt closed since
//   the send, a read of the register's journal that failed is asked again
//   before the file goes, and one that failed twice ends in "interrupted";
// - a receipt known not issued (nothing reached the device, or the
//   program's own cancel was confirmed and marked before the close went
//   out) is sent again when the device is ready, whatever its counters did;
// - otherwise the counters first (those read before the send, raised to
//   just below the attempt's own receipt where the register told its
//   numbers at the open): no receipt more since the send, a receipt open
//   now may be the program's own and is cancelled before the file goes
//   again; one receipt more or several, a receipt open now is not the
//   attempt's and is never cancelled;
// - a file goes to the device again only on a fact that nothing of it is on
//   a fiscal receipt, never on a judgement of whose receipt the device
//   shows: nothing reached the device, the attempt got no further than its
//   open, the program's own cancel was confirmed and marked before the
//   close went out, no receipt closed since the send and none open (or the
//   open one the program's own, its cancel confirmed) where its receipt is
//   not known to have been open at its place (its place known and its
//   receipt gone without the program's cancel is the cashier's void,
//   whatever the stage), or the register's journal shows the attempt's
//   receipt voided by the program's own cancel. Where a void leaves no trace (no document number, nothing in
//   the register's journal, nothing seen by the attempt) nothing tells it
//   from no void at all;
// - else the first receipt closed after the send (the attempt's, if it
//   issued one) is judged against what the attempt sent: the whole file is
//   printed, anything else is "interrupted"; where the attempt's place
//   among the register's documents is known, a first receipt past it is
//   never the file's. When the device cannot tell, only a close that went
//   out with exactly one receipt more, while the device was watched, is
//   printed; a read of the journal that failed is asked again first, and
//   one that failed twice in a row ends in "interrupted", unless the
//   register gives voids a document number and exactly one document, a
//   receipt, came after the attempt's open.
// - nothing repeats without end: a file whose attempts ended twice with
//   nothing issued, each confirmed (the program's own cancel of its receipt
//   answered, no receipt closed since that attempt's place; a cancel after
//   a refusal for the register's state does not count), is never sent a
//   third time, however it would go again: it is answered not printed;
// - what the program saw stays seen: its receipt seen at its place holding
//   sales it did not send, or gone there without its cancel, is the
//   cashier's doing, and the file never goes again.
//
// Whether a file met in the folder is a receipt already taken:
// IsSameReceiptUntilAnswered.
#include "app/foundation/fiscal_device_intf.h"

#include <QString>

#include <optional>

// What the device said when the attempt returned.
enum class TReceiptDeviceAnswer {
  rdaPrinted,         // the receipt (or a report-only file) was carried out
  rdaRefused,         // refused for the file's own content
  rdaRefusedByState,  // refused by the device's state (paper, cover, Z needed, link)
  rdaUnknown,         // an answer was lost: the device may have issued it
};

// When the rule is asked.
enum class TReceiptJudgement {
  rjAttemptReturned,  // the device call has just returned
  rjHeldBack,         // a held-back receipt, looked at again (running or after a stop)
};

// Where the read of the first receipt closed after the send stands, as the
// intake keeps it across looks: a read left unanswered or refused is asked
// again at the next look, and the second such read in a row (the status
// answered around each) gives it up; a refusal while a receipt is open at
// the till tells nothing yet and is asked again while it stays open. A read
// answered stands (a copy that cannot be parsed, or a register that serves
// no copies: the counters decide).
enum class TFirstReadTurn {
  frtDone,      // what was read stands
  frtAskAgain,  // asked again at the next look
  frtGivenUp,   // failed twice in a row: "interrupted", or printed on the document counter
};

struct TReceiptFacts {
  TReceiptJudgement When = TReceiptJudgement::rjAttemptReturned;
  // The attempt.
  TReceiptDeviceAnswer Answer = TReceiptDeviceAnswer::rdaUnknown;  // rjAttemptReturned only
  TReceiptAttemptStage Reach = TReceiptAttemptStage::rasCloseSent;
  // The program's own cancel of the attempt's receipt was answered and a
  // status then showed no receipt open (the family's clean-up, or the
  // intake's own cancel). It counts only with its mark in the journal
  // (OwnCancelMarked); without it the void's author is unknown.
  bool OwnCancelConfirmed = false;
  // The journal holds the mark of the program's own cancel for this
  // attempt, saved once the cancel was confirmed and before anything else
  // went to the register (an entry without it, an older build's included,
  // has none). Only the mark makes a void of the attempt's receipt the
  // program's own.
  bool OwnCancelMarked = false;
  // The attempt's own receipt was seen no longer open before the program
  // sent a close or a cancel of it: someone at the till closed or voided it
  // (TFiscalReceiptProcessInfo::ReceiptGoneAtTill, kept for a held receipt).
  bool ReceiptGoneAtTill = false;
  // rjAttemptReturned, rdaPrinted: the numbers the attempt answered with
  // (its receipt number, document counter and the Z of the open day, as
  // TFiscalReceiptProcessInfo gives them), where a fiscal receipt was
  // printed. Compared with the attempt's place (OpenKnown, Before).
  std::optional<TFiscalLastReceiptInfo> Answered;
  // rjHeldBack: the attempt's close answered with numbers past its place
  // (kept from TReceiptDecision::ClosedPastPlace): the close was not the
  // attempt's receipt's, and the counters alone never answer it printed.
  bool ClosedPastPlace = false;
  // The family told the attempt issued nothing (its own readiness checks,
  // or a refused open).
  bool NotIssuedByFamily = false;
  // A look at the register saw the attempt's receipt at its place, no
  // receipt closed since, holding sales the attempt did not send (kept
  // from TReceiptDecision::TakenAtTill): the cashier's doing. Never sent
  // again; held while a receipt stays open with no receipt closed since.
  bool SeenOtherSales = false;
  // The attempt's own receipt held a sale the register answered (kept in
  // the journal as it happened): a receipt at its place holding nothing,
  // no receipt closed since, is not the attempt's but one opened after its
  // own was voided at the till.
  bool SaleAnswered = false;
  // The file's own cancel (60), its last command after its first sale,
  // went out to the register (kept with the held receipt): its receipt
  // gone with no receipt closed since its place was voided as the file
  // asked, whoever's hand it was (answered not printed, CancelledByTheFile,
  // never sent again); its receipt still open as the program left it is
  // voided by the program, as the file asked, and answered so.
  bool FileCancelSent = false;
  // How many of the file's attempts ended with nothing issued, each
  // confirmed by the program's own cancel answered with no receipt closed
  // since its place (a cancel after a refusal for the register's state not
  // counted): the attempt judged here included, where it ended so. At
  // kEmptyAttemptsAnswered the file goes no more: each of them confirmed
  // that nothing of it was issued, so it is answered not printed whatever
  // else the facts tell.
  int EmptyAttempts = 0;
  // rjHeldBack: the attempt's own receipt, left open, is to be voided for
  // the register's state (the attempt was refused for it, or the register
  // refused the void for it: a void prints, the paper was out). That cancel
  // ends no attempt of the file's: the file goes again whatever
  // EmptyAttempts says.
  bool CancelForState = false;
  // Taken up at a start from the journal: nobody watched the device since.
  bool AfterStop = false;
  // Sent to another register than the one connected now (rjHeldBack): this
  // register's counters and open receipt say nothing of it.
  bool OtherRegister = false;
  // The counters below which nothing is the attempt's: read just before the
  // send, raised by the attempt's own open where the register told its
  // numbers (ReceiptCountersBefore). None: the device keeps none.
  std::optional<TFiscalLastReceiptInfo> Before;
  // Where the attempt's own receipt stands among the register's documents
  // is known (its numbers told at the open, or its open right after the
  // counters): its place is then the document right after Before. Only then
  // do the journal's void of the first document after it, the document
  // counter at it and numbers past it tell anything of the attempt's
  // receipt; a void of the file's sales (TLastReceiptFacts::
  // VoidWithFileSales) tells it either way.
  bool OpenKnown = false;
  // The device now (rjHeldBack): whether it could be read, and what it told.
  bool DeviceRead = false;
  TLastReceiptFacts Device;
  // Where the read of the first receipt after the send stands.
  TFirstReadTurn FirstReadTurn = TFirstReadTurn::frtDone;
};

// The attempts of a file that may end with nothing issued: at this many it
// is never sent again.
inline constexpr int kEmptyAttemptsAnswered = 2;

enum class TReceiptAction {
  raAnswerPrinted,      // answered printed, with Numbers (rjHeldBack) or the device's own
  raSendAgain,          // the file goes to the device again
  raCancelOwnThenSend,  // the program's own receipt is open: cancel it, then send again
  raHold,               // kept back; Reason says why
  raAnswerInterrupted,  // answered "interrupted", never sent again
  raAnswerFailed,       // answered failed; the queue goes on
  // Its attempts ended kEmptyAttemptsAnswered times with nothing issued:
  // answered not printed, never sent a third time; the queue goes on.
  raAnswerNotPrinted,
  // The program's own receipt is open; cancelled, it is the attempt that
  // makes kEmptyAttemptsAnswered: cancel it, then answer not printed.
  raCancelOwnThenAnswerNotPrinted,
};

enum class THoldReason {
  hrNone,
  hrDeviceState,     // the device's state refused it: sent again once the device is ready
  hrOutcomeToCheck,  // the device may have issued it: asked again before anything else goes
  hrDeviceSilent,    // the device cannot be read now
  hrReceiptOpen,     // a receipt that is not the attempt's is open at the till
  hrReadAgain,       // the register's journal read failed: asked again at the next look
};


struct TReceiptDecision {
  TReceiptAction Action = TReceiptAction::raHold;
  THoldReason Reason = THoldReason::hrNone;
  // The attempt is known not to have issued the receipt (kept in the
  // journal, so that a restart sends it again too).
  bool KnownNotIssued = false;
  // rjAttemptReturned: the close answered with numbers past the attempt's
  // place (kept with the held receipt, so that its checks, a start's too,
  // never answer it printed on the counters alone).
  bool ClosedPastPlace = false;
  // rjHeldBack: the device shows the attempt's own receipt, open once its
  // open was answered, taken at the till: no receipt closed since, and the
  // receipt open holds what the attempt did not send (its own sold on, or
  // another opened after its own was voided there). Kept with the held
  // receipt (its mark of a receipt gone at the till), so that, whatever
  // becomes of that receipt, the file is never sent again.
  bool TakenAtTill = false;
  // raAnswerInterrupted: the register tells nothing of what became of the
  // attempt, cut by a stop of the program (a kill, a crash, a power cut):
  // the answer says so, as for any receipt a stop cut. Otherwise Why names
  // what the program saw.
  bool CutByStop = false;
  // raAnswerNotPrinted, raCancelOwnThenAnswerNotPrinted: the file's own
  // cancel voided its receipt, as it asked (TReceiptFacts::FileCancelSent):
  // the answer says so rather than the attempts that ended empty.
  bool CancelledByTheFile = false;
  // raAnswerPrinted from a held-back judgement: the numbers of the receipt
  // that is the file's.
  TFiscalLastReceiptInfo Numbers;
  // For the log: why (in Romanian, as the history shows it).
  QString Why;
};

// Whether a failed attempt is known not to have issued its receipt.
bool AttemptKnownNotIssued(const TReceiptFacts& AFacts);

TReceiptDecision DecideReceiptOutcome(const TReceiptFacts& AFacts);

// Whether a file met in the scan folder is a receipt the journal holds: its
// exact key (name, size, times and content) is always that receipt; the same
// name and content digest is that receipt only until the first answer for it
// was written (touched, renamed over or dropped again while its outcome was
// still open). From then on, the same name and content is a new receipt.
bool IsSameReceiptUntilAnswered(bool AExactKey, bool ASameNameAndContent, bool AAnswered);
