#include "app/services/intake/receipt_answer_texts.h"

#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <filesystem>
#include <string>
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

std::string Bytes(const QString& AText) { return EncodeAscii7(AText).toStdString(); }

using testsupport::Q;

// ---------------------------------------------------------------------------
// Both answers, byte for byte
// ---------------------------------------------------------------------------

struct AnswerCase {
  const char* Name;
  bool Ok;
  bool FiscalPrinted;
  QString Error;
  QString Serial;
  std::string Vornak;
  std::string Compatible;
  friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.Name; }
};

class AnswerTexts : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTexts, AreWrittenExactly) {
  const AnswerCase& c = GetParam();
  EXPECT_EQ(Bytes(BuildVornakAnswer(c.Ok, c.Error, 57, 12, 345, c.Serial)), c.Vornak);
  EXPECT_EQ(Bytes(BuildCompatibleAnswer(c.Ok, c.FiscalPrinted, c.Error, 345, 57, 12)),
            c.Compatible);
}

INSTANTIATE_TEST_SUITE_P(
    Receipts, AnswerTexts,
    testing::Values(
        AnswerCase{"FiscalReceipt", true, true, "", "CE1234",
                   "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\n"
                   "SlipNumber=57\r\nnZrep=12\r\nnFNum=345\r\nDeviceSerial=CE1234\r\n\r\n",
                   "BONOK=1\r\nNRBON=345\r\nNRDOC=57\r\nNRZ=12"},
        AnswerCase{"NonFiscalDocument", true, false, "", "CE1234",
                   "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\n"
                   "SlipNumber=57\r\nnZrep=12\r\nnFNum=345\r\nDeviceSerial=CE1234\r\n\r\n",
                   "BONOK=1\r\nNRBON=\r\nNRDOC=57\r\nNRZ=12"},
        AnswerCase{"Failure", false, false, QString::fromUtf8("Hârtie lipsă în casă, ține capacul"),
                   "CE1234",
                   "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=1\r\n"
                   "ErrorMessage=Hartie lipsa in casa, tine capacul\r\n"
                   "SlipNumber=57\r\nnZrep=12\r\nnFNum=345\r\nDeviceSerial=CE1234\r\n\r\n",
                   "BONOK=0\r\nERRCODE=\r\nERRINFO=Hartie lipsa in casa, tine capacul"},
        // ERRINFO by the one-line rule; ErrorMessage only loses its breaks.
        AnswerCase{"MultiLineError", false, true,
                   "  Eroare:\r\n\tlinia  doi\rtrei\n\n    patru  \t", "CE1234",
                   "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=1\r\n"
                   "ErrorMessage=  Eroare: \tlinia  doi trei      patru  \t\r\n"
                   "SlipNumber=57\r\nnZrep=12\r\nnFNum=345\r\nDeviceSerial=CE1234\r\n\r\n",
                   "BONOK=0\r\nERRCODE=\r\nERRINFO=Eroare: linia doi trei   patru"},
        AnswerCase{"CharactersOutsideAscii", false, false,
                   QString::fromUtf8("Preț 5€ – „café” über Straße ☃ 😀 Ș"), "CE1234",
                   "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=1\r\n"
                   "ErrorMessage=Pret 5? - \"cafe\" uber Stra?e ? ? S\r\n"
                   "SlipNumber=57\r\nnZrep=12\r\nnFNum=345\r\nDeviceSerial=CE1234\r\n\r\n",
                   "BONOK=0\r\nERRCODE=\r\nERRINFO=Pret 5? - \"cafe\" uber Stra?e ? ? S"},
        AnswerCase{"UnknownSerialNumber", true, true, "", "",
                   "[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\n"
                   "SlipNumber=57\r\nnZrep=12\r\nnFNum=345\r\n\r\n",
                   "BONOK=1\r\nNRBON=345\r\nNRDOC=57\r\nNRZ=12"}),
    [](const testing::TestParamInfo<AnswerCase>& AInfo) { return std::string(AInfo.param.Name); });

