#pragma once
// The progress of a file download as a progress bar shows it, without any
// widget: a minimum, a maximum and a value. The request thread reports the
// download's begin, work and end through the main-thread queue, so every
// method runs on the main thread; whoever shows a bar sets OnChanged and
// copies the three numbers into it.
#include <QtGlobal>

#include <functional>

class THttpDownloadProgress {
 public:
  // Called after every change, with the model.
  std::function<void(const THttpDownloadProgress&)> OnChanged;

  qint64 Minimum() const { return FMinimum; }
  qint64 Maximum() const { return FMaximum; }
  qint64 Value() const { return FValue; }

  // The download begins: minimum 0, maximum AWorkCountMax when it is known
  // (above 0), else 100; value 0.
  void WorkBegin(qint64 AWorkCountMax);
  // AWorkCount bytes have arrived. The value shown is the count when the
  // size is known (AWorkMax above 0), else the count modulo 100, so the bar
  // keeps moving; a maximum below that value is raised to it.
  void Work(qint64 AWorkCount, qint64 AWorkMax);
  // The download ended: with a known size the value becomes that size.
  void WorkEnd(qint64 AWorkMax);

 private:
  void Changed();

  qint64 FMinimum = 0;
  qint64 FMaximum = 100;
  qint64 FValue = 0;
};
