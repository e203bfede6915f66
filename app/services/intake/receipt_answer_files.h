#pragma once
// File operations of the answer folders. Each reports a failure with the
// system's text for the error, so callers can log it and go on.
#include "app/services/intake/receipt_file_taking.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <stdexcept>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

// A failed file operation: the system's text for errno, then " (" + the file
// name + ")".
class EFileOperationError : public std::runtime_error {
 public:
  EFileOperationError(int AErrorCode, const QString& AFileName);
  int ErrorCode() const { return FErrorCode; }

 private:
  int FErrorCode;
};

// The system's text for an errno value.
QString ErrnoText(int AErrorCode);

// AName inside AFolder.
QString JoinPath(const QString& AFolder, const QString& AName);

// ---------------------------------------------------------------------------
// Who may read what is written from a receipt
// ---------------------------------------------------------------------------
// An answer quotes its receipt (a refused line, with the goods and any name
// on it): it is readable by the receipt's owner and by no account that
// could not read the receipt. What it is given is set on the open, empty
// file before a byte is written, never on the name.

// What a file written from a receipt is given (GiveReceiptAccess).
struct TAnswerAccess {
  TReceiptAccess Receipt;
  // The mode where the receipt is not known, and where its owner could not
  // read the file and the program may not give it the file: what such a
  // file has always had (0644 for an answer).
  mode_t Fallback = 0644;
  // Set (never cleared) when a file was left with Fallback because the
  // receipt's owner could not have read it otherwise.
  bool OwnerLeftOut = false;
};

// The mode of a file written from the receipt AReceipt: read and write to
// its owner; read to the group only where the receipt's group could read
// it and the file has that group (ASameGroup), or where everyone else could
// too; read to others only where others could read the receipt and its
// group could, or the file has the receipt's group.
mode_t ModeFromReceipt(const TReceiptAccess& AReceipt, bool ASameGroup);

// Gives the open file AFd (the program's own, new and empty) the receipt's
// group where the program may, then ModeFromReceipt. Where the receipt's
// owner could then not read it: the program running as root gives the file
// to that owner; otherwise it gets AAccess.Fallback and OwnerLeftOut is
// set. Not Valid: the file gets AAccess.Fallback. A file system that keeps
// no owners or modes (exFAT) shows every file alike.
void GiveReceiptAccess(int AFd, TAnswerAccess& AAccess);
// Test seam: whether an account is in a group, in place of the system's
// account and group lists, for GiveReceiptAccess (an empty function gives
// them back).
void SetGroupMembershipForTests(std::function<bool(uid_t AUid, gid_t AGid)> AInGroup);

// Every file written here goes through a fresh temporary file
// (WriteThroughFreshFile of app/foundation/u_com_helpers.h): whatever lies
// under the temporary name (a leftover, a link, a hard link, a FIFO) is
// removed unopened and never written through, and a name taken again and
// again gives way to a random hidden one. The functions that write return
// the line that tells of such a random name (see WriteThroughFreshFile),
// empty when the usual name served, for the caller's history.

// Writes ABytes to a fresh AFolder/AName + ".tmp", then renames it onto
// AFolder/AName, which the rename replaces in one step, so a reader sees
// the old answer or the new one, never part of one. A name too long for
// ".tmp" to be added goes through "." + 32 hex digits of its digest +
// ".tmp" instead. A failure raises EFileOperationError; a failed rename
// leaves the temporary file behind, and the next write removes it.
QString WriteFileThroughTemporary(const QString& AFolder, const QString& AName,
                                  const QByteArray& ABytes);
// The same for a folder and a name given as their bytes (a name that is not
// UTF-8 text).
QString WriteNativeFileThroughTemporary(const QByteArray& AFolder, const QByteArray& AName,
                                        const QByteArray& ABytes);
// The same through the temporary name ATemporaryName in AFolder.
// AAccess (when given): who may read it, as GiveReceiptAccess.
QString WriteFileThroughTemporary(const QString& AFolder, const QString& AName,
                                  const QByteArray& ABytes, const QString& ATemporaryName,
                                  TAnswerAccess* AAccess = nullptr);

