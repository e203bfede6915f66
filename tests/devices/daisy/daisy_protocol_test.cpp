// Daisy frames, checked against bytes written out by hand from the frame
// layout (01, LEN, SEQ, CMD, data, 05, BCC, 03).
#include "app/devices/daisy/daisy_protocol.h"

#include "app/devices/daisy/daisy_status.h"
#include "app/foundation/fiscal_device_intf.h"
#include "app/foundation/program_exceptions.h"
#include "tests/foundation/qt_gtest_print.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

QByteArray Hex(const char* AHex) { return QByteArray::fromHex(AHex); }

// Sets DaisySeq for one test and puts the old value back.
class SeqAt {
 public:
  explicit SeqAt(std::uint8_t ASeq) : FOld(DaisySeq.load()) { DaisySeq.store(ASeq); }
  ~SeqAt() { DaisySeq.store(FOld); }

 private:
  std::uint8_t FOld;
};

// The request of command 70 with SEQ 0x41 and no data.
const char* const kRequest70 = "01 24 41 46 05 30 30 3B 30 03";
// Its answer: data "P", status 80 80 C0 80 80 88 (without the 03).
const char* const kAnswer70 = "01 2C 41 46 50 04 80 80 C0 80 80 88 05 30 34 35 34";

TEST(DaisyProtocol, ComposesTheFramesOfTheLayout) {
  const TDaisyProtocol protocol;
  {
    SeqAt seq(0x20);
    EXPECT_EQ(protocol.ComposeCommand(90, QString()).toHex(' '),
              Hex("01 24 20 5A 05 30 30 3A 33 03").toHex(' '));
  }
  {
    SeqAt seq(0x30);
    EXPECT_EQ(protocol.ComposeCommand(150, QStringLiteral("R14")).toHex(' '),
              Hex("01 27 30 96 52 31 34 05 30 31 3A 39 03").toHex(' '));
  }
}

TEST(DaisyProtocol, ComposingLeavesTheSequenceAlone) {
  const TDaisyProtocol protocol;
  SeqAt seq(0x77);
  protocol.ComposeCommand(74, QString());
  protocol.ComposeCommand(74, QString());
  EXPECT_EQ(DaisySeq.load(), 0x77);
}

TEST(DaisyProtocol, TakesUpTo200DataBytesCountedInWindows1250) {
  const TDaisyProtocol protocol;
  SeqAt seq(0x20);
  const QByteArray ascii = protocol.ComposeCommand(107, QString(200, QLatin1Char('x')));
  ASSERT_EQ(ascii.size(), 210);
  EXPECT_EQ(static_cast<std::uint8_t>(ascii[1]), 0xEC);
  EXPECT_EQ(ascii.back(), '\x03');
  // 200 letters of two UTF-8 bytes each are 200 Windows-1250 bytes.
  const QByteArray letters = protocol.ComposeCommand(107, QString(200, QChar(0x0219)));
  ASSERT_EQ(letters.size(), 210);
  EXPECT_EQ(letters.mid(4, 200), QByteArray(200, '\xBA'));
}

TEST(DaisyProtocol, RefusesMoreThan200DataBytesBeforeBuildingAFrame) {
  const TDaisyProtocol protocol;
  try {
    protocol.ComposeCommand(107, QString(201, QLatin1Char('x')));
    FAIL() << "no exception";
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(), "Daisy: datele comenzii 107 au 201 octeti (maxim 200).");
  }
  // The count is the encoded one: 150 two-byte UTF-8 letters and 51 blanks.
  try {
    protocol.ComposeCommand(42, QString(150, QChar(0x0103)) + QString(51, QLatin1Char(' ')));
    FAIL() << "no exception";
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(), "Daisy: datele comenzii 42 au 201 octeti (maxim 200).");
  }
}

