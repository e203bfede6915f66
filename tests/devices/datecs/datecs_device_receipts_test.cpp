// The Datecs device's receipt work through the device interface: the
// messages of failed receipt commands, receipt files, the VAT information
// kept for receipt checks, and the readings of error results.
#include <atomic>
#include <future>
#include <thread>

#include "app/devices/datecs/datecs_receipt_processor.h"
#include "app/devices/datecs/datecs_status.h"
#include "app/foundation/u_criticals.h"
#include "app/foundation/u_settings.h"
#include "tests/devices/datecs/datecs_device_fixture.h"
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::Cmds;
using datecstest::DatecsDeviceTest;
using datecstest::kSale;
using datecstest::kSaleParams;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;
using testsupport::Q;
using testsupport::U;

// The printable form written out by hand: printable ASCII as itself, TAB,
// LF and CR by name, any other byte in hexadecimal.
QString Printable(const QByteArray& ABytes) {
  QString out;
  for (const char c : ABytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 9)
      out += QStringLiteral("<TAB>");
    else if (b == 10)
      out += QStringLiteral("<LF>");
    else if (b == 13)
      out += QStringLiteral("<CR>");
    else if (b >= 32 && b < 127)
      out += QChar(b);
    else
      out += QString::asprintf("<%02X>", b);
  }
  return out;
}

class DatecsDeviceReceiptTest : public DatecsDeviceTest {
 protected:
  std::shared_ptr<TDatecsFiscalDevice> Device(DatecsTransport transport = DatecsTransport::Serial) {
    auto device = Connected(transport);
    device->SetSettingsStore(&store_);
    return device;
  }
  QString WriteFile(const QStringList& lines) {
    const auto path = files_.path() / "bon.txt";
    testsupport::WriteFileBytes(path, lines.join(QStringLiteral("\r\n")).toStdString());
    return Q(path);
  }
  Cmds Commands() const { return datecstest::Commands(emu_.frames()); }
  int Count(int cmd) const { return static_cast<int>(datecstest::Commands(emu_.frames(), cmd).size()); }

  testsupport::TempDir files_;
  testsupport::TempDir settingsDir_;
  TSettingsStore store_{Q(settingsDir_.path())};
};

TEST_F(DatecsDeviceReceiptTest, FailedReceiptCommandMessages) {
  auto device = Device();
  // Refused with "-112006", the device having no text of its own.
  emu_.withDevice([](auto& d) { d.queueReply(49, DatecsReply::Error(QStringLiteral("-112006"))); });
  TDatecsAnswer answer;
  const TFiscalOperationResult paper = device->ReceiptCommand(49, kSaleParams, answer);
  const auto frames = datecstest::Commands(emu_.frames(), 49);
  ASSERT_EQ(frames.size(), 1u);
  QByteArray request;
  QByteArray response;
  for (const auto& f : emu_.frames())
    if (f.cmd == 49) request = f.raw, response = f.answer;
  ASSERT_TRUE(response.endsWith('\x03'));
  response.chop(1);  // the transport hands the answer over without it
  EXPECT_FALSE(paper.Success);
  EXPECT_EQ(paper.ErrorCode, QStringLiteral("-112006"));
  EXPECT_EQ(paper.ErrorMessage,
            QStringLiteral("Datecs command 49 failed.\r\n"
                           "Datecs Error Code (-112006): Eroare imprimanta fiscala: Lipsa hartie\r\n"
                           "Request: ") +
                Printable(request) + QStringLiteral("\r\nResponse: ") + Printable(response));
  EXPECT_TRUE(paper.ErrorMessage.contains(QStringLiteral("Request: <01>")));
  EXPECT_TRUE(paper.ErrorMessage.contains(QStringLiteral("Apa<TAB>1<TAB>5.00<TAB>")));
  EXPECT_TRUE(paper.ErrorMessage.contains(QStringLiteral("<05>")));

  // A refused opening: the password hidden in the request line.
  emu_.withDevice([](auto& d) { d.queueReply(48, DatecsReply::Error(QStringLiteral("-111020"))); });
  const TFiscalOperationResult opening =
      device->ReceiptCommand(48, {"1", "0731", "1", "", ""}, answer);
  EXPECT_FALSE(opening.Success);
  EXPECT_TRUE(opening.ErrorMessage.contains(QStringLiteral("Request: <01>")));
  EXPECT_TRUE(opening.ErrorMessage.contains(QStringLiteral("1<TAB>****<TAB>1<TAB>"))) << (opening.ErrorMessage).toStdString();
  EXPECT_FALSE(opening.ErrorMessage.contains(QStringLiteral("0731")));

  // A success is passed on untouched.
  ClearRecords();
  const TFiscalOperationResult ok = device->ReceiptCommand(123, {"1"}, answer);
  EXPECT_TRUE(ok.Success);
  EXPECT_EQ(ok.ErrorMessage, QString());
}

