#include "app/services/email/smtp_client.h"

#include "tests/support/smtp_test_server.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::DecodeMailHeaderWords;

TEST(SmtpHeaders, PrintableAsciiStaysAsItIs) {
  EXPECT_EQ(EncodeHeaderText("Raport Z 7 - RO123"), "Raport Z 7 - RO123");
  EXPECT_EQ(EncodeHeaderText(""), "");
}

TEST(SmtpHeaders, OtherTextBecomesEncodedWordsThatDecodeBack) {
  const QString texts[] = {
      "Export XML 2024 Luna 03 RO123 - nu există rapoarte Z",
      "line\r\nBcc: someone@x.ro",                  // a break never starts a header
      QString(40, QChar(0x021B)) + "end",           // two-byte letters across word ends
      QString("x") + QString(30, QChar(0x20AC)),    // three-byte characters
      "tab\there",
  };
  for (const QString& text : texts) {
    const QByteArray encoded = EncodeHeaderText(text);
    SCOPED_TRACE(encoded.toStdString());
    EXPECT_EQ(DecodeMailHeaderWords(encoded.toStdString()), text.toUtf8().toStdString());
    // Words of at most 75 characters, folded lines, nothing but ASCII.
    for (const QByteArray& line : encoded.split('\n')) {
      const QByteArray word = line.trimmed();
      EXPECT_LE(word.size(), 75);
      EXPECT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?="));
    }
    for (char c : encoded) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_EQ(encoded.count("\r\n"), encoded.count("\r\n "));
  }
}

TEST(SmtpHeaders, MailboxQuotesTheNameOrEncodesIt) {
  EXPECT_EQ(FormatMailbox("Raporte Vornak", "r@x.ro"), "\"Raporte Vornak\" <r@x.ro>");
  EXPECT_EQ(FormatMailbox("A \"B\" \\C", "r@x.ro"), "\"A \\\"B\\\" \\\\C\" <r@x.ro>");
  EXPECT_EQ(FormatMailbox("", "r@x.ro"), "<r@x.ro>");
  const QByteArray encoded = FormatMailbox("Rapoarte Ștefan", "r@x.ro");
  EXPECT_TRUE(encoded.startsWith("=?UTF-8?B?"));
  EXPECT_TRUE(encoded.endsWith("?= <r@x.ro>"));
}

TEST(SmtpHeaders, DateIsWrittenInEnglishWithTheOffset) {
  const QTimeZone east = QTimeZone(3 * 3600);
  const QTimeZone west = QTimeZone(-(2 * 3600 + 30 * 60));
  EXPECT_EQ(FormatMailDate(QDateTime(QDate(2024, 4, 5), QTime(10, 30, 0), east)),
            "Fri, 05 Apr 2024 10:30:00 +0300");
  EXPECT_EQ(FormatMailDate(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), west)),
            "Sun, 31 Dec 2023 23:59:59 -0230");
}

TEST(SmtpHeaders, MessageIdTakesTheSendersDomain) {
  const QDateTime time(QDate(2024, 4, 5), QTime(9, 7, 31, 45));
  EXPECT_EQ(MakeMessageId(time, "rapoarte@magazin.ro"), "050420240907045@magazin.ro");
  EXPECT_EQ(MakeMessageId(time, "fara-domeniu"), "050420240907045@localhost");
  EXPECT_EQ(MakeMessageId(time, ""), "050420240907045@localhost");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
