// Emulated Datecs registers on loopback TCP, one per serial number given,
// for running the program by hand against them:
//
//   datecs_runner DT000417 DT888888
//
// prints one line "<serial> 127.0.0.1:<port> <pty path>" per register, then
// one line per receipt opened (48) or closed (56) on a register, until it is
// ended (SIGINT, SIGTERM). Lines read on standard input change a register:
// "nopaper <serial>" ends its paper, "paper <serial>" puts paper back.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/datecs_emulator.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void Stop(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SERIAL [SERIAL...]\n", argv[0]);
    return 2;
  }
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  std::vector<std::unique_ptr<testsupport::DatecsEmulator>> registers;
  std::vector<QString> serials;
  for (int i = 1; i < argc; ++i) {
    auto emulator = std::make_unique<testsupport::DatecsEmulator>();
    const QString serial = QString::fromLocal8Bit(argv[i]);
    emulator->withDevice([&](auto& d) { d.state().serialNumber = serial; });
    std::printf("%s 127.0.0.1:%u %s\n", argv[i], static_cast<unsigned>(emulator->tcpPort()),
                emulator->portPath().c_str());
    registers.push_back(std::move(emulator));
    serials.push_back(serial);
  }
  std::fflush(stdout);
  // Commands from standard input, on a thread of their own (it may stay
  // blocked in the read when the runner ends).
  std::thread([&registers, &serials] {
    std::string command, serial;
    while (std::cin >> command >> serial) {
      for (size_t i = 0; i < registers.size(); ++i) {
        if (serials[i] != QString::fromStdString(serial)) continue;
        const bool noPaper = command == "nopaper";
        registers[i]->withDevice([&](auto& d) { d.state().endOfPaper = noPaper; });
        std::printf("%s: %s\n", serial.c_str(), noPaper ? "out of paper" : "paper back");
        std::fflush(stdout);
      }
    }
  }).detach();
  std::map<std::pair<size_t, int>, int> seen;
  while (!g_stop) {
    for (size_t i = 0; i < registers.size(); ++i) {
      for (const int cmd : {48, 56}) {
        const int count = registers[i]->executions(cmd);
        int& last = seen[{i, cmd}];
        if (count == last) continue;
        last = count;
        std::printf("%s: %s %d\n", serials[i].toLocal8Bit().constData(),
                    cmd == 48 ? "receipts opened" : "receipts closed", count);
        std::fflush(stdout);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return 0;
}
