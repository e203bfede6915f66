// What a receipt file at the scan folder's bound (kMaxScanFileBytes, 4 MiB)
// costs, in three shapes:
// - invalid: short lines no family takes ("Q^x" and "Q", one after the
//   other), refused before anything of them is sent;
// - sales: short caret sales ("S^A^1^1000^buc^A^1", one ban each), valid,
//   so the road goes on to the register;
// - comments: "#" lines, and one sale at the end.
// Each family's road runs from the file's bytes to the refusal or to the
// register's receiving the command that opens the receipt (Datecs 48,
// Daisy 48, Celdra '0'), which the register refuses, so that the receipt
// ends there. The registers answer at once: Datecs on loopback TCP, Daisy on
// a pseudo-terminal, Celdra through the built driver library on a
// pseudo-terminal.
// - BM_IntakeSteps: the scan thread's own steps on the file before a device
//   sees it: the key (the file taken and hashed), the text read and decoded,
//   the card-request check; key_ms, decode_ms and card_ms.
// - BM_Family: the device object's ProcessReceiptFile on the file; open_ms
//   is the time to the open (0: none came), the benchmark's time that of
//   the whole call.
// - BM_Figures: the figures of the file the family computes when the
//   intake judges what the register holds (Datecs and Daisy through their
//   CheckLastReceipt, Celdra through its readers of the file).
// - BM_ScanRoad: the scan thread as the program runs it, with the real
//   post-processing: from the file's rename into the folder to its answer
//   (refused) or to the open.
// Run it pinned to two cores, e.g.
//   taskset -c 2,3 build/bench/long_receipt_benchmark
#include <benchmark/benchmark.h>

#include "app/bankpos/bankpos_fiscalnet_file.h"
#include "app/devices/celdra/celdra_receipt_read.h"
#include "app/devices/daisy/fiscal_device_daisy.h"
#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"
#include "app/services/intake/receipt_answer_files.h"
#include "app/services/intake/receipt_file_taking.h"
#include "bench/celdra_serial_register.h"
#include "bench/quiet_sinks.h"
#include "bench/running_intake.h"
#include "tests/devices/daisy/daisy_device_fixture.h"
#include "tests/support/datecs_emulator.h"
#include "tests/support/temp_dir.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchintake::Clock;
using benchintake::PathText;
namespace fs = std::filesystem;

enum TFamily { fDatecs = 0, fDaisy = 1, fCeldra = 2 };
enum TShape { sInvalid = 0, sSales = 1, sComments = 2 };

const std::string kSale = "S^A^1^1000^buc^A^1\r\n";

// The file of a shape, exactly kMaxScanFileBytes long (blank lines fill
// what whole lines leave).
std::string ShapeText(TShape AShape) {
  const auto size = static_cast<std::size_t>(kMaxScanFileBytes);
  std::string text;
  text.reserve(size);
  const std::string last = AShape == sComments ? kSale : std::string();
  const auto fits = [&](const std::string& ALine) { return text.size() + ALine.size() + last.size() <= size; };
  for (std::size_t n = 0;; ++n) {
    const std::string& line = AShape == sInvalid ? (n % 2 == 0 ? std::string("Q^x\r\n") : std::string("Q\r\n"))
                              : AShape == sSales ? kSale
                                                 : std::string("#\r\n");
    if (!fits(line)) break;
    text += line;
  }
  text += last;
  text.append(size - text.size(), '\n');
  return text;
}

// The file of the shape in a folder of its own, written once.
const fs::path& ShapeFile(TShape AShape) {
  static testsupport::TempDir* const folder = new testsupport::TempDir;  // lives to process end
  static std::array<fs::path, 3> paths;
  fs::path& path = paths[static_cast<std::size_t>(AShape)];
  if (path.empty()) {
    path = folder->path() / ("long" + std::to_string(static_cast<int>(AShape)) + ".txt");
    benchintake::WriteFile(path, ShapeText(AShape));
  }
  return path;
}

// The register's receiving the open of a receipt: when, and how many.
// While gRefuseOpen holds, the register refuses it.
std::atomic<int> gOpens{0};
std::atomic<Clock::rep> gOpenAt{0};
std::atomic<bool> gRefuseOpen{true};
void OpenReceived() {
  gOpenAt = Clock::now().time_since_epoch().count();
  ++gOpens;
}
double MsSince(Clock::time_point AStart, Clock::time_point AEnd) {
  return std::chrono::duration<double, std::milli>(AEnd - AStart).count();
}

// The program folder of the process: the one the built library is loaded
// from.
const fs::path& ProgramFolder() { return testsupport::World().folder.path(); }

