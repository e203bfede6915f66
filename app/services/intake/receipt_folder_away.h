#pragma once
// The waits for a receipt's folder: a receipt is answered in the folder it
// was taken from, never in one the scan folder's path has come to lead to
// since (a folder renamed and made again, a link re-pointed, a mount put
// over it). While the path leads elsewhere, a receipt taken from the folder
// it left waits (nothing goes before it), until the path leads back, until
// a file of its name and content where the path leads makes that folder
// its own, or, once it has led elsewhere for kFolderAwayAnswerMs, its
// answer goes to the program's own "Raspuns". The time a receipt has waited
// is kept in its journal entry (the wall clock), so that the wait counts
// across a start; it is forgotten once its folder is here again.
//
// TReceiptFolderAway keeps the receipts that wait and what the main page is
// told of them; the folder-scan thread owns it and answers its questions
// through IFolderAwayHost.
#include "app/services/intake/receipt_file_taking.h"
#include "app/services/intake/receipt_post_processing.h"
#include "app/services/intake/receipt_start_rule.h"
#include "app/services/intake/scan_folder_guard.h"
#include "app/services/intake/scan_sinks.h"
#include "app/services/intake/scan_waits.h"
#include "app/services/intake/sent_receipts_journal.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// The outcome of a receipt printed with the numbers its entry keeps.
// AKeepExisting: answers already in place stand.
TReceiptOutcome PrintedOutcome(const TSentReceiptPrinted& APrinted, bool AKeepExisting);

// What the wait for its folder keeps of the receipt held back (part of the
// scan thread's held receipt).
struct THeldFolder {
  // The folder its file was taken from (not Valid: not known).
  TFolderIdentity Folder{};
  // Whether the history was told that the scan folder's path leads
  // elsewhere now.
  bool AwaySaid = false;
  // Since when (NowMs) the path has led elsewhere, and whether it has for
  // long enough that its answer goes to the program's own "Raspuns".
  std::optional<std::int64_t> AwaySinceMs;
  bool InOwnRaspuns = false;
};

// What the waits ask of the scan thread.
class IFolderAwayHost {
 public:
  virtual ~IFolderAwayHost() = default;
  // The key of the file under the name AName in the scan folder; none when
  // there is none or it cannot be read.
  virtual std::optional<QString> KeyUnderName(const QString& AName) = 0;
  // Works a journal entry as at a start (the start rule decides what is
  // done with it). ANewest: the newest entry of its name; APresent: a file
  // of its name lies in the scan folder.
  virtual void WorkLeftEntry(const TSentReceipt& AEntry, bool ANewest, bool APresent) = 0;
  // Whether a receipt is held back now (taken up to be judged, or waiting).
  virtual bool ReceiptHeld() const = 0;
  // The outcome known of the receipt AKey and kept unwritten, if any.
  virtual std::optional<TReceiptOutcome> UnansweredOutcome(const QString& AKey) const = 0;
  // A receipt sent and never answered, its folder away too long: taken up
  // to be judged on the device from its copy, answered in the program's own
  // "Raspuns".
  virtual void TakeUpGoneInOwnRaspuns(const TSentReceipt& AEntry) = 0;
  // Writes AOutcome (none: only an answer left staged) in the program's own
  // "Raspuns" and tells the shop.
  virtual void AnswerInOwnRaspuns(const TTakenFileRef& AFile, const QString& AKey,
                                  const std::optional<TReceiptOutcome>& AOutcome) = 0;
};

class TReceiptFolderAway {
 public:
  // The scan folder AScanFolder (absolute), the guard of its path, the
  // journal, the copy folder and the masks of the scan; AWaits' clocks
  // count the waits; AOnLog: the history (may be null).
  TReceiptFolderAway(IFolderAwayHost& AHost, const QString& AScanFolder, const QStringList& APatterns,
                     const QString& ACopyFolder, TScanFolderGuard& AGuard, TSentReceiptsJournal& AJournal,
                     IScanWaitsPtr AWaits, IHistorySinkPtr AOnLog);

