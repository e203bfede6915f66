#pragma once
// The receipt intake: a worker thread that watches the scan folder, takes
// the receipt files dropped there one at a time in name order, prints each
// on the fiscal device under the global device lock and hands the outcome
// to post-processing (answer files, move to "BonOK"/"BonERR", "Istoric").
// A file whose only line is a "POS^" line is a card payment: it goes to the
// card terminal, never to the fiscal device.
//
// At most once: before a receipt reaches the device its file key is saved
// in the sent-receipts journal; a file whose key the journal already holds
// is answered as interrupted or only moved again, never sent a second time.
//
// Which files are taken and how: receipt_file_taking.h.
#include "app/bankpos/bankpos_fiscalnet_file.h"
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/u_criticals.h"
#include "app/services/intake/receipt_file_taking.h"
#include "app/services/intake/receipt_folder_away.h"
#include "app/services/intake/receipt_outcome_rule.h"
#include "app/services/intake/receipt_post_processing.h"
#include "app/services/intake/receipt_start_rule.h"
#include "app/services/intake/scan_folder_guard.h"
#include "app/services/intake/scan_folder_look.h"
#include "app/services/intake/scan_folder_watch.h"
#include "app/services/intake/scan_sinks.h"
#include "app/services/intake/scan_waits.h"
#include "app/services/intake/sent_receipts_journal.h"
#include "app/services/intake/unmovable_files.h"
#include "app/services/online/u_vornak_online_file_queue.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// TFolderScanThread
// ---------------------------------------------------------------------------

// What the thread works with besides the device.
struct TFolderScanServices {
  IReceiptPostProcessorPtr PostProcessor;  // required
  IToastSinkPtr Toasts;                    // may be null: toasts are dropped
  IBankPosSalePtr CardSale;                // null: TDefaultTerminalBankPosSale
  IScanWaitsPtr Waits;                     // null: MakeRealScanWaits()
  // What ends the pause between passes when a file arrives. Null: with the
  // clock's own waits (Waits null), the inotify watch of the scan folder;
  // with waits given, none (the passes run on those waits alone).
  IScanFolderWatchPtr Watch = nullptr;
  // Where the intake's state goes; null: told to no one.
  IIntakeStateSinkPtr IntakeState = nullptr;
  // The scan folder's look. With one, the thread is made without looking
  // at the scan folder (it is made on the main thread, and the folder may
  // lie on a share that does not answer, or not be there yet): its
  // folders are made and its identities taken at the first pass that
  // finds it there, and no pass looks at it while the look says it does
  // not answer. Null: all that is done when the thread is made.
  TScanFolderLookPtr Look = nullptr;
};

class TSharedAnswerFolder;

class TFolderScanThread : private IFolderAwayHost {
 public:
  // Display time of every toast the thread raises, in milliseconds.
  static constexpr int ToastDisplayTimeOut = 5000;
  // How long a file open for writing holds the files behind it.
  static constexpr std::int64_t kWriterWaitMs = TScanTaking::kWriterWaitMs;

  // Made on the main thread; nothing runs until Start. ACrit is the device
  // lock (null: nothing is locked); ADevice may be null. AScanFolder is made
  // absolute (a relative path is taken inside the program's folder); an
  // empty path raises std::invalid_argument, and so does a folder of the
  // program's own (ScanFolderRefusal, with its text), before anything is
  // made in it. Takes the identities that the scan folder's path is
  // checked against at every pass (TScanFolderGuard): while the path leads
  // to a folder the scan may never read, no file is taken, and the history
  // and a toast say so once. Reads the masks from
  // "ScanFileExtensions" and creates the folders (APostProcessor's
  // EnsureFolders; a failure raises). The journal is "bonuri_trimise.txt"
  // in the program's folder; it is loaded when the thread starts, after
  // taking a lock on "bonuri_trimise.txt.lock" beside it and one on the scan
  // folder (another scanner holding either: nothing is printed, and both
  // are retried every 5 s).
  TFolderScanThread(TCashRegisterLock* ACrit, IFiscalDevicePtr ADevice, std::uint32_t AIntervalMs,
                    const QString& AScanFolder, IHistorySinkPtr AOnLog,
                    TFolderScanServices AServices);
  // Asks the thread to end and waits for it.
  ~TFolderScanThread() override;
  TFolderScanThread(const TFolderScanThread&) = delete;
  TFolderScanThread& operator=(const TFolderScanThread&) = delete;

  // Where the intake's state goes (before Start).
  void SetIntakeStateSink(IIntakeStateSinkPtr ASink) { FServices.IntakeState = std::move(ASink); }
  // Starts the thread (once).
  void Start();
  // Asks the thread to end after the receipt in progress (a pause between
  // passes that the folder watch keeps ends at once).
  void Terminate() {
    FTerminated = true;
    if (FServices.Watch) FServices.Watch->Wake();
  }
  bool Terminated() const { return FTerminated; }
  // Whether the pass running now is a receipt in progress: it has taken the
  // device lock or recorded a receipt (or a card payment) sent. A pass that
  // has not (a listing, a take, the wait between passes) holds nothing an
  // exit must wait for, whatever call it waits in.
  bool InReceipt() const { return FInReceipt; }
  // Whether the thread holds the device lock now: it talks to the register
  // (a receipt's frames, its check), which is never cut. Nothing it calls
  // under the lock waits on the scan folder's file system (the taken file
  // is looked at before the lock is taken). Out of it, a receipt in
  // progress only writes its journal, its answers and its move, which a
  // stop anywhere leaves for the next start to finish.
  bool AtDevice() const { return FDeviceHolds > 0; }
  // At the program's end without this thread (it waits in a call on a
  // share that does not answer): the journal's lock and the scan folder's
  // are let go, so that the next start takes them. Main thread, just
  // before the process ends; the thread writes nothing after it.
  void ReleaseLocksAtEnd();
  // Waits for the thread to end.
  void WaitFor();

