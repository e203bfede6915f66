// The serial channel over a pseudo-terminal, with the device emulator on the
// other side. The channel takes its time-outs from the settings when it is
// made, so every test runs in a process of its own with settings of its own.
#include "driver/link/serial_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "driver/include/celdra.h"
#include "driver/link/cfg.h"
#include "platform/serial_port.h"
#include "tests/support/celdra_emulator.h"
#include "tests/support/own_process.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraEmulator;
using testsupport::CeldraFrame;
using testsupport::Reply;
using testsupport::RunInOwnProcess;
using Bytes = std::vector<std::uint8_t>;

// Frames as the host sends them (see the emulator's own tests for how the
// bytes are made up).
const Bytes kFrameSpace = {0x02, 0x23, 0x20, 0x20, 0x32, 0x33, 0x0A};
const Bytes kFrameA = {0x02, 0x23, 0x21, 0x61, 0x36, 0x33, 0x0A};
const Bytes kFrameY = {0x02, 0x26, 0x23, 0x79, 0x31, 0x3B, 0x32, 0x34, 0x34, 0x0A};
const Bytes kFrameBar = {0x02, 0x23, 0x24, 0x7C, 0x37, 0x3B, 0x0A};

// Distinct time-outs so a test can tell the groups apart. Reads that get
// their bytes return at once, so these never slow a passing test; they are
// long enough that a busy machine does not make the emulator look silent.
void SetDistinctTimeouts() {
  IRC55(10000);  // ping
  IRC57(15000);  // default
  IRC56(20000);  // binary
  IRC58(25000);  // multi-part
  IRC59(30000);  // write
}

bool Write(SerialChannel& channel, const Bytes& bytes) { return channel.write(bytes.data(), bytes.size()); }

// Reads one message up to its line feed, byte by byte.
Bytes ReadLine(SerialChannel& channel) {
  Bytes out;
  std::uint8_t b = 0;
  while (channel.readByte(b)) {
    out.push_back(b);
    if (b == 0x0A) break;
  }
  return out;
}

