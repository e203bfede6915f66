// Connection set-up, probes and the operator password, against the
// recording stand-in of the library.
#include <gtest/gtest.h>

#include "app/devices/celdra/celdra_cash_register.h"
#include "tests/devices/celdra/fake_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

using Lines = std::vector<std::string>;
using CeldraConnection = testsupport::FakeLibraryTest;

TEST_F(CeldraConnection, SerialSetUpInOrder) {
  QString error;
  EXPECT_TRUE(TCeldraCashRegister::SetConnection(QStringLiteral("ttyUSB0"),
                                                 QStringLiteral("115200"), error));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(Calls(), (Lines{"IRC50(1)", "IRC61(1000)", "IRC57(10000)", "IRC58(20000)", "IRC62(2)",
                            "IFD80()", "IRC48(0)", "IRC53(\"ttyUSB0\")", "IRC54(115200)"}));
}

// A port name the library does not take whole fails the set-up at once,
// said in Romanian, and leaves the library with no port: refused by it, cut
// by it without a word, or holding characters its code page lacks.
TEST_F(CeldraConnection, APortNameTheLibraryCannotTakeFailsTheSetUpSayingSo) {
  struct Case {
    const char* Name;
    const char* Key;
    const char* Value;
    QString Port;
    const char* Said;
  };
  const QString byId = QStringLiteral("/dev/serial/by-id/usb-Celdra_Fiscal_Printer_CD00012345-if00-port0");
  const Case cases[] = {
      {"refused", "IRC53.result", "0", byId, "numele are 65 de caractere, iar biblioteca primește cel mult 4095."},
      {"cut to 24", "IRC53.keep", "24", byId, "numele are 65 de caractere, iar biblioteca primește cel mult 4095."},
      {"outside the code page", "IRC53.result", "1", QStringLiteral("/dev/serial/by-id/casa-\u4e2d"),
       "numele are caractere pe care biblioteca nu le poate primi."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fake().Reset();
    Fake().Set(c.Key, c.Value);
    QString error;
    EXPECT_FALSE(TCeldraCashRegister::SetConnection(c.Port, QStringLiteral("9600"), error));
    EXPECT_EQ(error, QStringLiteral("Portul serial „") + c.Port +
                         QStringLiteral("” nu poate fi folosit de biblioteca Celdra: ") + QString::fromUtf8(c.Said) +
                         QStringLiteral(" Alegeți portul cu alt nume (de exemplu /dev/ttyUSB0) sau faceți o "
                                        "legătură cu un nume mai scurt."));
    const Lines calls = Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "IRC53(\"\")");  // no earlier port left
    EXPECT_EQ(calls.back(), "IRC54(9600)");
  }
  // A long name the library holds whole is taken.
  Fake().Reset();
  QString error;
  EXPECT_TRUE(TCeldraCashRegister::SetConnection(byId, QStringLiteral("9600"), error));
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

TEST_F(CeldraConnection, SpeedThatIsNoNumberRaisesAfterThePortIsSet) {
  for (const char* speed : {"fast", "", "96 00", "9600x"}) {
    Fake().Reset();
    QString error;
    EXPECT_THROW(TCeldraCashRegister::SetConnection(QStringLiteral("ttyS0"),
                                                    QString::fromUtf8(speed), error),
                 std::invalid_argument)
        << speed;
    const Lines calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "IRC53(\"ttyS0\")") << speed;
  }
}

TEST_F(CeldraConnection, TcpSetUpInOrder) {
  QString error;
  EXPECT_TRUE(TCeldraCashRegister::SetConnectionTcp(QStringLiteral("192.168.1.20"), 8000,
                                                    QStringLiteral("1234"), error));
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(Calls(), (Lines{"IRC50(1)", "IRC61(1000)", "IRC103(10000)", "IRC104(20000)", "IFD80()",
                            "IRC48(3)", "IRC97(\"192.168.1.20\")", "IRC98(8000)",
                            "IRC99(\"1234\")"}));
}

