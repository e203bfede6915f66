// The Datecs device's identity, status and document numbers, against the
// emulator.
#include "tests/devices/datecs/datecs_device_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::DatecsDeviceTest;
using datecstest::FrameText;
using testsupport::DatecsJournalDoc;
using testsupport::DatecsReply;
using testsupport::DatecsTransport;

using datecstest::Cmds;
using datecstest::Commands;

QDateTime At(int day, int hour, int minute = 0) { return QDateTime(QDate(2024, 3, day), QTime(hour, minute)); }

// ---- text helpers -------------------------------------------------------------------

TEST(DatecsIdentityText, FiscalCodeLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"CIF: RO123", "RO123"},     {"C.U.I. 123", "123"},        {"cif.RO1", "RO1"},
      {"  RO123  ", "RO123"},      {"C.I.F.:RO 18547290", "RO 18547290"},
      {"cui 77", "77"},            {"C. U. I.: 5", "5"},         {"CUI:", ""},
      {"CIFRA 1", "RA 1"},         {"RO CIF 9", "RO CIF 9"},     {"", ""},
  };
  for (const auto& [text, code] : cases)
    EXPECT_EQ(StripFiscalCodePrefix(QString::fromUtf8(text)), QString::fromUtf8(code)) << text;
}

TEST(DatecsJournalText, DatesBothWays) {
  EXPECT_EQ(FormatJournalDateTime(QDateTime(QDate(2024, 3, 4), QTime(7, 5, 9))), QStringLiteral("04-03-24 07:05:09"));
  struct Case {
    const char* text;
    QDateTime value;  // invalid: refused
  };
  const Case cases[] = {
      {"04-03-24 22:10:00", QDateTime(QDate(2024, 3, 4), QTime(22, 10))},
      {"  04-03-24 22:10:00 DST ", QDateTime(QDate(2024, 3, 4), QTime(22, 10))},
      {"04-03-24 dst 22:10:00", QDateTime(QDate(2024, 3, 4), QTime(22, 10))},  // wherever it stands
      {"4-3-24 9:05", QDateTime(QDate(2024, 3, 4), QTime(9, 5))},
      {"31-12-99", QDateTime(QDate(2099, 12, 31), QTime(0, 0))},
      {"04-03-2024 01:02:03", QDateTime(QDate(2024, 3, 4), QTime(1, 2, 3))},
      {"29-02-24 12:00:00", QDateTime(QDate(2024, 2, 29), QTime(12, 0))},
      {"29-02-23 12:00:00", QDateTime()},
      {"04-03-24 25:00:00", QDateTime()},
      {"2024-03-04 10:00:00", QDateTime()},
      {"04.03.24 10:00:00", QDateTime()},
      {"", QDateTime()},
  };
  for (const Case& c : cases) {
    QDateTime value(QDate(2000, 1, 1), QTime(0, 0));
    EXPECT_EQ(TryParseJournalDate(QString::fromUtf8(c.text), value), c.value.isValid()) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(DatecsJournalText, DocumentNumberOfAnAnswer) {
  struct Case {
    QStringList fields;
    bool ok;
    int number;
    QString message;
  };
  const Case cases[] = {
      {{"4650", "x"}, true, 4650, QString()},
      {{"0", "4650", "a", "b", "c", "d", "e"}, true, 4650, QString()},  // shifted
      {{"0", "4650", "a"}, true, 0, QString()},                         // too short to shift
      {{" 12 "}, true, 12, QString()},
      {{}, false, 0, QStringLiteral("Invalid Datecs 125 response: missing DocNumber.")},
      {{"12a"}, false, 0, QStringLiteral("Invalid Datecs 125 DocNumber value: 12a")},
  };
  for (const Case& c : cases) {
    TDatecsAnswer answer;
    answer.DataFields = c.fields;
    int number = -1;
    const TFiscalOperationResult r = ExtractDatecs125DocNumber(answer, number);
    EXPECT_EQ(r.Success, c.ok);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(r.ErrorMessage, c.message);
    if (c.ok) {
      EXPECT_EQ(r.RawRequest, QStringLiteral("ExtractDatecs125DocNumber"));
      EXPECT_EQ(r.RawResponse, QStringLiteral("DocNumber=%1").arg(c.number));
    }
  }
}

// ---- identity -----------------------------------------------------------------------

TEST_F(DatecsDeviceTest, IdentityOfTheDevice) {
  auto device = Connected(DatecsTransport::Serial);
  TFiscalBasicInfo info;
  TFiscalOperationResult r = device->RefreshBasicInfo(info);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(info.Model, QStringLiteral("Datecs"));
  EXPECT_EQ(info.SerialNumber, QStringLiteral("DT517985"));
  EXPECT_EQ(info.FiscalNumber, QStringLiteral("RO18547290"));
  EXPECT_EQ(info.HeaderText, QStringLiteral("SC EXEMPLU SRL\r\nSTR. PRINCIPALA NR. 1"));
  EXPECT_EQ(info.FiscalMemory, QString());
  EXPECT_EQ(info.LastUsedOperatorPassword, QString());
  EXPECT_EQ(r.RawRequest, FrameText(Frames().at(0).raw));

  // A blank second header line is left out; the serial number is as sent.
  emu_.withDevice([](auto& d) {
    d.state().header2 = QStringLiteral("   ");
    d.state().serialNumber = QStringLiteral("DT000002 ");
  });
  r = device->RefreshBasicInfo(info);
  EXPECT_EQ(info.HeaderText, QStringLiteral("SC EXEMPLU SRL"));
  EXPECT_EQ(info.SerialNumber, QStringLiteral("DT000002 "));
  QString serial;
  EXPECT_TRUE(device->GetSerialNumber(serial).Success);
  EXPECT_EQ(serial, QStringLiteral("DT000002 "));
}

TEST_F(DatecsDeviceTest, AnswerWithoutAnIdentity) {
  emu_.withDevice([](auto& d) { d.setDefaultReply(123, QStringLiteral("1"), DatecsReply::Ok({"DT1", "N", "H1", "H2"})); });
  TDatecsFiscalDevice device(Seams());
  const TFiscalOperationResult r = device.Connect(SerialSettings());
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Invalid Datecs device info response."));
  EXPECT_EQ(r.ErrorCode, QString());
  EXPECT_EQ(r.RawRequest, FrameText(Frames().at(0).raw));
  EXPECT_EQ(r.RawResponse, FrameText(Frames().at(0).answer.chopped(1)));
  EXPECT_FALSE(device.IsConnected());
  QString serial;
  EXPECT_FALSE(device.GetSerialNumber(serial).Success);
}

TEST_F(DatecsDeviceTest, SerialNumberBeforeAnyIdentityRead) {
  TDatecsFiscalDevice device(Seams());
  QString serial = QStringLiteral("stale");
  const TFiscalOperationResult r = device.GetSerialNumber(serial);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("SerialNumberUnavailable"));
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetSerialNumber"));
  EXPECT_EQ(serial, QString());
  EXPECT_TRUE(Frames().empty());
  // The signed-file name needs it too.
  QString name;
  EXPECT_EQ(device.GetXMLFileNameForZ(12, name).ErrorMessage, QStringLiteral("SerialNumberUnavailable"));
}

TEST_F(DatecsDeviceTest, SerialNumberIsReadWhileAnotherThreadRefreshesIt) {
  auto device = Connected(DatecsTransport::Tcp);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      QString serial;
      if (device->GetSerialNumber(serial).Success) {
        EXPECT_EQ(serial, QStringLiteral("DT517985"));
      }
    }
  });
  TFiscalBasicInfo info;
  for (int i = 0; i < 50; ++i) device->RefreshBasicInfo(info);
  done = true;
  reader.join();
}

