// What a lost close costs the queue on a Celdra register, by how the
// register answers the journal selection the program reads the first
// receipt after the send from: with the document's lines, with a bare
// acknowledgement and nothing more, with nothing selected at once, or not
// at all (while it answers everything else). The
// folder-scan thread as the program runs it (its own waits), the real
// post-processing, the Celdra device object and the built driver library
// with the program's connection set-up (ordinary answers 10 s, multi-part
// answers 20 s) over the device emulator on a pseudo-terminal.
//
// Each file's close is carried out and its answer never comes; in the
// second case the cashier also rings a receipt while the program waits for
// that answer (two receipts more since the send). The time runs from the
// file's rename into the scan folder until it is answered (moved out of
// the folder); reported as mean_s and max_s over the files, with how many
// were answered printed.
#include <benchmark/benchmark.h>

#include "app/devices/celdra/celdra_cash_register.h"
#include "app/devices/celdra/fiscal_device_celdra.h"
#include "app/foundation/u_criticals.h"
#include "app/services/intake/folder_scan_thread.h"
#include "bench/quiet_sinks.h"
#include "app/services/intake/receipt_post_processor.h"
#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/support/celdra_journal.h"
#include "tests/support/celdra_receipt_journal.h"
#include "tests/support/temp_dir.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::CeldraDeviceState;
using testsupport::CeldraFrame;
using testsupport::Reply;

constexpr int kFiles = 3;
constexpr std::uint32_t kIntervalMs = 500;  // as the main window passes it


QString PathText(const fs::path& APath) { return QString::fromStdString(APath.string()); }

void ResetProgramFolder() {
  const fs::path prog = testsupport::World().folder.path();
  for (const char* name : {"bonuri_trimise.txt", "bonuri_trimise.txt.tmp", "Raspuns", "Istoric",
                           "BonuriPreluate", "settings.ini"})
    fs::remove_all(prog / name);
}

enum class TJournal { Served, BareAck, NothingSelected, NeverAnswered };

// The register's answer to every journal selection read.
void SetJournal(testsupport::CeldraEmulator& AEmulator, TJournal AJournal) {
  testsupport::InstallJournalHandlers(AEmulator);
  if (AJournal == TJournal::Served) return;
  const testsupport::CeldraHandler served = AEmulator.withDevice([](testsupport::CeldraDevice& d) {
    return d.handler('|');
  });
  AEmulator.setHandler('|', [served, AJournal](const CeldraFrame& f, CeldraDeviceState& s) {
    if (f.data.rfind("j0;X;", 0) != 0) return served(f, s);
    switch (AJournal) {
      case TJournal::BareAck:
        return Reply::Ack();
      case TJournal::NothingSelected:
        return Reply::MultiPart({}, true);
      default:
        return Reply::Silence();
    }
  });
}

void BM_LostClose(benchmark::State& state) {
  const auto journal = static_cast<TJournal>(state.range(0));
  const bool cashierRings = state.range(1) != 0;
  testsupport::CeldraLibraryWorld& world = testsupport::World();
  ResetProgramFolder();
  testsupport::AddFiscalReceiptCommands(world.serial);
  SetJournal(world.serial, journal);
  // The close is carried out; its answer never comes.
  world.serial.setHandler('8', [cashierRings](const CeldraFrame&, CeldraDeviceState& s) {
    if (!s.fiscalReceiptOpen || !s.paymentStarted) return Reply::Ack('0', '2');
    testsupport::CloseFiscalReceipt(s, false);
    if (cashierRings) testsupport::RingReceiptAtTheTill(s, {{"CEAI", "3.00"}});
    return Reply::Silence();
  });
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
    const fs::path scan = root.path() / "Bonuri";
    fs::create_directories(scan);
    TCashRegisterLock lock;
    auto history = std::make_shared<TQuietHistory>();
    auto toasts = std::make_shared<TQuietToasts>();
    auto post = std::make_shared<TReceiptPostProcessor>(PathText(scan), PathText(world.folder.path()), device,
                                                        history, toasts);
    post->SetFiscalNetFolderSource([] { return QString(); });
    auto thread = std::make_unique<TFolderScanThread>(&lock, device, kIntervalMs, PathText(scan), history,
                                                      TFolderScanServices{post, toasts, nullptr, nullptr});
    thread->Start();
    std::vector<double> seconds;
    int printed = 0;
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "bon%03d.txt", i);
      const fs::path temporary = scan / (std::string(name) + ".tmp");
      {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "S^Cafea" << i << "^500^1000^buc^A^1\r\nP^1^500\r\n";
      }
      const Clock::time_point dropped = Clock::now();
      fs::rename(temporary, scan / name);
      const Clock::time_point end = dropped + std::chrono::minutes(3);
      while (!fs::exists(scan / "BonOK" / name) && !fs::exists(scan / "BonERR" / name) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (Clock::now() >= end) {
        state.SkipWithError("a file was not answered");
        return;
      }
      seconds.push_back(std::chrono::duration<double>(Clock::now() - dropped).count());
      if (fs::exists(scan / "BonOK" / name)) ++printed;
    }
    thread.reset();
    double sum = 0;
    for (double s : seconds) sum += s;
    state.counters["mean_s"] = sum / static_cast<double>(seconds.size());
    state.counters["max_s"] = *std::max_element(seconds.begin(), seconds.end());
    state.counters["printed"] = printed;
  }
  testsupport::InstallJournalHandlers(world.serial);
  testsupport::AddFiscalReceiptCommands(world.serial);
}
// Journal: 0 served, 1 bare acknowledgement, 2 nothing selected, 3 never
// answered; the cashier rings a receipt during the lost answer: 0 no, 1
// yes.
BENCHMARK(BM_LostClose)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"journal", "cashier"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
