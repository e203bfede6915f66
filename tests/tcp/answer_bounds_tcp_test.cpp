// Bounded multi-part answers over TCP: a journal readout (IFD9) of
// libceldra32.so, loaded with dlopen and set to the LAN connection, against
// the device emulator on loopback streaming valid parts without end, or
// past the cap. The bounds are lowered for the process through the
// environment the engine reads when it is made, so each case runs in a
// process of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "driver/link/command_engine.h"
#include "tests/driver/celdra_library.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraLibrary;
using testsupport::CeldraTcpEmulator;
using testsupport::Reply;

using IntSetter = void(std::int32_t);
using NarrowSetter = std::int32_t(const char*);
using Block = const unsigned char*;
using Range = bool(double, double, Block*, std::uint32_t*, const char**);

const std::string kTooLong =
    "Formatul datelor primite de la casa de marcat este incorect!\r\n"
    "Lungimea datelor primite de la casa de marcat este incorecta!";
const std::string kPart(200, 'j');  // one part: 207 bytes on the line

void UseEmulator(const CeldraLibrary& lib, const CeldraTcpEmulator& emulator) {
  lib.function<IntSetter>("IRC48")(3);  // LAN
  lib.function<NarrowSetter>("IRC97")("127.0.0.1");
  lib.function<IntSetter>("IRC98")(emulator.port());
  lib.function<IntSetter>("IRC60")(1);
  // Long enough that a loaded machine does not make the emulator look
  // silent half way through an answer.
  lib.function<IntSetter>("IRC104")(3000);  // multi-part answers: 3 s of quiet ends the drain
}

void Readout(const CeldraLibrary& lib, CeldraTcpEmulator& emulator, Reply reply, bool& ok, std::string& text) {
  emulator.withDevice([&](testsupport::CeldraDevice& d) { d.queueReply(std::move(reply)); });
  Block data = nullptr;
  std::uint32_t length = 0;
  const char* message = nullptr;
  ok = lib.function<Range>("_IFD9")(1, 1, &data, &length, &message);
  text = ok ? std::string(reinterpret_cast<const char*>(data), length) : std::string(message);
}

TEST(AnswerBoundsTcp, EndlessStreamOfPartsFailsWithinTheLoweredBounds) {
  EXPECT_TRUE(testsupport::RunInOwnProcess([] {
    constexpr std::size_t kCap = std::size_t{1} << 20;
    ::setenv(CommandEngine::kAnswerCapVariable, std::to_string(kCap).c_str(), 1);
    ::setenv(CommandEngine::kAnswerTimeLimitVariable, "20", 1);
    CeldraTcpEmulator emulator;
    CeldraLibrary lib(CELDRA32_LIBRARY_PATH);
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    UseEmulator(lib, emulator);

    bool ok = true;
    std::string text;
    Readout(lib, emulator, Reply::Stream(kPart), ok, text);
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, kTooLong);
    // The link was closed, which ended the stream, with the device held to
    // the cap and what the connection buffers.
    EXPECT_TRUE(emulator.waitForStreamEnd());
    EXPECT_GT(emulator.streamBytesWritten(), 0u);
    EXPECT_LE(emulator.streamBytesWritten(), kCap + 64 * 1024);
    EXPECT_EQ(emulator.connections(), 1u);

    // The next command connects again and is answered in full.
    Readout(lib, emulator, Reply::MultiPart({"linia 1", "linia 2"}), ok, text);
    EXPECT_TRUE(ok) << text;
    EXPECT_EQ(text, "linia 1\r\nlinia 2");
    EXPECT_EQ(emulator.connections(), 2u);
  }));
}

TEST(AnswerBoundsTcp, AnswerPastTheCapIsDrainedAndTheLinkReopened) {
  EXPECT_TRUE(testsupport::RunInOwnProcess([] {
    ::setenv(CommandEngine::kAnswerCapVariable, "8192", 1);
    CeldraTcpEmulator emulator;
    CeldraLibrary lib(CELDRA32_LIBRARY_PATH);
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    UseEmulator(lib, emulator);

    // 1,035,000 bytes: beyond the cap by far more than the connection holds.
    constexpr std::size_t kParts = 5000;
    bool ok = true;
    std::string text;
    Readout(lib, emulator, Reply::Stream(kPart, kParts, true), ok, text);
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, kTooLong);
    // Every part went out: the engine kept reading past the cap until the
    // device fell quiet, then closed the link.
    EXPECT_TRUE(emulator.waitForStreamEnd());
    EXPECT_EQ(emulator.streamBytesWritten(), kParts * (kPart.size() + 7));

    Readout(lib, emulator, Reply::MultiPart({"linia 1"}), ok, text);
    EXPECT_TRUE(ok) << text;
    EXPECT_EQ(text, "linia 1");
    EXPECT_EQ(emulator.connections(), 2u);
  }));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
