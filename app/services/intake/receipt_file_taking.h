#pragma once
// Taking a receipt file out of the scan folder: which names are taken (the
// masks), the file key, and the checks that keep a file that is still being
// written, or that changes while it is read, from being taken.
//
// A symbolic link is never opened through, a FIFO, socket or device file
// is never opened, and a file larger than any receipt is never read
// (fksRefused): the entry's type is looked at before anything opens it.
//
// Linux cannot refuse other openers, so a file is taken only when (1) lstat
// shows a regular file, which then opens with O_RDONLY|O_NONBLOCK|O_NOFOLLOW
// as that very file (same device and inode), (2) a read
// lease is granted (refused by the kernel while any process has the file
// open for writing) and held while the file is hashed, and (3) its size,
// modification time and identity agree across a stat before the pass's
// wait, an fstat after opening and an fstat after hashing. A lease is
// granted only to the file's owner (or with CAP_LEASE): where none can be
// had (another user's file, a file system without leases) the scan folder's
// events tell a file being written (scan_folder_watch.h), and a file they
// say nothing of is taken only once it has stood still kStandStillMs
// (TStandStills). Sales programs should write under a name the masks do not
// match and rename the file into the folder.
#include "app/services/intake/program_own_files.h"
#include "app/services/intake/scan_folder_watch.h"
#include "app/services/intake/scan_sinks.h"
#include "app/services/intake/scan_waits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The masks made ready once, for a listing: a name matches exactly when
// MatchesMasks says so of the name decoded (QFile::decodeName), but a name
// of ASCII bytes (without "*") tested against masks of the form "*" +
// ASCII text (as "*.txt") costs a few byte comparisons, without decoding
// it.
class TCompiledMasks {
 public:
  TCompiledMasks() = default;
  explicit TCompiledMasks(const QStringList& AMasks);
  // ANative: a file name's bytes, without folder.
  bool Matches(const char* ANative, std::size_t ALength) const;

 private:
  QStringList FMasks;
  std::vector<QByteArray> FSuffixes;  // lower case, when every mask is "*" + ASCII text
  bool FSuffixesOnly = false;
};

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

// Who may read a receipt, as the fstat of its taken handle showed it: its
// owner, its group and its permission bits. What is written from it (its
// answers) is never readable by more accounts than it was.
struct TReceiptAccess {
  bool Valid = false;  // not known: what is written from it gets the usual modes
  uid_t Owner = 0;
  gid_t Group = 0;
  mode_t Mode = 0;  // the permission bits (07777)
  bool operator==(const TReceiptAccess&) const = default;
};

// lstat of the path: a link's own stamp, never its target's (which may lie
// on a mount that never answers); a regular file's is the one its fstat
// gives.
TFileStamp EntryFileStamp(const QString& APath);

// The system's text for an errno value.
QString SystemErrorText(int AError);

enum class TFileKeyStatus {
  fksOk,          // AKey holds the key
  fksInUse,       // open for writing elsewhere, or still changing
  fksGone,        // the file no longer exists
  fksUnreadable,  // it cannot be read for a lasting reason; AReason says why
  fksNoCopy,      // the private copy cannot be written; AReason says why
  fksRefused,     // never read (see RefusedFileReason); AReason is the answer's text
};

// More bytes than any receipt, card request or job file has. A larger file
// is refused without being read.
inline constexpr std::int64_t kMaxScanFileBytes = 4 * 1024 * 1024;

// Why the scan refuses to read the entry APath, told from lstat alone
// (nothing is opened, no link followed): a symbolic link (whatever it
// points to: it would let the scan read, print and quote any file the
// program can read); a FIFO, a Unix socket or a device file (opening one
// may block, or act on the device); a file whose name holds a control
// character, C0 or DEL (a line feed, a carriage return or a TAB would split
// the receipt's line in the sent-receipts journal); a file larger than
// kMaxScanFileBytes; a file the program's user may not read. Empty when it
// is none of these (a directory among them) or cannot be examined.
QString RefusedFileReason(const QString& APath);
// The same for a path given as its bytes.
QString RefusedFileReason(const QByteArray& ANativePath);

// Whether the text holds a control character (C0 or DEL).
bool HasControlCharacter(const QString& AText);
// A file name as the history and the toasts show it: each control
// character (C0 or DEL) written as "\x" and two hexadecimal digits, so
// that a line feed in a name never splits a line.
QString VisibleFileName(const QString& AName);