// ---- status -------------------------------------------------------------------------

TEST_F(DatecsDeviceTest, StatusGivesTheFlagsOfTheAnswer) {
  auto device = Connected(DatecsTransport::Serial);
  emu_.withDevice([](auto& d) {
    d.state().endOfPaper = true;
    d.state().fiscalised = true;
    d.state().fiscalReceiptOpen = true;
  });
  TFiscalStatus status;
  const TFiscalOperationResult r = device->GetStatus(status);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.ErrorCode, QString());
  EXPECT_EQ(r.ErrorMessage, QString());
  EXPECT_EQ(r.RawRequest, FrameText(Frames().at(0).raw));
  EXPECT_TRUE(status.IsConnected);
  EXPECT_TRUE(status.HasFiscalReceiptOpen);
  EXPECT_FALSE(status.HasNonFiscalReceiptOpen);
  EXPECT_FALSE(status.PaperOk);
  EXPECT_TRUE(status.Fiscalized);
  EXPECT_EQ(status.LastError, QStringLiteral("Lipsa hartie. Inlocuiti rola si apasati tasta C"));
  EXPECT_EQ(Frames().size(), 1u);  // one exchange per status
}

TEST_F(DatecsDeviceTest, StatusWhenTheCommandFails) {
  auto device = Connected(DatecsTransport::Serial);
  emu_.withDevice([](auto& d) { d.queueReply(123, DatecsReply::Error(QStringLiteral("-100003"))); });
  TFiscalStatus status;
  TFiscalOperationResult r = device->GetStatus(status);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-100003"));
  EXPECT_TRUE(status.IsConnected);
  EXPECT_TRUE(status.PaperOk);  // nothing known about the paper
  EXPECT_EQ(status.LastError, r.ErrorMessage);

  // The port unplugged.
  emu_.unplug();
  r = device->GetStatus(status);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(status.IsConnected, device->IsConnected());
  EXPECT_FALSE(status.IsConnected);
  EXPECT_FALSE(status.PaperOk);
  EXPECT_EQ(status.LastError,
            QStringLiteral("Portul %1 nu există: casa de marcat este oprită sau cablul USB nu este conectat.").arg(Port()));
}

