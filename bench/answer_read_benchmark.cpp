// A job's answer file of 100,000 "key=value" lines in "BonANSWER": read
// through the local API's job status over loopback (the whole answer as
// its result), and its pairs read alone (ReadAnswerValues). Each reports
// its median time; the read is linear in the file's bytes, so the target is
// under a second for the whole status answer.
#include <benchmark/benchmark.h>

#include "app/services/http_api/u_vornak_http_jobs.h"
#include "bench/scan_folder_api.h"
#include "tests/support/http_loopback_client.h"
#include "tests/support/temp_dir.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 100000;
const std::string kJob = "http_20260601_100000_000_00001";

// The scan folder with the job printed and its long answer.
void WriteJob(const std::filesystem::path& AScan) {
  for (const char* sub : {"BonOK", "BonERR", "BonANSWER"}) std::filesystem::create_directories(AScan / sub);
  std::ofstream(AScan / "BonOK" / (kJob + ".bon"), std::ios::binary) << "S^Paine^250^1\r\n";
  std::ofstream answer(AScan / "BonANSWER" / (kJob + ".bon"), std::ios::binary);
  answer << "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\n";
  for (int i = 0; i < kLines; ++i) answer << "key" << i << '=' << i << "\r\n";
}

void BM_StatusOfA100000LineAnswer(benchmark::State& AState) {
  testsupport::TempDir root;
  const std::filesystem::path scan = root.path() / "Bonuri";
  WriteJob(scan);
  TVornakHttpServer server(nullptr);
  const std::uint16_t port = StartScanFolderApi(server, scan);
  const std::string request = testsupport::HttpRequest("GET", "/api/v1/status?job_id=" + kJob);
  const std::string last = "\"key" + std::to_string(kLines - 1) + "\":\"" + std::to_string(kLines - 1) + "\"";
  std::vector<double> times;
  for (auto _ : AState) {
    const auto start = std::chrono::steady_clock::now();
    const testsupport::THttpAnswer got = testsupport::HttpExchange(port, request, 120000);
    const auto end = std::chrono::steady_clock::now();
    if (got.Status != 200 || got.Body.find(last) == std::string::npos)
      throw std::runtime_error("unexpected answer: " + got.Body.substr(0, 200));
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  ReportMedianAndMax(AState, times);
  server.Stop();
}
BENCHMARK(BM_StatusOfA100000LineAnswer)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAnswerValuesOf100000Lines(benchmark::State& AState) {
  testsupport::TempDir root;
  const std::filesystem::path scan = root.path() / "Bonuri";
  WriteJob(scan);
  const QString folder = QString::fromStdString(scan.string());
  const QString name = QString::fromStdString(kJob + ".bon");
  std::vector<double> times;
  for (auto _ : AState) {
    TApiParams values;
    const auto start = std::chrono::steady_clock::now();
    const bool read = ReadAnswerValues(folder, name, values);
    const auto end = std::chrono::steady_clock::now();
    if (!read || values.size() != kLines + 1) throw std::runtime_error("the answer was not read whole");
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  ReportMedianAndMax(AState, times);
}
BENCHMARK(BM_ReadAnswerValuesOf100000Lines)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
