#pragma once
// The detection window over a search whose outside world is made of
// doubles: the serial ports, the probes, the local networks and the port
// sweep are the test's, so no real port is opened and no real network is
// scanned. Gates hold a seam until the test opens them, so a case can look
// at the window while its search runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/devices/detection/fiscal_net_scan.h"
#include "app/devices/detection/ui/u_detect_fiscal_device.h"

namespace detectuitest {

// Processes the main thread's events until APredicate holds; false when it
// never did within the (generous) limit. Not a timing check: the limit only
// keeps a broken case from hanging.
inline bool WaitUntil(const std::function<bool()>& APredicate, int ALimitMs = 30000) {
  QDeadlineTimer deadline(ALimitMs);
  while (!APredicate()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A seam waits here until the test opens the gate.
class TGate {
 public:
  void Pass() {
    std::unique_lock lock(FLock);
    ++FEntered;
    FCond.notify_all();
    FCond.wait(lock, [this] { return FOpen; });
  }
  void Open() {
    std::lock_guard lock(FLock);
    FOpen = true;
    FCond.notify_all();
  }
  int Entered() {
    std::lock_guard lock(FLock);
    return FEntered;
  }
  // Waits (processing events) until a seam reached the gate.
  bool WaitEntered() {
    return WaitUntil([this] { return Entered() > 0; });
  }

 private:
  std::mutex FLock;
  std::condition_variable FCond;
  bool FOpen = false;
  int FEntered = 0;
};

inline std::uint32_t Ip(const char* ADotted) {
  std::uint32_t ip = 0;
  EXPECT_TRUE(TNetScan::TryParseIp(QString::fromLatin1(ADotted), ip)) << ADotted;
  return ip;
}

// What the doubles answer; the test fills it before showing the window.
// Read from the search's threads, so fixed once the search runs (gates
// aside).
struct TWorld {
  QStringList Ports;
  // Port -> the one speed a Daisy / Datecs device answers at ("" none).
  std::map<QString, QString> DaisyAt;
  std::map<QString, QString> DatecsAt;
  QString SerialFailure = QStringLiteral("Nu răspunde.");
  std::vector<TNetSubnet> Subnets;
  // (host, port) pairs whose TCP port is open.
  std::set<std::pair<std::uint32_t, int>> Open;
  std::set<QString> DatecsHosts;
  // Host -> the code the driver-library family's probe gives.
  std::map<QString, int> CeldraCodes;
  // Gates, each passed once by the first call of its seam.
  std::shared_ptr<TGate> PortsGate;
  std::shared_ptr<TGate> SerialGate;
  std::shared_ptr<TGate> SubnetsGate;
  std::shared_ptr<TGate> SweepGate;
};

inline TDetectSeams SeamsOver(const std::shared_ptr<TWorld>& AWorld) {
  TDetectSeams s;
  auto once = [](const std::shared_ptr<TGate>& AGate) {
    if (AGate && AGate->Entered() == 0) AGate->Pass();
  };
  s.ComPorts = [AWorld, once] {
    once(AWorld->PortsGate);
    return AWorld->Ports;
  };
  s.BaudRates = [] {
    return QStringList{"4800", "9600", "14400", "19200", "38400", "57600", "115200"};
  };
  auto serial = [AWorld, once](const std::map<QString, QString>& AAt, const QString& APort, int ABaud,
                               QString& AStatus) {
    once(AWorld->SerialGate);
    const auto it = AAt.find(APort);
    if (it != AAt.end() && it->second == QString::number(ABaud)) {
      AStatus = QStringLiteral("Găsit!");
      return true;
    }
    AStatus = AWorld->SerialFailure;
    return false;
  };
  s.ProbeDaisySerial = [AWorld, serial](const QString& APort, int ABaud, QString& AStatus) {
    return serial(AWorld->DaisyAt, APort, ABaud, AStatus);
  };
  s.ProbeDatecsSerial = [AWorld, serial](const QString& APort, int ABaud, QString& AStatus) {
    return serial(AWorld->DatecsAt, APort, ABaud, AStatus);
  };
  s.ProbeDatecsTcp = [AWorld](const QString& AHost, int, QString& AStatus) {
    const bool found = AWorld->DatecsHosts.count(AHost) > 0;
    AStatus = found ? QStringLiteral("Găsit!") : QStringLiteral("Nu răspunde.");
    return found;
  };
  s.ProbeCeldraTcp = [AWorld](const QString& AHost, int, const QString&, int, int& AWsa) {
    AWsa = 0;
    const auto it = AWorld->CeldraCodes.find(AHost);
    return it != AWorld->CeldraCodes.end() ? it->second : -5;
  };
  s.GetLocalSubnets = [AWorld, once] {
    once(AWorld->SubnetsGate);
    return AWorld->Subnets;
  };
  s.FindOpenPort = [AWorld, once](const std::vector<std::uint32_t>& AHosts, int APort, int,
                                  const TNetScan::TCancelledFunc&, const TNetScan::TProgressProc& AOnProgress,
                                  int) {
    once(AWorld->SweepGate);
    std::vector<std::uint32_t> open;
    for (std::uint32_t host : AHosts)
      if (AWorld->Open.count({host, APort})) open.push_back(host);
    if (AOnProgress) AOnProgress(static_cast<int>(AHosts.size()));
    return open;
  };
  auto ticks = std::make_shared<std::atomic<std::int64_t>>(0);
  s.TickMs = [ticks] { return ticks->fetch_add(1); };
  s.SleepMs = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  s.Log = [](const QString&, const QString&) {};
  return s;
}

// 127.77.0.1/24: the hosts 127.77.0.2 to 127.77.0.254.
inline TNetSubnet TestSubnet() {
  TNetSubnet subnet;
  subnet.LocalIp = Ip("127.77.0.1");
  subnet.Mask = 0xFFFFFF00u;
  return subnet;
}

// A window over the doubles of AWorld.
inline std::unique_ptr<TF_Auto_Detect> MakeWindow(const std::shared_ptr<TWorld>& AWorld,
                                                  std::vector<TFiscalDeviceKind> AKinds,
                                                  TFiscalConnectionKind AConnection) {
  auto form = std::make_unique<TF_Auto_Detect>();
  form->DetectSeams = SeamsOver(AWorld);
  TAutoDetectInputs inputs;
  inputs.Kinds = std::move(AKinds);
  inputs.ConnectionKind = AConnection;
  form->SetInputs(inputs, QStringLiteral("Auto detectare echipament fiscal"));
  // No test reaches a real device through the password check.
  form->ProbeTcpHost = [](const QString&, int, const QString&, int) { return -2; };
  return form;
}

// Waits until the window's search has ended (its end handled).
inline bool WaitSearchEnded(TF_Auto_Detect& AForm) {
  return WaitUntil([&] { return !AForm.DetectionRunning(); });
}

// Shows the window modally; AInside runs in its modal loop and must end it.
inline int RunModal(TF_Auto_Detect& AForm, const std::function<void()>& AInside) {
  bool ran = false;
  QTimer::singleShot(0, &AForm, [&] {
    ran = true;
    AInside();
  });
  const int result = AForm.ShowModalDimmed();
  EXPECT_TRUE(ran);
  return result;
}

// Every pool task (password checks) done and its answer delivered.
inline void DrainPasswordChecks() {
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::sendPostedEvents();
  QApplication::processEvents();
}

}  // namespace detectuitest
