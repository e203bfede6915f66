// The terminal manager over a temporary program folder and a "settings.ini"
// made by each test: loading, numbering, saving and deleting terminals,
// sales through scripted protocol classes registered through the seam, the
// busy-terminal guard, the card-terminal log, and the payment-request sale
// on the first terminal.
#include "app/bankpos/bankpos_manager.h"

#include "app/bankpos/bankpos_fiscalnet_file.h"
#include "app/bankpos/bankpos_serial.h"
#include "app/foundation/u_event_store.h"
#include "app/foundation/u_settings.h"
#include "tests/bankpos/bankpos_test_doubles.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bankpostest::TScriptedClasses;
using bankpostest::TScriptedDevice;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

using testsupport::U;
const std::string kBom = "\xEF\xBB\xBF";

// A card-terminal log entry: subject and message.
struct TEntry {
  std::string Subject;
  std::string Message;
  bool operator==(const TEntry&) const = default;
};
void PrintTo(const TEntry& AEntry, std::ostream* AOut) {
  *AOut << "{" << AEntry.Subject << " | " << AEntry.Message << "}";
}

bool Approve(TScriptedDevice&, std::int64_t, TBankPosSaleResult& R) {
  R.SaleSent = R.FinalAnswer = true;
  R.AuthCode = "123456";
  return true;
}

class BankPosManagerTest : public testing::Test {
 protected:
  void SetUp() override { ResetEventStoreForTesting(); }
  void TearDown() override { ResetEventStoreForTesting(); }

  fs::path SettingsFile() const { return program.path() / "settings.ini"; }
  void WriteSettings(const std::string& AText) { WriteFileBytes(SettingsFile(), kBom + AText); }
  std::string Settings() const { return ReadFileBytes(SettingsFile()); }

  // The entries of "POSBancar.txt", time stamps cut off.
  std::vector<TEntry> PosLog() const {
    const fs::path file = program.path() / "POSBancar.txt";
    std::vector<TEntry> entries;
    if (!fs::exists(file)) return entries;
    const std::string text = ReadFileBytes(file);
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t headEnd = text.find("\r\n", at);
      const std::size_t bodyEnd = text.find("\r\n", headEnd + 2);
      const std::string head = text.substr(at, headEnd - at);
      entries.push_back({head.substr(head.find(" - ") + 3), text.substr(headEnd + 2, bodyEnd - headEnd - 2)});
      at = bodyEnd + 2;
    }
    return entries;
  }
  // The levels of the card-terminal events, in order.
  std::vector<std::string> EventLevels() {
    ShutdownEventStore();
    std::vector<TStoredEvent> events;
    QString error;
    EXPECT_TRUE(QueryEvents({}, QStringLiteral("bankpos"), {}, {}, 1000, events, error));
    std::vector<std::string> levels;
    for (auto it = events.rbegin(); it != events.rend(); ++it) levels.push_back(it->Level.toStdString());
    return levels;
  }

  testsupport::ScopedProgramFolder program;
};

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

TEST_F(BankPosManagerTest, LoadsTheTerminalSectionsOnly) {
  WriteSettings(
      "[General]\r\nHttpApiPort=4040\r\n"
      "[BankPos_0]\r\nProtocol=4\r\n"
      "[BankPos_x]\r\nProtocol=4\r\n"
      "[BankPos_-2]\r\nProtocol=4\r\n"
      "[BankPos_5]\r\nProtocol=9\r\nBank=3\r\nName=Casa 5\r\n"
      "[bankpos_7]\r\nBank=1\r\ncom=  ttyUSB1 \r\nBAUDRATE=19200\r\n"
      "[BankPos_2]\r\nProtocol=4\r\n"
      "[BankPos_12x]\r\nProtocol=4\r\n");
  std::vector<TBankPosTerminalConfig> list(1);
  TBankPosManager::LoadTerminals(list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Id, 2);
  EXPECT_EQ(list[0].Protocol, bppVerifonePrintec);
  EXPECT_EQ(list[0].BankId, 0);
  EXPECT_EQ(list[0].Name, "");
  EXPECT_EQ(list[0].Params.Count(), 0);

  EXPECT_EQ(list[1].Id, 5);
  EXPECT_EQ(list[1].Protocol, bppNone);  // 9 is no protocol
  EXPECT_EQ(list[1].BankId, 3);
  EXPECT_EQ(list[1].Name, "Casa 5");

  EXPECT_EQ(list[2].Id, 7);
  EXPECT_EQ(list[2].Protocol, bppNone);  // missing
  EXPECT_EQ(list[2].BankId, 1);
  EXPECT_EQ(list[2].Param("COM"), "ttyUSB1");
  EXPECT_EQ(list[2].Param("BaudRate"), "19200");
  EXPECT_EQ(list[2].Params.Count(), 2);

  EXPECT_EQ(TBankPosManager::NextTerminalId(), 8);
  const auto found = TBankPosManager::FindTerminal(7);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Param("com"), "ttyUSB1");
  EXPECT_FALSE(TBankPosManager::FindTerminal(0).has_value());
  EXPECT_FALSE(TBankPosManager::FindTerminal(3).has_value());
}

