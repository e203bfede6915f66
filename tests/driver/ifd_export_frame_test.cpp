// The common frame of the IFD exports, run in-process with operations of the
// test's own, against the device emulator on a pseudo-terminal. The frame
// uses the process-wide device object, made at its first use with the
// settings then in force, so every test runs in a process of its own.
#include "driver/link/ifd_export_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "driver/include/celdra.h"
#include "driver/link/cfg.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraEmulator;
using testsupport::CeldraFrame;
using testsupport::RunInOwnProcess;

const std::string kBusy = "Comanda nu a putut fi executata! Alta operatiune rula in paralel";

// Points the library at the emulator, with short pauses. The device here
// always answers, at once: the read time-outs are patient, so that a loaded
// machine never makes a late answer look like silence.
void UseEmulator(const CeldraEmulator& emulator) {
  IRC48(0);
  IRC53(emulator.portPath().c_str());
  IRC55(10000);  // pings
  IRC57(10000);  // other answers
  IRC60(1);      // 1 ms between pings
}

std::size_t CountFrames(const CeldraEmulator& emulator, CeldraFrame::Kind kind, std::uint8_t cmd = 0) {
  std::size_t n = 0;
  for (const auto& f : emulator.frames())
    if (f.kind == kind && (kind != CeldraFrame::Kind::Frame || f.cmd == cmd)) ++n;
  return n;
}

// Sends command '8' (close receipt) and reports the result.
bool SendClose(FiscalDevice& device) {
  auto command = device.NewCommand(L'8', MESSAGE_ACK);
  command << L"CloseReceipt";
  return device.SendCommand(command);
}

TEST(IfdExportFrame, SuccessGivesSuccesAndFreesTheFlag) {
  EXPECT_TRUE(RunInOwnProcess([] {
    CeldraEmulator emulator;
    UseEmulator(emulator);
    emulator.setHandler('8', [](const CeldraFrame&, auto&) { return testsupport::Reply::Ack(); });
    const char* message = "untouched";
    EXPECT_TRUE(executeFiscalOperation<"TEST1">(SendClose, &message));
    EXPECT_STREQ(message, "Succes");
    // Readiness wait first: one ping, then the command.
    const auto frames = emulator.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, CeldraFrame::Kind::Ping);
    EXPECT_EQ(frames[1].cmd, '8');
    EXPECT_FALSE(Singleton<FiscalDevice>::instance().isBusy());
    // A null message pointer is allowed.
    EXPECT_TRUE(executeFiscalOperation<"TEST1">(SendClose, nullptr));
  }));
}

TEST(IfdExportFrame, FailedCommandGivesTheDeviceText) {
  EXPECT_TRUE(RunInOwnProcess([] {
    CeldraEmulator emulator;
    UseEmulator(emulator);
    // No handler: the device answers ACK "01" (invalid command).
    const char* message = nullptr;
    EXPECT_FALSE(executeFiscalOperation<"TEST2">(SendClose, &message));
    const std::string text = message;  // a second look at the device text replaces it
    FiscalDevice& device = Singleton<FiscalDevice>::instance();
    EXPECT_EQ(text, device.getExceptionString());
    EXPECT_EQ(text.rfind("Eroare raportata de catre casa de marcat", 0), 0u) << text;
    EXPECT_FALSE(device.isBusy());
    // An own error text set by the operation is what the caller reads.
    EXPECT_FALSE(executeFiscalOperation<"TEST2">(
        [](FiscalDevice& d) {
          d.ReportError("Departament invalid.");
          return false;
        },
        &message));
    EXPECT_STREQ(message, "Departament invalid.");
  }));
}

TEST(IfdExportFrame, ExceptionsGiveTheirTextsAndFreeTheFlag) {
  EXPECT_TRUE(RunInOwnProcess([] {
    CeldraEmulator emulator;
    UseEmulator(emulator);
    emulator.setHandler('8', [](const CeldraFrame&, auto&) { return testsupport::Reply::Ack(); });
    FiscalDevice& device = Singleton<FiscalDevice>::instance();
    const char* message = nullptr;

    EXPECT_FALSE(executeFiscalOperation<"IFD62">([](FiscalDevice&) -> bool { throw std::invalid_argument("stod"); },
                                                 &message));
    EXPECT_EQ(std::string(message), "Exceptie la executia functiei: IFD62\r\nstod");
    EXPECT_FALSE(device.isBusy());

    EXPECT_FALSE(executeFiscalOperation<"IFD62">([](FiscalDevice&) -> bool { throw 42; }, &message));
    EXPECT_EQ(std::string(message), "Exceptie necunoscuta la executia functiei: IFD62");
    EXPECT_FALSE(device.isBusy());

    // The next call runs normally.
    EXPECT_TRUE(executeFiscalOperation<"IFD62">(SendClose, &message));
    EXPECT_STREQ(message, "Succes");
  }));
}

