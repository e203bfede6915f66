#include "app/foundation/u_main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <memory>

namespace {

void RunGuarded(const std::function<void()>& ACall) {
  try {
    if (ACall) ACall();
  } catch (...) {
  }
}

}  // namespace

bool IsMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void QueueToMainThread(std::function<void()> ACall) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    RunGuarded(ACall);
    return;
  }
  QMetaObject::invokeMethod(
      app, [call = std::move(ACall)] { RunGuarded(call); }, Qt::QueuedConnection);
}