// An answer is first written whole under a name of its own and takes its
// real name only later (see TReceiptPostProcessor::PostProcess).
// The name it waits under: hidden, ending in ".tmp" (no answer's name, and
// passed over by whoever lists the answers): "." + AName +
// ".vornak-raspuns.tmp", or, for a name too long for that, "." + 32
// hexadecimal digits of its digest + ".vornak-raspuns.tmp".
QString StagedAnswerName(const QString& AName);
// Writes ABytes into a fresh file under StagedAnswerName(AName) in AFolder,
// flushed to disk (its name in the folder is not: see FlushFolder), and
// returns the name it was written under: that one, or, when it was taken by
// another file at every try, a random hidden one (ANotice then gets the
// line that says so). A failure raises EFileOperationError, as does a
// folder lying under AName itself (the answer could never take its name).
// AAccess (when given): who may read it, as GiveReceiptAccess (without it,
// 0644).
QString StageAnswerFile(const QString& AFolder, const QString& AName, const QByteArray& ABytes,
                        QString& ANotice, TAnswerAccess* AAccess = nullptr);
// Flushes the names in AFolder (the answers staged there) to disk; a
// failure raises EFileOperationError.
void FlushFolder(const QString& AFolder);
// Renames the answer staged under AStagedName (default: StagedAnswerName)
// onto AName in one step, replacing the file there; a failure raises
// EFileOperationError.
void PlaceStagedAnswer(const QString& AFolder, const QString& AName,
                       const QString& AStagedName = QString());
// Whether a staged answer (a plain file) lies in AFolder under AStagedName
// (default: StagedAnswerName(AName)).
bool HasStagedAnswer(const QString& AFolder, const QString& AName,
                     const QString& AStagedName = QString());

// Deletes the file when present. False with the system's error text when it
// is there and cannot be deleted (a folder of that name included).
bool DeleteFileIfPresent(const QString& APath, QString& AError);

// How MoveReceiptFile ended.
enum class TMoveResult {
  Moved,          // renamed into place
  CopiedAcross,   // on another file system: copied over the destination,
                  // then the source deleted (its deletion may have failed)
  Failed,         // nothing moved; AError tells why
};

// Moves a file onto ADest, replacing a file already there. Across file
// systems (EXDEV) the file's bytes go into a fresh temporary beside ADest
// ("." + its name + ".tmp"), which is renamed over ADest, and the source is
// deleted, a failure to delete it being ignored. ANotice (when given) gets
// the line of a temporary that took a random name.
TMoveResult MoveReceiptFile(const QString& ASource, const QString& ADest, QString& AError,
                            QString* ANotice = nullptr);
// MoveReceiptFile over native paths (names that need not be UTF-8). Across
// file systems only a plain file is copied, never what a link leads to.
TMoveResult MoveNativeReceiptFile(const QByteArray& ASource, const QByteArray& ADest, QString& AError,
                                  QString* ANotice = nullptr);
// Test seam: every MoveReceiptFile after this (until it is called with
// false) takes the way across file systems.
void SetCrossDeviceMovesForTests(bool AOn);

// Copies ASource into AFolder under the first free name that AName gives for
// counters 0, 1, 2, ..., never replacing a file: the copy is written into a
// fresh temporary file (AName(0) + ".copy") and then linked to its final
// name, which fails when the name is taken. ASource is read by
// ReadSharedFile, and the copy has no more permissions than it. The chosen
// name is returned; a failure raises EFileOperationError (ESharedFileRefused
// for a source refused). ANotice (when given) gets the line of a temporary
// that took a random name.
QString CopyFileUnderFreeName(const QString& ASource, const QString& AFolder,
                              const std::function<QString(int ACounter)>& AName,
                              QString* ANotice = nullptr);

// The whole file; a failure raises EFileOperationError. For the program's
// own files only: a file of a folder others can write is read through
// ReadSharedFile.
QByteArray ReadWholeFile(const QString& APath);

