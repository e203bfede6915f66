#include "app/services/http_api/u_http_listener.h"

#include <httplib.h>

#include <QByteArrayView>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Set on a route thread when the body of the request it serves went past
// its bound (reading stopped there).
thread_local bool tBodyBoundPassed = false;
// Set on a route thread when the body of the request it serves came too
// slowly (reading stopped there).
thread_local bool tBodyTimedOut = false;
// Set on a route thread when a framing line of the chunked body of the
// request it serves is refused (reading stopped there): the refusal's
// message, else null.
thread_local const char* tChunkFault = nullptr;
// The connection of the request a route thread serves.
thread_local int tConnectionFd = -1;
// Whether the route thread holds a long turn now (see TLongTurn).
thread_local bool tHoldsLongTurn = false;

// The connections all listeners of the process hold.
std::atomic<int> GProcessConnections{0};

// The system's text for a failed bind or listen.
QString SystemReason(int AErrorCode) {
  if (AErrorCode == 0) return QStringLiteral("Unknown error");
  return QString::fromLocal8Bit(std::strerror(AErrorCode));
}

void ApplyResponse(const TApiResponse& AFrom, httplib::Response& ATo) {
  ATo.status = AFrom.Status;
  for (const auto& [name, value] : AFrom.Headers) ATo.set_header(name.toStdString(), value.toStdString());
  const std::string body = AFrom.Body.toStdString();
  if (!AFrom.ContentType.isEmpty())
    ATo.set_content(body, AFrom.ContentType.toStdString());
  else
    ATo.body = body;
}

