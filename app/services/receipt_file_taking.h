#pragma once
// Taking a receipt file out of the scan folder: which names are taken (the
// masks), the file key, and the checks that keep a file that is still being
// written, or that changes while it is read, from being taken.
//
// Linux cannot refuse other openers, so a file is taken only when (1) it is
// a regular file and opens with O_RDONLY|O_NONBLOCK, (2) a read lease is
// granted (refused by the kernel while any process has the file open for
// writing) and held while the file is hashed, and (3) its size,
// modification time and identity agree across a stat before the pass's
// wait, an fstat after opening and an fstat after hashing. Where no lease
// can be had (another user's file, a file system without leases) (3)
// decides alone. Sales programs should write under a name the masks do not
// match and rename the file into the folder.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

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

// The system's text for an errno value.
QString SystemErrorText(int AError);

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
