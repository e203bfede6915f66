#pragma once
// What happens to a receipt (or card-payment) file once its outcome is
// known: the answer files, the move out of the scan folder into "BonOK" or
// "BonERR", the copy into "Istoric", the history line and, on failure, the
// toast. The folder-scan thread calls these operations on its own thread,
// one at a time; an implementation needs no locking of its own.
//
// An implementation is built over the same scan folder (absolute), program
// folder, device, history sink and toast sink as the folder-scan thread
// that uses it.
#include "app/services/intake/receipt_file_taking.h"
#include "app/services/intake/sent_receipts_journal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

// A folder the answers need could not be created, or an answer could not
// be written.
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The scan folder's path no longer leads to the folder a receipt was taken
// from: nothing of it was written or moved (its outcome, if a printed
// receipt's, is in the journal).
class ETakenFolderAway : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

// The name the receipt was taken under holds another file now (another
// receipt put there while it printed, or while its answers were written):
// nothing of its outcome was written under the name, the answers staged
// for it were removed, and the file there was left as it is. Its outcome
// (a printed receipt's numbers saved) is the caller's to record.
class ENameHeldByAnotherFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The outcome of one receipt or card payment, as post-processing needs it.
struct TReceiptOutcome {
  bool Ok = false;
  // The error text as the device (or the card path) gave it; diacritics not
  // yet folded. Empty on success.
  QString Error;
  // A fiscal receipt was printed (not a non-fiscal document or a report).
  bool FiscalPrinted = false;
  int LastBill = 0;   // the device's last fiscal receipt number, 0 unknown
  int BillCount = 0;  // the device's document counter, 0 unknown
  int Z = 0;          // the Z-report number, 0 unknown
  // Card payments: the "[Answer]" text and the compatible ("BONOK=") text,
  // written as given instead of the receipt answers. Both set or both empty.
  std::optional<QString> PreparedAnswer;
  std::optional<QString> PreparedCompatibleAnswer;
  // An answer already in place is kept, and one a stop left under its
  // staged name is put in place as it is: only missing ones are written (a
  // printed receipt answered again after a stop, whose answers stand).
  // Whatever this says, a receipt whose journal entry marks its answers
  // placed gets none written again: only those still staged take their
  // names.
  bool KeepExistingAnswers = false;
  // The receipt's file has left the scan folder (deleted, renamed away):
  // there is nothing to move. Its private copy, when it has one, is kept
  // in "BonOK"/"BonERR" and "Istoric"; its entry stays answered (OK or
  // EROARE, never MUTAT), so that the very file brought back is known.
  bool FileGone = false;
  // The register the answer names ("DeviceSerial"), when it is not the one
  // connected now: the one an interrupted receipt was sent to.
  QString DeviceSerial;
};

class TSharedAnswerFolder;

class IReceiptPostProcessor {
 public:
  virtual ~IReceiptPostProcessor() = default;

  // Creates, when missing, the scan folder, its "BonOK", "BonERR" and
  // "BonANSWER", "Raspuns" in the program's folder (each of these raises on
  // failure), then every other answer folder (a failure is logged and
  // skipped), last "Istoric" in the program's folder (raises on failure).
  // The folder-scan thread calls it when it is created.
  virtual void EnsureFolders() = 0;
  // At a start: only the folders of the program's own folder ("Raspuns",
  // "Istoric"). Nothing is made in or beside the scan folder before a
  // receipt needs it (an empty mount point stays empty, so that a share
  // can still be mounted over it): the folder-scan thread calls
  // EnsureFolders with the first file it takes.
  virtual void EnsureStartFolders() { EnsureFolders(); }

  // The whole sequence for the taken file AFile, whose key is AKey:
  // EnsureFolders (may raise), the failure toast; for a printed receipt
  // (Ok, no prepared texts) AJournal.SetState(AKey, name, srsDoneOk) with
  // its numbers before any answer is written, so that a stop after it
  // never turns it into a failure; both answers (named as the file),
  // written under staged names and flushed to disk with their folders;
  // AJournal.SetState(AKey, name, srsDoneOk or srsDoneError) with the mark
  // that it is answered and the staged names, then again with the mark
  // that its answers are placed; the answers renamed into place; the move
  // to "BonOK"/"BonERR"; when moved,
  // AJournal.SetState(AKey, name, srsMoved), the "#" error lines, the
  // Istoric copy and the history line; when the file stays in the scan
  // folder, ALastMoveRetryKey := AKey and one error line (none when no move
  // can take it away: LastMoveUnmovable says why). An answer that
  // cannot be written in "BonANSWER" or in an answer folder that exists
  // raises EInOutError (the file stays; the caller keeps the outcome and
  // answers it again later). While the scan folder's path leads elsewhere
  // than AFile.Folder, ETakenFolderAway is raised once the printed receipt's
  // numbers are saved, before anything is written. Right before the
  // answers are written and again right before they take their names, the
  // name is looked at (WhatTakenNameHolds): while it holds another file
  // than the taken one (or, before any answer was shown, than the same
  // receipt handed over again), ENameHeldByAnotherFile is raised, nothing
  // under the name. Other failures are logged and do not stop the
  // sequence.
  virtual void PostProcess(const TTakenFileRef& AFile, const QString& AKey,
                           const TReceiptOutcome& AOutcome, TSentReceiptsJournal& AJournal,
                           QString& ALastMoveRetryKey) = 0;

  // Deletes, when present, AName (a file name without folder) in "BonOK",
  // "BonERR", "BonANSWER" and every answer folder; each failure is logged
  // (once while it lasts). False when an earlier answer still stands under
  // the name in "BonANSWER" or an answer folder: the sales program would
  // read it as the answer of the file of that name now, so that file must
  // not be sent.
  virtual bool DeleteOldAnswers(const QString& AName) = 0;

