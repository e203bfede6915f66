// The device emulator itself, checked against bytes written out by hand from
// the link protocol's layouts (not produced by the emulator's encoders).
#include "tests/support/celdra_emulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraDevice;
using testsupport::CeldraEmulator;
using testsupport::CeldraFrame;
using testsupport::Reply;
using Bytes = std::vector<std::uint8_t>;

// The host's end: the pseudo-terminal's slave opened like a serial port.
class Host {
 public:
  explicit Host(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
  }
  ~Host() { ::close(fd_); }
  // Discards what waits in both directions, as a serial port's purge does.
  void purge() { ::tcflush(fd_, TCIOFLUSH); }
  void write(const Bytes& bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // Reads exactly n bytes (waiting up to 5 s for each, which only a broken
  // emulator ever uses up).
  Bytes read(std::size_t n) {
    Bytes out;
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      std::uint8_t buffer[512];
      ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, n - out.size()));
      if (got <= 0) break;
      out.insert(out.end(), buffer, buffer + got);
    }
    return out;
  }

 private:
  int fd_;
};

const Bytes kPing = {0x09};
// ' ' (0x20) framed with NBL 0x20, no data: LEN 0x23, checksum 0x23^0x20^0x20 = 0x23.
const Bytes kFrameSpace = {0x02, 0x23, 0x20, 0x20, 0x32, 0x33, 0x0A};
// 'a' with NBL 0x21, no data: checksum 0x23^0x21^0x61 = 0x63.
const Bytes kFrameA = {0x02, 0x23, 0x21, 0x61, 0x36, 0x33, 0x0A};
// 'y' with NBL 0x23 and the data "1;2": LEN 0x26, checksum 0x24.
const Bytes kFrameY = {0x02, 0x26, 0x23, 0x79, 0x31, 0x3B, 0x32, 0x34, 0x34, 0x0A};
// '|' with NBL 0x24, no data: checksum 0x23^0x24^0x7C = 0x7B.
const Bytes kFrameBar = {0x02, 0x23, 0x24, 0x7C, 0x37, 0x3B, 0x0A};
// ACK "00" for NBL 0x20: checksum 0x20^0x30^0x30 = 0x20.
const Bytes kAck00 = {0x06, 0x20, 0x30, 0x30, 0x32, 0x30, 0x0A};

TEST(CeldraEmulator, AnswersPingsWithTheScriptedStatusBytes) {
  CeldraEmulator emulator;
  Host host(emulator.portPath());
  host.write(kPing);
  EXPECT_EQ(host.read(1), Bytes{'@'});

  emulator.queuePingStatus('A');
  emulator.queuePingStatus(std::nullopt);  // one ping goes unanswered
  host.write({0x09, 0x09, 0x09});
  // 'A' for the first; nothing for the second; the default '@' for the third.
  EXPECT_EQ(host.read(2), (Bytes{0x41, 0x40}));

  emulator.setPingStatus('B');
  host.write({0x04});
  EXPECT_EQ(host.read(1), Bytes{'B'});

  ASSERT_TRUE(emulator.waitForFrames(5));
  auto frames = emulator.frames();
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[2].kind, CeldraFrame::Kind::Ping);
  EXPECT_TRUE(frames[2].answer.empty());
  EXPECT_EQ(frames[4].kind, CeldraFrame::Kind::ShortMessage);
}

TEST(CeldraEmulator, AnswersFramesWithAcks) {
  CeldraEmulator emulator;
  Host host(emulator.portPath());
  // Without a handler: ACK "01" (invalid command), checksum 0x20^0x30^0x31 = 0x21.
  host.write(kFrameSpace);
  EXPECT_EQ(host.read(7), (Bytes{0x06, 0x20, 0x30, 0x31, 0x32, 0x31, 0x0A}));

  emulator.setHandler(' ', [](const CeldraFrame&, testsupport::CeldraDeviceState&) { return Reply::Ack(); });
  host.write(kFrameSpace);
  EXPECT_EQ(host.read(7), kAck00);

  ASSERT_TRUE(emulator.waitForFrames(2));
  auto frames = emulator.frames();
  EXPECT_EQ(frames[1].kind, CeldraFrame::Kind::Frame);
  EXPECT_EQ(frames[1].nbl, 0x20);
  EXPECT_EQ(frames[1].cmd, 0x20);
  EXPECT_EQ(frames[1].data, "");
  EXPECT_EQ(frames[1].raw, kFrameSpace);
  EXPECT_EQ(frames[1].answer, kAck00);
}

