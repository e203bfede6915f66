// The card-terminal vocabulary: the protocol and bank tables, one terminal's
// configuration, and the card, byte and formatting helpers.
#include "app/bankpos/bankpos_types.h"

#include "tests/foundation/qt_gtest_print.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::U;

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

struct TDefRow {
  const char* Name;
  const char* ShortName;
  const char* Caption;
  const char* Default;
  TBankPosParamKind Kind;
  bool Required;
};

void ExpectDefs(const std::vector<TBankPosParamDef>& AActual, const std::vector<TDefRow>& AWanted) {
  ASSERT_EQ(AActual.size(), AWanted.size());
  for (size_t i = 0; i < AWanted.size(); ++i) {
    SCOPED_TRACE(AWanted[i].Name);
    EXPECT_EQ(AActual[i].Name, U(AWanted[i].Name));
    EXPECT_EQ(AActual[i].ShortName, U(AWanted[i].ShortName));
    EXPECT_EQ(AActual[i].Caption, U(AWanted[i].Caption));
    EXPECT_EQ(AActual[i].DefaultValue, U(AWanted[i].Default));
    EXPECT_EQ(AActual[i].Kind, AWanted[i].Kind);
    EXPECT_EQ(AActual[i].Required, AWanted[i].Required);
  }
}

std::vector<TDefRow> SerialRows(const char* ABaud) {
  return {{"COM", "COM", "Port COM", "", bpkComPort, true},
          {"BaudRate", "Baud", "Viteză", ABaud, bpkBaudRate, true}};
}

TEST(BankPosTables, ProtocolRowsAsListed) {
  const struct {
    TBankPosProtocol Protocol;
    const char* Name;
    bool Serial;
    std::vector<TDefRow> Params;
  } rows[] = {
      {bppIngenicoSmartPay, "Ingenico - SmartPay", true, SerialRows("115200")},
      {bppVivaPosApi,
       "Viva wallet - POS API",
       false,
       {{"VivaPOSMerchantID", "Merch. ID", "POS API - Merchant ID", "", bpkText, true},
        {"VivaTerminalID", "Term. ID", "Terminal ID", "", bpkText, true},
        {"CurrencyCode", "Monedă", "Cod monedă (978 ca în VornakCard; 946 = RON)", "978", bpkText,
         true},
        {"Demo", "Demo", "Mediu demo Viva", "0", bpkBoolean, false}}},
      {bppVivaEcr,
       "Viva wallet - ECR POS (PAX)",
       false,
       {{"TerminalIP", "IP", "IP terminal", "", bpkText, true},
        {"TerminalPort", "Port", "Port TCP", "8080", bpkText, true},
        {"StoreID", "Store ID", "Store ID", "", bpkText, true},
        {"Demo", "Demo", "Mediu demo Viva", "0", bpkBoolean, false}}},
      {bppVerifonePrintec, "Verifone - Printec", true, SerialRows("9600")},
      {bppIngenicoAsseco, "Ingenico - Asseco", true, SerialRows("9600")},
      {bppNewlandMol, "Newland - MOL - Hypercom", true, SerialRows("9600")},
  };
  // Every call gives the same rows in the same order.
  for (int call = 0; call < 2; ++call) {
    const std::vector<TBankPosProtocolInfo> table = BankPosProtocols();
    ASSERT_EQ(table.size(), std::size(rows));
    for (size_t i = 0; i < table.size(); ++i) {
      SCOPED_TRACE(rows[i].Name);
      EXPECT_EQ(table[i].Protocol, rows[i].Protocol);
      EXPECT_EQ(table[i].DisplayName, U(rows[i].Name));
      EXPECT_EQ(table[i].Serial, rows[i].Serial);
      ExpectDefs(table[i].Params, rows[i].Params);
      EXPECT_EQ(BankPosProtocolName(rows[i].Protocol), U(rows[i].Name));
      TBankPosProtocolInfo info;
      EXPECT_TRUE(BankPosProtocolInfo(rows[i].Protocol, info));
      EXPECT_EQ(info.DisplayName, U(rows[i].Name));
    }
  }
  ExpectDefs(SerialParamDefs("4800"), SerialRows("4800"));
}

