// The Datecs driver's own overhead: a request composed and its answer
// checked, per second, in memory; and one ExecuteCommand round trip against
// the device emulator, which answers at once, over its pseudo-terminal and
// over loopback TCP.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/devices/datecs/datecs_fiscal_device.h"
#include "app/devices/datecs/datecs_protocol.h"
#include "tests/support/datecs_emulator.h"

namespace {

namespace enc = testsupport::datecs;

void BM_ComposeAndParse(benchmark::State& state) {
  TDatecsProtocol protocol;
  const QStringList params = {QStringLiteral("Paine alba"), QStringLiteral("1"), QStringLiteral("4.50"),
                              QStringLiteral("1.000")};
  const QByteArray status(8, '\0');
  SetDatecsSeq(40);
  const QByteArray answer =
      enc::EncodeAnswer(40, 49, QStringLiteral("0"), {QStringLiteral("12"), QStringLiteral("4.50")}, status).chopped(1);
  for (auto _ : state) {
    const QByteArray frame = protocol.ComposeCommand(49, params);
    TDatecsAnswer parsed;
    QString error;
    if (!protocol.ParseAnswer(49, frame, answer, parsed, error)) state.SkipWithError("answer refused");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeAndParse);

void BM_ExecuteCommand(benchmark::State& state) {
  testsupport::DatecsEmulator emu;
  TFiscalConnectionSettings settings;
  if (state.range(0) == 0) {
    settings.ConnectionKind = TFiscalConnectionKind::fckSerial;
    settings.PortName = QString::fromStdString(emu.portPath());
  } else {
    settings.ConnectionKind = TFiscalConnectionKind::fckTcpIp;
    settings.Host = QStringLiteral("127.0.0.1");
    settings.TcpPort = emu.tcpPort();
  }
  auto device = std::make_unique<TDatecsFiscalDevice>();
  if (!device->Connect(settings).Success) {
    state.SkipWithError("no connection");
    return;
  }
  for (auto _ : state) {
    TDatecsAnswer answer;
    if (!device->ExecuteCommand(62, {}, answer).Success) state.SkipWithError("command failed");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == 0 ? "pseudo-terminal" : "loopback TCP");
}
BENCHMARK(BM_ExecuteCommand)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
