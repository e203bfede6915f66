// The serial line to a card terminal, on a pseudo-terminal.
#include "app/bankpos/bankpos_serial.h"

#include "tests/foundation/qt_gtest_print.h"
#include "platform/serial_custom_speed.h"
#include "platform/serial_port.h"
#include "tests/support/pty_pair.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using namespace std::chrono_literals;
using testsupport::PtyPair;

using testsupport::U;
using testsupport::Q;

int g_refusal = 0;

// The message of the EBankPosError that AAction raises; empty when none.
template <class F>
QString ErrorOf(F&& AAction) {
  try {
    AAction();
  } catch (const EBankPosError& e) {
    return e.Message();
  }
  return QString();
}

TEST(BankPosSerial, OpensWritesReadsAndReopensSaleAfterSale) {
  PtyPair pty;
  TBankPosSerialChannel channel(QStringLiteral("  ") + Q(pty.slavePath()) + "\t", 9600);
  EXPECT_EQ(channel.PortName(), Q(pty.slavePath()));
  EXPECT_EQ(channel.Description(), Q(pty.slavePath()) + ", 9600");
  EXPECT_FALSE(channel.IsOpen());

  for (int sale = 0; sale < 2; ++sale) {
    SCOPED_TRACE(sale);
    channel.Open();
    ASSERT_TRUE(channel.IsOpen());
    channel.Write(QByteArray("\x02" "ABC\x03", 5));
    EXPECT_EQ(pty.read(16, 5000ms), (std::vector<std::uint8_t>{0x02, 'A', 'B', 'C', 0x03}));

    std::uint8_t byte = 0xAA;
    // Nothing waiting: a time-out of 0 answers false at once.
    EXPECT_FALSE(channel.ReadByte(0, byte));
    EXPECT_EQ(byte, 0);
    // Two bytes arrive together: the first within a wait, the second is
    // already waiting.
    pty.write({0x06, 0x15});
    ASSERT_TRUE(pty.waitSlaveReadable(5000ms));
    EXPECT_TRUE(channel.ReadByte(0, byte));
    EXPECT_EQ(byte, 0x06);
    EXPECT_TRUE(channel.ReadByte(0, byte));
    EXPECT_EQ(byte, 0x15);
    // With a time-out: a byte that comes is read, none gives false.
    pty.write({0x30});
    EXPECT_TRUE(channel.ReadByte(5000, byte));
    EXPECT_EQ(byte, 0x30);
    EXPECT_FALSE(channel.ReadByte(20, byte));

    // ClearInput drops what is waiting.
    pty.write({1, 2, 3, 4});
    ASSERT_TRUE(pty.waitSlaveReadable(5000ms));
    channel.ClearInput();
    EXPECT_FALSE(channel.ReadByte(0, byte));

    // An empty write sends nothing.
    channel.Write(QByteArray());
    channel.Close();
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_TRUE(pty.read(16, 0ms).empty());
  }
}

TEST(BankPosSerial, OpeningDropsWhatTheTerminalSentBefore) {
  PtyPair pty;
  pty.write({0x41, 0x42});
  ASSERT_TRUE(pty.waitSlaveReadable(5000ms));
  TBankPosSerialChannel channel(Q(pty.slavePath()), 115200);
  channel.Open();
  std::uint8_t byte = 0;
  EXPECT_FALSE(channel.ReadByte(0, byte));
}

TEST(BankPosSerial, AClosedChannel) {
  TBankPosSerialChannel channel("ttyS99", 9600);
  std::uint8_t byte = 0;
  const QString notOpen = "Portul POS-ului bancar nu este deschis.";
  EXPECT_EQ(ErrorOf([&] { channel.Write(QByteArray("x")); }), notOpen);
  EXPECT_EQ(ErrorOf([&] { channel.Write(QByteArray()); }), notOpen);
  EXPECT_EQ(ErrorOf([&] { channel.ReadByte(0, byte); }), notOpen);
  EXPECT_EQ(ErrorOf([&] { channel.ClearInput(); }), "");
  channel.Close();
  channel.Close();
  EXPECT_FALSE(channel.IsOpen());
}

TEST(BankPosSerial, OpenFailures) {
  PtyPair pty;
  TBankPosSerialChannel holder(Q(pty.slavePath()), 9600);
  holder.Open();
  const std::string name = pty.slavePath().substr(std::string("/dev/").size());  // "pts/N"
  const struct {
    const char* Case;
    QString Port;
    int Baud;
    QString Message;
  } rows[] = {
      {"empty name", "", 9600, "Portul COM al POS-ului bancar nu este ales."},
      {"blank name", " \t ", 9600, "Portul COM al POS-ului bancar nu este ales."},
      {"missing path", "/dev/vornak-no-such-port", 9600,
       U("/dev/vornak-no-such-port nu există (POS-ul bancar este oprit sau cablul scos?).")},
      {"missing name", "ttyVornakNone", 9600,
       U("ttyVornakNone nu există (POS-ul bancar este oprit sau cablul scos?).")},
      {"held by another channel", Q(pty.slavePath()), 9600,
       Q(pty.slavePath()) + " este folosit de alt program."},
      {"held, by name", Q(name), 9600, Q(name) + " este folosit de alt program."},
      {"not a serial line", "/dev/null", 9600, "/dev/null inaccesibil. Eroare Windows 1."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Case);
    TBankPosSerialChannel channel(r.Port, r.Baud);
    EXPECT_EQ(ErrorOf([&] { channel.Open(); }), r.Message);
    EXPECT_FALSE(channel.IsOpen());
  }
}

