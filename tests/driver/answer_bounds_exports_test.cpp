// Bounded multi-part answers as a host meets them: a journal readout (IFD9)
// of the built libraries, loaded with dlopen, against a device on a
// pseudo-terminal that streams valid parts without end, or past the cap.
// The bounds are lowered for the process through the environment the engine
// reads when it is made, so each case runs in a process of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "driver/link/command_engine.h"
#include "tests/driver/celdra_library.h"
#include "tests/driver/emulator_frames.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testdriver::OpenDescriptors;
using testsupport::CeldraEmulator;
using testsupport::CeldraLibrary;
using testsupport::Reply;
using testsupport::RunInOwnProcess;

using IntSetter = void(std::int32_t);
using NarrowSetter = std::int32_t(const char*);
using Block = const unsigned char*;
using Range = bool(double, double, Block*, std::uint32_t*, const char**);

const std::string kTooLong =
    "Formatul datelor primite de la casa de marcat este incorect!\r\n"
    "Lungimea datelor primite de la casa de marcat este incorecta!";
const char* const kPaths[] = {CELDRA_LIBRARY_PATH, CELDRA32_LIBRARY_PATH};
constexpr std::size_t kCap = std::size_t{1} << 20;
constexpr std::size_t kSlack = 64 * 1024;
const std::string kPart(200, 'j');  // one part: 207 bytes on the line

void UseEmulator(const CeldraLibrary& lib, const CeldraEmulator& emulator) {
  lib.function<IntSetter>("IRC48")(0);
  lib.function<NarrowSetter>("IRC53")(emulator.portPath().c_str());
  // Answers come at once; the waits are long enough that a loaded machine
  // does not make the emulator look silent half way through an answer.
  lib.function<IntSetter>("IRC55")(10000);  // ping answers
  lib.function<IntSetter>("IRC58")(3000);   // multi-part answers: 3 s of quiet ends the drain
  lib.function<IntSetter>("IRC60")(1);
  lib.function<IntSetter>("IRC62")(3);
}

// The readout the next command makes: a device that answers in full.
void ExpectWholeReadout(const CeldraLibrary& lib, CeldraEmulator& emulator) {
  emulator.queueReply(Reply::MultiPart({"linia 1", "linia 2"}));
  Block data = nullptr;
  std::uint32_t length = 0;
  const char* message = nullptr;
  ASSERT_TRUE(lib.function<Range>("IFD9")(1, 1, &data, &length, &message)) << message;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), "linia 1\r\nlinia 2");
}

TEST(AnswerBoundsExports, EndlessStreamOfPartsFailsWithinTheLoweredBounds) {
  for (const char* path : kPaths) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(RunInOwnProcess([&] {
      ::setenv(CommandEngine::kAnswerCapVariable, std::to_string(kCap).c_str(), 1);
      ::setenv(CommandEngine::kAnswerTimeLimitVariable, "20", 1);
      CeldraLibrary lib(path);
      ASSERT_TRUE(lib.loaded()) << ::dlerror();
      CeldraEmulator emulator;
      UseEmulator(lib, emulator);
      const int own = OpenDescriptors(emulator.portPath());
      emulator.queueReply(Reply::Stream(kPart));

      const unsigned char earlier = 0;
      Block data = &earlier;  // null and 0 after the failure
      std::uint32_t length = 5;
      const char* message = nullptr;
      EXPECT_FALSE(lib.function<Range>("IFD9")(1, 1, &data, &length, &message));
      EXPECT_EQ(std::string(message), kTooLong);
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(length, 0u);

      // The link was closed (its purge told the device to stop) with the
      // device held to the cap and what the line buffers.
      EXPECT_TRUE(emulator.waitForStreamEnd());
      EXPECT_GT(emulator.streamBytesWritten(), 0u);
      EXPECT_LE(emulator.streamBytesWritten(), kCap + kSlack);
      EXPECT_EQ(OpenDescriptors(emulator.portPath()), own);

      ExpectWholeReadout(lib, emulator);
    }));
  }
}

TEST(AnswerBoundsExports, AnswerPastTheCapIsDrainedAndTheLinkReopened) {
  // Both builds share the engine; this case runs on the first (the second
  // meets it over TCP in tests/tcp).
  EXPECT_TRUE(RunInOwnProcess([&] {
    // The cap alone is lowered; the time limit follows from it (seconds).
    constexpr std::size_t kCapHere = 8 * 1024;
    ::setenv(CommandEngine::kAnswerCapVariable, std::to_string(kCapHere).c_str(), 1);
    CeldraLibrary lib(CELDRA_LIBRARY_PATH);
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    CeldraEmulator emulator;
    UseEmulator(lib, emulator);
    const int own = OpenDescriptors(emulator.portPath());
    // 99,360 bytes after an ACK: beyond the cap by more than a pty holds.
    constexpr std::size_t kParts = 480;
    emulator.queueReply(Reply::Stream(kPart, kParts, true));

    Block data = nullptr;
    std::uint32_t length = 0;
    const char* message = nullptr;
    EXPECT_FALSE(lib.function<Range>("IFD9")(1, 1, &data, &length, &message));
    EXPECT_EQ(std::string(message), kTooLong);
    EXPECT_EQ(data, nullptr);

    // Every part went out: the engine kept reading past the cap until the
    // device fell quiet, then closed the link.
    EXPECT_TRUE(emulator.waitForStreamEnd());
    EXPECT_EQ(emulator.streamBytesWritten(), kParts * (kPart.size() + 7));
    EXPECT_EQ(OpenDescriptors(emulator.portPath()), own);

    ExpectWholeReadout(lib, emulator);
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
