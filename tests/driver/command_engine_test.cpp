// The link engine over a scripted in-process channel: exact frames, every
// answer kind with its checks, the failure texts, and the channel's failure
// paths. (The same engine over the emulator on a pseudo-terminal is tested
// in link_emulator_test.cpp.)
#include "driver/link/command_engine.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/link/cfg.h"
#include "tests/driver/scripted_channel.h"
#include "tests/driver/settings_guard.h"
#include "tests/support/celdra_emulator.h"

namespace {
namespace VORNAK_UNITY_ID {

using testdriver::Bytes;
using testdriver::ScriptedEngine;
namespace enc = testsupport::celdra;

std::string Str(const std::vector<std::uint8_t>& field) { return std::string(field.begin(), field.end()); }

class CommandEngineTest : public ::testing::Test {
 protected:
  int send(const std::wstring& text) {
    const wchar_t* command = text.c_str();
    return s.engine.sendCommandToDevice(command, fields);
  }
  // The next frame is answered by these bytes.
  void answer(const Bytes& bytes) { s.channel->answers.push_back(bytes); }
  std::string text() { return s.engine.getExceptionString(); }
  std::uint8_t nextNbl() const { return s.engine.lastNbl() == 0x9F ? 0x20 : s.engine.lastNbl() + 1; }

