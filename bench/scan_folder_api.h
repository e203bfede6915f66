#pragma once
// The local HTTP API over loopback on a scan folder, and the median and
// worst of a benchmark's timed answers.
#include "app/services/http_api/u_vornak_http_server.h"
#include "tests/support/http_loopback_client.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

// Starts AServer on a free loopback port with AScan as its scan folder
// ("*.bon" files) and returns the port.
inline std::uint16_t StartScanFolderApi(TVornakHttpServer& AServer, const std::filesystem::path& AScan) {
  const QString folder = QString::fromStdString(AScan.string());
  AServer.SetSettingReader([folder](const QString& AKey) {
    if (AKey == QLatin1String("ScanFolder")) return folder;
    if (AKey == QLatin1String("ScanFileExtensions")) return QStringLiteral("*.bon");
    return QString();
  });
  const std::uint16_t port = testsupport::FreeLoopbackPort();
  QString error;
  if (!AServer.Start(QStringLiteral("127.0.0.1"), port, error)) throw std::runtime_error(error.toStdString());
  return port;
}

inline void ReportMedianAndMax(benchmark::State& AState, std::vector<double>& ATimes) {
  std::sort(ATimes.begin(), ATimes.end());
  AState.counters["median_ms"] = ATimes.empty() ? 0.0 : ATimes[ATimes.size() / 2];
  AState.counters["max_ms"] = ATimes.empty() ? 0.0 : ATimes.back();
}
