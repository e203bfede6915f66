// The Daisy device's status, identity, counters, VAT rates, departments and
// cash, against the register emulator.
#include "tests/devices/daisy/daisy_device_fixture.h"

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

// ---- status ------------------------------------------------------------------------

TEST_F(DaisyDeviceTest, StatusFromCommand74) {
  Connect();
  FEmulator.setStatus([](DaisyStatusBytes& s) { s.paperEnd().fiscalized(false); });
  State([](DaisyDeviceState& s) { s.fiscalReceiptOpen = true; });
  TFiscalStatus status;
  const TFiscalOperationResult result = FDevice.GetStatus(status);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 74 "));
  EXPECT_TRUE(status.IsConnected);
  EXPECT_TRUE(status.HasFiscalReceiptOpen);
  EXPECT_FALSE(status.HasNonFiscalReceiptOpen);
  EXPECT_FALSE(status.PaperOk);
  EXPECT_FALSE(status.Fiscalized);
  EXPECT_EQ(status.LastError, QStringLiteral("Lipsa hartie. Înlocuiți rola și apăsați tasta C pe casă."));
  EXPECT_EQ(Sent(), std::vector<std::string>{"74 "});
}

TEST_F(DaisyDeviceTest, StatusOfASilentRegisterSetsOnlyConnectionAndError) {
  Connect();
  FEmulator.addCommandFault(74, DaisyFault::Silence());
  TFiscalStatus status;
  status.PaperOk = true;
  status.Fiscalized = true;
  const TFiscalOperationResult result = FDevice.GetStatus(status);
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(status.IsConnected);
  EXPECT_EQ(status.LastError, result.ErrorMessage);
  EXPECT_EQ(status.LastError, QStringLiteral("Casa de marcat nu răspunde (ERROR Reading :Timeout)."));
  EXPECT_FALSE(status.PaperOk);
  EXPECT_FALSE(status.Fiscalized);
  EXPECT_FALSE(status.HasFiscalReceiptOpen);
  EXPECT_FALSE(status.HasNonFiscalReceiptOpen);
}

TEST_F(DaisyDeviceTest, FiscalisedAndZReportNeeded) {
  Connect();
  bool value = false;
  ASSERT_TRUE(FDevice.IsFiscalized(value).Success);
  EXPECT_TRUE(value);
  ASSERT_TRUE(FDevice.IsZReportNeeded(value).Success);
  EXPECT_FALSE(value);
  FEmulator.setStatus([](DaisyStatusBytes& s) { s.fiscalized(false).errorNumber(82); });
  // Command 74 runs without the status check: error 82 does not fail it.
  ASSERT_TRUE(FDevice.IsFiscalized(value).Success);
  EXPECT_FALSE(value);
  ASSERT_TRUE(FDevice.IsZReportNeeded(value).Success);
  EXPECT_TRUE(value);
  FEmulator.addCommandFault(74, DaisyFault::WrongBcc());
  value = true;
  EXPECT_FALSE(FDevice.IsZReportNeeded(value).Success);
  EXPECT_FALSE(value);
}

TEST_F(DaisyDeviceTest, NonZeroDailyReport) {
  struct Case {
    const char* name;
    std::vector<std::string> totals;
    int lastReceipt;
    bool value;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"a total", {"0.00", "12.50", "0.00", "0.00", "0.00"}, 0, true, {"65 T"}},
      {"a negative total", {"-1.00", "0.00"}, 0, true, {"65 T"}},
      {"a receipt of 0", {"0.00", "0.00", "0.00", "0.00", "0.00"}, 3, true, {"65 T", "113 "}},
      {"nothing", {"0.00", " 0 ", "x", "", "0.00"}, 0, false, {"65 T", "113 "}},
  };
  Connect();
  for (const Case& c : cases) {
    State([&](DaisyDeviceState& s) {
      s.dailyTotals = c.totals;
      s.lastReceipt = c.lastReceipt;
    });
    FEmulator.clearLog();
    bool value = !c.value;
    const TFiscalOperationResult result = FDevice.HasNonZeroDailyReport(value);
    EXPECT_TRUE(result.Success) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
    EXPECT_EQ(Sent(), c.sent) << c.name;
  }
  // A failed command is the result.
  FEmulator.setAnswer(65, DaisyReply::WithStatus("", DaisyStatusBytes().syntaxError()));
  bool value = true;
  const TFiscalOperationResult result = FDevice.HasNonZeroDailyReport(value);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("DAISY_COMMAND"));
  EXPECT_FALSE(value);
}

