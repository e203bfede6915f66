#pragma once
// The automatic device search. One thread object serves one search: the
// detection window creates it, fills its inputs, gives it the receiver of
// its reports, starts it, and reads its outputs once it has finished.
//
// The COM search probes every serial port at once, one worker thread per
// port (Daisy and Datecs), then, when nothing answered, tries the
// driver-library family through its device object port by port and speed
// by speed. The network search sweeps the local subnets for the families'
// TCP ports and probes only the hosts whose port answered.
//
// Reports reach the receiver as queued calls run on the main thread:
// row updates, progress and DoFound are posted without waiting; phase starts
// and the driver-library family's tries wait until the main thread ran
// them. A report is dropped when the receiver object is gone.
//
// Ending a search early: requestInterruption(), then wait while processing
// events (WaitProcessingEvents), never with a plain wait() on the main
// thread, which would deadlock against a waiting report. The finished()
// signal, connected queued, tells the window the search has ended.
#include "app/devices/detection/detect_types.h"
#include "app/devices/detection/fiscal_net_scan.h"
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/fiscal_types.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

// The outside world of a search. Every member left empty takes the real
// one; tests put doubles in their place so that no real serial port is
// opened and no real network is scanned.
struct TDetectSeams {
  // The serial ports that exist (default CreateComPortList).
  std::function<QStringList()> ComPorts;
  // The line speeds, slowest first (default CreateBaudRateList).
  std::function<QStringList()> BaudRates;
  // The serial and TCP probes of the Datecs and Daisy families
  // (ProbeDaisySerial, ProbeDatecsSerial, ProbeDatecsTcp). They may throw.
  std::function<bool(const QString& APort, int ABaudRate, QString& AStatus)> ProbeDaisySerial;
  std::function<bool(const QString& APort, int ABaudRate, QString& AStatus)> ProbeDatecsSerial;
  std::function<bool(const QString& AHost, int APort, QString& AStatus)> ProbeDatecsTcp;
  // The driver-library family's TCP probe (TCeldraCashRegister::ProbeTcpHostEx).
  std::function<int(const QString& AHost, int APort, const QString& ATcpPassword, int ATimeoutMs,
                    int& AWsaError)>
      ProbeCeldraTcp;
  // The local networks (TNetScan::GetLocalSubnets).
  std::function<std::vector<TNetSubnet>()> GetLocalSubnets;
  // The open-port sweep (TNetScan::FindOpenPort), same arguments.
  std::function<std::vector<std::uint32_t>(const std::vector<std::uint32_t>& AHosts, int APort,
                                           int ATimeoutMs, const TNetScan::TCancelledFunc& ACancelled,
                                           const TNetScan::TProgressProc& AOnProgress,
                                           int AThreadCount)>
      FindOpenPort;
  // A monotonic clock in milliseconds (default a steady clock); called from
  // several threads at once.
  std::function<std::int64_t()> TickMs;
  // Sleeps that long (default QThread::msleep); called from several threads
  // at once. Long waits are cut into short sleeps so an interruption is seen.
  std::function<void(int AMs)> SleepMs;
  // Writes one line of the program log (default AppLog, general, info).
  std::function<void(const QString& ASubject, const QString& AMessage)> Log;
};

// The device families sought.
class TFiscalDeviceKinds {
 public:
  TFiscalDeviceKinds() = default;
  TFiscalDeviceKinds(std::initializer_list<TFiscalDeviceKind> AKinds) {
    for (TFiscalDeviceKind k : AKinds) Include(k);
  }
  void Include(TFiscalDeviceKind AKind) { FBits |= Bit(AKind); }
  void Exclude(TFiscalDeviceKind AKind) { FBits &= ~Bit(AKind); }
  bool Contains(TFiscalDeviceKind AKind) const { return (FBits & Bit(AKind)) != 0; }
  bool IsEmpty() const { return FBits == 0; }
  int Count() const;
  bool operator==(const TFiscalDeviceKinds&) const = default;

 private:
  static unsigned Bit(TFiscalDeviceKind AKind) { return 1u << static_cast<unsigned>(AKind); }
  unsigned FBits = 0;
};

class ThreadDetectFiscalDevice : public QThread {
  Q_OBJECT

