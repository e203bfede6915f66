// The program's listeners under the usual desktop limit of 1,024 open
// descriptors, in a process of their own (started under prlimit): a flood
// of connections from one client (long waits, whole heads and idle
// connections) finds its refusals at the listeners' bounds, the process
// never comes near the end of its descriptor table and runs on (new
// threads still get their event loop's wake-up descriptor, files still
// open), and health answers again once the flood ends. Where the hard
// limit is higher, the process raises its soft limit to it. The same holds
// when the rest of the program holds most of the table: the listeners then
// refuse clients before the table runs out, whoever holds the rest.
#include "app/foundation/descriptor_limit.h"
#include "tests/support/http_loopback_client.h"
#include "tests/support/qt_test_application.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::HttpExchange;

// A client connection that never waits long: connecting gives up after a
// second (a listener that stopped accepting leaves connections in its
// backlog), sending gives up when the other end is gone.
class TFloodClient {
 public:
  TFloodClient(std::uint16_t APort, const std::string& ABytes) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(APort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      pollfd entry{FFd, POLLOUT, 0};
      if (errno != EINPROGRESS || ::poll(&entry, 1, 1000) != 1) return;
    }
    [[maybe_unused]] const ssize_t sent = ::send(FFd, ABytes.data(), ABytes.size(), MSG_NOSIGNAL);
  }
  ~TFloodClient() { ::close(FFd); }
  TFloodClient(const TFloodClient&) = delete;
  TFloodClient& operator=(const TFloodClient&) = delete;

 private:
  int FFd = -1;
};

// The descriptors a process has open now; -1 when it is gone.
int OpenDescriptors(qint64 APid) {
  DIR* directory = ::opendir(("/proc/" + std::to_string(APid) + "/fd").c_str());
  if (directory == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(directory))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(directory);
  return count;
}

// The most descriptors a process had open while it was watched.
class TDescriptorWatch {
 public:
  explicit TDescriptorWatch(qint64 APid)
      : FThread([this, APid] {
          while (!FDone) {
            const int count = OpenDescriptors(APid);
            if (count > FPeak) FPeak = count;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~TDescriptorWatch() { Stop(); }
  TDescriptorWatch(const TDescriptorWatch&) = delete;
  TDescriptorWatch& operator=(const TDescriptorWatch&) = delete;
  int Stop() {
    FDone = true;
    if (FThread.joinable()) FThread.join();
    return FPeak;
  }

 private:
  std::atomic<bool> FDone{false};
  std::atomic<int> FPeak{0};
  std::thread FThread;
};

// Descriptors that stay free at the height of the flood, at least: room
// for the threads, files and devices of the rest of the program.
constexpr int kFreeDescriptors = 64;

struct TLimitCase {
  const char* Name;
  const char* Nofile;  // prlimit's soft:hard
  long Soft;           // the soft limit the process runs with
  int Held;            // descriptors the rest of the program holds besides
};

void PrintTo(const TLimitCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Nofile;
  if (ACase.Held > 0) *AStream << ", " << ACase.Held << " held";
}

class HttpDescriptorFloodTest : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(HttpDescriptorFloodTest, AFloodOfConnectionsEndsNothing) {
  testsupport::TestApplication();
  // This process holds the client's end of every connection.
  RaiseDescriptorLimit();
  if (CurrentDescriptorLimit() < 4096) GTEST_SKIP() << "the hard limit of open descriptors is below 4096";
  const std::uint16_t apiPort = testsupport::FreeLoopbackPort();
  std::uint16_t cardPort = testsupport::FreeLoopbackPort();
  while (cardPort == apiPort) cardPort = testsupport::FreeLoopbackPort();

  QProcess child;
  child.setProgram(QStringLiteral("prlimit"));
  child.setArguments({QStringLiteral("--nofile=") + QLatin1String(GetParam().Nofile),
                      QStringLiteral(HTTP_LISTENER_CHILD_PATH), QString::number(apiPort), QString::number(cardPort),
                      QString::number(GetParam().Held)});
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start();
  const std::unique_ptr<QProcess, void (*)(QProcess*)> killAtEnd(&child, [](QProcess* AChild) {
    if (AChild->state() != QProcess::NotRunning) {
      AChild->kill();
      AChild->waitForFinished(5000);
    }
  });
  ASSERT_TRUE(child.waitForStarted(10000));
  while (!child.canReadLine() && child.waitForReadyRead(20000)) {
  }
  ASSERT_EQ(child.readLine().toStdString(), "ready " + std::to_string(GetParam().Soft) + "\n");

  const std::string host = "Host: 127.0.0.1\r\n";
  const auto health = [&](int ATimeoutMs) {
    return HttpExchange(apiPort, "GET /api/v1/health HTTP/1.1\r\n" + host + "\r\n", ATimeoutMs).Status;
  };
  ASSERT_EQ(health(5000), 200);
  const int before = OpenDescriptors(child.processId());
  ASSERT_GT(before, GetParam().Held);
  {
    // prlimit runs the program in its own process.
    TDescriptorWatch watch(child.processId());
    std::vector<std::unique_ptr<TFloodClient>> flood;
    // Ten long waits hold every route thread; whole heads wait behind
    // them; idle connections never finish their head; and the card
    // interface gets its own crowd.
    for (int i = 0; i < 10; ++i)
      flood.push_back(std::make_unique<TFloodClient>(apiPort, "GET /api/v1/test/hold HTTP/1.1\r\n" + host + "\r\n"));
    for (int i = 0; i < 600; ++i)
      flood.push_back(std::make_unique<TFloodClient>(apiPort, "GET /api/v1/health HTTP/1.1\r\n" + host + "\r\n"));
    for (int i = 0; i < 700; ++i)
      flood.push_back(std::make_unique<TFloodClient>(apiPort, "GET /api/v1/health HTTP/1.1\r\n" + host));
    for (int i = 0; i < 300; ++i)
      flood.push_back(std::make_unique<TFloodClient>(cardPort, "GET /?operation=sale&value=100 HTTP/1.1\r\n"));
    // The process goes on making threads meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(child.state(), QProcess::Running);
    const int peak = watch.Stop();
    ASSERT_GT(peak, GetParam().Held);
    EXPECT_LE(peak, GetParam().Soft - kFreeDescriptors) << "the flood took the descriptor table to " << peak;
  }
  // The flood is over: health answers again within a minute.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((status = health(2000)) != 200 && child.state() == QProcess::Running &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(status, 200);
  // Every connection of the flood is given back (the process's own threads
  // come and go meanwhile).
  int open = 0;
  while ((open = OpenDescriptors(child.processId())) > before + 8 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_LE(open, before + 8);
  EXPECT_EQ(HttpExchange(cardPort, "GET /?x=1 HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 5000).Status, 200);
  ASSERT_EQ(child.state(), QProcess::Running);
  child.closeWriteChannel();
  ASSERT_TRUE(child.waitForFinished(20000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(UnderTheDesktopLimit, HttpDescriptorFloodTest,
                         ::testing::Values(TLimitCase{"Raisable", "1024:4096", 4096, 0},
                                           TLimitCase{"Fixed", "1024:1024", 1024, 0},
                                           TLimitCase{"FixedAndMostHeld", "1024:1024", 1024, 640}),
                         [](const ::testing::TestParamInfo<TLimitCase>& AInfo) { return AInfo.param.Name; });

}  // namespace VORNAK_UNITY_ID
}  // namespace