TEST(OneLineErrorText, ReplacesPairsOfBlanksInOnePass) {
  const struct {
    QString In;
    QString Out;
  } cases[] = {
      {"a  b", "a b"},
      {"a   b", "a  b"},
      {"a    b", "a  b"},
      {"a     b", "a   b"},
      {"a\t\tb", "a b"},
      {" \r\n\t x \r", "x"},
      {"\x01x\x01", "\x01x\x01"},  // other control characters stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OneLineErrorText(c.In), c.Out) << c.In.toStdString();
}

TEST(IniErrorMessageText, OneLineTextStaysByteIdentical) {
  const QString text = "  Eroare\tcu  blancuri duble  ";
  EXPECT_EQ(IniErrorMessageText(text), text);
  EXPECT_EQ(IniErrorMessageText("a\r\nb\n\rc\r\r\nd"), "a b  c  d");
}

TEST(EncodeAscii7, GivesOneByteForEveryCharacter) {
  EXPECT_EQ(Bytes(QString::fromUtf8("\t~\x7F")), std::string("\t~\x7F"));
  EXPECT_EQ(Bytes(QString::fromUtf8("ÀÉÎÕÜçñ")), "AEIOUcn");
  EXPECT_EQ(Bytes(QString::fromUtf8("‘x’ «y» a\u00A0b đ Ł ½ ∑")), "'x' \"y\" a b d L ? ?");
  EXPECT_EQ(Bytes(QString::fromUtf8("ăâîșşțţĂÂÎȘŞȚŢ")), "aaissttAAISSTT");
}

// ---------------------------------------------------------------------------
// Error lines of a failed receipt
// ---------------------------------------------------------------------------

TEST(BuildErrorLines, PutsHashBeforeEveryLineKeepingEmptyOnes) {
  EXPECT_EQ(Bytes(BuildErrorLines("  Eroare:\r\n\tlinia  doi\rtrei\n\n    patru  \t")),
            "\r\n#Eroare:\r\n#\tlinia  doi\r\n#trei\r\n#\r\n#    patru");
  EXPECT_EQ(Bytes(BuildErrorLines(QString::fromUtf8("Sertar deschis\n"))), "\r\n#Sertar deschis");
  EXPECT_EQ(Bytes(BuildErrorLines(QString::fromUtf8("Țară €"))), "\r\n#Tara ?");
  EXPECT_EQ(Bytes(BuildErrorLines(NoErrorTextReturnedText())),
            "\r\n#Processing failed (no error text returned).");
}

// ---------------------------------------------------------------------------
// Istoric names, attachment text, comment lines
// ---------------------------------------------------------------------------

TEST(IstoricCopyName, StartsWithTheTimeAndCounter) {
  const QDateTime time(QDate(2026, 3, 5), QTime(7, 8, 9, 12));
  EXPECT_EQ(IstoricCopyName(time, "bon 1.TXT", 0), "20260305_070809_012_bon 1.TXT");
  EXPECT_EQ(IstoricCopyName(time, "bon 1.TXT", 1), "20260305_070809_012_1_bon 1.TXT");
  EXPECT_EQ(IstoricCopyName(time, "a", 12), "20260305_070809_012_12_a");
}

// A name that leaves no room for the stamp loses characters at the end of
// its stem, whole characters only, so that the copy's name fits a folder
// (255 bytes); its extension stays where it leaves room.
TEST(IstoricCopyName, ANameTooLongForTheStampIsShortenedToFit) {
  const QDateTime time(QDate(2026, 3, 5), QTime(7, 8, 9, 12));
  const QString stamp = QStringLiteral("20260305_070809_012_");
  const QString ascii = QString(250, QLatin1Char('a')) + QStringLiteral(".txt");
  const QString accented = QString(125, QChar(0x0103)) + QStringLiteral(".bon");  // 2 bytes each
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(62) + QStringLiteral(".inp");
  const QString noExtension = QString(254, QLatin1Char('z'));
  const QString longExtension = QStringLiteral("a.") + QString(250, QLatin1Char('e'));
  const struct {
    QString Name;
    int Counter;
    QString Expected;
  } rows[] = {
      {ascii, 0, stamp + QString(231, QLatin1Char('a')) + QStringLiteral(".txt")},
      {ascii, 12, QStringLiteral("20260305_070809_012_12_") + QString(228, QLatin1Char('a')) + QStringLiteral(".txt")},
      {accented, 0, stamp + QString(115, QChar(0x0103)) + QStringLiteral(".bon")},
      {emoji, 0, stamp + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(57) + QStringLiteral(".inp")},
      {noExtension, 0, stamp + QString(235, QLatin1Char('z'))},
      {longExtension, 0, stamp + longExtension.left(235)},
      {QStringLiteral("scurt.txt"), 0, stamp + QStringLiteral("scurt.txt")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name.left(20).toStdString());
    const QString name = IstoricCopyName(time, row.Name, row.Counter);
    EXPECT_EQ(name, row.Expected);
    EXPECT_LE(QFile::encodeName(name).size(), 255);
  }
}

TEST(ReceiptAttachmentText, DecodesUtf8OrWindows1250) {
  EXPECT_EQ(ReceiptAttachmentText("\xEF\xBB\xBFP\xC3\xA2ine"), QString::fromUtf8("Pâine"));
  EXPECT_EQ(ReceiptAttachmentText("P\xC3\xA2ine"), QString::fromUtf8("Pâine"));
  EXPECT_EQ(ReceiptAttachmentText("P\xE2ine \xBA\xFE"), QString::fromUtf8("Pâine \u015F\u0163"));
  EXPECT_EQ(ReceiptAttachmentText(""), "");
}

TEST(ReceiptAttachmentText, KeepsTheFirst64KiBAndDropsACutCharacter) {
  QByteArray bytes(kReceiptAttachmentMaxBytes - 1, 'a');
  bytes += "\xC8\x98";  // "Ș" cut after its first byte
  bytes += "tail";
  const QString text = ReceiptAttachmentText(bytes);
  EXPECT_EQ(text, QString(kReceiptAttachmentMaxBytes - 1, u'a'));

  QByteArray whole(kReceiptAttachmentMaxBytes - 2, 'a');
  whole += "\xC8\x98xyz";
  EXPECT_EQ(ReceiptAttachmentText(whole), QString(kReceiptAttachmentMaxBytes - 2, u'a') + QChar(0x0218));
}

TEST(StripCommentLinesText, DropsHashLinesAndRewritesAsUtf8WithMark) {
  bool changed = false;
  // Windows-1250: "Pâine" (0xE2), "ș" cedilla (0xBA), "ț" cedilla (0xFE).
  const QByteArray receipt = "S^P\xE2ine \xBA\xFE\r\n#Eroare veche\r\nT^\r\n#\r\n";
  EXPECT_EQ(StripCommentLinesText(receipt, changed).toStdString(),
            "\xEF\xBB\xBFS^P\xC3\xA2ine \xC5\x9F\xC5\xA3\r\nT^\r\n");
  EXPECT_TRUE(changed);

  EXPECT_EQ(StripCommentLinesText("a\n#b\rc\r #d\n\nx", changed).toStdString(),
            "\xEF\xBB\xBF" "a\r\nc\r\n #d\r\n\r\nx\r\n");
  EXPECT_TRUE(changed);

  const QByteArray clean = "S^P\xE2ine\r\nT^";
  EXPECT_EQ(StripCommentLinesText(clean, changed), clean);
  EXPECT_FALSE(changed);
}

// ---------------------------------------------------------------------------
// Raspuns folders
// ---------------------------------------------------------------------------

class RaspunsFoldersTest : public testing::Test {
 protected:
  std::vector<QString> Paths(const QString& AScan, const QString& AFiscalNet) {
    std::vector<QString> paths;
    for (const TRaspunsFolder& f : RaspunsFolders(Q(dir.path() / "prog"), AScan, AFiscalNet))
      paths.push_back(f.Path);
    return paths;
  }
  testsupport::TempDir dir;
};

TEST_F(RaspunsFoldersTest, ProgramFolderThenBesideTheScanFolder) {
  EXPECT_EQ(Paths(Q(dir.path() / "shop" / "Bonuri/"), ""),
            (std::vector<QString>{Q(dir.path() / "prog" / "Raspuns"),
                                  Q(dir.path() / "shop" / "Raspuns")}));
  EXPECT_EQ(Paths(Q(dir.path() / "prog" / "Bonuri"), ""),
            (std::vector<QString>{Q(dir.path() / "prog" / "Raspuns")}));
  EXPECT_EQ(Paths("/", ""), (std::vector<QString>{Q(dir.path() / "prog" / "Raspuns")}));
  EXPECT_EQ(Paths("/Bonuri", ""),
            (std::vector<QString>{Q(dir.path() / "prog" / "Raspuns"), "/Raspuns"}));
}

TEST_F(RaspunsFoldersTest, ThirdFolderOnlyWhileItExistsAndNeverCreated) {
  const auto fiscalNet = dir.path() / "wine" / "fiscalnet" / "Raspuns";
  const QString scan = Q(dir.path() / "shop" / "Bonuri");
  EXPECT_EQ(Paths(scan, Q(fiscalNet)).size(), 2u);
  std::filesystem::create_directories(fiscalNet);
  const auto folders = RaspunsFolders(Q(dir.path() / "prog"), scan, Q(fiscalNet));
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[2].Path, Q(fiscalNet));
  EXPECT_FALSE(folders[2].CreateWhenMissing);
  EXPECT_TRUE(folders[0].CreateWhenMissing);
  EXPECT_TRUE(folders[1].CreateWhenMissing);
  // A file of that name is not a folder.
  testsupport::WriteFileBytes(dir.path() / "plain", "x");
  EXPECT_EQ(Paths(scan, Q(dir.path() / "plain")).size(), 2u);
  // Empty setting: no third folder.
  EXPECT_EQ(Paths(scan, "").size(), 2u);
}

