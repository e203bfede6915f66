#pragma once
// A raw HTTP/1.1 client over loopback for the HTTP server tests and
// benchmarks: it sends the bytes it is given exactly as they are (so a test
// can send malformed lines, chunked bodies or oversized ones) and reads the
// answer until the server closes the connection.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A loopback port on which nothing listens now (bound, then released).
std::uint16_t FreeLoopbackPort();

struct THttpAnswer {
  bool Received = false;  // a status line arrived
  int Status = 0;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  std::string Raw;  // every byte received

  // The first header of that name (compared ignoring case); empty when none.
  std::string Header(const std::string& AName) const;
  int HeaderCount(const std::string& AName) const;
  // Whether any header name begins with "Access-Control-".
  bool HasCorsHeaders() const;
};

// Sends ARequest as it stands to 127.0.0.1:APort, then reads until the
// server closes the connection or ATimeoutMs pass without a byte. A send
// the server cuts short (it may refuse a body early) is not an error: the
// answer is still read.
THttpAnswer HttpExchange(std::uint16_t APort, const std::string& ARequest, int ATimeoutMs = 15000);

// A request with "Host", the given headers ("Name: value" each), and for a
// non-empty body its "Content-Length".
std::string HttpRequest(const std::string& AMethod, const std::string& ATarget,
                        const std::vector<std::string>& AHeaders = {},
                        const std::string& ABody = std::string());

}  // namespace testsupport