// What is kept of a taken file once the device has read it, for the move
// out of the scan folder: the name it was taken under, its identity and
// stamp when hashed, the private copy of the very bytes hashed, and the
// masks of the scan (a file put back under another name must still match).
struct TTakenFileRef {
  QString Path;
  TFileStamp Stamp;
  QString CopyPath;  // empty: no copy was made
  QStringList Masks;
  // When the first answer for the receipt was written: the answer file's
  // change time, in nanoseconds (0: not yet). A file of the same content put under the name
  // before then is the same receipt, handed over again while it printed.
  std::int64_t AnsweredAtNs = 0;
  // The folder it was taken from (not Valid: not known). Its answers and
  // its move go there, never to a folder the scan folder's path has come
  // to lead to since.
  TFolderIdentity Folder{};
  // Its change time, in nanoseconds, as the fstat of the taken handle gave
  // it once hashed (0: not known). With Stamp's device, inode and size it
  // tells the taken file from whatever its name holds later.
  std::int64_t CTimeNs = 0;
  // Who may read it, from that same fstat (not Valid: not known).
  TReceiptAccess Access;
};

// A file's change time in nanoseconds, of the entry itself (never a link's
// target); the real-time clock now when it cannot be read.
std::int64_t ChangeTimeNs(const QString& APath);

struct TLeaseCall;

class THeldCopyFlusher;

// A file taken for printing: the descriptor its key was computed from, kept
// open (with its read lease, when one was granted) until the device has
// read the file, so that a file rewritten after its key was taken is
// noticed before it is sent; and, with a copy folder, a private copy of the
// bytes hashed, written from the same reads that compute the digest (mode
// 0600, under the file's name). The device is given the copy: whatever is
// renamed onto the name meanwhile, what it prints is what the key stands
// for. The copy is removed when the taken file is closed or destroyed (a
// held copy made of it stays).
class TTakenFile {
 public:
  TTakenFile() = default;
  // ACopyFolder: where the private copy is made (empty: none is made).
  explicit TTakenFile(QString ACopyFolder) : FCopyFolder(std::move(ACopyFolder)) {}
  // A file known by its reference alone, nothing held open (a held-back
  // receipt whose file is gone, with a copy of its bytes); its copy is
  // removed with it.
  explicit TTakenFile(TTakenFileRef ARef) : FRef(std::move(ARef)) {}
  ~TTakenFile() { Close(); }
  TTakenFile(TTakenFile&& AOther) noexcept { *this = std::move(AOther); }
  TTakenFile& operator=(TTakenFile&& AOther) noexcept;
  TTakenFile(const TTakenFile&) = delete;
  TTakenFile& operator=(const TTakenFile&) = delete;

  bool IsOpen() const { return FFd >= 0; }
  // The name the file was taken under, its stamp after hashing, its copy.
  const QString& Path() const { return FRef.Path; }
  const TFileStamp& Stamp() const { return FRef.Stamp; }
  const QString& CopyPath() const { return FRef.CopyPath; }
  const TTakenFileRef& Ref() const { return FRef; }
  void SetMasks(const QStringList& AMasks) { FRef.Masks = AMasks; }
  // The folder it is taken from (kept, as the masks, for every take).
  void SetFolder(const TFolderIdentity& AFolder) { FRef.Folder = AFolder; }

  // Whether the file taken is still as it was hashed: no writer waits on
  // its lease and its descriptor's device, inode, size and modification
  // time are unchanged. Its name may meanwhile hold another file. False
  // when nothing is held.
  bool Unchanged() const;
  // A handle of its own on the taken file (a duplicate of the descriptor
  // its key was computed from), or -1 when nothing is held: it tells later
  // whether the file still has a name anywhere (st_nlink), whatever was
  // done to its name meanwhile. The caller closes it.
  int DuplicateHandle() const;
  // Gives the private copy, whole already, a second name APath (in the
  // same folder), which keeps it for good: it outlives this object and a
  // stop of the program, and is removed only by RemoveHeldCopy (a file of
  // that name before it is replaced). Only the name is made here, as fast
  // as a rename; AFlusher puts the bytes and the name on the disk on its
  // own thread meanwhile. The copy itself stays where the device reads it.
  // False when there is no copy or the name cannot be made.
  bool KeepCopyAs(const QString& APath, THeldCopyFlusher& AFlusher);
  // Releases the lease and closes the descriptor; the copy stays.
  void ReleaseFile();
  // ReleaseFile, and the copy is removed.
  void Close();