TEST(SerialChannel, CarriesEveryMessageTypeWithItsTimeoutGroup) {
  EXPECT_TRUE(RunInOwnProcess([] {
    SetDistinctTimeouts();
    CeldraEmulator emulator;
    emulator.setHandler(' ', [](const CeldraFrame&, testsupport::CeldraDeviceState&) { return Reply::Ack(); });
    emulator.setHandler('a', [](const CeldraFrame&, testsupport::CeldraDeviceState&) {
      return Reply::Fields({"1", "AB"});
    });
    emulator.setHandler('y', [](const CeldraFrame&, testsupport::CeldraDeviceState&) {
      return Reply::MultiPart({"x", "y"});
    });
    emulator.setHandler('|', [](const CeldraFrame&, testsupport::CeldraDeviceState&) {
      return Reply::Binary({0xAA, 0xBB});
    });
    ASSERT_EQ(IRC53(emulator.portPath().c_str()), 1);

    SerialChannel channel;
    ASSERT_TRUE(channel.connect()) << channel.getLastError();
    EXPECT_TRUE(channel.port().isOpen());
    EXPECT_EQ(channel.port().currentReadTimeout(), 10000);  // the port opens with the ping group
    EXPECT_EQ(channel.port().writeTimeout(), 30000);
    ASSERT_TRUE(channel.flushBuffer());

    // '1': the ping.
    ASSERT_TRUE(channel.setResponseTimeout(MESSAGE_ONE_BYTE));
    EXPECT_EQ(channel.port().currentReadTimeout(), 10000);
    ASSERT_TRUE(Write(channel, {0x09}));
    std::uint8_t status = 0;
    ASSERT_TRUE(channel.readByte(status)) << channel.getReadError();
    EXPECT_EQ(status, '@');

    // '2': an ACK, read whole.
    ASSERT_TRUE(channel.setResponseTimeout(MESSAGE_ACK));
    EXPECT_EQ(channel.port().currentReadTimeout(), 15000);
    ASSERT_TRUE(Write(channel, kFrameSpace));
    Bytes ack(7);
    ASSERT_TRUE(channel.read(ack.data(), ack.size())) << channel.getReadError();
    EXPECT_EQ(ack, (Bytes{0x06, 0x20, 0x30, 0x30, 0x32, 0x30, 0x0A}));

    // '3': a data message.
    ASSERT_TRUE(channel.setResponseTimeout(MESSAGE_DATA));
    EXPECT_EQ(channel.port().currentReadTimeout(), 15000);
    ASSERT_TRUE(Write(channel, kFrameA));
    EXPECT_EQ(ReadLine(channel), (Bytes{0x02, 0x27, 0x21, 0x61, 0x31, 0x3B, 0x41, 0x42, 0x36, 0x3E, 0x0A}));

    // '4': three messages.
    ASSERT_TRUE(channel.setResponseTimeout(MESSAGE_ACK_PLUS));
    EXPECT_EQ(channel.port().currentReadTimeout(), 25000);
    ASSERT_TRUE(Write(channel, kFrameY));
    EXPECT_EQ(ReadLine(channel), (Bytes{0x02, 0x24, 0x23, 0x79, 0x78, 0x30, 0x36, 0x0A}));
    EXPECT_EQ(ReadLine(channel), (Bytes{0x02, 0x24, 0x23, 0x79, 0x79, 0x30, 0x37, 0x0A}));
    EXPECT_EQ(ReadLine(channel), (Bytes{0x02, 0x25, 0x23, 0x79, 0x40, 0x3B, 0x30, 0x34, 0x0A}));

    // '5': the header, then the block in one read.
    ASSERT_TRUE(channel.setResponseTimeout(MESSAGE_BINARY));
    EXPECT_EQ(channel.port().currentReadTimeout(), 20000);
    ASSERT_TRUE(Write(channel, kFrameBar));
    EXPECT_EQ(ReadLine(channel).size(), 15u);
    Bytes block(38);
    ASSERT_TRUE(channel.read(block.data(), block.size())) << channel.getReadError();
    EXPECT_EQ(block[0], 0x30);
    EXPECT_EQ(block[37], 0x8D);

    // Any other type: the default group.
    ASSERT_TRUE(channel.setResponseTimeout(static_cast<OptionMessageType>(u'7')));
    EXPECT_EQ(channel.port().currentReadTimeout(), 15000);

    ASSERT_TRUE(emulator.waitForFrames(5));
    auto frames = emulator.frames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].kind, CeldraFrame::Kind::Ping);
    EXPECT_EQ(frames[1].raw, kFrameSpace);
    EXPECT_EQ(frames[4].raw, kFrameBar);

    channel.disconnect();
    EXPECT_FALSE(channel.port().isOpen());
  }));
}

TEST(SerialChannel, ReadThatTimesOutReportsReadTimeout) {
  EXPECT_TRUE(RunInOwnProcess([] {
    IRC55(5);
    IRC57(5);
    CeldraEmulator emulator;
    emulator.setPingStatus(std::nullopt);
    Reply cut = Reply::Ack();
    cut.cutAfter = 3;
    emulator.queueReply(cut);
    ASSERT_EQ(IRC53(emulator.portPath().c_str()), 1);

    SerialChannel channel;
    ASSERT_TRUE(channel.connect()) << channel.getLastError();
    ASSERT_TRUE(channel.setResponseTimeout(MESSAGE_ONE_BYTE));
    ASSERT_TRUE(Write(channel, {0x09}));
    std::uint8_t status = 0;
    EXPECT_FALSE(channel.readByte(status));
    EXPECT_EQ(channel.getReadError(), "Eroare: Read Timeout!");

    // A partial answer: three bytes come, the other four never do.
    ASSERT_TRUE(channel.setResponseTimeout(MESSAGE_ACK));
    ASSERT_TRUE(Write(channel, kFrameSpace));
    Bytes ack(7);
    EXPECT_FALSE(channel.read(ack.data(), ack.size()));
    EXPECT_EQ(channel.getReadError(), "Eroare: Read Timeout!");
  }));
}