TEST_F(BankPosManagerTest, WithoutASettingsFileThereAreNoTerminals) {
  std::vector<TBankPosTerminalConfig> list(2);
  TBankPosManager::LoadTerminals(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(TBankPosManager::NextTerminalId(), 1);
  EXPECT_FALSE(TBankPosManager::FindTerminal(1).has_value());
}

// ---------------------------------------------------------------------------
// Saving and deleting
// ---------------------------------------------------------------------------

TBankPosTerminalConfig NewPrintec() {
  TBankPosTerminalConfig config;
  config.BankId = 1;
  config.Protocol = bppVerifonePrintec;
  config.SetParam("COM", "ttyUSB0");
  config.SetParam("BaudRate", "9600");
  return config;
}

TEST_F(BankPosManagerTest, ANewTerminalTakesTheNextId) {
  TBankPosTerminalConfig first = NewPrintec();
  TBankPosManager::SaveTerminal(first);
  EXPECT_EQ(first.Id, 1);
  WriteSettings("[BankPos_2]\r\nProtocol=4\r\n[BankPos_5]\r\nProtocol=4\r\n");
  TBankPosTerminalConfig next = NewPrintec();
  next.Id = -3;
  TBankPosManager::SaveTerminal(next);
  EXPECT_EQ(next.Id, 6);
  EXPECT_EQ(Settings(), kBom +
                            "[BankPos_2]\r\nProtocol=4\r\n[BankPos_5]\r\nProtocol=4\r\n"
                            "\r\n[BankPos_6]\r\nProtocol=4\r\nBank=1\r\nName=\r\nCOM=ttyUSB0\r\n"
                            "BaudRate=9600\r\n");
  EXPECT_EQ(PosLog().back(),
            (TEntry{"POS bancar",
                    "Terminal 6 salvat: Banca Transilvania Verifone - Printec; COM: ttyUSB0, "
                    "Baud: 9600"}));
}

TEST_F(BankPosManagerTest, SavingReplacesTheSectionAndLeavesTheRestAlone) {
  const std::string general = "[General]\r\nHttpApiPort=4040\r\n; a comment\r\n";
  const std::string email = "[Email1]\r\nTo=a@b.ro\r\n";
  WriteSettings(general + "[BankPos_3]\r\nProtocol=4\r\nBank=1\r\nName=Casa\r\nCOM=ttyUSB0\r\n"
                          "BaudRate=9600\r\n" +
                email);
  TBankPosTerminalConfig viva;
  viva.Id = 3;
  viva.BankId = 2;
  viva.Protocol = bppVivaEcr;
  viva.Name = "Viva";
  viva.SetParam("TerminalIP", "192.168.1.20");
  viva.SetParam("TerminalPort", "8080");
  viva.SetParam("StoreID", "S1");
  TBankPosManager::SaveTerminal(viva);
  EXPECT_EQ(viva.Id, 3);
  EXPECT_EQ(Settings(), kBom + general + email +
                            "\r\n[BankPos_3]\r\nProtocol=3\r\nBank=2\r\nName=Viva\r\n"
                            "TerminalIP=192.168.1.20\r\nTerminalPort=8080\r\nStoreID=S1\r\n");
  const auto loaded = TBankPosManager::FindTerminal(3);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_FALSE(loaded->Params.Contains("COM"));
  EXPECT_FALSE(loaded->Params.Contains("BaudRate"));
  EXPECT_EQ(PosLog().back().Message,
            "Terminal 3 salvat: Viva; IP: 192.168.1.20, Port: 8080, Store ID: S1");
}

TEST_F(BankPosManagerTest, AFailedSaveRaisesTheStoresErrorAndLogsNothing) {
  WriteSettings("[BankPos_1]\r\nProtocol=4\r\n");
  testsupport::TFreshFileBlocker blocker(program.path());
  TBankPosTerminalConfig config = NewPrintec();
  EXPECT_THROW(TBankPosManager::SaveTerminal(config), EOSError);
  EXPECT_THROW(TBankPosManager::DeleteTerminal(1), EOSError);
  EXPECT_EQ(Settings(), kBom + "[BankPos_1]\r\nProtocol=4\r\n");
  EXPECT_TRUE(PosLog().empty());
}

TEST_F(BankPosManagerTest, ALineBreakInANameFailsItsSaveAndBreaksNothing) {
  WriteSettings("[BankPos_1]\r\nProtocol=4\r\n");
  TBankPosTerminalConfig config = NewPrintec();
  config.Id = 1;
  config.Name = "Casa\r\n[General]";
  EXPECT_THROW(TBankPosManager::SaveTerminal(config), EIniFormatError);
  EXPECT_EQ(Settings(), kBom + "[BankPos_1]\r\nProtocol=4\r\n");
  EXPECT_TRUE(PosLog().empty());
}

TEST_F(BankPosManagerTest, DeletingRemovesOnlyTheSection) {
  WriteSettings("[General]\r\nA=1\r\n[BankPos_3]\r\nProtocol=4\r\nCOM=ttyS0\r\n[BankPos_4]\r\n"
                "Protocol=6\r\n");
  TBankPosManager::DeleteTerminal(3);
  EXPECT_EQ(Settings(), kBom + "[General]\r\nA=1\r\n[BankPos_4]\r\nProtocol=6\r\n");
  EXPECT_EQ(PosLog(), (std::vector<TEntry>{{"POS bancar", "Terminal 3 șters"}}));
}

// ---------------------------------------------------------------------------
// Sales
// ---------------------------------------------------------------------------

const std::string kTwoPrintecs =
    "[BankPos_1]\r\nProtocol=4\r\nBank=1\r\nCOM=ttyUSB0\r\n"
    "[BankPos_2]\r\nProtocol=4\r\nBank=12\r\nName=Garanti\r\nCOM=/dev/pts/77\r\n";

TEST_F(BankPosManagerTest, AnUnknownTerminalIsNotFoundAndNothingIsLogged) {
  TScriptedClasses classes;
  classes.Bodies[bppVerifonePrintec] = Approve;
  TBankPosSaleResult r;
  r.Approved = true;
  EXPECT_FALSE(TBankPosManager::Sale(4, 1050, r));
  EXPECT_EQ(r.ErrorMessage, U("Nu există POS bancar cu numărul 4."));
  EXPECT_EQ(r.ErrorCode, "TERMINAL_NOT_FOUND");
  EXPECT_EQ(r.Amount, 1050);
  EXPECT_EQ(SaleResultOutcome(r), 0);
  EXPECT_TRUE(PosLog().empty());
  // The busy list was not touched: terminal 4, once configured, is free.
  WriteSettings("[BankPos_4]\r\nProtocol=4\r\nCOM=ttyUSB0\r\n");
  EXPECT_TRUE(TBankPosManager::Sale(4, 1050, r));
}

TEST_F(BankPosManagerTest, ATerminalWithoutAProtocolIsRefusedBeforeAnythingIsSent) {
  TScriptedClasses classes;
  WriteSettings("[BankPos_3]\r\nProtocol=9\r\nCOM=ttyUSB0\r\n");
  TBankPosSaleResult r;
  EXPECT_FALSE(TBankPosManager::Sale(3, 1050, r));
  EXPECT_EQ(r.ErrorMessage, U("Alegeți protocolul terminalului."));
  EXPECT_EQ(r.ErrorCode, "");
  EXPECT_EQ(SaleResultOutcome(r), 0);
  EXPECT_EQ(PosLog(), (std::vector<TEntry>{{"POS bancar", "[3] Alegeți protocolul terminalului."}}));
  EXPECT_EQ(EventLevels(), (std::vector<std::string>{"error"}));
}

TEST_F(BankPosManagerTest, AProtocolWithoutAClassIsNotSupported) {
  TScriptedClasses classes;  // no class for any protocol
  WriteSettings("[BankPos_1]\r\nProtocol=4\r\nCOM=ttyUSB0\r\n");
  TBankPosSaleResult r;
  EXPECT_FALSE(TBankPosManager::Sale(1, 1050, r));
  EXPECT_EQ(r.ErrorMessage, "Protocolul 4 nu este suportat.");
  EXPECT_EQ(SaleResultOutcome(r), 0);
  EXPECT_EQ(PosLog().back().Message, "[1] Protocolul 4 nu este suportat.");
  // The program's own table has no class for "no protocol".
  TBankPosManager::SetDeviceClassLookup(nullptr);
  EXPECT_FALSE(TBankPosManager::DeviceClassFor(bppNone));
  EXPECT_FALSE(TBankPosManager::DeviceClassFor(static_cast<TBankPosProtocol>(7)));
}

TEST_F(BankPosManagerTest, SerialProtocolsGetAChannelOnTheirPortAndSpeed) {
  TScriptedClasses classes;
  classes.Bodies[bppVerifonePrintec] = Approve;
  classes.Bodies[bppVivaEcr] = Approve;
  WriteSettings(kTwoPrintecs +
                "[BankPos_3]\r\nProtocol=4\r\nBank=1\r\nCOM= ttyS1 \r\nBaudRate=38400\r\n"
                "[BankPos_4]\r\nProtocol=3\r\nBank=2\r\nTerminalIP=10.0.0.9\r\nStoreID=S\r\n");
  TBankPosSaleResult r;
  for (int id = 1; id <= 4; ++id) EXPECT_TRUE(TBankPosManager::Sale(id, 1050, r)) << id;
  const auto made = classes.Made();
  ASSERT_EQ(made.size(), 4u);
  const struct {
    const char* Port;
    int Baud;
  } serial[] = {{"ttyUSB0", 9600}, {"/dev/pts/77", 19200}, {"ttyS1", 38400}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(made[i].Config.Id, i + 1);
    const auto channel = std::dynamic_pointer_cast<TBankPosSerialChannel>(made[i].Channel);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->PortName(), serial[i].Port);
    EXPECT_EQ(channel->BaudRate(), serial[i].Baud);
  }
  EXPECT_EQ(made[3].Config.Protocol, bppVivaEcr);
  EXPECT_FALSE(made[3].Channel);
}