TEST(DaisyProtocol, TheOverLengthRefusalIsReportedUnderItsName) {
  try {
    TDaisyProtocol().ComposeCommand(107, QString(201, QLatin1Char('x')));
    FAIL() << "no exception";
  } catch (...) {
    const TFiscalOperationResult result =
        FiscalResultFromException(QStringLiteral("CMD 107"), std::current_exception());
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ErrorCode, QStringLiteral("EArgumentException"));
    EXPECT_EQ(result.ErrorMessage,
              QStringLiteral("Daisy: datele comenzii 107 au 201 octeti (maxim 200)."));
  }
}

TEST(DaisyProtocol, ChecksumIsTheLow16BitsAsOffsetDigits) {
  EXPECT_EQ(EncodeDaisyChecksum(0), QByteArray("0000"));
  EXPECT_EQ(EncodeDaisyChecksum(0xA3), Hex("30303A33"));
  EXPECT_EQ(EncodeDaisyChecksum(0xFFFF), Hex("3F3F3F3F"));
  EXPECT_EQ(EncodeDaisyChecksum(0x1ABCD), Hex("3A3B3C3D"));
}

TEST(DaisySeq, RunsThrough255AndWrapsTo32) {
  const TDaisyProtocol protocol;
  SeqAt seq(254);
  EXPECT_EQ(static_cast<std::uint8_t>(protocol.ComposeCommand(90, QString())[2]), 254);
  TDaisyProtocol::IncreaseSeq();
  EXPECT_EQ(static_cast<std::uint8_t>(protocol.ComposeCommand(90, QString())[2]), 255);
  TDaisyProtocol::IncreaseSeq();
  EXPECT_EQ(static_cast<std::uint8_t>(protocol.ComposeCommand(90, QString())[2]), 32);
  TDaisyProtocol::IncreaseSeq();
  EXPECT_EQ(DaisySeq.load(), 33);
}

TEST(DaisySeq, AdvancesExactlyOncePerCallFromManyThreads) {
  const std::uint8_t start = DaisySeq.load();
  ASSERT_GE(start, 32);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) TDaisyProtocol::IncreaseSeq();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(DaisySeq.load(), (start - 32 + 8000) % 224 + 32);
}

TEST(DaisyEncoding, SendsWindows1250WithCedillaLettersAndQuestionMarks) {
  const TDaisyProtocol protocol;
  EXPECT_EQ(protocol.EncodeText(QStringLiteral("ăș€ж")), Hex("E3 BA 80 3F"));
  EXPECT_EQ(protocol.DecodeText(Hex("E3 BA 80 3F")), QStringLiteral("ăş€?"));

  struct Case {
    QString text;
    const char* bytes;
  };
  const Case cases[] = {
      {QStringLiteral("ȘșȚț"), "AABADEFE"},      // comma below
      {QStringLiteral("ŞşŢţ"), "AABADEFE"},      // cedilla
      {QStringLiteral("ĂÂÎăâî"), "C3C2CEE3E2EE"},
      {QStringLiteral("中"), "3F"},
      {QString::fromUtf8("\xF0\x9F\x98\x80"), "3F"},  // one character outside the BMP
      {QStringLiteral("\x1A"), "1A"},               // a control byte of the text stays
      {QStringLiteral("A,B\n"), "412C420A"},
  };
  for (const Case& c : cases) EXPECT_EQ(protocol.EncodeText(c.text).toHex(), QByteArray(c.bytes).toLower()) << c.text.toStdString();
  EXPECT_EQ(protocol.DecodeText(Hex("C3C2CEAADEE3E2EEBAFE")), QStringLiteral("ĂÂÎŞŢăâîşţ"));
  // The five unassigned bytes read as the characters of the same code and go
  // back out unchanged.
  const QByteArray unassigned = Hex("81 83 88 90 98");
  const QString read = protocol.DecodeText(unassigned);
  EXPECT_EQ(read, QStringLiteral(u"\u0081\u0083\u0088\u0090\u0098"));
  EXPECT_EQ(protocol.EncodeText(read), unassigned);
}

