#include "app/devices/detection/u_thread_detect_fiscal_device.h"

#include "app/devices/celdra/celdra_cash_register.h"
#include "app/devices/detection/fiscal_serial_probe.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_criticals.h"
#include "app/foundation/u_settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const QString kTcpLogSubject = QStringLiteral("Auto-detectare TCP");
const QString kStatusChecking = QStringLiteral("Se verifică...");
const QString kStatusFound = QStringLiteral("Găsit!");
const QString kNoNetwork = QStringLiteral("Calculatorul nu este conectat la nicio rețea.");

// A probe step that takes longer than this ends its port: the port is
// silent, and each further speed would cost as much.
constexpr std::int64_t kSlowStepMs = 3000;
// How often the search looks whether the port workers are done.
constexpr int kPortPollMs = 50;
// The open-port sweep's wait per batch of hosts.
constexpr int kScanTimeoutMs = 700;
// Pause between tries of a network probe.
constexpr int kTcpRetryPauseMs = 1500;
constexpr int kTcpTries = 3;
// Scan threads of the first (/24) passes and of the rest of the networks.
constexpr int kFirstScanThreads = 4;
constexpr int kRestScanThreads = 16;
// Open hosts named in a scan's log line.
constexpr int kLoggedHosts = 20;

// Codes of the driver-library family's TCP probe.
constexpr int kCeldraPasswordWrong1 = 80;
constexpr int kCeldraPasswordWrong2 = 112;
constexpr int kCeldraBusy = 96;

bool CeldraCodeTriedAgain(int ACode) {
  return ACode == kCeldraBusy || ACode == -1 || ACode == -5 || ACode == -6 || ACode == -7;
}

// The message of the exception being handled.
QString CurrentExceptionMessage() {
  return FiscalResultFromException(QString(), std::current_exception()).ErrorMessage;
}

TDetectSeams WithDefaults(TDetectSeams ASeams) {
  if (!ASeams.ComPorts) ASeams.ComPorts = [] { return CreateComPortList(); };
  if (!ASeams.BaudRates) ASeams.BaudRates = [] { return CreateBaudRateList(); };
  if (!ASeams.ProbeDaisySerial)
    ASeams.ProbeDaisySerial = [](const QString& APort, int ABaud, QString& AStatus) {
      return ProbeDaisySerial(APort, ABaud, AStatus);
    };
  if (!ASeams.ProbeDatecsSerial)
    ASeams.ProbeDatecsSerial = [](const QString& APort, int ABaud, QString& AStatus) {
      return ProbeDatecsSerial(APort, ABaud, AStatus);
    };
  if (!ASeams.ProbeDatecsTcp)
    ASeams.ProbeDatecsTcp = [](const QString& AHost, int APort, QString& AStatus) {
      return ProbeDatecsTcp(AHost, APort, AStatus);
    };
  if (!ASeams.ProbeCeldraTcp) ASeams.ProbeCeldraTcp = &TCeldraCashRegister::ProbeTcpHostEx;
  if (!ASeams.GetLocalSubnets) ASeams.GetLocalSubnets = [] { return TNetScan::GetLocalSubnets(); };
  if (!ASeams.FindOpenPort) ASeams.FindOpenPort = &TNetScan::FindOpenPort;
  if (!ASeams.TickMs)
    ASeams.TickMs = [] {
      return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count());
    };
  if (!ASeams.SleepMs) ASeams.SleepMs = [](int AMs) { QThread::msleep(static_cast<unsigned long>(AMs)); };
  if (!ASeams.Log)
    ASeams.Log = [](const QString& ASubject, const QString& AMessage) {
      AppLog(ASubject, AMessage, acGeneral, alInfo);
    };
  return ASeams;
}

int SpeedValue(const QString& ASpeed) { return ASpeed.trimmed().toInt(); }

// Blocks until ACount calls of Done were made.
class TCountdown {
 public:
  explicit TCountdown(int ACount) : FLeft(ACount) {}
  void Done() {
    std::lock_guard guard(FLock);
    if (--FLeft == 0) FAllDone.notify_all();
  }
  void Wait() {
    std::unique_lock lock(FLock);
    FAllDone.wait(lock, [this] { return FLeft <= 0; });
  }