TEST_F(BankPosManagerTest, ABusyTerminalRefusesASecondSaleAtOnce) {
  TScriptedClasses classes;
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  bool blocked = false;  // only the first sale on terminal 1 blocks
  classes.Bodies[bppVerifonePrintec] = [&, released](TScriptedDevice& d, std::int64_t,
                                                     TBankPosSaleResult& R) {
    if (d.Config().Id == 1 && !blocked) {
      blocked = true;
      started.set_value();
      released.wait();
    }
    return Approve(d, 0, R);
  };
  WriteSettings(kTwoPrintecs);
  TBankPosSaleResult first;
  auto running = std::async(std::launch::async, [&] { return TBankPosManager::Sale(1, 1050, first); });
  started.get_future().wait();

  TBankPosSaleResult second;
  second.Approved = true;
  EXPECT_FALSE(TBankPosManager::Sale(1, 700, second));
  EXPECT_EQ(second.ErrorMessage, U("Pe acest POS bancar este o tranzacție în curs."));
  EXPECT_EQ(second.ErrorCode, "TERMINAL_BUSY");
  EXPECT_EQ(second.Amount, 700);
  EXPECT_EQ(SaleResultOutcome(second), 0);

  TBankPosSaleResult other;
  EXPECT_TRUE(TBankPosManager::Sale(2, 900, other));

  release.set_value();
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(running.get());
  EXPECT_TRUE(first.Approved);

  // Free again once the first sale has ended ...
  TBankPosSaleResult again;
  EXPECT_TRUE(TBankPosManager::Sale(1, 1050, again));
  // ... and after a protocol constructor that raised.
  classes.Raises[bppVerifonePrintec] = "constructor failed";
  EXPECT_FALSE(TBankPosManager::Sale(1, 1050, again));
  EXPECT_EQ(again.ErrorMessage, "constructor failed");
  EXPECT_EQ(PosLog().back().Message, "[1] constructor failed");
  classes.Raises.clear();
  EXPECT_TRUE(TBankPosManager::Sale(1, 1050, again));
}