// ---------------------------------------------------------------------------
// Files of folders others can write
// ---------------------------------------------------------------------------
// The scan folder with its "BonOK", "BonERR" and "BonANSWER", and the
// "Raspuns" folders, are written by the sales program and by whoever
// shares its folder: whatever lies there under a name may be a link (to
// the program's "settings.ini"), a FIFO, a device or a file of gigabytes.
// (A folder under the name raises EFileOperationError with EISDIR.)
// Every read of such a file goes through ReadSharedFile.

// The most any file the program leaves in those folders holds: a receipt
// at the intake's own limit and as many bytes again of its answer or error
// lines.
inline constexpr qint64 kMaxSharedFileBytes = 2 * kMaxScanFileBytes;

// A file of such a folder that was not read, and why ("it is a symbolic
// link, which is never followed here"); nothing of its content is in the
// text. What(): the path, " was not read: " and the reason.
class ESharedFileRefused : public std::runtime_error {
 public:
  // AEntry: what was found under the name.
  ESharedFileRefused(const QString& APath, const QString& AReason, const struct stat& AEntry);
  const QString& Path() const { return FPath; }
  const QString& Reason() const { return FReason; }
  // Which entry it was (its device, inode and change time), to tell a
  // refusal met again from a new one under the same name.
  const QString& Entry() const { return FEntry; }

 private:
  QString FPath;
  QString FReason;
  QString FEntry;
};

// Who gets what ReadSharedFile reads.
enum class TSharedReadFor {
  // The program itself (what it writes from it keeps the file's
  // permissions).
  srProgram,
  // Whoever asks the local HTTP API: a file with another name (a hard link)
  // that other users may not read is refused as well, so that a second name
  // of a private file (the program's "settings.ini") never shows it.
  srCallers,
};

// Reads the file APath of a folder others can write, whole. Only a regular
// file is read, never what a link leads to: the entry is looked at first
// (lstat) and a link, FIFO, socket, device or folder is refused unopened;
// the file is then opened with O_NOFOLLOW|O_NONBLOCK, fstat must show that
// same regular file, and at most AMaxBytes are read from that descriptor (a
// larger file, or one that grows past it while read, is refused). Raises
// ESharedFileRefused for a refusal, EFileOperationError when the file cannot
// be opened or read (ENOENT: it is not there). AMode (when given) gets its
// permission bits, so that what is written from it is never readable by
// more users than it was.
// AAccess (when given) gets its owner, group and mode, from the same fstat.
QByteArray ReadSharedFile(const QString& APath, qint64 AMaxBytes = kMaxSharedFileBytes,
                          mode_t* AMode = nullptr, TSharedReadFor AFor = TSharedReadFor::srProgram,
                          TReceiptAccess* AAccess = nullptr);
// The folders of the scan folder that others can write ("BonOK", "BonERR",
// "BonANSWER") may be links the shop made (to another disk), but a link
// another user put under such a name would lead anywhere (to the program's
// folder, to "/etc"): only a link of the program's own user, or of root,
// is followed. The scan folder itself is the shop's setting, a link or not.
// Whether the lstat AEntry is such a link.
bool IsTrustedLink(const struct stat& AEntry);
// ASubFolder of AFolder open for reading (O_DIRECTORY): the folder itself,
// or where a trusted link leads (the link looked at is the one followed).
// -1 with errno set when it cannot be (ELOOP: another user's link).
int OpenSubFolder(const QString& AFolder, const QString& ASubFolder);
// Whether OpenSubFolder can open it.
bool MayEnterSubFolder(const QString& AFolder, const QString& ASubFolder);
// ReadSharedFile of AName in ASubFolder of AFolder, reached through
// OpenSubFolder: another user's link under ASubFolder's name is refused
// (ESharedFileRefused), never followed.
QByteArray ReadSharedFileIn(const QString& AFolder, const QString& ASubFolder, const QString& AName,
                            qint64 AMaxBytes = kMaxSharedFileBytes, mode_t* AMode = nullptr,
                            TSharedReadFor AFor = TSharedReadFor::srProgram);