// ---- identity ----------------------------------------------------------------------

TEST_F(DaisyDeviceTest, IdentityEdgeCases) {
  struct Case {
    const char* name;
    std::string model;
    std::string fiscalCode;
    std::map<int, std::string> header;
    QString wantModel;
    QString wantFiscalCode;
    QString wantHeader;
  };
  const Case cases[] = {
      {"model and version", "CompactM 01.05", "RO99\tx", {{40, "A"}, {41, "B"}},
       QStringLiteral("Daisy CompactM"), QStringLiteral("RO99"), QStringLiteral("A\r\nB")},
      {"model name only", "  eXpert-01  ", "  RO1  ", {{40, ""}, {41, " B "}},
       QStringLiteral("Daisy eXpert-01"), QStringLiteral("RO1"), QStringLiteral("B")},
      {"dashes for a fiscal code", "EMU-D", "-------\tx", {{40, "X"}},
       QStringLiteral("Daisy EMU-D"), QString(), QStringLiteral("X")},
  };
  Connect();
  for (const Case& c : cases) {
    State([&](DaisyDeviceState& s) {
      s.model = c.model;
      s.fiscalCode = c.fiscalCode;
      s.headerLines = c.header;  // line 41 missing in the last case: refused
    });
    TFiscalBasicInfo info;
    const TFiscalOperationResult result = FDevice.RefreshBasicInfo(info);
    ASSERT_TRUE(result.Success) << c.name << ": " << result.ErrorMessage.toStdString();
    EXPECT_EQ(info.Model, c.wantModel) << c.name;
    EXPECT_EQ(info.FiscalNumber, c.wantFiscalCode) << c.name;
    EXPECT_EQ(info.HeaderText, c.wantHeader) << c.name;
    EXPECT_EQ(result.RawResponse, QStringLiteral("Model=%1 MRC=DY123456 CIF=%2").arg(c.wantModel, c.wantFiscalCode))
        << c.name;
  }
}

TEST_F(DaisyDeviceTest, AFailedFiscalCodeReadLeavesItEmpty) {
  FEmulator.setAnswer(99, DaisyReply::WithStatus("RO5", DaisyStatusBytes().invalidCommand()));
  TFiscalBasicInfo info;
  const TFiscalOperationResult result = FDevice.Connect(Settings());
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  ASSERT_TRUE(FDevice.RefreshBasicInfo(info).Success);
  EXPECT_TRUE(info.FiscalNumber.isEmpty());
  EXPECT_EQ(info.SerialNumber, QStringLiteral("DY123456"));
}

TEST_F(DaisyDeviceTest, SerialNumberComesFromTheLastIdentityRead) {
  QString serial = QStringLiteral("old");
  TFiscalOperationResult result = FDevice.GetSerialNumber(serial);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Casa nu are număr serial (nefiscalizată)."));
  EXPECT_EQ(result.RawRequest, QStringLiteral("GetSerialNumber"));
  EXPECT_TRUE(serial.isEmpty());
  EXPECT_TRUE(FEmulator.log().empty());

  Connect();
  TFiscalBasicInfo info;
  ASSERT_TRUE(FDevice.RefreshBasicInfo(info).Success);
  FEmulator.clearLog();
  result = FDevice.GetSerialNumber(serial);
  EXPECT_TRUE(result.Success);
  EXPECT_EQ(serial, QStringLiteral("DY123456"));
  EXPECT_EQ(result.RawResponse, QStringLiteral("DY123456"));
  QString fileName;
  ASSERT_TRUE(FDevice.GetXMLFileNameForZ(7, fileName).Success);
  EXPECT_EQ(fileName, QStringLiteral("DY123456_Z0007.p7b"));
  EXPECT_TRUE(FEmulator.log().empty());
}