  testdriver::SettingsGuard guard;
  ScriptedEngine s;
  ReplyFields fields;
};

const std::string kDeviceErrorHead = "Eroare raportata de catre casa de marcat, la procesarea comenzii: \r\n";
const std::string kBadAnswerHead = "Formatul datelor primite de la casa de marcat este incorect!\r\n";

// ---- Frames -----------------------------------------------------------------

TEST_F(CommandEngineTest, FrameWithoutDataIsSevenBytes) {
  answer(enc::EncodeAck(0x20, '0', '0'));
  EXPECT_EQ(send(L"a2ReadSomething"), 0) << text();
  // 0x23 ^ 0x20 ^ 0x61 = 0x62: CS1 '6', CS2 '2'. The name is not sent.
  const Bytes expected = {0x02, 0x23, 0x20, 0x61, 0x36, 0x32, 0x0A};
  ASSERT_EQ(s.channel->writes.size(), 1u);
  EXPECT_EQ(s.channel->writes[0], expected);
  EXPECT_STREQ(s.engine.getLastCommandAscii(), "STX LEN NBL CMD CS CS ETX");
  EXPECT_STREQ(s.engine.getLastCommandHex(), "02 23 20 61 36 32 0A");
  EXPECT_EQ(text(), "Succes!");
}

TEST_F(CommandEngineTest, LargestFrameCarries220DataBytes) {
  answer(enc::EncodeAck(0x20, '0', '0'));
  EXPECT_EQ(send(L"J2Big*&" + std::wstring(220, L'x')), 0) << text();
  ASSERT_EQ(s.channel->writes.size(), 1u);
  const Bytes& frame = s.channel->writes[0];
  ASSERT_EQ(frame.size(), 227u);
  EXPECT_EQ(frame[0], 0x02);
  EXPECT_EQ(frame[1], 0xFF);
  EXPECT_EQ(frame[2], 0x20);
  EXPECT_EQ(frame[3], 'J');
  EXPECT_EQ(Bytes(frame.begin() + 4, frame.begin() + 224), Bytes(220, 'x'));
  // 0xFF ^ 0x20 ^ 0x4A, the 220 'x' cancel out: 0x95.
  EXPECT_EQ(frame[224], 0x39);
  EXPECT_EQ(frame[225], 0x35);
  EXPECT_EQ(frame[226], 0x0A);
}

TEST_F(CommandEngineTest, MoreThan220DataCharactersAreRefusedUnframed) {
  EXPECT_EQ(send(L"J2*&" + std::wstring(221, L'x')), 5);
  EXPECT_EQ(text(), "Eroare interna software: Dimensiunea comenzii depaseste 255!");
  EXPECT_TRUE(s.channel->writes.empty());
  EXPECT_EQ(s.engine.lastFrameLength(), 0u);
  EXPECT_STREQ(s.engine.getLastCommandHex(), "");
  EXPECT_EQ(s.engine.lastNbl(), 0x1F);  // nothing framed, NBL untouched
  // A text longer than the engine's working copy is refused the same way.
  EXPECT_EQ(send(L"J2Name" + std::wstring(5000, L'n') + L"*&x"), 5);
  EXPECT_EQ(text(), "Eroare interna software: Dimensiunea comenzii depaseste 255!");
}

TEST_F(CommandEngineTest, OnlyTheLowByteOfEachCharacterIsSentAndRenderedSafely) {
  answer(enc::EncodeAck(0x20, '0', '0'));
  EXPECT_EQ(send(L"a2*&A\u0142 \x01\xFF80z*&"), 0) << text();
  ASSERT_EQ(s.channel->writes.size(), 1u);
  const Bytes data(s.channel->writes[0].begin() + 4, s.channel->writes[0].end() - 3);
  EXPECT_EQ(data, (Bytes{'A', 0x42, ' ', 0x01, 0x80, 'z', '*', '&'}));
  // Control characters, the blank and bytes from 0x80 show as blanks.
  EXPECT_STREQ(s.engine.getLastCommandAscii(), "STX LEN NBL CMD AB   z*& CS CS ETX ");
}

TEST_F(CommandEngineTest, NblRunsFrom0x20To0x9FAndWraps) {
  std::vector<std::uint8_t> seen;
  for (int i = 0; i < 129; ++i) {
    answer(enc::EncodeAck(nextNbl(), '0', '0'));
    ASSERT_EQ(send(L"a2"), 0) << text();
    seen.push_back(s.channel->writes.back()[2]);
  }
  EXPECT_EQ(seen.front(), 0x20);
  EXPECT_EQ(seen[1], 0x21);
  EXPECT_EQ(seen[127], 0x9F);
  EXPECT_EQ(seen[128], 0x20);
}

TEST_F(CommandEngineTest, PingIsOneByteAndLeavesNblAlone) {
  answer(enc::EncodeAck(0x20, '0', '0'));
  ASSERT_EQ(send(L"a2"), 0);
  answer({'@'});
  EXPECT_EQ(send(L"\x09" L"1"), 0) << text();
  EXPECT_EQ(s.channel->writes.back(), Bytes{0x09});
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0], Bytes{'@'});  // no terminating zero
  EXPECT_STREQ(s.engine.getLastCommandHex(), "09");
  EXPECT_STREQ(s.engine.getLastCommandAscii(), " ");
  EXPECT_EQ(s.engine.lastNbl(), 0x20);
  answer(enc::EncodeAck(0x21, '0', '0'));
  EXPECT_EQ(send(L"a2"), 0) << text();
  EXPECT_EQ(s.channel->writes.back()[2], 0x21);
  // A ping nobody answers: code 3 without detail.
  EXPECT_EQ(send(L"\x09" L"1"), 3);
  EXPECT_EQ(text(), "Eroare la citirea datelor de la casa e marcat: ");
}

TEST_F(CommandEngineTest, RefusesUnusableCommandTexts) {
  struct Case {
    std::wstring text;
    std::string expected;
  } cases[] = {
      {L"", "Eroare interna software: Dimensiunea comenzii este incorecta!"},
      {L"a", "Eroare interna software: Dimensiunea comenzii este incorecta!"},
      {L"a0*&x", "Eroare interna software: Tipul comenzii este incorect!"},
      {L"a1", "Eroare interna software: "},  // only 0x04 and 0x09 go alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(send(c.text), 5);
    EXPECT_EQ(text(), c.expected);
  }
  EXPECT_TRUE(s.channel->writes.empty());
  EXPECT_EQ(s.channel->connects, 1);  // the link was opened all the same
  EXPECT_EQ(s.channel->flushes, 4);
  const wchar_t* none = nullptr;
  EXPECT_EQ(s.engine.sendCommandToDevice(none, fields), 5);
}

