#pragma once
// The one rule of a receipt attempt's dialogue with the register: whose the
// receipt open on the register is, what a refusal means, when the program
// may cancel and when the file may go to the register again. Pure, the
// facts in and the action out, the companion of the intake's outcome rule
// (which judges what a finished or held attempt comes to): the Datecs and
// Daisy devices gather the facts from the register's own answers and do
// what it says, and the driver library's receipt run follows the same rule.
//
// The attempt moves on the register's answers, never on what the program
// sent:
// - a receipt is the attempt's own only from its open's answer. A refused
//   open makes nothing the attempt's: a receipt open after it is the
//   cashier's (never cancelled, nothing of the file goes into it; the file
//   waits until she has closed it, then goes); with none open the refusal
//   is the file's ("failed"), or the register's state (held, sent again
//   once it is ready). After an open left unanswered nothing of the file
//   goes in; an empty receipt at the attempt's place, with nothing closed
//   since, may be cancelled and the file sent again;
// - a refusal, a command left unanswered, or the program's own check of its
//   receipt refusing it, is read, never guessed: the register is read (a
//   receipt open and whose, a receipt closed since the attempt's place)
//   before anything is decided:
//   - the attempt's own receipt still open as the program left it: a
//     refusal for what the command carries is the file's (the program
//     cancels its own receipt, and the file is answered "failed", naming
//     its line, or the payment or close the program added); a refusal for
//     the register's state (paper, the cover, a Z report due) cancels it
//     and holds the file, sent again once the register is ready (a cancel
//     that does not count among the file's attempts); an unanswered command
//     or the program's own check cancels it and sends the file again;
//   - its receipt gone and no receipt closed since its place: the cashier
//     voided it: "interrupted", never sent again, whatever the stage and
//     whether the close was refused; a receipt open then is hers, never
//     closed, cancelled or sold into;
//   - a receipt closed since its place: judged later by the counters and
//     the register's journal (she may have closed the program's receipt
//     whole at the till), never by the counters alone after a refused
//     close;
//   - what cannot be read is judged later: nothing is cancelled;
// - no payment and no close goes out unless the last read shows the
//   attempt's own receipt open.
#include <QString>

#include "app/foundation/fiscal_types.h"

// What the register answered to the last command of the attempt (its open,
// a line of the file, what the program adds to finish the receipt, its
// close).
enum class TDialogueAnswer {
  dlaCarriedOut,         // answered: carried out
  dlaRefusedForContent,  // refused for what the command carries (a line of the file, its buyer's code, the
                         // operator's password, payments short of the total)
  dlaRefusedForState,    // refused for the register's state (paper, the cover, a Z report due)
  dlaUnanswered,         // no sound answer: it may have been carried out or not
  dlaCheckRefused,       // carried out, but the program's own check of the receipt refuses to go on: the
                         // register's figures are not the file's as the program reckons them
};

// What the register showed of a receipt open, read after that answer.
enum class TDialogueOpen {
  dloNotRead,  // not read since that answer
  dloUnread,   // read, but no sound answer, or one that does not tell
  dloNone,     // no receipt open
  dloAttempts, // the attempt's own receipt, open as the program left it: at its place, nothing closed since,
               // no more in it than was sent
  dloAnother,  // a receipt open that is not that one (another place, other sales than were sent)
};

// Whether a receipt closed since the attempt's place, read with it.
enum class TDialogueClosed {
  dlcUnknown,  // not read, or not known
  dlcNone,     // no receipt closed since
  dlcSome,     // at least one receipt closed since
};

struct TDialogueFacts {
  // How far the attempt stands, as the register answered it (the open
  // refused, sent without an answer, answered; the close likewise).
  TReceiptAttemptStage Stage = TReceiptAttemptStage::rasNothing;
  TDialogueAnswer Answer = TDialogueAnswer::dlaCarriedOut;
  TDialogueOpen Open = TDialogueOpen::dloNotRead;
  TDialogueClosed ClosedSincePlace = TDialogueClosed::dlcUnknown;
};

// Whose the receipt open on the register is.
enum class TDialogueWhose {
  dlwNone,     // none is open
  dlwAttempt,  // the attempt's own
  dlwCashier,  // someone's at the till: never cancelled, closed or sold into
  dlwUnknown,  // not known: never cancelled
};

enum class TDialogueNext {
  dlnGoOn,                 // the attempt goes on into its own receipt
  dlnRead,                 // read the register first (a receipt open and whose, one closed since the place)
  dlnPrinted,              // the close carried out: printed
  dlnCancelThenFailed,     // cancel its own receipt, then answer failed: the file's own refusal
  dlnCancelThenHold,       // cancel its own receipt, then hold for the register's state: sent again once ready
  dlnCancelThenSendAgain,  // cancel its own receipt: nothing of the file issued, sent again
  dlnFailed,               // answer failed: nothing of the attempt is open
  dlnHold,                 // nothing of the file issued and nothing of the attempt's open: held (for the
                           // register's state, or until the receipt open at the till is closed), then sent again
  dlnInterrupted,          // the cashier took the attempt's receipt: "interrupted", never sent again
  dlnJudgeLater,           // not known: held, judged from the counters and the register's journal before
                           // anything else goes
};