// ---- counters ----------------------------------------------------------------------

TEST_F(DaisyDeviceTest, LastReceiptAndZ) {
  Connect();
  State([](DaisyDeviceState& s) {
    s.lastZ = 41;
    s.documents = 120;
    s.lastReceipt = 77;
  });
  TFiscalLastReceiptInfo info;
  const TFiscalOperationResult result = FDevice.GetLastReceiptAndZNumber(info);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(info.LastZReportNumber, 41);
  EXPECT_EQ(info.TotalDocumentCounter, 120);
  EXPECT_EQ(info.LastReceiptNumber, 77);
  EXPECT_EQ(result.RawRequest, QStringLiteral("GetLastReceiptAndZNumber"));
  EXPECT_EQ(result.RawResponse, QStringLiteral("BF=77 TotalDocumentCounter=120 LastClosedZ=41"));
  EXPECT_EQ(Sent(), (std::vector<std::string>{"110 ", "113 "}));

  int z = 0;
  ASSERT_TRUE(FDevice.GetLastZNumber(z).Success);
  EXPECT_EQ(z, 41);
}

TEST_F(DaisyDeviceTest, LastReceiptAndZFromOddAnswers) {
  struct Case {
    const char* name;
    const char* answer110;
    const char* answer113;
    bool ok;
    TFiscalLastReceiptInfo want;
    QString message;
  };
  const Case cases[] = {
      {"two fields", "1,2", "0,5", false, {0, -1, 0},
       QStringLiteral("Răspuns Daisy invalid la informațiile zilei: 1,2")},
      {"Z not a number", "a,b,c,d", "0,5", false, {0, -1, 0},
       QStringLiteral("Răspuns Daisy invalid la informațiile zilei: a,b,c,d")},
      {"counter not a number", " 9 ,x,0", "0, 5 ", true, {5, -1, 9}, QString()},
      {"three fields", "9,10,0", "7", true, {0, 9, 9}, QString()},
  };
  Connect();
  for (const Case& c : cases) {
    FEmulator.setAnswer(110, DaisyReply::Data(c.answer110));
    FEmulator.setAnswer(113, DaisyReply::Data(c.answer113));
    TFiscalLastReceiptInfo info;
    const TFiscalOperationResult result = FDevice.GetLastReceiptAndZNumber(info);
    EXPECT_EQ(result.Success, c.ok) << c.name;
    EXPECT_EQ(result.ErrorMessage, c.message) << c.name;
    EXPECT_EQ(info.LastReceiptNumber, c.want.LastReceiptNumber) << c.name;
    EXPECT_EQ(info.TotalDocumentCounter, c.want.TotalDocumentCounter) << c.name;
    EXPECT_EQ(info.LastZReportNumber, c.want.LastZReportNumber) << c.name;
  }
  // A failed 113 keeps what 110 gave.
  FEmulator.setAnswer(110, DaisyReply::Data("0,0,12,30,0"));
  FEmulator.setAnswer(113, DaisyReply::WithStatus("", DaisyStatusBytes().syntaxError()));
  TFiscalLastReceiptInfo info;
  EXPECT_FALSE(FDevice.GetLastReceiptAndZNumber(info).Success);
  EXPECT_EQ(info.LastZReportNumber, 12);
  EXPECT_EQ(info.TotalDocumentCounter, 29);
}

// ---- VAT rates ---------------------------------------------------------------------