TEST(SerialChannel, TakesTheTimeoutsWhenItIsMade) {
  EXPECT_TRUE(RunInOwnProcess([] {
    IRC57(7);
    SerialChannel channel;
    IRC57(700);
    IRC55(900);
    EXPECT_EQ(channel.port().readTimeoutFor(MESSAGE_DATA), 7);
    EXPECT_EQ(channel.port().readTimeoutFor(MESSAGE_ONE_BYTE), 500);
    EXPECT_EQ(channel.port().readTimeoutFor(MESSAGE_BINARY), 5000);
    EXPECT_EQ(channel.port().readTimeoutFor(MESSAGE_ACK_PLUS), 500);
    SerialChannel later;
    EXPECT_EQ(later.port().readTimeoutFor(MESSAGE_DATA), 700);
    EXPECT_EQ(later.port().readTimeoutFor(MESSAGE_ONE_BYTE), 900);
  }));
}

TEST(SerialChannel, MissingPortGivesTheNotFoundTexts) {
  EXPECT_TRUE(RunInOwnProcess([] {
    const char* name = "/dev/celdra-missing-port";  // 24 characters
    ASSERT_EQ(IRC53(name), 1);
    SerialChannel channel;
    EXPECT_FALSE(channel.connect());
    EXPECT_EQ(channel.getLastError(),
              "Conectarea cu portul serial a esuat! Port: /dev/celdra-missing-port , Viteza: 115200. "
              "\r\nEroare Windows: Cod eroare: 2: No such file or directory\r\n"
              "Portul /dev/celdra-missing-port nu este accesibil! "
              "Verificati daca casa de marcat este pornita si cablul conectat!");
    EXPECT_EQ(channel.port().lastError(), 2u);
    EXPECT_FALSE(channel.isAvailable());
    EXPECT_EQ(channel.getLastError(),
              "Portul /dev/celdra-missing-port nu este accesibil! "
              "Verificati daca casa de marcat este pornita si cablul conectat!");
  }));
}

TEST(SerialChannel, OnlyTheHeldPortIsTakenForAvailable) {
  EXPECT_TRUE(RunInOwnProcess([] {
    CeldraEmulator held;
    testsupport::PtyPair elsewhere;
    ASSERT_EQ(IRC53(held.portPath().c_str()), 1);
    SerialChannel channel;
    ASSERT_TRUE(channel.connect()) << channel.getLastError();
    EXPECT_TRUE(channel.isAvailable());
    // The setting now names another port, which another program holds: that
    // port is tested, and found taken.
    platform::SerialPort other;
    ASSERT_EQ(other.Open(elsewhere.slavePath()), 0);
    ASSERT_EQ(IRC53(elsewhere.slavePath().c_str()), 1);
    EXPECT_FALSE(channel.isAvailable());
    EXPECT_EQ(channel.getLastError(),
              "Portul " + elsewhere.slavePath() + " nu este accesibil! Este deschis de alta aplicatie!");
  }));
}

