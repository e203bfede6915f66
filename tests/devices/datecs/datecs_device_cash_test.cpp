// The Datecs device's VAT rates, departments and cash through the device
// interface, against the emulator: what is sent, how the answers are read,
// and what happens when they cannot be.
#include <cstdint>
#include <functional>
#include <limits>

#include "tests/devices/datecs/datecs_device_fixture.h"
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::Cmds;
using datecstest::DatecsDeviceTest;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
using testsupport::U;

class DatecsCashTest : public DatecsDeviceTest {
 protected:
  Cmds Commands(int only = 0) const { return datecstest::Commands(emu_.frames(), only); }
  QString DeptName(int AIndex) {
    return State([&](auto& s) { return s.indexedParameters[{QStringLiteral("Dept_name"), AIndex}]; });
  }
};

TEST_F(DatecsCashTest, EveryOperationNeedsAConnection) {
  TDatecsFiscalDevice device(Seams());
  TFiscalVATRates rates;
  int remaining = 0;
  TFiscalDepartmentInfo department;
  TCurrency cash;
  TFiscalXMLFileArray files;
  const std::pair<const char*, std::function<TFiscalOperationResult()>> cases[] = {
      {"GetVATRates", [&] { return device.GetVATRates(rates); }},
      {"SetVATRates", [&] { return device.SetVATRates(rates, QString(), remaining); }},
      {"GetDepartmentInfo", [&] { return device.GetDepartmentInfo(1, department); }},
      {"SetDepartmentName", [&] { return device.SetDepartmentName(1, QStringLiteral("X")); }},
      {"GetAvailableCashInRegister", [&] { return device.GetAvailableCashInRegister(cash); }},
      {"AddRemoveCashFromCashRegister", [&] { return device.AddRemoveCashFromCashRegister(TCurrency()); }},
      {"GetXMLForZNumber", [&] { return device.GetXMLForZNumber(QString(), 1); }},
      {"GetXMLCentralizatorForZNumbers", [&] { return device.GetXMLCentralizatorForZNumbers(QString(), 1, 2); }},
      {"PrepareXMLExportByDate",
       [&] { return device.PrepareXMLExportByDate(QDateTime::currentDateTime(), QDateTime::currentDateTime(), files); }},
      {"DownloadXMLFile", [&] { return device.DownloadXMLFile(TFiscalXMLFile(), QStringLiteral("/nonexistent/x")); }},
  };
  for (const auto& [name, run] : cases) {
    const TFiscalOperationResult r = run();
    EXPECT_FALSE(r.Success) << name;
    EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs is not connected.")) << name;
    EXPECT_EQ(r.RawRequest, QString::fromLatin1(name));
  }
  EXPECT_EQ(remaining, -1);
  EXPECT_TRUE(Frames().empty());
}

TEST_F(DatecsCashTest, VatRatesAreReadFromFieldsOneToSix) {
  auto device = Connected(DatecsTransport::Serial);
  TFiscalVATRates rates;
  TFiscalOperationResult r = device->GetVATRates(rates);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Commands(), (Cmds{{50, {}}}));
  EXPECT_DOUBLE_EQ(rates.vATrateA, 19);
  EXPECT_DOUBLE_EQ(rates.vATrateB, 9);
  EXPECT_DOUBLE_EQ(rates.vATrateC, 5);
  EXPECT_DOUBLE_EQ(rates.vATrateD, 0);
  EXPECT_DOUBLE_EQ(rates.vATrateE, 100.02);
  EXPECT_DOUBLE_EQ(rates.alteTaxeF, 100.02);
  EXPECT_TRUE(r.ErrorCode.isEmpty());
  EXPECT_FALSE(r.RawRequest.isEmpty());
  EXPECT_FALSE(r.RawResponse.isEmpty());

  // Eight fields with a decimal comma: read; seven: refused.
  emu_.withDevice([](auto& d) {
    d.queueReply(50, DatecsReply::Ok({"x", "21,00", "11", "9,00", "0", "0", "3,5", "100.02"}));
  });
  r = device->GetVATRates(rates);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_DOUBLE_EQ(rates.vATrateA, 21);
  EXPECT_DOUBLE_EQ(rates.vATrateC, 9);
  EXPECT_DOUBLE_EQ(rates.alteTaxeF, 3.5);

  struct Case {
    QStringList fields;
    QString message;
  };
  const Case failures[] = {
      {{"2", "19", "9", "5", "0", "0", "0"}, QStringLiteral("Invalid Datecs VAT rates response.")},
      {{"2", "19", "9", "5x", "0", "0", "0", "0"}, QStringLiteral("Invalid Datecs VAT rate C: 5x")},
      {{"2", "19", "9", "5", "0", "0", "", "0"}, QStringLiteral("Invalid Datecs VAT rate F: ")},
  };
  for (const Case& c : failures) {
    emu_.withDevice([&](auto& d) { d.queueReply(50, DatecsReply::Ok(c.fields)); });
    rates.vATrateA = 7;
    r = device->GetVATRates(rates);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMessage, c.message);
    EXPECT_FALSE(r.RawResponse.isEmpty()) << "the answer is kept";
    EXPECT_DOUBLE_EQ(rates.vATrateA, 0) << "no rates from a refused answer";
  }
  emu_.withDevice([](auto& d) { d.queueReply(50, DatecsReply::Error(QStringLiteral("-111018"))); });
  r = device->GetVATRates(rates);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-111018"));
}

