#pragma once
// A small SMTP server on loopback for the mail tests. It speaks the server
// side of SMTP (EHLO/HELO, STARTTLS, AUTH PLAIN and LOGIN, MAIL FROM, RCPT
// TO, DATA, RSET, NOOP, QUIT), optionally wholly over TLS (implicit TLS, as
// on port 465) or with STARTTLS offered, and records what every client
// session did. Each step can be answered with a scripted reply instead of
// the accepting one, or the connection dropped there.
//
// One client at a time, on a thread of its own; a client silent for 10 s
// is dropped.
#include "tests/support/test_certificates.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

enum class TSmtpStep { Greeting, Ehlo, StartTls, Auth, MailFrom, RcptTo, Data, EndOfData };

// What one client connection did.
struct TSmtpSession {
  struct TLine {
    std::string Text;  // the line as received (an AUTH exchange's lines are
                       // recorded decoded, as "AUTH <mechanism>")
    bool Tls = false;  // received over TLS
  };
  std::string Greeting;            // the greeting line sent
  std::vector<std::string> Ehlo;   // EHLO/HELO arguments, in order
  bool StartedTls = false;         // STARTTLS accepted and the handshake done
  bool TlsFailed = false;          // a TLS handshake failed
  std::vector<TLine> Lines;        // every command line, in order
  std::string AuthUser;            // the decoded login of AUTH
  std::string AuthPassword;
  bool AuthOverTls = false;
  std::string MailFrom;            // the address between < and >
  std::vector<std::string> RcptTo;
  std::vector<std::string> Messages;  // each message of DATA, dot-unstuffed,
                                      // without the final "." line
};

struct TSmtpServerOptions {
  std::string Address = "127.0.0.2";
  std::uint16_t Port = 0;  // 0: any free port
  bool ImplicitTls = false;
  bool OfferStartTls = false;
  bool OfferAuth = true;
  TPemCertificate Certificate;  // needed for either kind of TLS
};

class TSmtpTestServer {
 public:
  // Binds and starts listening; a failure raises std::runtime_error.
  explicit TSmtpTestServer(TSmtpServerOptions AOptions);
  ~TSmtpTestServer();
  TSmtpTestServer(const TSmtpTestServer&) = delete;
  TSmtpTestServer& operator=(const TSmtpTestServer&) = delete;

  std::uint16_t Port() const { return FPort; }

  // Answers the step with AReply (for example "550 5.7.1 refused") instead
  // of accepting it; after a refused STARTTLS or AUTH the session goes on
  // in the clear or unauthenticated, as a real server's would.
  void SetReply(TSmtpStep AStep, const std::string& AReply);
  // Closes the connection when the step is reached.
  void SetDrop(TSmtpStep AStep);
  // Back to accepting every step.
  void ClearScript();

  std::vector<TSmtpSession> Sessions() const;
  // The number of messages received over all sessions.
  std::size_t MessageCount() const;

  // A loopback port on AAddress on which nothing listens (at the moment of
  // the call).
  static std::uint16_t ClosedPort(const std::string& AAddress = "127.0.0.2");

 private:
  struct TConnection;
  void Run();
  void Serve(int AFd);
  bool Script(TSmtpStep AStep, TConnection& AConn, std::string& AReply) const;

  TSmtpServerOptions FOptions;
  int FListenFd = -1;
  int FWakePipe[2] = {-1, -1};
  std::uint16_t FPort = 0;
  void* FSslContext = nullptr;
  mutable std::mutex FLock;
  std::map<TSmtpStep, std::string> FReplies;  // "" means drop
  std::vector<TSmtpSession> FSessions;
  std::thread FThread;
};

// Decodes base64 text, ignoring line breaks and other characters outside
// the alphabet.
std::string DecodeBase64(const std::string& AText);

// The value of the first header AName (case ignored) of a message, unfolded.
std::string MailHeader(const std::string& AMessage, const std::string& AName);
// A header value with its RFC 2047 encoded words (B or Q encoding) decoded.
std::string DecodeMailHeaderWords(const std::string& AValue);

// One part of a multipart message: its headers (as text) and its decoded
// body.
struct TMailPart {
  std::string Headers;
  std::string Body;
};
// The parts of a multipart message, the transfer encoding (base64,
// quoted-printable or none) undone.
std::vector<TMailPart> MailParts(const std::string& AMessage);

}  // namespace testsupport