TEST_F(CommandEngineTest, SimulationBuildsTheFrameButSendsNothing) {
  CFG::IS_SIMULATION.set(1);
  EXPECT_EQ(send(L"a2*&1;"), 6);
  EXPECT_EQ(text(), "");
  EXPECT_EQ(s.channel->connects, 1);
  EXPECT_EQ(s.channel->flushes, 1);
  EXPECT_TRUE(s.channel->writes.empty());
  EXPECT_EQ(s.engine.lastNbl(), 0x20);
  EXPECT_STREQ(s.engine.getLastCommandHex(), "02 25 20 61 31 3B 36 3E 0A");
}

TEST_F(CommandEngineTest, SetsTheResponseTimeoutOnlyWhenTheTypeChanges) {
  for (int i = 0; i < 2; ++i) {
    answer(enc::EncodeAck(nextNbl(), '0', '0'));
    ASSERT_EQ(send(L"a2"), 0);
  }
  answer(enc::EncodeFrame(nextNbl(), 'a', "1;"));
  ASSERT_EQ(send(L"a3"), 0);
  EXPECT_EQ(s.channel->timeouts, (std::vector<OptionMessageType>{MESSAGE_ACK, MESSAGE_DATA}));
  s.engine.disconnectDevice();
  EXPECT_FALSE(s.engine.isConnected());
  answer(enc::EncodeFrame(nextNbl(), 'a', "1;"));
  ASSERT_EQ(send(L"a3"), 0);
  EXPECT_EQ(s.channel->connects, 2);
  EXPECT_EQ(s.channel->timeouts.back(), MESSAGE_DATA);
  EXPECT_EQ(s.channel->timeouts.size(), 3u);
}

// ---- ACK answers ------------------------------------------------------------

TEST_F(CommandEngineTest, AckWithErrorCharactersGivesCodeOneAndBothStatusLines) {
  answer(enc::EncodeAck(0x20, '0', '4'));
  EXPECT_EQ(send(L"a2"), 1);
  EXPECT_EQ(s.engine.errorChar1(), '0');
  EXPECT_EQ(s.engine.errorChar2(), '4');
  EXPECT_EQ(text(), kDeviceErrorHead + "STE1 (0x30) Command OK\r\nSTE2 (0x34) Syntax error\r\n");

  answer(enc::EncodeAck(0x21, 0x41, '9'));
  EXPECT_EQ(send(L"a2"), 1);
  EXPECT_EQ(text(), kDeviceErrorHead + "STE1 (0x41) Eroare necunoscuta\r\nSTE2 (0x39) Eroare necunoscuta\r\n");
}

TEST_F(CommandEngineTest, EveryStatusTableEntryHasItsText) {
  EXPECT_EQ(s.engine.firstStatusText(0x31), "(0x31) Out of paper, printer failure");
  EXPECT_EQ(s.engine.firstStatusText(0x3F), "(0x3F) Insufficient conditions");
  EXPECT_EQ(s.engine.secondStatusText(0x3C), "(0x3C) Illegal command, server communications are active");
  EXPECT_EQ(s.engine.secondStatusText(0x0A), "(0xa) Eroare necunoscuta");
  for (int c = 0x30; c <= 0x3F; ++c) EXPECT_EQ(s.engine.firstStatusText(c).find("Eroare necunoscuta"), std::string::npos);
}