struct TDialogueAction {
  TDialogueNext Next = TDialogueNext::dlnJudgeLater;
  TDialogueWhose Whose = TDialogueWhose::dlwUnknown;
  // The program may cancel the receipt open: the attempt's own, as read.
  bool MayCancel = false;
  // Nothing of the file is issued: it may go to the register again, once
  // the register is ready and no receipt is open there.
  bool MaySendAgain = false;
  // A payment or the close may go out: the last read shows the attempt's
  // own receipt open.
  bool MayPayOrClose = false;
  // The cancel made here counts among the file's attempts that ended with
  // nothing issued (a cancel for the register's state does not).
  bool CancelCounts = false;
  // For the log (Romanian).
  QString Why;
};

TDialogueAction DecideReceiptDialogue(const TDialogueFacts& AFacts);

// The texts of a receipt taken at the till, said once for every family and
// for the intake.
// "bonul deschis de program a fost inchis sau anulat pe casa inainte ca
// programul sa-l inchida": the attempt's own receipt seen no longer open
// before the program closed or cancelled it.
QString ReceiptGoneAtTillReason();
// "casa arata bonul acestui fisier anulat, iar anularea nu este a
// programului (decizia casierului)": a void the register shows of the
// attempt's receipt that the program did not send.
QString ReceiptVoidAtTillReason();
// "bonul deschis pe casa de marcat nu este cel deschis de program pentru
// acest fisier": a receipt open that the attempt did not open.
QString ReceiptNotTheAttemptsReason();
// "pe casa de marcat este deschis un bon fiscal pe care programul nu l-a
// deschis": a receipt open when the file's open was due.
QString ReceiptOpenAtTillReason();
// "Fișierul își anulează singur bonul (comanda 60, ultima din fișier):
// bonul nu a fost emis și nu se trimite din nou.": the file's own cancel,
// its last command after its first sale, voided its receipt.
QString CancelledByTheFileText();
// A device's message of one of those reasons: the reason as a sentence,
// followed by what became of the file ("Din fisier nu s-a mai trimis
// nimic.").
QString ReceiptTakenAtTillMessage(const QString& AReason, const QString& AAfter);

// The one rule of what a receipt file's attempt is answered, the
// companion of the dialogue rule: wherever the attempt stopped (before
// anything was sent, on a document of its own, finishing or closing its
// receipt, after its own close or cancel, inside the receipt dialogue,
// printed), the facts the attempt gathered in, what it is answered out.
// Pure: a fact not yet read that the answer turns on is asked for
// (fanRead, Read says which), never guessed.
//
// - Printed is printed: a close the register answered, or counters that
//   moved after a close went out, are printed, whatever failed after it;
// - a file the program refused for what it says, before anything of it was
//   sent, is failed; a register that could not be readied, or read before
//   it, holds it, nothing of it issued;
// - a refusal by the register is the file's only once the register showed
//   nothing left open and no receipt closed since the send (one left open
//   may still be closed at the till, one closed there, its cancel's answer
//   lost, is printed), and not after the attempt's own receipt was seen
//   gone at the till (the cashier's act, not the file's content); one
//   whose message names a fault of the register that the user puts right
//   (paper, the cover, a Z report due) is the register's state;
// - the attempt issued nothing only where its open never went out or was
//   refused, or where, cut before its close went out, nothing was left open
//   and no receipt closed since (one closed at the till meanwhile may have
//   been its own; its own cancel, where answered, tells it already; a
//   document of its own, cash or a report, moves no receipt counter and is
//   never told so);
// - a failure that may have left a receipt issued, told by nothing, is
//   answered as not known.

// Where the attempt stopped.
enum class TFileStop {
  fstNotStarted,       // nothing was read or sent: a stop asked before anything
  fstCountersUnread,   // the register's counters before the file could not be read
  fstFileUnread,       // the file could not be read
  fstLinesRefused,     // its lines refused as they were converted or balanced, nothing sent
  fstNotReady,         // the register could not be readied for it; nothing of it went out
  fstSending,          // a command of the file failed outside a receipt dialogue of its own (a document of its
                       // own, a report, cash, a non-fiscal receipt; or before its receipt was opened)
  fstFinishing,        // every command answered, the receipt's read or its payment before the close failed,
                       // outside a receipt dialogue of its own
  fstClosing,          // the program's close of the receipt failed, outside a receipt dialogue of its own
  fstAfterFileClose,   // the file's own close went out, and the attempt failed after it
  fstFileCancelled,    // the file's own cancel, its last command, answered
  fstDialogue,         // the receipt dialogue stopped short of its close's answer: its rule's action
  fstClosed,           // every command answered, the close included
  fstThrown,           // an error thrown inside the attempt stopped it where it stood
};

// A fact read only when the answer turns on it.
enum class TFileRead {
  frdNone,
  frdClosedSince,         // whether a receipt closed since the send
  frdCountersAfter,       // the register's counters, read again
  frdWholeFileClosedSince,  // whether the one receipt closed since is the whole file
};