  // What becomes of the held receipt (of key AKey, its file named AName),
  // taken from AHeld.Folder:
  enum class THeldAwayTurn {
    hatHere,            // its folder is where the path leads (or not known)
    hatAdopted,         // the folder the path leads to holds its file now,
                        // and is its own from now on: taken up there
    hatInOwnRaspuns,    // the path has led elsewhere kFolderAwayAnswerMs:
                        // judged as a receipt whose file is gone, answered
                        // in the program's own "Raspuns"
    hatWaits,           // it waits (nothing of it is judged, sent or
                        // answered, and nothing goes before it)
  };
  // Whether the held receipt was taken from a folder other than the one
  // the scan folder's path leads to now: it then waits until the path leads
  // back, or until a file of its name and content where the path leads
  // makes that folder its own. Once the path has led elsewhere for
  // kFolderAwayAnswerMs, it is answered in the program's own "Raspuns":
  // "not issued" when it is known not issued, else as the device tells
  // (judged as a receipt whose file is gone). AHeld is kept up to date.
  THeldAwayTurn HeldReceiptAway(const QString& AKey, const QString& AName, THeldFolder& AHeld);
  // The folder a receipt was taken from, as the start rule sees it: here,
  // away, or away for kFolderAwayAnswerMs (counted from when its wait
  // began).
  TEntryFolder EntryFolderOf(const TSentReceipt& AEntry) const;
  // Since when (NowMs) a receipt's folder has been away: now, less what a
  // run before this one saw of the wait (its entry's AwaySinceMs).
  std::int64_t AwayStartMs(const TSentReceipt* AEntry) const;
  // The wall clock kept in AEntry when its wait begins (once), and
  // forgotten once its folder is here again: the wait counts across a start.
  void KeepAwaySince(TSentReceipt& AEntry);
  void ForgetAwaySince(const QString& AKey);
  // An entry whose folder is away: it waits (FAway), said once.
  void WaitForFolder(const TSentReceipt& AEntry);
  // The receipt of AKey waits for its folder no more.
  void StopWaitingForFolder(const QString& AKey);
  // Whether any receipt waits for its folder.
  bool Waiting() const { return !FAway.empty(); }
  // The receipt of AOldKey is AKey now (its file times changed): its wait
  // goes with it.
  void ReKey(const QString& AOldKey, const QString& AKey);
  // The folder the scan folder's path leads to now holds the entry's file:
  // that folder is its own from now on (kept in its entry).
  void AdoptFolder(TSentReceipt& AEntry);
  // Its folder away too long: the entry's receipt answered in the program's
  // own "Raspuns" (its outcome kept, or its printed numbers), or taken up
  // to be judged from its copy when its outcome is not known.
  void AnswerAwayInOwnRaspuns(const TSentReceipt& AEntry);
  // The receipts waiting for their folders, looked at again: each as the
  // start rule decides now. True while the queue holds behind one (or one
  // was taken up to be judged).
  bool CheckAwayReceipts();

  // Whether anything lies under AName in the scan folder (a link not
  // followed).
  bool InScanFolder(const QString& AName) const;
  // Whether the file under AName where the scan folder's path leads makes
  // that folder the receipt's of key AKey (MakesFolderItsOwn): its very
  // file, or its content under a key no other entry holds.
  bool SameReceiptUnderName(const QString& AName, const QString& AKey);
  // Where the folder of AIdentity is (AWhen: its path when the receipt was
  // taken), for the history: where it is now when that is known.
  QString FolderNamed(const TFolderIdentity& AIdentity, const QString& AWhen) const;
  // The folder the scan folder's path leads to now, links resolved.
  QString ScanFolderLeadsTo() const;

  // Why no file is taken now because a receipt waits for the folder it was
  // taken from, as the main page shows it; empty while none does. Safe to
  // call from any thread.
  QString FolderWaitText() const;
  // FolderWaitText from what waits now: the held receipt (of key AHeldKey,
  // its file named AHeldName; an empty key: none is held) first, else the
  // first receipt waiting.
  void UpdateFolderWaitText(const QString& AHeldKey, const QString& AHeldName, const THeldFolder& AHeld);

 private:
  void Log(const QString& S, TLogLevel ALevel);

  IFolderAwayHost& FHost;
  QString FScanFolder;
  QStringList FPatterns;
  QString FCopyFolder;
  TScanFolderGuard& FGuard;
  TSentReceiptsJournal& FJournal;
  IScanWaitsPtr FWaits;
  IHistorySinkPtr FOnLog;
  // Receipts waiting for the folder they were taken from (by journal key),
  // in the order met: since when (NowMs), and whether the history was told.
  struct TFolderWait {
    QString Key;
    std::int64_t SinceMs = 0;
    bool Said = false;
  };
  std::vector<TFolderWait> FAway;
  // What the main page is told while one waits (FolderWaitText).
  mutable std::mutex FFolderWaitMutex;
  QString FFolderWaitText;
};