 public:
  // One probe to run on a port.
  struct TProbeStep {
    TFiscalDeviceKind Kind = TFiscalDeviceKind::fdkDatecs;
    QString Speed;
  };

  explicit ThreadDetectFiscalDevice(const TDetectSeams& ASeams = {}, QObject* AParent = nullptr);
  ~ThreadDetectFiscalDevice() override;

  // --- Inputs, set before start() ---
  // A device object of the driver-library family for its serial search; may
  // be empty.
  IFiscalDevicePtr FiscalDevice;
  TFiscalDeviceKinds Kinds;
  // fckTcpIp selects the network search; anything else the COM search.
  TFiscalConnectionKind ConnectionKind = TFiscalConnectionKind::fckSerial;
  // Used only when exactly one family is sought and it is above 0.
  int TcpPort = 0;
  QString TcpPassword;
  // An address the user typed; may be empty. Probed first, also outside
  // the local networks.
  QString PreferredHost;

  // The receiver of the reports: AObject is the QObject (on the main
  // thread) that AReceiver is part of; once AObject is destroyed, reports
  // still to come are dropped. Set before start().
  void SetReceiver(QObject* AObject, IDetectReceiver* AReceiver);

  // --- Outputs, read after the thread has finished ---
  // A device was found (COM search only). Written with release after
  // FoundResult, so a reader that sees it true (acquire) sees FoundResult.
  std::atomic<bool> Found{false};
  TDetectResult FoundResult;
  // Devices that answered the network search, the preferred host's first.
  std::vector<TDetectResult> TcpFindings;
  // "Calculatorul nu este conectat la nicio rețea." when the network search
  // had no host to scan.
  QString ErrorMessage;
  // The port and speed of the device found; during the driver-library
  // family's search the port and speed being tried.
  QString CurrentCom;
  QString CurrentSpeed;

  // The TCP port searched for a family: TcpPort when exactly that family is
  // sought and TcpPort is above 0, else the family's default port.
  int TcpPortForKind(TFiscalDeviceKind AKind) const;
  // ":" and up to the first 20 addresses, each after a blank, then " ..."
  // when there are more; empty for none.
  static QString HostListText(const std::vector<std::uint32_t>& AHosts);

  // Waits, processing the calling thread's events, until the thread has
  // finished (main thread only: the thread's waiting reports run meanwhile).
  void WaitProcessingEvents();

 protected:
  void run() override;

 private:
  // The search.
  void Execute();
  void DetectParallel(const QStringList& APorts, const std::vector<TProbeStep>& ASteps);
  std::function<void()> MakePortWorker(const QString& APort, const std::vector<TProbeStep>& ASteps);
  void DetectSequential(const QStringList& APorts, const QStringList& ASpeeds);
  void DetectTcp();
  void ScanTcpPhase(const std::vector<std::uint32_t>& AHosts, int AScanThreads);
  void ProbeTcpCandidate(TDetectResult& ACandidate, bool& AConfirmed);

  // Reports.
  void QueueStatus(const QString& ACom, const QString& ASpeed, const QString& AStatus, int AProgress);
  void UpdateProgressOnForm(const QString& ACom, const QString& ASpeed, const QString& AStatus,
                            int AProgress);
  void DoFound();
  void StartPhase(int AMaximum, const QString* ANetworkText = nullptr);
  // Runs ACall on the receiver on the main thread; with AWait, returns once
  // it ran, or once the search is interrupted (so an ending search never
  // waits for a main thread that is waiting for it).
  void Post(std::function<void(IDetectReceiver&)> ACall, bool AWait);

  // Sleeps AMs in short slices, ending early on an interruption.
  void Pause(int AMs);
  bool Terminated() const { return isInterruptionRequested(); }
  // "Datecs: " in front of a status text when several families are sought.
  QString WithManufacturer(TFiscalDeviceKind AKind, const QString& AStatus) const;

  TDetectSeams FSeams;
  QPointer<QObject> FReceiverObject;
  IDetectReceiver* FReceiver = nullptr;

  std::atomic<int> FFoundFlag{0};
  std::atomic<int> FDonePorts{0};
  bool FFoundReported = false;
  std::vector<TFiscalDeviceKind> FBrands;
  QString FTcpPasswordUsed;
  std::uint32_t FPreferredIp = 0;
  bool FHasPreferred = false;
  int FScanBase = 0;
};
