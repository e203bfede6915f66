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
// Taking a file. Linux cannot refuse other openers, so a file is taken only
// when (1) it is a regular file and opens with O_RDONLY|O_NONBLOCK, (2) a
// read lease is granted (refused by the kernel while any process has the
// file open for writing) and held while the file is hashed, and (3) its
// size, modification time and identity agree across a stat before the
// pass's wait, an fstat after opening and an fstat after hashing. Where no
// lease can be had (another user's file, a file system without leases) (3)
// decides alone. Sales programs should write under a name the masks do not
// match and rename the file into the folder.
#include "app/bankpos/bankpos_fiscalnet_file.h"
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/u_criticals.h"
#include "app/services/receipt_post_processing.h"
#include "app/services/scan_sinks.h"
#include "app/services/sent_receipts_journal.h"
#include "app/services/u_vornak_online_file_queue.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

// ---------------------------------------------------------------------------
// File masks
// ---------------------------------------------------------------------------

// The masks of a "ScanFileExtensions" text: pieces split at ",", ";", "|",
// CR, LF and blank, trimmed and lower-cased; a piece with "*" or "?" stays,
// one beginning with "." gets "*" in front, any other "*." ("bon; .INP"
// gives "*.bon" and "*.inp"). Order and repeats are kept.
QStringList ParseMasks(const QString& AText);

// Whether the file name (without folder) matches one of the masks, "*"
// matching any run of characters and "?" one character, ignoring case.
// False when there are no masks.
bool MatchesMasks(const QStringList& AMasks, const QString& AFileName);

// ---------------------------------------------------------------------------
// File key
// ---------------------------------------------------------------------------

// 100-nanosecond ticks since 1601-01-01 UTC of a Unix time.
std::int64_t WindowsFileTime(std::int64_t ASeconds, std::int64_t ANanoseconds);

// "size|last-write|creation|sha256" as the journal keeps it.
QString FormatFileKey(std::int64_t ASize, std::int64_t ALastWriteTicks,
                      std::int64_t ACreationTicks, const QString& AHexDigest);

// What a path looked like at one moment; Valid false when it could not be
// examined.
struct TFileStamp {
  bool Valid = false;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Size = 0;
  std::int64_t MTimeSec = 0;
  std::int64_t MTimeNsec = 0;
  bool operator==(const TFileStamp&) const = default;
};

// stat of the path (following links).
TFileStamp StatFileStamp(const QString& APath);

enum class TFileKeyStatus {
  fksOk,          // AKey holds the key
  fksInUse,       // open for writing elsewhere, or still changing
  fksGone,        // the file no longer exists
  fksUnreadable,  // it cannot be read for a lasting reason; AReason says why
};

// A file taken for printing: the descriptor its key was computed from, kept
// open (with its read lease, when one was granted) until the device has
// read the file, so that a file replaced or rewritten after its key was
// taken is noticed before it is sent.
struct TLeaseCall;

class TTakenFile {
 public:
  TTakenFile() = default;
  ~TTakenFile() { Close(); }
  TTakenFile(TTakenFile&& AOther) noexcept { *this = std::move(AOther); }
  TTakenFile& operator=(TTakenFile&& AOther) noexcept;
  TTakenFile(const TTakenFile&) = delete;
  TTakenFile& operator=(const TTakenFile&) = delete;

  bool IsOpen() const { return FFd >= 0; }
  // Whether APath still names the file that was hashed, unchanged: the
  // descriptor and the path agree with the stamp taken after hashing
  // (device, inode, size, modification time in nanoseconds) and no writer
  // waits on the lease. False when nothing is held.
  bool StillNames(const QString& APath) const;
  // Releases the lease and closes the descriptor.
  void Close();

 private:
  friend TFileKeyStatus ComputeFileKey(const QString&, const TFileStamp&, TLeaseCall, QString&,
                                       QString&, TTakenFile*);
  int FFd = -1;
  bool FLeased = false;
  TFileStamp FStamp;
};