  const QString& ScanFolder() const { return FScanFolder; }
  const QStringList& Patterns() const { return FPatterns; }
  // Why no file is taken now because a receipt waits for the folder it was
  // taken from (the scan folder's path leads elsewhere), as the main page
  // shows it; empty while none does. Safe to call from any thread.
  QString FolderWaitText() const;

  // The thread body, also callable directly: Initialize, then RunPass until
  // terminated.
  void Execute();
  // Loads the journal and prepares the device (once, when the thread starts).
  void Initialize();
  // One pass with its waits.
  void RunPass();

  // Test seams: the lease call fails with AErrno (0: the kernel is asked);
  // SetUseFileLeases(false) is EINVAL, the stability check alone.
  void SetLeaseErrorForTests(int AErrno) { FLease.FailWith = AErrno; }
  void SetUseFileLeases(bool AValue) { FLease.FailWith = AValue ? 0 : EINVAL; }
  // Test seam: the scan folder counts as one whose writers may raise no
  // event here (a network or FUSE folder), whatever its file system.
  void SetUnseenWritersForTests(bool AValue) { FUnseenWritersForTests = AValue; }
  // Test seam: called with the taken file's path at each step of a
  // receipt's road between the take and the device's read.
  enum class TScanStep {
    ssTaken,           // its key taken, before anything else
    ssBeforeCounters,  // under the device lock, before the counters are read
    ssJournalWritten,  // TRIMIS on disk, under the device lock
    ssBeforeDevice,    // under the device lock, the device called next
    ssDeviceAnswered,  // the device returned, nothing recorded of its answer yet
  };
  void SetStepHookForTests(std::function<void(TScanStep, const QString&)> AHook) {
    FStepHook = std::move(AHook);
  }
  TSentReceiptsJournal& Journal() { return FJournal; }
  bool JournalLoaded() const { return FJournalLoaded; }
  const QString& PendingFile() const { return FHeld.File; }
  // Where the private copies of taken files are made: "BonuriPreluate" in
  // the program's folder.
  const QString& CopyFolder() const { return FCopyFolder; }

