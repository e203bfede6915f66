#pragma once
// What the automatic device search finds and how it reports its progress.
// The search runs on its own threads; the window that watches it receives
// these reports on the main thread.
#include "app/foundation/fiscal_types.h"

#include <QString>

// How a device that answered the search stands.
enum class TDetectState : int {
  dsOk = 0,             // a usable device answered
  dsPasswordWrong = 1,  // a driver-library device answered but refused the TCP password
  dsBusy = 2,           // such a device answered but is busy with another connection
};

// One device found.
struct TDetectResult {
  TFiscalDeviceKind Kind = TFiscalDeviceKind::fdkCeldra;
  TFiscalConnectionKind ConnectionKind = TFiscalConnectionKind::fckSerial;
  QString Com;
  QString Speed;  // baud rate as text, e.g. "115200" (serial results)
  QString Host;   // dotted IPv4 address (network results)
  int TcpPort = 0;
  QString TcpPassword;
  TDetectState State = TDetectState::dsOk;

  // "host : port" for a network result, "COM  ·  speed" for a serial one.
  QString Address() const {
    if (ConnectionKind == TFiscalConnectionKind::fckTcpIp)
      return QStringLiteral("%1 : %2").arg(Host).arg(TcpPort);
    return QStringLiteral("%1  \u00B7  %2").arg(Com, Speed);
  }
};

// The receiver of a search's reports. Every call runs on the main thread.
class IDetectReceiver {
 public:
  virtual ~IDetectReceiver() = default;
  // One row of the details table (a COM port, or a host and port) and the
  // progress. AProgress -1 leaves the progress unchanged; an empty speed and
  // status change only the progress.
  virtual void UpdateStatus(const QString& ACom, const QString& ASpeed, const QString& AStatus,
                            int AProgress) = 0;
  // A phase of the search starts: the progress maximum becomes AMaximum and
  // its value 0.
  virtual void StartPhase(int AMaximum) = 0;
  // The text naming the networks searched (network search only).
  virtual void SetNetworkText(const QString& AText) = 0;
  // A device was found on a COM port.
  virtual void DoFound(const TDetectResult& AResult) = 0;
};
