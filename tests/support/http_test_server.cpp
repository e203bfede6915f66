#include "tests/support/http_test_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <csignal>
#include <pthread.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "tests/support/lower_case.h"

namespace testsupport {

namespace {

TRecordedRequest Record(const httplib::Request& AReq, bool ATls) {
  TRecordedRequest r;
  r.Method = AReq.method;
  r.Path = AReq.path;
  if (const size_t q = AReq.target.find('?'); q != std::string::npos) r.Query = AReq.target.substr(q + 1);
  r.Tls = ATls;
  for (const auto& [name, value] : AReq.headers) r.Headers.emplace(Lower(name), value);
  return r;
}

}  // namespace

std::string TRecordedRequest::Header(const std::string& AName) const {
  const auto it = Headers.find(Lower(AName));
  return it == Headers.end() ? std::string() : it->second;
}

size_t TRecordedRequest::HeaderCount(const std::string& AName) const {
  return Headers.count(Lower(AName));
}

std::vector<std::pair<std::string, std::string>> TRecordedRequest::FormFields() const {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t start = 0;
  while (start <= Body.size() && !Body.empty()) {
    size_t end = Body.find('&', start);
    if (end == std::string::npos) end = Body.size();
    const std::string pair = Body.substr(start, end - start);
    const size_t eq = pair.find('=');
    const std::string key = pair.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
    fields.emplace_back(httplib::detail::decode_url(key, true),
                        httplib::detail::decode_url(value, true));
    start = end + 1;
  }
  return fields;
}

THttpTestServer::THttpTestServer() : server_(std::make_unique<httplib::Server>()) { Install(); }

THttpTestServer::THttpTestServer(const TPemCertificate& ACertificate, TTls AVersions)
    : tls_(true) {
  BIO* certBio = BIO_new_mem_buf(ACertificate.CertPem.data(),
                                 static_cast<int>(ACertificate.CertPem.size()));
  BIO* keyBio = BIO_new_mem_buf(ACertificate.KeyPem.data(),
                                static_cast<int>(ACertificate.KeyPem.size()));
  X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  BIO_free(certBio);
  BIO_free(keyBio);
  if (cert == nullptr || key == nullptr) {
    X509_free(cert);
    EVP_PKEY_free(key);
    throw std::runtime_error("test server: unreadable certificate");
  }
  // The server takes its own references to both.
  auto server = std::make_unique<httplib::SSLServer>(cert, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!server->is_valid()) throw std::runtime_error("test server: TLS set-up failed");
  if (AVersions == TTls::Only13)
    SSL_CTX_set_min_proto_version(server->ssl_context(), TLS1_3_VERSION);
  server_ = std::move(server);
  Install();
}

THttpTestServer::~THttpTestServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string THttpTestServer::BaseUrl() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void THttpTestServer::On(const std::string& AMethod, const std::string& APath,
                         THandler AHandler) {
  std::lock_guard lock(mutex_);
  routes_[{AMethod, APath}] = std::move(AHandler);
}

void THttpTestServer::On(const std::string& AMethod, const std::string& APath,
                         TScriptedAnswer AAnswer) {
  On(AMethod, APath, [AAnswer](const TRecordedRequest&) { return AAnswer; });
}

void THttpTestServer::OnOther(THandler AHandler) {
  std::lock_guard lock(mutex_);
  other_ = std::move(AHandler);
}

std::vector<TRecordedRequest> THttpTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t THttpTestServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void THttpTestServer::Answer(const TRecordedRequest& ARequest, void* AResponse) {
  auto& res = *static_cast<httplib::Response*>(AResponse);
  THandler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(ARequest);
    const auto it = routes_.find({ARequest.Method, ARequest.Path});
    if (it != routes_.end()) handler = it->second;
    else handler = other_;
  }
  TScriptedAnswer answer;
  if (handler) {
    answer = handler(ARequest);
  } else {
    answer.Status = 404;
    answer.Body = "no route";
    answer.ContentType = "text/plain";
  }
  WriteScriptedAnswer(answer, res);
}

