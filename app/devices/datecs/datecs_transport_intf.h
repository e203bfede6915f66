#pragma once
// The byte pipe under the Datecs driver: it opens a connection, sends one
// request frame and gives back the answer bytes up to the frame's
// terminator, dealing on the way with the device's flow-control bytes.
// Implemented over a serial port (TDatecsSerialTransport) and over TCP.
//
// Control bytes of the link: 0x01 starts a frame, 0x03 ends it, 0x15 (NAK)
// means the device rejected the request frame, 0x16 (SYN) that it is busy
// and still working on the request, 0x1A starts a text line in text-report
// mode.
#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "app/foundation/fiscal_types.h"

// Asked during an exchange; true abandons it with "Operation cancelled.".
// May be empty.
using TDatecsCancelRequestedFunc = std::function<bool()>;
inline const QString kDatecsCancelled = QStringLiteral("Operation cancelled.");

// The clock and the pause the Datecs seams use unless a test replaces them:
// monotonic milliseconds, and a real sleep.
inline std::uint64_t DatecsSteadyMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
inline void DatecsSleepMs(std::uint32_t AMs) { std::this_thread::sleep_for(std::chrono::milliseconds(AMs)); }

class IDatecsTransport {
 public:
  virtual ~IDatecsTransport() = default;

  // Opens the connection the settings describe; false with a message.
  virtual bool Open(const TFiscalConnectionSettings& ASettings, QString& AErrorMessage) = 0;
  // Closes; harmless when closed.
  virtual void Close() = 0;
  // The connection is usable.
  virtual bool IsOpen() const = 0;
  // One exchange. On success AResponse holds the answer bytes received
  // before the terminating 0x03 (the 0x03 itself and the flow-control bytes
  // left out); a well-formed answer starts with its 0x01.
  virtual bool SendAndReceive(const QByteArray& ARequest, QByteArray& AResponse, QString& AErrorMessage,
                              const TDatecsCancelRequestedFunc& ACancelRequested) = 0;
  // "Datecs Serial" or "Datecs TCP/IP".
  virtual QString TransportName() const = 0;
  // The code of the last failed Open: "NO_CONNECTION", "PORT_MISSING",
  // "PORT_BUSY"; empty after a successful one.
  virtual QString LastErrorCode() const = 0;
};