TEST(IfdExportFrame, ExceptionTextLastsUntilTheSameExportsNextException) {
  EXPECT_TRUE(RunInOwnProcess([] {
    CeldraEmulator emulator;
    UseEmulator(emulator);
    emulator.setHandler('8', [](const CeldraFrame&, auto&) { return testsupport::Reply::Ack(); });
    const char* first = nullptr;
    EXPECT_FALSE(executeFiscalOperation<"IFD60">([](FiscalDevice&) -> bool { throw std::runtime_error("unu"); },
                                                 &first));
    const std::string firstCopy = first;
    const char* other = nullptr;
    // A success of the same export and an exception of another export leave it.
    EXPECT_TRUE(executeFiscalOperation<"IFD60">(SendClose, &other));
    EXPECT_FALSE(executeFiscalOperation<"IFD61">([](FiscalDevice&) -> bool { throw std::runtime_error("x"); },
                                                 &other));
    EXPECT_EQ(std::string(first), firstCopy);
    EXPECT_EQ(std::string(other), "Exceptie la executia functiei: IFD61\r\nx");
    // The same export's next exception replaces it.
    const char* second = nullptr;
    EXPECT_FALSE(executeFiscalOperation<"IFD60">([](FiscalDevice&) -> bool { throw std::runtime_error("doi"); },
                                                 &second));
    EXPECT_EQ(std::string(second), "Exceptie la executia functiei: IFD60\r\ndoi");
  }));
}

TEST(IfdExportFrame, FailedReadinessWaitRunsNothing) {
  EXPECT_TRUE(RunInOwnProcess([] {
    CeldraEmulator emulator;
    UseEmulator(emulator);
    emulator.setPingStatus('B');  // out of paper
    bool ran = false;
    const char* message = nullptr;
    EXPECT_FALSE(executeFiscalOperation<"TEST3">(
        [&](FiscalDevice& d) {
          ran = true;
          return SendClose(d);
        },
        &message));
    EXPECT_FALSE(ran);
    EXPECT_STREQ(message, "Casa de marcat nu mai are hartie!\r\n");
    EXPECT_EQ(CountFrames(emulator, CeldraFrame::Kind::Ping), 1u);
    EXPECT_EQ(CountFrames(emulator, CeldraFrame::Kind::Frame, '8'), 0u);
    EXPECT_FALSE(Singleton<FiscalDevice>::instance().isBusy());
  }));
}

TEST(IfdExportFrame, SecondOperationIsRefusedAtOnceAndSendsNothing) {
  EXPECT_TRUE(RunInOwnProcess([] {
    CeldraEmulator emulator;
    UseEmulator(emulator);
    IRC61(1000000);              // busy answers never end the wait here
    emulator.setPingStatus('A');  // busy: the first caller stays in its wait
    emulator.setHandler('8', [](const CeldraFrame&, auto&) { return testsupport::Reply::Ack(); });

    std::atomic<int> runs{0};
    auto operation = [&](FiscalDevice& d) {
      ++runs;
      return SendClose(d);
    };
    const char* firstMessage = nullptr;
    auto first = std::async(std::launch::async, [&] { return executeFiscalOperation<"TEST4">(operation, &firstMessage); });
    ASSERT_TRUE(emulator.waitForFrames(1));  // the first caller is pinging

    const char* secondMessage = nullptr;
    EXPECT_FALSE(executeFiscalOperation<"TEST4">(operation, &secondMessage));
    EXPECT_EQ(std::string(secondMessage), kBusy);
    // Another "export" is refused the same way.
    EXPECT_FALSE(executeFiscalOperation<"TEST5">(operation, &secondMessage));
    EXPECT_EQ(std::string(secondMessage), kBusy);
    EXPECT_EQ(runs.load(), 0);

    emulator.setPingStatus('@');
    EXPECT_TRUE(first.get());
    EXPECT_STREQ(firstMessage, "Succes");
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(CountFrames(emulator, CeldraFrame::Kind::Frame, '8'), 1u);
    EXPECT_FALSE(Singleton<FiscalDevice>::instance().isBusy());
  }));
}

TEST(IfdExportFrame, FailureToMakeTheDeviceObjectIsReportedAndRetried) {
  EXPECT_TRUE(RunInOwnProcess([] {
    CeldraEmulator emulator;
    UseEmulator(emulator);
    emulator.setHandler('8', [](const CeldraFrame&, auto&) { return testsupport::Reply::Ack(); });
    IRC48(7);  // a connection type without channel
    const char* message = nullptr;
    EXPECT_FALSE(executeFiscalOperation<"IFD33">(SendClose, &message));
    EXPECT_EQ(std::string(message),
              "Exceptie la executia functiei: IFD33\r\nMod ce comunicare cu casa de marcat, nedefinit!");
    EXPECT_TRUE(emulator.frames().empty());
    // The next call makes the object again, with the settings now in force.
    IRC48(0);
    EXPECT_TRUE(executeFiscalOperation<"IFD33">(SendClose, &message));
    EXPECT_STREQ(message, "Succes");
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
