// The link engine's own overhead: frames built and answers parsed per second
// over an in-memory channel that answers at once, and one command's round
// trip through the serial channel against the device emulator on a
// pseudo-terminal.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

#include "driver/link/cfg.h"
#include "driver/link/command_engine.h"
#include "driver/link/serial_channel.h"
#include "tests/support/celdra_emulator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace enc = testsupport::celdra;

// Answers every frame at once with the answer prepared for its NBL.
class InstantChannel final : public ICommChannel {
 public:
  explicit InstantChannel(const std::function<Bytes(std::uint8_t nbl)>& makeAnswer) {
    for (int nbl = 0x20; nbl <= 0x9F; ++nbl) answers_[nbl] = makeAnswer(static_cast<std::uint8_t>(nbl));
  }
  bool connect() override { return true; }
  void disconnect() override {}
  bool setResponseTimeout(OptionMessageType) override { return true; }
  bool flushBuffer() override { return true; }
  bool write(const std::uint8_t* data, std::size_t count) override {
    current_ = count > 2 ? &answers_[data[2]] : nullptr;
    pos_ = 0;
    return true;
  }
  bool read(std::uint8_t* data, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i)
      if (!readByte(data[i])) return false;
    return true;
  }
  bool readByte(std::uint8_t& byte) override {
    if (current_ == nullptr || pos_ >= current_->size()) return false;
    byte = (*current_)[pos_++];
    return true;
  }
  bool isAvailable() override { return true; }
  std::string getLastError() const override { return {}; }
  void clearErrors() override {}
  std::string getReadError() const override { return {}; }

 private:
  std::array<Bytes, 256> answers_;
  const Bytes* current_ = nullptr;
  std::size_t pos_ = 0;
};

void RunInMemory(benchmark::State& state, const std::wstring& text,
                 const std::function<Bytes(std::uint8_t)>& makeAnswer) {
  CommandEngine engine(std::make_unique<DeviceCommunicator>(std::make_unique<InstantChannel>(makeAnswer)));
  ReplyFields fields;
  for (auto _ : state) {
    const wchar_t* command = text.c_str();
    if (engine.sendCommandToDevice(command, fields) != 0) {
      state.SkipWithError(engine.getExceptionString());
      break;
    }
    benchmark::DoNotOptimize(fields.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FrameAndAck(benchmark::State& state) {
  RunInMemory(state, L"a2*&1;2;", [](std::uint8_t nbl) { return enc::EncodeAck(nbl, '0', '0'); });
}
BENCHMARK(BM_FrameAndAck);

void BM_LargestFrameAndAck(benchmark::State& state) {
  RunInMemory(state, L"a2*&" + std::wstring(220, L'x'), [](std::uint8_t nbl) { return enc::EncodeAck(nbl, '0', '0'); });
}
BENCHMARK(BM_LargestFrameAndAck);

void BM_FrameAndDataFields(benchmark::State& state) {
  RunInMemory(state, L"a3", [](std::uint8_t nbl) {
    return enc::EncodeFrame(nbl, 'a', "0;1234.50;12;ABCDEFGH;20240131;1;2;3;4;5;");
  });
}
BENCHMARK(BM_FrameAndDataFields);

void BM_FrameAndMultiPart(benchmark::State& state) {
  RunInMemory(state, L"y4", [](std::uint8_t nbl) {
    Bytes out;
    for (const char* part : {"linia unu", "linia doi", "linia trei", "@;"}) {
      Bytes m = enc::EncodeFrame(nbl, 'y', part);
      out.insert(out.end(), m.begin(), m.end());
    }
    return out;
  });
}
BENCHMARK(BM_FrameAndMultiPart);

void BM_FrameAndBinaryBlock(benchmark::State& state) {
  const Bytes content(static_cast<std::size_t>(state.range(0)), 0x5A);
  RunInMemory(state, L"|5", [&](std::uint8_t nbl) {
    Bytes block = enc::EncodeDerBlock(content);
    Bytes out = enc::EncodeBinaryHeader(nbl, '|', std::to_string(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    return out;
  });
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameAndBinaryBlock)->Arg(1024)->Arg(65535);

// Frames built only: simulation sends nothing.
void BM_FrameBuiltInSimulation(benchmark::State& state) {
  CFG::IS_SIMULATION.set(1);
  CommandEngine engine(std::make_unique<DeviceCommunicator>(
      std::make_unique<InstantChannel>([](std::uint8_t) { return Bytes{}; })));
  ReplyFields fields;
  const std::wstring text = L"a2*&" + std::wstring(100, L'x');
  for (auto _ : state) {
    const wchar_t* command = text.c_str();
    benchmark::DoNotOptimize(engine.sendCommandToDevice(command, fields));
  }
  state.SetItemsProcessed(state.iterations());
  CFG::IS_SIMULATION.set(0);
}
BENCHMARK(BM_FrameBuiltInSimulation);

// One command through the serial channel and the emulator, which answers
// at once.
void RunOverEmulator(benchmark::State& state, const std::wstring& text) {
  testsupport::CeldraEmulator emulator;
  emulator.setDefaultReply(testsupport::Reply::Ack());
  CFG::SetText(CFG::SERIAL_PORT, emulator.portPath().c_str());
  CommandEngine engine(std::make_unique<DeviceCommunicator>(std::make_unique<SerialChannel>()));
  ReplyFields fields;
  for (auto _ : state) {
    const wchar_t* command = text.c_str();
    if (engine.sendCommandToDevice(command, fields) != 0) {
      state.SkipWithError(engine.getExceptionString());
      break;
    }
    // The emulator keeps every message it saw; keep that list short.
    if ((state.iterations() & 1023) == 0) {
      state.PauseTiming();
      emulator.clearFrames();
      state.ResumeTiming();
    }
  }
  engine.disconnectDevice();
  state.SetItemsProcessed(state.iterations());
}

void BM_RoundTripAckOverEmulator(benchmark::State& state) { RunOverEmulator(state, L"a2*&1;2;"); }
BENCHMARK(BM_RoundTripAckOverEmulator)->UseRealTime();

void BM_RoundTripPingOverEmulator(benchmark::State& state) { RunOverEmulator(state, L"\x09" L"1"); }
BENCHMARK(BM_RoundTripPingOverEmulator)->UseRealTime();

}  // namespace