  // The "Raspuns" beside the scan folder, as another program writing there
  // too is known by (null: none, or not looked at by this processor).
  virtual std::shared_ptr<TSharedAnswerFolder> SharedAnswers() { return nullptr; }

  // Moves the taken file AFile into "BonOK" (AToOk) or "BonERR" of the scan
  // folder under its name (MoveTakenFile: only that very file, never one
  // renamed onto its name since); ADest is the destination path. When the
  // name no longer holds it, ADest gets the printed bytes from its private
  // copy and a warning is logged. True when the taken file has left the
  // scan folder. Failures are logged, but one that no move will ever mend
  // (LastMoveUnmovable): the caller says that once.
  virtual bool MoveToResultFolder(const TTakenFileRef& AFile, bool AToOk, QString& ADest) = 0;
  // Why no move can take away the file whose move failed last (in
  // MoveToResultFolder or PostProcess): another account's file in a folder
  // with the sticky bit, as the move's own error tells it. Empty when the
  // last move did not fail so: a later move may work.
  virtual QString LastMoveUnmovable() const { return QString(); }

  // Whether an answer under AName is missing: in "BonANSWER" or in one of
  // the answer folders.
  virtual bool AnswersMissing(const QString& AName) = 0;
  // Whether the first answer for the printed receipt AName (its numbers
  // APrinted) has been written: "BonANSWER" names its receipt number, or
  // the file has reached "BonOK". Asked at a start of an entry a stop may
  // have cut before it could say so.
  virtual bool AnswerWritten(const QString& AName, const TSentReceiptPrinted& APrinted) {
    (void)AName;
    (void)APrinted;
    return false;
  }

  // At a start, for a receipt the journal marks answered: its answers a
  // stop left under their staged names (written whole, the mark saved, not
  // yet renamed) take their own names. AStagedAs: the random names the
  // journal entry keeps for answers whose usual staged name was taken; in
  // a folder that holds one of them, that one is the answer. True when its
  // "BonANSWER" answer was among them: none of its answers had been shown
  // yet.
  virtual bool PlaceAnswersLeftByStop(const QString& AName, const QStringList& AStagedAs) {
    (void)AName;
    (void)AStagedAs;
    return false;
  }

  // Whether its "BonANSWER" answer waits under a staged name (AStagedAs, or
  // the usual one): none of its answers was shown yet.
  virtual bool OwnAnswerStaged(const QString& AName, const QStringList& AStagedAs) {
    (void)AName;
    (void)AStagedAs;
    return false;
  }

  // At a start, for a receipt answered whose name another file holds now:
  // its answers a stop left under their staged names are removed, never
  // put under the name (the sales program would take them for that file's).
  virtual void DropAnswersLeftByStop(const QString& AName, const QStringList& AStagedAs) {
    (void)AName;
    (void)AStagedAs;
  }

  // Whether a file lies under AName in "BonANSWER" or in one of the answer
  // folders.
  virtual bool AnswerUnderName(const QString& AName) {
    (void)AName;
    return false;
  }
  // While held, the answer folders are worked out once, at the first need,
  // and kept: a start that goes through every journal entry lists them
  // once, not per entry. Released, they are worked out afresh each time.
  virtual void HoldAnswerFolders(bool AHold) { (void)AHold; }

  // The answer of a receipt whose folder the scan folder's path has led
  // away from for too long, in the program's own "Raspuns" alone: the
  // compatible answer of AOutcome (without one, only an answer a stop left
  // staged there takes its name: there is no text to write one from).
  // Nothing goes to the scan folder, nor to any other answer folder. As
  // PostProcess: a printed receipt's numbers saved first, the answer staged
  // and flushed, the entry saved answered and placed (and RP=1) before it
  // takes its name; the entry stays OK or EROARE (its file, met again, is
  // only moved). AFile.CopyPath, when there is one, is copied into
  // "Istoric" under the receipt's name; the history line as PostProcess's.
  // A failure to write raises EInOutError.
  virtual void AnswerInOwnRaspuns(const TTakenFileRef& AFile, const QString& AKey,
                                  const std::optional<TReceiptOutcome>& AOutcome,
                                  TSentReceiptsJournal& AJournal) {
    (void)AFile;
    (void)AKey;
    (void)AOutcome;
    (void)AJournal;
  }

  // Copies APath into "Istoric" under a time-stamped name, never
  // overwriting; a failure is logged.
  virtual void CopyToIstoric(const QString& APath) = 0;
  // The same, named after AName (a receipt's copy kept under another name).
  virtual void CopyToIstoricAs(const QString& APath, const QString& AName) {
    (void)AName;
    CopyToIstoric(APath);
  }

  // A file the scan refused without reading it (a symbolic link, a file
  // too large; AReason is the text): the old answers deleted, the failure
  // toast, both answers with BONOK=0 and AReason, and the entry itself
  // (never what a link points to) renamed into "BonERR". Nothing is read,
  // written through it or copied into "Istoric"; no journal entry. True
  // when it has left the scan folder; a failed move is logged.
  virtual bool RefuseUnreadFile(const QString& APath, const QString& AReason) = 0;

  // RefuseUnreadFile for an entry of the scan folder whose name is not
  // UTF-8 (ANativeName: its bytes, without folder): the answers are written
  // and the entry moved under those very bytes; the toast and the history
  // show the name decoded (control characters shown as VisibleFileName
  // does, here and for RefuseUnreadFile).
  virtual bool RefuseUndecodableFile(const QByteArray& ANativeName, const QString& AReason) = 0;
};
using IReceiptPostProcessorPtr = std::shared_ptr<IReceiptPostProcessor>;
