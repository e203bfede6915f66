#pragma once
// The device search with its outside world replaced: a receiver that records
// every report, and a fake world of COM ports, probes, subnets and port
// sweeps that records every call. Reports run on the test's (main) thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/devices/detection/u_thread_detect_fiscal_device.h"
#include "tests/support/qt_test_application.h"

namespace testsupport {

struct TDetectRow {
  QString Com;
  QString Speed;
  QString Status;
  int Progress = -1;
};

// Records every report, on the main thread.
class TRecordingDetectReceiver : public QObject, public IDetectReceiver {
 public:
  void UpdateStatus(const QString& ACom, const QString& ASpeed, const QString& AStatus,
                    int AProgress) override {
    Rows.push_back({ACom, ASpeed, AStatus, AProgress});
  }
  void StartPhase(int AMaximum) override { Phases.push_back(AMaximum); }
  void SetNetworkText(const QString& AText) override { NetworkTexts << AText; }
  void DoFound(const TDetectResult& AResult) override { Founds.push_back(AResult); }

  // The status texts shown in the rows of one port or host.
  QStringList StatusesOf(const QString& ACom) const {
    QStringList out;
    for (const TDetectRow& row : Rows)
      if (row.Com == ACom && !row.Status.isEmpty()) out << row.Status;
    return out;
  }
  // The progress values of rows that move only the progress.
  std::vector<int> ProgressOnly() const {
    std::vector<int> out;
    for (const TDetectRow& row : Rows)
      if (row.Speed.isEmpty() && row.Status.isEmpty()) out.push_back(row.Progress);
    return out;
  }

  std::vector<TDetectRow> Rows;
  std::vector<int> Phases;
  QStringList NetworkTexts;
  std::vector<TDetectResult> Founds;
};

// Runs the search to its end while the main thread serves its reports, then
// delivers the reports still queued.
inline void RunSearch(ThreadDetectFiscalDevice& AThread, TRecordingDetectReceiver& AReceiver) {
  TestApplication();
  AThread.SetReceiver(&AReceiver, &AReceiver);
  AThread.start();
  AThread.WaitProcessingEvents();
  QCoreApplication::processEvents();
}

// The search's outside world. Every call is recorded under one lock.
class TFakeDetectWorld {
 public:
  struct TSerialCall {
    TFiscalDeviceKind Kind;
    QString Port;
    int Baud;
  };
  struct TScanCall {
    std::vector<std::uint32_t> Hosts;
    int Port;
    int TimeoutMs;
    int Threads;
  };
  struct TTcpCall {
    TFiscalDeviceKind Kind;
    QString Host;
    int Port;
    QString Password;
    int TimeoutMs;
    std::int64_t At;  // the fake clock when called
  };
  struct TCeldraAnswer {
    int Code;
    int Wsa;
  };
  struct TDatecsAnswer {
    bool Ok;
    QString Status;
  };

  QStringList Ports;
  QStringList Speeds = {"4800", "9600", "14400", "19200", "38400", "57600", "115200"};
  // The serial probes' answer (default: silence); may throw.
  std::function<bool(const TSerialCall&, QString&)> SerialAnswer;
  std::vector<TNetSubnet> Subnets;
  // The hosts whose port is open, per sweep (default: none).
  std::function<std::vector<std::uint32_t>(const TScanCall&)> OpenHosts;
  // Replaces the whole sweep (e.g. by the real one around a check).
  std::function<std::vector<std::uint32_t>(const std::vector<std::uint32_t>&, int, int,
                                           const TNetScan::TCancelledFunc&,
                                           const TNetScan::TProgressProc&, int)>
      Sweep;
  // Answers of the network probes, taken in turn; the last one repeats.
  std::vector<TCeldraAnswer> CeldraAnswers = {{-2, 0}};
  std::vector<TDatecsAnswer> DatecsAnswers = {{false, QStringLiteral("Nu răspunde ca o casă Datecs.")}};
  // Called at every network probe, before it answers.
  std::function<void()> OnTcpProbe;
  // Sleeps move the fake clock (network tests) or only yield (COM tests,
  // whose 50 ms loop must not age the probes).
  bool SleepAdvancesClock = false;
  std::atomic<std::int64_t> Clock{1000000};

  std::vector<TSerialCall> SerialCalls() const { return Locked(FSerialCalls); }
  std::vector<TScanCall> ScanCalls() const { return Locked(FScanCalls); }
  std::vector<TTcpCall> TcpCalls() const { return Locked(FTcpCalls); }
  QStringList Log() const { return Locked(FLog); }