TEST_F(DatecsCashTest, ProgrammedRatesReloadTheCache) {
  auto device = Connected(DatecsTransport::Serial);
  ASSERT_TRUE(device->VatCacheValid());
  TFiscalVATRates rates;
  rates.vATrateA = 19;
  rates.vATrateB = 9;
  rates.vATrateC = 5;
  rates.alteTaxeF = 7;
  int remaining = 0;
  TFiscalOperationResult r = device->SetVATRates(rates, QStringLiteral("4321"), remaining);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(remaining, 29);
  EXPECT_EQ(Commands(), (Cmds{{83, {"19.00", "9.00", "5.00", "0.00", "0.00"}},
                              {255, {"UserIsVatRegistered", "", ""}},
                              {50, {}}}));
  for (const auto& frame : Frames()) EXPECT_FALSE(frame.raw.contains("4321")) << "the password is not sent";
  EXPECT_TRUE(device->VatCacheValid());
  EXPECT_EQ(State([](auto& s) { return s.vatRates[0]; }), QStringLiteral("19.00"));

  // No count in the answer: -1, and still a success.
  ClearRecords();
  emu_.withDevice([](auto& d) { d.queueReply(83, DatecsReply::Ok()); });
  r = device->SetVATRates(rates, QString(), remaining);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(remaining, -1);
  EXPECT_TRUE(device->VatCacheValid());

  // Refused: the cache is gone and nothing is reloaded.
  ClearRecords();
  emu_.withDevice([](auto& d) { d.queueReply(83, DatecsReply::Error(QStringLiteral("-111018"))); });
  remaining = 5;
  r = device->SetVATRates(rates, QString(), remaining);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-111018"));
  EXPECT_EQ(remaining, -1);
  EXPECT_FALSE(device->VatCacheValid());
  EXPECT_EQ(Commands(), (Cmds{{83, {"19.00", "9.00", "5.00", "0.00", "0.00"}}, {100, {"-111018"}}}));
}

// A group the device reports as a code goes back as read: 100.02 (not in
// use) and 100.00 (exempt) are sent as such in 83, and 50 reads them back.
TEST_F(DatecsCashTest, CodesAreProgrammedAsTheyWereRead) {
  auto device = Connected(DatecsTransport::Serial);
  State([](auto& s) {
    s.vatRates[2] = QStringLiteral("100.00");
    s.vatRates[3] = QStringLiteral("100.02");
  });
  TFiscalVATRates rates;
  ASSERT_TRUE(device->GetVATRates(rates).Success);
  EXPECT_DOUBLE_EQ(rates.vATrateC, 100.00);
  EXPECT_DOUBLE_EQ(rates.vATrateD, 100.02);
  rates.vATrateA = 21;
  ClearRecords();
  int remaining = 0;
  const TFiscalOperationResult r = device->SetVATRates(rates, QString(), remaining);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  ASSERT_FALSE(Commands().empty());
  EXPECT_EQ(Commands().front(), (Cmds::value_type{83, {"21.00", "9.00", "100.00", "100.02", "100.02"}}));
  TFiscalVATRates again;
  ASSERT_TRUE(device->GetVATRates(again).Success);
  EXPECT_DOUBLE_EQ(again.vATrateA, 21);
  EXPECT_DOUBLE_EQ(again.vATrateC, 100.00);
  EXPECT_DOUBLE_EQ(again.vATrateD, 100.02);
}