TApiHeaders HeadersOf(const httplib::Request& ARequest) {
  TApiHeaders headers;
  headers.reserve(ARequest.headers.size());
  for (const auto& [name, value] : ARequest.headers)
    headers.emplace_back(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  return headers;
}

// A request target in absolute form ("http://name:port/path") names the
// host in place of "Host": its path, and that name as the only "Host".
void ToOriginForm(std::string& APath, TApiHeaders& AHeaders) {
  const std::string::size_type mark = APath.find("://");
  if (mark == 0 || mark == std::string::npos || APath[0] == '/') return;
  for (std::string::size_type i = 0; i < mark; ++i)
    if (!std::isalnum(static_cast<unsigned char>(APath[i])) && std::strchr("+-.", APath[i]) == nullptr) return;
  const std::string::size_type slash = APath.find('/', mark + 3);
  const std::string authority = APath.substr(mark + 3, slash == std::string::npos ? slash : slash - mark - 3);
  APath = slash == std::string::npos ? std::string("/") : APath.substr(slash);
  std::erase_if(AHeaders, [](const auto& AHeader) { return AHeader.first.compare("Host", Qt::CaseInsensitive) == 0; });
  AHeaders.emplace_back(QByteArrayLiteral("Host"), QByteArray::fromStdString(authority));
}

// The query of the request target, decoded, in order.
TApiParams QueryOf(const httplib::Request& ARequest) {
  TApiParams params;
  const std::string::size_type mark = ARequest.target.find('?');
  if (mark != std::string::npos)
    AppendFormFields(QByteArray::fromStdString(ARequest.target.substr(mark + 1)), params);
  return params;
}

TApiRequest::TBodyReader NoBody() {
  return [](QByteArray& ABytes) {
    ABytes.clear();
    return TApiBodyRead::abrOk;
  };
}

// The body through the listener's content reader, never keeping more than
// the limit: a declared length beyond it is refused unread, a chunked body
// is counted as it comes and reading stops as soon as it passes the limit.
TApiRequest::TBodyReader ContentBody(const httplib::Request& ARequest,
                                     const httplib::ContentReader& AReader) {
  return [&ARequest, &AReader](QByteArray& ABytes) {
    ABytes.clear();
    const qsizetype limit = TVornakHttpServer::kMaxBodyBytes;
    const bool chunked = QByteArray::fromStdString(ARequest.get_header_value("Transfer-Encoding"))
                             .compare("chunked", Qt::CaseInsensitive) == 0;
    if (!chunked) {
      if (!ARequest.has_header("Content-Length")) return TApiBodyRead::abrOk;
      bool number = false;
      const qulonglong declared =
          QByteArray::fromStdString(ARequest.get_header_value("Content-Length")).trimmed().toULongLong(&number);
      if (number && declared > static_cast<qulonglong>(limit)) return TApiBodyRead::abrTooLarge;
      if (!number || declared == 0) return TApiBodyRead::abrOk;
    }
    qsizetype received = 0;
    bool tooLarge = false;
    const auto count = [&](std::size_t ALength) {
      if (received + static_cast<qsizetype>(ALength) > limit) {
        tooLarge = true;
        return false;
      }
      received += static_cast<qsizetype>(ALength);
      return true;
    };
    bool ok = false;
    if (ARequest.is_multipart_form_data()) {
      ok = AReader([](const httplib::MultipartFormData&) { return true; },
                   [&](const char*, std::size_t ALength) { return count(ALength); });
      if (tooLarge || tBodyBoundPassed) return TApiBodyRead::abrTooLarge;
      if (tBodyTimedOut) return TApiBodyRead::abrTimedOut;
      return ok ? TApiBodyRead::abrMultipart : TApiBodyRead::abrFailed;
    }
    ok = AReader([&](const char* AData, std::size_t ALength) {
      if (!count(ALength)) return false;
      ABytes.append(AData, static_cast<qsizetype>(ALength));
      return true;
    });
    if (tChunkFault) {
      ABytes.clear();
      return TApiBodyRead::abrFailed;
    }
    if (tooLarge || tBodyBoundPassed) {
      ABytes.clear();
      return TApiBodyRead::abrTooLarge;
    }
    if (tBodyTimedOut) {
      ABytes.clear();
      return TApiBodyRead::abrTimedOut;
    }
    if (!ok) {
      ABytes.clear();
      return TApiBodyRead::abrFailed;
    }
    return TApiBodyRead::abrOk;
  };
}

// Whether the client has closed its end of the connection, or lost it: a
// look that never waits and takes nothing of what the client sent.
bool PeerClosed(int AFd) {
  if (AFd < 0) return false;
  pollfd entry{AFd, POLLIN | POLLRDHUP, 0};
  if (::poll(&entry, 1, 0) <= 0) return false;
  if ((entry.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) return true;
  char byte = 0;
  return (entry.revents & POLLIN) != 0 && ::recv(AFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

std::int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The lowest descriptor number free now (found by copying AOpen, an open
// descriptor); LONG_MAX when none is. An accepted connection's own number
// is no measure of that: accept takes the number when it starts waiting,
// so the first connection after the table was full carries a number from
// that time.
long LowestFreeDescriptor(int AOpen) {
  const int probe = ::fcntl(AOpen, F_DUPFD_CLOEXEC, 0);
  if (probe < 0) return LONG_MAX;
  ::close(probe);
  return probe;
}

void CloseConnection(int AFd) {
  ::shutdown(AFd, SHUT_RDWR);
  ::close(AFd);
}

// The methods the library's request-line parser takes.
bool KnownToTheParser(const std::string& AMethod) {
  for (const char* known : {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"})
    if (AMethod == known) return true;
  return false;
}

// A method name as HTTP allows it (a token).
bool IsToken(const std::string& AText) {
  if (AText.empty()) return false;
  for (const char c : AText)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr) || c == 0)
      return false;
  return true;
}

const char* ReasonPhrase(int AStatus) {
  switch (AStatus) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// What the head stage learns from a whole head's header lines (AHead: the
// head with its blank line).
struct THeadFacts {
  // "Content-Length" given and not one decimal number: negative, beyond 64
  // bits, not a number, empty, or two different values.
  bool BadLength = false;
  // "Content-Length" given (as Length when not BadLength); "Transfer-
  // Encoding" given, whatever its value; "Expect" given.
  bool HasLength = false;
  std::uint64_t Length = 0;
  bool HasTransferEncoding = false;
  // The first "Transfer-Encoding" is "chunked" (ignoring case), as the
  // parser decides whether it reads a chunked body.
  bool Chunked = false;
  bool HasExpect = false;
  // Header fields sent with an empty value, by name as sent.
  std::vector<std::string> EmptyFields;
};

THeadFacts ScanHead(const std::string& AHead) {
  THeadFacts facts;
  bool lengthSeen = false;
  std::uint64_t length = 0;
  // Lines end with LF, as the library splits them; the request line first.
  std::size_t at = AHead.find('\n');
  while (at != std::string::npos && at + 1 < AHead.size()) {
    const std::size_t begin = at + 1;
    const std::size_t next = AHead.find('\n', begin);
    const std::size_t lineEnd = next == std::string::npos ? AHead.size() : next;
    at = next;
    std::size_t end = lineEnd;
    const bool crlf = end > begin && AHead[end - 1] == '\r';
    if (crlf) --end;
    const std::size_t colon =
        static_cast<std::size_t>(std::find(AHead.begin() + static_cast<std::ptrdiff_t>(begin),
                                           AHead.begin() + static_cast<std::ptrdiff_t>(end), ':') -
                                 AHead.begin());
    if (colon >= end) continue;
    const std::string name = AHead.substr(begin, colon - begin);
    std::size_t valueBegin = colon + 1;
    std::size_t valueEnd = end;
    while (valueBegin < valueEnd && IsBlank(AHead[valueBegin])) ++valueBegin;
    while (valueEnd > valueBegin && IsBlank(AHead[valueEnd - 1])) --valueEnd;
    if (valueBegin == valueEnd && crlf && !name.empty()) facts.EmptyFields.push_back(name);
    const QByteArrayView field(name.data(), static_cast<qsizetype>(name.size()));
    if (field.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
      if (!facts.HasTransferEncoding)
        facts.Chunked = QByteArrayView(AHead.data() + valueBegin, static_cast<qsizetype>(valueEnd - valueBegin))
                            .compare("chunked", Qt::CaseInsensitive) == 0;
      facts.HasTransferEncoding = true;
    }
    if (field.compare("Expect", Qt::CaseInsensitive) == 0) facts.HasExpect = true;
    if (field.compare("Content-Length", Qt::CaseInsensitive) != 0) continue;
    // One or more decimal digits that fit 63 bits; the same number when
    // given again.
    std::uint64_t value = 0;
    bool number = valueBegin < valueEnd;
    for (std::size_t i = valueBegin; number && i < valueEnd; ++i) {
      const char c = AHead[i];
      if (c < '0' || c > '9' || value > (static_cast<std::uint64_t>(INT64_MAX) - (c - '0')) / 10)
        number = false;
      else
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!number || (lengthSeen && value != length)) facts.BadLength = true;
    lengthSeen = true;
    length = value;
  }
  facts.HasLength = lengthSeen;
  facts.Length = length;
  return facts;
}

// The whole answer as bytes, the connection closed after it.
std::string ResponseBytes(const TApiResponse& AAnswer) {
  std::string text = "HTTP/1.1 " + std::to_string(AAnswer.Status) + " " + ReasonPhrase(AAnswer.Status) + "\r\n";
  for (const auto& [name, value] : AAnswer.Headers) text += name.toStdString() + ": " + value.toStdString() + "\r\n";
  if (!AAnswer.ContentType.isEmpty()) text += "Content-Type: " + AAnswer.ContentType.toStdString() + "\r\n";
  text += "Content-Length: " + std::to_string(AAnswer.Body.size()) + "\r\nConnection: close\r\n\r\n";
  return text + AAnswer.Body.toStdString();
}

}  // namespace

// The listener's own types (named: the listener's state holds them).
namespace http_listener {

// How a body must keep coming: by its deadline, with no pause longer than
// the gap, and, once the grace has passed, at the lowest average rate.
struct TBodyPace {
  std::int64_t StartMs = 0;
  std::int64_t EndMs = 0;
  std::int64_t LastByteMs = 0;
  std::int64_t Received = 0;
  int GapMs = 0;
  int GraceMs = 0;
  int MinBytesPerSecond = 0;

  // From ANowMs on, with AReceived bytes of the body already there.
  TBodyPace(const THttpListener::TOptions& AOptions, std::int64_t ANowMs, std::size_t AReceived)
      : StartMs(ANowMs),
        EndMs(ANowMs + AOptions.BodyTimeoutMs),
        LastByteMs(ANowMs),
        Received(static_cast<std::int64_t>(AReceived)),
        GapMs(AOptions.BodyGapMs),
        GraceMs(AOptions.BodyGraceMs),
        MinBytesPerSecond(AOptions.MinBodyBytesPerSecond) {}
  TBodyPace() = default;

  void Got(std::size_t ABytes, std::int64_t ANowMs) {
    Received += static_cast<std::int64_t>(ABytes);
    LastByteMs = ANowMs;
  }
  // When the body has fallen behind unless more of it comes first.
  std::int64_t DeadlineMs() const {
    std::int64_t deadline = std::min(EndMs, LastByteMs + GapMs);
    if (MinBytesPerSecond > 0)
      deadline = std::min(deadline, StartMs + std::max<std::int64_t>(GraceMs, Received * 1000 / MinBytesPerSecond));
    return deadline;
  }
};

// Follows the framing of a chunked body as its bytes are handed to the
// parser, which takes a line that ends in a bare line feed, reads a chunk
// size after blanks, a sign or "0x" and passes over what follows it, and
// ends the body without a word at a chunk whose data is followed by
// anything but a line. Take gives the refusal's message (null: the byte is
// fine) at the line feed that ends a chunk-size line, a chunk's end or a
// trailer line without CR before it, at any other byte than CR LF after a
// chunk's data, and at a chunk-size line that is not hexadecimal digits
// followed only by extensions (";", blanks before it allowed). A size
// beyond any body here ends the watch, the listener's bound refusing the
// body itself.
class TChunkLines {
 public:
  const char* Take(char AByte) {
    const char previous = FPrevious;
    FPrevious = AByte;
    switch (FState) {
      case TState::Size:
        if (AByte == '\n') {
          if (previous != '\r') return THttpListener::kChunkBareLineFeedMessage;
          if (!FDigits || FBlankAfterDigits) return THttpListener::kChunkSizeMessage;
          if (FLost) {
            FState = TState::Done;
          } else if (FSize == 0) {
            StartLine(TState::Trailer);
          } else {
            FRemaining = FSize;
            FState = TState::Data;
          }
          return nullptr;
        }
        return SizeByte(AByte, previous);
      case TState::Data:
        if (--FRemaining == 0) StartLine(TState::ChunkEnd);
        return nullptr;
      case TState::ChunkEnd:
        // Nothing but CR LF: the parser would keep the body read so far
        // and drop the rest of it.
        if (AByte == '\r' && !FCarriageReturn) {
          FCarriageReturn = true;
          return nullptr;
        }
        if (AByte != '\n' || !FCarriageReturn) return THttpListener::kChunkBareLineFeedMessage;
        StartLine(TState::Size);
        return nullptr;
      case TState::Trailer:
        if (AByte == '\n') {
          if (previous != '\r') return THttpListener::kChunkBareLineFeedMessage;
          if (FEmptyLine) FState = TState::Done;
          FEmptyLine = true;
        } else if (AByte != '\r') {
          FEmptyLine = false;
        }
        return nullptr;
      case TState::Done:
        return nullptr;
    }
    return nullptr;
  }

 private:
  enum class TState { Size, Data, ChunkEnd, Trailer, Done };

  void StartLine(TState AState) {
    FState = AState;
    FSize = 0;
    FDigits = FExtension = FBlankAfterDigits = FLost = false;
    FCarriageReturn = false;
    FEmptyLine = true;
  }

  static int HexValue(char AByte) {
    if (AByte >= '0' && AByte <= '9') return AByte - '0';
    if (AByte >= 'a' && AByte <= 'f') return AByte - 'a' + 10;
    if (AByte >= 'A' && AByte <= 'F') return AByte - 'A' + 10;
    return -1;
  }

  // A byte of a chunk-size line before its line feed.
  const char* SizeByte(char AByte, char APrevious) {
    // CR only just before the line feed.
    if (APrevious == '\r') return THttpListener::kChunkSizeMessage;
    if (AByte == '\r') return nullptr;
    // An extension's text is the parser's to pass over.
    if (FExtension) return nullptr;
    const int value = HexValue(AByte);
    if (value >= 0 && !FBlankAfterDigits) {
      FDigits = true;
      // Far beyond what any body here may hold: the watch ends with the line.
      if (FSize > (std::uint64_t{1} << 40)) FLost = true;
      if (!FLost) FSize = FSize * 16 + static_cast<std::uint64_t>(value);
      return nullptr;
    }
    if (FDigits && AByte == ';') {
      FExtension = true;
      FBlankAfterDigits = false;
      return nullptr;
    }
    if (FDigits && (AByte == ' ' || AByte == '\t')) {
      FBlankAfterDigits = true;
      return nullptr;
    }
    return THttpListener::kChunkSizeMessage;
  }

  TState FState = TState::Size;
  char FPrevious = 0;
  // The chunk-size line read so far.
  std::uint64_t FSize = 0;
  bool FDigits = false;
  bool FExtension = false;
  bool FBlankAfterDigits = false;
  bool FLost = false;
  // Bytes of the chunk's data still to come.
  std::uint64_t FRemaining = 0;
  // A chunk's end: its CR came. A trailer line: nothing but CR in it yet.
  bool FCarriageReturn = false;
  bool FEmptyLine = true;
};

// One client connection between requests.
struct TConnection {
  int Fd = -1;
  // Bytes received and not yet taken by a request.
  std::string Buffer;
  // How far Buffer was searched for the end of the head.
  std::size_t Searched = 0;
  // The head must be whole by then; while lingering, the close.
  std::int64_t DeadlineMs = 0;
  // Requests answered on this connection.
  int Served = 0;
  // The method as sent when the parser is handed another one.
  std::string Method;
  // Answered early: what arrives is dropped until the client closes, the
  // deadline passes or kLingerBytes were dropped.
  bool Lingering = false;
  std::size_t Dropped = 0;
  // The length of the whole head at the start of Buffer, once it is whole.
  std::size_t HeadBytes = 0;
  // Header fields of that head sent with an empty value.
  std::vector<std::string> EmptyFields;
  // The head is whole and its body of BodyBytes is being read, at Pace.
  bool Collecting = false;
  std::size_t BodyBytes = 0;
  TBodyPace Pace;
  // The head is whole and its body is read on the route thread.
  bool BodyToCome = false;
  // The body is chunked (its framing lines are watched as it is read).
  bool Chunked = false;
};

// The library's stream over a connection: first the bytes the head stage
// read, then the socket, read at APace. Reading fails once the body falls
// behind that pace, and once more than the head and ABodyBytes were handed
// over.
class TConnectionStream final : public httplib::Stream {
 public:
  TConnectionStream(TConnection& AConnection, const TBodyPace& APace, int AWriteTimeoutMs, std::size_t ABodyBytes)
      : FConnection(AConnection),
        FPace(APace),
        FWriteTimeoutMs(AWriteTimeoutMs),
        FReadBound(AConnection.HeadBytes + ABodyBytes) {}

  bool is_readable() const override {
    return FOffset < FConnection.Buffer.size() || Wait(POLLIN, ReadWaitMs());
  }
  bool is_writable() const override { return Wait(POLLOUT, FWriteTimeoutMs); }

  ssize_t read(char* APtr, size_t ASize) override {
    if (FHanded >= FReadBound) {
      tBodyBoundPassed = true;
      return -1;
    }
    ASize = std::min(ASize, FReadBound - FHanded);
    std::string& buffer = FConnection.Buffer;
    if (FOffset >= buffer.size()) {
      buffer.clear();
      FOffset = 0;
      char chunk[16384];
      for (;;) {
        if (!Wait(POLLIN, ReadWaitMs())) {
          if (SteadyNowMs() >= FPace.DeadlineMs()) tBodyTimedOut = true;
          return -1;
        }
        const ssize_t got = ::recv(FConnection.Fd, chunk, sizeof chunk, 0);
        if (got > 0) {
          buffer.append(chunk, static_cast<std::size_t>(got));
          FPace.Got(static_cast<std::size_t>(got), SteadyNowMs());
          break;
        }
        if (got == 0) return 0;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
      }
    }
    const std::size_t count = std::min(ASize, buffer.size() - FOffset);
    if (FConnection.Chunked)
      for (std::size_t i = FHanded < FConnection.HeadBytes ? FConnection.HeadBytes - FHanded : 0; i < count; ++i)
        if (const char* fault = FChunkLines.Take(buffer[FOffset + i])) {
          tChunkFault = fault;
          return -1;
        }
    std::memcpy(APtr, buffer.data() + FOffset, count);
    FOffset += count;
    FHanded += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* APtr, size_t ASize) override {
    for (;;) {
      const ssize_t sent = ::send(FConnection.Fd, APtr, ASize, MSG_NOSIGNAL);
      if (sent >= 0) return sent;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
      if (!Wait(POLLOUT, FWriteTimeoutMs)) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& AIp, int& APort) const override {
    Address(true, AIp, APort);
  }
  void get_local_ip_and_port(std::string& AIp, int& APort) const override {
    Address(false, AIp, APort);
  }
  socket_t socket() const override { return FConnection.Fd; }

  // The bytes received after the request: the next request's beginning.
  void KeepRest() {
    FConnection.Buffer.erase(0, FOffset);
    FOffset = 0;
  }

 private:
  int ReadWaitMs() const { return static_cast<int>(std::max<std::int64_t>(0, FPace.DeadlineMs() - SteadyNowMs())); }

  bool Wait(short AEvents, int ATimeoutMs) const {
    const std::int64_t until = SteadyNowMs() + ATimeoutMs;
    for (;;) {
      pollfd entry{FConnection.Fd, AEvents, 0};
      const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(0, until - SteadyNowMs())));
      if (ready > 0) return true;
      if (ready == 0 || errno != EINTR) return false;
    }
  }

  void Address(bool ARemote, std::string& AIp, int& APort) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int got = ARemote ? ::getpeername(FConnection.Fd, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(FConnection.Fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (got != 0) return;
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
      return;
    AIp = host;
    APort = std::atoi(port);
  }

  TConnection& FConnection;
  std::size_t FOffset = 0;
  TBodyPace FPace;
  int FWriteTimeoutMs;
  // Bytes handed over so far, and at most.
  std::size_t FHanded = 0;
  std::size_t FReadBound;
  TChunkLines FChunkLines;
};

// The library's accepting loop hands each connection to a task queue; this
// one runs the task at once, on the accepting thread.
class TRunAtOnce final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> ATask) override { ATask(); }
  void shutdown() override {}
};

}  // namespace http_listener

using http_listener::TBodyPace;
using http_listener::TConnection;
using http_listener::TConnectionStream;
using http_listener::TRunAtOnce;

struct THttpListener::TImpl {
  // The library's server: its accepting loop, request parser, routing and
  // answer writer; connections go to the head stage instead of its own
  // handling.
  class TServer final : public httplib::Server {
   public:
    explicit TServer(TImpl& AOwner) : FOwner(AOwner) {}
    bool Process(httplib::Stream& AStream, bool ACloseConnection, bool& AConnectionClosed,
                 const std::function<void(httplib::Request&)>& ASetup) {
      return process_request(AStream, ACloseConnection, AConnectionClosed, ASetup);
    }

   private:
    bool process_and_close_socket(socket_t ASocket) override {
      FOwner.Accepted(ASocket);
      return true;
    }
    TImpl& FOwner;
  };

  static constexpr int kWriteTimeoutMs = 5000;
  // The listener whose request the route thread calling serves; none off
  // the route threads.
  static thread_local TImpl* tServing;

  TOptions Options;
  TServe Serve;
  TFailure Failure;
  TRefusal Refusal;
  TServer Server{*this};
  std::thread Thread;
  std::atomic<int> Fd{-1};
  std::atomic<bool> Ended{false};
  bool Started = false;

  // Sized at Start from the descriptor limit found then.
  long Limit = 0;
  TBounds Bounds;
  // The connections this listener holds (accepted and not yet closed).
  std::atomic<int> Open{0};

  // The head stage: its thread, the connections handed to it, and a wake-up.
  std::thread HeadThread;
  int WakeFd = -1;
  std::mutex HeadLock;
  std::vector<TConnection> Arrived;
  bool HeadStopped = false;

  // The route threads and the connections whose head is whole.
  std::vector<std::thread> Workers;
  // How many of them still run, told when one ends; whether a stop left
  // some busy.
  int RunningWorkers = 0;
  std::mutex WorkersEndLock;
  std::condition_variable WorkersEnd;
  bool LeftBusy = false;
  std::mutex RouteLock;
  std::condition_variable RouteSignal;
  std::deque<TConnection> Ready;
  bool RoutesStopped = false;
  // Route threads now held long: serving a request whose body is still to
  // come, or one whose procedure took a long turn to wait.
  int LongHolders = 0;

  // How many route threads may be held long at once.
  int LongHoldersAllowed() const {
    return Bounds.Workers > kReservedRouteThreads ? Bounds.Workers - kReservedRouteThreads : 1;
  }
  // A long turn for the route thread calling (see TLongTurn); false when
  // every one allowed is held.
  bool TakeLongTurn() {
    std::lock_guard lock(RouteLock);
    if (LongHolders >= LongHoldersAllowed()) return false;
    ++LongHolders;
    return true;
  }
  void EndLongTurn() {
    {
      std::lock_guard lock(RouteLock);
      --LongHolders;
    }
    RouteSignal.notify_all();
  }

  ~TImpl() {
    if (WakeFd >= 0) ::close(WakeFd);
  }

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(WakeFd, &one, sizeof one);
  }

  // Whether there is room for one more connection; it is then counted.
  bool TakeRoom(int ASocket) {
    const long reserve = ReserveFor(Limit);
    // The lowest free descriptor is this high: the process's table is all
    // but full, whoever holds the rest.
    if (ASocket >= Limit - reserve / 2 && LowestFreeDescriptor(ASocket) >= Limit - reserve / 2) return false;
    if (Open.fetch_add(1) >= Bounds.Connections()) {
      Open.fetch_sub(1);
      return false;
    }
    if (GProcessConnections.fetch_add(1) >= Limit - reserve) {
      GProcessConnections.fetch_sub(1);
      Open.fetch_sub(1);
      return false;
    }
    return true;
  }

  // Closes a connection that TakeRoom counted.
  void Release(int AFd) {
    CloseConnection(AFd);
    GProcessConnections.fetch_sub(1);
    Open.fetch_sub(1);
  }

  // A connection the library accepted (on the accepting thread).
  void Accepted(int ASocket) {
    if (!TakeRoom(ASocket)) {
      // Refused at once: no room left.
      CloseConnection(ASocket);
      return;
    }
    ::fcntl(ASocket, F_SETFL, ::fcntl(ASocket, F_GETFL) | O_NONBLOCK);
    TConnection connection;
    connection.Fd = ASocket;
    connection.DeadlineMs = SteadyNowMs() + Options.HeadTimeoutMs;
    ToHeadStage(std::move(connection));
  }

  void ToHeadStage(TConnection AConnection) {
    {
      std::lock_guard lock(HeadLock);
      if (!HeadStopped) {
        Arrived.push_back(std::move(AConnection));
        AConnection.Fd = -1;
      }
    }
    if (AConnection.Fd >= 0)
      Release(AConnection.Fd);
    else
      Wake();
  }

  // Answers early with the refusal, then drops what the client still sends.
  void Refuse(TConnection& AConnection, int AStatus, const QString& AMessage) {
    TApiResponse answer;
    try {
      Refusal(AStatus, AMessage, answer);
    } catch (...) {
      answer.Clear();
      answer.Status = AStatus;
    }
    const std::string bytes = ResponseBytes(answer);
    [[maybe_unused]] const ssize_t sent = ::send(AConnection.Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    Linger(AConnection);
  }

  // After an answer the client may not have waited for: its end of the
  // connection is closed, and what it still sends is dropped for a while,
  // so that the answer is not lost to a reset.
  static void Linger(TConnection& AConnection) {
    ::shutdown(AConnection.Fd, SHUT_WR);
    AConnection.Buffer.clear();
    AConnection.Buffer.shrink_to_fit();
    AConnection.Lingering = true;
    AConnection.DeadlineMs = SteadyNowMs() + kLingerMs;
  }

  // Whether the head in the buffer is whole; then the connection is handed
  // on (or refused, or closed when too many wait for a route thread), or
  // kept in the head stage to read a short body first. Keeps it in the head
  // stage otherwise.
  enum class THead { hdWaiting, hdHandedOn, hdRefused };
  THead CheckHead(TConnection& AConnection) {
    std::string& buffer = AConnection.Buffer;
    const std::size_t from = AConnection.Searched >= 3 ? AConnection.Searched - 3 : 0;
    const std::size_t end = buffer.find("\r\n\r\n", from);
    // A line of the head that ends in a bare line feed, which the parser
    // would take: all of them (a head that never ends as the protocol
    // wants, refused now rather than closed at its deadline or read as
    // another head), or only some.
    const std::size_t headEnd = end == std::string::npos ? buffer.size() : end + 4;
    for (std::size_t at = buffer.find('\n', from); at != std::string::npos && at < headEnd;
         at = buffer.find('\n', at + 1))
      if (at == 0 || buffer[at - 1] != '\r') {
        Refuse(AConnection, 400, QString::fromLatin1(kBareLineFeedMessage));
        return THead::hdRefused;
      }
    if (end == std::string::npos || end + 4 > static_cast<std::size_t>(kMaxHeadBytes)) {
      AConnection.Searched = buffer.size();
      if (buffer.size() < static_cast<std::size_t>(kMaxHeadBytes)) return THead::hdWaiting;
      Refuse(AConnection, 431, QStringLiteral("Request line and headers too large"));
      return THead::hdRefused;
    }
    AConnection.Searched = 0;
    THeadFacts facts = ScanHead(buffer.substr(0, end + 4));
    if (facts.BadLength) {
      Refuse(AConnection, 400, QStringLiteral("Invalid Content-Length"));
      return THead::hdRefused;
    }
    if (facts.HasLength && facts.HasTransferEncoding) {
      Refuse(AConnection, 400, QString::fromLatin1(kLengthWithTransferEncodingMessage));
      return THead::hdRefused;
    }
    AConnection.EmptyFields = std::move(facts.EmptyFields);
    AConnection.HeadBytes = end + 4;
    // A method the parser does not know reaches the procedure as sent; the
    // parser reads it as a GET.
    const std::size_t blank = buffer.find(' ');
    const std::size_t lineEnd = buffer.find("\r\n");
    AConnection.Method.clear();
    if (blank != std::string::npos && blank < lineEnd) {
      const std::string method = buffer.substr(0, blank);
      if (!KnownToTheParser(method) && IsToken(method)) {
        AConnection.Method = method;
        buffer.replace(0, blank, "GET");
        AConnection.HeadBytes = AConnection.HeadBytes - blank + 3;
      }
    }
    // Only a POST body is ever read; the parser takes "Transfer-Encoding"
    // before "Content-Length".
    const bool post = AConnection.Method.empty() && buffer.compare(0, 5, "POST ") == 0;
    const std::size_t length = facts.HasLength && !facts.HasTransferEncoding ? facts.Length : 0;
    const std::size_t whole = AConnection.HeadBytes + length;
    if (post && length > 0 && length <= static_cast<std::size_t>(kMaxEarlyBodyBytes) && !facts.HasExpect &&
        buffer.size() < whole) {
      const std::int64_t now = SteadyNowMs();
      AConnection.Collecting = true;
      AConnection.BodyBytes = length;
      AConnection.Pace = TBodyPace(Options, now, buffer.size() - AConnection.HeadBytes);
      AConnection.DeadlineMs = AConnection.Pace.DeadlineMs();
      buffer.reserve(whole);
      return THead::hdWaiting;
    }
    AConnection.BodyToCome = post && (facts.HasTransferEncoding || buffer.size() < whole);
    AConnection.Chunked = post && facts.Chunked;
    HandOn(AConnection);
    return THead::hdHandedOn;
  }

  // Hands a connection whose request is ready to the route threads (or
  // closes it when too many wait for them).
  void HandOn(TConnection& AConnection) {
    bool queued = false;
    {
      std::lock_guard lock(RouteLock);
      if (Ready.size() < static_cast<std::size_t>(Bounds.WaitingRequests)) {
        Ready.push_back(std::move(AConnection));
        queued = true;
      }
    }
    if (queued)
      RouteSignal.notify_one();
    else  // every route thread held and the queue full: no more waits
      Release(AConnection.Fd);
    AConnection.Fd = -1;
  }

  // Reads what arrived; false when the connection left the head stage.
  bool ReadSome(TConnection& AConnection) {
    char chunk[16384];
    for (;;) {
      // Never more than one byte beyond the limit is kept, nor anything
      // beyond a body being read.
      std::size_t room = sizeof chunk;
      if (AConnection.Collecting)
        room = std::min(room, AConnection.HeadBytes + AConnection.BodyBytes - AConnection.Buffer.size());
      else if (!AConnection.Lingering)
        room = std::min(room, static_cast<std::size_t>(kMaxHeadBytes) + 1 -
                                  std::min(AConnection.Buffer.size(), static_cast<std::size_t>(kMaxHeadBytes)));
      const ssize_t got = ::recv(AConnection.Fd, chunk, room, 0);
      if (got > 0) {
        if (AConnection.Lingering) {
          AConnection.Dropped += static_cast<std::size_t>(got);
          if (AConnection.Dropped > static_cast<std::size_t>(kLingerBytes)) return false;
          continue;
        }
        AConnection.Buffer.append(chunk, static_cast<std::size_t>(got));
        if (AConnection.Collecting) {
          AConnection.Pace.Got(static_cast<std::size_t>(got), SteadyNowMs());
          AConnection.DeadlineMs = AConnection.Pace.DeadlineMs();
          if (AConnection.Buffer.size() < AConnection.HeadBytes + AConnection.BodyBytes) continue;
          AConnection.Collecting = false;
          AConnection.BodyToCome = false;
          HandOn(AConnection);
          return false;
        }
        const THead head = CheckHead(AConnection);
        if (head == THead::hdHandedOn) return false;
        continue;
      }
      if (got == 0) {
        // The client closed (or ended its part); one whose body is not
        // whole is answered as any body that ends early is.
        if (AConnection.Collecting) {
          AConnection.Collecting = false;
          AConnection.BodyToCome = false;
          HandOn(AConnection);
        }
        return false;
      }
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }

  void HeadStage() {
    pthread_setname_np(pthread_self(), "HttpHeads");
    std::list<TConnection> pending;
    const auto drop = [this](TConnection& AConnection) {
      if (AConnection.Fd >= 0) Release(AConnection.Fd);
      AConnection.Fd = -1;
    };
    for (;;) {
      std::vector<TConnection> arrived;
      bool stopped = false;
      {
        std::lock_guard lock(HeadLock);
        arrived.swap(Arrived);
        stopped = HeadStopped;
      }
      if (stopped) {
        for (TConnection& connection : arrived) drop(connection);
        for (TConnection& connection : pending) drop(connection);
        return;
      }
      for (TConnection& connection : arrived) {
        // A kept connection may bring the next head with it.
        if (!connection.Buffer.empty() && CheckHead(connection) == THead::hdHandedOn) continue;
        // When full, the connection that has waited longest makes room: a
        // crowd of idle connections cannot keep out a client that sends
        // its head at once.
        if (pending.size() >= static_cast<std::size_t>(Bounds.PendingHeads)) {
          drop(pending.front());
          pending.pop_front();
        }
        pending.push_back(std::move(connection));
      }
      std::vector<pollfd> polled;
      polled.reserve(pending.size() + 1);
      polled.push_back({WakeFd, POLLIN, 0});
      std::int64_t next = -1;
      for (const TConnection& connection : pending) {
        polled.push_back({connection.Fd, POLLIN, 0});
        if (next < 0 || connection.DeadlineMs < next) next = connection.DeadlineMs;
      }
      const int timeout = next < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, next - SteadyNowMs()));
      if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) continue;
      if (polled[0].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(WakeFd, &count, sizeof count);
      }
      const std::int64_t now = SteadyNowMs();
      std::size_t index = 1;
      for (auto it = pending.begin(); it != pending.end(); ++index) {
        TConnection& connection = *it;
        bool keep = true;
        if (polled[index].revents != 0) keep = ReadSome(connection);
        if (keep && connection.Fd >= 0 && now >= connection.DeadlineMs) {
          // A body that fell behind is answered; a head is not.
          keep = connection.Collecting;
          if (keep) {
            connection.Collecting = false;
            Refuse(connection, 408, QStringLiteral("Request body timed out"));
          }
        }
        if (keep && connection.Fd >= 0) {
          ++it;
          continue;
        }
        drop(connection);
        it = pending.erase(it);
      }
    }
  }

  // The first waiting connection a route thread may take: any, unless
  // enough threads read bodies that are still to come; then the first
  // whose body is whole (or none). Under RouteLock.
  std::deque<TConnection>::iterator NextReady() {
    if (LongHolders < LongHoldersAllowed()) return Ready.begin();
    return std::find_if(Ready.begin(), Ready.end(),
                        [](const TConnection& AConnection) { return !AConnection.BodyToCome; });
  }

  void RouteWorker() {
    pthread_setname_np(pthread_self(), "HttpRoute");
    for (;;) {
      TConnection connection;
      {
        std::unique_lock lock(RouteLock);
        std::deque<TConnection>::iterator next;
        // Connections whose head is whole are still answered at a stop.
        RouteSignal.wait(lock, [this, &next] {
          next = NextReady();
          return next != Ready.end() || (RoutesStopped && Ready.empty());
        });
        if (next == Ready.end()) return;
        connection = std::move(*next);
        Ready.erase(next);
        if (connection.BodyToCome) ++LongHolders;
      }
      const bool bodyToCome = connection.BodyToCome;
      // A request whose body is still to come holds its turn already: a
      // wait in its procedure takes no other.
      tServing = this;
      tHoldsLongTurn = bodyToCome;
      ServeConnection(connection);
      tServing = nullptr;
      tHoldsLongTurn = false;
      if (bodyToCome) EndLongTurn();
    }
  }

  void ServeConnection(TConnection& AConnection) {
    tBodyBoundPassed = false;
    tBodyTimedOut = false;
    tChunkFault = nullptr;
    tConnectionFd = AConnection.Fd;
    const std::size_t early =
        AConnection.Buffer.size() > AConnection.HeadBytes ? AConnection.Buffer.size() - AConnection.HeadBytes : 0;
    TConnectionStream stream(AConnection, TBodyPace(Options, SteadyNowMs(), early), kWriteTimeoutMs,
                             static_cast<std::size_t>(TVornakHttpServer::kMaxBodyBytes) + kBodyFramingBytes);
    const std::vector<std::string> emptyFields = std::move(AConnection.EmptyFields);
    AConnection.EmptyFields.clear();
    // A method the parser does not know leaves its body unread: nothing
    // more is read from that connection.
    const bool closeConnection =
        !AConnection.Method.empty() || AConnection.Served + 1 >= Options.KeepAliveMaxCount;
    bool connectionClosed = false;
    const std::string method = AConnection.Method;
    bool withBody = false;
    bool written = false;
    try {
      written = Server.Process(stream, closeConnection, connectionClosed,
                               [&AConnection, &method, &withBody, &emptyFields](httplib::Request& ARequest) {
                                 if (!method.empty()) ARequest.method = method;
                                 // The body is read in chunks when the parser
                                 // says so: it decodes percent escapes in
                                 // header values, so a "Transfer-Encoding"
                                 // the head stage did not read as chunked
                                 // may still be.
                                 if (QByteArray::fromStdString(ARequest.get_header_value("Transfer-Encoding"))
                                         .compare("chunked", Qt::CaseInsensitive) == 0)
                                   AConnection.Chunked = true;
                                 // The library drops fields sent empty.
                                 for (const std::string& name : emptyFields)
                                   ARequest.headers.emplace(name, std::string());
                                 // A request refused before its body is read
                                 // leaves the body on the connection: those
                                 // bytes must never be read as a request of
                                 // their own. A request with a body is the
                                 // last on its connection, and says so.
                                 withBody = ARequest.has_header("Transfer-Encoding") ||
                                            (ARequest.has_header("Content-Length") &&
                                             ARequest.get_header_value("Content-Length") != "0");
                                 if (withBody) {
                                   ARequest.headers.erase("Connection");
                                   ARequest.set_header("Connection", "close");
                                 }
                               });
    } catch (...) {
      written = false;
    }
    ++AConnection.Served;
    AConnection.Chunked = false;
    if (written && (tBodyTimedOut || tChunkFault)) {
      // A body cut for coming too slowly, or at a framing line it must not
      // have: the client may still be sending.
      Linger(AConnection);
      ToHeadStage(std::move(AConnection));
      return;
    }
    if (!written || closeConnection || connectionClosed || withBody) {
      Release(AConnection.Fd);
      return;
    }
    stream.KeepRest();
    AConnection.Searched = 0;
    AConnection.Method.clear();
    AConnection.DeadlineMs = SteadyNowMs() + Options.HeadTimeoutMs;
    ToHeadStage(std::move(AConnection));
  }

  void Answer(const httplib::Request& ARequest, httplib::Response& AResponse,
              TApiRequest::TBodyReader ABody) {
    TApiResponse answer;
    try {
      std::string path = ARequest.path;
      TApiHeaders headers = HeadersOf(ARequest);
      ToOriginForm(path, headers);
      const int fd = tConnectionFd;
      const TApiRequest request(QByteArray::fromStdString(ARequest.method), QString::fromUtf8(path),
                                QueryOf(ARequest), std::move(headers), std::move(ABody),
                                [fd] { return PeerClosed(fd); });
      Serve(request, answer);
    } catch (...) {
      answer.Clear();
      Failure(ApiExceptionMessage(std::current_exception()), answer);
    }
    if (tChunkFault) {
      // The body the procedure read was cut at a framing line it must not
      // have: the request is refused, whatever it answered.
      answer.Clear();
      try {
        Refusal(400, QString::fromLatin1(tChunkFault), answer);
      } catch (...) {
        answer.Clear();
        answer.Status = 400;
      }
    }
    ApplyResponse(answer, AResponse);
  }
};

THttpListener::THttpListener(TOptions AOptions, TServe AServe, TFailure AFailure, TRefusal ARefusal)
    : FImpl(std::make_unique<TImpl>()) {
  FImpl->Options = AOptions;
  FImpl->Serve = std::move(AServe);
  FImpl->Failure = std::move(AFailure);
  FImpl->Refusal = std::move(ARefusal);
}

THttpListener::~THttpListener() {
  if (Stop()) return;
  // Route threads left busy still use the listener's state: it stays,
  // reachable, for the rest of the process.
  static std::mutex keptLock;
  static auto* kept = new std::vector<std::unique_ptr<TImpl>>();
  std::lock_guard guard(keptLock);
  kept->push_back(std::move(FImpl));
}

thread_local THttpListener::TImpl* THttpListener::TImpl::tServing = nullptr;

THttpListener::TLongTurn::TLongTurn() {
  TImpl* listener = TImpl::tServing;
  // Off a route thread, or on one that holds a turn already: nothing to
  // count.
  if (!listener || tHoldsLongTurn) {
    FTaken = true;
    return;
  }
  FTaken = FCounted = listener->TakeLongTurn();
  if (FCounted) tHoldsLongTurn = true;
}

THttpListener::TLongTurn::~TLongTurn() {
  if (!FCounted) return;
  tHoldsLongTurn = false;
  TImpl::tServing->EndLongTurn();
}

bool THttpListener::Start(const QString& AHost, int APort, QString& AReason) {
  TImpl* impl = FImpl.get();
  if (impl->Started) {
    AReason = QStringLiteral("the listener was started before");
    return false;
  }
  impl->Started = true;
  const std::string host = AHost.toStdString();
  rlimit limit{};
  impl->Limit = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(LONG_MAX)
                    ? static_cast<long>(limit.rlim_cur)
                    : LONG_MAX;
  impl->Bounds = BoundsFor(impl->Limit, impl->Options.Workers);

  // Resolve first, so that a host that is not an address gets its own reason.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), std::to_string(APort).c_str(), &hints, &found);
  if (resolved != 0) {
    AReason = QString::fromLocal8Bit(::gai_strerror(resolved));
    return false;
  }
  ::freeaddrinfo(found);

  httplib::Server& server = impl->Server;
  server.new_task_queue = [] { return new TRunAtOnce; };
  server.set_keep_alive_max_count(static_cast<std::size_t>(impl->Options.KeepAliveMaxCount));
  server.set_payload_max_length(static_cast<std::size_t>(TVornakHttpServer::kMaxBodyBytes));
  server.set_socket_options([impl](int ASocket) {
    int yes = 1;
    ::setsockopt(ASocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    impl->Fd = ASocket;
  });
  server.set_pre_routing_handler([impl](const httplib::Request& ARequest, httplib::Response& AResponse) {
    // POST requests are served once their body can be read (below), unless
    // their path is too long for the listener's path matcher.
    if (ARequest.method == "POST" &&
        ARequest.path.size() <= static_cast<std::size_t>(TVornakHttpServer::kMaxPostPathBytes))
      return httplib::Server::HandlerResponse::Unhandled;
    impl->Answer(ARequest, AResponse, NoBody());
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Post("[\\s\\S]*", [impl](const httplib::Request& ARequest, httplib::Response& AResponse,
                                  const httplib::ContentReader& AReader) {
    impl->Answer(ARequest, AResponse, ContentBody(ARequest, AReader));
  });
  server.set_exception_handler(
      [impl](const httplib::Request&, httplib::Response& AResponse, std::exception_ptr AError) {
        TApiResponse answer;
        impl->Failure(ApiExceptionMessage(AError), answer);
        AResponse = httplib::Response();
        ApplyResponse(answer, AResponse);
      });

  errno = 0;
  if (!server.bind_to_port(host, APort)) {
    AReason = SystemReason(errno);
    return false;
  }
  // Listen again with a deeper backlog on the bound socket.
  if (::listen(impl->Fd, kListenBacklog) != 0) {
    AReason = SystemReason(errno);
    ::close(impl->Fd);
    return false;
  }
  impl->WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->WakeFd < 0) {
    AReason = SystemReason(errno);
    ::close(impl->Fd);
    return false;
  }
  impl->HeadThread = std::thread([impl] { impl->HeadStage(); });
  impl->RunningWorkers = impl->Bounds.Workers;
  for (int i = 0; i < impl->Bounds.Workers; ++i)
    impl->Workers.emplace_back([impl] {
      impl->RouteWorker();
      std::lock_guard ended(impl->WorkersEndLock);
      --impl->RunningWorkers;
      impl->WorkersEnd.notify_all();
    });
  impl->Thread = std::thread([impl] {
    pthread_setname_np(pthread_self(), impl->Options.ThreadName);
    impl->Server.listen_after_bind();
    impl->Ended = true;
  });
  // Stop may follow at once: it needs the accept loop to be running.
  while (!impl->Server.is_running() && !impl->Ended)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (impl->Ended) {
    Stop();
    AReason = QStringLiteral("the listener ended at once");
    return false;
  }
  return true;
}

bool THttpListener::Stop() {
  TImpl* impl = FImpl.get();
  if (impl->LeftBusy) return false;
  try {
    impl->Server.stop();
    if (impl->Thread.joinable()) impl->Thread.join();
    {
      std::lock_guard lock(impl->HeadLock);
      impl->HeadStopped = true;
    }
    if (impl->HeadThread.joinable()) {
      impl->Wake();
      impl->HeadThread.join();
    }
    {
      std::lock_guard lock(impl->RouteLock);
      impl->RoutesStopped = true;
    }
    impl->RouteSignal.notify_all();
    if (impl->Options.StopWaitMs >= 0) {
      std::unique_lock ended(impl->WorkersEndLock);
      const auto allEnded = [impl] { return impl->RunningWorkers == 0; };
      const auto bound = std::chrono::milliseconds(impl->Options.StopWaitMs);
      // Work that must be finished (the device's, a card sale) is waited
      // for as long as it lasts; the bound counts from its end (its answer
      // is still to be written then).
      auto deadline = std::chrono::steady_clock::now() + bound;
      while (!impl->WorkersEnd.wait_until(
          ended, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)), allEnded)) {
        const auto now = std::chrono::steady_clock::now();
        if (impl->Options.KeepWaiting && impl->Options.KeepWaiting())
          deadline = now + bound;
        else if (now >= deadline)
          break;
      }
      if (!allEnded()) {
        impl->LeftBusy = true;
        for (std::thread& worker : impl->Workers)
          if (worker.joinable()) worker.detach();
        impl->Workers.clear();
        return false;
      }
    }
    for (std::thread& worker : impl->Workers)
      if (worker.joinable()) worker.join();
    impl->Workers.clear();
  } catch (...) {
  }
  return true;
}

bool THttpListener::LeftBusy() const { return FImpl->LeftBusy; }

bool THttpListener::IsRunning() const { return FImpl->Server.is_running(); }

THttpListener::TBounds THttpListener::Bounds() const { return FImpl->Bounds; }

long THttpListener::ReserveFor(long ALimit) {
  return std::max(ALimit / 4, std::min(128L, ALimit / 2));
}

THttpListener::TBounds THttpListener::BoundsFor(long ALimit, int AWorkers) {
  const long share = std::max(0L, ALimit - ReserveFor(ALimit)) / kListenerShares;
  TBounds bounds;
  // At least one of each, so that a listener under a very small limit
  // still serves.
  bounds.Workers = static_cast<int>(std::clamp<long>(AWorkers, 1, std::max(1L, share / 8)));
  const long rest = std::max(2L, share - bounds.Workers);
  bounds.PendingHeads = static_cast<int>(std::min<long>(kMaxPendingHeads, rest / 2));
  bounds.WaitingRequests = static_cast<int>(std::min<long>(kMaxWaitingRequests, rest - rest / 2));
  return bounds;
}
