// How long a receipt waits in the scan folder: the folder-scan thread as the
// program runs it (its own waits, the interval the main window passes), the
// real post-processing, the Celdra device object and the built driver
// library over the device emulator on a pseudo-terminal. Each file is
// written under a name no mask matches and renamed into place, as a sales
// program does; the time runs from the rename to the first command frame
// the device receives (its pings aside). The card case does the same with a "POS^" request and
// the first byte the card terminal (a Printec emulator) receives.
//
// 200 files, one after another (each dropped once the one before has left
// the folder); reported as p50_ms and p99_ms.
#include <benchmark/benchmark.h>

#include "app/devices/celdra/celdra_cash_register.h"
#include "app/devices/celdra/fiscal_device_celdra.h"
#include "bench/running_intake.h"
#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/support/printec_terminal.h"
#include "tests/support/temp_dir.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 200;

// Error lines go to stderr: a run that fails says why.
class TQuietHistory final : public IHistorySink {
 public:
  void Log(const QString& S, TLogLevel ALevel, const QString&) override {
    if (ALevel == TLogLevel::llError) std::fprintf(stderr, "%s\n", S.toUtf8().constData());
  }
};
class TQuietToasts final : public IToastSink {
 public:
  void Show(const QString&, const QString&, const QString&, int, int) override {}
};

void Report(benchmark::State& AState, std::vector<double> AMs) {
  std::sort(AMs.begin(), AMs.end());
  const auto at = [&](double q) {
    return AMs[std::min(AMs.size() - 1, static_cast<std::size_t>(q * static_cast<double>(AMs.size())))];
  };
  AState.counters["p50_ms"] = at(0.50);
  AState.counters["p99_ms"] = at(0.99);
  AState.counters["max_ms"] = AMs.back();
}

// The intake over a scan folder in ARoot, as the program runs it.
struct TIntake : benchintake::TIntake {
  TIntake(const fs::path& ARoot, IFiscalDevicePtr ADevice)
      : benchintake::TIntake(testsupport::World().folder.path(), ARoot, std::move(ADevice),
                             std::make_shared<TQuietHistory>(), std::make_shared<TQuietToasts>()) {}
};

// Waits until the device has received a command frame (pings aside) after
// the first ABefore messages.
bool FirstCommand(testsupport::CeldraEmulator& ADevice, std::size_t ABefore) {
  for (std::size_t count = ABefore + 1;; ++count) {
    if (!ADevice.waitForFrames(count)) return false;
    const std::vector<testsupport::CeldraFrame> frames = ADevice.frames();
    for (std::size_t i = ABefore; i < frames.size(); ++i)
      if (frames[i].kind == testsupport::CeldraFrame::Kind::Frame) return true;
    count = frames.size();
  }
}

void ResetProgramFolder() { benchintake::ResetProgramFolder(testsupport::World().folder.path()); }

void BM_ReceiptRenameToFirstFrame(benchmark::State& state) {
  testsupport::CeldraLibraryWorld& world = testsupport::World();
  ResetProgramFolder();
  testsupport::AddFiscalReceiptCommands(world.serial);
  QString error;
  if (!TCeldraCashRegister::SetConnection(QString::fromStdString(world.serial.portPath()),
                                          QStringLiteral("115200"), error)) {
    state.SkipWithError("no connection");
    return;
  }
  auto device = std::make_shared<TCeldraFiscalDevice>();
  TFiscalBasicInfo info;
  if (!device->RefreshBasicInfo(info).Success) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) {
    testsupport::TempDir root;
    TIntake intake(root.path(), device);
    std::vector<double> ms;
    for (int i = 0; i < kFiles && ms.size() == static_cast<std::size_t>(i); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "bon%03d.txt", i);
      const std::size_t before = world.serial.frames().size();
      const Clock::time_point dropped =
          intake.Drop(name, "S^Paine" + std::to_string(i) + "^500^1000^buc^A^1\r\nP^1^500\r\n");
      if (!FirstCommand(world.serial, before)) {
        std::fprintf(stderr, "%s: the device received nothing\n", name);
        break;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - dropped).count());
      if (!intake.Done(name)) {
        std::fprintf(stderr, "%s: not printed\n", name);
        ms.clear();
        break;
      }
      world.serial.clearFrames();
    }
    if (ms.size() != static_cast<std::size_t>(kFiles)) {
      state.SkipWithError("a receipt was not printed");
      return;
    }
    Report(state, ms);
  }
}
BENCHMARK(BM_ReceiptRenameToFirstFrame)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CardRequestToFirstByte(benchmark::State& state) {
  using testsupport::PrintecTerminal;
  ResetProgramFolder();
  PrintecTerminal term;
  const std::string sep(1, static_cast<char>(PrintecTerminal::FS));
  const PrintecTerminal::Message result(
      0x06, 0x0F,
      PrintecTerminal::Text("507312345678T0000001250314103045000000001050946A1B2C30000APROBAT" + sep +
                            "4111111111111111" + sep + "POPESCU ION" + sep + "P000123"));
  for (int i = 0; i < kFiles; ++i) term.Serve(PrintecTerminal::Message(0x80, 0x00), {result});
  term.Start();
  benchintake::WriteFile(testsupport::World().folder.path() / "settings.ini",
                         "[BankPos_2]\r\nProtocol=4\r\nBank=1\r\nCOM=" + term.slavePath() + "\r\n");
  for (auto _ : state) {
    testsupport::TempDir root;
    TIntake intake(root.path(), nullptr);
    std::vector<double> ms;
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "plata%03d.txt", i);
      const std::size_t before = term.Received().size();
      const Clock::time_point dropped = intake.Drop(name, "POS^1050\r\n");
      if (!term.WaitReceived(before + 1)) {
        std::fprintf(stderr, "%s: the terminal received nothing\n", name);
        break;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - dropped).count());
      if (!intake.Done(name)) {
        std::fprintf(stderr, "%s: not paid\n", name);
        break;
      }
    }
    if (ms.size() != static_cast<std::size_t>(kFiles) || !term.Error().empty()) {
      state.SkipWithError(("a payment failed: " + term.Error()).c_str());
      return;
    }
    Report(state, ms);
  }
}
BENCHMARK(BM_CardRequestToFirstByte)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
