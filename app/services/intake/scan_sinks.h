#pragma once
// Where the receipt intake reports to the user: history lines (the main
// window's history panel) and toasts. The folder-scan thread and the
// post-processing of a receipt call these from the scan thread; the main
// window's implementations queue each call to the main thread without
// waiting, in the order of the calls. Tests record them.
#include <QString>

#include <functional>
#include <memory>

// Level of a history line.
enum class TLogLevel { llOK, llInfo, llError };

// A history line as a procedure: message, level, attachment (a file's text
// or empty). The local HTTP API takes its log sink in this form.
using TLogProc = std::function<void(const QString& S, TLogLevel ALevel, const QString& AAttachment)>;

// The history sink.
class IHistorySink {
 public:
  virtual ~IHistorySink() = default;
  // One history line. AAttachment carries a file's text or is empty. Must
  // not block and must not raise.
  virtual void Log(const QString& S, TLogLevel ALevel, const QString& AAttachment) = 0;
};
using IHistorySinkPtr = std::shared_ptr<IHistorySink>;

// A history sink over a TLogProc (an empty procedure drops every line).
IHistorySinkPtr MakeHistorySink(TLogProc AProc);

// The toast sink.
class IToastSink {
 public:
  virtual ~IToastSink() = default;
  // One toast: AFileName (the receipt's file name, may be empty), ATitle,
  // AText (the body), ASeverity (2 = error, as the toast notifier reads it)
  // and the display time in milliseconds. Must not block and must not raise.
  virtual void Show(const QString& AFileName, const QString& ATitle, const QString& AText,
                    int ASeverity, int ADisplayTimeMs) = 0;
};
using IToastSinkPtr = std::shared_ptr<IToastSink>;

// What the intake does now, as the main page shows it, with the reason in
// the user's words.
enum class TIntakeState {
  isTaking,     // files are taken as they come; the reason, when there is
                // one, tells what the shop should still see to: answered
                // files that cannot leave the scan folder, and what to do
  isNotTaking,  // no file is taken: the scan folder's path leads to a folder
                // the scan may never read, or nowhere
  isHeld,       // no new file is taken: a receipt waits (for the folder it
                // was taken from, for the register, for a person)
};

// What holds the queue.
enum class TIntakeCause {
  icNone,
  icFolderRefused,       // the scan folder's path leads to a folder the scan may never read
  icFolderMissing,       // it leads nowhere (a share not mounted yet, a folder deleted)
  icFolderNotAnswering,  // it, or one of its answer folders, does not answer
  icAnswersNotWritable,  // the answers of its files cannot be written there
  icFolderAway,          // a receipt waits for the folder it was taken from
  icDeviceRefuses,       // the register refuses receipts by its state (paper out, a Z report needed...)
  icDeviceSilent,        // the register does not answer
  icReceiptOpen,         // a receipt is open on the register
  icJournal,             // the list of sent receipts cannot be written
  icCopyFolder,          // the program's copy of a taken file cannot be made
  icFolderNotEmptied,    // files are taken, but answered ones cannot leave the folder
  icSharedAnswers,       // files are taken, but a name another program's receipts use too waits
  icFolderNotListable,   // the program may write in the scan folder but not list it
};

// The intake as the main page tells it under "Stare driver".
struct TIntakeReport {
  TIntakeState State = TIntakeState::isTaking;
  TIntakeCause Cause = TIntakeCause::icNone;
  // What holds it, in the user's words (empty while files are taken as
  // they come and nothing needs seeing to).
  QString Reason;
  // What a person must do; empty: it goes on by itself.
  QString ToDo;
  // The receipt files waiting in the scan folder; -1: not known.
  int Waiting = -1;
  bool operator==(const TIntakeReport&) const = default;
};

// The intake state sink: told at each change of state, reason, what to do
// or files waiting. Must not block and must not raise.
class IIntakeStateSink {
 public:
  virtual ~IIntakeStateSink() = default;
  virtual void State(TIntakeState AState, const QString& AReason) = 0;
  // The whole report; a sink that keeps only the state and its reason is
  // told those, when they change.
  virtual void Report(const TIntakeReport& AReport) {
    if (FStateTold && AReport.State == FLastState && AReport.Reason == FLastReason) return;
    FStateTold = true;
    FLastState = AReport.State;
    FLastReason = AReport.Reason;
    State(AReport.State, AReport.Reason);
  }

 private:
  bool FStateTold = false;
  TIntakeState FLastState = TIntakeState::isTaking;
  QString FLastReason;
};
using IIntakeStateSinkPtr = std::shared_ptr<IIntakeStateSink>;