TEST(DaisyAnswer, FieldsKeepEmptyOnesAndEmptyDataHasNone) {
  TDaisyAnswer answer;
  EXPECT_TRUE(answer.Fields().isEmpty());
  answer.Data = QStringLiteral("A,,B");
  EXPECT_EQ(answer.Fields(), (QStringList{"A", "", "B"}));
  answer.Data = QStringLiteral("P,");
  EXPECT_EQ(answer.Fields(), (QStringList{"P", ""}));
  answer.Data = QStringLiteral(",");
  EXPECT_EQ(answer.Fields(), (QStringList{"", ""}));
}

TEST(DaisyParseAnswer, TakesDataAndStatusFromASoundAnswer) {
  const TDaisyProtocol protocol;
  const QByteArray request = Hex(kRequest70);
  for (const QByteArray& response :
       {Hex(kAnswer70), Hex("55 AA 00 FF 7F") + Hex(kAnswer70)}) {
    TDaisyAnswer answer;
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(protocol.ParseAnswer(70, request, response, answer, error))
        << error.toStdString() << " for " << response.toHex(' ').toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(answer.Command, 70);
    EXPECT_EQ(answer.Data, QStringLiteral("P"));
    EXPECT_EQ(answer.StatusBytes, Hex("8080C0808088"));
    EXPECT_EQ(answer.RawRequest, request);
    EXPECT_EQ(answer.RawResponse, response);
    const TDaisyStatus status = ParseDaisyStatus(answer.StatusBytes);
    EXPECT_TRUE(status.PrintingAllowed);
    EXPECT_TRUE(status.Fiscalized);
    EXPECT_FALSE(status.CommandFailed());
  }
}

TEST(DaisyParseAnswer, SplitsFieldsAndReadsTheErrorNumber) {
  const TDaisyProtocol protocol;
  TDaisyAnswer answer;
  QString error;
  ASSERT_TRUE(protocol.ParseAnswer(
      90, Hex("01 24 20 5A 05 30 30 3A 33 03"),
      Hex("01 2F 20 5A 41 2C 2C 42 04 80 80 C0 D2 80 88 05 30 35 32 37"), answer, error))
      << error.toStdString();
  EXPECT_EQ(answer.Fields(), (QStringList{"A", "", "B"}));
  const TDaisyStatus status = ParseDaisyStatus(answer.StatusBytes);
  EXPECT_EQ(status.ErrorNumber, 82);
  EXPECT_TRUE(status.ZReportNeeded());
}

TEST(DaisyParseAnswer, DecodesDataFromWindows1250) {
  const TDaisyProtocol protocol;
  // Data E3 BA ("ăş"): LEN 0x2D; sum 2D+41+46+E3+BA+04+80+80+C0+80+80+88+05 = 0x5A2.
  TDaisyAnswer answer;
  QString error;
  ASSERT_TRUE(protocol.ParseAnswer(70, Hex(kRequest70),
                                   Hex("01 2D 41 46 E3 BA 04 80 80 C0 80 80 88 05 30 35 3A 32"), answer, error))
      << error.toStdString();
  EXPECT_EQ(answer.Data, QStringLiteral("ăş"));
}

