#include "tests/support/http_loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace testsupport {

namespace {

sockaddr_in Loopback(std::uint16_t APort) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(APort);
  return address;
}

bool SameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

void Parse(THttpAnswer& AAnswer) {
  const std::string& raw = AAnswer.Raw;
  const std::size_t end = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, end);
  std::size_t line_end = head.find("\r\n");
  const std::string status_line = head.substr(0, line_end);
  if (status_line.rfind("HTTP/", 0) != 0) return;
  const std::size_t blank = status_line.find(' ');
  if (blank == std::string::npos) return;
  AAnswer.Received = true;
  AAnswer.Status = std::atoi(status_line.c_str() + blank + 1);
  while (line_end != std::string::npos) {
    const std::size_t next = head.find("\r\n", line_end + 2);
    const std::string line = head.substr(line_end + 2, next == std::string::npos
                                                           ? std::string::npos
                                                           : next - line_end - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::size_t value = colon + 1;
      while (value < line.size() && line[value] == ' ') ++value;
      AAnswer.Headers.emplace_back(line.substr(0, colon), line.substr(value));
    }
    line_end = next;
  }
  if (end != std::string::npos) AAnswer.Body = raw.substr(end + 4);
}

}  // namespace

std::uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string THttpAnswer::Header(const std::string& AName) const {
  for (const auto& [name, value] : Headers)
    if (SameText(name, AName)) return value;
  return std::string();
}

int THttpAnswer::HeaderCount(const std::string& AName) const {
  return static_cast<int>(std::count_if(Headers.begin(), Headers.end(), [&](const auto& header) {
    return SameText(header.first, AName);
  }));
}

bool THttpAnswer::HasCorsHeaders() const {
  return std::any_of(Headers.begin(), Headers.end(), [](const auto& header) {
    return header.first.size() >= 15 && SameText(header.first.substr(0, 15), "Access-Control-");
  });
}

THttpAnswer HttpExchange(std::uint16_t APort, const std::string& ARequest, int ATimeoutMs) {
  THttpAnswer answer;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return answer;
  const sockaddr_in address = Loopback(APort);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return answer;
  }
  std::size_t sent = 0;
  while (sent < ARequest.size()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, ATimeoutMs) <= 0 || (p.revents & (POLLERR | POLLHUP))) break;
    const ssize_t n = ::send(fd, ARequest.data() + sent, ARequest.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ATimeoutMs) <= 0) break;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.Raw.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  Parse(answer);
  return answer;
}

std::string HttpRequest(const std::string& AMethod, const std::string& ATarget,
                        const std::vector<std::string>& AHeaders, const std::string& ABody) {
  std::string request = AMethod + " " + ATarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const std::string& header : AHeaders) request += header + "\r\n";
  if (!ABody.empty()) request += "Content-Length: " + std::to_string(ABody.size()) + "\r\n";
  request += "\r\n";
  return request + ABody;
}

}  // namespace testsupport
