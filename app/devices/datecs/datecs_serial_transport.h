#pragma once
// The Datecs byte transport over a serial port, through the platform's
// termios layer. Used by the Datecs device through IDatecsTransport, and
// directly by the Daisy driver and by serial device detection (the raw byte
// operations, the text-report exchange and the busy limit).
//
// A transport is made on one thread and then used by one thread at a time
// (the device serialises its exchanges under the device lock). Every
// operation reports failure as false plus an English message; nothing
// throws.
//
// Port names: a name that starts with "/" is a device path used as it
// stands; any other name N opens "/dev/N". Messages name the port as given.
// Windows error numbers in the messages come from errno.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "app/devices/datecs/datecs_transport_intf.h"
#include "platform/serial_port.h"

// The six long Datecs commands (69, 73, 79, 94, 95, 107), which may keep a
// device busy for up to 900,000 ms.
bool IsLongDatecsCommand(int ACommandCode);

// The process-wide busy notifier: a procedure (text, blocked) that the main
// window installs. It is called on the reporting thread, often a background
// one; the receiver marshals to the user interface itself. The procedure is
// copied under a lock and called outside it, so it may be installed or
// cleared while another thread reports.
class DatecsBusyNotifier {
 public:
  using TProc = std::function<void(const QString& AText, bool ABlocked)>;
  static void Set(TProc AProc);
  static void Clear();
  static bool IsSet();
  // Calls the installed procedure; false when there is none.
  static bool Call(const QString& AText, bool ABlocked);
};

// Logs a busy period (acGeneral; blocked: subject "EROARE casa de marcat
// blocata", level alError; else "Casa de marcat ocupata", alWarning; the
// text as the message), then calls DatecsBusyNotifier on the calling thread.
void NotifyDatecsBusy(const QString& AText, bool ABlocked);

// What the transport takes from outside, replaceable in tests.
struct TDatecsSerialSeams {
  // Monotonic milliseconds: busy limits, the 30 s report interval, the 90 s
  // text-report limit. Default: the steady clock.
  std::function<std::uint64_t()> NowMs;
  // The pause before a reopen. Default: sleeps.
  std::function<void(std::uint32_t AMs)> SleepMs;
  // The window of one timed byte read, a real wait on the port (as
  // ReadRawByte's limit is).
  int ByteReadWindowMs = 500;
  // The clock the byte-read window is measured on: monotonic milliseconds.
  // Default: the steady clock.
  std::function<std::uint64_t()> WindowNowMs;
  // The window waits for input in slices of at most 10 ms; this gives how
  // long one slice really waits (input ends it early). Default: the slice
  // itself. A caller whose WindowNowMs moves on by itself, and that knows
  // that nothing can come, may wait less (0: a look without a wait).
  std::function<int(int ASliceMs)> InputWaitMs;
  // Told the device path before each system open.
  std::function<void(const std::string& APath)> OnOpen;
  // How many bytes the input drain takes as waiting; default the port's own
  // count. A test that keeps the line busy claims bytes that are still on
  // their way, so the drain cannot catch the queue empty for a moment.
  std::function<int(platform::SerialPort& APort, std::size_t& ACount)> DrainBytesWaiting;
};

class TDatecsSerialTransport : public IDatecsTransport {
 public:
  // Longer than any Datecs frame (its length field has four hexadecimal
  // digits) and any line of a text report: a device sending more without
  // the frame's end, or the line's, is not answering. The exchange fails
  // with "Datecs serial answer on <port> exceeds 65536 bytes without an end
  // of frame." (a line: "Datecs serial text line on <port> exceeds 65536
  // bytes without a line end."), without a resend.
  static constexpr qsizetype kMaxAnswerBytes = 65536;

  TDatecsSerialTransport();
  explicit TDatecsSerialTransport(TDatecsSerialSeams ASeams);
  ~TDatecsSerialTransport() override;
  TDatecsSerialTransport(const TDatecsSerialTransport&) = delete;
  TDatecsSerialTransport& operator=(const TDatecsSerialTransport&) = delete;

