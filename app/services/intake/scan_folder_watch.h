#pragma once
// What wakes the folder-scan thread between its timed passes: the kernel's
// word (inotify) that a file arrived in the scan folder. A name the masks
// match that is renamed into the folder, or closed after writing, ends the
// pause between passes at once. A name renamed into the folder, and neither
// written nor truncated since, is remembered as seen whole: the next take
// of it may skip the pause that gives a writer time to show itself,
// provided the read lease shows no writer (receipt_file_taking.h). A file
// written in place is not: its writer may open it again for the rest.
//
// Events only hasten the passes: nothing depends on one arriving. Without
// inotify (none to be had, a file system without events, the queue
// overflowing, the folder gone) the passes run on the clock as before, and a
// name not seen whole is taken the careful way.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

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
  // Whether the last event of AName was its rename into the folder (not
  // its creation, a write, a truncation or a close after writing), as far
  // as events have been read.
  virtual bool SeenWhole(const QString& AName) = 0;
  // AName could not be taken at first sight: it is taken the careful way
  // until its next rename or close.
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

// The inotify watch. AInitErrorForTests non-zero: inotify cannot be had
// (inotify_init1 fails with that errno), as on a kernel without it.
IScanFolderWatchPtr MakeInotifyScanFolderWatch(int AInitErrorForTests = 0);