TEST_F(DatecsDeviceReceiptTest, ReceiptCommandWithoutALink) {
  // The device error line in front, the link's message, the command as the
  // request, and no response line; a word is not asked of the device.
  link_.lastErrorCode = QStringLiteral("NO_CONNECTION");
  auto device = WithFakeLink();
  TDatecsAnswer answer;
  const TFiscalOperationResult plain = device->ExecuteCommand(49, kSaleParams, answer);
  ASSERT_EQ(plain.ErrorCode, QStringLiteral("NO_CONNECTION"));
  const TFiscalOperationResult r = device->ReceiptCommand(49, kSaleParams, answer);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("NO_CONNECTION"));
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs Error Code (NO_CONNECTION)\r\nDatecs command 49 failed.\r\n") +
                                plain.ErrorMessage + QStringLiteral("\r\nRequest: CMD 49"));
  EXPECT_TRUE(link_.sent.empty());
}

TEST_F(DatecsDeviceReceiptTest, CaretFilePrintsThroughTheDevice) {
  auto device = Device();
  ClearRecords();
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult r = device->ProcessReceiptFile(WriteFile({"S^Apa^500^2000^buc^A^1", "P^1^1000"}), info);
  ASSERT_TRUE(r.Success) << (r.ErrorMessage).toStdString();
  EXPECT_TRUE(info.Ok);
  EXPECT_TRUE(info.FiscalPrinted);
  EXPECT_FALSE(info.OutcomeUnknown);
  EXPECT_EQ(info.AfterLastBillNumber, 58);
  EXPECT_EQ(info.AfterBillCount, 4659);
  EXPECT_EQ(info.ZNumber, 813);
  EXPECT_EQ(info.ErrorMessage, QString());
  // A receipt file reads the VAT information for itself.
  EXPECT_EQ(Count(50), 1);
  EXPECT_EQ(datecstest::Commands(emu_.frames(), 49), (Cmds{{49, kSaleParams}}));
  EXPECT_EQ(Count(56), 1);
  EXPECT_EQ(emu_.withDevice([](auto& d) { return d.state().lastReceiptNumber; }), 58);

  // A refusal reaches the file's answer with the rewritten message.
  emu_.withDevice([](auto& d) { d.queueReply(49, DatecsReply::Error(QStringLiteral("-112006"))); });
  const TFiscalOperationResult refused = device->ProcessReceiptFile(WriteFile({kSale}), info);
  EXPECT_FALSE(refused.Success);
  EXPECT_FALSE(info.Ok);
  EXPECT_FALSE(info.OutcomeUnknown);
  EXPECT_TRUE(info.ErrorMessage.contains(QStringLiteral("Datecs command 49 failed.\r\n"))) << (info.ErrorMessage).toStdString();
  EXPECT_TRUE(info.ErrorMessage.contains(QStringLiteral("Lipsa hartie")));
  EXPECT_FALSE(emu_.withDevice([](auto& d) { return d.state().fiscalReceiptOpen; }));  // cancelled
}