TSettingsStore& Store() {
  static TSettingsStore* const store = [] {
    auto* s = new TSettingsStore(PathText(ProgramFolder()));
    s->SetSetting(QStringLiteral("PrintQr"), QStringLiteral("0"));
    return s;
  }();
  return *store;
}

IFiscalDevicePtr DatecsRegister() {
  static testsupport::DatecsEmulator* const emulator = new testsupport::DatecsEmulator;  // lives to process end
  static IFiscalDevicePtr device = [] {
    emulator->withDevice([](testsupport::DatecsDevice& d) {
      d.setOnReceived([](const testsupport::DatecsFrame& f, testsupport::DatecsDevice& self) {
        if (f.cmd != 48) return;
        OpenReceived();
        if (gRefuseOpen) self.queueReply(48, testsupport::DatecsReply::Error(QStringLiteral("-111018")));
      });
    });
    TFiscalConnectionSettings settings;
    settings.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.TcpPort = emulator->tcpPort();
    auto datecs = std::make_shared<TDatecsFiscalDevice>();
    datecs->SetSettingsStore(&Store());
    if (!datecs->Connect(settings).Success) return IFiscalDevicePtr();
    return IFiscalDevicePtr(datecs);
  }();
  return device;
}

IFiscalDevicePtr DaisyRegister() {
  static testsupport::DaisyEmulator* const emulator = new testsupport::DaisyEmulator;  // lives to process end
  static IFiscalDevicePtr device = [] {
    emulator->withDevice([](testsupport::DaisyDevice& d) {
      testsupport::InstallDaisyRegisterCommands(d);
      daisydevicetest::SetUpShopRegister(d.state());
      const testsupport::DaisyHandler open = d.handler(48);
      d.setHandler(48, [open](const testsupport::DaisyFrame& f, testsupport::DaisyDeviceState& state) {
        OpenReceived();
        if (!gRefuseOpen) return open(f, state);
        testsupport::DaisyStatusBytes refused;
        refused.pcMode().fiscalized().syntaxError();
        return testsupport::DaisyReply::WithStatus(std::string(), refused);
      });
    });
    TDatecsSerialSeams seams;
    seams.SleepMs = [](std::uint32_t) {};
    auto daisy = std::make_shared<TDaisyFiscalDevice>(seams);
    daisy->SetSettingsStore(&Store());
    TFiscalConnectionSettings settings;
    settings.ConnectionKind = TFiscalConnectionKind::fckSerial;
    settings.PortName = QString::fromStdString(emulator->portPath());
    settings.BaudRate = 0;
    if (!daisy->Connect(settings).Success) return IFiscalDevicePtr();
    return IFiscalDevicePtr(daisy);
  }();
  return device;
}

IFiscalDevicePtr CeldraRegister() {
  static IFiscalDevicePtr device = benchceldra::SerialCeldraDevice([]() -> std::optional<testsupport::Reply> {
    OpenReceived();
    if (gRefuseOpen) return testsupport::Reply::Ack('1', '1');
    return std::nullopt;
  });
  return device;
}

IFiscalDevicePtr DeviceOf(benchmark::State& AState) {
  IFiscalDevicePtr device;
  switch (static_cast<TFamily>(AState.range(0))) {
    case fDatecs: device = DatecsRegister(); break;
    case fDaisy: device = DaisyRegister(); break;
    case fCeldra: device = CeldraRegister(); break;
  }
  if (!device) AState.SkipWithError("the register cannot be reached");
  return device;
}

TShape ShapeOf(benchmark::State& AState, int AArg) { return static_cast<TShape>(AState.range(AArg)); }

void BM_IntakeSteps(benchmark::State& state) {
  const QString path = PathText(ShapeFile(ShapeOf(state, 0)));
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    QString key;
    QString reason;
    if (ComputeFileKey(path, EntryFileStamp(path), false, key, reason) != TFileKeyStatus::fksOk) {
      state.SkipWithError("the file was not taken");
      return;
    }
    const Clock::time_point keyed = Clock::now();
    const QString text = DecodeTextBytes(ReadSharedFile(path, kMaxScanFileBytes));
    const Clock::time_point decoded = Clock::now();
    QString amount;
    if (FindPosCommand(text, amount)) {
      state.SkipWithError("taken for a card request");
      return;
    }
    const Clock::time_point checked = Clock::now();
    state.counters["key_ms"] = MsSince(start, keyed);
    state.counters["decode_ms"] = MsSince(keyed, decoded);
    state.counters["card_ms"] = MsSince(decoded, checked);
  }
}