TEST_F(RaspunsFoldersTest, RepeatsAreComparedByCanonicalPath) {
  std::filesystem::create_directories(dir.path() / "shop" / "Raspuns");
  std::filesystem::create_symlink(dir.path() / "shop" / "Raspuns", dir.path() / "link");
  EXPECT_EQ(Paths(Q(dir.path() / "shop" / "Bonuri"), Q(dir.path() / "link")).size(), 2u);
  EXPECT_EQ(Paths(Q(dir.path() / "shop" / "Bonuri"),
                  Q(dir.path() / "shop" / "x" / ".." / "Raspuns" / "")).size(),
            2u);
}

TEST_F(RaspunsFoldersTest, TheScanFolderIsNeverAnAnswerFolder) {
  // Answers named like the receipt would replace it there.
  EXPECT_EQ(Paths(Q(dir.path() / "prog" / "Raspuns"), ""), std::vector<QString>{});
  std::filesystem::create_directories(dir.path() / "shop" / "Raspuns");
  EXPECT_EQ(Paths(Q(dir.path() / "shop" / "Raspuns"), Q(dir.path() / "shop" / "Raspuns")),
            std::vector<QString>{Q(dir.path() / "prog" / "Raspuns")});
}

TEST_F(RaspunsFoldersTest, TildeIsTheHomeFolder) {
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(Q(dir.path())));
  std::filesystem::create_directories(dir.path() / ".wine" / "drive_c" / "fiscalnet" / "Raspuns");
  const auto paths = Paths(Q(dir.path() / "shop" / "Bonuri"), "~/.wine/drive_c/fiscalnet/Raspuns");
  qputenv("HOME", oldHome);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[2], Q(dir.path() / ".wine" / "drive_c" / "fiscalnet" / "Raspuns"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
