// The link engine over the serial channel, talking to the device emulator on
// a pseudo-terminal: every answer kind end to end, and an answer that
// arrives in many small pieces.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "driver/link/cfg.h"
#include "driver/link/command_engine.h"
#include "driver/link/serial_channel.h"
#include "tests/driver/settings_guard.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/pty_pair.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraEmulator;
using testsupport::CeldraFrame;
using testsupport::Reply;
using Bytes = std::vector<std::uint8_t>;
namespace enc = testsupport::celdra;

const std::string kDeviceErrorHead = "Eroare raportata de catre casa de marcat, la procesarea comenzii: \r\n";
const std::string kBadAnswerHead = "Formatul datelor primite de la casa de marcat este incorect!\r\n";

// Time-outs are taken by the serial channel when it is made. Answers that
// come return at once, so a device that answers gets patient ones: a loaded
// machine may take far longer than a few hundred milliseconds to run the
// emulator's thread, and a late answer must not read as silence.
void SetTimeouts(int readMs) {
  CFG::SERIAL_READ_TIMEOUT_PING.set(readMs);
  CFG::SERIAL_READ_TIMEOUT_DEFAULT.set(readMs);
  CFG::SERIAL_READ_TIMEOUT_BINARY.set(readMs);
  CFG::SERIAL_READ_TIMEOUT_ACKPLUS.set(readMs);
  CFG::SERIAL_WRITE_TIMEOUT_DEFAULT.set(10000);
}
constexpr int kPatientMs = 10000;
// Only silence waits this long.
constexpr int kSilenceMs = 300;
// A cut answer: its first bytes must come within it, the rest never do.
constexpr int kCutMs = 2000;

void SetPort(const std::string& path) { CFG::SetText(CFG::SERIAL_PORT, path.c_str()); }

std::unique_ptr<CommandEngine> SerialEngine() {
  return std::make_unique<CommandEngine>(std::make_unique<DeviceCommunicator>(std::make_unique<SerialChannel>()));
}

class LinkOverEmulator : public ::testing::Test {
 protected:
  LinkOverEmulator() {
    SetTimeouts(kPatientMs);
    SetPort(emulator.portPath());
    engine = SerialEngine();
  }
  int send(const std::wstring& text) {
    const wchar_t* command = text.c_str();
    return engine->sendCommandToDevice(command, fields);
  }
  std::string text() { return engine->getExceptionString(); }

  testdriver::SettingsGuard guard;
  CeldraEmulator emulator;
  std::unique_ptr<CommandEngine> engine;
  ReplyFields fields;
};

TEST_F(LinkOverEmulator, EveryAnswerKindEndToEnd) {
  Reply badNbl = Reply::Ack();
  badNbl.badNbl = true;
  Reply badSum = Reply::Fields({"1", "2"});
  badSum.badChecksum = true;
  Reply badDigest = Reply::Binary({9, 8, 7});
  badDigest.badDigest = true;
  struct Case {
    const char* name;
    std::wstring command;
    Reply reply;
    int code;
    std::string text;
    std::vector<std::string> fields;
  } cases[] = {
      {"ACK", L"a2", Reply::Ack(), 0, "Succes!", {}},
      {"error ACK", L"a2", Reply::Ack('0', '4'), 1,
       kDeviceErrorHead + "STE1 (0x30) Command OK\r\nSTE2 (0x34) Syntax error\r\n", {}},
      {"wrong NBL", L"a2", badNbl, 4, kBadAnswerHead + "Incorrect NBL for the received ACK!", {}},
      {"data", L"a3", Reply::Fields({"12.50", "", "OK"}), 0, "Succes!",
       {std::string("12.50\0", 6), std::string("\0", 1), std::string("OK\0", 3)}},
      {"wrong checksum", L"a3", badSum, 4, kBadAnswerHead + "Incorrect CRC!", {}},
      {"ACK for data", L"a3", Reply::Ack(), 1,
       kDeviceErrorHead + "STE1 (0x30) Command OK\r\nSTE2 (0x30) Command OK\r\n", {}},
      {"multi-part", L"y4", Reply::MultiPart({"x", "y"}, true), 0, "Succes!", {"x\r\ny"}},
      {"binary", L"|5", Reply::Binary({0xAA, 0xBB}), 0, "Succes!", {std::string("\x30\x82\x00\x02\xAA\xBB", 6)}},
      {"wrong digest", L"|5", badDigest, 4, kBadAnswerHead + "Hash-ul jurnalului electronic este incorect!", {}},
      {"NACK", L"a2", Reply::Nack(), 1,
       kDeviceErrorHead + "Received NACK or RETRY!\r\nSTE1 (0x30) Command OK\r\nSTE2 (0x30) Command OK\r\n", {}},
      {"RETRY", L"a3", Reply::Retry(), 1,
       kDeviceErrorHead + "Received NACK or RETRY!\r\nSTE1 (0x30) Command OK\r\nSTE2 (0x30) Command OK\r\n", {}},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emulator.queueReply(c.reply);
    EXPECT_EQ(send(c.command), c.code);
    EXPECT_EQ(text(), c.text);
    std::vector<std::string> got;
    for (const auto& f : fields) got.emplace_back(f.begin(), f.end());
    EXPECT_EQ(got, c.fields);
    ASSERT_TRUE(emulator.waitForFrames(++sent));
  }
  // Every frame reached the device sound, one per command, NBL by NBL.
  const std::vector<CeldraFrame> frames = emulator.frames();
  ASSERT_EQ(frames.size(), sent);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].kind, CeldraFrame::Kind::Frame) << i;
    EXPECT_EQ(frames[i].nbl, 0x20 + i) << i;
  }
}

