#include "app/devices/datecs/datecs_protocol.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/devices/datecs/datecs_test_bytes.h"
#include "tests/support/datecs_emulator.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::Bytes;
using datecstest::Hex;

// The two worked examples of the frame layout: command 123 with "1"
// (kCommand123With1, answered by kAnswer123 without its 0x03) and command 50.
const QByteArray& kCommand123With1 = datecstest::kRequest;
const QByteArray kCommand50 = Hex("01 30 30 32 3A FE 30 30 33 32 05 30 32 39 34 03");
const QByteArray& kAnswer123 = datecstest::kResponse;

// Puts DatecsSeq back as it was.
class DatecsSeqGuard : public ::testing::Test {
 protected:
  void TearDown() override { SetDatecsSeq(saved_); }
  std::uint8_t saved_ = DatecsSeq();
  TDatecsProtocol protocol_;
};

using ComposeCommand = DatecsSeqGuard;

TEST_F(ComposeCommand, WorkedExamplesByteForByte) {
  SetDatecsSeq(0x26);
  EXPECT_EQ(protocol_.ComposeCommand(123, {QStringLiteral("1")}), kCommand123With1);
  SetDatecsSeq(0xFE);
  EXPECT_EQ(protocol_.ComposeCommand(50, {}), kCommand50);
  EXPECT_EQ(DatecsSeq(), 0xFE);  // composing does not advance it
}

TEST_F(ComposeCommand, SequenceWrapsFrom254To38) {
  SetDatecsSeq(254);
  EXPECT_EQ(static_cast<std::uint8_t>(protocol_.ComposeCommand(50, {})[5]), 0xFE);
  protocol_.IncreaseSeq();
  EXPECT_EQ(static_cast<std::uint8_t>(protocol_.ComposeCommand(50, {})[5]), 0x26);

  SetDatecsSeq(38);
  for (int expected = 39; expected <= 254; ++expected) {
    protocol_.IncreaseSeq();
    ASSERT_EQ(DatecsSeq(), expected);
  }
  protocol_.IncreaseSeq();
  EXPECT_EQ(DatecsSeq(), 38);
}

TEST_F(ComposeCommand, ParametersGoOutAsTheyAreInWindows1250) {
  SetDatecsSeq(0x30);
  // data starts after 0x01, LEN, SEQ, CMD (10 bytes) and ends before 0x05 and BCC
  auto data = [&](const QStringList& params) {
    const QByteArray frame = protocol_.ComposeCommand(42, params);
    return frame.mid(10, frame.size() - 10 - 6);
  };
  EXPECT_EQ(data({QStringLiteral("a\tb")}), QByteArray("a\tb\t"));  // no escaping
  EXPECT_EQ(data({QStringLiteral("ă"), QStringLiteral("ș"), QStringLiteral("€"), QStringLiteral("中")}),
            Bytes({0xE3, 0x09, 0xBA, 0x09, 0x80, 0x09, 0x3F, 0x09}));
  EXPECT_EQ(data({QString(), QString()}), QByteArray("\t\t"));
}

TEST_F(ComposeCommand, TheDeviceReadsWhatWasComposed) {
  SetDatecsSeq(0x41);
  const QStringList params = {QStringLiteral("Pâine"), QString(), QStringLiteral("12.50")};
  const QByteArray frame = protocol_.ComposeCommand(49, params);
  testsupport::DatecsDevice device;
  device.receive(testsupport::DatecsTransport::Serial, frame);
  ASSERT_TRUE(device.malformed().empty());
  ASSERT_EQ(device.frames().size(), 1u);
  EXPECT_EQ(device.frames()[0].seq, 0x41);
  EXPECT_EQ(device.frames()[0].cmd, 49);
  EXPECT_EQ(device.frames()[0].params, params);
}

TEST(DatecsSeq, SeedAndStartValue) {
  EXPECT_EQ(DatecsSeqSeed(0), 38);
  EXPECT_EQ(DatecsSeqSeed(216), 254);
  EXPECT_EQ(DatecsSeqSeed(217), 38);
  EXPECT_EQ(DatecsSeqSeed(0xFFFFFFFFu), 41);  // 4294967295 mod 217 = 3
  EXPECT_GE(DatecsSeq(), 38);
  EXPECT_LE(DatecsSeq(), 254);
}

