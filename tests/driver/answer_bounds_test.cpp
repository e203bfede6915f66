// The bounds of a multi-part answer in the link engine, over a scripted
// channel and a test clock that moves one millisecond per byte read: the
// byte cap, the time limit from the first byte, the drain that follows a
// failure and the closed link, the limit by line speed, and the lowering of
// both bounds. (Through the built libraries against the emulators:
// answer_bounds_exports_test.cpp and tests/tcp.)
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "driver/link/cfg.h"
#include "driver/link/command_engine.h"
#include "tests/driver/scripted_channel.h"
#include "tests/driver/settings_guard.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/own_process.h"

namespace {
namespace VORNAK_UNITY_ID {

using std::chrono::milliseconds;
using testdriver::Bytes;
using testdriver::ScriptedEngine;
namespace enc = testsupport::celdra;

const std::string kTooLong =
    "Formatul datelor primite de la casa de marcat este incorect!\r\n"
    "Lungimea datelor primite de la casa de marcat este incorecta!";

// count parts of 200 'x' for NBL 0x20 and command 'a', then the final
// message when final is set.
Bytes Parts(std::size_t count, bool final) {
  Bytes out;
  const Bytes part = enc::EncodeFrame(0x20, 'a', std::string(200, 'x'));  // 207 bytes
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), part.begin(), part.end());
  if (final) {
    const Bytes end = enc::EncodeFrame(0x20, 'a', "@;");
    out.insert(out.end(), end.begin(), end.end());
  }
  return out;
}

// An engine over a scripted channel whose clock moves 1 ms per byte read.
class AnswerBoundsTest : public ::testing::Test {
 protected:
  AnswerBoundsTest() {
    s.engine.setClock([this] { return now; });
    s.channel->onRead = [this] { now += milliseconds(1); };
  }
  int readout(const Bytes& answer) {
    s.channel->answers.push_back(answer);
    const wchar_t* command = L"|4*&J0;Z;0001;0001";
    return s.engine.sendCommandToDevice(command, fields);
  }
  std::string text() { return s.engine.getExceptionString(); }

  testdriver::SettingsGuard guard;
  ScriptedEngine s;
  std::chrono::steady_clock::time_point now{};
  ReplyFields fields;
};

TEST_F(AnswerBoundsTest, AnswerUpToTheCapIsTakenOneThatNeedsMoreIsNot) {
  const Bytes answer = Parts(10, true);
  s.engine.setAnswerCap(answer.size());
  ASSERT_EQ(readout(answer), 0) << text();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].size(), 10 * 200 + 9 * 2u);  // parts joined by CR LF
  EXPECT_TRUE(s.engine.isConnected());

  // One byte less room: the answer fails with code 4, its last byte is
  // drained, and the link is closed.
  s.engine.setAnswerCap(answer.size() - 1);
  EXPECT_EQ(readout(answer), 4);
  EXPECT_EQ(text(), kTooLong);
  EXPECT_TRUE(fields.empty());
  EXPECT_TRUE(s.channel->input.empty());
  EXPECT_EQ(s.channel->disconnects, 1);
  EXPECT_FALSE(s.engine.isConnected());
}

TEST_F(AnswerBoundsTest, FailureDrainsUntilTheLineIsQuietAndTheNextCommandReopensIt) {
  s.engine.setAnswerCap(4096);
  EXPECT_EQ(readout(Parts(100, false)), 4);  // 20,700 bytes and no end
  EXPECT_EQ(text(), kTooLong);
  EXPECT_TRUE(s.channel->input.empty());  // read to the end, well past the cap
  EXPECT_EQ(s.channel->disconnects, 1);
  EXPECT_EQ(s.channel->connects, 1);

  // The next command opens the link again and flushes it first.
  s.channel->answers.push_back(enc::EncodeAck(0x21, '0', '0'));
  const wchar_t* command = L"a2";
  EXPECT_EQ(s.engine.sendCommandToDevice(command, fields), 0) << text();
  EXPECT_EQ(s.channel->connects, 2);
  EXPECT_EQ(s.channel->flushes, 2);
}

TEST_F(AnswerBoundsTest, TimeLimitCountsFromTheFirstByte) {
  s.engine.setAnswerTimeLimit(milliseconds(1000));
  // Time spent before the answer begins does not count.
  now += std::chrono::hours(5);
  const Bytes quick = Parts(4, true);  // 844 bytes: 844 ms
  ASSERT_EQ(readout(quick), 0) << text();
  EXPECT_TRUE(s.engine.isConnected());

  // The first byte comes at 1 ms and sets the limit at 1,001 ms; the byte
  // read at 1,002 ms is the last one taken. Past the limit nothing is
  // drained: the rest stays unread, and the link is closed.
  const Bytes slow = Parts(10, true);
  EXPECT_EQ(readout(slow), 4);
  EXPECT_EQ(text(), kTooLong);
  EXPECT_EQ(s.channel->input.size(), slow.size() - 1002);
  EXPECT_EQ(s.channel->disconnects, 1);
  EXPECT_FALSE(s.engine.isConnected());
}

