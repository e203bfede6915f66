#pragma once
// Where the scan folder's path leads while processing runs. A link
// replaced, a folder re-created by a sync tool or a mount put over the path
// can turn it, between two passes, into a folder the scan may never read:
// the program's own folder, its "Istoric" or "BonuriPreluate" (every copy
// made there would be taken again), a "Raspuns" folder, or the scan
// folder's own "BonOK", "BonERR" or "BonANSWER" (a printed receipt would
// print again).
//
// When processing starts, the identity (device and inode) of the scan
// folder and of each of those folders is taken. At every pass the scan
// folder's identity is taken again (one stat); only when it differs from
// the one last allowed is it compared with those identities, with what the
// fixed folders' paths lead to now and with the names of "BonOK", "BonERR",
// "BonANSWER" and "Raspuns". A folder allowed since becomes the one
// compared against, and its own "BonOK", "BonERR" and "BonANSWER" are
// forbidden from then on as well.
#include "app/services/intake/program_own_files.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

//
// Each folder whose identity is kept is held open (O_PATH) while it is kept,
// so that its inode number is never given to another folder meanwhile; one
// deleted since is no longer compared.
class TScanFolderGuard {
 public:
  // Takes the identities. AScanFolder and AProgramFolder are absolute;
  // AFiscalNetFolder is the "FiscalNetRaspunsFolder" setting (may be
  // empty). The scan folder's own folders should exist already.
  TScanFolderGuard(const QString& AScanFolder, const QString& AProgramFolder,
                   const QString& AFiscalNetFolder);
  ~TScanFolderGuard();
  TScanFolderGuard(const TScanFolderGuard&) = delete;
  TScanFolderGuard& operator=(const TScanFolderGuard&) = delete;

  // What the scan folder's path leads to now: empty when it may be read,
  // else what the user is told (the path, and which folder it leads to).
  // A path that cannot be examined (the folder gone) is not refused here:
  // the listing reports it.
  QString Check();
  // Whether AIdentity is the folder last allowed (a listing opened after
  // Check lists the folder Check allowed).
  bool IsAllowed(const TFolderIdentity& AIdentity) const { return AIdentity == FAllowed; }
  // The folder last allowed.
  const TFolderIdentity& Allowed() const { return FAllowed; }
  // Its path when it was allowed, links resolved (empty: not known).
  const QString& AllowedPath() const { return FAllowedPath; }
  // Where a folder allowed during this run is now, links resolved: its
  // path, with " (deleted)" once it has been removed; empty when it is not
  // one of the last few allowed.
  QString WhereNow(const TFolderIdentity& AIdentity) const;

 private:
  struct TKnown {
    QString Path;  // what it is called now; empty: only the identity counts
    int Fd = -1;   // held open; -1: it was missing, or has been deleted
    TFolderIdentity Identity;
    TForbiddenFolder What;
  };
  // Keeps APath's identity (held open) as AWhat, unless it is missing or
  // kept already; false when it is missing. !AByPath: one of the scan
  // folder's own folders (APath's name in it), another user's link there
  // taken as missing.
  bool Keep(const QString& APath, const TForbiddenFolder& AWhat, bool AByPath);
  // The scan folder's "BonOK", "BonERR" and "BonANSWER" as they are now
  // (the ones missing are taken at a later check).
  void TakeOwnFolders();
  // AWhere: the path the folder of AIdentity was found at.
  TForbiddenFolder Forbidden(const TFolderIdentity& AIdentity, const QString& AWhere) const;

  // AFd (O_PATH, owned from now on) is the folder allowed now, at APath;
  // the one before is kept among those left.
  void Allow(const TFolderIdentity& AIdentity, int AFd, const QString& APath);

  QString FScanFolder;
  std::vector<TKnown> FKnown;
  TFolderIdentity FAllowed;
  QString FAllowedPath;
  // The folders allowed during this run, held open (O_PATH) so that where
  // they went can be told; the one allowed now last.
  struct TAllowedFolder {
    TFolderIdentity Identity;
    int Fd = -1;
  };
  std::vector<TAllowedFolder> FAllowedFolders;
  static constexpr std::size_t kAllowedKept = 8;
  bool FOwnFoldersTaken = true;
  // At most this many folders are kept: beyond them, the oldest folders of
  // scan folders left behind go first.
  static constexpr std::size_t kMaxKept = 48;
};

// Why the answers of a file taken from the scan folder AFolder could not
// be written there now, in the user's words (empty: they can): the
// program's account must be able to write in its "BonOK", "BonERR" and
// "BonANSWER" (the folder itself, or where the shop's own link leads), and
// in AFolder to make one that is missing (or to put a folder in place of
// another user's link there). A folder made anew by another account, a
// mount put over it or a link re-pointed can take that away while the
// program runs.
// AMissingCounts: a missing one must be made now (a file has been taken);
// otherwise it is no fault. ANotMade: why making them failed (empty: they
// were made, or not tried).
QString AnswerFoldersRefusal(const QString& AFolder, bool AMissingCounts = true, const QString& ANotMade = QString());

// The first file (anything but a folder or a link) that lies where an
// answer folder of the scan folder AFolder must be: its "BonOK", "BonERR",
// "BonANSWER", or the "Raspuns" beside it; empty when none does. No folder
// can be made there, and the file is not the program's to delete: only the
// shop can take it away.
QString FileInAnswerFolderPlace(const QString& AFolder);