 private:
  bool TakeJournalLock();
  // flock of the scan folder itself, taken with the journal's lock.
  bool TakeScanFolderLock();
  bool TryLoadJournal();
  // Once this scanner holds the journal: the copy folder emptied, files a
  // move left parked in the scan folder put back.
  void PrepareIntake();
  void PrepareDevice();
  // At a start, before any file is taken: each journal entry the last run
  // left is worked by the start rule (receipt_start_rule.h; the receipts
  // sent and never answered are gathered to be asked of the device), with
  // the answer folders worked out once for all of them.
  void CollectLeftByStop();
  // One entry left by the last run: its facts gathered (the costly ones
  // only as the rule asks) and the rule's decision done. ANewest: the
  // newest entry of its name; APresent: a file of its name lies in the
  // scan folder.
  void WorkLeftEntry(const TSentReceipt& AEntry, bool ANewest, bool APresent) override;
  // Does what the start rule decided for AEntry (AKeyUnderName: the key of
  // the file under its name, when it was read).
  void ApplyLeftDecision(const TSentReceipt& AEntry, const TStartDecision& ADecision,
                         const std::optional<QString>& AKeyUnderName);
  // The key of the file under the name AName in the scan folder; none when
  // there is none or it cannot be read.
  std::optional<QString> KeyUnderName(const QString& AName) override;
  // The history line of an entry left without an answer at a start, its
  // file gone (AWhy: why no answer is written). Only the first few are
  // told one by one, the rest counted.
  void NoteLeftUnanswered(const TSentReceipt& AEntry, const QString& AWhy);
  // An entry of this program's found at a start with its name another
  // file's: recorded unanswered for good, and the shop told (its number
  // when it printed), as for a held receipt whose name was taken.
  void TellAtStartUnanswered(const TSentReceipt& AEntry);
  // An answer written at a start for an entry whose file is gone (AOutcome
  // has FileGone), with the collision log's action AAction; a failure is
  // logged.
  void AnswerAtStart(const TSentReceipt& AEntry, const TReceiptOutcome& AOutcome, const QString& AAction);
  // At a start, for a receipt whose answers a stop left all unshown: the
  // file of its name and content in the folder (its times changed) was
  // handed over before any answer, and is this receipt (its entry re-keyed).
  // AKeyUnderName: that file's key (KeyUnderName).
  void TakeBackHandedOverBeforeAnswer(const TSentReceipt& AEntry, const std::optional<QString>& AKeyUnderName);
  void Scan(bool& AWorked);
  // Whether the scan folder's path leads to a folder the scan may read now
  // (TScanFolderGuard), there (made at the first pass that finds it, the
  // thread made with a look), that answers (as the look says) and where
  // the answers of its files can be written; the change either way is said
  // once.
  bool ScanFolderUsable();
  // Why no file is taken now from the scan folder (Text empty: they are).
  struct TFolderRefusal {
    QString Text;     // what is said (the history, the main page)
    QString EndText;  // what is said when it ends
    QString ToDo;     // what the shop can do
    TIntakeCause Cause = TIntakeCause::icNone;
    bool Silent = false;  // nothing to say yet (the look has not looked)
    bool ToDoInHistory = false;  // the history line says what to do too
  };
  TFolderRefusal ScanFolderRefusalNow();
  // The scan folder's own folders made and the identities it is checked
  // against taken (a failure raises).
  void TakeScanFolder();
  // The names of the scan folder's entries that the masks match and that
  // are not folders, in ordinal order (UTF-16 code units, case-sensitive),
  // and (ANative) those among them that are not UTF-8, as their bytes. The
  // mask is tested first, on the name's bytes: no other name costs more.
  // False when the folder listed is no longer the one the guard allowed.
  bool ListScanFolder(std::vector<QString>& ANames, std::vector<QByteArray>& ANative);
  // How a file of the scan folder is taken (TScanTaking).
  using TTakeWay = TScanTaking::TTakeWay;
  // An entry the scan never reads: logged once, answered failed and moved
  // to "BonERR" (see IReceiptPostProcessor::RefuseUnreadFile).
  void RefuseEntry(const QString& APath, const QString& AReason);
  // The same for an entry (ANativeName: its bytes, without folder) whose
  // name is not UTF-8, when it matches the masks.
  void RefuseUndecodableName(const QByteArray& ANativeName);
  // A take that failed for want of its private copy: logged once, and the
  // scan waits (nothing after it is printed before it).
  void CopyFailed(const QString& AName, const QString& AReason);
  void Step(TScanStep AStep, const QString& APath) {
    if (FStepHook) FStepHook(AStep, APath);
  }
  // rrcOpenAtTill: a receipt that is not the held-back one's is open.
  enum class TRefusedReceiptCheck { rrcClear, rrcOpen, rrcUnknown, rrcOpenAtTill };
  // While a failed attempt may have left a receipt open, reads the device
  // status under the device lock; clears the mark once none is open.
  TRefusedReceiptCheck CheckRefusedReceipt();
  // Voids the receipt a failed attempt left open when the rule shows it the
  // program's own (under the device lock): rrcClear once it is voided,
  // rrcOpenAtTill when the device, read, shows the receipt open not that
  // attempt's, rrcOpen otherwise.
  TRefusedReceiptCheck VoidOwnRefusedReceipt();
  void HoldForRefusedReceipt(const QString& APath, TRefusedReceiptCheck ACheck);
  void RetryHeldBack(const QString& AKey, TTakenFile& ATaken);
  // What the journal keeps of an attempt's own cancel and of what became
  // of its receipt at the till (the entry's OC, GT and CP marks). Built by
  // name only (TAttemptMarks{.OwnCancel = ..., .GoneAtTill = ...}): three
  // booleans by position are too easily swapped.
  struct TAttemptMarks {
    bool OwnCancel = false;        // its cancel confirmed, the mark saved
    bool GoneAtTill = false;       // its receipt seen gone at the till
    bool ClosedPastPlace = false;  // its close answered numbers past its place
    // A look showed its own receipt taken at the till, holding what it did
    // not send (TReceiptDecision::TakenAtTill): never sent again, held
    // while that receipt stays open.
    bool SeenOtherSales = false;
    // Its own receipt held a sale the register answered: an empty receipt
    // at its place, none closed since, is not its own.
    bool SaleAnswered = false;
    // The file's own cancel, its last command, went out.
    bool FileCancelSent = false;
  };
  // The file's attempts that ended with nothing issued, each confirmed by
  // the program's own cancel (the entry's NA and NAR), and why each ended.
  struct TEmptyAttempts {
    int Count = 0;
    QStringList Reasons;
    // One more, ended so for AReason.
    void Add(const QString& AReason) {
      ++Count;
      Reasons.append(AReason);
    }
  };
  // A file taken while the refused-receipt check holds the queue (nothing
  // of it sent): held, so that it is answered "not issued" should its file
  // leave the folder meanwhile, and its answer kept away from another file
  // put under its name. AEmpty: its attempts so far that ended with
  // nothing issued.
  void HoldUntilClear(const TTakenFile& ATaken, const QString& AKey, const TEmptyAttempts& AEmpty);
  // Keeps a step of the attempt on the file of key AKey as it happens (its
  // place read, its first sale answered, its close sent) in its journal
  // entry, still "sent".
  void RecordAttemptStep(const QString& AKey, const QString& AName, const TReceiptAttemptStep& AStep);
  // What an entry kept of them: only while it is not answered yet (a file
  // answered and dropped again is a new receipt).
  static TEmptyAttempts EmptyAttemptsOf(const TSentReceipt& AEntry);
  // Keeps the file as the pending one (REPARABIL), with the counters read
  // before its attempt (none: the device keeps none), whether that attempt
  // may have issued the receipt and its marks.
  void HoldBack(const QString& APath, const QString& AKey,
                const std::optional<TFiscalLastReceiptInfo>& ACounters, bool AMayHaveIssued,
                TReceiptAttemptStage AReach, int ASalesSent,
                const std::optional<TFiscalLastReceiptInfo>& AOpened, const TAttemptMarks& AMarks,
                const TEmptyAttempts& AEmpty);
  // The journal entry's data of the held-back receipt, as it stands.
  TSentReceiptData HeldEntryData() const;
  // The program's own cancel of the attempt of key AKey confirmed: its mark
  // saved on that entry (kept in its state). False when it could not be
  // saved: the void's author is then unknown.
  bool MarkOwnCancel(const QString& AKey);
  // The counters below which nothing is the held-back attempt's (none: the
  // device keeps none).
  std::optional<TFiscalLastReceiptInfo> PendingCountersBefore() const;
  // What the device tells now of the held-back receipt's attempt (the
  // status read first); false when it could not be read.
  // Without ABefore, only the status is read. ASalesSent: how many of the
  // file's sales the attempt sent (-1: not known).
  bool ReadDeviceFacts(TTakenFile& ATaken, const std::optional<TFiscalLastReceiptInfo>& ABefore,
                       int ASalesSent, TLastReceiptFacts& AFacts);
  // Where the read of the held-back receipt's first receipt after its send
  // stands, from what the family told this look and the looks before (the
  // status answered): a read left unanswered or refused is asked again at
  // the next look, and given up at the second in a row; a refusal while a
  // receipt is open at the till is asked again while it stays open.
  TFirstReadTurn FirstReadTurnOf(const TReceiptFacts& AFacts);
  // Does what the rule decided for the held-back receipt.
  void ApplyHeldDecision(const TReceiptDecision& ADecision, const TReceiptFacts& AFacts,
                         const QString& AKey, TTakenFile& ATaken);
  // The held-back receipt is known not to have been issued (kept in the
  // journal): it is sent again, whatever the counters do. False when the
  // journal could not be saved.
  bool MarkPendingNotIssued(const QString& AKey, const QString& AName);
  void SendHeldAgain(const QString& AKey, TTakenFile& ATaken);
  // The device showed the held-back receipt issued with these numbers.
  void AnswerIssued(const QString& AKey, TTakenFile& ATaken, const TFiscalLastReceiptInfo& ANow);
  // The held-back receipt, answered interrupted; AWhat: what the program
  // saw (empty: cut by a stop, the register telling nothing).
  void AnswerPendingInterrupted(const QString& AKey, TTakenFile& ATaken, const QString& AWhat = QString());
  // The held-back receipt, its attempts ended twice with nothing issued:
  // answered not printed, never sent a third time. AByTheFile: its own
  // cancel, its last command, voided its receipt: answered not printed for
  // that, never sent again.
  void AnswerPendingNotPrinted(const QString& AKey, TTakenFile& ATaken, bool AByTheFile = false);
  // The held receipt answered with AOutcome, where its file lies or from its
  // copy once its file is gone.
  void AnswerPending(const QString& AKey, TTakenFile& ATaken, const TReceiptOutcome& AOutcome);
  // The notice (history, event log) that AName goes no more after its
  // attempts AEmpty, and its answer's outcome.
  TReceiptOutcome NotPrintedOutcome(const QString& AName, const QString& AKey, const TEmptyAttempts& AEmpty);
  // The pending receipt's file left the folder (deleted, renamed away, its
  // name taken by another file): it is judged from its copy and answered,
  // before anything else goes; never let go.
  void PendingFileGone();
  // Keeps the held-back receipt's bytes (from its private copy), its name
  // and identity, and AHandle (taken from the file's own descriptor before
  // anything was sent; this object closes it), which tells whether its
  // file was deleted.
  void KeepPendingFile(const TTakenFile& ATaken, int AHandle);
  // Whether the held receipt waits for the folder it was taken from
  // (TReceiptFolderAway::HeldReceiptAway): nothing of it is judged, sent or
  // answered, and nothing goes before it. Taken up where the path leads
  // when its file is there; once away too long, judged as a receipt whose
  // file is gone and answered in the program's own "Raspuns".
  bool HeldReceiptAway();
  // Writes AOutcome (none: only an answer left staged) in the program's own
  // "Raspuns" and tells the shop (history, toast, event log), naming the
  // receipt, its number and both folders. Another file under its name where
  // the path leads: nothing is written under the name (that file's answer
  // would be read from it); it is recorded as answered, the shop told its
  // number.
  void AnswerInOwnRaspuns(const TTakenFileRef& AFile, const QString& AKey,
                          const std::optional<TReceiptOutcome>& AOutcome) override;
  // What the waits for a folder ask besides (IFolderAwayHost).
  bool ReceiptHeld() const override { return !FHeld.Key.isEmpty(); }
  std::optional<TReceiptOutcome> UnansweredOutcome(const QString& AKey) const override;
  void TakeUpGoneInOwnRaspuns(const TSentReceipt& AEntry) override { TakeUpGone(AEntry, true); }
  // The "Raspuns" beside the scan folder, when another program may write
  // there too; the names that wait because that program has them in hand
  // or took them lately (with the program), or because an answer it wrote
  // under the name stays there (told once while it lasts).
  struct TSharedWait {
    QString Other;              // the program holding the name; empty: its answer stays
    bool operator==(const TSharedWait&) const = default;
  };
  std::shared_ptr<TSharedAnswerFolder> FShared;
  std::map<QString, TSharedWait> FSharedWaits;
  // Whether AName waits for another program's receipt of that name, or for
  // its answer under the name to go; told once while it lasts.
  bool WaitsForOtherProgram(const QString& AName);
  // What the main page says of those names and of answers left out of the
  // shared folder lately; empty: none.
  QString SharedWaitText() const;
  // Whether it still does (nothing told).
  bool StillWaitsForOtherProgram(const QString& AName) const;
  // The names of ANames (listed in the scan folder) that wait there not
  // taken, into the shared mark.
  void PublishWaiting(const std::vector<QString>& ANames);
  // The same, listed now (a pass that takes nothing).
  void PublishWaitingListed();
  // The folder-wait text from what waits now, and the intake state told.
  void UpdateFolderWaitText();
  // Tells the intake state sink what the main page shows now, on a change
  // only: the scan folder refused first, then a receipt waiting for its
  // folder, else files taken as they come.
  void TellIntakeState();
  // The held receipt's file as it was taken (its name, stamp and folder),
  // with the copy ACopy the device reads (empty: none).
  TTakenFileRef HeldFileRef(const QString& ACopy = QString()) const;
  // The held receipt's name holds another receipt's file: noted, and kept
  // in its journal entry.
  void NoteHeldNameTaken();
  // The copy of a receipt sent to the device, kept in the copy folder until
  // the receipt is answered (HeldCopyPath): whatever becomes of its file,
  // and after a stop, it is judged from it. Named before the send, put on
  // the disk while the register prints (FHeldCopyFlusher).
  void KeepHeldCopy(TTakenFile& ATaken, const QString& AKey);
  // At a start: held copies of receipts answered or forgotten are removed.
  void RemoveStaleHeldCopies();
  // At the first passes after a start, one receipt a stop left TRIMIS or
  // REPARABIL whose file left the folder meanwhile: judged from its copy
  // (a card payment answered as interrupted), or answered "interrupted"
  // under its name without one. True when one was taken up.
  bool TakeUpGoneAtStart();
  // One receipt sent and never answered whose file is gone, AEntry: its
  // outcome kept unwritten answered, a card payment answered interrupted,
  // a receipt judged on the device from its copy (CheckGoneReceipt). Its
  // answers go under its name (ANameTaken: that name holds another file's
  // now: recorded, never written), or with AInOwnRaspuns to the program's
  // own "Raspuns".
  void TakeUpGone(const TSentReceipt& AEntry, bool AInOwnRaspuns, bool ANameTaken = false);
  // The answers of a card payment's result.
  static TReceiptOutcome PaymentOutcome(const TBankPosSaleResult& AResult);
  // Whether the held-back receipt's file has no name left anywhere.
  bool PendingFileDeleted() const;
  // A held-back receipt whose file left the folder by any way, or whose
  // name another file took, is still asked of the device (its figures read
  // from its kept bytes, or after a stop from its held copy; without one it
  // is answered "interrupted"); once its outcome is known, it is answered
  // under its name when no file of that name waits, else recorded
  // (RecordGoneOutcome). True while it still waits for the device (no
  // other file goes meanwhile), and when its file came back under its name
  // (its retry follows at the next pass).
  bool CheckGoneReceipt();
  void AnswerGoneReceipt(const QString& AKey, TTakenFile& ATaken, const TReceiptOutcome& AOutcome);
  // The outcome of a receipt whose name another file holds: never put
  // under that name (a sales program would take it for the new file's
  // answer); kept in the journal (answered should the same receipt come
  // back), a history line and a toast naming the printed receipt's number.
  // AKey (file AName) done with AOutcome and the marks of AData, the
  // receipt's numbers kept where it printed (AWithNumbers), its held copy let
  // go; a list that cannot be written is said.
  void RecordDone(const QString& AKey, const QString& AName, const TReceiptOutcome& AOutcome, bool AWithNumbers,
                  TSentReceiptData& AData);
  void RecordGoneOutcome(const QString& AKey, const QString& AName, const TReceiptOutcome& AOutcome);
  // The outcome of the taken file AFile whose name another file took while
  // it was processed (ENameHeldByAnotherFile): never written under that
  // name; kept in the journal as for RecordGoneOutcome (answered should the
  // same receipt come back), and the shop told (history, toast, event log)
  // what became of it, its number when it printed. The file under the name
  // is left to the scan, a receipt of its own.
  void RecordOutcomeNameTaken(const TTakenFileRef& AFile, const QString& AKey, const TReceiptOutcome& AOutcome);
  // Tells the shop (history, toast, event log) that a receipt, printed
  // (APrinted) or of unknown outcome, is recorded without an answer because
  // its file name is another receipt's now; AHeld: it was held back.
  void TellRecordedUnanswered(const QString& AKey, const QString& AName,
                              const std::optional<TSentReceiptPrinted>& APrinted, bool AHeld);
  // Gives the journal entry of a receipt AKey, its file times changed.
  void ReKey(const TSentReceipt& AEntry, const QString& AKey);
  // At the first passes after a start: the receipts a stop left TRIMIS or
  // REPARABIL whose files are still in the folder, asked of the device
  // before any other file. True when one was taken up this pass.
  bool CheckReceiptLeftByStop(bool& ASkipScan);
  // Whether a known entry met in the folder is a receipt sent and never
  // answered, to be judged on the device (not an outcome kept unwritten,
  // not a card payment).
  bool IsUnansweredReceipt(const TTakenFileRef& AFile, const QString& AKey,
                           const TSentReceipt& AEntry);
  // The held-back receipt's attempt as its journal entry AEntry (of key
  // AKey) keeps it, taken up after a stop.
  void PendFromEntry(const QString& AKey, const TSentReceipt& AEntry);
  // Makes an unanswered entry the held-back receipt, as after a stop, and
  // asks the device about it.
  void TakeUpHeldEntry(const QString& APath, const QString& AKey, const TSentReceipt& AEntry,
                       TTakenFile& ATaken);
  void ProcessFile(const QString& AKey, TTakenFile& ATaken);
  // The connected register's serial number: what the device object knows
  // of it, else the last one read, else its basic information read from the
  // register (with AFresh, always read from the register); empty with true
  // when the register has none. False when it cannot be told now.
  bool ReadDeviceSerial(QString& ASerial, bool AFresh = false);
  enum class TCountersRead { crRead, crNotOffered, crFailed };
  // The device's receipt counters. The caller holds the device lock.
  TCountersRead ReadReceiptCounters(TFiscalLastReceiptInfo& AInfo);
  // Nothing was sent because the counters could not be read: the file is
  // held back with no counters and tried again first after the wait.
  void HoldUnsent(const QString& APath, const QString& AKey);
  // Writes the file's TRIMIS entry, with the folder it was taken from
  // (AFolder); when it cannot be saved, the entry there was (if any) is put
  // back, the failure logged and the scan waits.
  // AEmpty: its attempts so far that ended with nothing issued, kept with
  // it.
  bool RecordSent(const QString& AName, const QString& AKey, bool AHadEntry,
                  const TSentReceipt& APrevious, const TFolderIdentity& AFolder,
                  const std::optional<TFiscalLastReceiptInfo>& ACounters,
                  const QString& ASerial, const TEmptyAttempts& AEmpty);
  void ClearPending();
  // Puts the file's journal entry back as it was before RecordSent: the
  // previous entry, or none.
  void RestoreEntry(const QString& AKey, bool AHadEntry, const TSentReceipt& APrevious);
  void ForgetReplacedFile(const QString& APath, const QString& AKey, bool AHadEntry,
                          const TSentReceipt& APrevious);
  void AnswerOutcome(const TTakenFileRef& AFile, const QString& AKey,
                     const TReceiptOutcome& AOutcome);
  // The answered file AFile (of key AKey) stays in the folder: when its
  // move just failed as no move will ever mend (the post-processing's
  // LastMoveUnmovable), it is recorded so and the history told once, in one
  // line, why and what the shop can do. False when it is not such a file
  // (its move is retried and its failure told as any other). What is
  // recorded is what was taken, never what its name holds by now.
  bool NoteUnmovable(const TTakenFileRef& AFile, const QString& AKey);
  // Whether the device tells AError one the shop fixes at the register
  // (paper, the cover, a Z due); with its title and description.
  bool MatchesUserFixable(const QString& AError, TFiscalUserFixableError& AFixable);
  // The toast of such an error, for the file APath.
  void ToastUserFixable(const QString& APath, const TFiscalUserFixableError& AFixable);
  // Tells the shop (history, toast, event log) that a receipt left open at
  // the till was voided (or closed with cash) as the register was readied
  // for the file AName, with what the register showed of it.
  void TellReadiedVoid(const QString& AName, const TReadiedReceipt& AReceipt);
  void HandlePaymentRequest(const TTakenFileRef& AFile, const QString& AKey,
                            const QString& AAmountText);
  // AFileGone: its file has left the scan folder (nothing to move).
  void FinishPayment(const TTakenFileRef& AFile, const QString& AKey,
                     const TBankPosSaleResult& AResult, bool AFileGone = false);
  void HandleKnownFile(const TTakenFileRef& AFile, const QString& AKey, const TSentReceipt& AEntry);
  // AWhat: what the program saw (empty: cut by a stop, the register
  // telling nothing).
  void AnswerInterruptedReceipt(const TTakenFileRef& AFile, const QString& AKey,
                                const TSentReceipt& AEntry, bool AFileGone = false,
                                const QString& AWhat = QString());

