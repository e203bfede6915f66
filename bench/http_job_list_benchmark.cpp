// The local HTTP API's list of the latest jobs ("/api/v1/status" without a
// job id) over loopback, with 50,000 finished jobs in the answer folders:
// each job's file in "BonOK" and its answer in "BonANSWER", a few queued in
// the scan folder. Reports the answer time's median.
#include <benchmark/benchmark.h>

#include "bench/scan_folder_api.h"
#include "tests/support/http_loopback_client.h"
#include "tests/support/temp_dir.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kJobs = 50000;

void Write(const std::filesystem::path& APath, const std::string& AText) {
  std::ofstream out(APath, std::ios::binary);
  out << AText;
}

void BM_LatestJobsOf50000(benchmark::State& AState) {
  testsupport::TempDir root;
  const std::filesystem::path scan = root.path() / "Bonuri";
  for (const char* sub : {"BonOK", "BonERR", "BonANSWER"}) std::filesystem::create_directories(scan / sub);
  const std::string answer =
      "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\nSlipNumber=90\r\nnZrep=7\r\n"
      "nFNum=41\r\n\r\n";
  char name[64];
  for (int i = 0; i < kJobs; ++i) {
    // Ten jobs a minute over the days before.
    std::snprintf(name, sizeof name, "http_202612%02d_%02d%02d%02d_000_%05d.bon", 1 + i / 14400,
                  i / 600 % 24, i / 10 % 60, i % 10 * 6, i % 100000);
    const bool failed = i % 50 == 0;
    Write(scan / (failed ? "BonERR" : "BonOK") / name, "S,1,______,_,__;Paine;2.50;1.000;;1;1;0;0;\r\n#x\r\n");
    Write(scan / "BonANSWER" / name, answer);
  }
  for (int i = 0; i < 5; ++i) Write(scan / ("http_20261231_235900_000_9999" + std::to_string(i) + ".bon"), "x");

  TVornakHttpServer server(nullptr);
  const std::uint16_t port = StartScanFolderApi(server, scan);
  const std::string request = testsupport::HttpRequest("GET", "/api/v1/status?limit=10");
  // The first request also looks for old jobs to remove (then hourly).
  if (testsupport::HttpExchange(port, request).Status != 200) throw std::runtime_error("no answer");

  std::vector<double> times;
  for (auto _ : AState) {
    const auto start = std::chrono::steady_clock::now();
    const testsupport::THttpAnswer got = testsupport::HttpExchange(port, request);
    const auto end = std::chrono::steady_clock::now();
    if (got.Status != 200 || got.Body.find("\"count\":10") == std::string::npos)
      throw std::runtime_error("unexpected answer: " + got.Body.substr(0, 200));
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  ReportMedianAndMax(AState, times);
}
BENCHMARK(BM_LatestJobsOf50000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