TEST(CeldraEmulator, AnswersADataMessageFromHandlerAndState) {
  CeldraEmulator emulator;
  emulator.withDevice([](CeldraDevice& d) { d.state().lastReceiptNumber = 1; });
  emulator.setHandler('a', [](const CeldraFrame&, testsupport::CeldraDeviceState& s) {
    return Reply::Fields({std::to_string(s.lastReceiptNumber), "AB"});
  });
  Host host(emulator.portPath());
  host.write(kFrameA);
  // Data "1;AB": LEN 0x27, checksum 0x27^0x21^0x61^0x31^0x3B^0x41^0x42 = 0x6E.
  EXPECT_EQ(host.read(11), (Bytes{0x02, 0x27, 0x21, 0x61, 0x31, 0x3B, 0x41, 0x42, 0x36, 0x3E, 0x0A}));
}

TEST(CeldraEmulator, AnswersMultiPartAndBinaryReplies) {
  CeldraEmulator emulator;
  Host host(emulator.portPath());

  emulator.queueReply(Reply::MultiPart({"x", "y"}));
  host.write(kFrameY);
  EXPECT_EQ(host.read(8 + 8 + 9), (Bytes{0x02, 0x24, 0x23, 0x79, 0x78, 0x30, 0x36, 0x0A,  //
                                         0x02, 0x24, 0x23, 0x79, 0x79, 0x30, 0x37, 0x0A,  //
                                         0x02, 0x25, 0x23, 0x79, 0x40, 0x3B, 0x30, 0x34, 0x0A}));
  ASSERT_TRUE(emulator.waitForFrames(1));
  EXPECT_EQ(emulator.frames()[0].data, "1;2");

  emulator.queueReply(Reply::Binary({0xAA, 0xBB}));
  host.write(kFrameBar);
  // Header: STX, LEN 0x2B (15 bytes + 0x1C), NBL, CMD, "BLOB;", "38", ';',
  // checksum 0x7B.
  EXPECT_EQ(host.read(15), (Bytes{0x02, 0x2B, 0x24, 0x7C, 0x42, 0x4C, 0x4F, 0x42, 0x3B, 0x33, 0x38, 0x3B,
                                  0x37, 0x3B, 0x0A}));
  // Block: 30 82, L = 2, the content, SHA-256 of 30 82 00 02 AA BB.
  EXPECT_EQ(host.read(38), (Bytes{0x30, 0x82, 0x00, 0x02, 0xAA, 0xBB, 0x93, 0x6A, 0xCD, 0x2C, 0x3F, 0x63, 0x8D,
                                  0x94, 0xD0, 0x44, 0x08, 0x51, 0x8E, 0x14, 0x32, 0x72, 0x51, 0x73, 0x87, 0xDA,
                                  0xC7, 0xFA, 0xB0, 0x88, 0xA3, 0xA2, 0x57, 0x03, 0x7B, 0xF4, 0x44, 0x8D}));
}

// 'y' with NBL 0x23, the data "x": LEN 0x24, checksum 0x24^0x23^0x79^0x78 = 0x06.
const Bytes kPartX = {0x02, 0x24, 0x23, 0x79, 0x78, 0x30, 0x36, 0x0A};

