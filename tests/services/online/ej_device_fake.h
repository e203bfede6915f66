#pragma once
// A device for the journal-queue tests: a journal of numbered documents,
// a scripted last document number, scripted range reads (texts, failures,
// a recovered-documents text beside success, "CANCELLED"), and the
// background-read capability with a read that can wait for a yield
// request. It records every read, with whether the device lock was held.
#include "tests/services/refusing_device_fake.h"
#include "app/foundation/u_criticals.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ejtest {

// Whether ALock is held by the calling thread: another thread cannot take it.
inline bool HeldByCaller(TCashRegisterLock& ALock) {
  bool other = false;
  std::thread([&] {
    other = ALock.TryAcquire();
    if (other) ALock.Release();
  }).join();
  return !other;
}

struct TRangeCall {
  int Start = 0;
  int Stop = 0;
  bool LockHeld = false;
  bool BackgroundReadOpen = false;
};

class TEJDeviceFake final : public TRefusingDeviceFake, public IFiscalBackgroundEJRead {
 public:
  using TRangeScript = std::function<TFiscalOperationResult(int AStart, int AStop, QString& AText)>;

  explicit TEJDeviceFake(TCashRegisterLock& ALock) : FLock(ALock) {}

  // GetLastReceiptAndZNumber: the last document number, or this failure text.
  std::atomic<int> LastDocNo{0};
  QString LastDocError;
  std::atomic<int> LastDocCalls{0};
  // The first line of every range text; the rest is one line per document.
  QString Header = QStringLiteral("RAPORT JURNAL");
  // One script per range read, then JournalText.
  std::deque<TRangeScript> Scripts;

  static QString JournalText(const QString& AHeader, int AStart, int AStop) {
    QString text = AHeader + QStringLiteral(" %1-%2\r\n").arg(AStart).arg(AStop);
    for (int n = AStart; n <= AStop; ++n) text += QStringLiteral("BON %1 TOTAL 1.00\r\n").arg(n);
    return text;
  }

  std::vector<TRangeCall> Calls() const {
    std::lock_guard lock(FMutex);
    return FCalls;
  }
  int Begins() const { return FBegins; }
  int Ends() const { return FEnds; }

  // A range script that signals the start of the read, then waits until a
  // yield is requested and gives up with "CANCELLED" (or succeeds after 10 s
  // without one, so a broken test cannot hang).
  TRangeScript WaitForYield() {
    return [this](int, int, QString& AText) {
      {
        std::lock_guard lock(FMutex);
        FReading = true;
      }
      FChanged.notify_all();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!FInterrupt.EJReadYieldRequested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (FInterrupt.EJReadYieldRequested()) return FiscalCancelledResult("ReportEJByZBillNum");
      AText = QStringLiteral("late");
      return TFiscalOperationResult::Ok("ReportEJByZBillNum");
    };
  }
  // Waits until a WaitForYield read has begun.
  bool WaitUntilReading() {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FReading; });
  }

  TFiscalOperationResult GetLastReceiptAndZNumber(TFiscalLastReceiptInfo& AInfo) override {
    AInfo = {};
    ++LastDocCalls;
    if (!LastDocError.isEmpty())
      return TFiscalOperationResult::Fail("GetLastReceiptAndZNumber", "NO_RESPONSE", LastDocError);
    AInfo.TotalDocumentCounter = LastDocNo;
    AInfo.LastReceiptNumber = LastDocNo;
    AInfo.LastZReportNumber = 3;
    return TFiscalOperationResult::Ok("GetLastReceiptAndZNumber");
  }

  TFiscalOperationResult ReportEJByZBillNum(int AStart, int AStop, bool AIncludeZ,
                                            bool AIncludeFiscal, bool AIncludeNonFiscal,
                                            bool AShouldPrint, QString& AText) override {
    AText.clear();
    TRangeCall call{AStart, AStop, HeldByCaller(FLock), FInterrupt.BackgroundEJReadDepth() > 0};
    TRangeScript script;
    {
      std::lock_guard lock(FMutex);
      FCalls.push_back(call);
      if (!Scripts.empty()) {
        script = std::move(Scripts.front());
        Scripts.pop_front();
      }
    }
    if (!AIncludeZ || !AIncludeFiscal || !AIncludeNonFiscal || AShouldPrint)
      return TFiscalOperationResult::Fail("ReportEJByZBillNum", "", "wrong options");
    if (script) return script(AStart, AStop, AText);
    AText = JournalText(Header, AStart, AStop);
    return TFiscalOperationResult::Ok("ReportEJByZBillNum");
  }

  void BeginBackgroundEJRead() override {
    ++FBegins;
    FInterrupt.BeginBackgroundEJRead();
  }
  void EndBackgroundEJRead() override {
    ++FEnds;
    FInterrupt.EndBackgroundEJRead();
  }
  void RequestEJReadYield() override { FInterrupt.RequestEJReadYield(); }

  QString GetDeviceName() override { return QStringLiteral("EJ fake"); }
  TFiscalDeviceKind GetDeviceKind() override { return TFiscalDeviceKind::fdkDatecs; }

 private:
  TCashRegisterLock& FLock;
  TFiscalInterruptState FInterrupt;
  std::atomic<int> FBegins{0};
  std::atomic<int> FEnds{0};
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  bool FReading = false;
  std::vector<TRangeCall> FCalls;
};

}  // namespace ejtest
