#include "app/services/intake/receipt_start_rule.h"

namespace {

using A = TStartAction;

TStartDecision Do(A AAction, bool ATakeBack = false) { return TStartDecision{AAction, ATakeBack}; }

bool IsSent(TSentReceiptState AState) {
  return AState == TSentReceiptState::srsSent || AState == TSentReceiptState::srsFixable;
}

bool IsDone(TSentReceiptState AState) {
  return AState == TSentReceiptState::srsDoneOk || AState == TSentReceiptState::srsDoneError;
}

// Whether the file under the name is this receipt (its content).
bool HoldsIt(TNameHolder AHolder) {
  return AHolder == TNameHolder::nhThisFile || AHolder == TNameHolder::nhSameReceipt ||
         AHolder == TNameHolder::nhKnownReceipt;
}

}  // namespace

TNameHolder NameHolderOf(const QString& AEntryKey, const std::optional<QString>& AKeyUnderName,
                         const TSentReceiptsJournal& AJournal) {
  if (!AKeyUnderName) return TNameHolder::nhUnread;
  if (*AKeyUnderName == AEntryKey) return TNameHolder::nhThisFile;
  if (FileKeyDigest(*AKeyUnderName) != FileKeyDigest(AEntryKey)) return TNameHolder::nhOther;
  TSentReceipt known;
  return AJournal.TryFind(*AKeyUnderName, known) ? TNameHolder::nhKnownReceipt : TNameHolder::nhSameReceipt;
}

TStartDecision DecideAtStart(const TStartFacts& AFacts) {
  const TStartFacts& f = AFacts;
  const bool sent = IsSent(f.State);
  if (!sent && !IsDone(f.State)) return Do(A::saNothing);
  // Of the answered ones only the newest of a name counts; an outcome
  // recorded while another file held its name is that file's name's.
  if (!sent && (!f.Newest || f.Unanswered)) return Do(A::saNothing);
  const bool printed = f.State == TSentReceiptState::srsDoneOk && f.Printed;

  if (f.Folder != TEntryFolder::efHere) {
    // What would be taken up, written, placed or moved in the folder it was
    // taken from waits for it; answers marked placed stay as they are.
    const bool waits = sent ? !f.Unanswered : !f.Placed && (f.Answered || printed);
    if (!waits) return Do(A::saNothing);
    if (f.Present) {
      if (!f.Holder) return Do(A::saAskHolder);
      if (MakesFolderItsOwn(*f.Holder)) return Do(A::saAdoptFolder);
    }
    return Do(f.Folder == TEntryFolder::efAwayLong ? A::saAnswerInOwnRaspuns : A::saWaitForFolder);
  }

  if (sent) {
    if (f.Present) return Do(A::saTakeUp);
    if (f.Unanswered) return Do(A::saNothing);  // told at the start that found its name taken
    if (!f.Exact) return Do(A::saNoteOlderProgram);
    if (!f.AnswerUnderName) return Do(A::saAskAnswerUnderName);
    if (*f.AnswerUnderName) return Do(A::saRecordNameHoldsAnswer);
    return Do(f.SentTwice ? A::saAnswerNotPrinted : A::saJudgeGone);
  }

  // Answered, or printed and not yet answered.
  if (f.Exact && (f.Answered || f.Placed) && f.Present && !f.Holder) return Do(A::saAskHolder);
  const bool handedOver = f.Present && f.Holder == TNameHolder::nhSameReceipt;
  // Another file under its name now: its answers never take the name.
  if (f.Exact && f.Answered && f.Present && !HoldsIt(*f.Holder)) return Do(A::saDropStagedNameTaken);
  if (f.Exact && f.Placed) {
    // None shown before (its "BonANSWER" answer still staged): a file of its
    // name and content there is this receipt.
    if (!handedOver) return Do(A::saPlaceStaged);
    if (!f.OwnAnswerStaged) return Do(A::saAskOwnAnswerStaged);
    return Do(A::saPlaceStaged, *f.OwnAnswerStaged);
  }
  if (f.Exact && f.Answered) {
    // Staged, never marked placed: none of its answers was shown.
    if (printed) return Do(f.Present ? A::saLeaveToScan : A::saPlaceAndWriteMissing, handedOver);
    return Do(A::saMarkPlacedAndPlace, handedOver);
  }
  if (f.Placed) return Do(A::saNothing);  // an older program's, answered with its file gone
  if (printed && !f.Answered) {
    if (!f.AnswerWritten) return Do(A::saAskAnswerWritten);
    if (*f.AnswerWritten) return Do(A::saMarkShown);
  }
  if (f.Present) return Do(A::saLeaveToScan);
  if (!f.Exact) return Do(A::saNoteOlderProgram);
  if (!printed || f.Answered) return Do(A::saNothing);
  if (!f.AnswerUnderName) return Do(A::saAskAnswerUnderName);
  return Do(*f.AnswerUnderName ? A::saRecordNameHoldsAnswer : A::saAnswerPrinted);
}