TEST_F(DatecsDeviceTest, FiscalisedAndZReportNeededFromTheirBits) {
  auto device = Connected(DatecsTransport::Tcp);
  for (bool on : {true, false}) {
    emu_.withDevice([&](auto& d) {
      d.state().fiscalised = on;
      d.state().block24Hours = !on;
    });
    bool fiscalised = !on;
    bool zNeeded = on;
    EXPECT_TRUE(device->IsFiscalized(fiscalised).Success);
    EXPECT_TRUE(device->IsZReportNeeded(zNeeded).Success);
    EXPECT_EQ(fiscalised, on);
    EXPECT_EQ(zNeeded, !on);
  }
  // False on failure, whatever the bits say.
  emu_.withDevice([](auto& d) {
    d.state().fiscalised = true;
    d.state().block24Hours = true;
    d.queueReply(123, DatecsReply::Error(QStringLiteral("-100003")));
    d.queueReply(123, DatecsReply::Error(QStringLiteral("-100003")));
  });
  bool fiscalised = true;
  bool zNeeded = true;
  EXPECT_FALSE(device->IsFiscalized(fiscalised).Success);
  EXPECT_FALSE(device->IsZReportNeeded(zNeeded).Success);
  EXPECT_FALSE(fiscalised);
  EXPECT_FALSE(zNeeded);
}

TEST_F(DatecsDeviceTest, NonZeroDailyReport) {
  auto device = Connected(DatecsTransport::Serial);
  struct Case {
    const char* needed;  // nullptr: the read refused
    const char* receipts;
    bool ok;
    bool value;
    std::size_t reads;  // 255 frames
  };
  const Case cases[] = {
      {"1", "0", true, true, 1},   {"0", "3", true, true, 2},      {"0", "0", true, false, 2},
      {nullptr, "3", false, false, 1}, {"0", nullptr, false, false, 2}, {"x", "3", false, false, 1},
  };
  for (const Case& c : cases) {
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      if (c.needed)
        d.state().parameters["DFR_needed"] = QString::fromLatin1(c.needed);
      else
        d.queueReply(255, QStringLiteral("DFR_needed"), DatecsReply::Error(QStringLiteral("-101004")));
      if (c.receipts)
        d.state().parameters["nFBonDailyCount"] = QString::fromLatin1(c.receipts);
      else
        d.queueReply(255, QStringLiteral("nFBonDailyCount"), DatecsReply::Error(QStringLiteral("-101004")));
    });
    bool value = !c.value;
    const TFiscalOperationResult r = device->HasNonZeroDailyReport(value);
    EXPECT_EQ(r.Success, c.ok) << c.needed;
    EXPECT_EQ(value, c.value) << c.needed;
    EXPECT_EQ(Commands(Frames(), 255).size(), c.reads) << c.needed;
    emu_.withDevice([](auto& d) { d.clearFaults(); });
  }
}

