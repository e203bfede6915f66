#pragma once
// The online journal-range queue: pieces of the fiscal device's electronic
// journal, read from the device in the background, kept on the local disk
// until the online upload has sent them.
//
// Disk layout under the base folder (default "VornakOnline/Storage" next to
// the program):
//   <base>/<SERIAL>/ToSend/range_<first>_<last>.txt   waiting for upload
//   <base>/<SERIAL>/ToSend/range_<first>_<last>.tmp   while one is written
//   <base>/<SERIAL>/Sent/range_<first>_<last>.txt     uploaded
// The numbers have ten digits, zero-padded, so names sort by first
// document. A range file holds the journal text exactly as the device gave
// it, UTF-8 with a byte-order mark. A ".txt" name exists only for a
// complete, flushed file; a stored range is never overwritten by a save,
// only by the reread of a range the service called corrupt.
//
// Journal-reading suspension: a process-wide switch that makes the
// background reading give way to printing. The folder-scan thread suspends
// reading around each receipt, the local HTTP API around each direct device
// call; the range read checks EJReadingSuspended and registers the device's
// background reader while it runs, so that a new suspension asks it to
// yield at once. Every SuspendEJReading is paired with one ResumeEJReading,
// also on failure paths (TEJReadingSuspension does that).
//
// Threads: SynchronizeLocalEJBatch and RereadRangeForCorruptUpload run on a
// pool thread; GetPendingRangeFiles and MarkAsSent on the main thread. They
// meet through the file system. The device lock is taken for one range read
// at a time, never across the pauses between ranges.
//
// Every entry goes to the application log in the online category
// ("OnlineVornak.txt").
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/u_criticals.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

class TVornakOnlineFileQueue;

// Progress of a synchronisation, called on the synchronising thread.
using TVornakLocalEJSyncProgressEvent =
    std::function<void(TVornakOnlineFileQueue* ASender, int ACurrentDocCount,
                       int ATotalDocCount, const QString& AMessageText)>;

// A refusal of a queue operation; the message is UTF-8.
class EVornakQueueError : public std::runtime_error {
 public:
  explicit EVornakQueueError(const QString& AMessage)
      : std::runtime_error(AMessage.toStdString()) {}
};

class TVornakOnlineFileQueue {
 public:
  // ---- Journal-reading suspension (no queue object needed) ----

  // Adds 1 to the counter; then asks the registered reader, if any, to yield.
  static void SuspendEJReading();
  // Takes 1 away; the counter never goes below 0.
  static void ResumeEJReading();
  // True while the counter is above 0.
  static bool EJReadingSuspended();
  // The counter's value.
  static int EJReadingSuspendCount();

  // The range read registers the device's background-read capability
  // before a read and clears it afterwards.
  static void SetBackgroundReader(std::shared_ptr<IFiscalBackgroundEJRead> AReader);
  static void ClearBackgroundReader();

  // ---- The queue ----

  // The program's folder + "VornakOnline" + "Storage".
  static QString DefaultBasePath();
  // The folder name of a serial number: blanks and control characters
  // trimmed from both ends, every character but A-Z, a-z, 0-9, "-" and "_"
  // dropped, the rest in upper case.
  static QString SanitizeSerialNumber(const QString& ASerialNumber);
  // Whether the file's name (without folder and extension) is a range name:
  // 27 characters, "range_", ten digits, "_", ten digits, the first number
  // above 0 and the second not below it.
  static bool TryParseRangeFileName(const QString& AFilePath, int& AStartDoc, int& AStopDoc);

  // Seams for tests: the local clock of the retry block, the pause between
  // two ranges of a batch, and a call between writing a range's temporary
  // file and moving it to its final name.
  struct THooks {
    std::function<QDateTime()> Clock;
    std::function<void(int AMs)> Pause;
    std::function<void()> BeforeRangeMove;
  };

  // The queue over DefaultBasePath.
  TVornakOnlineFileQueue();
  // The queue over ABasePath (trimmed); the folder and its parents are
  // created, a failure raises EOSError.
  explicit TVornakOnlineFileQueue(const QString& ABasePath);
  TVornakOnlineFileQueue(const TVornakOnlineFileQueue&) = delete;
  TVornakOnlineFileQueue& operator=(const TVornakOnlineFileQueue&) = delete;

  void SetHooks(THooks AHooks);

  // The base folder, with a trailing "/".
  QString BasePath() const { return FBasePath; }
  QString ConnectedSerialNumber() const;
  // Sanitises the value; a different serial switches folders (creating
  // them), forgets what was known about the device and logs
  // "Queue device changed".
  void SetConnectedSerialNumber(const QString& ASerialNumber);
  bool HasConnectedSerial() const;
  // The global device lock, set once by whoever creates the queue.
  TCashRegisterLock* CashRegisterLock() const;
  void SetCashRegisterLock(TCashRegisterLock* ALock);
  // The device to read from, set before each synchronisation.
  IFiscalDevicePtr FiscalDevice() const;
  void SetFiscalDevice(IFiscalDevicePtr ADevice);
  TVornakLocalEJSyncProgressEvent OnSyncProgress() const;
  void SetOnSyncProgress(TVornakLocalEJSyncProgressEvent AHandler);