  TDetectSeams Seams() {
    TDetectSeams s;
    s.ComPorts = [this] { return Ports; };
    s.BaudRates = [this] { return Speeds; };
    s.ProbeDaisySerial = [this](const QString& APort, int ABaud, QString& AStatus) {
      return Serial({TFiscalDeviceKind::fdkDaisy, APort, ABaud}, AStatus);
    };
    s.ProbeDatecsSerial = [this](const QString& APort, int ABaud, QString& AStatus) {
      return Serial({TFiscalDeviceKind::fdkDatecs, APort, ABaud}, AStatus);
    };
    s.ProbeDatecsTcp = [this](const QString& AHost, int APort, QString& AStatus) {
      const std::size_t n = Record(FTcpCalls, {TFiscalDeviceKind::fdkDatecs, AHost, APort, {}, 0, Clock.load()});
      if (OnTcpProbe) OnTcpProbe();
      const TDatecsAnswer& a = DatecsAnswers[std::min(n, DatecsAnswers.size() - 1)];
      AStatus = a.Status;
      return a.Ok;
    };
    s.ProbeCeldraTcp = [this](const QString& AHost, int APort, const QString& APassword, int ATimeoutMs,
                              int& AWsa) {
      const std::size_t n =
          Record(FTcpCalls, {TFiscalDeviceKind::fdkCeldra, AHost, APort, APassword, ATimeoutMs, Clock.load()});
      if (OnTcpProbe) OnTcpProbe();
      const TCeldraAnswer& a = CeldraAnswers[std::min(n, CeldraAnswers.size() - 1)];
      AWsa = a.Wsa;
      return a.Code;
    };
    s.GetLocalSubnets = [this] { return Subnets; };
    s.FindOpenPort = [this](const std::vector<std::uint32_t>& AHosts, int APort, int ATimeoutMs,
                            const TNetScan::TCancelledFunc& ACancelled,
                            const TNetScan::TProgressProc& AOnProgress, int AThreads) {
      Record(FScanCalls, {AHosts, APort, ATimeoutMs, AThreads});
      if (Sweep) return Sweep(AHosts, APort, ATimeoutMs, ACancelled, AOnProgress, AThreads);
      if (AOnProgress) AOnProgress(static_cast<int>(AHosts.size()));
      std::vector<std::uint32_t> open;
      if (OpenHosts) open = OpenHosts({AHosts, APort, ATimeoutMs, AThreads});
      std::sort(open.begin(), open.end());
      return open;
    };
    s.TickMs = [this] { return Clock.load(); };
    s.SleepMs = [this](int AMs) {
      if (SleepAdvancesClock)
        Clock.fetch_add(AMs);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    s.Log = [this](const QString& ASubject, const QString& AMessage) {
      std::lock_guard guard(FLock);
      FLog << ASubject + QStringLiteral(" | ") + AMessage;
    };
    return s;
  }

 private:
  bool Serial(const TSerialCall& ACall, QString& AStatus) {
    Record(FSerialCalls, ACall);
    AStatus.clear();
    if (SerialAnswer) return SerialAnswer(ACall, AStatus);
    AStatus = QStringLiteral("Nu răspunde la această viteză.");
    return false;
  }
  // Appends and gives the number of earlier calls.
  template <class T>
  std::size_t Record(std::vector<T>& AList, const T& AItem) {
    std::lock_guard guard(FLock);
    AList.push_back(AItem);
    return AList.size() - 1;
  }
  template <class T>
  T Locked(const T& AValue) const {
    std::lock_guard guard(FLock);
    return AValue;
  }

  mutable std::mutex FLock;
  std::vector<TSerialCall> FSerialCalls;
  std::vector<TScanCall> FScanCalls;
  std::vector<TTcpCall> FTcpCalls;
  QStringList FLog;
};

// A subnet from "a.b.c.d" and a prefix length.
inline TNetSubnet Subnet(const char* AIp, int APrefix) {
  TNetSubnet s;
  EXPECT_TRUE(TNetScan::TryParseIp(QString::fromLatin1(AIp), s.LocalIp));
  s.Mask = APrefix == 0 ? 0 : ~std::uint32_t{0} << (32 - APrefix);
  return s;
}

inline std::uint32_t Ip(const char* AIp) {
  std::uint32_t ip = 0;
  EXPECT_TRUE(TNetScan::TryParseIp(QString::fromLatin1(AIp), ip));
  return ip;
}

}  // namespace testsupport
