// The local HTTP API under a burst: 200 clients connect at once over
// loopback and each asks for "/api/v1/health". Reports the answer times'
// median and 99th percentile. With the listener's own backlog of 5 a burst
// like this waits seconds for the kernel's connection retries; the server
// raises it so the clients queue instead.
#include <benchmark/benchmark.h>

#include "app/services/http_api/u_vornak_http_server.h"
#include "tests/support/http_loopback_client.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int kClients = 200;

void BM_HealthBurst(benchmark::State& AState) {
  TVornakHttpServer server(nullptr);
  TVornakApiState ready;
  ready.DriverStarted = ready.Connected = true;
  server.SetState(ready, nullptr);
  const std::uint16_t port = testsupport::FreeLoopbackPort();
  QString error;
  if (!server.Start(QStringLiteral("127.0.0.1"), port, error))
    throw std::runtime_error(error.toStdString());
  const std::string request = testsupport::HttpRequest("GET", "/api/v1/health");

  std::vector<double> times;
  int failures = 0;
  for (auto _ : AState) {
    std::vector<double> burst(kClients, -1);
    std::vector<std::thread> clients;
    clients.reserve(kClients);
    for (int i = 0; i < kClients; ++i)
      clients.emplace_back([&, i] {
        const auto start = std::chrono::steady_clock::now();
        const testsupport::THttpAnswer answer = testsupport::HttpExchange(port, request);
        const auto end = std::chrono::steady_clock::now();
        if (answer.Status == 200)
          burst[static_cast<std::size_t>(i)] = std::chrono::duration<double, std::milli>(end - start).count();
      });
    for (std::thread& client : clients) client.join();
    for (double t : burst) {
      if (t < 0)
        ++failures;
      else
        times.push_back(t);
    }
  }
  std::sort(times.begin(), times.end());
  const auto at = [&](double AFraction) {
    return times.empty() ? 0.0 : times[static_cast<std::size_t>(AFraction * (times.size() - 1))];
  };
  AState.counters["median_ms"] = at(0.5);
  AState.counters["p99_ms"] = at(0.99);
  AState.counters["failed"] = failures;
}
BENCHMARK(BM_HealthBurst)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
