// The frame of the IFD exports as a host meets it, through IFD80 and IFD85
// of the built libraries (loaded with dlopen) against the device emulator.
// The device object is made once per process, so each test runs in a
// process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <string>

#include "tests/driver/celdra_library.h"
#include "tests/driver/emulator_frames.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraEmulator;
using testsupport::CeldraFrame;
using testsupport::CeldraLibrary;
using testsupport::RunInOwnProcess;
using testdriver::OpenDescriptors;

using IntSetter = void(std::int32_t);
using NarrowSetter = std::int32_t(const char*);
using NoArgExport = bool(const char**);

const std::string kBusy = "Comanda nu a putut fi executata! Alta operatiune rula in paralel";
const std::string kNoAnswer = "Nu se poate comunica cu casa de marcat. Verificati daca este in REG OPER!";

const char* const kPaths[] = {CELDRA_LIBRARY_PATH, CELDRA32_LIBRARY_PATH};

// The ping time-out for a device that answers: the answer comes at once, so
// this costs nothing, while a loaded machine may take far longer than a few
// hundred milliseconds to run the emulator's thread.
constexpr int kAnsweredPingMs = 10000;
// For a link whose pings go unanswered and later ones are answered: an
// answer never comes after it, and each silent ping costs this much.
constexpr int kMixedPingMs = 2000;

// Points the library at the emulator, with short pauses and the given ping
// time-out.
void UseEmulator(const CeldraLibrary& lib, const CeldraEmulator& emulator, int pingMs = kAnsweredPingMs) {
  lib.function<IntSetter>("IRC48")(0);
  lib.function<NarrowSetter>("IRC53")(emulator.portPath().c_str());
  lib.function<IntSetter>("IRC55")(pingMs);  // an unanswered ping ends after this
  lib.function<IntSetter>("IRC60")(1);    // 1 ms between pings
  lib.function<IntSetter>("IRC62")(3);    // three unanswered pings end the wait
}

std::size_t Pings(const CeldraEmulator& emulator) {
  std::size_t n = 0;
  for (const auto& f : emulator.frames()) n += f.kind == CeldraFrame::Kind::Ping;
  return n;
}

TEST(IfdLinkExports, ProbeRunsOnePingAfterTheReadinessWait) {
  for (const char* path : kPaths) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(RunInOwnProcess([&] {
      CeldraLibrary lib(path);
      ASSERT_TRUE(lib.loaded()) << ::dlerror();
      CeldraEmulator emulator;
      UseEmulator(lib, emulator);
      auto* ifd85 = lib.function<NoArgExport>("IFD85");
      const char* message = nullptr;
      EXPECT_TRUE(ifd85(&message));
      EXPECT_EQ(std::string(message), "Succes");
      EXPECT_EQ(Pings(emulator), 2u);
      EXPECT_EQ(emulator.frames().size(), 2u);

      // The wait passes; the probe's own ping finds the device without paper.
      emulator.clearFrames();
      emulator.queuePingStatus('@');
      emulator.queuePingStatus('B');
      EXPECT_FALSE(ifd85(&message));
      EXPECT_EQ(std::string(message), "Casa de marcat nu mai are hartie!\r\n");
      EXPECT_EQ(Pings(emulator), 2u);
    }));
  }
}

TEST(IfdLinkExports, ProbeWhosePingGoesUnansweredBlamesTheDeviceNotAnotherProgram) {
  for (const char* path : kPaths) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(RunInOwnProcess([&] {
      CeldraLibrary lib(path);
      ASSERT_TRUE(lib.loaded()) << ::dlerror();
      CeldraEmulator emulator;
      UseEmulator(lib, emulator, kMixedPingMs);
      const int own = OpenDescriptors(emulator.portPath());
      auto* ifd85 = lib.function<NoArgExport>("IFD85");

      // The wait's ping is answered, the probe's own is not: this process
      // holds the port, which is no other program's doing.
      emulator.queuePingStatus('@');
      emulator.setPingStatus(std::nullopt);
      const char* message = nullptr;
      EXPECT_FALSE(ifd85(&message));
      EXPECT_EQ(std::string(message), kNoAnswer);
      // The wait's ping and the probe's own; a loaded machine can make the
      // wait's answer late, and the wait then pings once more.
      EXPECT_GE(Pings(emulator), 2u);
      EXPECT_EQ(OpenDescriptors(emulator.portPath()), own + 1);  // the probe leaves the link open

      // The device answers again: the same link serves the next probe.
      emulator.setPingStatus('@');
      EXPECT_TRUE(ifd85(&message));
      EXPECT_EQ(std::string(message), "Succes");
    }));
  }
}

