#pragma once
// The application object for tests that need the main thread's event loop
// (calls queued to the main thread). Made once, on the thread of the first
// test that asks for it (the main thread), and kept for the process's life.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

inline QCoreApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "vornak-tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* const app = QCoreApplication::instance()
                                           ? QCoreApplication::instance()
                                           : new QCoreApplication(argc, argv);
  return *app;
}

// Runs the main thread's queued calls until ADone answers true or ATimeoutMs
// pass; the last answer of ADone.
inline bool PumpUntil(const std::function<bool()>& ADone, int ATimeoutMs = 10000) {
  TestApplication();
  QElapsedTimer timer;
  timer.start();
  while (!ADone()) {
    if (timer.elapsed() > ATimeoutMs) return ADone();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testsupport