// ReadSharedFile of AName in the folder open as ADir (APath: how the file
// is named in errors).
QByteArray ReadSharedFileAt(int ADir, const QByteArray& AName, const QString& APath,
                            qint64 AMaxBytes = kMaxSharedFileBytes, mode_t* AMode = nullptr,
                            TSharedReadFor AFor = TSharedReadFor::srProgram, TReceiptAccess* AAccess = nullptr);

// What lies under a name of such a folder is looked at as the entry it is,
// never through it: a link there may lead to a mount that never answers (a
// dead network share, a file system whose server hangs), and a lookup of
// its target would wait with it, holding whatever looks.
// The type bits (S_IFMT) of the entry ADirEntry of the folder listed by
// ADir: the listing's own word (d_type), or, where the file system gives
// none, the entry's own lstat (fstatat without following); 0 when it
// cannot be told (the entry is gone).
mode_t ListedEntryType(DIR* ADir, const struct dirent* ADirEntry);
// The type bits of the entry APath itself (lstat); 0 when there is none.
mode_t EntryType(const QString& APath);
// Whether anything lies under APath (a link that leads nowhere included).
inline bool EntryExists(const QString& APath) { return EntryType(APath) != 0; }
// ---------------------------------------------------------------------------
// Folders made in and beside the scan folder
// ---------------------------------------------------------------------------
// A sales program deletes each answer once read, and reuses the name: it
// must be able to delete in every folder the program answers in, whatever
// account it runs under. Deleting a file needs write on its folder, not on
// the file.

// The mode of a folder the program makes in the scan folder ("BonOK",
// "BonERR", "BonANSWER") or beside it ("Raspuns"), from the scan folder's
// mode AScanMode, whatever the program's umask: all to its owner; reading
// and entering to the group and to others as the scan folder gives them;
// the group's write bit and the setgid bit as the scan folder has them;
// others' write bit only where the scan folder has it without the sticky
// bit; never the sticky bit.
mode_t SharedFolderMode(mode_t AScanMode);

// An account's and a group's name, as the system's lists give them (the
// number where they have none).
QString AccountName(uid_t AUid);
QString GroupName(gid_t AGid);

// Who may write receipts into the scan folder (AScan: its stat) but may not
// delete a file in the answer folder (AFolder: its stat), in words
// ("ceilalti utilizatori", "grupul X", "contul Y"), joined by ", "; empty
// when every such writer may. Root, and the folder's owner, always may.
QString WritersWhoCannotDelete(const struct stat& AScan, const struct stat& AFolder);

// Whether APath is a regular file itself, not a link to one.
inline bool EntryIsFile(const QString& APath) { return S_ISREG(EntryType(APath)); }
// Whether APath is a folder itself, not a link to one.
inline bool EntryIsFolder(const QString& APath) { return S_ISDIR(EntryType(APath)); }

// Replaces APath by a file of ABytes, written through a fresh temporary
// beside it ("." + its name + ".tmp"); a failure raises
// EFileOperationError. Returns the line of a temporary that took a random
// name.
QString WriteWholeFile(const QString& APath, const QByteArray& ABytes);
// Appends ABytes to the file; a failure raises EFileOperationError. A file
// with other names (a hard link), or one the program may not write (another
// account's), is not written through: the name gets a file of its own, its
// bytes and ABytes, written through a temporary file; the other names keep
// the bytes they had. Returns the line of a temporary
// that took a random name.
QString AppendToFile(const QString& APath, const QByteArray& ABytes);

// The file's text without its "#" lines (see StripCommentLinesText), written
// back through a temporary file (with no more permissions than it had) only
// when a line was dropped. It is read by ReadSharedFile. A missing file is
// left alone; an unreadable one raises EFileOperationError, a refused one
// ESharedFileRefused. Returns the line of a temporary that took a random
// name.
QString StripCommentLines(const QString& APath);
