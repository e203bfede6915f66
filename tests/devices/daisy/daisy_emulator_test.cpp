// The Daisy register emulator itself, on its pseudo-terminal, checked
// against bytes written out by hand from the frame layout (not produced by
// the emulator's encoders).
#include "tests/support/daisy_emulator.h"

#include "tests/devices/daisy/daisy_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {
namespace VORNAK_UNITY_ID {

using daisytest::Bytes;
using daisytest::Host;
using testsupport::DaisyDevice;
using testsupport::DaisyDeviceState;
using testsupport::DaisyEmulator;
using testsupport::DaisyFault;
using testsupport::DaisyFrame;
using testsupport::DaisyReply;
using testsupport::DaisyStatusBytes;
using namespace std::chrono_literals;

Bytes Hex(const char* AHex) {
  Bytes out;
  std::istringstream in(AHex);
  unsigned value = 0;
  while (in >> std::hex >> value) out.push_back(static_cast<std::uint8_t>(value));
  return out;
}

std::string Show(const Bytes& ABytes) {
  std::ostringstream out;
  for (std::uint8_t b : ABytes) out << std::hex << std::uppercase << (b < 16 ? "0" : "") << int{b} << ' ';
  return out.str();
}

// Command 70, SEQ 0x41, no data.
const Bytes kRequest70 = Hex("01 24 41 46 05 30 30 3B 30 03");
// Command 70 again with SEQ 0x42.
const Bytes kRequest70Next = Hex("01 24 42 46 05 30 30 3B 31 03");
// The answer "P" to the first, with the default status.
const Bytes kAnswer70 = Hex("01 2C 41 46 50 04 80 80 C0 80 80 88 05 30 34 35 34 03");
const Bytes kAnswer70Next = Hex("01 2C 42 46 50 04 80 80 C0 80 80 88 05 30 34 35 35 03");
// Command 90, SEQ 0x20, no data.
const Bytes kRequest90 = Hex("01 24 20 5A 05 30 30 3A 33 03");

// The bytes of one exchange: writes the request and takes what the
// register wrote back once it has dealt with it.
Bytes Exchange(DaisyEmulator& AEmulator, Host& AHost, const Bytes& ARequest) {
  const std::size_t before = AEmulator.withDevice([](DaisyDevice& d) { return d.frameCount(); });
  AHost.Write(ARequest);
  EXPECT_TRUE(AEmulator.waitForFrames(before + 1));
  // All the register will write is written; on a loaded machine it may still
  // be on its way through the pseudo-terminal. Wait for its first byte when
  // there is one, then read until the line has been quiet for 50 ms.
  const std::vector<DaisyFrame> frames = AEmulator.frames();
  const bool wrote = !frames.empty() && !frames.back().answer.empty();
  Bytes out = wrote ? AHost.Read(1, 10s) : Bytes();
  for (Bytes more = AHost.ReadFor(50ms); !more.empty(); more = AHost.ReadFor(50ms))
    out.insert(out.end(), more.begin(), more.end());
  // A slow machine can split an answer across the window: once a frame has
  // begun, wait for its end (a cut answer ends at the deadline).
  if (std::find(out.begin(), out.end(), 0x01) != out.end() && out.back() != 0x03) {
    const Bytes rest = AHost.ReadThroughEtx(2s);
    out.insert(out.end(), rest.begin(), rest.end());
  }
  return out;
}

TEST(DaisyEmulatorFrames, EncodersMatchTheLayout) {
  using namespace testsupport::daisy;
  EXPECT_EQ(EncodeRequest(0x20, 90, {}), kRequest90);
  EXPECT_EQ(EncodeRequest(0x21, 42, {0xE3, 0xBA}), Hex("01 26 21 2A E3 BA 05 30 32 31 33 03"));
  EXPECT_EQ(EncodeAnswer(0x41, 70, {'P'}, DaisyStatusBytes().bytes), kAnswer70);
  EXPECT_EQ(ToCp1250("ăș€ж,Ţ"), Hex("E3 BA 80 3F 2C DE"));
  EXPECT_EQ(ToCp1250("\xC3"), Hex("3F"));  // a cut sequence
  EXPECT_EQ(FromCp1250(Hex("E3 BA 80 81 41")), "ăş€?A");
}

TEST(DaisyEmulatorFrames, StatusHelpersSetTheirBits) {
  struct Case {
    const char* name;
    DaisyStatusBytes status;
    const char* bytes;
  };
  const Case cases[] = {
      {"default", DaisyStatusBytes(), "80 80 C0 80 80 88"},
      {"syntax", DaisyStatusBytes().syntaxError(), "81 80 C0 80 80 88"},
      {"invalid command", DaisyStatusBytes().invalidCommand(), "82 80 C0 80 80 88"},
      {"not permitted", DaisyStatusBytes().commandNotPermitted(), "80 82 C0 80 80 88"},
      {"reset memory", DaisyStatusBytes().resetMemory(), "80 84 C0 80 80 88"},
      {"wrong password", DaisyStatusBytes().wrongPassword(), "80 C0 C0 80 80 88"},
      {"paper end", DaisyStatusBytes().paperEnd(), "80 80 C1 80 80 88"},
      {"fiscal receipt", DaisyStatusBytes().fiscalReceiptOpen(), "80 80 C8 80 80 88"},
      {"non-fiscal receipt", DaisyStatusBytes().nonFiscalReceiptOpen(), "80 80 E0 80 80 88"},
      {"not in PC mode", DaisyStatusBytes().pcMode(false), "80 80 80 80 80 88"},
      {"not fiscalised", DaisyStatusBytes().fiscalized(false), "80 80 C0 80 80 80"},
      {"error 82", DaisyStatusBytes().errorNumber(82), "80 80 C0 D2 80 88"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bytes(c.status.bytes.begin(), c.status.bytes.end()), Hex(c.bytes)) << c.name;
  }
  EXPECT_EQ(DaisyStatusBytes().errorNumber(82).errorNumber(), 82);
}

TEST(DaisyEmulator, AnswersWithDataAndStatusAndLogsTheFrame) {
  DaisyEmulator emulator;
  Host host(emulator.portPath());
  emulator.setAnswer(42, DaisyReply::Data("Ţ,1"));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(Show(Exchange(emulator, host, Hex("01 26 21 2A E3 BA 05 30 32 31 33 03"))),
            Show(Hex("01 2E 21 2A DE 2C 31 04 80 80 C0 80 80 88 05 30 35 30 35 03")));

  const std::vector<DaisyFrame> log = emulator.log();
  ASSERT_EQ(log.size(), 1u);
  const DaisyFrame& frame = log[0];
  EXPECT_EQ(frame.kind, DaisyFrame::Kind::Frame);
  EXPECT_EQ(frame.seq, 0x21);
  EXPECT_EQ(frame.cmd, 42);
  EXPECT_EQ(frame.dataBytes, Hex("E3 BA"));
  EXPECT_EQ(frame.data, "ăş");
  EXPECT_EQ(frame.raw, Hex("01 26 21 2A E3 BA 05 30 32 31 33 03"));
  EXPECT_EQ(frame.outcome, DaisyFrame::Outcome::Executed);
  EXPECT_GE(frame.time, before);
  EXPECT_LE(frame.time, std::chrono::steady_clock::now());
  EXPECT_EQ(emulator.executions(42), 1);
}

TEST(DaisyEmulator, AnswersAnUnknownCommandWithTheInvalidCommandBit) {
  DaisyEmulator emulator;
  Host host(emulator.portPath());
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest90)),
            Show(Hex("01 2B 20 5A 04 82 80 C0 80 80 88 05 30 33 3F 38 03")));
}