TEST_F(DaisyDeviceTest, ReadingVatRates) {
  Connect();
  TFiscalVATRates rates;
  rates.vATrateE = 7;
  ASSERT_TRUE(FDevice.GetVATRates(rates).Success);
  EXPECT_EQ(rates.vATrateA, 19.0);
  EXPECT_EQ(rates.vATrateB, 9.0);
  EXPECT_EQ(rates.vATrateC, 5.0);
  EXPECT_EQ(rates.vATrateD, 0.0);
  EXPECT_EQ(rates.vATrateE, 0.0);
  EXPECT_EQ(rates.alteTaxeF, 0.0);

  struct Case {
    const char* answer;
    QString message;
  };
  const Case cases[] = {
      {"19.00,9.00,5.00", QStringLiteral("Răspuns Daisy invalid la cotele TVA: 19.00,9.00,5.00")},
      {"19.00,9.00,5%,0.00", QStringLiteral("Cotă TVA Daisy invalidă: 5%")},
      {"19.00,x,5.00,0.00,1", QStringLiteral("Cotă TVA Daisy invalidă: x")},
  };
  for (const Case& c : cases) {
    FEmulator.setAnswer(97, DaisyReply::Data(c.answer));
    const TFiscalOperationResult result = FDevice.GetVATRates(rates);
    EXPECT_FALSE(result.Success) << c.answer;
    EXPECT_EQ(result.ErrorMessage, c.message) << c.answer;
    EXPECT_EQ(result.RawResponse, QString::fromUtf8(c.answer)) << c.answer;
    EXPECT_EQ(rates.vATrateA, 0.0) << c.answer;  // nothing filled
  }
}

TEST_F(DaisyDeviceTest, ProgrammingVatRatesNeedsTheServicePassword) {
  Connect();
  TFiscalVATRates rates;
  rates.vATrateA = 21;
  rates.vATrateB = 11;
  rates.vATrateC = 5;
  rates.vATrateD = 0;
  int remaining = 5;
  TFiscalOperationResult result = FDevice.SetVATRates(rates, QStringLiteral("   "), remaining);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Programarea cotelor TVA pe Daisy cere parola de service."));
  EXPECT_EQ(result.RawRequest, QStringLiteral("SetVATRates"));
  EXPECT_EQ(remaining, -1);
  EXPECT_TRUE(FEmulator.log().empty());

  result = FDevice.SetVATRates(rates, QStringLiteral("9999"), remaining);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("DAISY_COMMAND"));
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Parolă greșită"));
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 96 ****,21.00,11.00,5.00,0.00"));

  rates.vATrateA = 19;
  rates.vATrateB = 9;
  result = FDevice.SetVATRates(rates, QStringLiteral(" 1234 "), remaining);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 96 ****,19.00,9.00,5.00,0.00"));
  EXPECT_EQ(remaining, -1);
  // The register itself gets the password.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"96 9999,21.00,11.00,5.00,0.00",
                                              "96 1234,19.00,9.00,5.00,0.00"}));
  // Nothing else quotes it.
  for (const QString& text : {result.ErrorMessage, result.RawRequest, result.RawResponse})
    EXPECT_FALSE(text.contains(QStringLiteral("1234"))) << text.toStdString();
}

// A group the device reports as a code goes back as read: 100.02 (not in
// use) is sent as such in 96.
TEST_F(DaisyDeviceTest, CodesAreProgrammedAsTheyWereRead) {
  Connect();
  State([](DaisyDeviceState& s) { s.vatRates = {"19.00", "9.00", "100.00", "100.02"}; });
  TFiscalVATRates rates;
  ASSERT_TRUE(FDevice.GetVATRates(rates).Success);
  EXPECT_DOUBLE_EQ(rates.vATrateD, 100.02);
  rates.vATrateA = 21;
  int remaining = 0;
  const TFiscalOperationResult result = FDevice.SetVATRates(rates, QStringLiteral("1234"), remaining);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"97 ", "96 1234,21.00,9.00,100.00,100.02"}));
  ASSERT_TRUE(FDevice.GetVATRates(rates).Success);
  EXPECT_DOUBLE_EQ(rates.vATrateC, 100.00);
  EXPECT_DOUBLE_EQ(rates.vATrateD, 100.02);
}

TEST_F(DaisyDeviceTest, AnOverlongPasswordIsNotShownEither) {
  Connect();
  TFiscalVATRates rates;
  int remaining = 0;
  const QString password(200, QLatin1Char('7'));
  const TFiscalOperationResult result = FDevice.SetVATRates(rates, password, remaining);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("EArgumentException"));
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 96 ****,0.00,0.00,0.00,0.00"));
  EXPECT_FALSE(result.ErrorMessage.contains(QStringLiteral("7777")));
  EXPECT_TRUE(FEmulator.log().empty());
}