TEST_F(CeldraConnection, RefusedTcpAddressOrPasswordFails) {
  QString error;
  Fake().Set("IRC97.result", "0");
  EXPECT_FALSE(TCeldraCashRegister::SetConnectionTcp(QStringLiteral("h"), 1, QString(), error));
  EXPECT_EQ(error, QStringLiteral("set_LAN_IP_ADDRESS Error"));
  EXPECT_EQ(Calls().back(), "IRC97(\"h\")");

  Fake().Reset();
  Fake().Set("IRC99.result", "0");
  error.clear();
  EXPECT_FALSE(TCeldraCashRegister::SetConnectionTcp(QStringLiteral("h"), 1, QString(), error));
  EXPECT_EQ(error, QStringLiteral("set_LAN_PASSWORD Error"));
}

TEST_F(CeldraConnection, SmallSettingCalls) {
  TCeldraCashRegister::Disconnect();
  TCeldraCashRegister::SetFiscalPrintingStyle(true);
  TCeldraCashRegister::SetFiscalPrintingStyle(false);
  EXPECT_EQ(Calls(), (Lines{"IFD80()", "IRC93(2)", "IRC93(0)"}));
}

TEST_F(CeldraConnection, TestConnectionFastReadsTheSerialNumber) {
  QString error = QStringLiteral("old");
  EXPECT_TRUE(TCeldraCashRegister::TestConnectionFast(error));
  EXPECT_TRUE(error.isEmpty());
  Fake().Set("IFD25.ok", "0");
  EXPECT_FALSE(TCeldraCashRegister::TestConnectionFast(error));
  EXPECT_TRUE(error.isEmpty());  // no message, no text of its own
  Fake().Set("IFD25.msg", "Nu s-a putut stabili conexiunea");
  EXPECT_FALSE(TCeldraCashRegister::TestConnectionFast(error));
  EXPECT_EQ(error, QStringLiteral("Nu s-a putut stabili conexiunea"));
}

TEST_F(CeldraConnection, ProbesPassResultAndSocketError) {
  Fake().Set("IRC108.result", "64");
  EXPECT_EQ(TCeldraCashRegister::ProbeTcpHost(QStringLiteral("127.0.0.1"), 8000,
                                              QStringLiteral("pw"), 300),
            64);
  Fake().Set("IRC109.result", "-2");
  Fake().Set("IRC109.wsa", "10061");
  int wsa = 5;
  EXPECT_EQ(TCeldraCashRegister::ProbeTcpHostEx(QStringLiteral("127.0.0.1"), 8001, QString(), 200,
                                                wsa),
            -2);
  EXPECT_EQ(wsa, 10061);
  EXPECT_EQ(Calls(), (Lines{"IRC108(\"127.0.0.1\",8000,\"pw\",300)",
                            "IRC109(\"127.0.0.1\",8001,\"\",200,0)"}));
}

TEST_F(CeldraConnection, OperatorPasswordTakenFromTheDeviceWhenItDiffers) {
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::SetOperatorPassword(QStringLiteral("0000"), error));
  Fake().Reset();  // the library's password is empty again
  Fake().Set("IFD82.pass", "1234");
  EXPECT_TRUE(TCeldraCashRegister::ReadOperatorPassword(error));
  EXPECT_EQ(TCeldraCashRegister::GetOperatorPassword(), QStringLiteral("1234"));
  EXPECT_EQ(Calls(), (Lines{"IFD82(1)", "IRC3()", "IRC51(\"1234\")"}));

  // Same password on both sides: nothing is set.
  const std::string before = Fake().Log();
  EXPECT_TRUE(TCeldraCashRegister::ReadOperatorPassword(error));
  EXPECT_EQ(testsupport::CallLines(Fake().Log().substr(before.size())),
            (Lines{"IFD82(1)", "IRC3()"}));
}

TEST_F(CeldraConnection, RefusedOperatorPasswordIsReported) {
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::SetOperatorPassword(QStringLiteral("1111"), error));
  Fake().Set("IRC51.result", "0");
  EXPECT_FALSE(TCeldraCashRegister::SetOperatorPassword(QStringLiteral("2222"), error));
  EXPECT_EQ(error, QStringLiteral("set_OPER_PASS failed with code 0"));
  EXPECT_EQ(TCeldraCashRegister::GetOperatorPassword(), QStringLiteral("1111"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
