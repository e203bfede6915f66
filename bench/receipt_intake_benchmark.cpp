// What the receipt intake costs a receipt before the register gets it, and
// how many receipts it gets through a second: the folder-scan thread as the
// program runs it (its own waits and folder watch, the interval the main
// window passes), the real post-processing, and the device objects over
// their emulators, which answer at once: Celdra through the built driver
// library on a pseudo-terminal, Datecs on loopback TCP (on a serial line when
// the line is held to a speed), Daisy on a serial line.
//
// Each file is written under a name no mask matches and renamed into place,
// as a sales program does.
// - BM_DropToOpen: 100 files one after another (each dropped once the one
//   before has left the folder); the time from the rename to the register's
//   receiving the command that opens the receipt (Celdra '0', Datecs 48),
//   reported as p50_ms, mean_ms and p99_ms.
// - BM_ReceiptsPerSecond: 100 files renamed into the folder at once; the
//   time from the first rename until the last has been answered and moved
//   to "BonOK", reported as receipts_per_s (and, for Celdra, the framed
//   commands and readiness pings each receipt cost the line; for Daisy, and
//   Datecs on its serial line, its frames and the bytes of them and their
//   answers).
// - BM_CeldraDeviceReceiptsPerSecond: the Celdra device object alone, 100
//   files printed one after another, on a line held to a speed or not.
//
// The second argument gives every flush to disk (of a file or a folder's
// entries, through the platform's SyncFile and SyncFolder) that many
// milliseconds more, as a rotating disk takes; the third, when 1, lets only
// one flush run at a time, as one disk's queue does (flushes of other
// threads wait for it). The flushes still reach the real disk after the
// added time. The fourth holds the register's serial line to that speed
// (0: every byte at once), as a real line is, so that what each receipt
// costs the line shows; the fifth is the sales of each receipt. The first
// is the family: 0 Celdra, 1 Datecs, 2 Daisy (Daisy only in
// BM_ReceiptsPerSecond).
//
// bench/compare_intake_builds.sh runs this program of two builds side by
// side.
#include <benchmark/benchmark.h>

#include "app/devices/daisy/fiscal_device_daisy.h"
#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/foundation/u_settings.h"
#include "bench/celdra_serial_register.h"
#include "bench/quiet_sinks.h"
#include "bench/running_intake.h"
#include "platform/fresh_file.h"
#include "tests/support/celdra_receipt_journal.h"
#include "tests/support/daisy_emulator.h"
#include "tests/support/daisy_register.h"
#include "tests/support/datecs_emulator.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchintake::Clock;
using benchintake::PathText;
using benchintake::PollUntil;
namespace fs = std::filesystem;

constexpr int kFiles = 100;

enum TFamily { fCeldra = 0, fDatecs = 1, fDaisy = 2 };

// The opens the register received, and when the last one came.
std::atomic<int> gOpens{0};
std::atomic<Clock::rep> gLastOpenAt{0};
void OpenReceived() {
  gLastOpenAt = Clock::now().time_since_epoch().count();
  ++gOpens;
}

// Every flush to disk takes AMs milliseconds more; with AOneAtATime, one at
// a time. Undone when it goes.
class TSlowDisk {
 public:
  TSlowDisk(int AMs, bool AOneAtATime) {
    if (AMs <= 0) return;
    platform::SetSyncHookForBenchmarks([AMs, AOneAtATime] {
      static std::mutex queue;
      std::unique_lock lock(queue, std::defer_lock);
      if (AOneAtATime) lock.lock();
      std::this_thread::sleep_for(std::chrono::milliseconds(AMs));
    });
  }
  ~TSlowDisk() { platform::SetSyncHookForBenchmarks(nullptr); }
  TSlowDisk(const TSlowDisk&) = delete;
  TSlowDisk& operator=(const TSlowDisk&) = delete;
};

