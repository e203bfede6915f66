#pragma once
// Files written in folders that others may write too (the answer folders
// the sales program reads, the scan folder, the program's folder): each is
// created new under a temporary name and renamed over its final name, so
// nothing that lay at either name is ever opened, written through or
// waited for.
//
// Whatever lies at the temporary name (a file left by an earlier run, a
// link to a file elsewhere, a hard link, a FIFO) is removed first, without
// opening it, and the file is created with O_CREAT|O_EXCL|O_NOFOLLOW|
// O_NONBLOCK. When something takes the name again before the create, the
// removal and the create are tried a few more times; then the file gets a
// fresh random hidden name of its own ("." + 16 hexadecimal digits +
// ".tmp") in the same folder, and the caller is told (NameReplaced) so that
// it can say so. The created file is checked (fstat) to be a regular file
// with one link.
//
// Paths are native byte strings; no Qt here (the driver library uses it
// too).
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// Tries of the temporary name itself before a random name is taken.
inline constexpr int kFreshFileNameTries = 4;

// A file just created for writing.
struct TFreshFile {
  int Fd = -1;                // open for writing; -1 when none could be had
  std::string Name;           // its name in the folder
  bool NameReplaced = false;  // the name asked for was taken at every try
  int Error = 0;              // errno when Fd is -1
};

// Creates a new, empty file AName in AFolder (mode AMode before the umask)
// as the header says. A failure other than the name being taken (a missing
// folder, no permission, a name too long) ends it at once. On failure: Fd
// -1, Error set, Name the name asked for (NameReplaced tells whether random
// names were tried too).
TFreshFile CreateFreshFile(const std::string& AFolder, const std::string& AName, mode_t AMode);

// The steps of WriteThroughFreshFile.
enum class TFreshStep { Create, Write, Flush, Close, Rename, FlushFolder };

// What WriteThroughFreshFile did.
struct TFreshWrite {
  int Error = 0;              // errno of the step that failed; 0 when all went well
  TFreshStep FailedStep = TFreshStep::Create;  // that step
  std::string FailedPath;     // the path that step was about
  std::string Temporary;      // the temporary's name in the folder (empty: none was created)
  bool NameReplaced = false;  // the temporary took a random name (see CreateFreshFile)
  bool Ok() const { return Error == 0; }
};

// Flags of WriteThroughFreshFile.
enum TFreshWriteFlags : unsigned {
  // The file is flushed to disk before the rename, and the folder after it.
  fwDurable = 1,
  // A failed rename removes the temporary too (by default it stays, whole,
  // under Temporary).
  fwRemoveOnFailure = 2,
  // The file is flushed to disk before the rename, its folder not: the
  // rename reaches the disk with the next flush of the folder, and until
  // then a stop leaves the old file or the new one, whole.
  fwDurableFile = 4,
  // The file gets AMode itself, whatever the umask (an answer that another
  // account must read).
  fwModeAsGiven = 8,
};

// Writes ASize bytes into a fresh file made by CreateFreshFile(AFolder,
// ATemporaryName, AMode) and, when AFinalName is not empty, renames it over
// AFolder/AFinalName, which is replaced in one step (a reader sees the old
// file or the new one, never part of one). AFlags: TFreshWriteFlags. A
// failed write removes the temporary. Without AFinalName the written file
// stays under Temporary for the caller to rename later. AOnCreated (when
// given) is called with the new file's descriptor before a byte is written
// (after fwModeAsGiven's mode): who may read it is settled there, before it
// holds anything or has its final name.
TFreshWrite WriteThroughFreshFile(const std::string& AFolder, const std::string& ATemporaryName,
                                  const std::string& AFinalName, const void* AData, std::size_t ASize,
                                  mode_t AMode, unsigned AFlags,
                                  const std::function<void(int AFd)>& AOnCreated = {});

// Flushes a folder's entries (a rename in it) to disk. False with errno set
// when it cannot be opened or flushed; a file system that cannot flush
// folders (EINVAL) counts as flushed.
bool SyncFolder(const std::string& AFolder);

// Flushes an open file's bytes to disk (fsync). False with errno set.
bool SyncFile(int AFd);

// Writes the whole block to an open descriptor, retrying short writes and
// interrupted calls. False with errno set on a failed write.
bool WriteAllBytes(int AFd, const void* AData, std::size_t ASize);

// Test seam: called with the full path just before each create.
void SetFreshFileHookForTests(std::function<void(const std::string& APath)> AHook);

// Benchmark seam: called on the flushing thread before every flush of
// SyncFile and SyncFolder (those of WriteThroughFreshFile among them), so
// that a benchmark can give each flush the time of a slower disk. An empty
// function removes it.
void SetSyncHookForBenchmarks(std::function<void()> AHook);

}  // namespace platform