TEST(DaisyEmulator, StatusFollowsTheSettingsAndTheReceiptState) {
  DaisyEmulator emulator;
  Host host(emulator.portPath());
  emulator.setStatus([](DaisyStatusBytes& s) { s.paperEnd().errorNumber(82); });
  emulator.setAnswer(70, DaisyReply::Data("P"));
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)),
            Show(Hex("01 2C 41 46 50 04 80 80 C1 D2 80 88 05 30 34 3A 37 03")));

  // A handler opens a receipt: its own answer already shows it.
  DaisyEmulator other;
  Host otherHost(other.portPath());
  other.setHandler(70, [](const DaisyFrame&, DaisyDeviceState& state) {
    state.fiscalReceiptOpen = true;
    return DaisyReply::Data("P");
  });
  EXPECT_EQ(Show(Exchange(other, otherHost, kRequest70)),
            Show(Hex("01 2C 41 46 50 04 80 80 C8 80 80 88 05 30 34 35 3C 03")));
}

TEST(DaisyEmulator, ScriptedAnswersComeFirstThenTheSetAnswerThenTheHandler) {
  DaisyEmulator emulator;
  Host host(emulator.portPath());
  int handled = 0;
  emulator.setHandler(70, [&handled](const DaisyFrame& frame, DaisyDeviceState&) {
    ++handled;
    EXPECT_EQ(frame.cmd, 70);
    return DaisyReply::Data("H");
  });
  emulator.scriptAnswers(70, {DaisyReply::Data("F")});
  emulator.setAnswer(70, DaisyReply::Data("P"));
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)),
            Show(Hex("01 2C 41 46 46 04 80 80 C0 80 80 88 05 30 34 34 3A 03")));
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70Next)), Show(kAnswer70Next));
  emulator.withDevice([](DaisyDevice& d) { d.clearAnswer(70); });
  EXPECT_EQ(Show(Exchange(emulator, host, Hex("01 24 43 46 05 30 30 3B 32 03"))),
            Show(Hex("01 2C 43 46 48 04 80 80 C0 80 80 88 05 30 34 34 3E 03")));
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(emulator.executions(70), 3);
}