  void CollisionLog(const QString& APath, const TSentReceipt& AEntry, const QString& AKey,
                    const QString& AAction);
  void Log(const QString& S, TLogLevel ALevel, const QString& AAttachment = QString());
  void WaitInterruptible(std::uint32_t AMs);

  QString FScanFolder;
  QStringList FPatterns;
  TCompiledMasks FMasks;
  // The names of the program's own files (IsProgramOwnFile is asked only
  // of these).
  QStringList FOwnFileNames;
  std::unique_ptr<TScanFolderGuard> FScanFolderGuard;
  // What was said of the scan folder's path leading to a forbidden folder,
  // nowhere, to a share that does not answer or to a folder where the
  // answers cannot be written (empty: nothing, or files are taken again),
  // and what is said when it ends.
  QString FScanFolderRefusalSaid;
  TFolderRefusal FScanFolderRefusal;
  // A file has been taken in this run: the answer folders are made when
  // missing (before it, nothing is made in or beside the scan folder, and
  // a missing one is no fault).
  bool FAnswerFoldersWanted = false;
  // Why the answer folders could not be made for a file taken (empty: they
  // were, or were not needed yet).
  QString FAnswerFoldersNotMade;
  // Makes the answer folders (EnsureFolders); false, with the reason kept,
  // when they cannot be.
  bool MakeAnswerFolders();
  // Whether "BonOK", "BonERR" or "BonANSWER" is missing from the scan folder.
  bool AnswerFolderMissing() const;
  // Whether the answers and the move can be done, learnt by doing them
  // (ProbeFolder) in "BonOK", "BonERR", "BonANSWER", the "Raspuns" beside
  // the scan folder and the scan folder itself (only once it holds its
  // answer folders: never in an empty one): at the start, after a
  // failure, and when one of those folders changes; not for every file.
  // The refusal of a make or a rename (Text empty: none).
  TFolderRefusal AnswerActsRefusal();
  // The folders last found to take every act, by their identities.
  std::map<QString, TFolderIdentity> FActsProbed;
  // The last probe found an act refused (or an answer could not be
  // written since): the next pass probes again.
  bool FActsRefused = true;
  // Folders said to refuse only the removal of a file.
  std::set<QString> FRemoveRefusalsTold;
  // Printed receipts whose answers could not be placed, told once each.
  std::set<QString> FUnplacedTold;
  // What holds the queue behind a receipt (the register, the journal, the
  // copy folder), as the main page is told it: set where the hold is met,
  // kept while the passes wait for it (WeAreInFixableError), cleared after.
  struct THold {
    TIntakeCause Cause = TIntakeCause::icNone;
    QString Reason, ToDo;
  };
  THold FHold;
  void Hold(TIntakeCause ACause, const QString& AReason, const QString& AToDo);
  // The receipt files in the scan folder now, by their names and the
  // masks (-1: it cannot be listed).
  int CountWaitingFiles() const;
  // What the intake state sink was last told (the main page starts taking).
  TIntakeReport FIntakeTold;
  std::uint32_t FIntervalMs;
  // The pause after a pass that took nothing: the interval, or less while a
  // file's stand-still count ends sooner.
  std::uint32_t FPauseMs = 0;
  IHistorySinkPtr FOnLog;
  TCashRegisterLock* FCrit;
  IFiscalDevicePtr FFiscalDevice;
  // The device's register serial number, as last read (ReadDeviceSerial).
  std::optional<QString> FDeviceSerial;
  TFolderScanServices FServices;
  bool WeAreInFixableError = false;
  // The pass's scan took a file with others listed after it: the journal's
  // changes kept for later (its move) go with the next receipt's save.
  bool FMoreToTake = false;
  TSentReceiptsJournal FJournal;
  // The files answered that no move can take away (loaded with the
  // journal).
  TUnmovableFiles FUnmovable;
  // Keys of such files that could not be recorded (told once each).
  std::set<QString> FUnmovableUnrecorded;
  // What the shop can do about files no move takes away is said with the
  // first of them only: the main page says it for as long as they stay.
  bool FUnmovableAdviceSaid = false;
  bool FJournalLoaded = false;
  // flock'ed "bonuri_trimise.txt.lock" beside the journal, held for the
  // thread's life so that no second scanner prints from the same journal.
  std::atomic<int> FJournalLockFd{-1};
  // The scan folder, flock'ed with it: a program installed elsewhere (a
  // journal of its own) takes no file from the same folder.
  std::atomic<int> FScanFolderLockFd{-1};
  QString FJournalLoadError;  // the last load failure logged
  // A failed attempt (held back or answered failed) may have left a
  // receipt open on the device: the status is read before any receipt goes
  // to it.
  bool FDeviceMayHoldRefusedReceipt = false;
  // The failure that set it sent nothing of its receipt to the device.
  bool FRefusedBeforeSending = false;
  // That attempt saw its own receipt taken at the till: a receipt open now
  // is someone's there, never one the program left.
  bool FRefusedTakenAtTill = false;
  // A held receipt was answered while the register showed a receipt open
  // that is not the program's (the cashier's): the next file waits until it
  // is closed, and it is never voided.
  bool FCashiersReceiptOpen = false;
  // The counters read before that failed attempt's send, and how far it got,
  // while its own receipt may be left open (its cancel unconfirmed).
  std::optional<TFiscalLastReceiptInfo> FRefusedCounters;
  TReceiptAttemptStage FRefusedReach = TReceiptAttemptStage::rasCloseSent;
  // Its own receipt's numbers, as the register told them at its open, and
  // its key (the mark of a cancel of it goes to its entry).
  std::optional<TFiscalLastReceiptInfo> FRefusedOpened;
  QString FRefusedKey;
  bool FRefusedReceiptLogged = false;
  bool FUnsentLogged = false;  // the "counters unreadable" hold, logged once
  QString FCopyFolder;
  // Puts the held copies on the disk while the register prints.
  THeldCopyFlusher FHeldCopyFlusher;
  bool FIntakePrepared = false;
  QString FIntakeError;  // the last failure to prepare the copy folder, logged
  std::set<QString> FCopyFailuresLogged;  // names whose copy failure was logged
  std::function<void(TScanStep, const QString&)> FStepHook;
  // An owned descriptor (-1: none), closed when replaced or destroyed.
  class TOwnedFd {
   public:
    TOwnedFd() = default;
    explicit TOwnedFd(int AFd) : FFd(AFd) {}
    TOwnedFd(TOwnedFd&& AOther) noexcept : FFd(std::exchange(AOther.FFd, -1)) {}
    TOwnedFd& operator=(TOwnedFd&& AOther) noexcept {
      if (this != &AOther) {
        Close();
        FFd = std::exchange(AOther.FFd, -1);
      }
      return *this;
    }
    TOwnedFd(const TOwnedFd&) = delete;
    TOwnedFd& operator=(const TOwnedFd&) = delete;
    ~TOwnedFd() { Close(); }
    int Get() const { return FFd; }