void BM_Family(benchmark::State& state) {
  const IFiscalDevicePtr device = DeviceOf(state);
  if (!device) return;
  const TShape shape = ShapeOf(state, 1);
  const QString path = PathText(ShapeFile(shape));
  gRefuseOpen = true;
  for (auto _ : state) {
    const int opens = gOpens;
    const Clock::time_point start = Clock::now();
    TFiscalReceiptProcessInfo info;
    const TFiscalOperationResult result = device->ProcessReceiptFile(path, info);
    const bool opened = gOpens > opens;
    if (result.Success || opened != (shape != sInvalid)) {
      static std::string why;
      why = ("not the road measured: " + info.ErrorMessage.left(300)).toStdString();
      state.SkipWithError(why.c_str());
      return;
    }
    state.counters["open_ms"] = opened ? MsSince(start, Clock::time_point{Clock::duration(gOpenAt.load())}) : 0.0;
  }
}

void BM_Figures(benchmark::State& state) {
  const IFiscalDevicePtr device = DeviceOf(state);
  if (!device) return;
  const auto family = static_cast<TFamily>(state.range(0));
  const QString path = PathText(ShapeFile(ShapeOf(state, 1)));
  auto* witness = dynamic_cast<IFiscalReceiptWitness*>(device.get());
  for (auto _ : state) {
    if (family == fCeldra) {
      TReceiptFileFigures figures;
      QString error;
      bool onlyAToE = false;
      CeldraReceiptFileFigures(path, figures, error, &onlyAToE);
      std::array<TCurrency, 5> ceilings{};
      CeldraSentGroupCeilings(path, -1, ceilings);
      benchmark::DoNotOptimize(CeldraFileIssuesUncountedDocument(path));
      benchmark::DoNotOptimize(figures.Steps.size());
      continue;
    }
    TFiscalLastReceiptInfo now;
    TLastReceiptFacts facts;
    if (!witness || !device->GetLastReceiptAndZNumber(now).Success ||
        !witness->CheckLastReceipt(path, now, -1, facts).Success) {
      state.SkipWithError("the register was not read");
      return;
    }
  }
}

std::unique_ptr<benchintake::TIntake> RunningIntake(benchmark::State& AState, const fs::path& ARoot) {
  const IFiscalDevicePtr device = DeviceOf(AState);
  if (!device) return nullptr;
  benchintake::ResetProgramFolder(ProgramFolder());
  auto intake = std::make_unique<benchintake::TIntake>(ProgramFolder(), ARoot, device,
                                                       std::make_shared<TQuietHistory>(),
                                                       std::make_shared<TQuietToasts>());
  // One receipt printed first: the thread is past its start (journal
  // loaded, register prepared, folder watched) when the long file comes.
  gRefuseOpen = false;
  intake->Drop("first.txt", kSale);
  const bool printed = intake->Done("first.txt");
  gRefuseOpen = true;
  if (printed) return intake;
  AState.SkipWithError("a receipt was not printed");
  return nullptr;
}

void BM_ScanRoad(benchmark::State& state) {
  const TShape shape = ShapeOf(state, 1);
  const std::string text = ShapeText(shape);
  for (auto _ : state) {
    state.PauseTiming();
    testsupport::TempDir root;
    std::unique_ptr<benchintake::TIntake> intake = RunningIntake(state, root.path());
    if (!intake) return;
    intake->Write("long.txt", text);
    state.ResumeTiming();
    const int opens = gOpens;
    const Clock::time_point dropped = intake->Rename("long.txt");
    const auto answered = [&] {
      return fs::exists(intake->scan / "BonERR" / "long.txt") || fs::exists(intake->scan / "BonOK" / "long.txt");
    };
    // A build whose road is worse than linear takes minutes.
    const Clock::time_point limit = dropped + std::chrono::minutes(30);
    while (!(gOpens > opens || answered())) {
      if (Clock::now() > limit) {
        state.SkipWithError("neither answered nor opened within 30 min");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool opened = gOpens > opens;
    const Clock::time_point end = opened ? Clock::time_point{Clock::duration(gOpenAt.load())} : Clock::now();
    state.counters["road_ms"] = MsSince(dropped, end);
    state.counters["opened"] = opened ? 1 : 0;
    state.PauseTiming();
    intake.reset();
    state.ResumeTiming();
  }
}

void Families(benchmark::internal::Benchmark* ABenchmark) {
  for (const int family : {fDatecs, fDaisy, fCeldra})
    for (const int shape : {sInvalid, sSales, sComments}) ABenchmark->Args({family, shape});
  ABenchmark->ArgNames({"family", "shape"});
}

BENCHMARK(BM_IntakeSteps)
    ->DenseRange(sInvalid, sComments)
    ->ArgName("shape")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Family)->Apply(Families)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Figures)->Apply(Families)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanRoad)->Apply(Families)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
