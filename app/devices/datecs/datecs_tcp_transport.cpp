#include "app/devices/datecs/datecs_tcp_transport.h"

#include <netinet/tcp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/devices/datecs/datecs_protocol.h"
#include "platform/tcp_socket.h"

namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kDiscardChunk = 65536;
// A request is a few hundred bytes; a socket that cannot take it within
// this time has a peer that no longer reads.
constexpr int kWriteWaitMs = 6000;

const QString kClosedGracefully = QStringLiteral("Connection Closed Gracefully.");

}  // namespace

TDatecsTcpTransport::TDatecsTcpTransport() : TDatecsTcpTransport(TDatecsTcpSeams()) {}

TDatecsTcpTransport::TDatecsTcpTransport(TDatecsTcpSeams ASeams) : FSeams(std::move(ASeams)) {
  if (!FSeams.NowMs)
    FSeams.NowMs = DatecsSteadyMs;
  if (!FSeams.InputWaitMs) FSeams.InputWaitMs = [](int AStepMs) { return AStepMs; };
}

TDatecsTcpTransport::~TDatecsTcpTransport() { Close(); }

std::uint64_t TDatecsTcpTransport::NowMs() const { return FSeams.NowMs(); }

QString TDatecsTcpTransport::SocketErrorText(int AWinsockError) {
  QString text = QStringLiteral("Socket Error # %1").arg(AWinsockError);
  if (AWinsockError == platform::kWsaEconnreset) return text + QStringLiteral("\r\nConnection reset by peer.");
  const std::string words = platform::WinsockErrorWords(AWinsockError);
  if (!words.empty()) text += QStringLiteral("\r\n") + QString::fromStdString(words);
  return text;
}

bool TDatecsTcpTransport::Open(const TFiscalConnectionSettings& ASettings, QString& AErrorMessage) {
  AErrorMessage.clear();
  FLastErrorCode = QStringLiteral("NO_CONNECTION");
  Close();
  FHost = ASettings.Host.trimmed();
  FPort = ASettings.TcpPort <= 0 ? kDefaultPort : ASettings.TcpPort;
  if (FHost.isEmpty()) {
    AErrorMessage = QStringLiteral("Datecs TCP host is empty.");
    return false;
  }

  auto failed = [&](int AWinsockError) {
    AErrorMessage = QStringLiteral("Cannot connect to Datecs TCP %1:%2. %3")
                        .arg(FHost, QString::number(FPort), SocketErrorText(AWinsockError));
    Close();
    return false;
  };

  std::vector<sockaddr_in> addresses;
  if (int err = platform::ResolveIPv4(FHost.toUtf8().constData(), std::to_string(FPort), addresses);
      err != 0)
    return failed(err);
  FSocket = platform::TcpSocket();
  if (FSocket < 0 || !platform::SetNonBlocking(FSocket, true)) return failed(platform::LastSocketError());
  // The connect runs non-blocking and must be done within the limit.
  int err = platform::ConnectSocket(FSocket, addresses.front());
  if (err == platform::kWsaEwouldblock) {
    switch (platform::WaitWritable(FSocket, kConnectTimeoutMs)) {
      case platform::WaitResult::TimedOut:
        err = platform::kWsaEtimedout;
        break;
      case platform::WaitResult::Failed:
        err = platform::LastSocketError();
        break;
      case platform::WaitResult::Ready:
        err = platform::PendingSocketError(FSocket);
        break;
    }
  }
  if (err != 0) return failed(err);
  // Frames are small and answered one at a time.
  (void)platform::SetIntOption(FSocket, IPPROTO_TCP, TCP_NODELAY, 1);
  FLastErrorCode.clear();
  return true;
}

void TDatecsTcpTransport::Close() {
  if (FSocket >= 0) {
    platform::ShutdownSocket(FSocket);
    platform::CloseSocket(FSocket);
    FSocket = -1;
  }
  FInput.clear();
}

bool TDatecsTcpTransport::IsOpen() const { return FSocket >= 0; }

QString TDatecsTcpTransport::TransportName() const { return QStringLiteral("Datecs TCP/IP"); }

QString TDatecsTcpTransport::LastErrorCode() const { return FLastErrorCode; }

bool TDatecsTcpTransport::DiscardStaleInput(QString& AFailure) {
  // One read of what is queued at this moment, without waiting and without
  // a loop; a device that keeps sending cannot hold the exchange here.
  std::vector<std::uint8_t> buffer(kDiscardChunk);
  const long got = platform::ReceiveSome(FSocket, buffer.data(), buffer.size());
  FInput.clear();
  if (got == 0) {
    AFailure = kClosedGracefully;
    return false;
  }
  if (got < 0 && platform::LastSocketError() != platform::kWsaEwouldblock) {
    AFailure = SocketErrorText(platform::LastSocketError());
    return false;
  }
  return true;
}

