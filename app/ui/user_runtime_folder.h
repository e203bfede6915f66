#pragma once
// The folder of the program's per-user runtime files: the single-instance
// lock and the restore endpoint. It depends on the user alone, never on the
// session's environment: a start from su, sudo -u, cron or a remote tool
// (without XDG_RUNTIME_DIR, or with another TMPDIR) finds the same lock and
// the same endpoint as the start at logon, so one user runs one program.
//
// It is "/run/user/<uid>" where that folder exists as the user's own,
// closed to others; else "/tmp/vornak-<uid>", created with mode 0700 and
// used only when it is a folder of the user's, reached without a link, that
// nobody else may enter. Empty when neither can be had (someone else holds
// "/tmp/vornak-<uid>"): the program then starts without the lock.
//
// Where "/run/user/<uid>" comes and goes (a start at boot before the
// user's first logon, a logout that removes it), the program still finds
// one of its own: UserRuntimeFolders lists both of the folders, and the
// lock is taken in each (single_instance.h).
//
// The environment variable VORNAK_RUNTIME_DIR points it elsewhere: tests
// use it, so that the programs they start do not meet each other, nor a
// program the user runs.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

inline constexpr char kRuntimeDirVariable[] = "VORNAK_RUNTIME_DIR";

// The folder for this process's user (effective uid), as the header says.
QString UserRuntimeFolder();

// The choice for AUid between "<ARunUserBase>/<uid>" and
// "<ATmpBase>/vornak-<uid>" (the override aside).
QString UserRuntimeFolderOf(uid_t AUid, const QString& ARunUserBase, const QString& ATmpBase);

// Every folder that may be the runtime folder now or later, the runtime
// folder first: "/run/user/<uid>" where it is the user's private folder,
// and "/tmp/vornak-<uid>" where it can be had (made when missing). Only
// the override's folder when VORNAK_RUNTIME_DIR is set.
QStringList UserRuntimeFolders();
QStringList UserRuntimeFoldersOf(uid_t AUid, const QString& ARunUserBase, const QString& ATmpBase);

// Whether APath is a folder of AUid's, reached without a link, that no one
// else may enter; when ACreate is set, a missing one is created first with
// mode 0700.
bool IsPrivateFolder(const QByteArray& APath, uid_t AUid, bool ACreate);