TEST(DaisyEmulator, ARepeatedSeqIsAnsweredAgainWithoutExecuting) {
  DaisyEmulator emulator;
  Host host(emulator.portPath());
  emulator.setAnswer(70, DaisyReply::Data("P"));
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), Show(kAnswer70));
  // The answer changes, but the repeat gets the answer the register gave.
  emulator.setAnswer(70, DaisyReply::Data("F"));
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), Show(kAnswer70));
  EXPECT_EQ(emulator.executions(70), 1);
  emulator.setAnswer(70, DaisyReply::Data("P"));
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70Next)), Show(kAnswer70Next));
  EXPECT_EQ(emulator.executions(70), 2);

  const std::vector<DaisyFrame> frames = emulator.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].outcome, DaisyFrame::Outcome::Executed);
  EXPECT_EQ(frames[1].outcome, DaisyFrame::Outcome::Repeated);
  EXPECT_EQ(frames[2].outcome, DaisyFrame::Outcome::Executed);
}

TEST(DaisyEmulator, NaksMalformedFramesWithoutExecutingThem) {
  struct Case {
    const char* name;
    const char* bytes;
    const char* fault;
  };
  const Case cases[] = {
      {"LEN below a frame without data", "01 23", "LEN"},
      {"no 05 after the data", "01 24 41 46 06 30 30 3B 31 03", "separator"},
      {"wrong BCC", "01 24 41 46 05 30 30 3B 31 03", "BCC"},
      {"no 03 at the end", "01 24 41 46 05 30 30 3B 30 04", "terminator"},
      {"cut short", "01 24 41 46 05", "incomplete"},
  };
  for (const Case& c : cases) {
    DaisyEmulator emulator;
    Host host(emulator.portPath());
    emulator.setAnswer(70, DaisyReply::Data("P"));
    host.Write(Hex(c.bytes));
    ASSERT_TRUE(emulator.waitForFrames(1)) << c.name;
    // The NAK may still be on its way through the pseudo-terminal on a
    // loaded machine; nothing may follow it.
    Bytes answer = host.Read(1, 10s);
    const Bytes more = host.ReadFor(50ms);
    answer.insert(answer.end(), more.begin(), more.end());
    EXPECT_EQ(Show(answer), "15 ") << c.name;
    const std::vector<DaisyFrame> log = emulator.log();
    ASSERT_EQ(log.size(), 1u) << c.name;
    EXPECT_EQ(log[0].kind, DaisyFrame::Kind::Malformed) << c.name;
    EXPECT_EQ(log[0].fault, c.fault) << c.name;
    EXPECT_EQ(log[0].raw, Hex(c.bytes)) << c.name;
    EXPECT_EQ(emulator.executions(70), 0) << c.name;
    // Not answered, so the same SEQ executes next time.
    EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), Show(kAnswer70)) << c.name;
  }
}

TEST(DaisyEmulator, LogsBytesOutsideFrames) {
  DaisyEmulator emulator;
  Host host(emulator.portPath());
  emulator.setAnswer(70, DaisyReply::Data("P"));
  Bytes noise = Hex("11 00 FF");
  noise.insert(noise.end(), kRequest70.begin(), kRequest70.end());
  EXPECT_EQ(Show(Exchange(emulator, host, noise)), Show(kAnswer70));
  EXPECT_EQ(emulator.bytesOutsideFrames(), Hex("11 00 FF"));
  const std::vector<DaisyFrame> log = emulator.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, DaisyFrame::Kind::Bytes);
  EXPECT_EQ(log[1].kind, DaisyFrame::Kind::Frame);
}