 private:
  friend TFileKeyStatus ComputeFileKey(const QString&, const TFileStamp&, TLeaseCall, QString&,
                                       QString&, TTakenFile*);
  QString FCopyFolder;
  int FFd = -1;
  bool FLeased = false;
  TTakenFileRef FRef;
};

// How the read lease is asked for. Test seam: a non-zero FailWith makes the
// lease call fail with that errno instead of asking the kernel (EACCES:
// another user's file; EINVAL: a file system without leases; anything else:
// refused, the file is in use).
struct TLeaseCall {
  int FailWith = 0;
  // Where no lease can be had, the file counts as in use (the stamps alone
  // do not decide): a file taken without the pass's wait needs the lease.
  bool Required = false;
};

// Computes the key of APath, taking the file as described at the top.
// ABefore is the stamp taken before the pass's wait. With ATaken, a file
// taken (fksOk) stays open in it, with its copy when ATaken has a copy
// folder; otherwise it is closed.
TFileKeyStatus ComputeFileKey(const QString& APath, const TFileStamp& ABefore, TLeaseCall ALease,
                              QString& AKey, QString& AReason, TTakenFile* ATaken = nullptr);
// AUseLease false: the lease call fails with EINVAL, the path where no lease
// can be had.
TFileKeyStatus ComputeFileKey(const QString& APath, const TFileStamp& ABefore, bool AUseLease,
                              QString& AKey, QString& AReason, TTakenFile* ATaken = nullptr);

// What a file's read lease says, asked and given back at once.
enum class TLeaseWord {
  lwGranted,    // nobody has the file open for writing
  lwRefused,    // someone has it open for writing
  lwNotToBeHad, // no lease can be had: another user's file (EACCES), a file
                // system without leases (EINVAL)
  lwNoFile,     // not a regular file, or it cannot be opened
};
// Asks the regular file APath for its read lease as the key does (ALease
// failing with an errno other than EACCES or EINVAL counts as refused),
// without reading it.
TLeaseWord AskLease(const QString& APath, TLeaseCall ALease);

// Whether the regular file APath is open for writing in some process, as
// its read lease tells, without reading it: true when the lease is refused
// (ALease failing with an errno other than EACCES or EINVAL counts as
// refused); false when it is granted (and given back at once), when no
// lease can be had, or when the entry is not a regular file. The cheap look
// at a file already met open for writing: nothing is read, nothing waited.
bool HeldOpenForWriting(const QString& APath, TLeaseCall ALease);

// The stamp of the regular file APath read from a descriptor opened on it
// (O_NOFOLLOW, the same device and inode as its lstat): on a network file
// system the open makes the client ask the server afresh. Not Valid when it
// is not a regular file or cannot be opened. ACTimeNs, when given, gets its
// change time in nanoseconds.
TFileStamp OpenedFileStamp(const QString& APath, std::int64_t* ACTimeNs = nullptr);

// How long a file must stand still before it is taken where neither its
// lease nor the scan folder's events can tell that its writer closed it.
inline constexpr std::int64_t kStandStillMs = 2000;

// Since when each such file has stood still, by name: its stamp and change
// time read after an open, and the program's clock when they were first
// read. Every name counts on its own, all at once.
class TStandStills {
 public:
  // The file AName has the stamp AStamp and the change time ACTimeNs at
  // ANowMs: how many milliseconds more it must stand still (0: it has stood
  // still kStandStillMs). A stamp or change time other than the ones kept
  // (or no stamp valid) starts the count again; AChanged, when given, tells
  // whether one was kept and differs.
  std::int64_t Look(const QString& AName, const TFileStamp& AStamp, std::int64_t ACTimeNs, std::int64_t ANowMs,
                    bool* AChanged = nullptr);
  // The stamp it has stood still with (not Valid when none is kept).
  TFileStamp Stamp(const QString& AName) const;
  void Forget(const QString& AName) { FSince.erase(AName); }
  // Forgets every name for which AListed is false.
  void KeepOnly(const std::function<bool(const QString&)>& AListed);

 private:
  struct TSince {
    TFileStamp Stamp;
    std::int64_t CTimeNs = 0;
    std::int64_t SinceMs = 0;
  };
  std::map<QString, TSince> FSince;
};

// ---------------------------------------------------------------------------
// The ways of taking a file of the scan folder
// ---------------------------------------------------------------------------