 private:
  std::mutex FLock;
  std::condition_variable FAllDone;
  int FLeft;
};

}  // namespace

// ---------------------------------------------------------------------------
// TFiscalDeviceKinds
// ---------------------------------------------------------------------------

int TFiscalDeviceKinds::Count() const {
  int n = 0;
  for (unsigned b = FBits; b != 0; b &= b - 1) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Life and reports
// ---------------------------------------------------------------------------

ThreadDetectFiscalDevice::ThreadDetectFiscalDevice(const TDetectSeams& ASeams, QObject* AParent)
    : QThread(AParent), FSeams(WithDefaults(ASeams)) {}

ThreadDetectFiscalDevice::~ThreadDetectFiscalDevice() {
  // A waiting report gives up once the search is interrupted, so this wait
  // ends even though no events run meanwhile.
  requestInterruption();
  wait();
}

void ThreadDetectFiscalDevice::SetReceiver(QObject* AObject, IDetectReceiver* AReceiver) {
  FReceiverObject = AObject;
  FReceiver = AObject != nullptr ? AReceiver : nullptr;
}

void ThreadDetectFiscalDevice::WaitProcessingEvents() {
  // The reports the search waits for run meanwhile.
  while (!wait(QDeadlineTimer(10))) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void ThreadDetectFiscalDevice::Post(std::function<void(IDetectReceiver&)> ACall, bool AWait) {
  if (FReceiver == nullptr) return;
  struct TRan {
    std::mutex Lock;
    std::condition_variable Cond;
    bool Done = false;
  };
  std::shared_ptr<TRan> ran = AWait ? std::make_shared<TRan>() : nullptr;
  // Runs on the main thread, where this object lives; a call still queued
  // when this object goes is dropped, and one whose receiver went is not run.
  QMetaObject::invokeMethod(
      this,
      [this, call = std::move(ACall), ran] {
        if (!FReceiverObject.isNull()) call(*FReceiver);
        if (ran) {
          std::lock_guard guard(ran->Lock);
          ran->Done = true;
          ran->Cond.notify_all();
        }
      },
      Qt::QueuedConnection);
  if (!ran) return;
  std::unique_lock lock(ran->Lock);
  while (!ran->Done && !Terminated()) ran->Cond.wait_for(lock, std::chrono::milliseconds(kPortPollMs));
}

void ThreadDetectFiscalDevice::QueueStatus(const QString& ACom, const QString& ASpeed,
                                           const QString& AStatus, int AProgress) {
  Post([=](IDetectReceiver& r) { r.UpdateStatus(ACom, ASpeed, AStatus, AProgress); }, false);
}

void ThreadDetectFiscalDevice::UpdateProgressOnForm(const QString& ACom, const QString& ASpeed,
                                                    const QString& AStatus, int AProgress) {
  Post([=](IDetectReceiver& r) { r.UpdateStatus(ACom, ASpeed, AStatus, AProgress); }, true);
}

void ThreadDetectFiscalDevice::DoFound() {
  const TDetectResult result = FoundResult;
  Post([result](IDetectReceiver& r) { r.DoFound(result); }, false);
}

void ThreadDetectFiscalDevice::StartPhase(int AMaximum, const QString* ANetworkText) {
  const bool withText = ANetworkText != nullptr;
  const QString text = withText ? *ANetworkText : QString();
  Post(
      [=](IDetectReceiver& r) {
        r.StartPhase(AMaximum);
        if (withText) r.SetNetworkText(text);
      },
      true);
}

void ThreadDetectFiscalDevice::Pause(int AMs) {
  while (AMs > 0 && !Terminated()) {
    const int slice = std::min(AMs, kPortPollMs);
    FSeams.SleepMs(slice);
    AMs -= slice;
  }
}

QString ThreadDetectFiscalDevice::WithManufacturer(TFiscalDeviceKind AKind, const QString& AStatus) const {
  if (Kinds.Count() <= 1) return AStatus;
  return TFiscalDeviceProfile::ForKind(AKind).Manufacturer + QStringLiteral(": ") + AStatus;
}

int ThreadDetectFiscalDevice::TcpPortForKind(TFiscalDeviceKind AKind) const {
  if (Kinds.Count() == 1 && Kinds.Contains(AKind) && TcpPort > 0) return TcpPort;
  return TFiscalDeviceProfile::ForKind(AKind).DefaultTcpPort;
}

QString ThreadDetectFiscalDevice::HostListText(const std::vector<std::uint32_t>& AHosts) {
  if (AHosts.empty()) return {};
  QString text = QStringLiteral(":");
  const std::size_t shown = std::min<std::size_t>(AHosts.size(), kLoggedHosts);
  for (std::size_t i = 0; i < shown; ++i) text += QLatin1Char(' ') + TNetScan::IpToStr(AHosts[i]);
  if (AHosts.size() > shown) text += QStringLiteral(" ...");
  return text;
}

// ---------------------------------------------------------------------------
// The search
// ---------------------------------------------------------------------------

void ThreadDetectFiscalDevice::run() { Execute(); }

void ThreadDetectFiscalDevice::Execute() {
  if (ConnectionKind == TFiscalConnectionKind::fckTcpIp) {
    DetectTcp();
    return;
  }
  const QStringList ports = FSeams.ComPorts();
  const QStringList speeds = FSeams.BaudRates();
  Found.store(false, std::memory_order_release);

  std::vector<TProbeStep> steps;
  if (Kinds.Contains(TFiscalDeviceKind::fdkDaisy))
    steps.push_back({TFiscalDeviceKind::fdkDaisy, QStringLiteral("115200")});
  if (Kinds.Contains(TFiscalDeviceKind::fdkDatecs))
    for (auto it = speeds.crbegin(); it != speeds.crend(); ++it)
      steps.push_back({TFiscalDeviceKind::fdkDatecs, *it});

  if (!steps.empty()) DetectParallel(ports, steps);
  if (!Found.load(std::memory_order_acquire) && !Terminated() &&
      Kinds.Contains(TFiscalDeviceKind::fdkCeldra))
    DetectSequential(ports, speeds);
  if (Found.load(std::memory_order_acquire) && !FFoundReported) DoFound();
}

void ThreadDetectFiscalDevice::DetectParallel(const QStringList& APorts,
                                              const std::vector<TProbeStep>& ASteps) {
  FFoundFlag.store(0);
  FDonePorts.store(0);
  const int portCount = static_cast<int>(APorts.size());
  StartPhase(portCount);

  std::vector<std::function<void()>> workers;
  workers.reserve(APorts.size());
  for (const QString& port : APorts) workers.push_back(MakePortWorker(port, ASteps));
  std::vector<std::thread> threads;
  threads.reserve(workers.size());
  for (auto& worker : workers) threads.emplace_back(std::move(worker));

  while (FDonePorts.load() < portCount && FFoundFlag.load() == 0) FSeams.SleepMs(kPortPollMs);
  // The winner records its result right after claiming the flag, without
  // waiting for anything.
  while (FFoundFlag.load() != 0 && !Found.load(std::memory_order_acquire)) std::this_thread::yield();
  if (Found.load(std::memory_order_acquire)) {
    DoFound();
    FFoundReported = true;
  }
  for (std::thread& t : threads) t.join();
}

std::function<void()> ThreadDetectFiscalDevice::MakePortWorker(const QString& APort,
                                                               const std::vector<TProbeStep>& ASteps) {
  return [this, APort, ASteps] {
    for (const TProbeStep& step : ASteps) {
      if (Terminated() || FFoundFlag.load() != 0) break;
      QueueStatus(APort, step.Speed, kStatusChecking, -1);
      const std::int64_t started = FSeams.TickMs();
      bool ok = false;
      QString status;
      try {
        ok = step.Kind == TFiscalDeviceKind::fdkDaisy
                 ? FSeams.ProbeDaisySerial(APort, SpeedValue(step.Speed), status)
                 : FSeams.ProbeDatecsSerial(APort, SpeedValue(step.Speed), status);
      } catch (...) {
        ok = false;
        status = CurrentExceptionMessage();
      }
      const std::int64_t took = FSeams.TickMs() - started;
      status = WithManufacturer(step.Kind, status);
      if (ok) {
        int expected = 0;
        if (FFoundFlag.compare_exchange_strong(expected, 1)) {
          CurrentCom = APort;
          CurrentSpeed = step.Speed;
          FoundResult = TDetectResult();
          FoundResult.Kind = step.Kind;
          FoundResult.ConnectionKind = TFiscalConnectionKind::fckSerial;
          FoundResult.Com = APort;
          FoundResult.Speed = step.Speed;
          Found.store(true, std::memory_order_release);
        }
        QueueStatus(APort, step.Speed, status, -1);
        break;
      }
      QueueStatus(APort, step.Speed, status, -1);
      if (status.contains(kPortNotOpened) || took > kSlowStepMs) break;
    }
    const int done = FDonePorts.fetch_add(1) + 1;
    QueueStatus(APort, QString(), QString(), done);
  };
}

void ThreadDetectFiscalDevice::DetectSequential(const QStringList& APorts, const QStringList& ASpeeds) {
  StartPhase(static_cast<int>(APorts.size() * ASpeeds.size()));
  int stepNo = 0;
  for (const QString& port : APorts) {
    if (Found.load(std::memory_order_acquire) || Terminated()) break;
    CurrentCom = port;
    for (auto it = ASpeeds.crbegin(); it != ASpeeds.crend() && !Terminated(); ++it) {
      const QString& speed = *it;
      ++stepNo;
      CurrentSpeed = speed;
      UpdateProgressOnForm(port, speed, QStringLiteral("Se incearcă conexiunea"), stepNo);

      TFiscalConnectionSettings settings;
      settings.ConnectionKind = TFiscalConnectionKind::fckSerial;
      settings.PortName = port;
      settings.BaudRate = SpeedValue(speed);

      TFiscalOperationResult result;
      if (FiscalDevice) {
        std::lock_guard deviceLock(GlobalCashRegisterLock());
        try {
          result = FiscalDevice->Connect(settings);
          if (result.Success) result = FiscalDevice->TestConnection();
          if (!result.Success) (void)FiscalDevice->Disconnect();
        } catch (...) {
          result = FiscalResultFromException(QStringLiteral("Connect"), std::current_exception());
        }
      } else {
        result.Success = false;
        result.ErrorMessage = QStringLiteral("Fiscal device is not assigned.");
      }

      if (result.Success) {
        UpdateProgressOnForm(port, speed, kStatusFound, stepNo);
        TDetectResult found;
        found.Kind = TFiscalDeviceKind::fdkCeldra;
        found.ConnectionKind = TFiscalConnectionKind::fckSerial;
        found.Com = port;
        found.Speed = speed;
        FoundResult = found;
        Found.store(true, std::memory_order_release);
        return;
      }
      UpdateProgressOnForm(port, speed, result.ErrorMessage, stepNo);
    }
  }
}

// ---------------------------------------------------------------------------
// The network search
// ---------------------------------------------------------------------------

void ThreadDetectFiscalDevice::DetectTcp() {
  TcpFindings.clear();
  Found.store(false, std::memory_order_release);

  const std::vector<TNetSubnet> subnets = FSeams.GetLocalSubnets();
  std::vector<std::uint32_t> first = TNetScan::HostsOf(TNetScan::LimitTo24(subnets));
  std::vector<std::uint32_t> rest = TNetScan::ExcludeHosts(TNetScan::HostsOf(subnets), first);

  std::uint32_t preferred = 0;
  FHasPreferred = TNetScan::TryParseIp(PreferredHost, preferred) && preferred != 0;
  FPreferredIp = FHasPreferred ? preferred : 0;
  if (FHasPreferred) {
    const auto drop = [this](std::vector<std::uint32_t>& AList) {
      AList.erase(std::remove(AList.begin(), AList.end(), FPreferredIp), AList.end());
    };
    drop(rest);
    drop(first);
    first.insert(first.begin(), FPreferredIp);
  }
  if (first.empty() && rest.empty()) {
    ErrorMessage = kNoNetwork;
    return;
  }

  FBrands.clear();
  for (TFiscalDeviceKind kind :
       {TFiscalDeviceKind::fdkCeldra, TFiscalDeviceKind::fdkDatecs, TFiscalDeviceKind::fdkDaisy})
    if (Kinds.Contains(kind) && TFiscalDeviceProfile::ForKind(kind).CanUseTCP) FBrands.push_back(kind);

  QStringList names;
  for (const TNetSubnet& subnet : subnets) names << subnet.ToString();
  QString networkText = names.join(QStringLiteral(", "));
  if (networkText.isEmpty()) networkText = PreferredHost;

  const int firstCount = static_cast<int>(first.size());
  const int restCount = static_cast<int>(rest.size());
  const int total = static_cast<int>(FBrands.size()) * (restCount + 2 * firstCount);
  FSeams.Log(kTcpLogSubject, QStringLiteral("Retele: %1; adrese: %2 + %3; IP preferat: %4")
                                 .arg(networkText)
                                 .arg(firstCount)
                                 .arg(restCount)
                                 .arg(PreferredHost));
  StartPhase(total, &networkText);

  FTcpPasswordUsed = TcpPassword.isEmpty() ? DefaultSetting(QStringLiteral("CeldraTCPPassword")) : TcpPassword;
  FScanBase = 0;

  if (!first.empty()) ScanTcpPhase(first, kFirstScanThreads);
  if (!Terminated() && TcpFindings.empty() && !first.empty()) ScanTcpPhase(first, kFirstScanThreads);
  if (!Terminated() && TcpFindings.empty() && !rest.empty()) ScanTcpPhase(rest, kRestScanThreads);
}

void ThreadDetectFiscalDevice::ScanTcpPhase(const std::vector<std::uint32_t>& AHosts, int AScanThreads) {
  std::vector<TDetectResult> candidates;
  for (TFiscalDeviceKind kind : FBrands) {
    if (Terminated()) break;
    const TFiscalDeviceProfile profile = TFiscalDeviceProfile::ForKind(kind);
    const int port = TcpPortForKind(kind);
    const int base = FScanBase;
    std::vector<std::uint32_t> open = FSeams.FindOpenPort(
        AHosts, port, kScanTimeoutMs, [this] { return Terminated(); },
        [this, base](int ADone) { QueueStatus(QString(), QString(), QString(), base + ADone); },
        AScanThreads);
    FScanBase += static_cast<int>(AHosts.size());
    FSeams.Log(kTcpLogSubject, QStringLiteral("%1, port %2: %3 adrese, %4 cu portul deschis%5")
                                   .arg(profile.Manufacturer)
                                   .arg(port)
                                   .arg(AHosts.size())
                                   .arg(open.size())
                                   .arg(HostListText(open)));
    if (FHasPreferred && !Terminated() &&
        std::find(open.begin(), open.end(), FPreferredIp) == open.end() &&
        std::find(AHosts.begin(), AHosts.end(), FPreferredIp) != AHosts.end())
      open.insert(open.begin(), FPreferredIp);

    for (std::uint32_t host : open) {
      TDetectResult candidate;
      candidate.Kind = kind;
      candidate.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
      candidate.Host = TNetScan::IpToStr(host);
      candidate.TcpPort = port;
      candidate.TcpPassword = profile.TcpHasPassword ? FTcpPasswordUsed : QString();
      candidate.State = TDetectState::dsOk;
      candidates.push_back(candidate);
      QueueStatus(candidate.Host, QString::number(port), QStringLiteral("Port deschis, se verifică..."), -1);
    }
  }
  if (Terminated() || candidates.empty()) return;

  // Each task writes only its own candidate and its own flag.
  std::vector<char> confirmed(candidates.size(), 0);
  TCountdown left(static_cast<int>(candidates.size()));
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    QThreadPool::globalInstance()->start([this, &candidates, &confirmed, &left, i] {
      bool ok = false;
      try {
        ProbeTcpCandidate(candidates[i], ok);
      } catch (...) {
        ok = false;
      }
      confirmed[i] = ok ? 1 : 0;
      left.Done();
    });
  }
  left.Wait();

  const QString preferred = TNetScan::IpToStr(FPreferredIp);
  if (FHasPreferred)
    for (std::size_t i = 0; i < candidates.size(); ++i)
      if (confirmed[i] && candidates[i].Host == preferred) TcpFindings.push_back(candidates[i]);
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (confirmed[i] && !(FHasPreferred && candidates[i].Host == preferred))
      TcpFindings.push_back(candidates[i]);
}

void ThreadDetectFiscalDevice::ProbeTcpCandidate(TDetectResult& ACandidate, bool& AConfirmed) {
  AConfirmed = false;
  QString status;
  if (ACandidate.Kind != TFiscalDeviceKind::fdkCeldra) {
    for (int attempt = 1; attempt <= kTcpTries && !Terminated(); ++attempt) {
      try {
        AConfirmed = FSeams.ProbeDatecsTcp(ACandidate.Host, ACandidate.TcpPort, status);
      } catch (...) {
        AConfirmed = false;
        status = CurrentExceptionMessage();
      }
      if (AConfirmed || status != kTcpNotOpened) break;
      if (attempt < kTcpTries) Pause(kTcpRetryPauseMs);
    }
    FSeams.Log(kTcpLogSubject,
               QStringLiteral("Datecs %1:%2: %3").arg(ACandidate.Host).arg(ACandidate.TcpPort).arg(status));
  } else {
    int code = -1;
    int wsa = 0;
    QString attempts;
    for (int attempt = 1; attempt <= kTcpTries && !Terminated(); ++attempt) {
      wsa = 0;
      const int timeout = attempt < kTcpTries ? 1000 : 3000;
      code = FSeams.ProbeCeldraTcp(ACandidate.Host, ACandidate.TcpPort, ACandidate.TcpPassword, timeout, wsa);
      attempts += QStringLiteral(" [%1: R=%2 WSA=%3]").arg(attempt).arg(code).arg(wsa);
      if (!CeldraCodeTriedAgain(code)) break;
      if (attempt < kTcpTries) Pause(kTcpRetryPauseMs);
    }
    FSeams.Log(kTcpLogSubject,
               QStringLiteral("Celdra %1:%2%3").arg(ACandidate.Host).arg(ACandidate.TcpPort).arg(attempts));
    AConfirmed = TCeldraCashRegister::IsCeldraProbeResult(code);
    ACandidate.State = TDetectState::dsOk;
    if (code == kCeldraPasswordWrong1 || code == kCeldraPasswordWrong2) {
      ACandidate.State = TDetectState::dsPasswordWrong;
      status = QStringLiteral("Casa Celdra, are altă parolă TCP");
    } else if (code == kCeldraBusy) {
      ACandidate.State = TDetectState::dsBusy;
      status = QStringLiteral("Casa Celdra, ocupată cu altă conexiune");
    } else if (code >= 0) {
      status = kStatusFound;
    } else if (code == -7) {
      status = QStringLiteral("Eroare de rețea (WSA %1).").arg(wsa);
    } else if (code == -6) {
      status = QStringLiteral("Adresă inaccesibilă (WSA %1).").arg(wsa);
    } else if (code == -5) {
      status = QStringLiteral("Conexiune refuzată (portul nu este deschis).");
    } else if (code == -3) {
      status = QStringLiteral("Nu este o casă Celdra.");
    } else if (code == -2) {
      status = QStringLiteral("Nu răspunde ca o casă Celdra.");
    } else if (code == -1) {
      status = QStringLiteral("Nu răspunde la conectare (WSA %1).").arg(wsa);
    } else {
      status = QStringLiteral("Adresă invalidă (%1).").arg(code);
    }
  }
  QueueStatus(ACandidate.Host, QString::number(ACandidate.TcpPort), WithManufacturer(ACandidate.Kind, status),
              -1);
}
