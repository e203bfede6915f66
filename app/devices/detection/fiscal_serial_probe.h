#pragma once
// Device probes for automatic detection: does a Datecs or a Daisy device
// answer on this serial port at this speed, or a Datecs device at this host
// and TCP port? Each probe opens a transport of its own, sends one harmless
// identity request (Datecs 123 "1", Daisy 90), checks that the answer is a
// sound frame of that family for its own request, and closes the transport
// again on every path, so the next probe may open the port at once.
//
// The result is true when a device of the family answered; AStatus (emptied
// first) holds the short text the detection window shows:
//   "Găsit!"                                   a sound answer
//   "Răspuns nerecunoscut: " + parser's text   an answer that is no frame of
//                                              the family
//   "Portul nu poate fi deschis: " + text      serial port not opened
//   "Nu răspunde la această viteză."           serial: no answer
//   "Conexiunea nu s-a deschis."               TCP: no connection
//   "Nu răspunde ca o casă Datecs."            TCP: no answer
// Exceptions of the transports and protocols are not caught here.
//
// The probes keep no state and take no device lock: detection runs them on
// several ports at once. Only the process-wide frame sequence numbers are
// shared; every probe checks its answer against its own request.
#include <QString>

#include "app/devices/datecs/datecs_serial_transport.h"
#include "app/devices/datecs/datecs_tcp_transport.h"

// The start of the status of a serial port that could not be opened, and the
// status of a TCP connection that did not open.
inline const QString kPortNotOpened = QStringLiteral("Portul nu poate fi deschis: ");
inline const QString kTcpNotOpened = QStringLiteral("Conexiunea nu s-a deschis.");

// The serial busy limit of a probe: a device that only answers "busy" ends
// the probe after this long, and is not reported as busy.
inline constexpr std::uint32_t kProbeBusyTimeoutMs = 5000;

// Port names as the serial transport takes them ("ttyUSB0" is /dev/ttyUSB0,
// a name from "/" a path). A baud rate of 0 or less opens at the transport's
// default speed.
bool ProbeDatecsSerial(const QString& APortName, int ABaudRate, QString& AStatus);
bool ProbeDaisySerial(const QString& APortName, int ABaudRate, QString& AStatus);
// APort of 0 or less means the transport's default port.
bool ProbeDatecsTcp(const QString& AHost, int APort, QString& AStatus);

// The same with the transports' outside seams given (tests: an injected
// clock, a shorter read window).
bool ProbeDatecsSerial(const QString& APortName, int ABaudRate, QString& AStatus,
                       const TDatecsSerialSeams& ASeams);
bool ProbeDaisySerial(const QString& APortName, int ABaudRate, QString& AStatus,
                      const TDatecsSerialSeams& ASeams);
bool ProbeDatecsTcp(const QString& AHost, int APort, QString& AStatus, const TDatecsTcpSeams& ASeams);