// How each file the scan lists is taken, from what the folder's events and
// its lease say, and what is kept from pass to pass of the files met open
// for writing and of those that must stand still first, by name.
class TScanTaking {
 public:
  // How long a file open for writing holds the files behind it.
  static constexpr std::int64_t kWriterWaitMs = 5000;

  // AWaits: the clock; ALease: how the scan asks for leases (read at each
  // call); AOnLog: the history (may be null).
  TScanTaking(IScanWaitsPtr AWaits, const TLeaseCall& ALease, IHistorySinkPtr AOnLog);

  // The scan folder's file system may have writers that raise no event
  // here (a network or FUSE folder), as read this pass.
  void SetUnseenWriters(bool AValue) { FUnseenWriters = AValue; }

  // The names the pass listed (in ordinal order of their UTF-16 code
  // units): one that came is listed from now on; one that left the folder
  // holds nothing any more, and nothing is kept of it. Returns the names
  // listed for the first time.
  std::vector<QString> KeepListed(const std::vector<QString>& ANames);
  // A name first seen (AEvents: what the folder's events tell of it, the
  // file at APath): when it is one taken once it has stood still
  // (TakeWayOf), its count begins now, beside every other name's.
  void FirstSeen(const QString& AName, const QString& APath, const TNameEvents& AEvents);
  // The take of AName ended as AStatus (anything but fksInUse): a writer's
  // hold on it is let go. Its stand-still count is kept while it is taken
  // (fksOk) or waits for its copy (fksNoCopy): met again as it stands, it
  // has stood still already; any other end forgets it.
  void Settled(const QString& AName, TFileKeyStatus AStatus);
  // AName was not looked at to be taken this pass (it waits on something
  // else than its writer, such as the other till's name): the files behind
  // it went on meanwhile, and the wait for a writer met on it counts from
  // when it is first looked at again.
  void WaitedElsewhere(const QString& AName);
  // Whether AName was met open for writing long enough that the files
  // behind it went on (PassOverWriter).
  bool PassedOver(const QString& AName) const;

  // The file AName was met open for writing (or still changing): false
  // while it may still hold the scan; true once kWriterWaitMs have passed
  // since it was first listed (or last waited elsewhere), or, for a file put under the name of one
  // taken before, since it was first met so (logged once), and from then
  // on while it stays so.
  bool PassOverWriter(const QString& AName);
  // Whether AName (at APath) was passed over as open for writing and still
  // is, as its events (being written) or its lease tell
  // (HeldOpenForWriting): passed again without the pass's wait. False once
  // neither tells it: it is then looked at again the way it is taken.
  bool StillPassedOver(const QString& AName, const QString& APath, const TNameEvents& AEvents);
  // How a file of the scan folder is taken, from what the folder's events
  // (AEvents) and its lease say: at first sight (renamed in), the careful
  // way (looked at twice, the pass's wait apart), once it has stood still
  // (no history tells, and no lease can be had; every file of a folder
  // whose writers may raise no event), or not now (being written).
  enum class TTakeWay { twFirstSight, twCareful, twStoodStill, twBeingWritten };
  TTakeWay TakeWayOf(const QString& APath, const TNameEvents& AEvents);
  // Takes AName (at APath) once it has stood still kStandStillMs by the
  // program's clock, its stamp read after an open, counted from when the
  // name was first seen (FirstSeen) or last changed. Nothing waits here:
  // fksInUse with ALeftMs > 0 while it has not stood still long enough (the
  // milliseconds left), with ALeftMs 0 when it changed since it was last
  // looked at (being written).
  TFileKeyStatus TakeStoodStill(const QString& AName, const QString& APath, QString& AKey,
                                QString& AReason, TTakenFile& ATaken, std::int64_t& ALeftMs);

 private:
  void Log(const QString& S, TLogLevel ALevel);

  IScanWaitsPtr FWaits;
  const TLeaseCall& FLease;
  IHistorySinkPtr FOnLog;
  bool FUnseenWriters = false;
  // Files met open for writing (or still changing), by name: since when
  // (NowMs), and whether the files behind them have been let go on. Such a
  // file holds the scan for kWriterWaitMs at most; then the files behind it
  // go on, and it is taken once whole. Passed over, it is looked at by its
  // lease alone while that shows it open for writing.
  struct TWriterHold {
    std::int64_t SinceMs = 0;
    bool PassedOver = false;
  };
  std::map<QString, TWriterHold> FWriterHolds;
  // When each file in the folder was first listed (NowMs), by name: a file
  // met open for writing counts as held since then, so that files kept
  // open together hold the scan kWriterWaitMs in all, not each in turn.
  std::map<QString, std::int64_t> FListedSince;
  // Names whose file was taken while they stayed listed: a file put under
  // one since is another than the one first listed, and counts as held
  // only from when it is first met open for writing (or changing).
  std::set<QString> FTakenNames;
  // Files taken once they have stood still, by name.
  TStandStills FStandStills;
};

