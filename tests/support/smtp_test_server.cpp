#include "tests/support/smtp_test_server.h"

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
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "tests/support/lower_case.h"

namespace testsupport {

namespace {

constexpr int kSilenceMs = 10000;

std::string Upper(std::string AText) {
  for (char& c : AText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return AText;
}

// The text between the first "<" and the next ">" (the whole rest when
// there are no brackets).
std::string AngleAddress(const std::string& AArgument) {
  const auto open = AArgument.find('<');
  if (open == std::string::npos) {
    const auto colon = AArgument.find(':');
    return colon == std::string::npos ? AArgument : AArgument.substr(colon + 1);
  }
  const auto close = AArgument.find('>', open);
  return AArgument.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

bool ParseAddress(const std::string& AAddress, int& AFamily, sockaddr_storage& AStorage,
                  socklen_t& ALength, std::uint16_t APort) {
  std::memset(&AStorage, 0, sizeof AStorage);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&AStorage);
  if (inet_pton(AF_INET, AAddress.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(APort);
    AFamily = AF_INET;
    ALength = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&AStorage);
  if (inet_pton(AF_INET6, AAddress.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(APort);
    AFamily = AF_INET6;
    ALength = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// A listening (or, with AListen false, only bound) socket; its port in
// APort.
int BindSocket(const std::string& AAddress, std::uint16_t& APort, bool AListen) {
  int family = 0;
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (!ParseAddress(AAddress, family, storage, length, APort))
    throw std::runtime_error("smtp test server: not an IP address: " + AAddress);
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("smtp test server: socket failed");
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      (AListen && ::listen(fd, 16) != 0)) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    throw std::runtime_error("smtp test server: cannot listen on " + AAddress + ":" +
                             std::to_string(APort) + ": " + reason);
  }
  length = sizeof storage;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  APort = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&storage)->sin_port
                                  : reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
  return fd;
}

}  // namespace

// ---------------------------------------------------------------------------
// One client connection
// ---------------------------------------------------------------------------

struct TSmtpTestServer::TConnection {
  int Fd = -1;
  int WakeFd = -1;
  SSL* Ssl = nullptr;
  std::string Buffer;
  std::function<void(const std::function<void(TSmtpSession&)>&)> Record;

  ~TConnection() {
    if (Ssl) {
      SSL_shutdown(Ssl);
      SSL_free(Ssl);
    }
    if (Fd >= 0) ::close(Fd);
  }

  bool Tls() const { return Ssl != nullptr; }

  bool ReadMore() {
    if (!Ssl || SSL_pending(Ssl) == 0) {
      pollfd fds[2] = {{Fd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
      if (::poll(fds, 2, kSilenceMs) <= 0 || (fds[1].revents & POLLIN)) return false;
    }
    char data[4096];
    const int n = Ssl ? SSL_read(Ssl, data, sizeof data)
                      : static_cast<int>(::recv(Fd, data, sizeof data, 0));
    if (n <= 0) return false;
    Buffer.append(data, static_cast<std::size_t>(n));
    return true;
  }

  bool ReadLine(std::string& ALine) {
    for (;;) {
      const auto end = Buffer.find('\n');
      if (end != std::string::npos) {
        ALine = Buffer.substr(0, end);
        if (!ALine.empty() && ALine.back() == '\r') ALine.pop_back();
        Buffer.erase(0, end + 1);
        return true;
      }
      if (!ReadMore()) return false;
    }
  }

  bool Write(const std::string& AText) {
    std::size_t done = 0;
    while (done < AText.size()) {
      const int n = Ssl ? SSL_write(Ssl, AText.data() + done, static_cast<int>(AText.size() - done))
                        : static_cast<int>(::send(Fd, AText.data() + done, AText.size() - done,
                                                  MSG_NOSIGNAL));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool Reply(const std::string& ALine) { return Write(ALine + "\r\n"); }

  bool StartTls(SSL_CTX* AContext) {
    Buffer.clear();  // nothing sent before the handshake counts
    Ssl = SSL_new(AContext);
    SSL_set_fd(Ssl, Fd);
    if (SSL_accept(Ssl) == 1) return true;
    ERR_clear_error();
    SSL_free(Ssl);
    Ssl = nullptr;
    return false;
  }
};

// ---------------------------------------------------------------------------
// Server
// ---------------------------------------------------------------------------

TSmtpTestServer::TSmtpTestServer(TSmtpServerOptions AOptions) : FOptions(std::move(AOptions)) {
  if (FOptions.ImplicitTls || FOptions.OfferStartTls) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    BIO* certBio = BIO_new_mem_buf(FOptions.Certificate.CertPem.data(),
                                   static_cast<int>(FOptions.Certificate.CertPem.size()));
    BIO* keyBio = BIO_new_mem_buf(FOptions.Certificate.KeyPem.data(),
                                  static_cast<int>(FOptions.Certificate.KeyPem.size()));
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
      throw std::runtime_error("smtp test server: the certificate cannot be used");
    }
    FSslContext = context;
  }
  FPort = FOptions.Port;
  FListenFd = BindSocket(FOptions.Address, FPort, true);
  if (::pipe2(FWakePipe, O_CLOEXEC) != 0) {
    ::close(FListenFd);
    SSL_CTX_free(static_cast<SSL_CTX*>(FSslContext));
    throw std::runtime_error("smtp test server: pipe failed");
  }
  FThread = std::thread([this] { Run(); });
}

TSmtpTestServer::~TSmtpTestServer() {
  const char wake = 'x';
  (void)!::write(FWakePipe[1], &wake, 1);
  if (FThread.joinable()) FThread.join();
  ::close(FListenFd);
  ::close(FWakePipe[0]);
  ::close(FWakePipe[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(FSslContext));
}

void TSmtpTestServer::SetReply(TSmtpStep AStep, const std::string& AReply) {
  std::lock_guard guard(FLock);
  FReplies[AStep] = AReply;
}

void TSmtpTestServer::SetDrop(TSmtpStep AStep) { SetReply(AStep, std::string()); }

void TSmtpTestServer::ClearScript() {
  std::lock_guard guard(FLock);
  FReplies.clear();
}

std::vector<TSmtpSession> TSmtpTestServer::Sessions() const {
  std::lock_guard guard(FLock);
  return FSessions;
}

std::size_t TSmtpTestServer::MessageCount() const {
  std::lock_guard guard(FLock);
  std::size_t count = 0;
  for (const TSmtpSession& session : FSessions) count += session.Messages.size();
  return count;
}

std::uint16_t TSmtpTestServer::ClosedPort(const std::string& AAddress) {
  std::uint16_t port = 0;
  const int fd = BindSocket(AAddress, port, false);
  ::close(fd);
  return port;
}

void TSmtpTestServer::Run() {
  // OpenSSL writes to the socket with write(): a client that hung up must
  // give EPIPE on this thread, not a signal that ends the test program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    pollfd fds[2] = {{FListenFd, POLLIN, 0}, {FWakePipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) Serve(fd);
  }
}

// True when the step goes on as accepted; otherwise AReply holds the
// scripted reply, or is empty when the connection is to be dropped.
bool TSmtpTestServer::Script(TSmtpStep AStep, TConnection&, std::string& AReply) const {
  std::lock_guard guard(FLock);
  const auto it = FReplies.find(AStep);
  if (it == FReplies.end()) return true;
  AReply = it->second;
  return false;
}

void TSmtpTestServer::Serve(int AFd) {
  std::size_t index = 0;
  {
    std::lock_guard guard(FLock);
    index = FSessions.size();
    FSessions.emplace_back();
  }
  TConnection conn;
  conn.Fd = AFd;
  conn.WakeFd = FWakePipe[0];
  conn.Record = [this, index](const std::function<void(TSmtpSession&)>& AChange) {
    std::lock_guard guard(FLock);
    AChange(FSessions[index]);
  };
  auto* context = static_cast<SSL_CTX*>(FSslContext);

  if (FOptions.ImplicitTls && !conn.StartTls(context)) {
    conn.Record([](TSmtpSession& s) { s.TlsFailed = true; });
    return;
  }

  std::string reply;
  if (!Script(TSmtpStep::Greeting, conn, reply) && reply.empty()) return;
  const std::string greeting = reply.empty() ? "220 vornak-test ESMTP" : reply;
  conn.Record([&](TSmtpSession& s) { s.Greeting = greeting; });
  if (!conn.Reply(greeting)) return;

  // Answers with the scripted reply of AStep, or AAccept; false when the
  // connection ends here.
  auto answer = [&](TSmtpStep AStep, const std::string& AAccept, bool& AAccepted) {
    std::string scripted;
    AAccepted = Script(AStep, conn, scripted);
    if (!AAccepted && scripted.empty()) return false;
    return conn.Reply(AAccepted ? AAccept : scripted);
  };

  std::string line;
  while (conn.ReadLine(line)) {
    const auto space = line.find(' ');
    const std::string verb = Upper(line.substr(0, space));
    const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
    const bool tls = conn.Tls();
    if (verb != "AUTH")
      conn.Record([&](TSmtpSession& s) { s.Lines.push_back({line, tls}); });
    bool accepted = false;

    if (verb == "EHLO" || verb == "HELO") {
      conn.Record([&](TSmtpSession& s) { s.Ehlo.push_back(argument); });
      std::vector<std::string> lines = {"vornak-test"};
      if (verb == "EHLO") {
        if (FOptions.OfferStartTls && !tls) lines.push_back("STARTTLS");
        if (FOptions.OfferAuth) lines.push_back("AUTH PLAIN LOGIN");
        lines.push_back("8BITMIME");
      }
      std::string text;
      for (std::size_t i = 0; i < lines.size(); ++i)
        text += "250" + std::string(i + 1 < lines.size() ? "-" : " ") + lines[i] + "\r\n";
      std::string scripted;
      if (!Script(TSmtpStep::Ehlo, conn, scripted)) {
        if (scripted.empty()) return;
        text = scripted + "\r\n";
      }
      if (!conn.Write(text)) return;
    } else if (verb == "STARTTLS") {
      if (!FOptions.OfferStartTls || tls) {
        if (!conn.Reply("502 5.5.1 STARTTLS not offered")) return;
        continue;
      }
      if (!answer(TSmtpStep::StartTls, "220 2.0.0 Ready to start TLS", accepted)) return;
      if (!accepted) continue;
      if (!conn.StartTls(context)) {
        conn.Record([](TSmtpSession& s) { s.TlsFailed = true; });
        return;
      }
      conn.Record([](TSmtpSession& s) { s.StartedTls = true; });
    } else if (verb == "AUTH") {
      const auto mechSpace = argument.find(' ');
      const std::string mechanism = Upper(argument.substr(0, mechSpace));
      std::string initial = mechSpace == std::string::npos ? std::string() : argument.substr(mechSpace + 1);
      conn.Record([&](TSmtpSession& s) { s.Lines.push_back({"AUTH " + mechanism, tls}); });
      std::string user, password;
      if (mechanism == "PLAIN") {
        if (initial.empty() && (!conn.Reply("334 ") || !conn.ReadLine(initial))) return;
        const std::string decoded = DecodeBase64(initial);
        const auto first = decoded.find('\0');
        const auto second = first == std::string::npos ? first : decoded.find('\0', first + 1);
        if (second != std::string::npos) {
          user = decoded.substr(first + 1, second - first - 1);
          password = decoded.substr(second + 1);
        }
      } else if (mechanism == "LOGIN") {
        if (initial.empty() && (!conn.Reply("334 VXNlcm5hbWU6") || !conn.ReadLine(initial))) return;
        user = DecodeBase64(initial);
        std::string encoded;
        if (!conn.Reply("334 UGFzc3dvcmQ6") || !conn.ReadLine(encoded)) return;
        password = DecodeBase64(encoded);
      } else {
        if (!conn.Reply("504 5.5.4 Unrecognized authentication type")) return;
        continue;
      }
      conn.Record([&](TSmtpSession& s) {
        s.AuthUser = user;
        s.AuthPassword = password;
        s.AuthOverTls = tls;
      });
      if (!answer(TSmtpStep::Auth, "235 2.7.0 Authentication successful", accepted)) return;
    } else if (verb == "MAIL") {
      conn.Record([&](TSmtpSession& s) { s.MailFrom = AngleAddress(argument); });
      if (!answer(TSmtpStep::MailFrom, "250 2.1.0 Ok", accepted)) return;
    } else if (verb == "RCPT") {
      conn.Record([&](TSmtpSession& s) { s.RcptTo.push_back(AngleAddress(argument)); });
      if (!answer(TSmtpStep::RcptTo, "250 2.1.5 Ok", accepted)) return;
    } else if (verb == "DATA") {
      if (!answer(TSmtpStep::Data, "354 End data with <CR><LF>.<CR><LF>", accepted)) return;
      if (!accepted) continue;
      std::string message, dataLine;
      for (;;) {
        if (!conn.ReadLine(dataLine)) return;
        if (dataLine == ".") break;
        if (!dataLine.empty() && dataLine.front() == '.') dataLine.erase(0, 1);
        message += dataLine + "\r\n";
      }
      std::string scripted;
      if (!Script(TSmtpStep::EndOfData, conn, scripted)) {
        if (scripted.empty() || !conn.Reply(scripted)) return;
        continue;
      }
      conn.Record([&](TSmtpSession& s) { s.Messages.push_back(message); });
      if (!conn.Reply("250 2.0.0 Ok: queued")) return;
    } else if (verb == "RSET" || verb == "NOOP") {
      if (!conn.Reply("250 2.0.0 Ok")) return;
    } else if (verb == "QUIT") {
      conn.Reply("221 2.0.0 Bye");
      return;
    } else {
      if (!conn.Reply("502 5.5.2 Error: command not recognized")) return;
    }
  }
}

// ---------------------------------------------------------------------------
// Message helpers
// ---------------------------------------------------------------------------

std::string DecodeBase64(const std::string& AText) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : AText) {
    if (c == '=') break;
    const auto pos = kAlphabet.find(c);
    if (pos == std::string::npos) continue;
    value = (value << 6) | static_cast<unsigned>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

namespace {

// The header block of a message or part (up to the first empty line).
std::string HeaderBlock(const std::string& AMessage) {
  const auto end = AMessage.find("\r\n\r\n");
  return end == std::string::npos ? AMessage : AMessage.substr(0, end + 2);
}

std::string HeaderIn(const std::string& ABlock, const std::string& AName) {
  const std::string wanted = Lower(AName) + ":";
  std::size_t pos = 0;
  while (pos < ABlock.size()) {
    auto end = ABlock.find("\r\n", pos);
    if (end == std::string::npos) end = ABlock.size();
    const std::string line = ABlock.substr(pos, end - pos);
    if (Lower(line.substr(0, wanted.size())) == wanted) {
      std::string value = line.substr(wanted.size());
      // continuation lines
      std::size_t next = end + 2;
      while (next < ABlock.size() && (ABlock[next] == ' ' || ABlock[next] == '\t')) {
        auto nextEnd = ABlock.find("\r\n", next);
        if (nextEnd == std::string::npos) nextEnd = ABlock.size();
        value += ABlock.substr(next, nextEnd - next);
        next = nextEnd + 2;
      }
      const auto first = value.find_first_not_of(" \t");
      return first == std::string::npos ? std::string() : value.substr(first);
    }
    pos = end + 2;
  }
  return {};
}

std::string DecodeQuotedPrintable(const std::string& AText, bool AUnderscoreIsSpace) {
  std::string out;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c == '=' && i + 2 < AText.size()) {
      if (AText.compare(i + 1, 2, "\r\n") == 0) {
        i += 2;
        continue;
      }
      out.push_back(static_cast<char>(std::stoi(AText.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else if (c == '_' && AUnderscoreIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string MailHeader(const std::string& AMessage, const std::string& AName) {
  return HeaderIn(HeaderBlock(AMessage), AName);
}

std::string DecodeMailHeaderWords(const std::string& AValue) {
  std::string out;
  std::string pendingSpace;
  bool lastWasEncoded = false;
  std::size_t pos = 0;
  while (pos < AValue.size()) {
    const auto start = AValue.find("=?", pos);
    if (start == std::string::npos) {
      out += pendingSpace + AValue.substr(pos);
      break;
    }
    const auto q1 = AValue.find('?', start + 2);
    const auto q2 = q1 == std::string::npos ? q1 : AValue.find('?', q1 + 1);
    const auto end = q2 == std::string::npos ? q2 : AValue.find("?=", q2 + 1);
    if (end == std::string::npos) {
      out += pendingSpace + AValue.substr(pos);
      break;
    }
    const std::string between = AValue.substr(pos, start - pos);
    const bool onlySpace = between.find_first_not_of(" \t\r\n") == std::string::npos;
    if (!(lastWasEncoded && onlySpace)) out += between;
    const std::string encoding = Upper(AValue.substr(q1 + 1, q2 - q1 - 1));
    const std::string text = AValue.substr(q2 + 1, end - q2 - 1);
    out += encoding == "B" ? DecodeBase64(text) : DecodeQuotedPrintable(text, true);
    lastWasEncoded = true;
    pos = end + 2;
  }
  return out;
}

std::vector<TMailPart> MailParts(const std::string& AMessage) {
  std::vector<TMailPart> parts;
  const std::string type = MailHeader(AMessage, "Content-Type");
  const auto at = Lower(type).find("boundary=");
  if (at == std::string::npos) return parts;
  std::string boundary = type.substr(at + 9);
  if (!boundary.empty() && boundary.front() == '"')
    boundary = boundary.substr(1, boundary.find('"', 1) - 1);
  else
    boundary = boundary.substr(0, boundary.find_first_of("; \t"));
  const std::string delimiter = "\r\n--" + boundary;
  std::size_t pos = AMessage.find(delimiter);
  while (pos != std::string::npos) {
    std::size_t start = pos + delimiter.size();
    if (AMessage.compare(start, 2, "--") == 0) break;  // the closing delimiter
    start = AMessage.find("\r\n", start);
    if (start == std::string::npos) break;
    start += 2;
    const std::size_t next = AMessage.find(delimiter, start);
    const std::string raw =
        AMessage.substr(start, (next == std::string::npos ? AMessage.size() : next) - start);
    const auto split = raw.find("\r\n\r\n");
    TMailPart part;
    part.Headers = split == std::string::npos ? raw : raw.substr(0, split + 2);
    const std::string body = split == std::string::npos ? std::string() : raw.substr(split + 4);
    const std::string encoding = Lower(HeaderIn(part.Headers, "Content-Transfer-Encoding"));
    if (encoding == "base64")
      part.Body = DecodeBase64(body);
    else if (encoding == "quoted-printable")
      part.Body = DecodeQuotedPrintable(body, false);
    else
      part.Body = body;
    parts.push_back(part);
    pos = next;
  }
  return parts;
}

}  // namespace testsupport