// ---- document numbers ---------------------------------------------------------------

class DatecsNumbersTest : public DatecsDeviceTest {
 protected:
  void SetUp() override {
    DatecsDeviceTest::SetUp();
    device_ = Connected(DatecsTransport::Serial);
  }
  void SetParam(const QString& name, const QString& value) {
    emu_.withDevice([&](auto& d) { d.state().parameters[name] = value; });
  }
  // Z 812 closed the day as document 4600; the receipts 1..57 of the day
  // that Z 813 will close are documents 4601..4657; then the documents
  // given, any kind.
  void SetJournal(const std::vector<int>& more = {}) {
    emu_.withDevice([&](auto& d) {
      auto& j = d.state().journal;
      j.clear();
      j.push_back(DatecsJournalDoc{4600, 2, 812, 0, At(4, 21, 30)});
      for (int r = 1; r <= 57; ++r) j.push_back(DatecsJournalDoc{4600 + r, 1, 813, r, At(5, 8, r)});
      for (int n : more) j.push_back(DatecsJournalDoc{n, 0, 0, 0, At(5, 11, 0)});
    });
  }
  std::shared_ptr<TDatecsFiscalDevice> device_;
};

TEST_F(DatecsNumbersTest, ShiftedAnswer) {
  emu_.withDevice([](auto& d) {
    d.queueReply(123, QStringLiteral("3"), DatecsReply::Ok({"0", "57", "x", "812", "04-03-24 22:10:00"}));
  });
  SetParam(QStringLiteral("nBon"), QStringLiteral("4659"));
  TFiscalLastReceiptInfo info;
  const TFiscalOperationResult r = device_->GetLastReceiptAndZNumber(info);
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(info.LastReceiptNumber, 57);
  EXPECT_EQ(info.LastZReportNumber, 812);
  EXPECT_EQ(info.TotalDocumentCounter, 4658);
  EXPECT_EQ(r.RawResponse,
            QStringLiteral("BF=57 TotalDocumentCounter=4658 LastClosedZ=812 ZDate=\"04-03-24 22:10:00\""));
}

TEST_F(DatecsNumbersTest, NextNumberParameterAnswersAlone) {
  SetParam(QStringLiteral("nBon"), QStringLiteral("58"));
  TFiscalLastReceiptInfo info;
  const TFiscalOperationResult r = device_->GetLastReceiptAndZNumber(info);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(info.TotalDocumentCounter, 57);
  EXPECT_EQ(info.LastReceiptNumber, 57);
  EXPECT_EQ(info.LastZReportNumber, 812);
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetLastReceiptAndZNumber"));
  EXPECT_EQ(r.RawResponse, QStringLiteral("BF=57 TotalDocumentCounter=57 LastClosedZ=812 ZDate=\"04-03-24 21:30:00\""));
  EXPECT_EQ(Commands(Frames()), (Cmds{{123, {"3"}}, {255, {"nBon", "", ""}}}));
}

