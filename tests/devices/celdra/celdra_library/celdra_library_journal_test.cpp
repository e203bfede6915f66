// Journal reads and prints by Z numbers, dates and document numbers, and Z
// numbers by date, through the built library against the emulated device:
// the selector and flag bytes are checked as the device receives them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraDeviceState;
using testsupport::CeldraRegisterModel;
using testsupport::Reply;

class CeldraLibraryJournal : public testsupport::CeldraLibraryTest {
 protected:
  void SetUp() override {
    CeldraLibraryTest::SetUp();
    WithState([](CeldraDeviceState& state) { state.journal = {"BON FISCAL 0012", "TOTAL 15.50"}; });
  }
};
VORNAK_BOTH_TRANSPORTS(CeldraLibraryJournal);

const QDate kMarch1(2024, 3, 1);
const QDate kMarch31(2024, 3, 31);

using JournalCall = std::function<bool(QString& ATextOut, QString& AError)>;

struct JournalCase {
  const char* name;
  JournalCall call;
  bool read;          // read back, not printed
  std::string data;   // what the device receives
};

JournalCall ByZ(int AFirst, int ALast, bool AZ, bool AFiscal, bool ANonFiscal, bool APrint) {
  return [=](QString& t, QString& e) {
    return TCeldraCashRegister::ReportEJByZNum(AFirst, ALast, AZ, AFiscal, ANonFiscal, APrint, t, e);
  };
}
JournalCall ByDate(bool AZ, bool AFiscal, bool ANonFiscal, bool APrint) {
  return [=](QString& t, QString& e) {
    return TCeldraCashRegister::ReportEJByDate(kMarch1, kMarch31, AZ, AFiscal, ANonFiscal, APrint, t,
                                               e);
  };
}
JournalCall ByDocument(bool AZ, bool AFiscal, bool ANonFiscal, bool APrint) {
  return [=](QString& t, QString& e) {
    return TCeldraCashRegister::ReportEJByZBillNum(45, 50, AZ, AFiscal, ANonFiscal, APrint, t, e);
  };
}

// "j0" reads, "j1" prints. Document flags: '@' plus 3 ('C') with fiscal
// receipts; report flags: '@' plus 2 ('B') with Z reports, plus 0x0B ('K')
// for a document range. The non-fiscal option reaches no flag.
const JournalCase kJournalCases[] = {
    {"Z range, read, Z and fiscal", ByZ(3, 5, true, true, false, false), true,
     "j0;X;C;B;Z;0003;0005"},
    {"Z range, read, nothing included", ByZ(3, 5, false, false, false, false), true,
     "j0;X;@;@;Z;0003;0005"},
    {"Z range, print, non-fiscal only", ByZ(3, 5, false, false, true, true), false,
     "j1;X;@;@;Z;0003;0005"},
    {"Z range, print, Z only", ByZ(12, 12, true, false, false, true), false,
     "j1;X;@;B;Z;0012;0012"},
    {"dates, read, Z and fiscal", ByDate(true, true, true, false), true,
     "j0;X;C;B;D;010324;310324"},
    {"dates, print, fiscal only", ByDate(false, true, false, true), false,
     "j1;X;C;@;D;010324;310324"},
    {"documents, read, Z and fiscal", ByDocument(true, true, false, false), true,
     "j0;X;C;K;N;000045;000050"},
    {"documents, read, Z only", ByDocument(true, false, true, false), true,
     "j0;X;@;K;N;000045;000050"},
    {"documents, print, fiscal only", ByDocument(false, true, false, true), false,
     "j1;X;C;@;N;000045;000050"},
    {"one Z report", [](QString& t, QString& e) { return TCeldraCashRegister::SimpleGetZReport(7, t, e); },
     true, "j0;X;@;B;Z;0007;0007"},
};

TEST_P(CeldraLibraryJournal, SelectorAndFlagsReachTheDevice) {
  for (const JournalCase& c : kJournalCases) {
    SCOPED_TRACE(c.name);
    ClearFrames();
    QString text = QStringLiteral("old text");
    QString error;
    ASSERT_TRUE(c.call(text, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(CommandLetters(), "|");
    EXPECT_EQ(LastData('|'), c.data);
    // A read gives the journal's messages joined by CR LF; a print nothing.
    EXPECT_EQ(text, c.read ? QStringLiteral("BON FISCAL 0012\r\nTOTAL 15.50") : QString());
  }
}

TEST_P(CeldraLibraryJournal, ARefusedSelectionGivesTheDevicesError) {
  const JournalCall calls[] = {ByZ(3, 5, true, true, false, false),
                               ByDate(true, true, false, true),
                               ByDocument(true, true, false, false)};
  for (const JournalCall& call : calls) {
    QueueReply(Reply::Ack('0', '4'));
    QString text = QStringLiteral("old text");
    QString error;
    EXPECT_FALSE(call(text, error));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_NE(error.indexOf(QStringLiteral("Syntax error")), -1) << error.toStdString();
  }
}

TEST_P(CeldraLibraryJournal, FirstAndLastZOfADateRange) {
  WithModel([](CeldraRegisterModel& model) {
    model.zOfDate["010324"] = {3, 4};
    model.zOfDate["310324"] = {11, 12};
  });
  int first = -1;
  int last = -1;
  QString error = QStringLiteral("old");
  ASSERT_TRUE(
      TCeldraCashRegister::GetFirstLastZForStartStopDate(kMarch1, kMarch31, first, last, error))
      << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 12);
  EXPECT_EQ(CommandLetters(), "ZZ");

  // A day without reports gives 0.
  ASSERT_TRUE(TCeldraCashRegister::GetFirstZFromDate(QDate(2024, 2, 29), first, error));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(LastData('Z'), "1;290224");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
