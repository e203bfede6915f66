// A library build without the TCP exports: it loads, serial work goes on,
// only the TCP set-up and the probes fail, with the lookup exception.
#include <gtest/gtest.h>

#include "app/devices/celdra/celdra_cash_register.h"
#include "tests/devices/celdra/fake_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

using Lines = std::vector<std::string>;
using LibraryWithoutTcp = testsupport::FakeLibraryTest;

TEST_F(LibraryWithoutTcp, SerialSetUpWorks) {
  QString error;
  EXPECT_TRUE(TCeldraCashRegister::SetConnection(QStringLiteral("ttyS1"), QStringLiteral("9600"),
                                                 error));
  EXPECT_EQ(Calls().back(), "IRC54(9600)");
}

TEST_F(LibraryWithoutTcp, TcpSetUpFailsWithTheLookupExceptionEveryTime) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    QString error;
    try {
      TCeldraCashRegister::SetConnectionTcp(QStringLiteral("10.0.0.5"), 8000, QString(), error);
      FAIL() << "TCP set-up went through without the TCP exports";
    } catch (const EDriverExportNotFound& e) {
      EXPECT_EQ(std::string(e.what()).rfind("IRC103: ", 0), 0u) << e.what();
    }
  }
  EXPECT_EQ(Calls(), (Lines{"IRC50(1)", "IRC61(1000)", "IRC50(1)", "IRC61(1000)"}));
}

TEST_F(LibraryWithoutTcp, ProbesFailWithTheLookupException) {
  int wsa = 9;
  EXPECT_THROW(TCeldraCashRegister::ProbeTcpHost(QStringLiteral("127.0.0.1"), 1, QString(), 10),
               EDriverExportNotFound);
  EXPECT_THROW(
      TCeldraCashRegister::ProbeTcpHostEx(QStringLiteral("127.0.0.1"), 1, QString(), 10, wsa),
      EDriverExportNotFound);
  EXPECT_EQ(wsa, 0);
}

TEST_F(LibraryWithoutTcp, DeviceCommandsStillWork) {
  Fake().Set("IFD51.status", std::string(38, '0'));
  TStatusLists lists;
  QString error;
  EXPECT_TRUE(TCeldraCashRegister::ReadStatusLists(lists, error));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