TEST_F(DatecsCashTest, CashInTheDrawer) {
  auto device = Connected(DatecsTransport::Serial);
  State([](auto& s) { s.cashInDrawer = 12345; });
  TCurrency cash;
  TFiscalOperationResult r = device->GetAvailableCashInRegister(cash);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(cash, TCurrency::FromUnits(1234500));
  EXPECT_EQ(Commands(), (Cmds{{70, {"0", "0"}}}));

  struct Case {
    QStringList fields;
    bool ok;
    TCurrency cash;
    QString message;
  };
  const Case cases[] = {
      {{"0", "55,10", "1.00", "2.00"}, true, TCurrency::FromUnits(551000), QString()},  // the leading "0"
      {{"0", "0.00", "0.00"}, true, TCurrency(), QString()},                            // three fields: field 0
      {{"7.25", "1.00", "2.00", "x"}, true, TCurrency::FromUnits(72500), QString()},
      {{"7.25", "1.00"}, false, TCurrency(), QStringLiteral("Invalid Datecs cash-in-register response.")},
      {{" ", "1.00", "2.00"}, false, TCurrency(), QStringLiteral("Invalid Datecs cash-in-register response.")},
      {{"abc", "1.00", "2.00"}, false, TCurrency(), QStringLiteral("Invalid Datecs cash amount: abc")},
  };
  for (const Case& c : cases) {
    emu_.withDevice([&](auto& d) { d.queueReply(70, DatecsReply::Ok(c.fields)); });
    cash = TCurrency::FromUnits(1);
    r = device->GetAvailableCashInRegister(cash);
    EXPECT_EQ(r.Success, c.ok) << c.fields.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(r.ErrorMessage, c.message);
    EXPECT_EQ(cash, c.cash);
  }
}

TEST_F(DatecsCashTest, CashInAndOut) {
  auto device = Connected(DatecsTransport::Serial);
  State([](auto& s) { s.cashInDrawer = 2000; });
  TFiscalOperationResult r = device->AddRemoveCashFromCashRegister(TCurrency::FromDouble(-12.5));
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Commands(), (Cmds{{70, {"1", "12.50"}}, {123, {"1"}}}));
  EXPECT_EQ(State([](auto& s) { return s.cashInDrawer; }), 750);

  ClearRecords();
  r = device->AddRemoveCashFromCashRegister(TCurrency::FromDouble(3.456));
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Commands(), (Cmds{{70, {"0", "3.46"}}, {123, {"1"}}}));
  EXPECT_EQ(State([](auto& s) { return s.cashIn; }), 346);

  ClearRecords();
  r = device->AddRemoveCashFromCashRegister(TCurrency());
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.RawRequest, QStringLiteral("AddRemoveCashFromCashRegister"));
  EXPECT_TRUE(Frames().empty());

  // More out than the drawer holds: the device's refusal, no status read.
  r = device->AddRemoveCashFromCashRegister(TCurrency::FromInteger(-100));
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-111018"));
  EXPECT_EQ(Commands(), (Cmds{{70, {"1", "100.00"}}, {100, {"-111018"}}}));
}

TEST_F(DatecsCashTest, AnErrorBecomesTheExceptionResult) {
  auto device = Connected(DatecsTransport::Serial);
  // The one amount whose opposite does not exist.
  const TFiscalOperationResult r =
      device->AddRemoveCashFromCashRegister(TCurrency::FromUnits(std::numeric_limits<std::int64_t>::min()));
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.RawRequest, QStringLiteral("AddRemoveCashFromCashRegister"));
  EXPECT_EQ(r.ErrorCode, QStringLiteral("std::overflow_error"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("money amount out of range"));
  EXPECT_EQ(r.RawResponse, r.ErrorMessage);
  EXPECT_TRUE(Frames().empty());
}