TEST_F(AnswerBoundsTest, DrainAfterTheCapEndsAtTheTimeLimit) {
  s.engine.setAnswerCap(1000);
  s.engine.setAnswerTimeLimit(milliseconds(5000));
  const Bytes endless = Parts(100, false);  // 20,700 bytes: more than the limit lets through
  EXPECT_EQ(readout(endless), 4);
  EXPECT_EQ(text(), kTooLong);
  // The cap stops the answer at 1,000 bytes (1,000 ms); the drain goes on
  // until the limit, 5,001 ms, has passed: 5,002 bytes read in all.
  EXPECT_EQ(s.channel->input.size(), endless.size() - 5002);
  EXPECT_EQ(s.channel->disconnects, 1);
}

TEST_F(AnswerBoundsTest, OtherAnswersAreNotBoundedByTheCap) {
  // The cap and the time limit are those of multi-part answers; a data
  // message keeps its own size rule.
  s.engine.setAnswerCap(16);
  s.engine.setAnswerTimeLimit(milliseconds(1));
  s.channel->answers.push_back(enc::EncodeFrame(0x20, 'a', std::string(200, 'y')));
  const wchar_t* command = L"a3";
  ASSERT_EQ(s.engine.sendCommandToDevice(command, fields), 0) << text();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].size(), 201u);
}

TEST(AnswerBounds, TimeLimitIsTwiceTheCapOnTheLinePlusAMinute) {
  testdriver::SettingsGuard guard;
  struct Case {
    int connectionType;
    int speed;
    std::size_t cap;  // 0: the constant
    std::int64_t limitMs;
  };
  // 64 MiB = 671,088,640,000 bit-ms; at 9,600 bit/s 69,905,067 ms (rounded
  // up), twice that and a minute.
  const Case cases[] = {
      {0, 9600, 0, 2 * 69905067 + 60000},
      {0, 115200, 0, 2 * 5825423 + 60000},
      {0, 0, 0, 2 * 5825423 + 60000},      // no usable speed: counted as 115,200
      {0, -300, 0, 2 * 5825423 + 60000},
      {3, 9600, 0, 2 * 5825423 + 60000},   // TCP: 115,200 whatever the serial speed
      {2, 9600, 0, 2 * 5825423 + 60000},
      {1, 9600, 0, 2 * 5825423 + 60000},   // Bluetooth too
      {0, 115200, 1 << 20, 2 * 91023 + 60000},  // a lower cap, a lower limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.connectionType) + " " + std::to_string(c.speed) + " " + std::to_string(c.cap));
    CFG::CONNECTION_TYPE.set(c.connectionType);
    CFG::SERIAL_PORT_SPEED.set(c.speed);
    ScriptedEngine s;
    s.engine.setAnswerCap(c.cap);
    EXPECT_EQ(s.engine.answerTimeLimit().count(), c.limitMs);
  }
}

TEST(AnswerBounds, BoundsCanBeLoweredButNotRaised) {
  testdriver::SettingsGuard guard;
  CFG::CONNECTION_TYPE.set(0);
  CFG::SERIAL_PORT_SPEED.set(115200);
  ScriptedEngine s;
  EXPECT_EQ(s.engine.answerCap(), std::size_t{64} << 20);
  s.engine.setAnswerCap(1000);
  EXPECT_EQ(s.engine.answerCap(), 1000u);
  s.engine.setAnswerCap((std::size_t{64} << 20) + 1);
  EXPECT_EQ(s.engine.answerCap(), std::size_t{64} << 20);
  s.engine.setAnswerCap(0);
  EXPECT_EQ(s.engine.answerCap(), std::size_t{64} << 20);

  s.engine.setAnswerTimeLimit(milliseconds(1500));
  EXPECT_EQ(s.engine.answerTimeLimit(), milliseconds(1500));
  s.engine.setAnswerTimeLimit(std::chrono::hours(100));
  EXPECT_EQ(s.engine.answerTimeLimit(), milliseconds(2 * 5825423 + 60000));
}

TEST(AnswerBounds, EnvironmentLowersTheBoundsOfAProcess) {
  struct Case {
    const char* cap;
    const char* limit;
    std::size_t expectedCap;
    std::int64_t expectedLimitMs;
  };
  const std::size_t full = std::size_t{64} << 20;
  const std::int64_t fullLimit = 2 * 5825423 + 60000;
  const Case cases[] = {
      {"65536", "1500", 65536, 1500},
      {"65536", nullptr, 65536, 2 * 5689 + 60000},  // the limit follows the cap
      {nullptr, "20", full, 20},
      {"12x", "-5", full, fullLimit},
      {"0", "0", full, fullLimit},
      {"", " 20", full, fullLimit},
      {"134217728", "99999999999999999999999", full, fullLimit},  // raising: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cap ? c.cap : "(none)") + " / " + (c.limit ? c.limit : "(none)"));
    EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
      testdriver::SettingsGuard guard;
      CFG::CONNECTION_TYPE.set(0);
      CFG::SERIAL_PORT_SPEED.set(115200);
      if (c.cap) ::setenv(CommandEngine::kAnswerCapVariable, c.cap, 1);
      if (c.limit) ::setenv(CommandEngine::kAnswerTimeLimitVariable, c.limit, 1);
      ScriptedEngine s;
      EXPECT_EQ(s.engine.answerCap(), c.expectedCap);
      EXPECT_EQ(s.engine.answerTimeLimit().count(), c.expectedLimitMs);
    }));
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