// Answers that never come, or stop part way, end at the read time-out. Each
// case has an engine of its own, made with the time-out it needs.
TEST_F(LinkOverEmulator, SilenceAndACutAnswerEndAtTheReadTimeout) {
  Reply cut = Reply::Fields({"12345"});
  cut.cutAfter = 6;
  const struct {
    const char* name;
    std::wstring command;
    Reply reply;
    int readMs;
    std::string text;
  } cases[] = {
      {"silence", L"a2", Reply::Silence(), kSilenceMs,
       "Eroare la citirea datelor de la casa e marcat: Eroare returnata de functia read!\r\nEroare: Read Timeout!"},
      {"cut answer", L"a3", cut, kCutMs,
       "Eroare la citirea datelor de la casa e marcat: Eroare returnata de functia read! S-au primit date "
       "partiale.\r\nEroare: Read Timeout!"},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reset();  // lets go of the port
    SetTimeouts(c.readMs);
    engine = SerialEngine();
    emulator.queueReply(c.reply);
    EXPECT_EQ(send(c.command), 3);
    EXPECT_EQ(text(), c.text);
    EXPECT_TRUE(fields.empty());
    ASSERT_TRUE(emulator.waitForFrames(++sent));
  }
  for (const CeldraFrame& frame : emulator.frames()) EXPECT_EQ(frame.kind, CeldraFrame::Kind::Frame);
}

TEST_F(LinkOverEmulator, PingsAndFramesInterleave) {
  emulator.setPingStatus('A');
  ASSERT_EQ(send(L"\x09" L"1"), 0) << text();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0], Bytes{'A'});
  emulator.queueReply(Reply::Data("v"));
  ASSERT_EQ(send(L"b3*&1;2;"), 0) << text();
  ASSERT_EQ(send(L"\x09" L"1"), 0) << text();
  ASSERT_TRUE(emulator.waitForFrames(3));
  const std::vector<CeldraFrame> frames = emulator.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].kind, CeldraFrame::Kind::Ping);
  EXPECT_EQ(frames[1].kind, CeldraFrame::Kind::Frame);
  EXPECT_EQ(frames[1].nbl, 0x20);
  EXPECT_EQ(frames[1].cmd, 'b');
  EXPECT_EQ(frames[1].data, "1;2;");
  EXPECT_EQ(frames[2].kind, CeldraFrame::Kind::Ping);
  EXPECT_EQ(engine->lastNbl(), 0x20);
}

// The device side played by hand on a bare pseudo-terminal, so the answer
// can be written a byte at a time.
TEST(LinkPieces, AnswerInManySmallWritesParsesAsOneWrite) {
  testdriver::SettingsGuard guard;
  SetTimeouts(kPatientMs);
  testsupport::PtyPair pty;
  SetPort(pty.slavePath());
  auto engine = SerialEngine();

  Bytes answer = enc::EncodeAck(0x20, '0', '0');
  const Bytes data = enc::EncodeFrame(0x20, 'a', "x");
  answer.insert(answer.end(), data.begin(), data.end());
  const Bytes final = enc::EncodeFrame(0x20, 'a', "@;");
  answer.insert(answer.end(), final.begin(), final.end());

  ReplyFields fields;
  int code = -1;
  std::thread host([&] {
    const wchar_t* command = L"a4";
    code = engine->sendCommandToDevice(command, fields);
  });
  // The frame, then the answer in one-byte pieces.
  const Bytes frame = pty.read(7, std::chrono::seconds(5));
  for (std::uint8_t b : answer) {
    pty.write({b});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  host.join();
  EXPECT_EQ(frame, (Bytes{0x02, 0x23, 0x20, 0x61, 0x36, 0x32, 0x0A}));
  EXPECT_EQ(code, 0) << engine->getExceptionString();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(std::string(fields[0].begin(), fields[0].end()), "x");
}

TEST(LinkPieces, MissingPortFailsToOpenWithThePortText) {
  testdriver::SettingsGuard guard;
  SetPort("/dev/vornak-no-such-port");
  auto engine = SerialEngine();
  ReplyFields fields;
  const wchar_t* command = L"a2";
  EXPECT_EQ(engine->sendCommandToDevice(command, fields), 8);
  const std::string text = engine->getExceptionString();
  EXPECT_EQ(text.rfind("Nu s-a putut stabili conexiunea cu casa de marcat!\r\nConectarea cu portul serial a esuat! "
                       "Port: /dev/vornak-no-such-port , Viteza: 115200. \r\nEroare Windows: Cod eroare: 2: ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("Verificati daca casa de marcat este pornita si cablul conectat!"), std::string::npos) << text;
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