TEST(CeldraDevice, StreamSendsItsPartOverAndOverUntilTheHostSpeaks) {
  CeldraDevice device;
  // With a count and a leading ACK ("00" for NBL 0x23: checksum 0x23).
  device.queueReply(Reply::Stream("x", 2, true));
  EXPECT_EQ(device.receive(kFrameY), (Bytes{0x06, 0x23, 0x30, 0x30, 0x32, 0x33, 0x0A}));
  EXPECT_TRUE(device.streaming());
  EXPECT_EQ(device.nextStreamPart(), kPartX);
  EXPECT_EQ(device.nextStreamPart(), kPartX);
  EXPECT_FALSE(device.streaming());
  EXPECT_TRUE(device.nextStreamPart().empty());

  // Without a count it goes on until anything arrives; a ping is answered.
  device.queueReply(Reply::Stream("x"));
  EXPECT_TRUE(device.receive(kFrameY).empty());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(device.nextStreamPart(), kPartX);
  EXPECT_TRUE(device.streaming());
  EXPECT_EQ(device.receive(kPing), Bytes{'@'});
  EXPECT_FALSE(device.streaming());
  EXPECT_TRUE(device.nextStreamPart().empty());
}

TEST(CeldraEmulator, StreamEndsWhenTheHostPurgesOrSpeaks) {
  CeldraEmulator emulator;
  Host host(emulator.portPath());
  emulator.queueReply(Reply::Stream("x"));
  host.write(kFrameY);
  Bytes three = kPartX;
  three.insert(three.end(), kPartX.begin(), kPartX.end());
  three.insert(three.end(), kPartX.begin(), kPartX.end());
  EXPECT_EQ(host.read(three.size()), three);
  EXPECT_GE(emulator.streamBytesWritten(), three.size());

  // The host gives up: its purge ends the stream, and after the next purge
  // nothing of it is left to read; a ping is answered at once.
  host.purge();
  ASSERT_TRUE(emulator.waitForStreamEnd());
  const std::size_t written = emulator.streamBytesWritten();
  host.purge();
  host.write(kPing);
  EXPECT_EQ(host.read(1), Bytes{'@'});
  EXPECT_EQ(emulator.streamBytesWritten(), written);

  // The next message ends a stream too.
  emulator.queueReply(Reply::Stream("x"));
  host.write(kFrameY);
  EXPECT_EQ(host.read(kPartX.size()), kPartX);
  host.write(kPing);
  ASSERT_TRUE(emulator.waitForStreamEnd());
  ASSERT_TRUE(emulator.waitForFrames(4));
  EXPECT_EQ(emulator.frames().back().kind, CeldraFrame::Kind::Ping);
}