TEST(BankPosTables, BankRowsAsListed) {
  const struct {
    int Id;
    const char* Name;
    std::vector<TBankPosProtocol> Protocols;
  } rows[] = {
      {1, "Banca Transilvania", {bppIngenicoSmartPay, bppVerifonePrintec, bppNewlandMol}},
      {2, "Viva wallet", {bppVivaPosApi, bppVivaEcr}},
      {3, "Raiffeisen Bank", {bppVerifonePrintec}},
      {4, "OTP Bank", {bppVerifonePrintec}},
      {5, "UniCredit", {bppVerifonePrintec, bppNewlandMol}},
      {6, "BRD", {bppIngenicoSmartPay, bppIngenicoAsseco, bppNewlandMol}},
      {7, "Alpha Bank", {bppVerifonePrintec}},
      {8, "ING Bank", {bppIngenicoAsseco}},
      {9, "CEC", {bppNewlandMol}},
      {10, "Libra", {bppNewlandMol}},
      {11, "Patria Bank", {bppVerifonePrintec}},
      {12, "Garanti", {bppVerifonePrintec}},
  };
  for (int call = 0; call < 2; ++call) {
    const std::vector<TBankPosBank> table = BankPosBanks();
    ASSERT_EQ(table.size(), std::size(rows));
    for (size_t i = 0; i < table.size(); ++i) {
      SCOPED_TRACE(rows[i].Name);
      EXPECT_EQ(table[i].Id, rows[i].Id);
      EXPECT_EQ(table[i].DisplayName, U(rows[i].Name));
      EXPECT_EQ(table[i].Protocols, rows[i].Protocols);
      EXPECT_EQ(BankPosBankName(rows[i].Id), U(rows[i].Name));
    }
  }
}

TEST(BankPosTables, UnknownValues) {
  TBankPosProtocolInfo info;
  info.DisplayName = "stale";
  for (const TBankPosProtocol p : {bppNone, static_cast<TBankPosProtocol>(7)}) {
    EXPECT_FALSE(BankPosProtocolInfo(p, info));
    EXPECT_TRUE(info.DisplayName.isEmpty());
    EXPECT_TRUE(info.Params.empty());
  }
  EXPECT_EQ(BankPosProtocolName(bppNone), "Protocol necunoscut (0)");
  EXPECT_EQ(BankPosProtocolName(static_cast<TBankPosProtocol>(9)), "Protocol necunoscut (9)");
  EXPECT_EQ(BankPosBankName(0), U("Bancă necunoscută (0)"));
  EXPECT_EQ(BankPosBankName(13), U("Bancă necunoscută (13)"));
  const struct {
    int Value;
    TBankPosProtocol Protocol;
  } ints[] = {{-1, bppNone}, {0, bppNone}, {1, bppIngenicoSmartPay}, {6, bppNewlandMol},
              {7, bppNone},  {9, bppNone}};
  for (const auto& c : ints) EXPECT_EQ(BankPosProtocolFromInt(c.Value), c.Protocol) << c.Value;
}

TEST(BankPosTables, DefaultBaudRate) {
  EXPECT_EQ(DefaultBaudRate(12, bppVerifonePrintec), "19200");
  EXPECT_EQ(DefaultBaudRate(1, bppVerifonePrintec), "9600");
  EXPECT_EQ(DefaultBaudRate(12, bppNewlandMol), "9600");
  EXPECT_EQ(DefaultBaudRate(12, bppIngenicoSmartPay), "115200");
  EXPECT_EQ(DefaultBaudRate(2, bppVivaEcr), "");
  EXPECT_EQ(DefaultBaudRate(1, bppNone), "");
}

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

TBankPosTerminalConfig Terminal(int ABank, TBankPosProtocol AProtocol) {
  TBankPosTerminalConfig config;
  config.BankId = ABank;
  config.Protocol = AProtocol;
  return config;
}

