#pragma once
// What the scan folder's events tell the folder-scan thread: the kernel's
// word (inotify) that a file arrived in the scan folder, and what was last
// done to each name the masks match. A name renamed into the folder, or
// closed after writing, ends the pause between passes at once.
//
// The events see every writer on this machine, whatever its account: a
// name whose last event was a write (or a creation, the file still empty)
// with no close for writing since is being written, and is not taken. A
// name renamed into the folder, and neither written nor truncated since, is
// whole: its take may skip the pause that gives a writer time to show
// itself, provided the read lease shows no writer (receipt_file_taking.h).
// A name with no event since the watch began (a file there before it, the
// watch added again, the queue overflowed, the names reset, a hard link
// made to a file that has bytes) has no history: where no lease can be had,
// it is taken only once it has stood still (receipt_file_taking.h).
//
// Without inotify (none to be had, the queue overflowing, the folder gone)
// the passes run on the clock, and no name has a history. Writers on other
// machines raise no event: see UnseenWritersPossible.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// What the events read so far say of a name.
enum class TNameHistory {
  nhNone,       // no event since the watch began or the names were reset
  nhRenamedIn,  // renamed into the folder, nothing since
  nhClosed,     // closed after writing, nothing since (or doubted: see Doubt)
  nhWritten,    // written or truncated, no close for writing since
  nhCreated,    // created, neither written nor closed since: being written
                // while it is empty, a hard link when it has bytes
};

struct TNameEvents {
  TNameHistory History = TNameHistory::nhNone;
  // Changes with every event of the name, and when the names are reset:
  // equal marks read before and after a look mean nothing was seen of the
  // name in between.
  std::uint64_t Mark = 0;
};

class IScanFolderWatch {
 public:
  virtual ~IScanFolderWatch() = default;
  // Watches AFolder for names AMasks match (again, after the folder was
  // removed or the watch lost, or when the path has come to lead to another
  // folder). Cheap when already watching (one stat). False when no events
  // can be had: the passes then run on the clock alone.
  virtual bool Watch(const QString& AFolder, const QStringList& AMasks) = 0;
  // Before the folder is listed: reads the events queued so far and clears
  // the wake they caused (the listing sees those files).
  virtual void BeginListing() = 0;
  // What the events queued so far say of AName (they are read first).
  virtual TNameEvents Events(const QString& AName) = 0;
  // AName renamed in could not be taken at first sight: it is taken the
  // careful way, as one closed after writing, until its next event.
  virtual void Doubt(const QString& AName) = 0;
  // The pause between passes: up to AMs milliseconds, ended early by a
  // matching name arriving or closed after writing (also one since the
  // last listing), by the queue overflowing or by Wake. True when ended
  // early.
  virtual bool Wait(std::uint32_t AMs) = 0;
  // Ends the Wait in progress, and every later one, at once. Any thread.
  virtual void Wake() = 0;
};
using IScanFolderWatchPtr = std::shared_ptr<IScanFolderWatch>;

// Whether a folder on a file system of the type AType (statfs f_type) may
// have writers whose writes raise no event here: a network file system
// (NFS, SMB/CIFS, 9p, AFS, Ceph and the like), a cluster file system, FUSE
// (its files may live anywhere), a virtual machine's shared folder. A local
// disk's (ext4, XFS, Btrfs, tmpfs...) is not one.
bool UnseenWritersPossible(std::uint64_t AType);
// The same for the file system the folder AFolder is on; true when it
// cannot be told.
bool FolderMayHaveUnseenWriters(const QString& AFolder);

// The inotify watch. AInitErrorForTests non-zero: inotify cannot be had
// (inotify_init1 fails with that errno), as on a kernel without it.
IScanFolderWatchPtr MakeInotifyScanFolderWatch(int AInitErrorForTests = 0);