void WriteScriptedAnswer(const TScriptedAnswer& AAnswer, httplib::Response& AResponse) {
  AResponse.status = AAnswer.Status;
  for (const auto& [name, value] : AAnswer.Headers) AResponse.set_header(name.c_str(), value);
  if (AAnswer.StreamBytes > 0) {
    const size_t total = AAnswer.StreamBytes;
    const size_t piece = std::max<size_t>(AAnswer.StreamPiece, 1);
    const int pauseMs = AAnswer.StreamPauseMs;
    auto filler = std::make_shared<std::string>(piece, AAnswer.StreamFill);
    // Writes the next piece from AOffset; false ends the answer.
    auto next = [total, piece, pauseMs, filler](size_t AOffset, httplib::DataSink& ASink) {
      // The client may hang up half-way: a write must then fail on this
      // thread rather than raise a signal that ends the test program.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      const size_t n = std::min(piece, total - AOffset);
      return ASink.is_writable() && ASink.write(filler->data(), n);
    };
    if (AAnswer.Chunked) {
      AResponse.set_chunked_content_provider(AAnswer.ContentType, [total, next](size_t AOffset,
                                                                                httplib::DataSink& ASink) {
        if (AOffset >= total) {
          ASink.done();
          return true;
        }
        return next(AOffset, ASink);
      });
    } else {
      AResponse.set_content_provider(total, AAnswer.ContentType, [next](size_t AOffset, size_t, httplib::DataSink& ASink) {
        return next(AOffset, ASink);
      });
    }
  } else if (AAnswer.CutAfter > 0) {
    AResponse.set_content_provider(
        AAnswer.Body.size(), AAnswer.ContentType,
        [body = AAnswer.Body, cut = std::min(AAnswer.CutAfter, AAnswer.Body.size())](
            size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
          if (AOffset >= cut) return false;  // drops the connection
          ASink.write(body.data() + AOffset, std::min(ALength, cut - AOffset));
          return true;
        });
  } else if (AAnswer.Chunked) {
    AResponse.set_chunked_content_provider(
        AAnswer.ContentType, [body = AAnswer.Body](size_t AOffset, httplib::DataSink& ASink) {
          if (AOffset < body.size()) {
            const size_t n = std::min<size_t>(1000, body.size() - AOffset);
            ASink.write(body.data() + AOffset, n);
          } else {
            ASink.done();
          }
          return true;
        });
  } else {
    AResponse.set_content(AAnswer.Body, AAnswer.ContentType.c_str());
  }
}

TScriptedAnswer StreamedAnswer(size_t ABytes, bool AChunked, size_t APiece, int APauseMs) {
  TScriptedAnswer answer(200, std::string(), "application/json", {}, AChunked);
  answer.StreamBytes = ABytes;
  answer.StreamPiece = APiece;
  answer.StreamPauseMs = APauseMs;
  return answer;
}

void THttpTestServer::Install() {
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Answer(Record(req, tls_), &res);
  });
  server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
    TRecordedRequest r = Record(req, tls_);
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& part) {
            r.Parts.push_back({part.name, part.filename, part.content_type, {}});
            return true;
          },
          [&](const char* data, size_t length) {
            r.Parts.back().Content.append(data, length);
            return true;
          });
    } else {
      reader([&](const char* data, size_t length) {
        r.Body.append(data, length);
        return true;
      });
    }
    Answer(r, &res);
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server that is not running yet.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// ---------------------------------------------------------------------------

TRawHttpCapture::TRawHttpCapture() {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_, 16) != 0 ||
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("raw capture: cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

TRawHttpCapture::~TRawHttpCapture() {
  stop_ = true;
  ::shutdown(listen_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listen_);
}

std::string TRawHttpCapture::BaseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> TRawHttpCapture::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TRawHttpCapture::Serve() {
  static const std::string kAnswer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
      "Connection: close\r\n\r\n{}";
  while (!stop_) {
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stop_) return;
      continue;
    }
    std::string data;
    char buf[4096];
    size_t headerEnd = std::string::npos;
    size_t wanted = 0;
    bool complete = false;
    while (!complete) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
      if (headerEnd == std::string::npos) {
        headerEnd = data.find("\r\n\r\n");
        if (headerEnd == std::string::npos) continue;
        for (const std::string& line : RawHeaderLines(data.substr(0, headerEnd))) {
          const size_t colon = line.find(':');
          if (colon != std::string::npos && Lower(line.substr(0, colon)) == "content-length")
            wanted = std::stoul(line.substr(colon + 1));
        }
      }
      complete = data.size() >= headerEnd + 4 + wanted;
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(data);
    }
    ::send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
    ::close(fd);
  }
}

std::vector<std::string> RawHeaderLines(const std::string& ARequest) {
  std::vector<std::string> lines;
  const size_t end = ARequest.find("\r\n\r\n");
  const std::string head = ARequest.substr(0, end == std::string::npos ? ARequest.size() : end);
  size_t start = head.find("\r\n");  // skip the request line
  while (start != std::string::npos) {
    start += 2;
    const size_t next = head.find("\r\n", start);
    lines.push_back(head.substr(start, next == std::string::npos ? std::string::npos : next - start));
    start = next;
  }
  return lines;
}

}  // namespace testsupport