TEST(BankPosConfig, ParamFallsBackToTheDefaults) {
  const struct {
    int Bank;
    TBankPosProtocol Protocol;
    const char* Name;
    const char* Value;
  } rows[] = {
      {12, bppVerifonePrintec, "bAUDrATE", "19200"},
      {1, bppVerifonePrintec, "Baudrate", "9600"},
      {1, bppIngenicoSmartPay, "BAUDRATE", "115200"},
      {2, bppVivaPosApi, "BaudRate", ""},
      {2, bppVivaEcr, "terminalport", "8080"},
      {2, bppVivaPosApi, "currencycode", "978"},
      {1, bppVerifonePrintec, "COM", ""},
      {1, bppVerifonePrintec, "Nothing", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Name);
    EXPECT_EQ(Terminal(r.Bank, r.Protocol).Param(r.Name), U(r.Value));
  }
  // A stored value wins, even an empty one, whatever the case of its name.
  TBankPosTerminalConfig garanti = Terminal(12, bppVerifonePrintec);
  garanti.SetParam("baudrate", "");
  EXPECT_EQ(garanti.Param("BaudRate"), "");
  garanti.SetParam("BAUDRATE", "38400");
  EXPECT_EQ(garanti.Param("BaudRate"), "38400");
  ASSERT_EQ(garanti.Params.Count(), 1);
  EXPECT_EQ(garanti.Params.Items()[0].first, "baudrate");
}

TEST(BankPosConfig, SetParamTrimsControlCharactersAndParamIntReadsDecimals) {
  TBankPosTerminalConfig config = Terminal(1, bppVerifonePrintec);
  config.SetParam("COM", QString(" \t\x01ttyUSB0\r\n\x1f "));
  EXPECT_EQ(config.Param("com"), "ttyUSB0");
  const struct {
    const char* Value;
    int Result;
  } ints[] = {{"19200", 19200}, {"-5", -5},  {"+7", 7},        {"abc", 42},
              {"12x", 42},      {"", 42},    {"99999999999", 42}, {"-", 42}};
  for (const auto& c : ints) {
    config.SetParam("BaudRate", c.Value);
    EXPECT_EQ(config.ParamInt("BaudRate", 42), c.Result) << c.Value;
  }
  // Without a stored value, the default speed is read.
  TBankPosTerminalConfig fresh = Terminal(12, bppVerifonePrintec);
  EXPECT_EQ(fresh.ParamInt("BaudRate", 115200), 19200);
  EXPECT_EQ(Terminal(2, bppVivaPosApi).ParamInt("BaudRate", 115200), 115200);
}

TEST(BankPosConfig, AssignCopiesEverythingAndDropsOldParameters) {
  TBankPosTerminalConfig source = Terminal(5, bppNewlandMol);
  source.Id = 3;
  source.Name = "Casa 1";
  source.SetParam("COM", "ttyS0");
  TBankPosTerminalConfig target = Terminal(2, bppVivaEcr);
  target.SetParam("TerminalIP", "10.0.0.1");
  target.Assign(source);
  EXPECT_EQ(target.Id, 3);
  EXPECT_EQ(target.Name, "Casa 1");
  EXPECT_EQ(target.BankId, 5);
  EXPECT_EQ(target.Protocol, bppNewlandMol);
  EXPECT_EQ(target.Params.Items(), source.Params.Items());
  EXPECT_FALSE(target.Params.Contains("TerminalIP"));
}