TEST(SerialChannel, PortInUseGivesTheAccessDeniedTexts) {
  EXPECT_TRUE(RunInOwnProcess([] {
    CeldraEmulator emulator;
    const std::string path = emulator.portPath();
    ASSERT_EQ(IRC53(path.c_str()), 1);
    IRC54(9600);
    IRC55(10000);  // the ping at the end is answered at once, however loaded the machine
    {
      // Another program holds the port.
      platform::SerialPort other;
      ASSERT_EQ(other.Open(path), 0);
      SerialChannel channel;
      EXPECT_FALSE(channel.connect());
      EXPECT_EQ(channel.getLastError(),
                "Conectarea cu portul serial a esuat! Port: " + path + " , Viteza: 9600. " +
                    "\r\nEroare Windows: Cod eroare: 5: Resource temporarily unavailable\r\n" + "Portul " + path +
                    " nu este accesibil! Este deschis de alta aplicatie!");
      EXPECT_FALSE(channel.isAvailable());
      EXPECT_EQ(channel.getLastError(), "Portul " + path + " nu este accesibil! Este deschis de alta aplicatie!");
    }
    // Free again. The port the channel itself holds counts as available (no
    // other application has it); to any other opener it is taken.
    SerialChannel channel;
    EXPECT_TRUE(channel.isAvailable()) << channel.getLastError();
    ASSERT_TRUE(channel.connect()) << channel.getLastError();
    EXPECT_TRUE(channel.isAvailable()) << channel.getLastError();
    EXPECT_EQ(channel.getLastError(), "");
    SerialChannel second;
    EXPECT_FALSE(second.connect());
    EXPECT_FALSE(second.isAvailable());
    EXPECT_EQ(second.getLastError(), "Portul " + path + " nu este accesibil! Este deschis de alta aplicatie!");
    // Closing and reopening works, and the emulator still answers.
    channel.disconnect();
    EXPECT_TRUE(channel.isAvailable());
    ASSERT_TRUE(channel.connect()) << channel.getLastError();
    ASSERT_TRUE(channel.setResponseTimeout(MESSAGE_ONE_BYTE));
    ASSERT_TRUE(Write(channel, {0x09}));
    std::uint8_t status = 0;
    ASSERT_TRUE(channel.readByte(status)) << channel.getReadError();
    EXPECT_EQ(status, '@');
  }));
}

int RefuseForLackOfRights(const std::string&) { return EACCES; }

// Tests run as root, who may open any port; the refusal that a user outside
// the "dialout" group meets comes from the platform's open seam.
TEST(SerialChannel, APermissionRefusalNamesTheDialoutGroup) {
  EXPECT_TRUE(RunInOwnProcess([] {
    testsupport::PtyPair pty;
    const std::string path = pty.slavePath();
    ASSERT_EQ(IRC53(path.c_str()), 1);
    IRC54(9600);
    platform::SerialPort::SetOpenRefusalForTesting(&RefuseForLackOfRights);
    SerialChannel channel;
    EXPECT_FALSE(channel.connect());
    EXPECT_EQ(channel.getLastError(),
              "Conectarea cu portul serial a esuat! Port: " + path + " , Viteza: 9600. " +
                  "\r\nEroare Windows: Cod eroare: 5: Permission denied\r\n" + "Portul " + path +
                  " nu este accesibil! Utilizatorul nu are drept de acces la port: adaugati-l in grupul dialout!");
    EXPECT_FALSE(channel.isAvailable());
    EXPECT_EQ(channel.getLastError(), "Portul " + path +
                                          " nu este accesibil! Utilizatorul nu are drept de acces la port: "
                                          "adaugati-l in grupul dialout!");
    platform::SerialPort::SetOpenRefusalForTesting(nullptr);
    EXPECT_TRUE(channel.connect()) << channel.getLastError();
  }));
}

TEST(SerialChannel, NameWithoutSlashMeansADeviceUnderDev) {
  EXPECT_TRUE(RunInOwnProcess([] {
    testsupport::PtyPair pty;
    ASSERT_EQ(pty.slavePath().rfind("/dev/", 0), 0u);
    const std::string bare = pty.slavePath().substr(5);  // "pts/N"
    ASSERT_EQ(IRC53(bare.c_str()), 1);
    SerialChannel channel;
    ASSERT_TRUE(channel.connect()) << channel.getLastError();
    EXPECT_STREQ(channel.port().path(), pty.slavePath().c_str());
  }));
}

TEST(SerialChannel, SpeedWithoutASystemSettingFailsLikeTheLineState) {
  EXPECT_TRUE(RunInOwnProcess([] {
    testsupport::PtyPair pty;
    ASSERT_EQ(IRC53(pty.slavePath().c_str()), 1);
    IRC54(12345);
    SerialChannel channel;
    EXPECT_FALSE(channel.connect());
    EXPECT_EQ(channel.getLastError(), "Conectarea cu portul serial a esuat! Port: " + pty.slavePath() +
                                          " , Viteza: 12345. \r\nEroare Windows: Cod eroare: 87: Invalid argument\r\n" +
                                          "Portul " + pty.slavePath() + " nu este accesibil! Cod eroare Windows: 87");
    EXPECT_FALSE(channel.port().isOpen());
  }));
}