TEST_F(DatecsCashTest, DepartmentFigures) {
  auto device = Connected(DatecsTransport::Serial);
  TFiscalDepartmentInfo department;
  // Numbered from 1, as for every family: the message names the number asked
  // for and the range callers use, not the device's index.
  const std::pair<int, QString> outside[] = {
      {101, QStringLiteral("Invalid Datecs department number: 101. Valid range is 1..100.")},
      {0, QStringLiteral("Invalid Datecs department number: 0. Valid range is 1..100.")},
      {-1, QStringLiteral("Invalid Datecs department number: -1. Valid range is 1..100.")},
  };
  for (const auto& [number, message] : outside) {
    department.Name = QStringLiteral("left");
    const TFiscalOperationResult r = device->GetDepartmentInfo(number, department);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMessage, message);
    EXPECT_TRUE(department.Name.isEmpty());
  }
  EXPECT_TRUE(Frames().empty());

  State([](auto& s) { s.departmentSales[4] = {QStringLiteral("12"), QStringLiteral("345.60")}; });
  TFiscalOperationResult r = device->GetDepartmentInfo(5, department);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Commands(), (Cmds{{88, {"4"}}}));
  EXPECT_EQ(department.DepartmentNo, 5);
  EXPECT_EQ(department.Name, QStringLiteral("DEP 5"));
  EXPECT_EQ(department.RawName, QStringLiteral("DEP 5"));
  EXPECT_DOUBLE_EQ(department.SoldQuantity, 12);
  EXPECT_DOUBLE_EQ(department.Turnover, 345.6);
  EXPECT_EQ(department.VATClassCode, 0);

  struct Case {
    QStringList fields;
    QString message;  // empty: read
    double count;
    double turnover;
    QString name;
  };
  const Case cases[] = {
      {{"0", "3", "10,50", " PAINE "}, QString(), 3, 10.5, QStringLiteral("PAINE")},
      {{"0", "3", "10,50"}, QString(), 0, 3, QStringLiteral("10,50")},  // three fields: not shifted
      {{"3", "1.00"}, QStringLiteral("Invalid Datecs department response."), 0, 0, QString()},
      {{"", "1.00", "A"}, QStringLiteral("Invalid Datecs department response."), 0, 0, QString()},
      {{"x3", "1.00", "A"}, QStringLiteral("Invalid Datecs department sales count: x3"), 0, 0, QString()},
      {{"3", "1.0.0", "A"}, QStringLiteral("Invalid Datecs department turnover: 1.0.0"), 0, 0, QString()},
  };
  for (const Case& c : cases) {
    emu_.withDevice([&](auto& d) { d.queueReply(88, DatecsReply::Ok(c.fields)); });
    r = device->GetDepartmentInfo(7, department);
    EXPECT_EQ(r.Success, c.message.isEmpty()) << c.fields.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(r.ErrorMessage, c.message);
    EXPECT_DOUBLE_EQ(department.SoldQuantity, c.count);
    EXPECT_DOUBLE_EQ(department.Turnover, c.turnover);
    EXPECT_EQ(department.Name, c.name);
  }
}