TEST(BankPosConfig, ValidateStopsAtTheFirstProblem) {
  const auto printec = [](const char* ACom, const char* ABaud) {
    TBankPosTerminalConfig c = Terminal(1, bppVerifonePrintec);
    if (ACom) c.SetParam("COM", ACom);
    if (ABaud) c.SetParam("BaudRate", ABaud);
    return c;
  };
  const auto ecr = [](const char* APort) {
    TBankPosTerminalConfig c = Terminal(2, bppVivaEcr);
    c.SetParam("TerminalIP", "192.168.1.20");
    c.SetParam("StoreID", "S1");
    if (APort) c.SetParam("TerminalPort", APort);
    return c;
  };
  TBankPosTerminalConfig api = Terminal(2, bppVivaPosApi);
  api.SetParam("VivaPOSMerchantID", "m");
  api.SetParam("VivaTerminalID", "t");
  const struct {
    const char* Name;
    TBankPosTerminalConfig Config;
    const char* Message;
  } rows[] = {
      {"no protocol", Terminal(1, bppNone), "Alegeți protocolul terminalului."},
      {"unknown protocol", Terminal(1, static_cast<TBankPosProtocol>(9)),
       "Alegeți protocolul terminalului."},
      {"default baud", printec("ttyUSB0", nullptr), ""},
      {"stored empty baud", printec("ttyUSB0", ""), "Completați „Viteză”."},
      {"baud of letters", printec("ttyUSB0", "abc"), "Viteza „abc” nu este validă."},
      {"baud 0", printec("ttyUSB0", "0"), "Viteza „0” nu este validă."},
      {"no COM", printec(nullptr, "9600"), "Completați „Port COM”."},
      {"COM of blanks", printec("   ", "9600"), "Completați „Port COM”."},
      {"ECR default port", ecr(nullptr), ""},
      {"ECR port 0", ecr("0"), "Portul TCP nu este valid."},
      {"ECR port of letters", ecr("http"), "Portul TCP nu este valid."},
      {"ECR empty port", ecr(""), "Completați „Port TCP”."},
      {"POS API complete", api, ""},
      {"POS API without merchant", Terminal(2, bppVivaPosApi),
       "Completați „POS API - Merchant ID”."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Name);
    QString message = "stale";
    EXPECT_EQ(r.Config.Validate(message), std::string(r.Message).empty());
    EXPECT_EQ(message, U(r.Message));
  }
}

TEST(BankPosConfig, DisplayName) {
  TBankPosTerminalConfig c = Terminal(6, bppIngenicoSmartPay);
  c.Name = "   ";
  EXPECT_EQ(c.DisplayName(), "BRD Ingenico - SmartPay");
  c.Name = "  Casa 2 ";
  EXPECT_EQ(c.DisplayName(), "Casa 2");
  EXPECT_EQ(Terminal(0, bppNone).DisplayName(),
            U("Bancă necunoscută (0) Protocol necunoscut (0)"));
}

TEST(BankPosConfig, ParamsAsText) {
  TBankPosTerminalConfig printec = Terminal(1, bppVerifonePrintec);
  printec.SetParam("COM", "ttyUSB0");
  EXPECT_EQ(printec.ParamsAsText(), "COM: ttyUSB0\r\nBaud: 9600");
  printec.SetParam("COM", "/dev/serial/by-id/abcdefg");  // 25 characters
  EXPECT_EQ(printec.ParamsAsText(), "COM: /dev/serial/by-id/abc...\r\nBaud: 9600");
  printec.SetParam("COM", "/dev/serial/by-id/abcdef");  // 24 characters
  EXPECT_EQ(printec.ParamsAsText(), "COM: /dev/serial/by-id/abcdef\r\nBaud: 9600");

  TBankPosTerminalConfig api = Terminal(2, bppVivaPosApi);
  api.SetParam("VivaPOSMerchantID", "M1");
  api.SetParam("VivaTerminalID", "T1");
  api.SetParam("Demo", "1");
  EXPECT_EQ(api.ParamsAsText(),
            U("Merch. ID: M1\r\nTerm. ID: T1\r\nMonedă: 978\r\nDemo"));
  api.SetParam("Demo", "0");
  EXPECT_EQ(api.ParamsAsText(), U("Merch. ID: M1\r\nTerm. ID: T1\r\nMonedă: 978"));
  api.SetParam("Demo", "true");
  EXPECT_FALSE(api.ParamsAsText().contains("Demo"));
  EXPECT_EQ(Terminal(1, bppNone).ParamsAsText(), "");
}

// ---------------------------------------------------------------------------
// Card numbers
// ---------------------------------------------------------------------------

TEST(BankPosCards, LuhnCheck) {
  EXPECT_TRUE(LuhnValid("4111111111111111", 1, 16));
  EXPECT_FALSE(LuhnValid("4111111111111112", 1, 16));
  EXPECT_TRUE(LuhnValid("ab4222222222222cd", 3, 13));
  EXPECT_TRUE(LuhnValid("0", 1, 1));
  EXPECT_TRUE(LuhnValid("", 1, 0));
  EXPECT_TRUE(LuhnValid("18", 1, 2));  // 1 doubled is 2, plus 8
  EXPECT_TRUE(LuhnValid("59", 1, 2));  // 5 doubled is 10, less 9 is 1, plus 9
}