// A document of the file's own (a cash-in) that the register refuses: the
// file's refusal, answered failed, unless the refusal names a fault of the
// register that the user puts right (the paper out): then it is held for
// the register's state, nothing of it issued.
TEST_F(DatecsDeviceReceiptTest, ARefusalNamingAFaultTheUserPutsRightIsNeverTheFiles) {
  struct Case {
    const char* code;
    bool refusedForContent;
  };
  const Case cases[] = {{"-112006", false}, {"-111008", true}};
  auto device = Device();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    emu_.withDevice([&](auto& d) { d.queueReply(70, DatecsReply::Error(QString::fromUtf8(c.code))); });
    TFiscalReceiptProcessInfo info;
    const TFiscalOperationResult r = device->ProcessReceiptFile(WriteFile({"I,1,______,_,__;0;10.00"}), info);
    EXPECT_FALSE(r.Success);
    EXPECT_FALSE(info.Ok);
    EXPECT_EQ(info.RefusedForContent, c.refusedForContent) << info.ErrorMessage.toStdString();
    EXPECT_FALSE(info.OutcomeUnknown);
    EXPECT_TRUE(info.LeftNothingOpen);
    EXPECT_EQ(Count(70), 1);
    ClearRecords();
  }
}

// Caret prices are whole bani: "1,50" is refused before anything reaches
// the device, with the line named.
TEST_F(DatecsDeviceReceiptTest, ACaretPriceWithAFractionOfABanIsRefused) {
  auto device = Device();
  ClearRecords();
  TFiscalReceiptProcessInfo info;
  const TFiscalOperationResult r = device->ProcessReceiptFile(
      WriteFile({"S^Paine^450^1000^buc^A^1", "S^Oua^1,50^1000^buc^A^1", "P^1^600"}), info);
  EXPECT_FALSE(r.Success);
  EXPECT_FALSE(info.Ok);
  EXPECT_FALSE(info.FiscalPrinted);
  EXPECT_FALSE(info.OutcomeUnknown);
  EXPECT_EQ(info.ErrorMessage, U("Linia 2 | S^Oua^1,50^1000^buc^A^1\r\n"
                                 "Prețul '1,50' trebuie scris în bani, ca număr întreg (450 înseamnă 4,50 lei)."));
  EXPECT_EQ(Count(48), 0);
  EXPECT_EQ(Count(49), 0);
  EXPECT_EQ(emu_.withDevice([](auto& d) { return d.state().lastReceiptNumber; }), 57);
}

TEST_F(DatecsDeviceReceiptTest, ConnectKeepsTheVatInformation) {
  auto device = std::make_shared<TDatecsFiscalDevice>(Seams());
  device->SetSettingsStore(&store_);
  ASSERT_TRUE(device->Connect(SerialSettings()).Success);
  EXPECT_EQ(Commands(), (Cmds{{123, {"1"}}, {255, {"UserIsVatRegistered", "", ""}}, {50, {}}}));
  EXPECT_TRUE(device->VatCacheValid());

  // Right after Connect: checked without the device.
  ClearRecords();
  EXPECT_TRUE(device->ValidateReceiptLines({kSale}).Success);
  EXPECT_TRUE(Commands().empty());

  // After Disconnect the next check reads it again, and keeps it.
  ASSERT_TRUE(device->Disconnect().Success);
  EXPECT_FALSE(device->VatCacheValid());
  const TFiscalOperationResult again = device->ValidateReceiptLines({kSale});
  EXPECT_TRUE(again.Success) << (again.ErrorMessage).toStdString();
  EXPECT_EQ(again.RawRequest, QStringLiteral("ValidateReceiptLines"));
  EXPECT_EQ(Commands(), (Cmds{{255, {"UserIsVatRegistered", "", ""}}, {50, {}}}));
  ClearRecords();
  EXPECT_TRUE(device->ValidateReceiptLines({kSale}).Success);
  EXPECT_TRUE(Commands().empty());

  // A failed VAT read at Connect leaves nothing kept.
  emu_.withDevice([](auto& d) { d.queueReply(50, DatecsReply::Error(QStringLiteral("-101004"))); });
  ASSERT_TRUE(device->Connect(SerialSettings()).Success);
  EXPECT_FALSE(device->VatCacheValid());
}