// Test seam: called with the path once a file has been hashed, while its
// lease (if any) is still held. An empty function removes it.
void SetFileHashedHookForTests(std::function<void(const QString& APath)> AHook);
// Test seam: called each time a taken file is looked at again through its
// descriptor (TTakenFile::Unchanged), before the look: a call on the scan
// folder's file system, which may not answer. An empty function removes it.
void SetTakenFileLookHookForTests(std::function<void()> AHook);

// ---------------------------------------------------------------------------
// Private copies
// ---------------------------------------------------------------------------

// Creates the folder of the private copies (mode 0700) when missing and
// removes whatever a run that ended without cleaning up left in it, but the
// held copies (see HeldCopyPath): they stay until their receipt is
// answered. False with AError when the folder cannot be had.
bool PrepareCopyFolder(const QString& AFolder, QString& AError);

// Where the copy of a receipt sent to the device under the file key AKey
// is kept until the receipt is answered, so that it can be judged whatever
// became of its file: in the copy folder, under "retinut-" and the SHA-256
// of the key in hexadecimal. (Earlier builds kept it under its file's name
// in a folder of that name; such a copy is found, moved and removed alike.)
QString HeldCopyName(const QString& AKey);
QString HeldCopyPath(const QString& ACopyFolder, const QString& AKey);
// Whether a name of the copy folder is a held copy's (or its folder's).
bool IsHeldCopyName(const QString& AName);
// Removes the held copy of AKey from ACopyFolder (nothing when there is none).
void RemoveHeldCopy(const QString& ACopyFolder, const QString& AKey);
// Gives the held copy of AFromKey the name of AToKey's (the same receipt,
// its file's times changed).
void MoveHeldCopy(const QString& ACopyFolder, const QString& AFromKey, const QString& AToKey);
// The bytes of the held copy of the receipt AKey (its file named AName),
// when there is one that holds what the key stands for: as many bytes as
// the key's size, of the key's digest. A copy cut short or of other bytes
// (a stop before it reached the disk) counts as none: false. APath, when
// given, gets the copy's path.
bool ReadHeldCopy(const QString& ACopyFolder, const QString& AKey, const QString& AName, QByteArray& ABytes,
                  QString* APath = nullptr);

// Puts held copies on the disk, their bytes and then their folder's
// entries, on a thread of its own while the register prints: the send
// waits for none of it. A copy's turn comes once it has been kept
// kFlushAfterMs (a register takes longer than that to print a receipt), or
// at once when the copies are waited for (WaitFlushed); a copy that has no
// name left by then (its receipt answered meanwhile) is not flushed, as
// nothing will ever read it. The thread runs while there are copies to
// flush and ends when there are none. Destroyed, it flushes what it was
// given first. In a process forked while its thread ran, that thread (the
// parent's) is neither waited for nor joined.
class THeldCopyFlusher {
 public:
  static constexpr int kFlushAfterMs = 200;

  THeldCopyFlusher() = default;
  ~THeldCopyFlusher();
  THeldCopyFlusher(const THeldCopyFlusher&) = delete;
  THeldCopyFlusher& operator=(const THeldCopyFlusher&) = delete;

  // Takes AFd, a descriptor open on a copy (closed once it is flushed), and
  // the folder its name is in.
  void Flush(int AFd, const QString& AFolder);
  // Waits until every copy given is on the disk; false when a flush failed
  // since the last wait.
  bool WaitFlushed();

 private:
  struct TJob {
    int Fd;
    std::string Folder;
    std::chrono::steady_clock::time_point Due;  // its turn, unless hurried
  };
  static bool FlushJob(const TJob& AJob);
  // Flushes the first job, ALock (on FLock) let go meanwhile.
  void FlushNext(std::unique_lock<std::mutex>& ALock);
  void Run();
  // In a forked process: forgets the parent's thread and its copies.
  void LeaveInheritedThread();
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TJob> FJobs;
  bool FRunning = false;
  bool FFailed = false;
  bool FHurry = false;  // flush every copy now: they are waited for
  std::thread FThread;
  pid_t FThreadOwner = 0;  // the process that started FThread
};

