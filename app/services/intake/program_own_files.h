#pragma once
// The program's own files and folders, which the receipt intake never takes
// as receipts: in the program's folder the sent-receipts journal (with its
// temporary and lock files), the logs, the event store, "settings.ini" and
// the files whose presence sets how the program works (the Datecs payment
// mappings, the online service's test mode);
// and "Istoric" and "BonuriPreluate" in it, where the program puts copies
// of the receipts it takes.
//
// A scan folder named "BonOK", "BonERR" or "BonANSWER" (where every scan
// folder's taken receipts and their answers go) would send its receipts to
// the device again; it is refused in the same places, by its name or the
// name of the folder a link leads to, and by identity when it is one of
// those of the scan folder in use (or of the default one) under another
// name (a bind mount).
//
// A "Raspuns" folder (the program's, the one beside the scan folder, the
// FiscalNet one of "FiscalNetRaspunsFolder") holds the answers the program
// writes for the sales program: as the scan folder its answers would be
// lost, or taken as receipts. It is refused by identity and by name.
//
// A scan folder that is one of these folders would take the program's own
// files as receipts, again and again (the journal is rewritten at every
// receipt, the logs at every line, every copy in "Istoric" is a receipt
// again). It is refused where it is chosen and when processing starts,
// however it is spelt: relative, with "." or "..", through a symbolic link
// or on a bind mount (two folders are the same when they are the same
// folder on disk, or, where one cannot be examined, when their canonical
// paths are). The scan thread checks it again at every pass
// (scan_folder_guard.h).
#include <QString>
#include <QStringList>

#include <cstdint>

// The names of the program's own files in its folder.
QStringList ProgramOwnFileNames();

// Whether APath is one of the program's own files: it bears one of their
// names and lies in the program's folder.
bool IsProgramOwnFile(const QString& APath);

// A folder's identity on disk (links followed): its device and inode.
struct TFolderIdentity {
  bool Valid = false;  // false: it cannot be examined (missing, no access)
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const TFolderIdentity&) const = default;
};
TFolderIdentity FolderIdentityOf(const QString& APath);
// The identity of ASubFolder of AFolder (a scan folder, which others may
// write): the folder itself, or where the shop's own link leads; another
// user's link there is never looked through (invalid, as it is removed
// before anything goes there).
TFolderIdentity SubFolderIdentityOf(const QString& AFolder, const QString& ASubFolder);

// What a folder is that a scan folder may never be.
enum class TForbiddenKind {
  fkNone,
  fkProgram,  // the program's folder
  fkCopies,   // "Istoric" or "BonuriPreluate" in it (Name)
  fkTaken,    // a "BonOK", "BonERR" or "BonANSWER" (Name)
  fkAnswers,  // a "Raspuns" folder
};
struct TForbiddenFolder {
  TForbiddenKind Kind = TForbiddenKind::fkNone;
  QString Name;  // the folder's own name: "Istoric", "BonOK", "Raspuns"...
  bool operator==(const TForbiddenFolder&) const = default;
};

// The kind of folder a name alone tells (ignoring case, as on a disk that
// ignores it): "BonOK", "BonERR", "BonANSWER" (fkTaken), "Raspuns"
// (fkAnswers); fkNone for any other.
TForbiddenFolder ForbiddenFolderByName(const QString& AName);

// Which forbidden folder AFolder (absolute) is: the program's folder, its
// "Istoric" or "BonuriPreluate", a "BonOK", "BonERR" or "BonANSWER" by
// name or the one of a folder of AScanFolders by identity, a "Raspuns"
// folder by name or by identity with the program's, the one beside AFolder
// and the folder of "FiscalNetRaspunsFolder".
TForbiddenFolder ForbiddenScanFolder(const QString& AFolder, const QStringList& AScanFolders);

// Why AFolder (a relative path: inside the program's folder) cannot be the
// scan folder, in the words the user is shown (a path through a link named
// with the folder it leads to); empty when it can. The
// "BonOK", "BonERR" and "BonANSWER" compared by identity are those of the
// stored "ScanFolder" and of the default "Bonuri".
QString ScanFolderRefusal(const QString& AFolder);