TEST_F(BankPosManagerTest, EveryLineOfASaleNamesItsTerminalAndMasksCardNumbers) {
  TScriptedClasses classes;
  classes.Bodies[bppVerifonePrintec] = [](TScriptedDevice& d, std::int64_t, TBankPosSaleResult& R) {
    d.Log("Card 4111111111111111 citit", 0);
    R.SaleSent = true;
    R.FinalAnswer = true;
    R.ErrorMessage = "Refuzat";
    return false;
  };
  WriteSettings(kTwoPrintecs);
  TBankPosSaleResult r;
  EXPECT_FALSE(TBankPosManager::Sale(2, 1050, r));
  EXPECT_EQ(PosLog(),
            (std::vector<TEntry>{
                {"POS bancar", "[2] Vânzare 10,50 lei pe Garanti"},
                {"POS bancar", "[2] Card 411111XXXXXX1111 citit"},
                {"POS bancar", "[2] Respins / eroare: Refuzat "},
            }));
  EXPECT_EQ(EventLevels(), (std::vector<std::string>{"info", "info", "warning"}));
}

TEST_F(BankPosManagerTest, LogLevelsAndMasking) {
  TBankPosManager::Log("a 5555555555554444", 0);
  TBankPosManager::Log("b", 1);
  TBankPosManager::Log("c", 2);
  TBankPosManager::Log("d", 7);
  EXPECT_EQ(PosLog(), (std::vector<TEntry>{{"POS bancar", "a 555555XXXXXX4444"},
                                           {"POS bancar", "b"},
                                           {"POS bancar", "c"},
                                           {"POS bancar", "d"}}));
  EXPECT_EQ(EventLevels(), (std::vector<std::string>{"info", "warning", "error", "error"}));
}