TEST(BankPosCards, MaskCardNumbers) {
  const struct {
    const char* Name;
    const char* Text;
    const char* Masked;
  } rows[] = {
      {"13 digits", "Card 4222222222222", "Card 422222XXX2222"},
      {"16 digits", "PAN=4111111111111111;", "PAN=411111XXXXXX1111;"},
      {"19 digits", "6011000000000000001", "601100XXXXXXXXX0001"},
      {"two numbers", "4111111111111111 / 5555555555554444",
       "411111XXXXXX1111 / 555555XXXXXX4444"},
      {"12 digits", "RRN 123456789015", "RRN 123456789015"},
      {"20 digits", "12345678901234567894", "12345678901234567894"},
      {"fails the check", "4111111111111112", "4111111111111112"},
      {"dates and amounts", "Data 07.03.2025 12:30:05 Suma 1050,00 lei Nr 000123",
       "Data 07.03.2025 12:30:05 Suma 1050,00 lei Nr 000123"},
      {"run joined to letters", "X4111111111111111Y", "X411111XXXXXX1111Y"},
      {"empty", "", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(MaskCardNumbers(r.Text), r.Masked) << r.Name;
}

// ---------------------------------------------------------------------------
// Bytes, texts and formats
// ---------------------------------------------------------------------------

TEST(BankPosHelpers, Bytes) {
  EXPECT_EQ(BytesToHex(QByteArray("\x02\x41\xff", 3)), "02 41 FF");
  EXPECT_EQ(BytesToHex(QByteArray()), "");
  const QByteArray ascii = AsciiBytes(U("aș\u00e9"));
  ASSERT_EQ(ascii.size(), 3);
  EXPECT_EQ(ascii[0], 'a');
  EXPECT_EQ(static_cast<unsigned char>(ascii[1]), 63);
  EXPECT_EQ(static_cast<unsigned char>(ascii[2]), 0xE9);
  EXPECT_EQ(BytesToText(QByteArray("A\xe9", 2)), U("A\u00e9"));
  EXPECT_TRUE(AsciiBytes("").isEmpty());
}

TEST(BankPosHelpers, DigitsAndPadding) {
  EXPECT_EQ(ZeroPad(2, 7), "07");
  EXPECT_EQ(ZeroPad(6, 1050), "001050");
  EXPECT_EQ(ZeroPad(2, 12345), "12345");
  EXPECT_EQ(ZeroPad(0, 0), "0");
  EXPECT_TRUE(IsDigits("0123456789"));
  EXPECT_FALSE(IsDigits(""));
  EXPECT_FALSE(IsDigits("12 "));
  EXPECT_FALSE(IsDigits("-1"));
  EXPECT_FALSE(IsDigits(U("١٢")));  // digits of another script
}

TEST(BankPosHelpers, AmountsDatesAndTimes) {
  EXPECT_EQ(FormatAmountLei(0), "0,00 lei");
  EXPECT_EQ(FormatAmountLei(5), "0,05 lei");
  EXPECT_EQ(FormatAmountLei(1050), "10,50 lei");
  EXPECT_EQ(FormatAmountLei(-5), "-0,05 lei");
  EXPECT_EQ(FormatAmountLei(-1050), "-10,50 lei");

  const struct {
    const char* Year;
    const char* Month;
    const char* Day;
    const char* Date;
  } dates[] = {
      {"2025", "3", "7", "07.03.2025"}, {"25", "03", "14", "14.03.2025"},
      {"2025", "O3", "14", ""},         {"", "03", "14", ""},
      {"125", "003", "0014", "14.03.125"}, {"2025", "12", "31", "31.12.2025"},
  };
  for (const auto& d : dates)
    EXPECT_EQ(FormatTerminalDate(d.Year, d.Month, d.Day), d.Date) << d.Year << d.Month << d.Day;

  EXPECT_EQ(FormatTerminalTime("9", "5", "7"), "09:05:07");
  EXPECT_EQ(FormatTerminalTime("23", "59", "00"), "23:59:00");
  EXPECT_EQ(FormatTerminalTime("12", "3O", "00"), "");
  EXPECT_EQ(FormatTerminalTime("12", "30", ""), "");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
