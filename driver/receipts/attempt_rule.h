#pragma once
// What a fiscal receipt's run does once one of its commands failed, or its
// own check before the close refused the receipt open: one pure rule, the
// facts the register gave in, the action and what the run tells out.
//
// The run moves on the register's answers, never on what it sent: its
// receipt is its own from its open's answer, and its place (the counters)
// is read right after that answer while the receipt is open. A failure is
// read, never guessed: the register's status, its counters and the receipt
// open tell what became of the attempt.
//   - its receipt open as the run left it: a refusal is the file's (a line,
//     a payment or close the register refused); the run cancels its own
//     receipt and the file is answered failed, unless the register's state
//     refused it (paper, a Z needed), which holds the file; a command left
//     without an answer (the close included: it did not close it) cancels
//     it too, and the file goes again;
//   - its receipt gone and no receipt closed since its place: the cashier
//     voided it; a receipt open now is hers, never touched;
//   - a receipt closed since its place: what was closed is for the journal
//     to tell (she may have closed the file's own receipt whole);
//   - a refused open: a receipt open then is the cashier's, never the
//     attempt's; with none open the open's refusal stands; unread, the
//     file is held (a receipt of hers may be why).
// A receipt holding sales the run did not send, or more in a VAT group
// than what it sent can have put there, is never cancelled. Nothing goes
// after a read that shows no receipt open.
#include <string>

namespace AttemptRule {

// What failed.
enum class Step {
  Open,        // the receipt's open (or the buyer's code, which opens it)
  Line,        // a command inside the receipt after its open: a sale, a
               // text, a subtotal, a payment; or the reads of its place
  Close,       // the receipt's close
  CloseCheck,  // the reads right before the close showed other than all it sent
};

// How the register answered it.
enum class Answer {
  Refused,     // an error acknowledgement with a code
  Unanswered,  // no usable answer (time-out, garbled, NACK or RETRY, the
               // link down): it may or may not have been carried out
  NotSent,     // never sent: the register was not ready for it
  Checked,     // CloseCheck: the run's own reads
};

// What the register showed when read after it (status, counters, and the
// receipt open as far as it tells it).
enum class Seen {
  Unread,            // a read failed, or the attempt's place is not known
  NoneOpen,          // no fiscal receipt open
  OpenAsLeft,        // open at the attempt's place, holding what the run
                     // sent as one of its commands left it
  OpenOtherFigures,  // open at the place, holding every sale the register
                     // accepted of it and nothing more, no more in any group
                     // than sent can have put there, yet as none of the
                     // commands sent left it (the register reckons
                     // otherwise, or tells its figures otherwise)
  OpenWithOthers,    // open at the place, with more sales than sent or more
                     // in a group than sent can have put there (sold on at
                     // the till)
  OpenAnother,       // open, but not the attempt's: a receipt or document
                     // issued since its place, or it lacks sales the
                     // register accepted of the attempt (the attempt's voided
                     // and another opened)
};

struct Facts {
  Step step = Step::Line;
  Answer answer = Answer::Unanswered;
  // The register's state (a fatal status flag: paper, a Z needed, ...)
  // refused the command or kept it from going.
  bool forState = false;
  Seen seen = Seen::Unread;
  // The receipt number moved since the attempt's place.
  bool closedSincePlace = false;
};

enum class Action {
  LeaveAlone,  // nothing more goes to the register
  CancelOwn,   // the run cancels its own receipt
};

// What the run tells of the attempt.
enum class Verdict {
  Unknown,             // the register did not tell: the caller reads it later
  FailedForContent,    // refused for the file's own content; own receipt cancelled
  HeldForState,        // refused or kept back by the register's state (with
                       // CancelOwn its own receipt cancelled, a cancel that
                       // counts toward no bound)
  NotIssued,           // a command without an answer, or never sent; own
                       // receipt cancelled
  OwnCheckRefused,     // the register's figures differ from what was sent;
                       // own receipt cancelled
  OpenRefused,         // the open refused for the file, none open: nothing issued
  CashierReceiptOpen,  // a receipt of the cashier's is open (after a refused
                       // open, or after her void of the attempt's)
  GoneAtTill,          // its receipt voided at the till: the cashier's decision
  ClosedSincePlace,    // a receipt closed since its place: for the journal to tell
  SoldOnAtTill,        // its receipt holds what it did not send: never sent again
};

struct Decision {
  Action action = Action::LeaveAlone;
  Verdict verdict = Verdict::Unknown;
};

Decision Decide(const Facts& facts);

// Names for logs and test tables.
const char* Name(Step step);
const char* Name(Answer answer);
const char* Name(Seen seen);
const char* Name(Verdict verdict);

}  // namespace AttemptRule