TEST_F(CommandEngineTest, MalformedAcksGiveCodeFourWithTheirTexts) {
  Bytes wrongNbl = enc::EncodeAck(0x21, '0', '0');  // checksum right for its NBL
  Bytes wrongSum = enc::EncodeAck(0x20, '0', '0');
  wrongSum[5] ^= 1;
  Bytes wrongFirst = enc::EncodeAck(0x20, '0', '0');
  wrongFirst[0] = 0x07;
  Bytes tooLong = enc::EncodeAck(0x20, '0', '0');
  tooLong.insert(tooLong.begin() + 4, '0');
  struct Case {
    Bytes answer;
    const char* detail;
  } cases[] = {
      {wrongNbl, "Incorrect NBL for the received ACK!"},
      {wrongSum, "The CRC for the received ACK response message is incorrect!"},
      {wrongFirst, "The first byte of the received ACK response message is incorrect!"},
      {tooLong, "Incorect length of the received ACK response message!"},
      {Bytes{0x06, 0x0A}, "Incorect length of the received ACK response message!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    ScriptedEngine fresh;  // each answer is built for the first NBL
    fresh.channel->answers.push_back(c.answer);
    const wchar_t* command = L"a2";
    EXPECT_EQ(fresh.engine.sendCommandToDevice(command, fields), 4);
    EXPECT_EQ(std::string(fresh.engine.getExceptionString()), kBadAnswerHead + c.detail);
  }
}

TEST_F(CommandEngineTest, NackAndRetryEndTheCommandWithoutResending) {
  for (std::uint8_t refusal : {std::uint8_t{0x15}, std::uint8_t{0x0E}}) {
    answer({refusal});
    EXPECT_EQ(send(L"a2"), 1);
    EXPECT_EQ(text(), kDeviceErrorHead + "Received NACK or RETRY!\r\nSTE1 (0x30) Command OK\r\nSTE2 (0x30) Command OK\r\n");
  }
  answer({0x15});
  EXPECT_EQ(send(L"a3"), 1);
  answer({0x0E});
  EXPECT_EQ(send(L"a4"), 1);
  EXPECT_EQ(s.channel->writes.size(), 4u);  // one write per command, never a second
}

TEST_F(CommandEngineTest, SilenceAndPartialAnswersAreReadFailures) {
  EXPECT_EQ(send(L"a2"), 3);
  EXPECT_EQ(text(), "Eroare la citirea datelor de la casa e marcat: Eroare returnata de functia read!\r\nEroare: Read Timeout!");
  Bytes ack = enc::EncodeAck(nextNbl(), '0', '0');
  ack.resize(4);
  answer(ack);
  EXPECT_EQ(send(L"a2"), 3);
  EXPECT_EQ(text(),
            "Eroare la citirea datelor de la casa e marcat: Eroare returnata de functia read! S-au primit date "
            "partiale.\r\nEroare: Read Timeout!");
}

// ---- Data answers -----------------------------------------------------------

TEST_F(CommandEngineTest, DataMessageIsSplitAtSemicolons) {
  struct Case {
    std::string data;
    std::vector<std::string> fields;
  } cases[] = {
      {"a;b;", {std::string("a\0", 2), std::string("b\0", 2)}},
      {"a;;b", {std::string("a\0", 2), std::string("\0", 1), std::string("b\0", 2)}},
      {"x", {std::string("x\0", 2)}},
      {";", {std::string("\0", 1)}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    answer(enc::EncodeFrame(nextNbl(), 'a', c.data));
    ASSERT_EQ(send(L"a3"), 0) << text();
    std::vector<std::string> got;
    for (const auto& f : fields) got.push_back(Str(f));
    EXPECT_EQ(got, c.fields);
  }
}

TEST_F(CommandEngineTest, AckWhereDataWereAwaitedIsADeviceError) {
  answer(enc::EncodeAck(0x20, '0', '0'));
  EXPECT_EQ(send(L"a3"), 1);
  EXPECT_TRUE(fields.empty());
  EXPECT_EQ(text(), kDeviceErrorHead + "STE1 (0x30) Command OK\r\nSTE2 (0x30) Command OK\r\n");
  answer(enc::EncodeAck(0x21, '2', '1'));
  EXPECT_EQ(send(L"a3"), 1);
  EXPECT_EQ(text(), kDeviceErrorHead + "STE1 (0x32) Registers overflow\r\nSTE2 (0x31) Invalid command\r\n");
}

TEST_F(CommandEngineTest, MalformedDataMessagesGiveCodeFour) {
  Bytes wrongLen = enc::EncodeFrame(0x20, 'a', "1;2");
  wrongLen[1] += 1;
  Bytes wrongSum = enc::EncodeFrame(0x20, 'a', "1;2");
  wrongSum[wrongSum.size() - 2] ^= 1;
  struct Case {
    Bytes answer;
    std::string detail;
  } cases[] = {
      {enc::EncodeFrame(0x21, 'a', "1;2"), "Byte-ul NBL din headerul mesajului este incorect!"},
      {wrongLen, "Lungimea specificata in headerul mesajului este incorecta!"},
      {wrongSum, "Incorrect CRC!"},
      {Bytes{0x02, 0x22, 0x20, 0x61, 0x0A}, ""},  // 6 bytes or fewer: no detail
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    ScriptedEngine fresh;
    fresh.channel->answers.push_back(c.answer);
    const wchar_t* command = L"a3";
    EXPECT_EQ(fresh.engine.sendCommandToDevice(command, fields), 4);
    EXPECT_EQ(std::string(fresh.engine.getExceptionString()), kBadAnswerHead + c.detail);
  }
}

TEST_F(CommandEngineTest, UnknownMessageTypeIsSentThenRefused) {
  answer(enc::EncodeAck(0x20, '0', '0'));
  EXPECT_EQ(send(L"a7"), 5);
  EXPECT_EQ(s.channel->writes.size(), 1u);
  EXPECT_EQ(text(), "Eroare interna software: Unexpected return!");
}

TEST_F(CommandEngineTest, AMessageWithoutLineFeedStopsAtTheBufferSize) {
  struct Case {
    const wchar_t* command;
    std::string detail;
  } cases[] = {
      {L"a2", "Incorect length of the received ACK response message!"},
      {L"a3", "Lungimea specificata in headerul mesajului este incorecta!"},
      {L"a4", "Lungimea datelor primite de la casa de marcat este incorecta!"},
      {L"a7", "Lungimea specificata in headerul mesajului este incorecta!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    ScriptedEngine fresh;
    fresh.channel->answers.push_back(Bytes(5000, 0x02));
    const wchar_t* command = c.command;
    EXPECT_EQ(fresh.engine.sendCommandToDevice(command, fields), 4);
    EXPECT_EQ(std::string(fresh.engine.getExceptionString()), kBadAnswerHead + c.detail);
    EXPECT_EQ(fresh.channel->input.size(), 5000u - CommandEngine::kMaxMessageBytes);  // reading stopped
  }
  // One part of a multi-part answer is held to the same size; earlier parts
  // do not count against it.
  ScriptedEngine fresh;
  Bytes longAnswer = enc::EncodeFrame(0x20, 'a', "x");
  Bytes noise(4000, 'n');
  longAnswer.insert(longAnswer.end(), noise.begin(), noise.end());
  fresh.channel->answers.push_back(longAnswer);
  const wchar_t* command = L"a4";
  EXPECT_EQ(fresh.engine.sendCommandToDevice(command, fields), 4);
  EXPECT_EQ(fresh.channel->input.size(), 4000u - CommandEngine::kMaxMessageBytes);
}

// ---- Multi-part answers -----------------------------------------------------

Bytes MultiPart(std::uint8_t nbl, const std::vector<std::string>& parts, bool final = true) {
  Bytes out;
  for (const std::string& p : parts) {
    Bytes m = enc::EncodeFrame(nbl, 'a', p);
    out.insert(out.end(), m.begin(), m.end());
  }
  if (final) {
    Bytes m = enc::EncodeFrame(nbl, 'a', "@;");
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

TEST_F(CommandEngineTest, MultiPartAnswerIsJoinedByCrLf) {
  answer(MultiPart(0x20, {"x", "y"}));
  ASSERT_EQ(send(L"a4"), 0) << text();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(Str(fields[0]), "x\r\ny");

  // A leading "00" ACK is passed over; an empty first part adds no CR LF.
  Bytes withAck = enc::EncodeAck(0x21, '0', '0');
  Bytes parts = MultiPart(0x21, {"", "p;q", "r"});
  withAck.insert(withAck.end(), parts.begin(), parts.end());
  answer(withAck);
  ASSERT_EQ(send(L"a4"), 0) << text();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(Str(fields[0]), "p;q\r\nr");

  // Bytes after the final message are not waited for.
  Bytes trailing = MultiPart(0x22, {"z"});
  trailing.push_back('!');
  answer(trailing);
  ASSERT_EQ(send(L"a4"), 0) << text();
  EXPECT_EQ(Str(fields[0]), "z");
  EXPECT_EQ(s.channel->input.size(), 1u);
}

// An answer that shows no data will follow ends the read at once, without
// waiting for more: an acknowledgement followed directly by the final
// message (nothing selected), and an error acknowledgement.
TEST_F(CommandEngineTest, AMultiPartAnswerThatShowsNothingWillFollowEndsAtOnce) {
  Bytes empty = enc::EncodeAck(0x20, '0', '0');
  const Bytes final = MultiPart(0x20, {});
  empty.insert(empty.end(), final.begin(), final.end());
  empty.push_back('!');
  answer(empty);
  ASSERT_EQ(send(L"a4"), 0) << text();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_TRUE(fields[0].empty());
  EXPECT_EQ(s.channel->input.size(), 1u);

  s.channel->input.clear();
  Bytes refused = enc::EncodeAck(0x21, '0', '2');
  refused.push_back('!');
  answer(refused);
  EXPECT_EQ(send(L"a4"), 1);
  EXPECT_EQ(s.channel->input.size(), 1u);
}

TEST_F(CommandEngineTest, MultiPartFaults) {
  Bytes badSum = MultiPart(0x20, {"x", "y"});
  badSum[6] ^= 1;  // CS2 of the first message ("x": 8 bytes)
  Bytes errorAck = enc::EncodeAck(0x20, '3', '3');
  Bytes afterError = MultiPart(0x20, {"x"});
  errorAck.insert(errorAck.end(), afterError.begin(), afterError.end());
  struct Case {
    const char* name;
    Bytes answer;
    int code;
    std::string text;
  } cases[] = {
      {"no final message", MultiPart(0x20, {"x", "y"}, false), 4,
       kBadAnswerHead + "Secventa finala de verificare indica o eroare!"},
      {"wrong NBL", MultiPart(0x21, {"x"}), 4,
       kBadAnswerHead + "Lungimea datelor primite de la casa de marcat este incorecta!"},
      {"wrong checksum", badSum, 4, kBadAnswerHead + "CRC date primite incorect!"},
      {"error ACK first", errorAck, 1,
       kDeviceErrorHead + "STE1 (0x33) Clock failure or incorrect date & time\r\nSTE2 (0x33) Z daily report is not zero\r\n"},
      {"only an ACK", enc::EncodeAck(0x20, '0', '0'), 4, kBadAnswerHead},
      {"cut inside a message", Bytes{0x02, 0x24, 0x20}, 3,
       "Eroare la citirea datelor de la casa e marcat: Eroare returnata de functia read! S-au primit date "
       "partiale.\r\nEroare: Read Timeout!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEngine fresh;
    fresh.channel->answers.push_back(c.answer);
    const wchar_t* command = L"a4";
    EXPECT_EQ(fresh.engine.sendCommandToDevice(command, fields), c.code);
    EXPECT_EQ(std::string(fresh.engine.getExceptionString()), c.text);
  }
}

// ---- Binary answers ---------------------------------------------------------

Bytes BinaryAnswer(std::uint8_t nbl, const Bytes& content, std::string digits = "") {
  Bytes block = enc::EncodeDerBlock(content);
  if (digits.empty()) digits = std::to_string(block.size());
  Bytes out = enc::EncodeBinaryHeader(nbl, '|', digits);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

TEST_F(CommandEngineTest, BinaryBlockIsVerifiedAndHandedBackWithoutItsDigest) {
  Bytes content(300);
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
  answer(BinaryAnswer(0x20, content));
  ASSERT_EQ(send(L"|5*&1;"), 0) << text();
  ASSERT_EQ(fields.size(), 1u);
  Bytes expected = {0x30, 0x82, 0x01, 0x2C};
  expected.insert(expected.end(), content.begin(), content.end());
  EXPECT_EQ(fields[0], expected);
  EXPECT_EQ(s.channel->timeouts.back(), MESSAGE_BINARY);
}

TEST_F(CommandEngineTest, BinaryFaults) {
  const Bytes content = {1, 2, 3, 4, 5};
  Bytes badDigest = BinaryAnswer(0x20, content);
  badDigest.back() ^= 0x01;
  Bytes badAsn = BinaryAnswer(0x20, content);
  badAsn[enc::EncodeBinaryHeader(0x20, '|', "41").size() + 1] = 0x81;
  Bytes badHeaderLen = BinaryAnswer(0x20, content);
  badHeaderLen[1] += 1;
  Bytes longHeader = enc::EncodeBinaryHeader(0x20, '|', std::string(18, '1'));
  Bytes cutBlock = BinaryAnswer(0x20, content);
  cutBlock.pop_back();
  struct Case {
    const char* name;
    Bytes answer;
    int code;
    std::string detail;
  } cases[] = {
      {"wrong digest", badDigest, 4, "Hash-ul jurnalului electronic este incorect!"},
      {"declared length other than L + 36", BinaryAnswer(0x20, content, "40"), 4,
       "Dimensiune invalida a jurnalului electronic!"},
      {"no DER start", badAsn, 4, "Format invalid al blob-ului ASN.1!"},
      {"digits 0003", BinaryAnswer(0x20, content, "0003"), 4, "Lungimea declarata a jurnalului este invalida!"},
      {"digit 0", BinaryAnswer(0x20, content, "0"), 4, "Lungimea declarata a jurnalului este 0!"},
      {"non-digit", BinaryAnswer(0x20, content, "4a"), 4, "Dimensiune invalida a jurnalului electronic!"},
      {"above 65571", BinaryAnswer(0x20, content, "65572"), 4, "Dimensiune invalida a jurnalului electronic!"},
      {"header too short", Bytes{0x02, 0x28, 0x20, '|', 'B', 'L', 'O', 'B', ';', '3', '3', 0x0A}, 4,
       "Primul mesaj nu are dimensiunea minima necesara"},
      {"header LEN", badHeaderLen, 4, "Codificarea primului mesaj al jurnalului este incorecta!"},
      {"header over 30 bytes", longHeader, 4, "Dimensiune invalida a jurnalului electronic!"},
      {"no STX", enc::EncodeAck(0x20, '0', '0'), 4, "Byte-ul de start nu este Message start"},
      {"silence", Bytes{}, 3, "Eroare la citirea datelor binare de la casa de marcat!\r\nchannel words"},
      {"header cut", Bytes{0x02, 0x2A}, 3, "Eroare la citirea jurnalului electronic!\r\nchannel words"},
      {"block cut", cutBlock, 3, "Eroare la citirea continutului jurnalului electronic!\r\nchannel words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEngine fresh;
    fresh.channel->lastError = "channel words";
    fresh.channel->answers.push_back(c.answer);
    const wchar_t* command = L"|5";
    const int code = fresh.engine.sendCommandToDevice(command, fields);
    EXPECT_EQ(code, c.code);
    const std::string head = c.code == 4 ? kBadAnswerHead : "Eroare la citirea datelor de la casa e marcat: ";
    EXPECT_EQ(std::string(fresh.engine.getExceptionString()), head + c.detail);
  }
}

TEST_F(CommandEngineTest, BinaryHeaderWithZeroDigitsDeclaresLengthZero) {
  answer(Bytes{0x02, 0x29, 0x20, '|', 'B', 'L', 'O', 'B', ';', ';', 0x30, 0x30, 0x0A});
  EXPECT_EQ(send(L"|5"), 4);
  EXPECT_EQ(text(), kBadAnswerHead + "Lungimea declarata a jurnalului este 0!");
}

// ---- Channel failures -------------------------------------------------------

TEST_F(CommandEngineTest, ChannelFailuresGiveTheirCodesAndTexts) {
  struct Case {
    const char* name;
    void (*setUp)(testdriver::ScriptedChannelState&);
    int code;
    std::string text;
  } cases[] = {
      {"open fails", [](auto& c) { c.failConnect = true; }, 8,
       "Nu s-a putut stabili conexiunea cu casa de marcat!\r\nchannel words"},
      {"open throws", [](auto& c) { c.throwOnConnect = true; }, 8,
       "Nu s-a putut stabili conexiunea cu casa de marcat!\r\nExceptie connectDevice: port exploded"},
      {"flush fails", [](auto& c) { c.failFlush = true; }, 3,
       "Eroare la citirea datelor de la casa e marcat: channel words"},
      {"flush throws", [](auto& c) { c.throwOnFlush = true; }, 3,
       "Eroare la citirea datelor de la casa e marcat: Exceptie generica flushDeviceBuffer!"},
      {"time-out refused", [](auto& c) { c.failTimeout = true; }, 2,
       "Nu s-au putut trimite date catre casa de marcat: channel words"},
      {"write fails", [](auto& c) { c.failWrite = true; }, 2,
       "Nu s-au putut trimite date catre casa de marcat: Nu se pot trimite date catre casa de marcat!\r\nchannel "
       "words"},
      {"write throws", [](auto& c) { c.throwOnWrite = true; }, 2,
       "Nu s-au putut trimite date catre casa de marcat: Exceptie la trimiterea datelor catre casa de marcat!"},
      {"read throws", [](auto& c) { c.throwOnRead = true; }, 3,
       "Eroare la citirea datelor de la casa e marcat: Exceptie la citirea datelor de la casa de marcat!"},
      {"escaping exception", [](auto& c) { c.throwOnTimeout = true; }, 5,
       "Eroare interna software: Internal engine error: time-out exploded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedEngine fresh;
    fresh.channel->lastError = "channel words";
    c.setUp(*fresh.channel);
    const wchar_t* command = L"a2";
    EXPECT_EQ(fresh.engine.sendCommandToDevice(command, fields), c.code);
    EXPECT_EQ(fresh.engine.lastResultCode(), c.code);
    EXPECT_EQ(std::string(fresh.engine.getExceptionString()), c.text);
  }
}

TEST_F(CommandEngineTest, OnlyAFailedOpenLeavesTheLinkClosed) {
  s.channel->failConnect = true;
  EXPECT_EQ(send(L"a2"), 8);
  EXPECT_FALSE(s.engine.isConnected());
  s.channel->failConnect = false;
  EXPECT_EQ(send(L"a2"), 3);  // opened now; nobody answers
  EXPECT_TRUE(s.engine.isConnected());
  EXPECT_EQ(send(L"a2"), 3);
  EXPECT_EQ(s.channel->connects, 2);  // the link stays open between commands
  EXPECT_TRUE(s.engine.flushDeviceBuffer());
  s.engine.disconnectDevice();
  EXPECT_FALSE(s.engine.flushDeviceBuffer());
  EXPECT_FALSE(s.engine.setDeviceResponseTimeout(MESSAGE_ACK));
}

TEST_F(CommandEngineTest, EveryCommandStartsFromAReset) {
  answer(enc::EncodeAck(0x20, '3', '4'));
  EXPECT_EQ(send(L"a2"), 1);
  answer(enc::EncodeFrame(0x21, 'a', "v;"));
  EXPECT_EQ(send(L"a3"), 0);
  EXPECT_EQ(s.engine.errorChar1(), '0');
  EXPECT_EQ(s.engine.errorChar2(), '0');
  EXPECT_EQ(s.engine.failureDetail(), "");
  s.engine.resetErrorMessages();
  EXPECT_STREQ(s.engine.getLastCommandHex(), "");
  EXPECT_STREQ(s.engine.getLastCommandAscii(), "");
  EXPECT_EQ(text(), "Succes!");
}

TEST_F(CommandEngineTest, AvailabilityFailureCarriesTheChannelText) {
  s.channel->available = false;
  s.channel->lastError = "Portul x nu este accesibil! ";
  EXPECT_FALSE(s.engine.isDeviceAvailable());
  EXPECT_EQ(s.engine.failureDetail(), "Portul x nu este accesibil! ");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