   private:
    void Close();
    int FFd = -1;
  };
  // The troubles of a held-back receipt's journal read: how many reads in
  // a row were left unanswered or refused (while no receipt was open at the
  // till), and whether the hold was logged.
  struct TReadTrouble {
    int Failed = 0;
    bool Logged = false;
  };
  // Journal reads failed in a row that end the wait.
  static constexpr int kReadFailuresEndingWait = 2;
  // The held-back receipt: all that is known of it while it waits. A new
  // hold starts from an empty one (Reset), so that nothing of an earlier
  // receipt is carried over.
  // What its folder's wait keeps (THeldFolder: the folder it was taken
  // from, and since when the scan folder's path leads elsewhere) is part
  // of it.
  struct THeldReceipt : THeldFolder {
    // Its file in the scan folder (empty while it is gone) and its key.
    QString File;
    QString Key;
    // The receipt counters read just before its failed attempt (nothing:
    // the device keeps none, or nothing was sent). Should the last receipt
    // number have moved by the retry, that attempt issued the receipt.
    std::optional<TFiscalLastReceiptInfo> Counters;
    // How far that attempt got and how many of the file's sales it sent
    // (-1: not known).
    TReceiptAttemptStage Reach = TReceiptAttemptStage::rasCloseSent;
    int SalesSent = -1;
    // Its own receipt's numbers, as the register told them at its open.
    std::optional<TFiscalLastReceiptInfo> Opened;
    // Its own cancel and its receipt's fate at the till, as kept.
    TAttemptMarks Marks;
    // Its attempts that ended with nothing issued.
    TEmptyAttempts Empty;
    TReadTrouble Read;
    // Whether the attempt may have issued the receipt: only then are the
    // counters compared. A refusal before anything of the receipt reached
    // the device is simply sent again.
    bool MayHaveIssued = false;
    // Its file has left the folder: the receipt waits for the same name
    // and content to come back.
    bool Gone = false;
    // Taken up at a start from the journal (the attempt was cut by a stop).
    bool FromRestart = false;
    // What is kept of its file while it waits (none for one taken up at a
    // start while its file was away): its bytes, its path and identity, and
    // an O_PATH handle on it.
    bool Kept = false;
    QByteArray Bytes;
    QString Path;
    TFileStamp Stamp;
    // Who may read it (its answers get no more).
    TReceiptAccess Access;
    TOwnedFd Handle;
    // Its name holds another receipt's file now (or did since it left).
    bool NameTaken = false;
    // Taken while a receipt open at the till (or a register that cannot be
    // read) held the queue after a file that ended not printed: nothing of
    // it sent, no entry of it; each pass takes it again as a new file.
    bool WaitsUntilClear = false;
    // Its own receipt, left open, is voided for the register's state: its
    // attempt was refused for it, or the register refused the void for it
    // (a void prints: the paper out). That cancel does not count among its
    // attempts; the refusal of the void was logged.
    bool StateCancel = false;
    bool StateCancelLogged = false;

