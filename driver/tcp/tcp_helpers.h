#pragma once
// Socket helpers of the TCP transport, shared by the TCP channel and the
// probe exports.
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <string>

namespace tcp {

// The 5-byte block sent right after connecting: filled with 0x0A, then
// overwritten from the start with the password's characters up to its first
// NUL, at most 5. A null or empty password gives five 0x0A.
using PasswordBlock = std::array<std::uint8_t, 5>;
PasswordBlock BuildPasswordBlock(const char* password);

// The text of a Windows or Winsock error number: the number in decimal, then
// " - " and the system's words when it has any ("10060 - Connection timed
// out"); a number without words stays bare.
std::string getWindowsErrorText(int code);

// The one-time start of the socket library. Always succeeds on this system;
// kept so that a failure would read "Nu s-a putut initializa Winsock!
// Eroare Windows: " and the error text, and is never retried.
bool ensureWinsockStarted(std::string& error);

// Connects fd to address within timeoutMs (negative taken as 0): switches
// the socket to non-blocking mode, connects, waits for writability. 0 when
// connected (the socket is then blocking again, with TCP_NODELAY), else the
// Winsock number: 10060 when the time ran out, the socket's pending error
// otherwise. After a failure the socket stays non-blocking; callers close it.
int connectWithTimeout(int fd, const sockaddr_in& address, int timeoutMs);

// Opens a connection to CFG::LAN_IP_ADDRESS (resolved for IPv4; host names
// too) on port within timeoutMs per address, trying each resolved address in
// order. Returns the connected blocking socket with SO_KEEPALIVE, or -1 with
// error holding the last failure's text.
int openTcpConnection(int port, int timeoutMs, std::string& error);

}  // namespace tcp