// How the read lease is asked for. Test seam: a non-zero FailWith makes the
// lease call fail with that errno instead of asking the kernel (EACCES:
// another user's file; EINVAL: a file system without leases; anything else:
// refused, the file is in use).
struct TLeaseCall {
  int FailWith = 0;
};

// Computes the key of APath, taking the file as described at the top.
// ABefore is the stamp taken before the pass's wait. With ATaken, a file
// taken (fksOk) stays open in it; otherwise it is closed.
TFileKeyStatus ComputeFileKey(const QString& APath, const TFileStamp& ABefore, TLeaseCall ALease,
                              QString& AKey, QString& AReason, TTakenFile* ATaken = nullptr);
// AUseLease false: the lease call fails with EINVAL, the path where no lease
// can be had.
TFileKeyStatus ComputeFileKey(const QString& APath, const TFileStamp& ABefore, bool AUseLease,
                              QString& AKey, QString& AReason, TTakenFile* ATaken = nullptr);

// Test seam: called with the path once a file has been hashed, while its
// lease (if any) is still held. An empty function removes it.
void SetFileHashedHookForTests(std::function<void(const QString& APath)> AHook);

// ---------------------------------------------------------------------------
// Waits
// ---------------------------------------------------------------------------

class IScanWaits {
 public:
  virtual ~IScanWaits() = default;
  // Sleeps AMs milliseconds; not cut short.
  virtual void Sleep(std::uint32_t AMs) = 0;
  // Waits AMs milliseconds, ending within 25 ms once ATerminated is set.
  virtual void WaitInterruptible(std::uint32_t AMs, const std::atomic<bool>& ATerminated) = 0;
};
using IScanWaitsPtr = std::shared_ptr<IScanWaits>;

// The clock's own waits.
IScanWaitsPtr MakeRealScanWaits();

// ---------------------------------------------------------------------------
// TFolderScanThread
// ---------------------------------------------------------------------------

// What the thread works with besides the device.
struct TFolderScanServices {
  IReceiptPostProcessorPtr PostProcessor;  // required
  IToastSinkPtr Toasts;                    // may be null: toasts are dropped
  IBankPosSalePtr CardSale;                // null: TDefaultTerminalBankPosSale
  IScanWaitsPtr Waits;                     // null: MakeRealScanWaits()
};

class TFolderScanThread {
 public:
  // Display time of every toast the thread raises, in milliseconds.
  static constexpr int ToastDisplayTimeOut = 5000;

  // Made on the main thread; nothing runs until Start. ACrit is the device
  // lock (null: nothing is locked); ADevice may be null. AScanFolder is made
  // absolute (a relative path is taken inside the program's folder); an
  // empty path raises std::invalid_argument. Reads the masks from
  // "ScanFileExtensions" and creates the folders (APostProcessor's
  // EnsureFolders; a failure raises). The journal is "bonuri_trimise.txt"
  // in the program's folder; it is loaded when the thread starts, after
  // taking a lock on "bonuri_trimise.txt.lock" beside it (another scanner
  // holding it: nothing is printed, and both are retried every 5 s).
  TFolderScanThread(TCashRegisterLock* ACrit, IFiscalDevicePtr ADevice, std::uint32_t AIntervalMs,
                    const QString& AScanFolder, IHistorySinkPtr AOnLog,
                    TFolderScanServices AServices);
  // Asks the thread to end and waits for it.
  ~TFolderScanThread();
  TFolderScanThread(const TFolderScanThread&) = delete;
  TFolderScanThread& operator=(const TFolderScanThread&) = delete;

  // Starts the thread (once).
  void Start();
  // Asks the thread to end after the receipt in progress.
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  // Waits for the thread to end.
  void WaitFor();

  const QString& ScanFolder() const { return FScanFolder; }
  const QStringList& Patterns() const { return FPatterns; }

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
  TSentReceiptsJournal& Journal() { return FJournal; }
  bool JournalLoaded() const { return FJournalLoaded; }
  const QString& PendingFile() const { return FPendingFile; }