TEST(BankPosSerial, ANameWithoutSlashOpensUnderDev) {
  PtyPair pty;
  const std::string name = pty.slavePath().substr(std::string("/dev/").size());
  TBankPosSerialChannel channel(Q(name), 19200);
  channel.Open();
  EXPECT_TRUE(channel.IsOpen());
  channel.Write(QByteArray("\x05", 1));
  EXPECT_EQ(pty.read(4, 5000ms), (std::vector<std::uint8_t>{0x05}));
}

// Speeds without a termios constant (14400, offered by the terminal editor)
// are set as they are.
TEST(BankPosSerial, SpeedsWithoutATermiosConstantOpen) {
  for (const int baud : {14400, 28800, 115200}) {
    SCOPED_TRACE(baud);
    PtyPair pty;
    TBankPosSerialChannel channel(Q(pty.slavePath()), baud);
    EXPECT_EQ(ErrorOf([&] { channel.Open(); }), "");
    ASSERT_TRUE(channel.IsOpen());
    EXPECT_EQ(platform::ReadSerialSpeed(pty.slaveFd()), static_cast<unsigned long>(baud));
    channel.Write(QByteArray("\x05", 1));
    EXPECT_EQ(pty.read(4, 5000ms), (std::vector<std::uint8_t>{0x05}));
  }
}

TEST(BankPosSerial, ASpeedThatCannotBeSetFailsAndLeavesThePortFree) {
  PtyPair pty;
  TBankPosSerialChannel channel(Q(pty.slavePath()), 0);
  EXPECT_EQ(ErrorOf([&] { channel.Open(); }),
            Q(pty.slavePath()) + U(": viteza 0 nu poate fi setată. Eroare Windows 87."));
  EXPECT_FALSE(channel.IsOpen());
  TBankPosSerialChannel other(Q(pty.slavePath()), 9600);
  EXPECT_EQ(ErrorOf([&] { other.Open(); }), "");
}

// Tests run as root, who may open any port: the refusal a user outside the
// "dialout" group meets comes from the platform's open seam.
int RefuseEveryOpenWith(const std::string&) { return g_refusal; }

TEST(BankPosSerial, APermissionRefusalNamesTheDialoutGroup) {
  PtyPair pty;
  const QString denied = U("Fără drept de acces la portul %1: adăugați utilizatorul în grupul dialout, apoi "
                           "deschideți din nou sesiunea.");
  const struct {
    int Errno;
    QString Message;
  } rows[] = {
      {EACCES, denied.arg(Q(pty.slavePath()))},
      {EPERM, denied.arg(Q(pty.slavePath()))},
      // A port someone holds keeps its own text.
      {EWOULDBLOCK, Q(pty.slavePath()) + " este folosit de alt program."},
      {EBUSY, Q(pty.slavePath()) + " este folosit de alt program."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Errno);
    g_refusal = r.Errno;
    platform::SerialPort::SetOpenRefusalForTesting(&RefuseEveryOpenWith);
    TBankPosSerialChannel channel(Q(pty.slavePath()), 9600);
    const QString message = ErrorOf([&] { channel.Open(); });
    platform::SerialPort::SetOpenRefusalForTesting(nullptr);
    EXPECT_EQ(message, r.Message);
    EXPECT_FALSE(channel.IsOpen());
  }
  // Without the seam the same port opens.
  TBankPosSerialChannel channel(Q(pty.slavePath()), 9600);
  EXPECT_EQ(ErrorOf([&] { channel.Open(); }), "");
}

TEST(BankPosSerial, AHangUpDuringAReadBreaksTheLink) {
  PtyPair pty;
  TBankPosSerialChannel channel(Q(pty.slavePath()), 9600);
  channel.Open();
  auto reading = std::async(std::launch::async, [&] {
    std::uint8_t byte = 0;
    return ErrorOf([&] { channel.ReadByte(60000, byte); });
  });
  pty.closeMaster();
  ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reading.get(), Q(pty.slavePath()) + U(": legătura cu POS-ul s-a întrerupt (5)."));
  // Reading again, or clearing, says the same.
  std::uint8_t byte = 0;
  EXPECT_EQ(ErrorOf([&] { channel.ReadByte(0, byte); }),
            Q(pty.slavePath()) + U(": legătura cu POS-ul s-a întrerupt (5)."));
  EXPECT_EQ(ErrorOf([&] { channel.ClearInput(); }),
            Q(pty.slavePath()) + U(": legătura cu POS-ul s-a întrerupt (5)."));
  channel.Close();
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
