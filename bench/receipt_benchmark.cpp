// The library's own overhead per receipt line: a 100-line receipt (99 sales
// and a payment) printed through the receipt processor's IRP5 on a device
// model that answers every command at once in memory (no port, no thread).
// What is measured is decoding, validation, the automatic commands, the
// readiness pings and the link framing of every command.
#include <benchmark/benchmark.h>

#include <string>

#include "driver/receipts/command_decoder.h"
#include "driver/receipts/receipt_processor.h"
#include "tests/receipts/device_seam.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/celdra_emulator_registers.h"

namespace {

std::string HundredLines() {
  std::string text;
  for (int i = 1; i <= 99; ++i) text += "S^ARTICOL " + std::to_string(i) + "^100^1000^buc^A^1\r\n";
  text += "P^1^9900\r\n";
  return text;
}

void BM_HundredLineReceiptThroughIrp5(benchmark::State& state) {
  testreceipts::ModelDevice device;
  testsupport::InstallRegisterHandlers(device.model);
  testsupport::AddFiscalReceiptCommands(device.model);
  CommandDecoder decoder;
  ReceiptProcessor processor(nullptr, device.device, decoder, u"");
  const std::string text = HundredLines();
  for (auto _ : state) {
    const char* error = nullptr;
    const char* lastCommand = nullptr;
    const char* lastCommandHex = nullptr;
    const char* information = nullptr;
    if (!processor.IRP5(text.c_str(), &error, &lastCommand, &lastCommandHex, &information)) {
      state.SkipWithError(error);
      break;
    }
    device.model.clearFrames();
  }
  state.SetItemsProcessed(state.iterations() * 100);
  state.counters["lines"] = benchmark::Counter(static_cast<double>(state.iterations()) * 100,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HundredLineReceiptThroughIrp5)->Unit(benchmark::kMicrosecond);

}  // namespace
