#pragma once
// One running instance per user: a lock file
// "MyApp_SingleInstance_{GUID}.lock" in the user's runtime folder
// (UserRuntimeFolder: the same whatever the session's environment), taken at
// start and held until the process ends. Only QLockFile's check of the
// holder's process finds a lock stale (stale time 0), so a lock left by a
// program that died is taken over at once, and one held by a running
// program never is.
//
// The lock is taken in every folder UserRuntimeFolders lists: a program
// started while "/run/user/<uid>" did not exist holds it in
// "/tmp/vornak-<uid>", where a start after that folder appeared finds it
// too, and the other way round. A start that meets the lock held in any of
// them is a second instance; it sends the restore request to the endpoint
// in each of them until one listens.
//
// The check runs before the QApplication exists: a second instance needs
// no display. It hands the user over to the running instance through the
// restore endpoint and ends.
#include <QLockFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Whether any argument equals "UPDATE_RESTART", compared without regard to
// case.
bool HasUpdateRestartArgument(const QStringList& AArguments);

// "<runtime folder>/MyApp_SingleInstance_{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}.lock";
// empty when the user has no private runtime folder (UserRuntimeFolder).
QString SingleInstanceLockPath();
// The lock file in each of AFolders.
QStringList SingleInstanceLockPaths(const QStringList& AFolders);

// The lock files and the restore endpoints of the runtime folders but the
// first.
QStringList OtherRuntimeFoldersLocks();
QStringList OtherRuntimeFoldersEndpoints();

enum class TInstanceRole {
  OnlyInstance,    // the lock is held: full start-up
  Unprotected,     // the lock could not be used for another reason: full start-up
  SecondInstance,  // another instance holds it: the restore request was sent
};

struct TSingleInstanceOptions {
  QString LockPath = SingleInstanceLockPath();
  // The lock files in the other runtime folders, taken too, and the
  // restore endpoints there.
  QStringList OtherLockPaths = OtherRuntimeFoldersLocks();
  QStringList OtherRestoreEndpoints = OtherRuntimeFoldersEndpoints();
  // Started by an update: wait for the previous instance to end.
  bool UpdateRestart = false;
  int UpdateRestartWaitMs = 1800000;
  QString RestoreEndpoint;  // empty: the restore endpoint's path
  int RestoreWaitMs = 1000;
};

struct TSingleInstance {
  TInstanceRole Role = TInstanceRole::Unprotected;
  // Held for the whole run when Role is OnlyInstance.
  std::unique_ptr<QLockFile> Lock;
  // Those of the other runtime folders.
  std::vector<std::unique_ptr<QLockFile>> OtherLocks;
};

// Takes the lock; a second instance sends the restore request.
TSingleInstance AcquireSingleInstance(const TSingleInstanceOptions& AOptions);
