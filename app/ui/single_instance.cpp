#include "app/ui/single_instance.h"

#include <QDir>

#include "app/ui/tray_helper.h"
#include "app/ui/user_runtime_folder.h"

bool HasUpdateRestartArgument(const QStringList& AArguments) {
  for (const QString& argument : AArguments)
    if (argument.compare(QLatin1String("UPDATE_RESTART"), Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString SingleInstanceLockPath() {
  const QString runtime = UserRuntimeFolder();
  if (runtime.isEmpty()) return QString();
  return QDir(runtime).filePath(
      QStringLiteral("MyApp_SingleInstance_{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}.lock"));
}

TSingleInstance AcquireSingleInstance(const TSingleInstanceOptions& AOptions) {
  TSingleInstance result;
  if (AOptions.LockPath.isEmpty()) return result;  // unprotected
  result.Lock = std::make_unique<QLockFile>(AOptions.LockPath);
  result.Lock->setStaleLockTime(0);
  if (result.Lock->tryLock(0)) {
    result.Role = TInstanceRole::OnlyInstance;
    return result;
  }
  if (result.Lock->error() != QLockFile::LockFailedError) {
    result.Lock.reset();
    return result;  // unprotected
  }
  if (AOptions.UpdateRestart && result.Lock->tryLock(AOptions.UpdateRestartWaitMs)) {
    result.Role = TInstanceRole::OnlyInstance;
    return result;
  }
  result.Lock.reset();
  result.Role = TInstanceRole::SecondInstance;
  SendRestoreRequest(AOptions.RestoreEndpoint.isEmpty() ? RestoreEndpointPath() : AOptions.RestoreEndpoint,
                     AOptions.RestoreWaitMs);
  return result;
}
