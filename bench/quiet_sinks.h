#pragma once
// A history and toasts that keep nothing, for benchmarks of the scan thread.
#include "app/services/intake/folder_scan_thread.h"

#include <QString>

class TQuietHistory final : public IHistorySink {
 public:
  void Log(const QString&, TLogLevel, const QString&) override {}
};
class TQuietToasts final : public IToastSink {
 public:
  void Show(const QString&, const QString&, const QString&, int, int) override {}
};