TEST_F(DatecsDeviceReceiptTest, AReopenedLinkReadsTheVatInformationAgain) {
  auto device = Device(DatecsTransport::Tcp);
  ASSERT_TRUE(device->VatCacheValid());
  // The device closes the connection after an answer: the next command
  // opens the link again.
  emu_.setFault(testsupport::DatecsFault::CloseAfterAnswer);
  TFiscalStatus status;
  ASSERT_TRUE(device->GetStatus(status).Success);
  ASSERT_TRUE(device->GetStatus(status).Success);
  EXPECT_EQ(emu_.connections(), 2u);
  EXPECT_FALSE(device->VatCacheValid());

  // A receipt file stores what its processor read.
  TFiscalReceiptProcessInfo info;
  ClearRecords();
  ASSERT_TRUE(device->ProcessReceiptFile(WriteFile({kSale}), info).Success);
  EXPECT_EQ(Count(50), 1);
  EXPECT_TRUE(device->VatCacheValid());
  ClearRecords();
  EXPECT_TRUE(device->ValidateReceiptLines({kSale}).Success);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(DatecsDeviceReceiptTest, ValidationWaitsTenSecondsForABusyDevice) {
  auto device = Device();
  ASSERT_TRUE(device->Disconnect().Success);  // nothing kept
  std::promise<void> held;
  std::promise<void> release;
  std::thread other([&] {
    std::lock_guard<TCashRegisterLock> lock(GlobalCashRegisterLock());
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  ClearRecords();
  const TFiscalOperationResult r = device->ValidateReceiptLines({kSale});
  release.set_value();
  other.join();
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage, U("Casa de marcat este ocupată, bonul nu a putut fi verificat."));
  EXPECT_EQ(r.RawRequest, QStringLiteral("ValidateReceiptLines"));
  EXPECT_EQ(r.ErrorCode, QString());
  const std::vector<std::uint32_t> sleeps = Sleeps();
  EXPECT_EQ(sleeps, std::vector<std::uint32_t>(100, 100u));  // 10,000 ms in 101 tries
  EXPECT_TRUE(Commands().empty());
}

TEST_F(DatecsDeviceReceiptTest, InvalidReceiptOnlyForLinesThatDoNotConvert) {
  auto device = Device();
  const TFiscalOperationResult bad =
      device->ValidateReceiptLines({QStringLiteral("S,1,______,_,__;Apa;x;2;1;1;A;0;0;buc")});
  EXPECT_FALSE(bad.Success);
  EXPECT_EQ(bad.ErrorCode, QStringLiteral("INVALID_RECEIPT"));
  EXPECT_EQ(bad.RawRequest, QStringLiteral("ValidateReceiptLines"));
  EXPECT_TRUE(bad.ErrorMessage.contains(QStringLiteral("Preț produs invalid"))) << (bad.ErrorMessage).toStdString();

  // A device that fails while the VAT information is read: no such code.
  ASSERT_TRUE(device->Disconnect().Success);
  emu_.withDevice([](auto& d) {
    d.queueReply(255, QStringLiteral("UserIsVatRegistered"), DatecsReply::Error(QStringLiteral("-101004")));
  });
  const TFiscalOperationResult failed = device->ValidateReceiptLines({kSale});
  EXPECT_FALSE(failed.Success);
  EXPECT_EQ(failed.ErrorCode, QString());
  EXPECT_TRUE(failed.ErrorMessage.contains(QStringLiteral("Datecs command 255 failed."))) << (failed.ErrorMessage).toStdString();
  EXPECT_FALSE(device->VatCacheValid());
}

TEST_F(DatecsDeviceReceiptTest, ClassifyCommErrorFirstMatchWins) {
  TDatecsFiscalDevice device;
  struct Case {
    const char* code;
    const char* message;
    TFiscalCommErrorKind kind;
  };
  using K = TFiscalCommErrorKind;
  const Case cases[] = {
      {"PORT_BUSY", "Lipsa hartie", K::cekPortBusy},
      {" PORT_MISSING ", "", K::cekPortMissing},
      {"NO_CONNECTION", "", K::cekNoConnection},
      {"NO_RESPONSE", "Lipsa hartie", K::cekWrongMode},
      {"-112006", "", K::cekNoPaper},
      {"-112005", "Lipsa hartie", K::cekWrongMode},
      {"", "Lipsa hartie. Inlocuiti rola si apasati tasta C", K::cekNoPaper},
      {"-111018", "LIPSA HARTIE", K::cekNoPaper},
      {"-111018", "Comanda refuzata", K::cekOther},
      {"no_response", "", K::cekOther},
      {"", "", K::cekOther},
  };
  for (const Case& c : cases) {
    TFiscalOperationResult r;
    r.ErrorCode = QString::fromUtf8(c.code);
    r.ErrorMessage = QString::fromUtf8(c.message);
    EXPECT_EQ(device.ClassifyCommError(r), c.kind) << c.code << " / " << c.message;
  }
}

TEST_F(DatecsDeviceReceiptTest, UserFixableErrorRules) {
  TDatecsFiscalDevice device;
  TDatecsStatus blocked;
  blocked.MoreThan24HoursAfterDayOpening = true;
  const QString dayText = blocked.FirstGeneralError();
  ASSERT_TRUE(dayText.contains(QStringLiteral("raportul Z")));
  const QString paper = U("Imprimanta fiscala nu are hârtie. Înlocuiți rola și confirmați din casă.");
  const QString cover = U("Capacul imprimantei fiscale este deschis. Închideți capacul și reluați.");
  const QString z = U("Casa de marcat cere raport Z înainte de alte bonuri fiscale.");
  struct Case {
    QString message;
    QString title;
    QString description;
  };
  const Case cases[] = {
      {U("Linia 2 | S,1\r\nLipsa hartie. Inlocuiți rola și apăsați tasta C."), "Lipsa hartie", paper},
      {QStringLiteral("Datecs Error Code (-112006): Eroare imprimanta fiscala: LIPSA HARTIE"), "Lipsa hartie", paper},
      {QStringLiteral("Capacul este deschis."), "Capac deschis", cover},
      {U("Depășire 24h de la ultimul Z."), "Raport Z necesar", z},
      {QStringLiteral("dupa ultimul Z"), "Raport Z necesar", z},
      {dayText, "Raport Z necesar", z},
      // The register's own faults its status bytes show, said after a
      // refusal.
      {QStringLiteral("Datecs Error Code (-100402): x\r\nEroare mecanism printare."), "Eroare mecanism printare",
       U("Mecanismul de printare al imprimantei fiscale semnalează o eroare. Verificați imprimanta; bonul se trimite "
         "după ce eroarea dispare.")},
      {QStringLiteral("Jurnalul electronic este PLIN."), "Jurnal electronic plin",
       U("Jurnalul electronic al casei de marcat este plin. Chemați service-ul casei de marcat.")},
      {QStringLiteral("Memoria fiscala este PLINA."), U("Memorie fiscală"),
       U("Memoria fiscală a casei de marcat este plină sau defectă. Chemați service-ul casei de marcat.")},
      {QStringLiteral("Memoria fiscala este defecta."), U("Memorie fiscală"),
       U("Memoria fiscală a casei de marcat este plină sau defectă. Chemați service-ul casei de marcat.")},
      // The device's own error texts of those families alone are not the
      // status: not matched.
      {QStringLiteral("Datecs Error Code (-100105): Eroare memorie fiscala: memoria fiscala nu poate fi folosita"),
       QString(), QString()},
      {QStringLiteral("Datecs Error Code (-105003): Eroare JE: eroare la jurnalul electronic"), QString(), QString()},
      // The first rule that matches wins.
      {QStringLiteral("Capacul este deschis; lipsa hartie"), "Lipsa hartie", paper},
      {QStringLiteral("Datecs command 49 failed."), QString(), QString()},
      {QString(), QString(), QString()},
  };
  for (const Case& c : cases) {
    TFiscalUserFixableError e;
    e.Matched = true;
    e.Title = QStringLiteral("old");
    const TFiscalOperationResult r = device.UserFixableError(c.message, e);
    EXPECT_TRUE(r.Success) << (c.message).toStdString();
    EXPECT_EQ(r.RawRequest, QString());
    EXPECT_EQ(r.RawResponse, QString());
    EXPECT_EQ(e.Matched, !c.title.isEmpty()) << (c.message).toStdString();
    EXPECT_EQ(e.Title, c.title) << (c.message).toStdString();
    EXPECT_EQ(e.Description, c.description) << (c.message).toStdString();
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