TEST(SerialChannel, FlushDiscardsWhatIsWaiting) {
  EXPECT_TRUE(RunInOwnProcess([] {
    IRC55(5);
    CeldraEmulator emulator;
    ASSERT_EQ(IRC53(emulator.portPath().c_str()), 1);
    SerialChannel channel;
    ASSERT_TRUE(channel.connect()) << channel.getLastError();
    ASSERT_TRUE(Write(channel, {0x09}));
    // Wait until the answer lies in the terminal's input, watched through a
    // second descriptor of the same terminal.
    int watch = ::open(emulator.portPath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watch, 0);
    pollfd p{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    ::close(watch);
    ASSERT_TRUE(channel.flushBuffer()) << channel.getLastError();
    std::uint8_t status = 0;
    EXPECT_FALSE(channel.readByte(status));
    EXPECT_EQ(channel.getReadError(), "Eroare: Read Timeout!");
  }));
}

TEST(SerialChannel, ClosedPortRefusesEveryOperation) {
  SerialChannel channel;
  EXPECT_FALSE(channel.setResponseTimeout(MESSAGE_DATA));
  EXPECT_EQ(channel.getLastError(),
            "Functia SerialChannel::setTimeout a esuat!\r\nEroare Windows: Cod eroare: 6: Bad file descriptor\r\n");
  std::uint8_t b = 0;
  auto message = [](auto&& fn) {
    try {
      fn();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([&] { channel.flushBuffer(); }), "Invalid serial handle: purge");
  EXPECT_EQ(message([&] { channel.write(&b, 1); }), "Invalid serial handle: sendArray");
  EXPECT_EQ(message([&] { channel.read(&b, 1); }), "Invalid serial handle: getArray");
  EXPECT_EQ(message([&] { channel.readByte(b); }), "Invalid serial handle: getArray");
  channel.disconnect();  // harmless when closed
}

TEST(Tserial, ConnectCodesAndTheWholePath) {
  testsupport::PtyPair pty;
  Tserial serial;
  EXPECT_EQ(serial.connect(nullptr, 115200, spNONE), Tserial::kNullPath);
  EXPECT_EQ(serial.connect("/dev/celdra-missing-port", 115200, spNONE), Tserial::kOpenFailed);
  EXPECT_EQ(serial.lastError(), 2u);

  // A long link to the terminal, as /dev/serial/by-id names a port: the
  // path is used whole, never cut (a longer name that does not exist is
  // not the link).
  const testsupport::TempDir root;
  const std::filesystem::path byId = root.path() / "serial" / "by-id";
  std::filesystem::create_directories(byId);
  const std::string link = (byId / "usb-Celdra_Fiscal_Printer_CD00012345_0123456789abcdef-if00-port0").string();
  ASSERT_GT(link.size(), 100u);
  std::filesystem::create_symlink(pty.slavePath(), link);
  EXPECT_EQ(serial.connect((link + "-too-long").c_str(), 115200, spEVEN), Tserial::kOpenFailed);
  EXPECT_FALSE(serial.isOpen());
  EXPECT_EQ(serial.connect(link.c_str(), 115200, spEVEN), Tserial::kConnectOk);
  EXPECT_EQ(std::string(serial.path()), link);
  EXPECT_TRUE(serial.isOpen());
  // Opening again closes the port first and reopens it.
  EXPECT_EQ(serial.connect(link.c_str(), 57600, spODD), Tserial::kConnectOk);
  EXPECT_EQ(serial.connect(link.c_str(), 1, spNONE), Tserial::kLineStateFailed);
  EXPECT_FALSE(serial.isOpen());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
