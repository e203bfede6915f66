#include "app/services/services_main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

void RunGuarded(const std::function<void()>& ACall) {
  try {
    if (ACall) ACall();
  } catch (...) {
  }
}

}  // namespace

void ServicesQueueToMainThread(std::function<void()> ACall) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    RunGuarded(ACall);
    return;
  }
  QMetaObject::invokeMethod(
      app, [call = std::move(ACall)] { RunGuarded(call); }, Qt::QueuedConnection);
}
