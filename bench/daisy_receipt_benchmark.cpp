// Receipts a second through the Daisy device object alone: 100 receipt
// files printed one after another straight through ProcessReceiptFile, the
// register emulated on a pseudo-terminal, its line passing every byte at
// once or held to 115200 baud as a real serial line is (ten bits a byte
// each way), with one sale a receipt or five. The frames each receipt costs
// the line are counted too (frames_per_receipt): the line's share of a
// receipt is its frames' bytes.
//
// The register's articles are programmed and the device's caches warmed by
// one receipt first; the fiscal QR is off.
#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/devices/daisy/fiscal_device_daisy.h"
#include "app/foundation/u_settings.h"
#include "tests/support/daisy_emulator.h"
#include "tests/support/daisy_register.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 100;

QString PathText(const fs::path& APath) { return QString::fromStdString(APath.string()); }

// A receipt of that many sales of 5.00, paid in cash.
std::string ReceiptText(int ASales) {
  std::string text;
  for (int sale = 0; sale < ASales; ++sale) text += "S^Paine" + std::to_string(sale) + "^500^1000^buc^A^1\r\n";
  return text + "P^1^" + std::to_string(500 * ASales) + "\r\n";
}

void BM_DaisyDeviceReceiptsPerSecond(benchmark::State& state) {
  const int baud = static_cast<int>(state.range(0));
  const int sales = static_cast<int>(state.range(1));
  testsupport::DaisyEmulator emulator;
  emulator.withDevice([](testsupport::DaisyDevice& d) {
    testsupport::InstallDaisyRegisterCommands(d);
    testsupport::DaisyDeviceState& s = d.state();
    s.units = {{1, "BUC"}};
    s.departments[1].name = "ALIMENTE";
    s.departments[1].group = "A";
    s.departments[1].unit = "1";
    s.lastReceipt = 41;
    s.lastZ = 6;
    s.documents = 100;
  });
  testsupport::TempDir folder;
  TSettingsStore store(PathText(folder.path()));
  store.SetSetting(QStringLiteral("PrintQr"), QStringLiteral("0"));
  TDatecsSerialSeams seams;
  TDaisyFiscalDevice device(seams);
  device.SetSettingsStore(&store);
  TFiscalConnectionSettings settings;
  settings.ConnectionKind = TFiscalConnectionKind::fckSerial;
  settings.PortName = QString::fromStdString(emulator.portPath());
  if (!device.Connect(settings).Success) {
    state.SkipWithError("the register cannot be reached");
    return;
  }
  const fs::path file = folder.path() / "bon.txt";
  {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    const std::string text = ReceiptText(sales);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  TFiscalReceiptProcessInfo warm;
  if (!device.ProcessReceiptFile(PathText(file), warm).Success) {
    state.SkipWithError("the first receipt was not printed");
    return;
  }
  emulator.setLineSpeed(baud);
  for (auto _ : state) {
    emulator.clearLog();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFiles; ++i) {
      TFiscalReceiptProcessInfo info;
      if (!device.ProcessReceiptFile(PathText(file), info).Success || !info.FiscalPrinted) {
        state.SkipWithError("a receipt was not printed");
        return;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["receipts_per_s"] = kFiles / seconds;
    state.counters["frames_per_receipt"] = static_cast<double>(emulator.frames().size()) / kFiles;
  }
}

BENCHMARK(BM_DaisyDeviceReceiptsPerSecond)
    ->ArgsProduct({{0, 115200}, {1, 5}})
    ->ArgNames({"baud", "sales"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