TEST_F(DatecsNumbersTest, JournalSinceTheLastZWhenTheParameterSaysNothing) {
  emu_.withDevice([](auto& d) { d.state().lastZTime = QDateTime(QDate(2024, 3, 4), QTime(22, 10)); });
  SetJournal({4658, 4659});
  for (const char* nBon : {"1", "0", "abc"}) {
    SetParam(QStringLiteral("nBon"), QString::fromLatin1(nBon));
    emu_.withDevice([](auto& d) { d.clearRecords(); });
    TFiscalLastReceiptInfo info;
    const TFiscalOperationResult r = device_->GetLastReceiptAndZNumber(info);
    EXPECT_TRUE(r.Success);
    EXPECT_EQ(info.TotalDocumentCounter, 4659) << nBon;
    EXPECT_EQ(Commands(Frames(), 124), (Cmds{{124, {"04-03-24 00:00:00", "07-03-24 12:00:00", "0"}}})) << nBon;
    EXPECT_FALSE(r.RawResponse.contains(QStringLiteral("Warning")));
  }
}

TEST_F(DatecsNumbersTest, WeekBackWhenTheZDateDoesNotRead) {
  emu_.withDevice([](auto& d) {
    d.queueReply(123, QStringLiteral("3"), DatecsReply::Ok({"57", "x", "812", "ieri"}));
  });
  SetParam(QStringLiteral("nBon"), QStringLiteral("1"));
  SetJournal();
  TFiscalLastReceiptInfo info;
  EXPECT_TRUE(device_->GetLastReceiptAndZNumber(info).Success);
  EXPECT_EQ(Commands(Frames(), 124), (Cmds{{124, {"27-02-24 00:00:00", "07-03-24 12:00:00", "0"}}}));
  EXPECT_EQ(info.TotalDocumentCounter, 4657);
}

TEST_F(DatecsNumbersTest, ProbeOfTheJournalWhenTheDateSearchFails) {
  SetParam(QStringLiteral("nBon"), QStringLiteral("1"));
  SetJournal({4658, 4659});
  emu_.withDevice([](auto& d) { d.queueReply(124, DatecsReply::Error(QStringLiteral("-105000"))); });
  TFiscalLastReceiptInfo info;
  const TFiscalOperationResult r = device_->GetLastReceiptAndZNumber(info);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(info.TotalDocumentCounter, 4659);
  const Cmds probes = Commands(Frames(), 125);
  ASSERT_GE(probes.size(), 2u);
  EXPECT_EQ(probes[0], (Cmds::value_type{125, {"0", "8130057", "1"}}));  // the last receipt
  EXPECT_EQ(probes[1], (Cmds::value_type{125, {"0", "4658", "0"}}));
}

TEST_F(DatecsNumbersTest, AllThreeWaysFail) {
  SetParam(QStringLiteral("nBon"), QStringLiteral("1"));
  // An empty journal: no document by date, nor the last receipt, nor the Z.
  TFiscalLastReceiptInfo info;
  const TFiscalOperationResult r = device_->GetLastReceiptAndZNumber(info);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(info.TotalDocumentCounter, -1);
  EXPECT_EQ(info.LastReceiptNumber, 57);
  EXPECT_EQ(info.LastZReportNumber, 812);
  EXPECT_EQ(r.RawResponse, QStringLiteral("BF=57 TotalDocumentCounter=-1 LastClosedZ=812 ZDate=\"04-03-24 21:30:00\""
                                          "\r\nWarning: GetLastGeneralDocNumber failed: Nu s-a găsit în jurnal nici "
                                          "ultimul bon fiscal, nici ultimul raport Z.\r\n"));
  EXPECT_EQ(Commands(Frames(), 125), (Cmds{{125, {"0", "8130057", "1"}}, {125, {"0", "812", "2"}}}));
}