// ---- departments -------------------------------------------------------------------

TEST_F(DaisyDeviceTest, ReadingADepartment) {
  Connect();
  State([](DaisyDeviceState& s) {
    DaisyDeviceState::Department bread;
    bread.name = " Pâine, albă ";
    bread.group = "B";
    bread.price = "4.50";
    bread.quantity = "12.000";
    bread.turnover = "54.00";
    s.departments[7] = bread;
    DaisyDeviceState::Department exempt;
    exempt.name = "SCUTIT";
    exempt.group = " ";
    exempt.price = "x";
    s.departments[99] = exempt;
  });
  TFiscalDepartmentInfo department;
  TFiscalOperationResult result = FDevice.GetDepartmentInfo(7, department);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 131 R7"));
  EXPECT_EQ(department.DepartmentNo, 7);
  EXPECT_EQ(department.RawName, QStringLiteral(" Pâine, albă "));
  EXPECT_EQ(department.Name, QStringLiteral("Pâine, albă"));
  EXPECT_EQ(department.VATClassCode, 2);
  EXPECT_EQ(department.Price, 4.5);
  EXPECT_EQ(department.SoldQuantity, 12.0);
  EXPECT_EQ(department.Turnover, 54.0);

  result = FDevice.GetDepartmentInfo(99, department);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(department.Name, QStringLiteral("SCUTIT"));
  EXPECT_EQ(department.VATClassCode, 0);
  EXPECT_EQ(department.Price, 0.0);  // not a number: left out

  result = FDevice.GetDepartmentInfo(8, department);  // not there: "F"
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Departamentul 8 nu poate fi citit (F)."));
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 131 R8"));
  EXPECT_EQ(department.DepartmentNo, 0);

  FEmulator.clearLog();
  for (int number : {0, 100, -1}) {
    result = FDevice.GetDepartmentInfo(number, department);
    EXPECT_FALSE(result.Success) << number;
    EXPECT_EQ(result.ErrorMessage, QStringLiteral("Departament Daisy invalid: %1 (1..99).").arg(number));
    EXPECT_EQ(result.RawRequest, QStringLiteral("GetDepartmentInfo"));
  }
  EXPECT_TRUE(FEmulator.log().empty());
}

TEST_F(DaisyDeviceTest, GroupLettersOfDepartments) {
  struct Case {
    const char* group;
    int code;
  };
  const Case cases[] = {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"", 0},
                        {" ", 0}, {"E", 0}, {"a", 0}, {"AB", 0}};
  Connect();
  for (const Case& c : cases) {
    State([&](DaisyDeviceState& s) {
      s.departments[3].name = "D3";
      s.departments[3].group = c.group;
    });
    TFiscalDepartmentInfo department;
    ASSERT_TRUE(FDevice.GetDepartmentInfo(3, department).Success) << c.group;
    EXPECT_EQ(department.VATClassCode, c.code) << "\"" << c.group << "\"";
  }
}

TEST_F(DaisyDeviceTest, RenamingADepartmentKeepsItsOtherFields) {
  Connect();
  State([](DaisyDeviceState& s) {
    DaisyDeviceState::Department d;
    d.name = "VECHI";
    d.group = "C";
    d.price = "2.00";
    d.f6 = "6";
    d.unit = "2";
    s.departments[5] = d;
  });
  // 25 characters with a line feed at the 11th.
  const QString name = QStringLiteral("Bauturi ca\nlde si reci 25");
  ASSERT_EQ(name.size(), 25);
  const TFiscalOperationResult result = FDevice.SetDepartmentName(5, name);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"131 R5", "131 P5,Bauturi ca lde si re\nC,2.00,6,2"}));
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 131 P5,Bauturi ca lde si re\nC,2.00,6,2"));
  FEmulator.withDevice([](DaisyDevice& d) {
    const auto& department = d.state().departments.at(5);
    EXPECT_EQ(department.name, "Bauturi ca lde si re");
    EXPECT_EQ(department.group, "C");
    EXPECT_EQ(department.price, "2.00");
    EXPECT_EQ(department.unit, "2");
  });
}

