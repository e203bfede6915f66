#include "tests/support/fake_viva_service.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

#include "tests/support/lower_case.h"

namespace testsupport {

namespace {

// A client silent this long is dropped: a guard against a hung test.
constexpr int kClientSilenceMs = 10000;
const std::string kApiPath = "/ecr/isv/v1/";

std::string Trim(const std::string& AText) {
  const auto first = AText.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return AText.substr(first, AText.find_last_not_of(" \t") - first + 1);
}

void ReplaceAll(std::string& AText, const std::string& AFrom, const std::string& ATo) {
  for (auto at = AText.find(AFrom); at != std::string::npos; at = AText.find(AFrom, at + ATo.size()))
    AText.replace(at, AFrom.size(), ATo);
}

const char* Reason(int AStatus) {
  switch (AStatus) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// One TLS connection of a worker thread.
class TTlsConnection {
 public:
  TTlsConnection(SSL_CTX* AContext, int AFd, int AStopFd) : FFd(AFd), FStopFd(AStopFd) {
    FSsl = SSL_new(AContext);
    SSL_set_fd(FSsl, AFd);
  }
  ~TTlsConnection() { SSL_free(FSsl); }
  TTlsConnection(const TTlsConnection&) = delete;
  TTlsConnection& operator=(const TTlsConnection&) = delete;

  bool Accept() {
    if (SSL_accept(FSsl) == 1) return true;
    ERR_clear_error();
    return false;
  }

  // Waits for data (or the client's end) without reading; false when the
  // server stops or nothing came in time.
  bool WaitReadable(int ATimeoutMs) {
    if (SSL_pending(FSsl) > 0) return true;
    pollfd fds[2] = {{FFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
    return ::poll(fds, 2, ATimeoutMs) > 0 && !(fds[1].revents & POLLIN);
  }

  bool ReadMore(std::string& ABuffer) {
    if (!WaitReadable(kClientSilenceMs)) return false;
    char data[4096];
    const int n = SSL_read(FSsl, data, sizeof data);
    if (n <= 0) {
      ERR_clear_error();
      return false;
    }
    ABuffer.append(data, static_cast<std::size_t>(n));
    return true;
  }

  bool Write(const std::string& AText) {
    std::size_t done = 0;
    while (done < AText.size()) {
      const int n = SSL_write(FSsl, AText.data() + done, static_cast<int>(AText.size() - done));
      if (n <= 0) {
        ERR_clear_error();
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  void Shutdown() {
    SSL_shutdown(FSsl);
    ERR_clear_error();
  }

  // Until the client closes the connection or the server stops.
  void WaitForClientEnd() {
    for (;;) {
      pollfd fds[2] = {{FFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
      if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) return;
      if (fds[0].revents) {
        char data[256];
        if (SSL_read(FSsl, data, sizeof data) <= 0) {
          ERR_clear_error();
          return;
        }
      }
    }
  }

 private:
  SSL* FSsl = nullptr;
  int FFd;
  int FStopFd;
};

// Reads one request (head, then a body of Content-Length bytes).
bool ReadRequest(TTlsConnection& AConnection, TFakeHttpRequest& ARequest) {
  std::string buffer;
  std::size_t headEnd;
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
    if (!AConnection.ReadMore(buffer)) return false;
  const std::string head = buffer.substr(0, headEnd);
  std::string rest = buffer.substr(headEnd + 4);

  std::size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const auto firstSpace = requestLine.find(' ');
  const auto secondSpace = requestLine.find(' ', firstSpace + 1);
  if (firstSpace == std::string::npos || secondSpace == std::string::npos) return false;
  ARequest.Method = requestLine.substr(0, firstSpace);
  ARequest.Target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const auto colon = line.find(':');
    if (colon != std::string::npos) ARequest.Headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
  }
  const std::size_t length = std::stoul("0" + ARequest.Header("content-length"));
  while (rest.size() < length)
    if (!AConnection.ReadMore(rest)) return false;
  ARequest.Body = rest.substr(0, length);
  return true;
}

int ListenOnLoopback(std::uint16_t& APort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("fake Viva service: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("fake Viva service: cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  APort = ntohs(address.sin_port);
  return fd;
}

void BlockSigPipe() {
  // OpenSSL writes with write(): a client that hung up must give EPIPE on
  // this thread, not a signal that ends the test program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

}  // namespace

TFakeVivaService::TFakeVivaService(const TTestCertificateAuthority& ACa) {
  Start(ACa.IssueServerCertificate({"127.0.0.1", "localhost"}));
}

TFakeVivaService::TFakeVivaService(const TPemCertificate& ACertificate) { Start(ACertificate); }

void TFakeVivaService::Start(const TPemCertificate& ACertificate) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  BIO* certBio = BIO_new_mem_buf(ACertificate.CertPem.data(), static_cast<int>(ACertificate.CertPem.size()));
  BIO* keyBio = BIO_new_mem_buf(ACertificate.KeyPem.data(), static_cast<int>(ACertificate.KeyPem.size()));
  X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  const bool ok = context && cert && key && SSL_CTX_use_certificate(context, cert) == 1 &&
                  SSL_CTX_use_PrivateKey(context, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(certBio);
  BIO_free(keyBio);
  if (!ok) {
    SSL_CTX_free(context);
    throw std::runtime_error("fake Viva service: the certificate cannot be used");
  }
  FSslContext = context;
  FAnswers[TVivaRoute::Token] = {TFakeHttpAnswer::Json(200, R"({"access_token":"tok-1","expires_in":3600,"token_type":"Bearer"})")};
  FAnswers[TVivaRoute::Sale] = {TFakeHttpAnswer::Json(200, "")};
  FAnswers[TVivaRoute::Session] = {TFakeHttpAnswer::Json(200, ApprovedSession())};
  FAnswers[TVivaRoute::Abort] = {TFakeHttpAnswer::Json(200, "")};
  FAnswers[TVivaRoute::Unknown] = {TFakeHttpAnswer::Json(404, R"({"message":"no such route"})")};
  FListenFd = ListenOnLoopback(FPort);
  if (::pipe2(FStopPipe, O_CLOEXEC) != 0) {
    ::close(FListenFd);
    SSL_CTX_free(context);
    throw std::runtime_error("fake Viva service: pipe failed");
  }
  FAcceptor = std::thread([this] { Run(); });
}

TFakeVivaService::~TFakeVivaService() {
  const char stop = 'x';
  (void)!::write(FStopPipe[1], &stop, 1);  // never read: it stays readable for every thread
  if (FAcceptor.joinable()) FAcceptor.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(FLock);
    for (const int fd : FOpenFds) ::shutdown(fd, SHUT_RDWR);
    workers.swap(FWorkers);
  }
  for (std::thread& worker : workers) worker.join();
  ::close(FListenFd);
  ::close(FStopPipe[0]);
  ::close(FStopPipe[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(FSslContext));
}

std::string TFakeVivaService::Url() const { return "https://127.0.0.1:" + std::to_string(FPort); }

void TFakeVivaService::SetAnswers(TVivaRoute ARoute, std::vector<TFakeHttpAnswer> AAnswers) {
  std::lock_guard lock(FLock);
  FAnswers[ARoute] = std::move(AAnswers);
  FPlayed[ARoute] = 0;
}

void TFakeVivaService::SetSessionAnswersAfterAbort(std::vector<TFakeHttpAnswer> AAnswers) {
  std::lock_guard lock(FLock);
  FAfterAbort = std::move(AAnswers);
  FPlayedAfterAbort = 0;
}

std::vector<TFakeHttpRequest> TFakeVivaService::Requests() const {
  std::lock_guard lock(FLock);
  return FRequests;
}

std::vector<TFakeHttpRequest> TFakeVivaService::Requests(TVivaRoute ARoute) const {
  std::vector<TFakeHttpRequest> requests;
  for (const TFakeHttpRequest& request : Requests())
    if (RouteOf(request) == ARoute) requests.push_back(request);
  return requests;
}

std::string TFakeVivaService::SessionId() const {
  std::lock_guard lock(FLock);
  return FSessionId;
}

TVivaRoute TFakeVivaService::RouteOf(const TFakeHttpRequest& ARequest) {
  const std::string path = ARequest.Target.substr(0, ARequest.Target.find('?'));
  if (ARequest.Method == "POST" && path == "/connect/token") return TVivaRoute::Token;
  if (ARequest.Method == "POST" && path == kApiPath + "transactions:sale") return TVivaRoute::Sale;
  if (path.rfind(kApiPath + "sessions/", 0) == 0) {
    if (ARequest.Method == "GET") return TVivaRoute::Session;
    if (ARequest.Method == "DELETE") return TVivaRoute::Abort;
  }
  return TVivaRoute::Unknown;
}

std::string TFakeVivaService::ApprovedSession(const std::string& ASessionId) {
  return R"({"sessionId":")" + ASessionId +
         R"(","terminalId":"16009999","cashRegisterId":"POS-1","amount":12345,"currencyCode":"978",)"
         R"("merchantReference":null,"tipAmount":150,"authorizationId":"A12345",)"
         R"("retrievalReferenceNumber":"509912345678","primaryAccountNumberMasked":"4111111111111111",)"
         R"("transactionId":"6bd2-44cc","success":true,"message":null})";
}

void TFakeVivaService::Run() {
  for (;;) {
    pollfd fds[2] = {{FListenFd, POLLIN, 0}, {FStopPipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(FLock);
    FOpenFds.insert(fd);
    FWorkers.emplace_back([this, fd] {
      Serve(fd);
      std::lock_guard done(FLock);
      FOpenFds.erase(fd);
      ::close(fd);
    });
  }
}

TFakeHttpAnswer TFakeVivaService::Pick(const TFakeHttpRequest& ARequest, std::string& ASessionId) {
  std::lock_guard lock(FLock);
  FRequests.push_back(ARequest);
  const TVivaRoute route = RouteOf(ARequest);
  if (route == TVivaRoute::Sale) {
    const std::string key = R"("sessionId":")";
    const auto at = ARequest.Body.find(key);
    if (at != std::string::npos) {
      const auto start = at + key.size();
      FSessionId = ARequest.Body.substr(start, ARequest.Body.find('"', start) - start);
    }
  }
  ASessionId = FSessionId;
  if (route == TVivaRoute::Session || route == TVivaRoute::Abort) {
    const std::string path = ARequest.Target.substr(0, ARequest.Target.find('?'));
    ASessionId = path.substr((kApiPath + "sessions/").size());
  }
  bool aborted = false;
  for (const TFakeHttpRequest& request : FRequests) aborted = aborted || RouteOf(request) == TVivaRoute::Abort;
  if (route == TVivaRoute::Session && aborted && !FAfterAbort.empty())
    return FAfterAbort[std::min(FPlayedAfterAbort++, FAfterAbort.size() - 1)];
  const std::vector<TFakeHttpAnswer>& answers = FAnswers[route];
  std::size_t& played = FPlayed[route];
  return answers[std::min(played++, answers.size() - 1)];
}

void TFakeVivaService::Serve(int AFd) {
  BlockSigPipe();
  timeval guard{kClientSilenceMs / 1000, 0};
  ::setsockopt(AFd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  TTlsConnection connection(static_cast<SSL_CTX*>(FSslContext), AFd, FStopPipe[0]);
  if (!connection.Accept()) return;  // a client that refused the certificate
  TFakeHttpRequest request;
  if (!ReadRequest(connection, request)) return;
  std::string sessionId;
  const TFakeHttpAnswer answer = Pick(request, sessionId);
  switch (answer.Action) {
    case TFakeHttpAnswer::TAction::Drop:
      return;  // closed without a word, not even TLS's
    case TFakeHttpAnswer::TAction::Hold:
      connection.WaitForClientEnd();
      return;
    case TFakeHttpAnswer::TAction::Answer:
      break;
  }
  std::string body = answer.Body;
  ReplaceAll(body, "{sessionId}", sessionId);
  const std::string response = "HTTP/1.1 " + std::to_string(answer.Status) + " " + Reason(answer.Status) +
                               "\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  if (connection.Write(response)) connection.Shutdown();
}

}  // namespace testsupport
