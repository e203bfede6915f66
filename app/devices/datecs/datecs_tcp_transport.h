#pragma once
// The Datecs byte transport over TCP: the same frames as on a serial port,
// carried over one TCP connection to a device on the local network.
//
// Built on the platform socket layer (poll waits, MSG_NOSIGNAL writes,
// Winsock error numbers), not on a Qt socket: the transport is used by
// whichever thread holds the device lock, not by the thread that made it.
//
// An exchange must end within a fixed time after the request is written:
// 6000 ms in all, and 3000 ms without any byte. The device answers SYN
// (0x16) while it is busy; once a SYN has come, a non-zero BusyTimeoutMs
// replaces the 6000 ms, so a long command (a Z report) may keep the device
// busy for as long as the device class allows. A NAK (0x15) before the
// answer resends the request, twice at most, 100 ms later; the device's
// sequence rule makes the resend safe. A dropped connection is not reopened
// here: the device class reconnects once (its messages name the cause:
// "Connection Closed Gracefully." when the peer closed, "Socket Error #
// 10054" + CR LF + "Connection reset by peer." when it reset).
//
// Every operation reports failure as false plus an English message; nothing
// throws. One exchange at a time per transport.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

#include "app/devices/datecs/datecs_transport_intf.h"

// What the transport takes from outside, replaceable in tests.
struct TDatecsTcpSeams {
  // Monotonic milliseconds: the whole-exchange, silence and busy limits.
  // Default: the steady clock. The connect limit is a real wait.
  std::function<std::uint64_t()> NowMs;
  // While an answer is awaited, the line is watched in steps of 100 ms of
  // NowMs's time; this gives how long one step really waits for input
  // (input ends it early). Default: as long as the step, NowMs being the
  // real time. A caller that moves NowMs itself, and knows that nothing
  // can come, may wait less (0: a look without a wait).
  std::function<int(int AStepMs)> InputWaitMs;
};

class TDatecsTcpTransport : public IDatecsTransport {
 public:
  static constexpr int kDefaultPort = 3999;
  static constexpr int kConnectTimeoutMs = 1500;
  static constexpr std::uint32_t kExchangeLimitMs = 6000;
  static constexpr std::uint32_t kSilenceLimitMs = 3000;
  static constexpr int kWaitStepMs = 100;
  static constexpr int kNakRetries = 2;
  // Longer than any Datecs frame (its length field has four hexadecimal
  // digits): a device sending more without the frame's end is not answering.
  static constexpr qsizetype kMaxAnswerBytes = 65536;

  TDatecsTcpTransport();
  explicit TDatecsTcpTransport(TDatecsTcpSeams ASeams);
  ~TDatecsTcpTransport() override;
  TDatecsTcpTransport(const TDatecsTcpTransport&) = delete;
  TDatecsTcpTransport& operator=(const TDatecsTcpTransport&) = delete;

  // Connects to ASettings.Host (trimmed) on ASettings.TcpPort, or on 3999
  // for a port of 0 or less, within 1500 ms. The TCP password is not used.
  bool Open(const TFiscalConnectionSettings& ASettings, QString& AErrorMessage) override;
  // Disconnects; harmless when closed.
  void Close() override;
  // A connection is held. A peer that has closed shows only at the next
  // exchange.
  bool IsOpen() const override;
  bool SendAndReceive(const QByteArray& ARequest, QByteArray& AResponse, QString& AErrorMessage,
                      const TDatecsCancelRequestedFunc& ACancelRequested) override;
  QString TransportName() const override;
  QString LastErrorCode() const override;

  // How long the device may keep an exchange going with SYN, ms, once it
  // has sent one; 0 keeps the fixed 6000 ms.
  std::uint32_t BusyTimeoutMs() const { return FBusyTimeoutMs; }
  void SetBusyTimeoutMs(std::uint32_t AValue) { FBusyTimeoutMs = AValue; }
  // The host (trimmed) and port of the last open.
  QString Host() const { return FHost; }
  int Port() const { return FPort; }

  // The text of a failed socket call with that Winsock number:
  // "Socket Error # " + the number + CR LF + the system's words; 10054 reads
  // "Connection reset by peer.".
  static QString SocketErrorText(int AWinsockError);

 private:
  enum class TPull { Data, Nothing, Failed };

  std::uint64_t NowMs() const;
  // One non-blocking read of what is queued now, then the buffer emptied.
  bool DiscardStaleInput(QString& AFailure);
  bool WriteRequest(const QByteArray& ARequest, QString& AFailure);
  // Waits up to AWaitMs for input and reads what came into FInput.
  TPull Pull(int AWaitMs, QString& AFailure);
  bool Fail(const QString& AMessage, QString& AErrorMessage);

  TDatecsTcpSeams FSeams;
  int FSocket = -1;
  QString FHost;
  int FPort = 0;
  QString FLastErrorCode;
  std::uint32_t FBusyTimeoutMs = 0;
  QByteArray FInput;  // read from the socket, not yet taken
};
