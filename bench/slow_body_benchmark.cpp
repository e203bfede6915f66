// Load check: both HTTP listeners under a wave of slow bodies. On each
// listener ten clients send a whole head and then one byte of the body a
// second, and start over as soon as their connection ends (a repeated
// wave). Beside them, one request at a time and again and again: on the
// local API a health poll, a small print job and a card sale; on the card
// interface's own listener a card sale by its query and one posted as a
// form. Each run lasts kWaveSeconds. The counters are, per probe, the
// median and largest answer time in milliseconds; "failed" counts probes
// that got no answer or an unexpected status; "slow_cut" counts the slow
// clients' connections that ended with an answer, "slow_408" those
// answered 408 (the card interface answers a body its route could not read
// with its own ERROR answer, status 200). Two waves: bodies declared by
// their length, and chunked bodies (read on the route threads).
//
// A second load check: twelve clients ask for the state of a job that is
// never printed, each willing to wait 60 seconds; half of them give up
// after a second and ask again at once, the others wait. Beside them the
// health and a small print job are asked again and again; the counters
// are their median and largest answer times, and the probes that failed.
#include <benchmark/benchmark.h>

#include "app/services/card_interface/bankpos_vornak_card_server.h"
#include "app/services/http_api/u_vornak_http_server.h"
#include "tests/support/http_loopback_client.h"
#include "tests/support/temp_dir.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSlowClients = 10;
constexpr int kWaveSeconds = 15;

using Clock = std::chrono::steady_clock;

int Connect(std::uint16_t APort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(APort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int AFd, const std::string& ABytes) {
  std::size_t offset = 0;
  while (offset < ABytes.size()) {
    const ssize_t sent = ::send(AFd, ABytes.data() + offset, ABytes.size() - offset, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    offset += static_cast<std::size_t>(sent);
  }
  return true;
}

struct TSlowTally {
  std::atomic<int> Cut{0};
  std::atomic<int> TimedOut{0};
};

// One slow client: a whole head, then a body byte a second until the
// connection ends; then again.
void SlowClient(std::uint16_t APort, const std::string& AHead, const std::string& AByte,
                const std::atomic<bool>& AStop, TSlowTally& ATally) {
  while (!AStop) {
    const int fd = Connect(APort);
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    bool open = SendAll(fd, AHead);
    while (open && !AStop) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 1000) == 0) {
        open = SendAll(fd, AByte);
        continue;
      }
      char answer[64] = {};
      const ssize_t got = ::recv(fd, answer, sizeof answer - 1, 0);
      if (got > 0) {
        ++ATally.Cut;
        if (std::string(answer, static_cast<std::size_t>(got)).rfind("HTTP/1.1 408", 0) == 0) ++ATally.TimedOut;
      }
      open = false;
    }
    ::close(fd);
  }
}

struct TProbe {
  std::string Name;
  std::uint16_t Port;
  std::string Request;
  int Status;
};

using TProbeTimes = std::map<std::string, std::vector<double>>;

// The local API's health and a small print job.
std::vector<TProbe> HealthAndPrint(std::uint16_t APort) {
  return {
      {"health", APort, testsupport::HttpRequest("GET", "/api/v1/health"), 200},
      {"print", APort,
       testsupport::HttpRequest("POST", "/api/v1/print", {"Content-Type: application/json"},
                                R"({"syntax":"fprint","commands":["S,1,______,_,__;Paine;2.50;1.000;;1;1;0;0;"]})"),
       200},
  };
}

// Each probe asked again and again, one request at a time, for
// kWaveSeconds, with APauseMs between its requests: the answer times (ms)
// by probe, and the probes that failed.
void RunProbes(const std::vector<TProbe>& AProbes, int APauseMs, TProbeTimes& ATimes, int& AFailures) {
  std::mutex lock;
  const auto end = Clock::now() + std::chrono::seconds(kWaveSeconds);
  std::vector<std::thread> probing;
  for (const TProbe& probe : AProbes)
    probing.emplace_back([&, probe] {
      while (Clock::now() < end) {
        const auto start = Clock::now();
        const testsupport::THttpAnswer answer = testsupport::HttpExchange(probe.Port, probe.Request, 60000);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        {
          std::lock_guard guard(lock);
          ATimes[probe.Name].push_back(ms);
          if (answer.Status != probe.Status) ++AFailures;
        }
        if (APauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(APauseMs));
      }
    });
  for (std::thread& thread : probing) thread.join();
}

void ReportProbes(benchmark::State& AState, TProbeTimes& ATimes, int AFailures) {
  for (auto& [name, list] : ATimes) {
    std::sort(list.begin(), list.end());
    AState.counters[name + "_median_ms"] = list.empty() ? 0.0 : list[list.size() / 2];
    AState.counters[name + "_max_ms"] = list.empty() ? 0.0 : list.back();
    AState.counters[name + "_count"] = static_cast<double>(list.size());
  }
  AState.counters["failed"] = AFailures;
}