TEST(IfdLinkExports, CloseLinkWaitsForReadinessFirst) {
  EXPECT_TRUE(RunInOwnProcess([] {
    CeldraLibrary lib(CELDRA_LIBRARY_PATH);
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    CeldraEmulator emulator;
    UseEmulator(lib, emulator);
    auto* ifd80 = lib.function<NoArgExport>("IFD80");
    auto* ifd85 = lib.function<NoArgExport>("IFD85");
    const int own = OpenDescriptors(emulator.portPath());
    const char* message = nullptr;

    // Not open yet: the wait opens the link and pings, then IFD80 closes it.
    EXPECT_TRUE(ifd80(&message));
    EXPECT_EQ(std::string(message), "Succes");
    EXPECT_EQ(Pings(emulator), 1u);
    EXPECT_EQ(OpenDescriptors(emulator.portPath()), own);

    // The next command opens it again and it stays open.
    EXPECT_TRUE(ifd85(&message));
    EXPECT_EQ(OpenDescriptors(emulator.portPath()), own + 1);

    // A wait that fails on a status byte leaves the link open and IFD80 is
    // not run.
    emulator.setPingStatus('D');
    EXPECT_FALSE(ifd80(&message));
    EXPECT_EQ(std::string(message), "Casa de marcat este supraincalzita!\r\n");
    EXPECT_EQ(OpenDescriptors(emulator.portPath()), own + 1);
  }));
}

TEST(IfdLinkExports, SilentDeviceEndsTheWaitAndSendsNoCommand) {
  EXPECT_TRUE(RunInOwnProcess([] {
    CeldraLibrary lib(CELDRA32_LIBRARY_PATH);
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    CeldraEmulator emulator;
    UseEmulator(lib, emulator, kMixedPingMs);
    emulator.setPingStatus(std::nullopt);
    const char* message = nullptr;
    EXPECT_FALSE(lib.function<NoArgExport>("_IFD85")(&message));
    EXPECT_EQ(std::string(message), kNoAnswer);
    // Three unanswered pings of the wait; the probe's own ping never goes.
    // The last may still be on its way to the emulator's thread.
    EXPECT_TRUE(emulator.waitForFrames(3, std::chrono::seconds(20)));
    EXPECT_EQ(Pings(emulator), 3u);
    EXPECT_EQ(emulator.frames().size(), 3u);
    // The flag is free: the device answers again and the next call runs.
    emulator.setPingStatus('@');
    EXPECT_TRUE(lib.function<NoArgExport>("IFD85")(&message));
  }));
}

TEST(IfdLinkExports, CallDuringAnotherExportsReadinessWaitIsRefused) {
  EXPECT_TRUE(RunInOwnProcess([] {
    CeldraLibrary lib(CELDRA_LIBRARY_PATH);
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    CeldraEmulator emulator;
    UseEmulator(lib, emulator);
    lib.function<IntSetter>("IRC61")(1000000);  // busy answers never end the wait here
    emulator.setPingStatus('A');
    auto* ifd80 = lib.function<NoArgExport>("IFD80");
    auto* ifd85 = lib.function<NoArgExport>("IFD85");

    const char* waitingMessage = nullptr;
    auto waiting = std::async(std::launch::async, [&] { return ifd80(&waitingMessage); });
    ASSERT_TRUE(emulator.waitForFrames(1));  // IFD80 is pinging

    const char* message = nullptr;
    EXPECT_FALSE(ifd85(&message));
    EXPECT_EQ(std::string(message), kBusy);
    EXPECT_FALSE(ifd80(&message));
    EXPECT_EQ(std::string(message), kBusy);
    // The refused calls are back while IFD80 still waits for a ready answer.
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    emulator.setPingStatus('@');
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(std::string(waitingMessage), "Succes");
    // Free again.
    EXPECT_TRUE(ifd85(&message));
    EXPECT_EQ(std::string(message), "Succes");
  }));
}

TEST(IfdLinkExports, DeviceObjectThatCannotBeMadeIsReportedAndTriedAgain) {
  EXPECT_TRUE(RunInOwnProcess([] {
    CeldraLibrary lib(CELDRA_LIBRARY_PATH);
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    CeldraEmulator emulator;
    UseEmulator(lib, emulator);
    lib.function<IntSetter>("IRC48")(9);  // no channel for this type
    const char* message = nullptr;
    EXPECT_FALSE(lib.function<NoArgExport>("IFD85")(&message));
    EXPECT_EQ(std::string(message),
              "Exceptie la executia functiei: IFD85\r\nMod ce comunicare cu casa de marcat, nedefinit!");
    EXPECT_TRUE(emulator.frames().empty());
    lib.function<IntSetter>("IRC48")(0);
    EXPECT_TRUE(lib.function<NoArgExport>("IFD80")(&message));
    EXPECT_EQ(std::string(message), "Succes");
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