TEST_F(DatecsCashTest, DepartmentNamesCountFromOne) {
  auto device = Connected(DatecsTransport::Serial);
  TFiscalOperationResult r = device->SetDepartmentName(1, U("  Pâine şi lapte "));
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Commands(), (Cmds{{255, {"Dept_name", "0", U("Pâine şi lapte")}}, {123, {"1"}}, {88, {"0"}}}));
  EXPECT_EQ(DeptName(0), U("Pâine şi lapte"));
  EXPECT_TRUE(r.ErrorCode.isEmpty());

  ClearRecords();
  ASSERT_TRUE(device->SetDepartmentName(100, QStringLiteral("Ultimul")).Success);
  EXPECT_EQ(DeptName(99), QStringLiteral("Ultimul"));

  // Refused before any command.
  const std::pair<std::pair<int, QString>, QString> refused[] = {
      {{0, QStringLiteral("X")}, QStringLiteral("Invalid Datecs department number: 0. Valid range is 1..100.")},
      {{101, QStringLiteral("X")}, QStringLiteral("Invalid Datecs department number: 101. Valid range is 1..100.")},
      {{2, QStringLiteral("   ")}, QStringLiteral("Department name cannot be empty.")},
      {{2, QString(33, QLatin1Char('n'))},
       QStringLiteral("Datecs department name is too long: 33 characters. Maximum is 32.")},
  };
  ClearRecords();
  for (const auto& [args, message] : refused) {
    r = device->SetDepartmentName(args.first, args.second);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMessage, message);
    EXPECT_EQ(r.RawRequest, QStringLiteral("SetDepartmentName"));
  }
  EXPECT_TRUE(Frames().empty());
  const QString longest(32, QLatin1Char('m'));
  ASSERT_TRUE(device->SetDepartmentName(2, longest).Success);
  EXPECT_EQ(DeptName(1), longest);
}

// A department renamed is read back under the same number, at both ends of
// the range.
TEST_F(DatecsCashTest, DepartmentRenamedAndReadUnderOneNumber) {
  auto device = Connected(DatecsTransport::Serial);
  TFiscalDepartmentInfo department;
  for (const auto& [number, name] : {std::pair{1, QStringLiteral("Paine")}, std::pair{2, QStringLiteral("Lapte")},
                                     std::pair{100, QStringLiteral("Ultimul")}}) {
    SCOPED_TRACE(number);
    ClearRecords();
    ASSERT_TRUE(device->GetDepartmentInfo(number, department).Success);
    EXPECT_EQ(department.Name, QStringLiteral("DEP %1").arg(number));
    ASSERT_TRUE(device->SetDepartmentName(number, name).Success);
    ASSERT_TRUE(device->GetDepartmentInfo(number, department).Success);
    EXPECT_EQ(department.Name, name);
    EXPECT_EQ(department.DepartmentNo, number);
    const QString index = QString::number(number - 1);
    EXPECT_EQ(Commands(), (Cmds{{88, {index}}, {255, {"Dept_name", index, name}}, {123, {"1"}}, {88, {index}},
                                {88, {index}}}));
  }
}

TEST_F(DatecsCashTest, DepartmentNameReadBack) {
  auto device = Connected(DatecsTransport::Serial);
  // Read back in other letters: the same name.
  emu_.withDevice([](auto& d) { d.queueReply(88, DatecsReply::Ok({"0", "0.00", "PAINE"})); });
  EXPECT_TRUE(device->SetDepartmentName(3, QStringLiteral("Paine")).Success);

  // Read back as something else: a failure with the write's texts.
  ClearRecords();
  emu_.withDevice([](auto& d) { d.queueReply(88, DatecsReply::Ok({"0", "0.00", " Altul "})); });
  TFiscalOperationResult r = device->SetDepartmentName(3, QStringLiteral("Paine"));
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage,
            QStringLiteral("Department name write completed, but verification returned \"Altul\" instead of \"Paine\"."));
  EXPECT_TRUE(r.RawRequest.contains(QStringLiteral("Dept_name")));
  EXPECT_EQ(DeptName(2), QStringLiteral("Paine"));

  // The read-back itself fails: the write stands.
  ClearRecords();
  emu_.withDevice([](auto& d) { d.queueReply(88, DatecsReply::Error(QStringLiteral("-101004"))); });
  r = device->SetDepartmentName(3, QStringLiteral("Lapte"));
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_TRUE(r.RawRequest.contains(QStringLiteral("Dept_name")));
  EXPECT_EQ(Commands(88), (Cmds{{88, {"2"}}}));

  // The write refused: no read-back.
  ClearRecords();
  emu_.withDevice([](auto& d) { d.queueReply(255, DatecsReply::Error(QStringLiteral("-101004"))); });
  r = device->SetDepartmentName(3, QStringLiteral("Oua"));
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-101004"));
  EXPECT_EQ(Commands(), (Cmds{{255, {"Dept_name", "2", "Oua"}}, {100, {"-101004"}}}));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