TEST_F(DatecsNumbersTest, LastReceiptAnswersThatDoNotRead) {
  struct Case {
    QStringList fields;
    QString message;
  };
  const Case cases[] = {
      {{}, QStringLiteral("Invalid Datecs last receipt response: missing BonFiscal.")},
      {{"57", "d"}, QStringLiteral("Invalid Datecs last receipt response: missing Znumber.")},
      {{"57", "d", " ", "z"}, QStringLiteral("Invalid Datecs last receipt response: missing Znumber.")},
      {{"5x", "d", "812", "z"}, QStringLiteral("Invalid Datecs BonFiscal value: 5x")},
      {{"57", "d", "8.1", "z"}, QStringLiteral("Invalid Datecs Znumber value: 8.1")},
  };
  for (const Case& c : cases) {
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      d.queueReply(123, QStringLiteral("3"), DatecsReply::Ok(c.fields));
    });
    TFiscalLastReceiptInfo info;
    const TFiscalOperationResult r = device_->GetLastReceiptAndZNumber(info);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMessage, c.message);
    EXPECT_EQ(r.RawRequest, FrameText(Frames().at(0).raw));
    EXPECT_EQ(info.LastReceiptNumber, 0);
    EXPECT_EQ(info.LastZReportNumber, 0);
    EXPECT_EQ(Frames().size(), 1u);
  }
  // A refused command is returned as it is.
  emu_.withDevice([](auto& d) { d.queueReply(123, QStringLiteral("3"), DatecsReply::Error(QStringLiteral("-100003"))); });
  TFiscalLastReceiptInfo info;
  EXPECT_EQ(device_->GetLastReceiptAndZNumber(info).ErrorCode, QStringLiteral("-100003"));
}

TEST_F(DatecsNumbersTest, NotConnected) {
  TDatecsFiscalDevice device(Seams());
  TFiscalLastReceiptInfo info;
  TFiscalOperationResult r = device.GetLastReceiptAndZNumber(info);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs is not connected."));
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetLastReceiptAndZNumber"));
  int number = 0;
  r = device.GetLastGeneralDocNumber(At(4, 0), number);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs is not connected."));
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetLastGeneralDocNumber"));
  EXPECT_TRUE(Frames().empty());
}

TEST_F(DatecsNumbersTest, LastZNumber) {
  int z = 0;
  const TFiscalOperationResult r = device_->GetLastZNumber(z);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(z, 812);
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetLastZNumber"));
  EXPECT_EQ(r.RawResponse, QStringLiteral("LastZ=812"));
}

TEST_F(DatecsNumbersTest, DateSearchAnswers) {
  struct Case {
    QStringList fields;
    bool ok;
    int number;
    QString message;
  };
  const Case cases[] = {
      {{"a", "b", "c", "d", "e", "4700"}, true, 4700, QString()},
      {{"0", "a", "b", "c", "d", "e", "4701"}, true, 4701, QString()},  // shifted
      {{"a", "b", "c", "d", "e"}, false, 0, QStringLiteral("Invalid Datecs 124 response: missing LastDoc.")},
      {{"a", "b", "c", "d", "e", "  "}, false, 0, QStringLiteral("Invalid Datecs 124 response: empty LastDoc.")},
      {{"a", "b", "c", "d", "e", "47x"}, false, 0,
       QStringLiteral("Invalid Datecs LastDoc / general document number value: 47x")},
  };
  for (const Case& c : cases) {
    emu_.withDevice([&](auto& d) {
      d.clearRecords();
      d.queueReply(124, DatecsReply::Ok(c.fields));
    });
    int number = -1;
    const TFiscalOperationResult r = device_->GetLastGeneralDocNumber(At(4, 22, 10), number);
    EXPECT_EQ(r.Success, c.ok);
    EXPECT_EQ(number, c.number);
    if (c.ok) {
      EXPECT_EQ(r.RawRequest, QStringLiteral("GetLastGeneralDocNumber"));
      EXPECT_EQ(r.RawResponse, QStringLiteral("GeneralDocNumber=%1 Start=04.03.2024 00:00:00 Stop=07.03.2024 12:00:00")
                                   .arg(c.number));
    } else {
      EXPECT_EQ(r.ErrorMessage, c.message);
      EXPECT_EQ(r.RawRequest, FrameText(Frames().at(0).raw));
    }
  }
}