bool TDatecsTcpTransport::WriteRequest(const QByteArray& ARequest, QString& AFailure) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(ARequest.constData());
  std::size_t left = static_cast<std::size_t>(ARequest.size());
  while (left > 0) {
    const long sent = platform::SendSome(FSocket, data, left);
    if (sent > 0) {
      data += sent;
      left -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && platform::LastSocketError() != platform::kWsaEwouldblock) {
      AFailure = SocketErrorText(platform::LastSocketError());
      return false;
    }
    if (platform::WaitWritable(FSocket, kWriteWaitMs) != platform::WaitResult::Ready) {
      AFailure = SocketErrorText(platform::kWsaEtimedout);
      return false;
    }
  }
  return true;
}

TDatecsTcpTransport::TPull TDatecsTcpTransport::Pull(int AWaitMs, QString& AFailure) {
  switch (platform::WaitReadable(FSocket, AWaitMs)) {
    case platform::WaitResult::TimedOut:
      return TPull::Nothing;
    case platform::WaitResult::Failed:
      AFailure = SocketErrorText(platform::LastSocketError());
      return TPull::Failed;
    case platform::WaitResult::Ready:
      break;
  }
  std::uint8_t buffer[kReadChunk];
  const long got = platform::ReceiveSome(FSocket, buffer, sizeof buffer);
  if (got > 0) {
    FInput.append(reinterpret_cast<const char*>(buffer), got);
    return TPull::Data;
  }
  if (got == 0) {
    AFailure = kClosedGracefully;
    return TPull::Failed;
  }
  if (platform::LastSocketError() == platform::kWsaEwouldblock) return TPull::Nothing;
  AFailure = SocketErrorText(platform::LastSocketError());
  return TPull::Failed;
}

bool TDatecsTcpTransport::Fail(const QString& AMessage, QString& AErrorMessage) {
  AErrorMessage = AMessage;
  Close();
  return false;
}

bool TDatecsTcpTransport::SendAndReceive(const QByteArray& ARequest, QByteArray& AResponse,
                                         QString& AErrorMessage,
                                         const TDatecsCancelRequestedFunc& ACancelRequested) {
  AResponse.clear();
  AErrorMessage.clear();
  if (ACancelRequested && ACancelRequested()) {
    AErrorMessage = kDatecsCancelled;
    return false;
  }
  if (!IsOpen()) {
    AErrorMessage = QStringLiteral("Datecs TCP connection is not open.");
    return false;
  }

  const QString host = FHost;
  const int port = FPort;
  auto commFailed = [&](const QString& AFailure) {
    return Fail(QStringLiteral("Datecs TCP communication failed on %1:%2. %3").arg(host, QString::number(port), AFailure),
                AErrorMessage);
  };

  QString failure;
  if (!DiscardStaleInput(failure) || !WriteRequest(ARequest, failure)) return commFailed(failure);

  std::uint64_t exchangeStart = NowMs();
  std::uint64_t lastByte = exchangeStart;
  bool busy = false;  // a SYN has come
  int nakRetries = 0;
  for (;;) {
    if (ACancelRequested && ACancelRequested()) return Fail(kDatecsCancelled, AErrorMessage);
    const std::uint64_t limit = busy && FBusyTimeoutMs > 0 ? FBusyTimeoutMs : kExchangeLimitMs;
    if (NowMs() - exchangeStart > limit)
      return Fail(QStringLiteral("Datecs TCP communication timed out on %1:%2 after %3 seconds.")
                      .arg(host, QString::number(port), QString::number(limit / 1000)),
                  AErrorMessage);
    if (FInput.isEmpty()) {
      if (Pull(std::max(FSeams.InputWaitMs(kWaitStepMs), 0), failure) == TPull::Failed) return commFailed(failure);
      if (FInput.isEmpty()) {
        if (NowMs() - lastByte > kSilenceLimitMs)
          return Fail(QStringLiteral("Datecs TCP communication timed out on %1:%2. No data received for %3 seconds.")
                          .arg(host, QString::number(port), QString::number(kSilenceLimitMs / 1000)),
                      AErrorMessage);
        continue;
      }
    }
    const char byte = FInput.at(0);
    FInput.remove(0, 1);
    lastByte = NowMs();

    if (AResponse.isEmpty()) {
      if (byte == kDatecsNak) {
        if (nakRetries >= kNakRetries) {
          // The device refused the frame three times; the link itself is
          // sound, so it stays open.
          AErrorMessage = QStringLiteral("NAK received from Datecs printer (after %1 retries).").arg(kNakRetries);
          return false;
        }
        // The device refused the frame without running it: the same frame
        // again, with the same SEQ.
        DatecsSleepMs(kWaitStepMs);
        if (!DiscardStaleInput(failure) || !WriteRequest(ARequest, failure)) return commFailed(failure);
        exchangeStart = lastByte = NowMs();
        busy = false;
        ++nakRetries;
        continue;
      }
      if (byte == kDatecsSyn) {
        busy = true;
        continue;
      }
    }
    if (byte == kDatecsTerminator) return true;
    if (AResponse.size() >= kMaxAnswerBytes)
      return Fail(QStringLiteral("Datecs TCP answer on %1:%2 exceeds %3 bytes without an end of frame.")
                      .arg(host, QString::number(port), QString::number(kMaxAnswerBytes)),
                  AErrorMessage);
    AResponse.append(byte);
  }
}