// One hand-made answer per check, in the order the checks run.
TEST(DaisyParseAnswer, RefusesEachMalformedAnswerWithItsOwnMessage) {
  struct Case {
    const char* name;
    std::uint8_t command;
    const char* request;
    const char* response;
    const char* message;
  };
  const Case cases[] = {
      {"no 01", 70, kRequest70, "02 03 41 46 50", "Raspuns Daisy fara inceput de cadru (SOH)."},
      {"empty", 70, kRequest70, "", "Raspuns Daisy fara inceput de cadru (SOH)."},
      {"short", 70, kRequest70, "FF 01 2C 41 46 50 04 80 80 C0 80 80",
       "Raspuns Daisy prea scurt (11 octeti)."},
      {"LEN", 70, kRequest70, "01 2D 41 46 50 04 80 80 C0 80 80 88 05 30 34 35 34",
       "Raspuns Daisy cu lungime gresita (LEN 13, cadru 17)."},
      {"LEN below 0x20", 70, kRequest70, "01 10 41 46 50 04 80 80 C0 80 80 88 05 30 34 35 34",
       "Raspuns Daisy cu lungime gresita (LEN -16, cadru 17)."},
      {"bytes after the BCC", 70, kRequest70, "01 2C 41 46 50 04 80 80 C0 80 80 88 05 30 34 35 34 00",
       "Raspuns Daisy cu lungime gresita (LEN 12, cadru 18)."},
      {"BCC", 70, kRequest70, "01 2C 41 46 50 04 80 80 C0 80 80 88 05 30 34 35 35",
       "Raspuns Daisy cu suma de control gresita."},
      {"05", 70, kRequest70, "01 2C 41 46 50 04 80 80 C0 80 80 88 06 30 34 35 35",
       "Raspuns Daisy fara separatorul 05."},
      {"SEQ", 70, "01 24 42 46 05 30 30 3B 31 03", kAnswer70,
       "Raspuns Daisy pentru alt SEQ (41 in loc de 42)."},
      {"CMD", 71, kRequest70, kAnswer70, "Raspuns Daisy pentru alta comanda (70 in loc de 71)."},
      {"04", 70, kRequest70, "01 2C 41 46 50 50 80 80 C0 80 80 88 05 30 34 3A 30",
       "Raspuns Daisy fara separatorul de status 04."},
      {"too short for a status", 70, kRequest70, "01 2A 41 46 80 80 C0 80 80 88 05 30 33 3F 3E",
       "Raspuns Daisy fara separatorul de status 04."},
      // Command 4 puts a 04 where a status separator would sit in a frame
      // one byte too short to hold one.
      {"command 04, too short for a status", 4, kRequest70,
       "01 2A 41 04 80 80 C0 80 80 88 05 30 33 3B 3C", "Raspuns Daisy fara separatorul de status 04."},
  };
  const TDaisyProtocol protocol;
  for (const Case& c : cases) {
    TDaisyAnswer answer;
    answer.Data = QStringLiteral("stale");
    QString error;
    EXPECT_FALSE(protocol.ParseAnswer(c.command, Hex(c.request), Hex(c.response), answer, error))
        << c.name;
    EXPECT_EQ(error, QString::fromUtf8(c.message)) << c.name;
    // The exchange is kept for the caller's texts, the data are not.
    EXPECT_EQ(answer.Command, c.command) << c.name;
    EXPECT_EQ(answer.RawResponse, Hex(c.response)) << c.name;
    EXPECT_EQ(answer.RawRequest, Hex(c.request)) << c.name;
    EXPECT_TRUE(answer.Data.isEmpty()) << c.name;
    EXPECT_TRUE(answer.StatusBytes.isEmpty()) << c.name;
  }
}

TEST(DaisyParseAnswer, SkipsTheSeqCheckForARequestShorterThan3Bytes) {
  const TDaisyProtocol protocol;
  for (const QByteArray& request : {QByteArray(), Hex("01 24")}) {
    TDaisyAnswer answer;
    QString error;
    EXPECT_TRUE(protocol.ParseAnswer(70, request, Hex(kAnswer70), answer, error))
        << error.toStdString();
  }
  // Three bytes are enough for the check.
  TDaisyAnswer answer;
  QString error;
  EXPECT_FALSE(protocol.ParseAnswer(70, Hex("01 24 20"), Hex(kAnswer70), answer, error));
  EXPECT_EQ(error, QStringLiteral("Raspuns Daisy pentru alt SEQ (41 in loc de 20)."));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
