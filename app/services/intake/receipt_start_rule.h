#pragma once
// What a start does with each journal entry the last run left: one rule,
// the facts in and the action out, with no file access, beside the outcome
// rule (receipt_outcome_rule.h). The scan thread gathers an entry's facts
// (its state and marks, what lies under its name where the scan folder's
// path leads, what its answer folders hold), each costly one only when the
// rule asks for it, and does what the rule says. The same rule is asked
// again, at later passes, of an entry that waits for its folder.
//
// The rule in short:
// - an answer the sales program may have read and taken is never written
//   again: once its answers are marked placed, only those still under their
//   staged names take their names;
// - an answer nobody could have seen is not lost: staged and never marked
//   placed, the answers take their names and the missing ones are written
//   from the numbers kept; printed and never answered, its file gone, the
//   receipt is answered once from those numbers;
// - a name that holds another receipt's file, or an answer, is never given
//   this receipt's answers: the entry is recorded unanswered for good, and
//   the shop is told;
// - an entry without this program's exact marks (an older program's, a
//   restored backup of one) gets a history line only;
// - a receipt sent and never answered is asked of the device: from its file
//   while that is in the folder, from the copy kept of it once it is gone;
//   one whose attempts ended twice with nothing issued (each cancelled by
//   the program, confirmed) is never sent again: its file gone, it is
//   answered not printed from the journal alone;
// - a file of its name and content put there before any answer is this
//   receipt (its journal entry takes that file's key);
// - a receipt whose answers or whose file would be written, placed, moved
//   or taken up in the folder it was taken from, while the scan folder's
//   path leads to another folder, waits for it, and nothing goes before it;
//   a file of its name and content where the path leads now makes that
//   folder its own, unless another entry holds that file's key (the same
//   sale taken before is that entry's receipt); once the path has led
//   elsewhere for 60 s it is answered in the program's own "Raspuns"
//   (judged on the device first when its outcome is not known).
#include "app/services/intake/sent_receipts_journal.h"

#include <cstdint>
#include <optional>

// Where the folder an entry's receipt was taken from stands.
enum class TEntryFolder {
  efHere,      // the scan folder's path leads to it (or the entry keeps none)
  efAway,      // the path leads to another folder
  efAwayLong,  // ... and has for kFolderAwayAnswerMs
};

// How long the path may lead to another folder before the receipts taken
// from the one it led to are answered in the program's own "Raspuns".
inline constexpr std::int64_t kFolderAwayAnswerMs = 60000;

// The file under an entry's name where the path leads, told by its key.
enum class TNameHolder {
  nhUnread,         // a file that could not be read (in use, refused)
  nhThisFile,       // the very file (the entry's key)
  nhSameReceipt,    // its name and content, other file times, a key the journal does not know
  nhKnownReceipt,   // its name and content, under a key another entry holds
  nhOther,          // another receipt's file
};

// What the file under the name of the entry of key AEntryKey is, told by
// its key AKeyUnderName (none: it could not be read), AJournal telling
// which keys other entries hold.
TNameHolder NameHolderOf(const QString& AEntryKey, const std::optional<QString>& AKeyUnderName,
                         const TSentReceiptsJournal& AJournal);
// Whether that file, where the path leads now, makes the folder it lies in
// the entry's own (its folder away): its very file, or its name and
// content under a key no other entry holds. One that another entry holds
// is that entry's receipt (the same sale taken before), never this one's.
inline bool MakesFolderItsOwn(TNameHolder AHolder) {
  return AHolder == TNameHolder::nhThisFile || AHolder == TNameHolder::nhSameReceipt;
}

struct TStartFacts {
  TSentReceiptState State = TSentReceiptState::srsSent;
  // The newest entry of its name: of those answered (OK, EROARE) only that
  // one counts.
  bool Newest = true;
  // Its marks are this program's (HasExactMarks).
  bool Exact = false;
  // OK with the numbers of a printed receipt.
  bool Printed = false;
  bool Answered = false;    // ANS
  bool Placed = false;      // PL
  bool Unanswered = false;  // NANS
  // Its attempts ended kEmptyAttemptsAnswered times with nothing issued
  // (NA).
  bool SentTwice = false;
  TEntryFolder Folder = TEntryFolder::efHere;
  // A file lies under its name where the path leads.
  bool Present = false;
  // Asked for as the rule needs them (nullopt: not asked yet).
  // What that file is.
  std::optional<TNameHolder> Holder{};
  // Its "BonANSWER" answer waits under a staged name: none was shown yet.
  std::optional<bool> OwnAnswerStaged{};
  // "BonANSWER" names its receipt, or "BonOK" holds its file.
  std::optional<bool> AnswerWritten{};
  // A file lies under its name in one of its answer folders.
  std::optional<bool> AnswerUnderName{};
};

enum class TStartAction {
  saNothing,
  // A fact to gather first, then the rule asked again.
  saAskHolder,
  saAskOwnAnswerStaged,
  saAskAnswerWritten,
  saAskAnswerUnderName,
  // The scan meets its file (and answers it, or only moves it).
  saLeaveToScan,
  // A history line only: an older program's entry, its file gone.
  saNoteOlderProgram,
  // Its name holds an answer since: recorded unanswered (NANS), the shop
  // told.
  saRecordNameHoldsAnswer,
  // Answered, another file under its name now: the answers a stop left
  // staged are removed, never placed; recorded unanswered, the shop told.
  saDropStagedNameTaken,
  // Marked placed: those still staged take their names, nothing written.
  saPlaceStaged,
  // Answered, never marked placed, no numbers to write the missing ones
  // from: marked placed, then those staged take their names.
  saMarkPlacedAndPlace,
  // Printed, answered, never marked placed, its file gone: those staged
  // take their names, the missing ones written from the numbers kept.
  saPlaceAndWriteMissing,
  // Printed, cut between its first answer and the mark by an older
  // program: marked answered and placed.
  saMarkShown,
  // Printed and never answered, its file gone, its name free: answered once
  // from the numbers kept.
  saAnswerPrinted,
  // Sent and never answered, its file there: asked of the device from it.
  saTakeUp,
  // Sent and never answered, its file gone: judged from its copy.
  saJudgeGone,
  // Sent and never answered, its attempts ended twice with nothing issued,
  // its file gone, its name free: answered not printed from the journal.
  saAnswerNotPrinted,
  // The folder the path leads to holds its file: that folder is its own
  // (the entry keeps it), and the rule is asked again.
  saAdoptFolder,
  // Its folder is away: it waits, and nothing goes before it.
  saWaitForFolder,
  // Its folder away for kFolderAwayAnswerMs: answered in the program's own
  // "Raspuns" (judged on the device first when its outcome is not known).
  saAnswerInOwnRaspuns,
};

struct TStartDecision {
  TStartAction Action = TStartAction::saNothing;
  // A file of its name and content put under the name before any answer is
  // this receipt: its entry takes that file's key (before the action).
  bool TakeBack = false;
  bool operator==(const TStartDecision&) const = default;
};

TStartDecision DecideAtStart(const TStartFacts& AFacts);