TEST_F(DaisyDeviceTest, RenamingADepartmentThatCannotBeRead) {
  Connect();
  struct Case {
    const char* name;
    std::optional<std::string> answer;  // none: the register's own ("F": not there)
    QString message;
  };
  const Case cases[] = {
      {"not there", std::nullopt, QStringLiteral("Departamentul 6 nu poate fi citit (F).")},
      {"no line feed", "P,6,X", QStringLiteral("Departamentul 6 nu poate fi citit (P,6,X).")},
      {"too few fields", "P,6,X\nA,1.00,2,3,4,5,6",
       QStringLiteral("Departamentul 6: răspuns neașteptat (P,6,X\nA,1.00,2,3,4,5,6).")},
  };
  for (const Case& c : cases) {
    FEmulator.withDevice([&](DaisyDevice& d) {
      if (c.answer)
        d.setAnswer(131, DaisyReply::Data(*c.answer));
      else
        d.clearAnswer(131);
    });
    FEmulator.clearLog();
    const TFiscalOperationResult result = FDevice.SetDepartmentName(6, QStringLiteral("Nou"));
    EXPECT_FALSE(result.Success) << c.name;
    EXPECT_EQ(result.ErrorMessage, c.message) << c.name;
    EXPECT_EQ(Sent(), std::vector<std::string>{"131 R6"}) << c.name;
  }
  const TFiscalOperationResult result = FDevice.SetDepartmentName(6, QStringLiteral(" \r\n "));
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Numele departamentului nu poate fi gol."));
  EXPECT_EQ(result.RawRequest, QStringLiteral("SetDepartmentName"));
}

// ---- cash --------------------------------------------------------------------------

TEST_F(DaisyDeviceTest, CashInTheDrawer) {
  Connect();
  State([](DaisyDeviceState& s) { s.cash = 12345; });
  TCurrency cash;
  TFiscalOperationResult result = FDevice.GetAvailableCashInRegister(cash);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(cash, TCurrency::FromUnits(1234500));
  EXPECT_EQ(Sent(), std::vector<std::string>{"70 0"});

  FEmulator.setAnswer(70, DaisyReply::Data("P,abc"));
  result = FDevice.GetAvailableCashInRegister(cash);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Răspuns Daisy invalid la numerarul din casă: P,abc"));
  EXPECT_EQ(cash, TCurrency());
}

TEST_F(DaisyDeviceTest, CashInAndOut) {
  Connect();
  State([](DaisyDeviceState& s) { s.cash = 10000; });
  TFiscalOperationResult result = FDevice.AddRemoveCashFromCashRegister(TCurrency::FromUnits(-505000));
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(result.RawRequest, QStringLiteral("CMD 70 -50.50"));

  // More out than there is: the register answers "F".
  result = FDevice.AddRemoveCashFromCashRegister(TCurrency::FromUnits(-505000));
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorCode, QStringLiteral("DAISY_FAILED"));
  EXPECT_EQ(result.ErrorMessage,
            QStringLiteral("Casa de marcat a refuzat operația (comanda 70, răspuns \"F\")."));

  FEmulator.clearLog();
  result = FDevice.AddRemoveCashFromCashRegister(TCurrency());
  EXPECT_TRUE(result.Success);
  EXPECT_EQ(result.RawRequest, QStringLiteral("AddRemoveCashFromCashRegister"));
  EXPECT_TRUE(FEmulator.log().empty());

  {
    RomanianLocale romanian;
    ASSERT_TRUE(romanian.Active()) << "the ro_RO.UTF-8 locale is missing";
    result = FDevice.AddRemoveCashFromCashRegister(TCurrency::FromUnits(125000));
  }
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(Sent(), std::vector<std::string>{"70 12.50"});
  FEmulator.withDevice([](DaisyDevice& d) { EXPECT_EQ(d.state().cash, 10000 - 5050 + 1250); });
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
