#include "app/ui/single_instance.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <climits>

#include "app/ui/tray_helper.h"
#include "app/ui/user_runtime_folder.h"

bool HasUpdateRestartArgument(const QStringList& AArguments) {
  for (const QString& argument : AArguments)
    if (argument.compare(QLatin1String("UPDATE_RESTART"), Qt::CaseInsensitive) == 0) return true;
  return false;
}

namespace {

const QString kLockName = QStringLiteral("MyApp_SingleInstance_{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}.lock");

}  // namespace

QString SingleInstanceLockPath() {
  const QString runtime = UserRuntimeFolder();
  if (runtime.isEmpty()) return QString();
  return QDir(runtime).filePath(kLockName);
}

QStringList SingleInstanceLockPaths(const QStringList& AFolders) {
  QStringList paths;
  for (const QString& folder : AFolders) paths.append(QDir(folder).filePath(kLockName));
  return paths;
}

QStringList OtherRuntimeFoldersLocks() { return SingleInstanceLockPaths(UserRuntimeFolders().mid(1)); }

QStringList OtherRuntimeFoldersEndpoints() {
  QStringList endpoints;
  for (const QString& folder : UserRuntimeFolders().mid(1)) endpoints.append(RestoreEndpointPathIn(folder));
  return endpoints;
}

TSingleInstance AcquireSingleInstance(const TSingleInstanceOptions& AOptions) {
  TSingleInstance result;
  // Every lock: taken, held by another program, or not usable here.
  struct TTry {
    std::unique_ptr<QLockFile> Lock;
    bool Taken = false;
    bool Held = false;
    bool Primary = false;
  };
  std::vector<TTry> tries;
  QStringList paths = AOptions.OtherLockPaths;
  if (!AOptions.LockPath.isEmpty()) paths.prepend(AOptions.LockPath);
  for (const QString& path : paths) {
    TTry attempt;
    attempt.Primary = path == AOptions.LockPath && tries.empty() && !AOptions.LockPath.isEmpty();
    attempt.Lock = std::make_unique<QLockFile>(path);
    attempt.Lock->setStaleLockTime(0);
    attempt.Taken = attempt.Lock->tryLock(0);
    attempt.Held = !attempt.Taken && attempt.Lock->error() == QLockFile::LockFailedError;
    tries.push_back(std::move(attempt));
  }
  const auto anyHeld = [&] {
    return std::any_of(tries.begin(), tries.end(), [](const TTry& ATry) { return ATry.Held; });
  };
  if (anyHeld() && AOptions.UpdateRestart) {
    // Started by an update: the previous instance ends, its locks free.
    QElapsedTimer waited;
    waited.start();
    for (TTry& attempt : tries) {
      if (!attempt.Held) continue;
      const qint64 left = std::max<qint64>(0, AOptions.UpdateRestartWaitMs - waited.elapsed());
      attempt.Taken = attempt.Lock->tryLock(static_cast<int>(std::min<qint64>(left, INT_MAX)));
      attempt.Held = !attempt.Taken;
    }
  }
  if (anyHeld()) {
    // Nothing taken here stays taken: the running instance is the one.
    tries.clear();
    result.Role = TInstanceRole::SecondInstance;
    QStringList endpoints = AOptions.OtherRestoreEndpoints;
    endpoints.prepend(AOptions.RestoreEndpoint.isEmpty() ? RestoreEndpointPath() : AOptions.RestoreEndpoint);
    for (const QString& endpoint : endpoints)
      if (!endpoint.isEmpty() && SendRestoreRequest(endpoint, AOptions.RestoreWaitMs)) break;
    return result;
  }
  for (TTry& attempt : tries) {
    if (!attempt.Taken) continue;
    result.Role = TInstanceRole::OnlyInstance;
    if (attempt.Primary)
      result.Lock = std::move(attempt.Lock);
    else
      result.OtherLocks.push_back(std::move(attempt.Lock));
  }
  return result;
}