TEST_F(ComposeCommand, IncreasesFromManyThreadsLoseNoStep) {
  SetDatecsSeq(100);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([this] {
      for (int i = 0; i < 1000; ++i) protocol_.IncreaseSeq();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(DatecsSeq(), (100 - 38 + 8000) % 217 + 38);
}

TEST(DatecsOffsetHex, WritesAndReads) {
  EXPECT_EQ(DatecsOffsetHex(44), QByteArray("002<"));
  EXPECT_EQ(DatecsOffsetHex(123), QByteArray("007;"));
  EXPECT_EQ(DatecsOffsetHex(0xFFFF), QByteArray("????"));
  EXPECT_EQ(DatecsOffsetHex(0x1002C), QByteArray("002<"));  // the low 16 bits

  int value = -1;
  QString error;
  EXPECT_TRUE(ReadDatecsOffsetHex("002<", value, error));
  EXPECT_EQ(value, 44);
  EXPECT_TRUE(ReadDatecsOffsetHex("????", value, error));
  EXPECT_EQ(value, 0xFFFF);
  for (const char* bad : {"00/0", "00@0", "002", "002<0", "00 <"}) {
    SCOPED_TRACE(bad);
    error.clear();
    EXPECT_FALSE(ReadDatecsOffsetHex(bad, value, error));
    EXPECT_EQ(error, QStringLiteral("Invalid Datecs offset-hex value."));
  }
}

TEST(SplitTabData, Examples) {
  EXPECT_EQ(TDatecsProtocol::SplitTabData(Bytes({0x30, 0x09, 0x09, 0x35, 0x09})),
            QStringList({QStringLiteral("0"), QString(), QStringLiteral("5")}));
  EXPECT_EQ(TDatecsProtocol::SplitTabData(Bytes({0x30, 0x09})), QStringList({QStringLiteral("0")}));
  EXPECT_EQ(TDatecsProtocol::SplitTabData(Bytes({0x61, 0x62, 0x63})), QStringList({QStringLiteral("abc")}));
  EXPECT_TRUE(TDatecsProtocol::SplitTabData(QByteArray()).isEmpty());
  EXPECT_EQ(TDatecsProtocol::SplitTabData(Bytes({0xE3, 0xBA, 0x09})), QStringList({QStringLiteral("ăş")}));
}

// ---- ParseAnswer ------------------------------------------------------------------

struct ParseFailure {
  const char* name;
  QByteArray response;
  const char* message;
};

void PrintTo(const ParseFailure& c, std::ostream* os) { *os << c.name; }

class ParseAnswerFails : public ::testing::TestWithParam<ParseFailure> {};

TEST_P(ParseAnswerFails, WithItsMessageAndTheRawTextsKept) {
  TDatecsProtocol protocol;
  TDatecsAnswer answer;
  QString error;
  EXPECT_FALSE(protocol.ParseAnswer(123, kCommand123With1, GetParam().response, answer, error));
  EXPECT_EQ(error, QString::fromLatin1(GetParam().message));
  EXPECT_EQ(answer.RawRequest, kCommand123With1);
  EXPECT_EQ(answer.RawResponse, GetParam().response);
  EXPECT_TRUE(answer.ErrorCode.isEmpty());
}

// Each answer is written by hand from the frame layout; the good one is
// kAnswer123 (LEN "0035", SEQ 0x26, CMD "007;", DATA "0" TAB, 0x04, eight
// zero bytes, 0x05, BCC 514 = "0202").
INSTANTIATE_TEST_SUITE_P(
    Steps, ParseAnswerFails,
    ::testing::Values(
        ParseFailure{"empty", QByteArray(),
                     "Datecs decode error: no preamble found. Check COM FIFO settings if using old "
                     "USB serial adapters."},
        ParseFailure{"bytes before the preamble", "x" + kAnswer123,
                     "Datecs decode error: no preamble found. Check COM FIFO settings if using old "
                     "USB serial adapters."},
        ParseFailure{"short LEN", Hex("01 30 30 33"), "Datecs decode error: not enough data for LEN."},
        ParseFailure{"no SEQ", Hex("01 30 30 33 35"), "Datecs decode error: not enough data for SEQ."},
        ParseFailure{"stale answer", Hex("01 30 30 33 35 25 30 30 37 3B 30 09 04 00 00 00 00 00 00 00 00 05 30 32 30 31"),
                     "Datecs decode error: answer SEQ 37 does not match request SEQ 38 (stale answer)."},
        ParseFailure{"short CMD", Hex("01 30 30 33 35 26 30 30 37"), "Datecs decode error: not enough data for CMD."},
        ParseFailure{"CMD character below 0x30",
                     Hex("01 30 30 33 35 26 30 30 2F 3B 30 09 04 00 00 00 00 00 00 00 00 05 30 31 3F 3A"),
                     "Datecs decode error: invalid CMD: Invalid Datecs offset-hex value."},
        ParseFailure{"CMD character above 0x3F",
                     Hex("01 30 30 33 35 26 30 30 37 40 30 09 04 00 00 00 00 00 00 00 00 05 30 32 30 37"),
                     "Datecs decode error: invalid CMD: Invalid Datecs offset-hex value."},
        ParseFailure{"another command", Hex("01 30 30 33 35 26 30 30 37 3A 30 09 04 00 00 00 00 00 00 00 00 05 30 32 30 31"),
                     "Datecs decode error: answer CMD 122 does not match request CMD 123."},
        ParseFailure{"no separator", Hex("01 30 30 33 35 26 30 30 37 3B 30 09 00 00 00 00 00 00 00 00 05 30 31 3F 3E"),
                     "Datecs decode error: data separator not found."},
        ParseFailure{"short status", Hex("01 30 30 33 35 26 30 30 37 3B 30 09 04 00 00 00 00 00 00 00"),
                     "Datecs decode error: not enough data for STATUS."},
        ParseFailure{"no 0x05", Hex("01 30 30 33 35 26 30 30 37 3B 30 09 04 00 00 00 00 00 00 00 00 30 32 30 32"),
                     "Datecs decode error: BEFORE_BCC not found."},
        ParseFailure{"nothing after the status", Hex("01 30 30 33 35 26 30 30 37 3B 30 09 04 00 00 00 00 00 00 00 00"),
                     "Datecs decode error: BEFORE_BCC not found."},
        ParseFailure{"short BCC", Hex("01 30 30 33 35 26 30 30 37 3B 30 09 04 00 00 00 00 00 00 00 00 05 30 32 30"),
                     "Datecs decode error: not enough data for BCC."},
        ParseFailure{"BCC character outside the range",
                     Hex("01 30 30 33 35 26 30 30 37 3B 30 09 04 00 00 00 00 00 00 00 00 05 30 32 30 47"),
                     "Datecs decode error: invalid BCC: Invalid Datecs offset-hex value."},
        // status byte 0 = 0x04 makes the covered bytes sum to 518; the BCC says 517
        ParseFailure{"BCC mismatch", Hex("01 30 30 33 35 26 30 30 37 3B 30 09 04 04 00 00 00 00 00 00 00 05 30 32 30 35"),
                     "Datecs decode error: BCC mismatch. Calculated 518, found 517."},
        // no DATA at all: LEN "0033", sum 455 = "01<7"
        ParseFailure{"no error code", Hex("01 30 30 33 33 26 30 30 37 3B 04 00 00 00 00 00 00 00 00 05 30 31 3C 37"),
                     "Datecs decode error: answer does not contain ErrorCode."}));

TEST(ParseAnswer, SuccessWithoutDataFields) {
  TDatecsProtocol protocol;
  TDatecsAnswer answer;
  QString error = QStringLiteral("stale");
  ASSERT_TRUE(protocol.ParseAnswer(123, kCommand123With1, kAnswer123, answer, error)) << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(answer.ErrorCode, QStringLiteral("0"));
  EXPECT_TRUE(answer.DataFields.isEmpty());
  EXPECT_EQ(answer.StatusString, QByteArray(8, '\0'));
  EXPECT_EQ(answer.RawRequest, kCommand123With1);
  EXPECT_EQ(answer.RawResponse, kAnswer123);
}

TEST(ParseAnswer, BytesAfterTheBccAreIgnored) {
  TDatecsProtocol protocol;
  TDatecsAnswer answer;
  QString error;
  EXPECT_TRUE(protocol.ParseAnswer(123, kCommand123With1, kAnswer123 + Hex("03 FF 01"), answer, error));
  EXPECT_EQ(answer.ErrorCode, QStringLiteral("0"));
}

TEST(ParseAnswer, ErrorCodeTrimmedDataFieldsUntouched) {
  using testsupport::datecs::EncodeAnswer;
  const QByteArray status = Bytes({0x40, 0, 0x01, 0, 0, 0x08, 0, 0});
  const QByteArray response =
      EncodeAnswer(0x26, 123, QStringLiteral(" \r-112006\x01 "), {QStringLiteral(" a "), QString(), QStringLiteral("b")},
                   status);
  TDatecsProtocol protocol;
  TDatecsAnswer answer;
  QString error;
  ASSERT_TRUE(protocol.ParseAnswer(123, kCommand123With1, response, answer, error)) << error.toStdString();
  EXPECT_EQ(answer.ErrorCode, QStringLiteral("-112006"));
  EXPECT_EQ(answer.DataFields, QStringList({QStringLiteral(" a "), QString(), QStringLiteral("b")}));
  EXPECT_EQ(answer.StatusString, status);
}

TEST(ParseAnswer, AShortRequestIsNotComparedForSeq) {
  TDatecsProtocol protocol;
  TDatecsAnswer answer;
  QString error;
  EXPECT_TRUE(protocol.ParseAnswer(123, QByteArray("\x01\x30"), kAnswer123, answer, error));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
