// The device command object over a scripted channel: parameter writers,
// reply readers, error texts, the busy flag, the ping, IFD85 and the
// readiness wait's branches that need a channel the test controls
// (availability, Bluetooth). The readiness wait against the emulator is in
// device_readiness_test.cpp.
#include "driver/link/fiscal_device.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

#include "driver/link/cfg.h"
#include "tests/driver/scripted_channel.h"
#include "tests/driver/settings_guard.h"
#include "tests/support/celdra_emulator.h"

namespace {
namespace VORNAK_UNITY_ID {

using testdriver::Bytes;
using testdriver::ScriptedEngine;
namespace enc = testsupport::celdra;

class FiscalDeviceTest : public ::testing::Test {
 protected:
  FiscalDeviceTest() {
    device.setPauseFunction([this](int ms) { pauses.push_back(ms); });
  }
  std::wostringstream command() { return device.NewCommand(L'1', MESSAGE_ACK); }
  std::string data(const std::wostringstream& os) {
    std::wstring text = os.str();
    return std::string(text.begin() + 2, text.end());  // without the command and type characters
  }

  testdriver::SettingsGuard guard;
  ScriptedEngine s;
  FiscalDevice device{s.engine};
  std::vector<int> pauses;
};

// A process locale that writes decimal commas, set for one test.
class RomanianLocale {
 public:
  RomanianLocale() : saved_(std::setlocale(LC_ALL, nullptr)), savedGlobal_(std::locale()) {
    ok_ = std::setlocale(LC_ALL, "ro_RO.UTF-8") != nullptr;
    if (ok_) std::locale::global(std::locale("ro_RO.UTF-8"));
  }
  ~RomanianLocale() {
    std::locale::global(savedGlobal_);
    std::setlocale(LC_ALL, saved_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  std::locale savedGlobal_;
  bool ok_ = false;
};

// ---- Parameter writers ------------------------------------------------------

TEST_F(FiscalDeviceTest, ParameterWritersOnTheExamples) {
  const double price = 1234.5, quantity = 2, category = 12.5, five = 5, percent = 10, value = 3.5;
  struct Case {
    const char* name;
    std::function<void(std::wostringstream&)> write;
    std::string expected;
  } cases[] = {
      {"price", [&](auto& os) { device.SetValue(os, price); }, "1234.50"},
      {"price 12.5", [&](auto& os) { device.SetValue(os, 12.5); }, "12.50"},
      {"quantity", [&](auto& os) { device.SetOptionalQuantity(os, &quantity); }, "*2.000"},
      {"no quantity", [&](auto& os) { device.SetOptionalQuantity(os, nullptr); }, ""},
      {"percentage", [&](auto& os) { device.SetDiscountPercentage(os, &percent); }, ",10.00"},
      {"no percentage", [&](auto& os) { device.SetDiscountPercentage(os, nullptr); }, ""},
      {"value", [&](auto& os) { device.SetDiscountValue(os, &value); }, ":3.50"},
      {"no value", [&](auto& os) { device.SetDiscountValue(os, nullptr); }, ""},
      {"category", [&](auto& os) { device.SetOptionalCategory(os, &category); }, "+0012.50"},
      {"category 5", [&](auto& os) { device.SetOptionalCategory(os, &five); }, "+0005.00"},
      {"no category", [&](auto& os) { device.SetOptionalCategory(os, nullptr); }, ""},
      {"plain 1", [&](auto& os) { device.SetNumber(os, 1.0); }, "1"},
      {"plain large", [&](auto& os) { device.SetNumber(os, 1234567.0); }, "1.23457e+06"},
      {"enumeration", [&](auto& os) { device.SetOption(os, std::uint64_t{0x41}); }, "A"},
      {"enumeration of two", [&](auto& os) { device.SetOption(os, std::uint64_t{0x42} << 16 | 0x41); }, "AB"},
      {"enumeration of four", [&](auto& os) {
         device.SetOption(os, std::uint64_t{'D'} << 48 | std::uint64_t{'C'} << 32 | std::uint64_t{'B'} << 16 | 'A');
       }, "ABCD"},
      {"enumeration absent", [&](auto& os) { EXPECT_FALSE(device.SetOption(os, std::uint64_t{0})); }, ""},
      {"name and unit", [&](auto& os) { EXPECT_TRUE(device.SetNamePLU(os, L"Paine", L"kg")); },
       "Paine" + std::string(25, ' ') + "`kg   ;"},
      {"empty unit", [&](auto& os) { device.SetNamePLU(os, L"Lapte", L""); }, "Lapte" + std::string(25, ' ') + "`buc  ;"},
      {"null unit", [&](auto& os) { EXPECT_FALSE(device.SetNamePLU(os, L"Lapte", nullptr)); }, ""},
      {"null name", [&](auto& os) { EXPECT_FALSE(device.SetNamePLU(os, nullptr, L"kg")); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wostringstream os = command();
    c.write(os);
    EXPECT_EQ(data(os), c.expected);
  }
}

TEST_F(FiscalDeviceTest, LongNameIsWrittenWhole) {
  std::wostringstream os = command();
  device.SetNamePLU(os, std::wstring(35, L'n').c_str(), L"buc");
  const std::string written = data(os);
  EXPECT_EQ(written, std::string(35, 'n') + "`buc  ;");
  EXPECT_EQ(written[35], '`');
}

TEST_F(FiscalDeviceTest, NoWidthFillOrPrecisionCarriesOver) {
  const double category = 5;
  std::wostringstream os = command();
  device.SetOptionalCategory(os, &category);
  device.SetNumber(os, 7);
  device.SetValue(os, 2);
  device.SetNumber(os, 0.125);
  os << L';';
  EXPECT_EQ(data(os), "+0005.0072.000.125;");
}

TEST_F(FiscalDeviceTest, DecimalsFollowTheSettings) {
  CFG::NR_ZECIMALE.set(3);
  CFG::NR_ZECIMALE_CANTITATE.set(1);
  CFG::CATEGORY_PRECISION.set(0);
  const double quantity = 2.25, category = 12.5;
  std::wostringstream os = command();
  device.SetValue(os, 1.5);
  device.SetOptionalQuantity(os, &quantity);
  device.SetOptionalCategory(os, &category);
  EXPECT_EQ(data(os), "1.500*2.2+0000012");
}

TEST_F(FiscalDeviceTest, CommandsAreWrittenWithoutTheProcessLocale) {
  RomanianLocale romanian;
  ASSERT_TRUE(romanian.ok()) << "the ro_RO.UTF-8 locale is missing";
  const double quantity = 1234.5;
  std::wostringstream os = command();
  device.SetValue(os, 1234.5);
  device.SetOptionalQuantity(os, &quantity);
  device.SetNumber(os, 1234567.0);
  device.SetNumber(os, 2.5);
  EXPECT_EQ(data(os), "1234.50*1234.5001.23457e+062.5");
}

// ---- Sending and reply readers ---------------------------------------------

TEST_F(FiscalDeviceTest, ReadsNumbersEnumerationsAndTextsFromTheReply) {
  s.channel->answers.push_back(enc::EncodeFrame(0x20, 'a', "12.34;-7;A;text;abc;99999999999;ABCDE;1e2"));
  ASSERT_TRUE(device.SendCommand(device.NewCommand(L'a', MESSAGE_DATA))) << device.getExceptionString();
  ASSERT_EQ(device.ReplyCount(), 8u);
  EXPECT_DOUBLE_EQ(device.ReplyDouble(0), 12.34);
  EXPECT_EQ(device.ReplyInt(1), -7);
  EXPECT_EQ(device.ReplyOption(2), 0x41u);
  EXPECT_STREQ(device.ReplyText(3), "text");
  EXPECT_THROW(device.ReplyDouble(4), std::invalid_argument);
  EXPECT_THROW(device.ReplyInt(4), std::invalid_argument);
  EXPECT_THROW(device.ReplyInt(5), std::out_of_range);
  EXPECT_EQ(device.ReplyOption(6), std::uint64_t{'D'} << 48 | std::uint64_t{'C'} << 32 | std::uint64_t{'B'} << 16 | 'A');
  EXPECT_DOUBLE_EQ(device.ReplyDouble(7), 100.0);  // the standard conversion's own rules
  EXPECT_THROW(device.ReplyText(8), std::out_of_range);
  {
    RomanianLocale romanian;
    ASSERT_TRUE(romanian.ok());
    EXPECT_DOUBLE_EQ(device.ReplyDouble(0), 12.34);
  }
}

TEST_F(FiscalDeviceTest, SendingEmptiesTheFieldsAndTheOwnError) {
  s.channel->answers.push_back(enc::EncodeFrame(0x20, 'a', "1;"));
  ASSERT_TRUE(device.SendCommand(L"a3"));
  device.ReportInvalidOutput(1);
  EXPECT_STREQ(device.getExceptionString(), "Numar incorect de parametri de iesire primiti: 1");
  s.channel->answers.push_back(enc::EncodeAck(0x21, '1', '0'));
  EXPECT_FALSE(device.SendCommand(L"a3"));
  EXPECT_EQ(device.ReplyCount(), 0u);
  EXPECT_EQ(std::string(device.getExceptionString()),
            "Eroare raportata de catre casa de marcat, la procesarea comenzii: \r\nSTE1 (0x31) Out of paper, printer "
            "failure\r\nSTE2 (0x30) Command OK\r\n");
  device.ReportError("Bon invalid");
  EXPECT_STREQ(device.getExceptionString(), "Bon invalid");
  EXPECT_EQ(device.getLastCommandHex(), "02 23 21 61 36 33 0A");
  EXPECT_EQ(device.getLastCommandAscii(), "STX LEN NBL CMD CS CS ETX");
}

TEST_F(FiscalDeviceTest, AckPlusResponseHandsOutTheLastField) {
  Bytes answer = enc::EncodeFrame(0x20, 'y', "a");
  const Bytes final = enc::EncodeFrame(0x20, 'y', "@;");
  answer.insert(answer.end(), final.begin(), final.end());
  s.channel->answers.push_back(answer);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>("stale");
  unsigned int length = 99;
  ASSERT_TRUE(device.ReadAckPlusResponse(device.NewCommand(L'y', MESSAGE_ACK_PLUS), bytes, length));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), "a");

  EXPECT_FALSE(device.ReadAckPlusResponse(device.NewCommand(L'y', MESSAGE_ACK_PLUS), bytes, length));
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(length, 0u);
}

TEST_F(FiscalDeviceTest, BusyFlagIsATryLock) {
  EXPECT_FALSE(device.isBusy());
  EXPECT_TRUE(device.tryTakeBusy());
  EXPECT_FALSE(device.tryTakeBusy());
  EXPECT_TRUE(device.isBusy());
  device.releaseBusy();
  EXPECT_FALSE(device.isBusy());
  device.releaseBusy();  // giving back a free flag changes nothing
  EXPECT_TRUE(device.tryTakeBusy());
  device.releaseBusy();
}

// ---- Ping, status texts, IFD85, IFD80 ---------------------------------------

TEST_F(FiscalDeviceTest, StatusBytesHaveTheirTexts) {
  struct Case {
    StatusPing status;
    const char* text;
  } cases[] = {
      {'@', "Casa de marcat este ready!\r\n"},
      {'A', "Casa de marcat este ocupata!\r\n"},
      {'B', "Casa de marcat nu mai are hartie!\r\n"},
      {'C', "Casa de marcat nu mai are hartie si este ocupata!\r\n"},
      {'D', "Casa de marcat este supraincalzita!\r\n"},
      {'E', "Casa de marcat este supraincalzita si ocupata!\r\n"},
      {'H', "Casei de marcat ii lipseste afisajul extern!\r\n"},
      {'I', "Casei de marcat ii lipseste afisajul extern si este ocupata!\r\n"},
      {'P', "Casa de marcat asteapta parola (doar conexiune LAN sau WiFi)!\r\n"},
      {'`', "Casa de marcat este deja ocupata cu alta conexiune (doar conexiune LAN sau WiFi)!\r\n"},
      {'p', "Parola incorecta (doar conexiune LAN sau WiFi)!\r\n"},
      {'F', "Casa de marcat a returnat un status nedefinit!\r\n"},
  };
  for (const Case& c : cases) {
    device.GetPingCodeDescription(c.status);
    EXPECT_STREQ(device.getExceptionString(), c.text) << c.status;
  }
}

TEST_F(FiscalDeviceTest, PingFillsTheStatusOnlyOnSuccess) {
  s.channel->answers.push_back({'B'});
  StatusPing status = 0;
  EXPECT_EQ(device.Ping(status), 0);
  EXPECT_EQ(status, 'B');
  EXPECT_EQ(s.channel->writes.back(), Bytes{0x09});
  EXPECT_EQ(device.Ping(status), 3);
  EXPECT_EQ(status, 'B');
}

TEST_F(FiscalDeviceTest, ReadinessProbe) {
  s.channel->answers.push_back({'@'});
  EXPECT_TRUE(device.IFD85());
  EXPECT_STREQ(device.getExceptionString(), "Succes!");

  s.channel->answers.push_back({'D'});
  EXPECT_FALSE(device.IFD85());
  EXPECT_STREQ(device.getExceptionString(), "Casa de marcat este supraincalzita!\r\n");

  // No answer, device reachable.
  EXPECT_FALSE(device.IFD85());
  EXPECT_STREQ(device.getExceptionString(), "Nu se poate comunica cu casa de marcat. Verificati daca este in REG OPER!");
  EXPECT_TRUE(s.engine.isConnected());  // the probe does not close the link

  // No answer, device unreachable: the engine's text, with the port's words.
  s.channel->available = false;
  s.channel->lastError = "Portul x nu este accesibil! ";
  EXPECT_FALSE(device.IFD85());
  EXPECT_STREQ(device.getExceptionString(), "Eroare la citirea datelor de la casa e marcat: Portul x nu este accesibil! ");

  EXPECT_TRUE(device.IFD80());
  EXPECT_FALSE(s.engine.isConnected());
  EXPECT_EQ(s.channel->disconnects, 1);

  // Link that cannot open, on a connection type other than serial.
  CFG::CONNECTION_TYPE.set(CONNECTION_LAN);
  s.channel->failConnect = true;
  s.channel->lastError.clear();
  EXPECT_FALSE(device.IFD85());
  EXPECT_STREQ(device.getExceptionString(),
               "Nu s-a putut stabili conexiunea cu casa de marcat!\r\nVerificati daca casa este pornita!");
}

// ---- Readiness wait: branches of the connection type ------------------------

TEST_F(FiscalDeviceTest, WaitOverSerialEndsAtOnceWhenThePortGoesAway) {
  s.channel->available = false;
  s.channel->lastError = "Portul ttyS9 nu este accesibil! Verificati daca casa de marcat este pornita si cablul conectat!";
  EXPECT_FALSE(device.WaitForDeviceReady());
  EXPECT_STREQ(device.getExceptionString(),
               "Eroare la citirea datelor de la casa e marcat: Portul ttyS9 nu este accesibil! Verificati daca casa de "
               "marcat este pornita si cablul conectat!");
  EXPECT_EQ(s.channel->writes.size(), 1u);
  EXPECT_EQ(s.channel->disconnects, 1);
}

TEST_F(FiscalDeviceTest, BusyAnswerBetweenUnansweredPingsRestartsTheCount) {
  CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL.set(3);
  // Two unanswered, busy, two unanswered, busy, two unanswered, ready.
  for (const Bytes& a : {Bytes{}, Bytes{}, Bytes{'A'}, Bytes{}, Bytes{}, Bytes{'A'}, Bytes{}, Bytes{}, Bytes{'@'}})
    s.channel->answers.push_back(a);
  EXPECT_TRUE(device.WaitForDeviceReady()) << device.getExceptionString();
  EXPECT_EQ(s.channel->writes.size(), 9u);
  EXPECT_EQ(s.channel->disconnects, 6);
  EXPECT_EQ(pauses, std::vector<int>(8, 10));
  EXPECT_EQ(device.ownError(), "");
}

TEST_F(FiscalDeviceTest, BluetoothWaitLimits) {
  CFG::CONNECTION_TYPE.set(CONNECTION_BLUETOOTH);
  CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE.set(4);
  CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_INACTIVE.set(2);
  CFG::PING_INTERVAL.set(0);
  EXPECT_FALSE(device.WaitForDeviceReady());
  EXPECT_STREQ(device.getExceptionString(),
               "Nu se poate comunica prin Bluetooth cu casa de marcat. Verificati daca casa este in REG OPER!");
  EXPECT_EQ(s.channel->writes.size(), 4u);
  EXPECT_EQ(s.channel->disconnects, 0);
  EXPECT_TRUE(pauses.empty());

  s.channel->available = false;
  EXPECT_FALSE(device.WaitForDeviceReady());
  EXPECT_STREQ(device.getExceptionString(),
               "Nu se poate comunica prin Bluetooth cu casa de marcat. Conexiunea este instabila!");
  EXPECT_EQ(s.channel->writes.size(), 6u);
  EXPECT_EQ(s.channel->disconnects, 2);
}

TEST_F(FiscalDeviceTest, WaitRefusesOtherConnectionTypesOnTheFirstUnansweredPing) {
  CFG::CONNECTION_TYPE.set(CONNECTION_WIFI);  // the channel keeps its own type
  EXPECT_FALSE(device.WaitForDeviceReady());
  EXPECT_STREQ(device.getExceptionString(),
               "Mod indisponibil.Se poate comunica cu casa de marcat doar prin Bluetooth si Serial!");
  EXPECT_EQ(s.channel->writes.size(), 1u);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