  // Opens ASettings.PortName at ASettings.BaudRate (115200 for 0 or less).
  bool Open(const TFiscalConnectionSettings& ASettings, QString& AErrorMessage) override;
  // The same from explicit values.
  bool Open(const QString& APortName, int ABaudRate, QString& AErrorMessage);
  void Close() override;
  bool IsOpen() const override;
  // The request written, the answer read byte by byte: 0x03 ends it, SYN
  // bytes are dropped wherever they arrive, a NAK anywhere resends (twice at
  // most), a failed read resends (twice at most), a failed drain or write
  // reopens the port once after a 1000 ms pause. SYN may go on for the busy
  // limit; long busy periods are reported every 30 s when ReportBusy.
  bool SendAndReceive(const QByteArray& ARequest, QByteArray& AResponse, QString& AErrorMessage,
                      const TDatecsCancelRequestedFunc& ACancelRequested) override;
  QString TransportName() const override;
  QString LastErrorCode() const override;

  // Text-report mode: lines 0x1A .. 0x0A before the answer frame; each line
  // (without one trailing CR, bytes as characters of the same code) is added
  // to ALines and confirmed by writing AConfirmByte. AResponse is the frame
  // from its 0x01, without the 0x03. No cancel, resend or reopen; fails after
  // 90 s without a line (SYN only) or 20 reads in a row without a byte.
  bool SendAndReceiveTextReport(const QByteArray& ARequest, std::uint8_t AConfirmByte, QStringList& ALines,
                                QByteArray& AResponse, QString& AErrorMessage);
  bool WriteRaw(const QByteArray& AData, QString& AErrorMessage);
  // Waits for one byte up to ATimeoutMs (real time, whole byte windows);
  // "Timeout" when none came, never before ATimeoutMs have passed.
  bool ReadRawByte(std::uint8_t& AByte, int ATimeoutMs, QString& AErrorMessage);
  // Discards what waits to be read, at most 65,536 bytes.
  bool DiscardInput(QString& AErrorMessage);
  // Bytes the last input drain discarded.
  std::size_t DiscardedBytes() const { return FDiscarded; }
  // How many times the last SendAndReceive wrote its request (more than
  // once: sent again after a NAK, a read that got nothing, or a reopen; the
  // device may have been out of hearing meanwhile).
  int LastExchangeWrites() const { return FWrites; }

  // How long the device may answer only SYN, ms; 0 means 120,000.
  std::uint32_t BusyTimeoutMs() const { return FBusyTimeoutMs; }
  void SetBusyTimeoutMs(std::uint32_t AValue) { FBusyTimeoutMs = AValue; }
  // Whether long busy periods are logged and notified; true after
  // construction.
  bool ReportBusy() const { return FReportBusy; }
  void SetReportBusy(bool AValue) { FReportBusy = AValue; }
  // The port name and speed of the last open.
  QString PortName() const { return FPortName; }
  int BaudRate() const { return FBaudRate; }

  // The Windows error number an open shows for an errno: 2 for a missing
  // device, 3 for a path through a non-directory, 5 for a port held or not
  // allowed, 87 for a device that is no serial port, else 31.
  static int OpenErrorNumber(int AErrno);

 private:
  bool OpenPort(const QString& APortName, int ABaudRate, QString& AErrorMessage);
  bool Reopen(QString& AErrorMessage);
  bool DrainInput(QString& AErrorMessage);
  bool WritePort(const QByteArray& AData, QString& AErrorMessage);
  bool ReadByte(std::uint8_t& AByte, QString& AErrorMessage, const TDatecsCancelRequestedFunc& ACancelRequested);
  std::uint64_t NowMs() const;

  TDatecsSerialSeams FSeams;
  platform::SerialPort FPort;
  QString FPortName;
  int FBaudRate = 0;
  QString FLastErrorCode;
  std::uint32_t FBusyTimeoutMs = 0;
  bool FReportBusy = true;
  std::size_t FDiscarded = 0;
  int FWrites = 0;
};