  // Every document of the device is stored locally (ToSend or Sent).
  bool IsLocalEJSynced() const { return FIsLocalEJSynced; }
  int LastCashRegisterDocNo() const { return FLastCashRegisterDocNo; }
  int LastLocalDocNo() const { return FLastLocalDocNo; }
  // The last synchronisation stopped because journal reading was suspended.
  bool LastReadPreempted() const { return FLastReadPreempted; }
  bool IsSynchronizingLocalEJ() const { return FIsSynchronizingLocalEJ.load() > 0; }
  // Consecutive failed range reads, and the time before which no range is
  // read again.
  int ReadFailCount() const;
  QDateTime ReadRetryAfter() const;

  // The members below first make sure the serial's folders exist, and raise
  // EVornakQueueError "No connected cash register serial number." without a
  // serial.

  // The range's ".txt" in ToSend, ".txt" in Sent, ".tmp" in ToSend.
  QString RangeToSendFilePath(int AStartDoc, int AStopDoc);
  QString RangeSentFilePath(int AStartDoc, int AStopDoc);
  QString RangeTempFilePath(int AStartDoc, int AStopDoc);
  // The range's ".txt" exists in ToSend or in Sent.
  bool RangeAlreadyStored(int AStartDoc, int AStopDoc);
  // Stores the text, untrimmed, as the range's file in ToSend; nothing when
  // the range is stored already. Refuses a bad range or an empty text
  // (EVornakQueueError); a failed write raises EOSError.
  void SaveRange(int AStartDoc, int AStopDoc, const QString& ARangeText);
  // Full paths of the ".txt" files in ToSend, in code-unit order.
  QStringList GetPendingRangeFiles();
  // Moves the file into Sent (never over a file there); when Sent already
  // holds its twin the pending file is deleted instead; a missing file is
  // left alone. A failed move or delete raises EOSError.
  void MarkAsSent(const QString& AFilePath);
  // Reads the file's range from the device again, up to AMaxAttempts times
  // (below 1: 3), until the text after its first line differs from the
  // stored one, and then replaces the file. True when replaced;
  // AAttemptsExhausted when the device kept giving the same content.
  bool RereadRangeForCorruptUpload(const QString& AFilePath, int AMaxAttempts,
                                   bool& AAttemptsExhausted, QString& AErrorMessage);
  // Reads the next ranges of 30 documents (at most AMaxRangeFiles, below 1:
  // 3) that are not stored yet, and at most the device's last 200
  // documents. True when the batch ran to its end; AHasMore when documents
  // remain to be read.
  bool SynchronizeLocalEJBatch(int AMaxRangeFiles, int& ACreatedFileCount, bool& AHasMore,
                               QString& AErrorMessage);

 private:
  struct TRangeRead {
    bool Ok = false;
    bool Preempted = false;
    QString Error;
    QString Text;
  };

  QString SerialFolder() const;
  // The serial's folder, "ToSend" and "Sent" exist; returns the serial.
  QString EnsureFolders();
  QString ToSendFolder(const QString& ASerial) const;
  QString SentFolder(const QString& ASerial) const;
  int HighestStoredDocNo(const QString& ASerial) const;
  void RecomputeSynced();
  QDateTime Now() const;
  void Progress(int ACurrent, int ATotal, const QString& AText);
  TRangeRead ReadRangeText(int AStartDoc, int AStopDoc);
  bool ReadLastDocNo(int& ADocNo, QString& AError);

  QString FBasePath;
  std::atomic<bool> FLastReadPreempted{false};
  std::atomic<bool> FIsLocalEJSynced{false};
  std::atomic<int> FIsSynchronizingLocalEJ{0};
  std::atomic<int> FLastCashRegisterDocNo{0};
  std::atomic<int> FLastLocalDocNo{0};

  mutable std::mutex FLock;  // the fields below
  QString FConnectedSerialNumber;
  TCashRegisterLock* FCashRegisterLock = nullptr;
  IFiscalDevicePtr FFiscalDevice;
  TVornakLocalEJSyncProgressEvent FOnSyncProgress;
  int FReadFailCount = 0;
  QDateTime FReadRetryAfter;  // invalid: no block
  QString FReadRetryError;
  THooks FHooks;
};

// Suspends journal reading for its lifetime.
class TEJReadingSuspension {
 public:
  TEJReadingSuspension() { TVornakOnlineFileQueue::SuspendEJReading(); }
  ~TEJReadingSuspension() { TVornakOnlineFileQueue::ResumeEJReading(); }
  TEJReadingSuspension(const TEJReadingSuspension&) = delete;
  TEJReadingSuspension& operator=(const TEJReadingSuspension&) = delete;
};
