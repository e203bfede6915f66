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
// name of the folder a link leads to.
//
// A scan folder that is one of these folders would take the program's own
// files as receipts, again and again (the journal is rewritten at every
// receipt, the logs at every line, every copy in "Istoric" is a receipt
// again). It is refused where it is chosen and when processing starts,
// however it is spelt: relative, with "." or "..", through a symbolic link
// or on a bind mount (two folders are the same when their canonical paths
// are, or when they are the same folder on disk).
#include <QString>
#include <QStringList>

// The names of the program's own files in its folder.
QStringList ProgramOwnFileNames();

// Whether APath is one of the program's own files: it bears one of their
// names and lies in the program's folder.
bool IsProgramOwnFile(const QString& APath);

// Why AFolder (a relative path: inside the program's folder) cannot be the
// scan folder, in the words the user is shown; empty when it can.
QString ScanFolderRefusal(const QString& AFolder);