// ---------------------------------------------------------------------------
// The sale of a payment request file
// ---------------------------------------------------------------------------

TEST_F(BankPosManagerTest, PaymentRequestWithoutATerminal) {
  TBankPosSaleResult r;
  r.Approved = true;
  EXPECT_FALSE(PosSaleOnDefaultTerminal(1050, r));
  EXPECT_FALSE(r.SaleSent);
  EXPECT_EQ(r.Amount, 1050);
  EXPECT_EQ(r.ErrorCode, "TERMINAL_NOT_FOUND");
  EXPECT_EQ(r.ErrorMessage, "ID POS Bancar nedefinit sau negasit in lista echipamente!");
  EXPECT_EQ(SaleResultOutcome(r), 0);
  EXPECT_EQ(PosLog(),
            (std::vector<TEntry>{
                {"POS bancar", "POS^: ID POS Bancar nedefinit sau negasit in lista echipamente!"}}));
  EXPECT_EQ(EventLevels(), (std::vector<std::string>{"error"}));
}

TEST_F(BankPosManagerTest, PaymentRequestRunsOnTheLowestId) {
  TScriptedClasses classes;
  classes.Bodies[bppVerifonePrintec] = Approve;
  WriteSettings("[BankPos_3]\r\nProtocol=4\r\nCOM=ttyS3\r\n[BankPos_1]\r\nProtocol=4\r\nCOM=ttyS1\r\n");
  TBankPosSaleResult r;
  EXPECT_TRUE(PosSaleOnDefaultTerminal(1050, r));
  EXPECT_EQ(r.AuthCode, "123456");
  EXPECT_TRUE(r.ErrorMessage.isEmpty());
  ASSERT_EQ(classes.Made().size(), 1u);
  EXPECT_EQ(classes.Made()[0].Config.Id, 1);
  ASSERT_FALSE(PosLog().empty());
  EXPECT_EQ(PosLog()[0].Message, "POS^ (FiscalNet): 10,50 lei pe POS-ul bancar 1");
}

TEST_F(BankPosManagerTest, PaymentRequestOutcomesAndTheUnknownPrefix) {
  TScriptedClasses classes;
  WriteSettings("[BankPos_1]\r\nProtocol=4\r\nCOM=ttyS1\r\n");
  const struct {
    const char* Name;
    TScriptedDevice::TBody Body;
    const char* Message;
  } rows[] = {
      {"unknown",
       [](TScriptedDevice&, std::int64_t, TBankPosSaleResult& R) -> bool {
         R.SaleSent = true;
         throw EBankPosError("Timeout la citirea raspuns");
       },
       "Rezultat necunoscut, verificati pe POS-ul bancar daca plata a trecut: Timeout la citirea "
       "raspuns"},
      {"refused",
       [](TScriptedDevice&, std::int64_t, TBankPosSaleResult& R) {
         R.SaleSent = R.FinalAnswer = true;
         R.ErrorMessage = "Fonduri insuficiente";
         return false;
       },
       "Fonduri insuficiente"},
      {"never sent",
       [](TScriptedDevice&, std::int64_t, TBankPosSaleResult&) -> bool {
         throw EBankPosError("ttyS1 nu există");
       },
       "ttyS1 nu există"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    classes.Bodies[bppVerifonePrintec] = row.Body;
    TBankPosSaleResult r;
    EXPECT_FALSE(PosSaleOnDefaultTerminal(1050, r));
    EXPECT_EQ(r.ErrorMessage, U(row.Message));
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