// Each fault for one request of command 70, what it puts on the line, and
// the same request sent again once the fault is used up.
TEST(DaisyEmulator, EachFaultPutsItsBytesOnTheLine) {
  struct Case {
    const char* name;
    DaisyFault fault;
    const char* wire;
    int executions;
    DaisyFrame::Outcome outcome;
  };
  using Outcome = DaisyFrame::Outcome;
  const Case cases[] = {
      {"NAK", DaisyFault::Nak(), "15", 0, Outcome::Nak},
      {"silence", DaisyFault::Silence(), "", 0, Outcome::Silent},
      {"default garbage", DaisyFault::Of(DaisyFault::Kind::Garbage),
       "55 AA 00 7F FF 01 2C 41 46 50 04 80 80 C0 80 80 88 05 30 34 35 34 03", 1,
       Outcome::Executed},
      {"garbage", DaisyFault::Garbage(Hex("55 AA")),
       "55 AA 01 2C 41 46 50 04 80 80 C0 80 80 88 05 30 34 35 34 03", 1, Outcome::Executed},
      {"next SEQ", DaisyFault::OtherSeq(),
       "01 2C 42 46 50 04 80 80 C0 80 80 88 05 30 34 35 35 03", 1, Outcome::Executed},
      {"SEQ 0x99", DaisyFault::OtherSeq(0x99),
       "01 2C 99 46 50 04 80 80 C0 80 80 88 05 30 34 3A 3C 03", 1, Outcome::Executed},
      {"next command", DaisyFault::OtherCommand(),
       "01 2C 41 47 50 04 80 80 C0 80 80 88 05 30 34 35 35 03", 1, Outcome::Executed},
      {"wrong BCC", DaisyFault::WrongBcc(),
       "01 2C 41 46 50 04 80 80 C0 80 80 88 05 30 34 35 35 03", 1, Outcome::Executed},
      {"cut before 03", DaisyFault::CutOff(),
       "01 2C 41 46 50 04 80 80 C0 80 80 88 05 30 34 35 34", 1, Outcome::Executed},
      {"cut after 5 bytes", DaisyFault::CutOff(5), "01 2C 41 46 50", 1, Outcome::Executed},
      {"no 04", DaisyFault::NoStatusSeparator(),
       "01 2B 41 46 50 80 80 C0 80 80 88 05 30 34 34 3F 03", 1, Outcome::Executed},
      {"answer withheld", DaisyFault::AnswerLost(), "", 1, Outcome::Executed},
      {"answer garbled", DaisyFault::AnswerLost(true),
       "01 2C 41 46 FF FF FF FF FF FF FF FF FF 30 34 35 34 03", 1, Outcome::Executed},
      {"SYN for 200 ms", DaisyFault::Syn(200ms),
       "16 16 16 16 01 2C 41 46 50 04 80 80 C0 80 80 88 05 30 34 35 34 03", 1, Outcome::Executed},
  };
  for (const Case& c : cases) {
    DaisyEmulator emulator;
    Host host(emulator.portPath());
    emulator.setAnswer(70, DaisyReply::Data("P"));
    emulator.addFault(c.fault);
    EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), Show(Hex(c.wire))) << c.name;
    EXPECT_EQ(emulator.executions(70), c.executions) << c.name;
    ASSERT_EQ(emulator.frames().size(), 1u) << c.name;
    EXPECT_EQ(emulator.frames()[0].outcome, c.outcome) << c.name;
    // Used up: the resend gets the sound answer and is executed once in all.
    EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), Show(kAnswer70)) << c.name;
    EXPECT_EQ(emulator.executions(70), 1) << c.name;
  }
}

TEST(DaisyEmulator, FaultsQueueUpAndLastForTheirCount) {
  DaisyEmulator emulator;
  Host host(emulator.portPath());
  emulator.setAnswer(70, DaisyReply::Data("P"));
  emulator.addFault(DaisyFault::Nak(), 2);
  emulator.addFault(DaisyFault::WrongBcc());
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), "15 ");
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), "15 ");
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)),
            Show(Hex("01 2C 41 46 50 04 80 80 C0 80 80 88 05 30 34 35 35 03")));
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), Show(kAnswer70));
  EXPECT_EQ(emulator.frames().size(), 4u);
  EXPECT_EQ(emulator.executions(70), 1);
}

TEST(DaisyEmulator, ALostAnswerStaysLostForResendsWhileTheFaultLasts) {
  DaisyEmulator emulator;
  Host host(emulator.portPath());
  emulator.setAnswer(70, DaisyReply::Data("P"));
  emulator.addFault(DaisyFault::AnswerLost(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), "") << i;
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), Show(kAnswer70));
  EXPECT_EQ(emulator.executions(70), 1);
}