// Whether a receipt closed since the send, read once the answer turns on it.
enum class TFileClosedSince {
  fcsNotRead,
  fcsNone,          // read: none closed since
  fcsSomeOrUnread,  // read: one closed, or the read failed
};

// The register's counters read again (after a close went out, or to judge
// an attempt), against those below which nothing is the attempt's.
enum class TFileCountersAfter {
  fcaNotRead,
  fcaUnread,    // the read failed
  fcaSame,      // the same last receipt number
  fcaOneMore,   // the same Z period, one receipt more
  fcaOther,     // another last receipt number (more than one more, or another period)
};

// A yes or no read only when the answer turns on it.
enum class TFileAsk {
  fakNotRead,
  fakYes,
  fakNo,
};

struct TFileOutcomeFacts {
  TFileStop Stop = TFileStop::fstNotStarted;
  // How far the receipt got, as the register answered it.
  TReceiptAttemptStage Stage = TReceiptAttemptStage::rasNothing;
  // The program's own refusal of what the file says (not a read of the
  // register that failed, nor a stop asked).
  bool ProgramRefused = false;
  // The register refused the command that stopped the attempt with its own
  // error (finishing: the payment of the rest).
  bool RegisterRefused = false;
  // The register refused the attempt's open before any command of the file
  // was carried out.
  bool OpenRefused = false;
  // The file's own close answered by the register.
  bool FileCloseAnswered = false;
  // The file's own cancel went out, answered or not.
  bool FileCancelSent = false;
  // The program's own cancel of its receipt, sent before its close, was
  // answered with none open after it.
  bool OwnCancelConfirmed = false;
  // The attempt's own receipt was seen no longer open before the program
  // closed or cancelled it.
  bool GoneAtTill = false;
  // A status read after the failure showed nothing open.
  bool LeftNothingOpen = false;
  TFileClosedSince ClosedSince = TFileClosedSince::fcsNotRead;
  TFileCountersAfter CountersAfter = TFileCountersAfter::fcaNotRead;
  // Inside the dialogue: its rule's action, what the read showed open, and
  // whether the cancel it called for left nothing open.
  TDialogueNext DialogueNext = TDialogueNext::dlnJudgeLater;
  TDialogueWhose DialogueWhose = TDialogueWhose::dlwUnknown;
  TDialogueOpen DialogueOpen = TDialogueOpen::dloNotRead;
  bool CancelCleared = false;
  // The last receipt closed, as the read showed it, is the attempt's whole
  // receipt at its place.
  bool LastClosedIsWholeFile = false;
  // After a refusal of a line into the attempt's receipt: the one receipt
  // closed since is the whole file (the cashier's, rung at the till).
  TFileAsk WholeFileClosedSince = TFileAsk::fakNotRead;
  // The answer's message names a fault of the register that the user puts
  // right (paper, the cover, a Z report due, ...): told once the answer's
  // message is made, for a refusal the file's.
  bool MessageNamesAFault = false;
};

enum class TFileAnswer {
  fanRead,                 // read the fact Read names first
  fanPrinted,              // printed: its close answered, the numbers of its place or the counters after it
  fanPrintedByCounters,    // printed: the counters moved after a close went out (its answer lost, or a failure
                           // after it): the first receipt after the send
  fanFailed,               // the file's own failure: answered failed
  fanFailedNothingIssued,  // the file's own failure, nothing of it issued
  fanHeldNothingIssued,    // nothing of it issued: held, sent again once the register is ready
  fanHeldForState,         // its own receipt cancelled for the register's state: held, that cancel not counted
  fanHeldNothingIssuedForState,  // the same, and nothing of it issued
  fanCheckRefused,         // its own receipt cancelled after the program's own check refused it
  fanHeld,                 // held, what it holds judged later
  fanNotKnown,             // the register may have issued it: never answered failed, never sent again unseen
};

// What the answer says beside its flags.
enum class TFileSays {
  fsyNothing,
  fsyOpenAtTheTill,      // a receipt open at the till holds the file back
  fsyCancelledByTheFile, // the file cancelled its own receipt
};

struct TFileOutcome {
  TFileAnswer Answer = TFileAnswer::fanNotKnown;
  TFileRead Read = TFileRead::frdNone;
  // The flags of the answer, as the intake reads them.
  bool Printed = false;
  bool NotIssued = false;
  bool OutcomeUnknown = false;
  bool RefusedForContent = false;
  bool CancelForRegisterState = false;
  bool TakesCheckRefusal = false;
  // The read inside the dialogue showed none open: told as nothing left.
  bool TellsNoneOpen = false;
  // The attempt's own receipt is taken as seen gone at the till.
  bool SeenGoneAtTill = false;
  TFileSays Says = TFileSays::fsyNothing;
  // For the log (Romanian); a printed answer logs it.
  QString Why;
};

TFileOutcome DecideReceiptFileOutcome(const TFileOutcomeFacts& AFacts);