void BM_SlowBodyWave(benchmark::State& AState) {
  const bool chunked = AState.range(0) != 0;
  testsupport::ScopedProgramFolder program;
  testsupport::TempDir root;
  const std::filesystem::path scan = root.path() / "Bonuri";
  std::filesystem::create_directories(scan);
  const QString folder = QString::fromStdString(scan.string());
  const auto settings = [folder](const QString& AKey) {
    if (AKey == QLatin1String("ScanFolder")) return folder;
    if (AKey == QLatin1String("ScanFileExtensions")) return QStringLiteral("*.bon");
    return QString();
  };
  const auto approve = [](int, std::int64_t AAmount, TBankPosSaleResult& AResult) {
    AResult.Approved = true;
    AResult.Amount = AAmount;
    return true;
  };

  TVornakHttpServer api(nullptr);
  api.SetSettingReader(settings);
  api.SetCardSale(approve);
  TVornakApiState ready;
  ready.DriverStarted = ready.Connected = true;
  api.SetState(ready, nullptr);
  TBankPosVornakCardServer card([](const QString&, bool) {}, approve);
  card.SetSettingReader(settings);
  const std::uint16_t apiPort = testsupport::FreeLoopbackPort();
  std::uint16_t cardPort = testsupport::FreeLoopbackPort();
  while (cardPort == apiPort) cardPort = testsupport::FreeLoopbackPort();
  QString error;
  if (!api.Start(QStringLiteral("127.0.0.1"), apiPort, error) ||
      !card.Start(QStringLiteral("127.0.0.1"), cardPort, error))
    throw std::runtime_error(error.toStdString());

  const std::string framing = chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: 200\r\n";
  const std::string byte = chunked ? "1\r\nx\r\n" : "x";
  const std::string apiHead =
      "POST /api/v1/print HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + framing + "\r\n";
  const std::string cardHead = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n" + framing + "\r\n";
  const std::string form = "operation=sale&terminal=1&value=100";
  std::vector<TProbe> probes = HealthAndPrint(apiPort);
  probes.insert(probes.end(), {
      {"api_card", apiPort,
       testsupport::HttpRequest("POST", "/api/v1/card/sale", {"Content-Type: application/json"},
                                R"({"terminal":1,"amount":100})"),
       200},
      {"card_get", cardPort, testsupport::HttpRequest("GET", "/?" + form, {"Connection: close"}), 200},
      {"card_form", cardPort,
       testsupport::HttpRequest("POST", "/", {"Content-Type: application/x-www-form-urlencoded"}, form), 200},
  });

  TProbeTimes times;
  int failures = 0;
  TSlowTally tally;
  for (auto _ : AState) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kSlowClients; ++i) {
      threads.emplace_back(SlowClient, apiPort, std::cref(apiHead), std::cref(byte), std::cref(stop), std::ref(tally));
      threads.emplace_back(SlowClient, cardPort, std::cref(cardHead), std::cref(byte), std::cref(stop),
                           std::ref(tally));
    }
    // Let every slow client hold its connection first.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RunProbes(probes, 100, times, failures);
    stop = true;
    for (std::thread& thread : threads) thread.join();
  }
  ReportProbes(AState, times, failures);
  AState.counters["slow_cut"] = tally.Cut.load();
  AState.counters["slow_408"] = tally.TimedOut.load();
  card.Stop();
  api.Stop();
}
BENCHMARK(BM_SlowBodyWave)->ArgName("chunked")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// One client after another that asks for a job's state with a wait of 60 s;
// it gives up after AGiveUpMs (0: it waits for the answer), and asks again.
void WaitingClient(std::uint16_t APort, const std::string& ARequest, int AGiveUpMs, const std::atomic<bool>& AStop) {
  while (!AStop) {
    const int fd = Connect(APort);
    if (fd < 0 || !SendAll(fd, ARequest)) {
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    const auto until = Clock::now() + std::chrono::milliseconds(AGiveUpMs > 0 ? AGiveUpMs : 70000);
    while (!AStop && Clock::now() < until) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 100) == 0) continue;
      char answer[256];
      if (::recv(fd, answer, sizeof answer, 0) <= 0) break;
    }
    ::close(fd);
  }
}

void BM_WaitingClientsWave(benchmark::State& AState) {
  testsupport::ScopedProgramFolder program;
  testsupport::TempDir root;
  const std::filesystem::path scan = root.path() / "Bonuri";
  std::filesystem::create_directories(scan);
  testsupport::WriteFileBytes(scan / "never.bon", "S,1,______,_,__;Paine;2.50;1.000;;1;1;0;0;\r\n");
  const QString folder = QString::fromStdString(scan.string());
  TVornakHttpServer api(nullptr);
  api.SetSettingReader([folder](const QString& AKey) {
    if (AKey == QLatin1String("ScanFolder")) return folder;
    if (AKey == QLatin1String("ScanFileExtensions")) return QStringLiteral("*.bon");
    return QString();
  });
  TVornakApiState ready;
  ready.DriverStarted = ready.Connected = true;
  api.SetState(ready, nullptr);
  const std::uint16_t port = testsupport::FreeLoopbackPort();
  QString error;
  if (!api.Start(QStringLiteral("127.0.0.1"), port, error)) throw std::runtime_error(error.toStdString());

  const std::string wait = testsupport::HttpRequest("GET", "/api/v1/status?job_id=never&wait=60");
  const std::vector<TProbe> probes = HealthAndPrint(port);
  TProbeTimes times;
  int failures = 0;
  for (auto _ : AState) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 12; ++i)
      clients.emplace_back(WaitingClient, port, std::cref(wait), i % 2 == 0 ? 1000 : 0, std::cref(stop));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RunProbes(probes, 0, times, failures);
    stop = true;
    // The waits that hold on end with the server.
    api.Stop();
    for (std::thread& thread : clients) thread.join();
  }
  ReportProbes(AState, times, failures);
}
BENCHMARK(BM_WaitingClientsWave)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