TEST(DaisyEmulator, CommandFaultsHitOnlyTheirCommandUntilCleared) {
  DaisyEmulator emulator;
  Host host(emulator.portPath());
  emulator.setAnswer(70, DaisyReply::Data("P"));
  emulator.setAnswer(90, DaisyReply::Data("P"));
  emulator.addCommandFault(70, DaisyFault::Nak());
  emulator.addFault(DaisyFault::OtherSeq(0x99));  // the command's own fault comes first
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), "15 ") << i;
  // The global fault is still waiting for a request without its own.
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest90)),
            Show(Hex("01 2C 99 5A 50 04 80 80 C0 80 80 88 05 30 34 3C 30 03")));
  emulator.clearFaults();
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), Show(kAnswer70));
}

TEST(DaisyEmulator, SendsATextReportLineByLineOnConfirmBytes) {
  DaisyEmulator emulator;
  Host host(emulator.portPath());
  DaisyReply reply = DaisyReply::Data("P");
  reply.lines = {"A", "Ăb", "C"};
  emulator.setAnswer(95, reply);
  emulator.setTextReportCommands({95});
  host.Write(Hex("01 24 22 5F 05 30 30 3A 3A 03"));
  EXPECT_EQ(Show(host.Read(3)), Show(Hex("1A 41 0A")));
  EXPECT_EQ(Show(host.ReadFor(100ms)), "");  // nothing more before the confirm
  host.Write({0x11});
  EXPECT_EQ(Show(host.Read(4)), Show(Hex("1A C3 62 0A")));
  host.Write({0x11});
  EXPECT_EQ(Show(host.Read(3)), Show(Hex("1A 43 0A")));
  host.Write({0x11});
  EXPECT_EQ(Show(host.ReadThroughEtx()),
            Show(Hex("01 2C 22 5F 50 04 80 80 C0 80 80 88 05 30 34 34 3E 03")));
  EXPECT_EQ(emulator.bytesOutsideFrames(), Hex("11 11 11"));
  EXPECT_EQ(emulator.executions(95), 1);
}

TEST(DaisyEmulator, ANewFrameEndsAnUnconfirmedTextReport) {
  DaisyEmulator emulator;
  Host host(emulator.portPath());
  emulator.setAnswer(95, DaisyReply::TextReport({"A", "B"}, "P"));
  emulator.setAnswer(70, DaisyReply::Data("P"));
  host.Write(Hex("01 24 22 5F 05 30 30 3A 3A 03"));
  EXPECT_EQ(Show(host.Read(3)), Show(Hex("1A 41 0A")));
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), Show(kAnswer70));
  EXPECT_EQ(emulator.executions(95), 1);
  EXPECT_EQ(emulator.executions(70), 1);
}

TEST(DaisyEmulator, RawModeAnswersAnyBytesWithTheGivenOnes) {
  DaisyEmulator emulator;
  Host host(emulator.portPath());
  emulator.setAnswer(70, DaisyReply::Data("P"));
  emulator.setRawMode(Hex("06 30 30"));
  host.Write(Hex("09"));
  EXPECT_EQ(Show(host.Read(3)), Show(Hex("06 30 30")));
  EXPECT_TRUE(emulator.waitUntil([](const DaisyDevice& d) { return d.bytesOutsideFrames().size() == 1; }));
  // A Daisy frame is bytes like any other here.
  host.Write(kRequest70);
  EXPECT_EQ(Show(host.Read(3)), Show(Hex("06 30 30")));
  EXPECT_TRUE(emulator.waitUntil([](const DaisyDevice& d) { return d.bytesOutsideFrames().size() == 11; }));
  EXPECT_EQ(emulator.executions(70), 0);
  EXPECT_TRUE(emulator.frames().empty());

  emulator.clearRawMode();
  EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), Show(kAnswer70));
}

TEST(DaisyEmulator, SurvivesTheHostClosingAndReopeningThePort) {
  DaisyEmulator emulator;
  emulator.setAnswer(70, DaisyReply::Data("P"));
  {
    Host host(emulator.portPath());
    EXPECT_EQ(Show(Exchange(emulator, host, kRequest70)), Show(kAnswer70));
  }
  Host again(emulator.portPath());
  EXPECT_EQ(Show(Exchange(emulator, again, kRequest70Next)), Show(kAnswer70Next));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