// A serial line between the driver and an emulated register's port, held to
// a speed: each burst of bytes read on one side reaches the other after the
// time its bytes take at that speed (ten bits a byte), as on a real line;
// at speed 0, at once. The driver opens portPath(). Lives to process end.
class TPacedLine {
 public:
  explicit TPacedLine(const std::string& ARegisterPort) {
    register_ = ::open(ARegisterPort.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (register_ < 0) return;
    termios tio{};
    if (::tcgetattr(register_, &tio) == 0) {
      ::cfmakeraw(&tio);
      ::tcsetattr(register_, TCSANOW, &tio);
    }
    std::thread([this] { Pump(pty_.masterFd(), register_); }).detach();
    std::thread([this] { Pump(register_, pty_.masterFd()); }).detach();
  }
  bool ok() const { return register_ >= 0; }
  const std::string& portPath() const { return pty_.slavePath(); }
  void setBaud(int ABaud) { baud_ = ABaud; }

 private:
  void Pump(int AFrom, int ATo) {
    unsigned char buffer[4096];
    for (;;) {
      pollfd p{AFrom, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::read(AFrom, buffer, sizeof buffer);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if (const int baud = baud_; baud > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(n * 10LL * 1000000 / baud));
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(ATo, buffer + done, static_cast<std::size_t>(n - done));
        if (w > 0) done += w;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

  testsupport::PtyPair pty_;
  int register_ = -1;
  std::atomic<int> baud_{0};
};

// The Celdra register behind the built library, its opens counted.
IFiscalDevicePtr CeldraRegister() {
  static IFiscalDevicePtr device = benchceldra::SerialCeldraDevice([]() -> std::optional<testsupport::Reply> {
    OpenReceived();
    return std::nullopt;
  });
  return device;
}

// The Datecs register on loopback TCP, its opens counted.
IFiscalDevicePtr DatecsRegister() {
  static testsupport::DatecsEmulator* const emulator = new testsupport::DatecsEmulator;  // lives to process end
  static testsupport::TempDir* const settingsFolder = new testsupport::TempDir;
  static TSettingsStore* const store = new TSettingsStore(PathText(settingsFolder->path()));
  static IFiscalDevicePtr device = [] {
    emulator->withDevice([](testsupport::DatecsDevice& d) {
      d.setOnReceived([](const testsupport::DatecsFrame& f, testsupport::DatecsDevice&) {
        if (f.cmd == 48) OpenReceived();
      });
    });
    TFiscalConnectionSettings settings;
    settings.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.TcpPort = emulator->tcpPort();
    auto datecs = std::make_shared<TDatecsFiscalDevice>();
    datecs->SetSettingsStore(store);
    if (!datecs->Connect(settings).Success) return IFiscalDevicePtr();
    return IFiscalDevicePtr(datecs);
  }();
  return device;
}

// The Datecs register on a serial line held to a speed, its opens counted.
testsupport::DatecsEmulator& DatecsSerialEmulatorOf() {
  static testsupport::DatecsEmulator* const emulator = new testsupport::DatecsEmulator;  // lives to process end
  return *emulator;
}

IFiscalDevicePtr DatecsSerialRegister(int ABaud) {
  static testsupport::DatecsEmulator* const emulator = &DatecsSerialEmulatorOf();
  static TPacedLine* const line = new TPacedLine(emulator->portPath());
  static testsupport::TempDir* const settingsFolder = new testsupport::TempDir;
  static TSettingsStore* const store = new TSettingsStore(PathText(settingsFolder->path()));
  static IFiscalDevicePtr device = [] {
    if (!line->ok()) return IFiscalDevicePtr();
    emulator->withDevice([](testsupport::DatecsDevice& d) {
      d.setOnReceived([](const testsupport::DatecsFrame& f, testsupport::DatecsDevice&) {
        if (f.cmd == 48) OpenReceived();
      });
    });
    TFiscalConnectionSettings settings;
    settings.ConnectionKind = TFiscalConnectionKind::fckSerial;
    settings.PortName = QString::fromStdString(line->portPath());
    settings.BaudRate = 115200;
    auto datecs = std::make_shared<TDatecsFiscalDevice>();
    datecs->SetSettingsStore(store);
    if (!datecs->Connect(settings).Success) return IFiscalDevicePtr();
    return IFiscalDevicePtr(datecs);
  }();
  line->setBaud(ABaud);
  return device;
}

// The Daisy register on a serial line held to a speed (0: at once), its
// articles programmed, the fiscal QR off.
testsupport::DaisyEmulator& DaisyEmulatorOf() {
  static testsupport::DaisyEmulator* const emulator = new testsupport::DaisyEmulator;  // lives to process end
  return *emulator;
}

IFiscalDevicePtr DaisyRegister(int ABaud) {
  static testsupport::DaisyEmulator* const emulator = &DaisyEmulatorOf();
  static TPacedLine* const line = new TPacedLine(emulator->portPath());
  static testsupport::TempDir* const settingsFolder = new testsupport::TempDir;
  static TSettingsStore* const store = new TSettingsStore(PathText(settingsFolder->path()));
  static IFiscalDevicePtr device = [] {
    if (!line->ok()) return IFiscalDevicePtr();
    emulator->withDevice([](testsupport::DaisyDevice& d) {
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
    store->SetSetting(QStringLiteral("PrintQr"), QStringLiteral("0"));
    TFiscalConnectionSettings settings;
    settings.ConnectionKind = TFiscalConnectionKind::fckSerial;
    settings.PortName = QString::fromStdString(line->portPath());
    settings.BaudRate = 115200;
    auto daisy = std::make_shared<TDaisyFiscalDevice>();
    daisy->SetSettingsStore(store);
    if (!daisy->Connect(settings).Success) return IFiscalDevicePtr();
    return IFiscalDevicePtr(daisy);
  }();
  line->setBaud(ABaud);
  return device;
}

IFiscalDevicePtr DeviceOf(benchmark::State& AState) {
  const auto family = static_cast<TFamily>(AState.range(0));
  const int baud = static_cast<int>(AState.range(3));
  IFiscalDevicePtr device;
  if (family == fCeldra) {
    device = CeldraRegister();
    testsupport::World().serial.setLineSpeed(baud);
  } else if (family == fDaisy) {
    device = DaisyRegister(baud);
  } else {
    device = baud > 0 ? DatecsSerialRegister(baud) : DatecsRegister();
  }
  if (!device) AState.SkipWithError("the register cannot be reached");
  return device;
}

// The sales of each receipt (the state's fifth argument).
int gSales = 1;

std::string ReceiptText(int ANumber) {
  std::string text;
  for (int sale = 0; sale < gSales; ++sale)
    text += "S^Paine" + std::to_string(ANumber) + "_" + std::to_string(sale) + "^500^1000^buc^A^1\r\n";
  return text + "P^1^" + std::to_string(500 * gSales) + "\r\n";
}

std::string FileName(int ANumber) {
  char name[32];
  std::snprintf(name, sizeof name, "bon%03d.txt", ANumber);
  return name;
}

// The intake over a fresh scan folder in ARoot with the register of
// the state's family, one receipt through already (so that what is measured
// finds the thread past its start: the journal loaded, the register
// prepared, the folder watched; files renamed in before the watch are
// taken the careful way, 100 ms each). Null, the state told why, when it
// cannot be had.
std::unique_ptr<benchintake::TIntake> RunningIntake(benchmark::State& AState, const fs::path& ARoot) {
  gSales = static_cast<int>(AState.range(4));
  const IFiscalDevicePtr device = DeviceOf(AState);
  if (!device) return nullptr;
  const fs::path program = testsupport::World().folder.path();
  benchintake::ResetProgramFolder(program);
  auto intake = std::make_unique<benchintake::TIntake>(program, ARoot, device, std::make_shared<TQuietHistory>(),
                                                       std::make_shared<TQuietToasts>());
  intake->Drop(FileName(kFiles), ReceiptText(kFiles));
  if (intake->Done(FileName(kFiles))) return intake;
  AState.SkipWithError("a receipt was not printed");
  return nullptr;
}

void BM_DropToOpen(benchmark::State& state) {
  const TSlowDisk disk(static_cast<int>(state.range(1)), state.range(2) != 0);
  for (auto _ : state) {
    testsupport::TempDir root;
    const std::unique_ptr<benchintake::TIntake> intake = RunningIntake(state, root.path());
    if (!intake) return;
    std::vector<double> ms;
    for (int i = 0; i < kFiles; ++i) {
      intake->Write(FileName(i), ReceiptText(i));
      const int opens = gOpens;
      const Clock::time_point dropped = intake->Rename(FileName(i));
      if (!PollUntil([&] { return gOpens > opens; })) {
        state.SkipWithError("the register received no open");
        return;
      }
      const Clock::time_point opened{Clock::duration(gLastOpenAt.load())};
      ms.push_back(std::chrono::duration<double, std::milli>(opened - dropped).count());
      if (!intake->Done(FileName(i))) {
        state.SkipWithError("a receipt was not printed");
        return;
      }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["mean_ms"] = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  }
}

void BM_ReceiptsPerSecond(benchmark::State& state) {
  const TSlowDisk disk(static_cast<int>(state.range(1)), state.range(2) != 0);
  for (auto _ : state) {
    testsupport::TempDir root;
    const std::unique_ptr<benchintake::TIntake> intake = RunningIntake(state, root.path());
    if (!intake) return;
    for (int i = 0; i < kFiles; ++i) intake->Write(FileName(i), ReceiptText(i));
    const bool celdra = static_cast<TFamily>(state.range(0)) == fCeldra;
    const bool daisy = static_cast<TFamily>(state.range(0)) == fDaisy;
    if (celdra) testsupport::World().serial.clearFrames();
    if (daisy) DaisyEmulatorOf().clearLog();
    const bool datecsLine = static_cast<TFamily>(state.range(0)) == fDatecs && state.range(3) > 0;
    if (datecsLine) DatecsSerialEmulatorOf().withDevice([](testsupport::DatecsDevice& d) { d.clearRecords(); });
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFiles; ++i) intake->Rename(FileName(i));
    if (!PollUntil([&] { return fs::exists(intake->scan / "BonOK" / FileName(kFiles - 1)); })) {
      state.SkipWithError("the queue did not go through");
      return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int i = 0; i < kFiles; ++i)
      if (!fs::exists(intake->scan / "BonOK" / FileName(i))) {
        state.SkipWithError("a receipt was not printed");
        return;
      }
    state.counters["receipts_per_s"] = kFiles / seconds;
    if (celdra) {
      // What each receipt cost the line: framed commands and readiness pings.
      int frames = 0;
      int pings = 0;
      std::size_t bytes = 0;
      for (const testsupport::CeldraFrame& f : testsupport::World().serial.frames()) {
        frames += f.kind == testsupport::CeldraFrame::Kind::Frame;
        pings += f.kind == testsupport::CeldraFrame::Kind::Ping;
        bytes += f.raw.size() + f.answer.size();
      }
      state.counters["frames_per_receipt"] = static_cast<double>(frames) / kFiles;
      state.counters["pings_per_receipt"] = static_cast<double>(pings) / kFiles;
      state.counters["line_bytes_per_receipt"] = static_cast<double>(bytes) / kFiles;
    }
    if (datecsLine) {
      // What each receipt cost the line: frames and bytes both ways.
      int frames = 0;
      std::size_t bytes = 0;
      for (const testsupport::DatecsFrame& f : DatecsSerialEmulatorOf().frames()) {
        ++frames;
        bytes += static_cast<std::size_t>(f.raw.size() + f.answer.size());
      }
      state.counters["frames_per_receipt"] = static_cast<double>(frames) / kFiles;
      state.counters["line_bytes_per_receipt"] = static_cast<double>(bytes) / kFiles;
    }
    if (daisy) {
      // What each receipt cost the line: frames and bytes both ways.
      int frames = 0;
      std::size_t bytes = 0;
      for (const testsupport::DaisyFrame& f : DaisyEmulatorOf().log()) {
        frames += f.kind == testsupport::DaisyFrame::Kind::Frame;
        bytes += f.raw.size() + f.answer.size();
      }
      state.counters["frames_per_receipt"] = static_cast<double>(frames) / kFiles;
      state.counters["line_bytes_per_receipt"] = static_cast<double>(bytes) / kFiles;
    }
  }
}

// Family (0 Celdra, 1 Datecs, 2 Daisy), added milliseconds a flush, one
// flush at a time, the line's speed and the sales of a receipt; the Celdra
// register also on a line held to 115200 baud, with one sale and five, and
// the Datecs register with one.
void Cases(benchmark::internal::Benchmark* ABenchmark) {
  for (const int family : {fCeldra, fDatecs})
    for (const auto& [ms, oneAtATime] : {std::pair{0, 0}, std::pair{10, 0}, std::pair{10, 1}})
      ABenchmark->Args({family, ms, oneAtATime, 0, 1});
  for (const int sales : {1, 5}) ABenchmark->Args({fCeldra, 0, 0, 115200, sales});
  ABenchmark->Args({fDatecs, 0, 0, 115200, 1});
  ABenchmark->ArgNames({"datecs", "flush_ms", "one_at_a_time", "baud", "sales"});
}

// The cases above and the Daisy register's, its line at once and held to
// 115200 baud (its emulator tells no open, so only receipts a second).
void ReceiptCases(benchmark::internal::Benchmark* ABenchmark) {
  Cases(ABenchmark);
  for (const int baud : {0, 115200}) ABenchmark->Args({fDaisy, 0, 0, baud, 1});
}
// The Celdra register alone, without the intake: 100 receipt files printed
// one after another straight through the device object, on a line held to
// the first argument's speed, with the second argument's sales each: what
// the device object, the library and the line cost a receipt.
void BM_CeldraDeviceReceiptsPerSecond(benchmark::State& state) {
  const IFiscalDevicePtr device = CeldraRegister();
  if (!device) {
    state.SkipWithError("the register cannot be reached");
    return;
  }
  testsupport::World().serial.setLineSpeed(static_cast<int>(state.range(0)));
  gSales = static_cast<int>(state.range(1));
  testsupport::TempDir folder;
  for (auto _ : state) {
    for (int i = 0; i < kFiles; ++i) benchintake::WriteFile(folder.path() / FileName(i), ReceiptText(i));
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFiles; ++i) {
      TFiscalReceiptProcessInfo info;
      if (!device->ProcessReceiptFile(PathText(folder.path() / FileName(i)), info).Success || !info.FiscalPrinted) {
        state.SkipWithError("a receipt was not printed");
        return;
      }
    }
    state.counters["receipts_per_s"] = kFiles / std::chrono::duration<double>(Clock::now() - start).count();
  }
}

BENCHMARK(BM_DropToOpen)->Apply(Cases)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptsPerSecond)->Apply(ReceiptCases)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CeldraDeviceReceiptsPerSecond)
    ->ArgsProduct({{0, 115200}, {1, 5}})
    ->ArgNames({"baud", "sales"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