TEST(CeldraEmulator, InjectsRefusalsAndFaults) {
  struct Case {
    const char* name;
    Reply reply;
    Bytes expected;
  };
  Reply badNbl = Reply::Ack();
  badNbl.badNbl = true;
  Reply badChecksum = Reply::Ack();
  badChecksum.badChecksum = true;
  Reply badLen = Reply::Data("");
  badLen.badLen = true;
  Reply cut = Reply::Ack();
  cut.cutAfter = 3;
  Reply silence = Reply::Silence();
  const Case cases[] = {
      {"NACK", Reply::Nack(), {0x15}},
      {"RETRY", Reply::Retry(), {0x0E}},
      // NBL 0x21 in place of 0x20, checksum right for it: 0x21^0x30^0x30.
      {"bad NBL", badNbl, {0x06, 0x21, 0x30, 0x30, 0x32, 0x31, 0x0A}},
      {"bad checksum", badChecksum, {0x06, 0x20, 0x30, 0x30, 0x32, 0x31, 0x0A}},
      // LEN 0x24 on a message of 7 bytes; checksum over what is sent:
      // 0x24^0x20^0x20 = 0x24.
      {"bad LEN", badLen, {0x02, 0x24, 0x20, 0x20, 0x32, 0x34, 0x0A}},
      {"cut off", cut, {0x06, 0x20, 0x30}},
      {"silence", silence, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CeldraEmulator emulator;
    Host host(emulator.portPath());
    emulator.queueReply(c.reply);
    host.write(kFrameSpace);
    // A ping after the frame: its '@' is the first byte after the answer,
    // which shows that nothing more of the answer came.
    host.write(kPing);
    Bytes expected = c.expected;
    expected.push_back('@');
    EXPECT_EQ(host.read(expected.size()), expected);
  }
}

TEST(CeldraEmulator, DigestFaultFlipsTheLastDigestByte) {
  CeldraEmulator emulator;
  Host host(emulator.portPath());
  Reply reply = Reply::Binary({0xAA, 0xBB});
  reply.badDigest = true;
  emulator.queueReply(reply);
  host.write(kFrameBar);
  Bytes all = host.read(15 + 38);
  ASSERT_EQ(all.size(), 53u);
  EXPECT_EQ(all[15 + 37], 0x8D ^ 0xFF);
  EXPECT_EQ(all[15 + 36], 0x44);
}

TEST(CeldraEmulator, RecordsMalformedFramesAndAnswersThemWithNack) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* fault;
  };
  const Case cases[] = {
      {"checksum", {0x02, 0x23, 0x20, 0x20, 0x32, 0x34, 0x0A}, "checksum"},
      {"NBL below range", {0x02, 0x23, 0x10, 0x20, 0x31, 0x33, 0x0A}, "NBL"},
      {"NBL above range", {0x02, 0x23, 0xA0, 0x20, 0x3A, 0x33, 0x0A}, "NBL"},
      {"LEN below 0x23", {0x02, 0x10, 0x20, 0x20, 0x31, 0x30, 0x0A}, "LEN"},
      {"no line feed", {0x02, 0x23, 0x20, 0x20, 0x32, 0x33, 0x0B}, "terminator"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CeldraEmulator emulator;
    Host host(emulator.portPath());
    host.write(c.bytes);
    EXPECT_EQ(host.read(1), Bytes{0x15});
    ASSERT_TRUE(emulator.waitForFrames(1));
    auto frames = emulator.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, CeldraFrame::Kind::Malformed);
    EXPECT_EQ(frames[0].fault, c.fault);
    EXPECT_EQ(frames[0].raw, c.bytes);
  }
}

TEST(CeldraDevice, RecordsStrayBytesAndDropsAnIncompleteFrameWhenInputPauses) {
  CeldraDevice device;
  EXPECT_TRUE(device.receive(Bytes{'Z'}).empty());
  EXPECT_TRUE(device.receive(Bytes{0x02, 0x25, 0x20}).empty());
  device.idle();
  // After the pause a whole frame is understood again.
  device.setHandler(' ', [](const CeldraFrame&, testsupport::CeldraDeviceState&) { return Reply::Ack(); });
  EXPECT_EQ(device.receive(kFrameSpace), kAck00);
  const auto& frames = device.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].kind, CeldraFrame::Kind::Stray);
  EXPECT_EQ(frames[1].kind, CeldraFrame::Kind::Malformed);
  EXPECT_EQ(frames[1].fault, "incomplete");
  EXPECT_EQ(frames[1].raw, (Bytes{0x02, 0x25, 0x20}));
  EXPECT_EQ(frames[2].kind, CeldraFrame::Kind::Frame);
}

TEST(CeldraDevice, TakesFramesSplitAcrossReadsAndSeveralInOneRead) {
  CeldraDevice device;
  device.setHandler(' ', [](const CeldraFrame&, testsupport::CeldraDeviceState&) { return Reply::Ack(); });
  EXPECT_TRUE(device.receive(Bytes(kFrameSpace.begin(), kFrameSpace.begin() + 3)).empty());
  EXPECT_EQ(device.receive(Bytes(kFrameSpace.begin() + 3, kFrameSpace.end())), kAck00);
  Bytes two = kPing;
  two.insert(two.end(), kFrameSpace.begin(), kFrameSpace.end());
  Bytes expected = {'@'};
  expected.insert(expected.end(), kAck00.begin(), kAck00.end());
  EXPECT_EQ(device.receive(two), expected);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
