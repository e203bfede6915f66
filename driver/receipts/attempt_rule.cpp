#include "driver/receipts/attempt_rule.h"

namespace AttemptRule {

namespace {

Decision Leave(Verdict verdict) { return Decision{Action::LeaveAlone, verdict}; }
Decision Cancel(Verdict verdict) { return Decision{Action::CancelOwn, verdict}; }

// Its own receipt is no longer the one open: closed or voided at the till.
Decision Gone(const Facts& facts) {
  return Leave(facts.closedSincePlace ? Verdict::ClosedSincePlace : Verdict::GoneAtTill);
}

// Its own receipt, open at its place: cancelled, told by why the command
// failed.
Decision CancelAfter(const Facts& facts) {
  if (facts.forState) return Cancel(Verdict::HeldForState);
  return Cancel(facts.answer == Answer::Refused ? Verdict::FailedForContent : Verdict::NotIssued);
}

Decision AfterOpen(const Facts& facts) {
  switch (facts.answer) {
    case Answer::Refused:
    case Answer::NotSent:
      switch (facts.seen) {
        case Seen::Unread:
          // Not read: a receipt open at the till may be why it was
          // refused. Held, never the file's refusal unread.
          return Leave(Verdict::HeldForState);
        case Seen::NoneOpen:
          // Nothing opened: the refusal stands, the file's or the state's.
          if (facts.answer == Answer::NotSent || facts.forState) return Leave(Verdict::HeldForState);
          return Leave(Verdict::OpenRefused);
        default:
          // A receipt its open never made is the cashier's.
          return Leave(Verdict::CashierReceiptOpen);
      }
    default:
      // An open left without an answer: nothing goes into what it may have
      // opened; the caller reads the register later.
      return Leave(Verdict::Unknown);
  }
}

Decision AfterCommand(const Facts& facts) {
  switch (facts.seen) {
    case Seen::Unread:
      return Leave(Verdict::Unknown);
    case Seen::NoneOpen:
    case Seen::OpenAnother:
      return Gone(facts);
    case Seen::OpenWithOthers:
      return Leave(Verdict::SoldOnAtTill);
    case Seen::OpenAsLeft:
      // Open at its place as it was left: a close whose answer was lost
      // did not close it either.
      return CancelAfter(facts);
    case Seen::OpenOtherFigures:
      // Where the register answered (or the command never went), the
      // receipt at the place is the attempt's, however the register counts
      // it; after a lost answer it may hold a receipt of the cashier's.
      if (facts.answer == Answer::Unanswered) return Leave(Verdict::Unknown);
      return CancelAfter(facts);
  }
  return Leave(Verdict::Unknown);
}

Decision AfterCloseCheck(const Facts& facts) {
  switch (facts.seen) {
    case Seen::Unread:
      return Leave(Verdict::Unknown);
    case Seen::NoneOpen:
    case Seen::OpenAnother:
      return Gone(facts);
    case Seen::OpenWithOthers:
      return Leave(Verdict::SoldOnAtTill);
    case Seen::OpenAsLeft:
    case Seen::OpenOtherFigures:
      // Its own receipt, at its place and holding nothing it did not send,
      // but not all it sent as the register tells it: never closed so.
      return Cancel(Verdict::OwnCheckRefused);
  }
  return Leave(Verdict::Unknown);
}

}  // namespace

Decision Decide(const Facts& facts) {
  switch (facts.step) {
    case Step::Open:
      return AfterOpen(facts);
    case Step::Line:
    case Step::Close:
      return AfterCommand(facts);
    case Step::CloseCheck:
      return AfterCloseCheck(facts);
  }
  return Leave(Verdict::Unknown);
}

const char* Name(Step step) {
  switch (step) {
    case Step::Open: return "open";
    case Step::Line: return "line";
    case Step::Close: return "close";
    case Step::CloseCheck: return "close check";
  }
  return "?";
}

const char* Name(Answer answer) {
  switch (answer) {
    case Answer::Refused: return "refused";
    case Answer::Unanswered: return "unanswered";
    case Answer::NotSent: return "not sent";
    case Answer::Checked: return "checked";
  }
  return "?";
}

const char* Name(Seen seen) {
  switch (seen) {
    case Seen::Unread: return "unread";
    case Seen::NoneOpen: return "none open";
    case Seen::OpenAsLeft: return "open as left";
    case Seen::OpenOtherFigures: return "open, other figures";
    case Seen::OpenWithOthers: return "open, with others' sales";
    case Seen::OpenAnother: return "open, another's";
  }
  return "?";
}

const char* Name(Verdict verdict) {
  switch (verdict) {
    case Verdict::Unknown: return "unknown";
    case Verdict::FailedForContent: return "failed for content";
    case Verdict::HeldForState: return "held for state";
    case Verdict::NotIssued: return "not issued";
    case Verdict::OwnCheckRefused: return "own check refused";
    case Verdict::OpenRefused: return "open refused";
    case Verdict::CashierReceiptOpen: return "cashier's receipt open";
    case Verdict::GoneAtTill: return "gone at the till";
    case Verdict::ClosedSincePlace: return "closed since the place";
    case Verdict::SoldOnAtTill: return "sold on at the till";
  }
  return "?";
}

}  // namespace AttemptRule
