// The Winsock numbers and words of the socket layer.
#include "platform/tcp_socket.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

namespace {
namespace VORNAK_UNITY_ID {

TEST(TcpSocket, MapsErrnoToWinsockNumbers) {
  const struct {
    int err;
    int winsock;
  } cases[] = {
      {0, 0},
      {ECONNREFUSED, 10061},
      {ETIMEDOUT, 10060},
      {ENETUNREACH, 10051},
      {EHOSTUNREACH, 10065},
      {EAGAIN, 10035},
      {ECONNRESET, 10054},
      {EPIPE, 10054},
      {ECONNABORTED, 10053},
      {ENOTCONN, 10057},
      {EADDRINUSE, 10048},
      {EMFILE, 10024},
      {EBADF, 10009},
      {EINVAL, 10022},
      {EROFS, 10107},  // no Winsock twin
  };
  for (const auto& c : cases) EXPECT_EQ(platform::WinsockErrorFromErrno(c.err), c.winsock) << c.err;
}

TEST(TcpSocket, MapsResolverCodesToTheWindowsResolverNumbers) {
  const struct {
    int eai;
    int err;
    int winsock;
  } cases[] = {
      {0, 0, 0},
      {EAI_NONAME, 0, 11001},
      {EAI_AGAIN, 0, 11002},
      {EAI_FAIL, 0, 11003},
      {EAI_NODATA, 0, 11004},
      {EAI_ADDRFAMILY, 0, 11004},
      {EAI_MEMORY, 0, 8},
      {EAI_SERVICE, 0, 10109},
      {EAI_SYSTEM, ECONNREFUSED, 10061},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::WinsockErrorFromResolver(c.eai, c.err), c.winsock) << c.eai;
  }
}

TEST(TcpSocket, WordsComeFromTheResolverOrTheCLibrary) {
  EXPECT_EQ(platform::WinsockErrorWords(11001), ::gai_strerror(EAI_NONAME));
  EXPECT_EQ(platform::WinsockErrorWords(11002), ::gai_strerror(EAI_AGAIN));
  EXPECT_EQ(platform::WinsockErrorWords(11003), ::gai_strerror(EAI_FAIL));
  EXPECT_EQ(platform::WinsockErrorWords(11004), ::gai_strerror(EAI_NODATA));
  EXPECT_EQ(platform::WinsockErrorWords(10061), "Connection refused");
  EXPECT_EQ(platform::WinsockErrorWords(10060), "Connection timed out");
  EXPECT_EQ(platform::WinsockErrorWords(0), "");
  EXPECT_EQ(platform::WinsockErrorWords(10107), "");
  EXPECT_EQ(platform::WinsockErrorWords(12345), "");
}

TEST(TcpSocket, ResolverOverrideAnswersInsteadOfTheSystem) {
  std::vector<sockaddr_in> out;
  {
    platform::ScopedResolverOverride resolver(
        [](const char*, const char*, std::vector<sockaddr_in>&) { return EAI_AGAIN; });
    EXPECT_EQ(platform::ResolveIPv4("anything", "1", out), 11002);
    EXPECT_EQ(platform::LastSocketError(), 11002);
    EXPECT_TRUE(out.empty());
  }
  {
    platform::ScopedResolverOverride resolver([](const char*, const char*, std::vector<sockaddr_in>&) { return 0; });
    EXPECT_EQ(platform::ResolveIPv4("anything", "1", out), 11004);  // success without an address
  }
  // A dotted loopback address needs no name service.
  ASSERT_EQ(platform::ResolveIPv4("127.0.0.1", "8000", out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(ntohs(out[0].sin_port), 8000);
  EXPECT_EQ(ntohl(out[0].sin_addr.s_addr), INADDR_LOOPBACK);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