TEST_F(DatecsNumbersTest, ForwardProbe) {
  // 4658 and 4659 exist, 4660..4663 are missing (4 misses), 4664 exists,
  // then nothing: the probe stops after 8 misses in a row.
  SetJournal({4658, 4659, 4664});
  int number = 0;
  const TFiscalOperationResult r = device_->FindLastGeneralDocNumberByPrepare(812, 57, number);
  EXPECT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(number, 4664);
  EXPECT_EQ(r.RawRequest, QStringLiteral("FindLastGeneralDocNumberByPrepare"));
  EXPECT_EQ(r.RawResponse, QStringLiteral("GeneralDocNumber=4664 Start=4657"));
  Cmds expected = {{125, {"0", "8130057", "1"}}};
  for (int n = 4658; n <= 4672; ++n) expected.push_back({125, {"0", QString::number(n), "0"}});
  EXPECT_EQ(Commands(Frames(), 125), expected);
}

TEST_F(DatecsNumbersTest, ProbeFromTheZReportWithoutAReceipt) {
  SetJournal();
  int number = 0;
  const TFiscalOperationResult r = device_->FindLastGeneralDocNumberByPrepare(812, 0, number);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(number, 4657);  // the receipts after the Z report
  EXPECT_EQ(Commands(Frames(), 125).front(), (Cmds::value_type{125, {"0", "812", "2"}}));
  EXPECT_EQ(r.RawResponse, QStringLiteral("GeneralDocNumber=4657 Start=4600"));
}

TEST_F(DatecsNumbersTest, ProbeEndsAtAnotherFailure) {
  SetJournal({4658});
  emu_.withDevice([](auto& d) {
    d.queueReply(125, QStringLiteral("0"), DatecsReply::Ok({"4657"}));  // the last receipt
    d.queueReply(125, QStringLiteral("0"), DatecsReply::Ok({"4658"}));
    d.queueReply(125, QStringLiteral("0"), DatecsReply::Error(QStringLiteral("-100001")));  // a miss too
    d.queueReply(125, QStringLiteral("0"), DatecsReply::Error(QStringLiteral("-101004")));
  });
  int number = 0;
  const TFiscalOperationResult r = device_->FindLastGeneralDocNumberByPrepare(812, 57, number);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-101004"));
  EXPECT_EQ(number, 4658);
  EXPECT_EQ(Commands(Frames(), 125).size(), 4u);
}

TEST_F(DatecsDeviceTest, ProbeStopsAtACancel) {
  // The cancel comes while the device answers for 4659: that answer stands,
  // the probe goes no further.
  auto device = WithFakeLink();
  link_.exchange = [&](const QByteArray& request, QByteArray& response, QString&) {
    const QStringList p = datecstest::ParamsOf(request);
    if (datecstest::CommandOf(request) == 123) {
      response = datecstest::AnswerFor(request, datecstest::kIdentity);
    } else if (p.value(2) == QLatin1String("1")) {
      response = datecstest::AnswerFor(request, {QStringLiteral("4657")});
    } else {
      if (p.value(1) == QLatin1String("4659")) device->RequestCancel();
      response = datecstest::AnswerFor(request, {p.value(1)});
    }
    return true;
  };
  ASSERT_TRUE(device->Connect(SerialSettings()).Success);
  link_.sent.clear();
  int number = 0;
  const TFiscalOperationResult r = device->FindLastGeneralDocNumberByPrepare(812, 57, number);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("CANCELLED"));
  EXPECT_EQ(r.RawRequest, QStringLiteral("FindLastGeneralDocNumberByPrepare"));
  EXPECT_EQ(number, 4659);
  ASSERT_EQ(link_.sent.size(), 3u);
  EXPECT_EQ(datecstest::ParamsOf(link_.sent.back()), (QStringList{"0", "4659", "0"}));
}

TEST_F(DatecsNumbersTest, NothingInTheJournal) {
  int number = 5;
  const TFiscalOperationResult r = device_->FindLastGeneralDocNumberByPrepare(812, 57, number);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Nu s-a găsit în jurnal nici ultimul bon fiscal, nici ultimul raport Z."));
  EXPECT_EQ(r.RawRequest, QStringLiteral("FindLastGeneralDocNumberByPrepare"));
  EXPECT_EQ(number, 0);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