    // Back to no receipt held, its handle closed.
    void Reset() { *this = THeldReceipt(); }
  };
  THeldReceipt FHeld;
  // Keys of the TRIMIS/REPARABIL entries a stop left, still to be asked of
  // the device (collected once the journal is loaded).
  std::vector<QString> FLeftByStop;
  // Keys of those whose files had left the folder at the start.
  std::vector<QString> FGoneAtStart;
  // The receipts that wait for the folder they were taken from (made once
  // the scan folder's guard is).
  std::unique_ptr<TReceiptFolderAway> FFolderAway;
  bool FLeftByStopCollected = false;
  // Entries NoteLeftUnanswered told of at this start, and those past the
  // few told one by one.
  int FLeftUnansweredTold = 0;
  int FLeftUnansweredMore = 0;
  QString FLastMoveRetryKey;
  // Outcomes whose post-processing raised, by file key; answered on a later
  // pass instead of "interrupted" (lost on a restart, where "interrupted" is
  // then the right answer).
  std::map<QString, TReceiptOutcome> FUnansweredOutcomes;
  // Files refused in a row, nothing of them issued, for a cause nobody at
  // the register is told to clear, by key: at kUnclearedRefusalsAnswered
  // one is answered so and goes no more.
  std::map<QString, int> FUnclearedRefusals;
  static constexpr int kUnclearedRefusalsAnswered = 3;
  std::set<QString> FUnreadableLogged;  // names logged as unreadable
  std::set<QByteArray> FUndecodableLogged;  // names not UTF-8, logged, as bytes
  bool FOwnFilesLogged = false;  // the program's own files met in the scan, logged
  TLeaseCall FLease;
  // The folder watch gives events this pass: names seen whole are taken
  // at first sight, and the pause between passes ends on an arrival.
  bool FWatching = false;
  // The scan folder's file system may have writers that raise no event
  // here (a network or FUSE folder), as read this pass.
  bool FUnseenWriters = false;
  bool FUnseenWritersForTests = false;
  std::atomic<bool> FTerminated{false};
  // How each file listed is taken, and what is kept of those not taken
  // yet from pass to pass (made once the waits are known).
  std::unique_ptr<TScanTaking> FTaking;
  std::atomic<bool> FInReceipt{false};
  // How many takes of the device lock the thread holds now (one pass may
  // take it again inside its own).
  std::atomic<int> FDeviceHolds{0};
  std::thread FThread;
};

// What to do so that the program's account may list AFolder, a folder it
// may write in but not list, by whom it belongs to: the read right of the
// owner when it is the program's account, else that of the folder's group
// when the program's account is in it, else a group or everyone.
QString FolderReadRightToDo(const QString& AFolder);