 private:
  bool TakeJournalLock();
  bool TryLoadJournal();
  void PrepareDevice();
  void Scan(bool& AWorked);
  enum class TRefusedReceiptCheck { rrcClear, rrcOpen, rrcUnknown };
  // While a refused attempt may have left a receipt open, reads the device
  // status under the device lock; clears the mark once none is open.
  TRefusedReceiptCheck CheckRefusedReceipt();
  void HoldForRefusedReceipt(const QString& APath, TRefusedReceiptCheck ACheck);
  void RetryHeldBack(const QString& APath, const QString& AKey, TTakenFile& ATaken);
  // AKnownBefore: the counters just read when the device's own read before
  // the send fails (a retry whose counters were compared).
  void ProcessFile(const QString& APath, const QString& AKey, TTakenFile& ATaken,
                   const std::optional<TFiscalLastReceiptInfo>& AKnownBefore = std::nullopt);
  // The device's receipt counters; nothing when they cannot be read. The
  // caller holds the device lock.
  std::optional<TFiscalLastReceiptInfo> ReadReceiptCounters();
  void ClearPending();
  void ForgetReplacedFile(const QString& APath, const QString& AKey, bool AHadEntry,
                          const TSentReceipt& APrevious);
  void AnswerOutcome(const QString& APath, const QString& AKey, const TReceiptOutcome& AOutcome);
  bool IsUserFixable(const QString& APath, const QString& AError);
  void HandlePaymentRequest(const QString& APath, const QString& AKey, const QString& AAmountText);
  void FinishPayment(const QString& APath, const QString& AKey, const TBankPosSaleResult& AResult);
  void HandleKnownFile(const QString& APath, const QString& AKey, const TSentReceipt& AEntry);
  void AnswerInterruptedReceipt(const QString& APath, const QString& AKey, const TSentReceipt& AEntry);
  bool IsPaymentFile(const QString& APath) const;
  void CollisionLog(const QString& APath, const TSentReceipt& AEntry, const QString& AKey,
                    const QString& AAction);
  void Log(const QString& S, TLogLevel ALevel, const QString& AAttachment = QString());
  void WaitInterruptible(std::uint32_t AMs);

  QString FScanFolder;
  QStringList FPatterns;
  std::uint32_t FIntervalMs;
  IHistorySinkPtr FOnLog;
  TCashRegisterLock* FCrit;
  IFiscalDevicePtr FFiscalDevice;
  TFolderScanServices FServices;
  bool WeAreInFixableError = false;
  TSentReceiptsJournal FJournal;
  bool FJournalLoaded = false;
  // flock'ed "bonuri_trimise.txt.lock" beside the journal, held for the
  // thread's life so that no second scanner prints from the same journal.
  int FJournalLockFd = -1;
  QString FJournalLoadError;  // the last load failure logged
  // A refused attempt (user-fixable error) may have left a receipt open on
  // the device: the status is read before any receipt goes to it.
  bool FDeviceMayHoldRefusedReceipt = false;
  bool FRefusedReceiptLogged = false;
  QString FPendingFile;
  QString FPendingKey;
  // The receipt counters read just before the held-back receipt's failed
  // attempt (nothing: they could not be read). Should the last receipt
  // number have moved by the retry, that attempt issued the receipt.
  std::optional<TFiscalLastReceiptInfo> FPendingCounters;
  QString FLastMoveRetryKey;
  // Outcomes whose post-processing raised, by file key; answered on a later
  // pass instead of "interrupted" (lost on a restart, where "interrupted" is
  // then the right answer).
  std::map<QString, TReceiptOutcome> FUnansweredOutcomes;
  std::set<QString> FUnreadableLogged;  // names logged as unreadable
  TLeaseCall FLease;
  std::atomic<bool> FTerminated{false};
  std::thread FThread;
};