// Test seam: called on the flusher's thread before each copy is flushed.
// An empty function removes it.
void SetHeldCopyFlushHookForTests(std::function<void()> AHook);
// For a test about to fork: waits until no flusher's thread runs (none
// then holds a lock the child would wait on).
void WaitHeldCopyFlushesForTests();

// ---------------------------------------------------------------------------
// The identity-checked move
// ---------------------------------------------------------------------------

// Linux cannot rename a name only while it holds a given file, so the move
// of a taken file out of the scan folder goes in steps, none of which can
// lose a file that another program renames onto the name meanwhile:
// 1. the name is renamed, in one step, to a parked name of the scan folder
//    that no mask matches ("." + name + ".vornak-mutare-" + a number; a
//    name too long for that loses characters at its front);
// 2. what was parked is compared (device, inode, size, modification time)
//    with the taken file;
// 3. the taken file goes on to ADest (replacing a file there);
// 4. a file of the same content put under the name before the receipt's
//    first answer (AFile.AnsweredAtNs) is the same receipt handed over
//    again: it goes on to ADest in place of the taken file;
//    any other file goes back under the name without replacing anything
//    (renameat2 RENAME_NOREPLACE, or link and unlink); when the name has
//    been taken again meanwhile, it stays under the first free name
//    "stem_N.ext" that the masks match;
// 5. when the name holds nothing, the taken file may have been renamed in
//    the folder while it printed: the name that holds it now (same device,
//    inode, size and time) goes through steps 1 to 4 in its place, so that
//    it is not printed again under its new name;
// 6. when the name no longer holds the taken file (another file, or none),
//    ADest gets the printed bytes from the private copy.
enum class TTakenMoveOutcome {
  tmoMoved,     // the taken file is now ADest
  tmoArchived,  // it was no longer under its name: ADest holds its copy
  tmoFailed,    // nothing left the scan folder; Error says why
};

struct TTakenMoveResult {
  TTakenMoveOutcome Outcome = TTakenMoveOutcome::tmoFailed;
  QString Error;
  // The name could not be parked because the file is another account's in
  // a folder with the sticky bit: no move takes it away while that lasts.
  // Error then says why (UnmovableReason of the move's own error).
  bool StickyRefused = false;
  // A file other than the taken one found under the name: the name it
  // stays under in the scan folder (its own when it could go back).
  bool OtherFileFound = false;
  QString OtherFileName;
  bool OtherFileNameMatchesMasks = true;
  // Moved from this name: the taken file had been renamed in the folder.
  QString RenamedFrom;
  // The name held the same receipt handed over again (the same content,
  // put there before its first answer): that file went to ADest.
  bool SameReceiptAgain = false;
  // The line of a temporary file that had to take a random name (its usual
  // one kept being taken by another file), for the history; empty mostly.
  QString Notice;
};

TTakenMoveResult MoveTakenFile(const TTakenFileRef& AFile, const QString& ADest);

// What the name a file was taken under holds now, as the answers of that
// file are about to be written under it.
enum class TTakenNameHolds {
  tnhTaken,    // the taken file: device, inode, size, modification and
               // change time as the fstat of its handle gave them
  tnhSame,     // another regular file of the very bytes printed (its copy):
               // the same receipt handed over again
  tnhNothing,  // nothing (or a folder): the taken file was deleted or renamed away
  tnhOther,    // another file: another receipt's
  tnhUnknown,  // it cannot be told (the name cannot be looked at, or nothing
               // is known of the taken file to tell it by)
};
// ASameBytesAreIt: a file of the printed bytes counts as the same receipt
// (before its first answer; once one was shown, it is a new receipt).
TTakenNameHolds WhatTakenNameHolds(const TTakenFileRef& AFile, bool ASameBytesAreIt);

// Puts back, under their names, the files a move left parked in the scan
// folder when the program ended between its steps (the taken file comes
// back too: the journal already knows it). Returns one line per file put
// back, "parked -> name".
QStringList RestoreParkedFiles(const QString& AScanFolder, const QStringList& AMasks);

// Test seam: called at two steps of every move, with the taken file's path
// before step 1 and with the parked path right after it. An empty function
// removes it.
enum class TMoveStep { msBeforePark, msParked };
void SetMoveHookForTests(std::function<void(TMoveStep AStep, const QString& APath)> AHook);
