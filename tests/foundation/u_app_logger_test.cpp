#include "app/foundation/u_app_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "app/foundation/u_event_store.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using ::testing::HasSubstr;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

constexpr std::size_t kMax = 1048576;
constexpr std::size_t kKeep = 524288;
// "yyyy-mm-dd hh:nn:ss.zzz - " plus CR LF after the subject and the message.
constexpr std::size_t kFrame = 23 + 3 + 2 + 2;

class AppLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetEventStoreForTesting(); }
  void TearDown() override { ResetEventStoreForTesting(); }

  std::filesystem::path File(const char* name = "GeneralLog.txt") const {
    return folder_.path() / name;
  }
  std::string Read(const char* name = "GeneralLog.txt") const {
    return std::filesystem::exists(File(name)) ? ReadFileBytes(File(name)) : std::string();
  }

  std::vector<TStoredEvent> StoredEvents() {
    ShutdownEventStore();
    std::vector<TStoredEvent> events;
    QString error;
    EXPECT_TRUE(QueryEvents({}, {}, {}, {}, 1000, events, error)) << error.toStdString();
    std::reverse(events.begin(), events.end());
    return events;
  }

  // The entry with its time stamp checked and cut off.
  static std::string WithoutTimestamp(const std::string& entry) {
    static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})");
    EXPECT_TRUE(std::regex_search(entry.substr(0, 23), stamp)) << entry.substr(0, 40);
    return entry.substr(23);
  }

  // A file of `size` bytes made of numbered lines ending in LF.
  static std::string Lines(std::size_t size) {
    std::string text;
    for (int n = 0; text.size() < size; ++n)
      text += "line " + std::to_string(n) + " of the old log\r\n";
    text.resize(size);
    return text;
  }

  testsupport::ScopedProgramFolder folder_;
};

struct EntryCase {
  const char* name;
  QString subject;
  QString message;
  std::string expected;  // after the time stamp
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class AppLogEntryTest : public AppLogTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(AppLogEntryTest, WritesTheEntryByteForByte) {
  AppLog(GetParam().subject, GetParam().message, acGeneral, alWarning);
  EXPECT_EQ(WithoutTimestamp(Read()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppLogEntryTest,
    ::testing::Values(
        EntryCase{"SubjectOnly", "Update", "", " - Update\r\n\r\n"},
        EntryCase{"MessageOnly", "", "Pornit", " - \r\nPornit\r\n"},
        EntryCase{"BothParts", "Jurnal SQLite", "Mesaj", " - Jurnal SQLite\r\nMesaj\r\n"},
        EntryCase{"SubjectLineBreaksBecomeBlanks", "Linia 1\r\nLinia 2\nx\ry", "m",
                  " - Linia 1  Linia 2 x y\r\nm\r\n"},
        EntryCase{"MessageLineBreaksStay", "s", "a\r\nb\nc", " - s\r\na\r\nb\nc\r\n"},
        EntryCase{"Utf8WithoutByteOrderMark", QStringLiteral("Căști"), QStringLiteral("ȘȚ €"),
                  " - C\xC4\x83\xC8\x99ti\r\n\xC8\x98\xC8\x9A \xE2\x82\xAC\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppLogTest, EntriesAreAppended) {
  AppLog("a", "1", acGeneral, alInfo);
  AppLog("b", "2", acGeneral, alError);
  const std::string text = Read();
  ASSERT_EQ(text.size(), 2 * (kFrame + 2));
  EXPECT_EQ(WithoutTimestamp(text.substr(0, kFrame + 2)), " - a\r\n1\r\n");
  EXPECT_EQ(WithoutTimestamp(text.substr(kFrame + 2)), " - b\r\n2\r\n");
}

TEST_F(AppLogTest, TimestampFormat) {
  EXPECT_EQ(FormatLogTimestamp(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6))),
            "2024-01-02 03:04:05.006");
  EXPECT_EQ(FormatLogTimestamp(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999))),
            "2023-12-31 23:59:59.999");
}

TEST_F(AppLogTest, BothEmptyRecordsNothing) {
  AppLog("", "", acGeneral, alError);
  EXPECT_FALSE(std::filesystem::exists(File()));
  EXPECT_TRUE(StoredEvents().empty());
  EXPECT_FALSE(std::filesystem::exists(EventStorePath()));
}

TEST_F(AppLogTest, CategoriesChooseFileAndSourceLevelsOnlyTheEvent) {
  AppLog("s0", "general", acGeneral, alInfo);
  AppLog("s1", "email", acEmail, alWarning);
  AppLog("s2", "online", acOnline, alError);
  AppLog("s3", "bankpos", acBankPos, alInfo);
  EXPECT_EQ(WithoutTimestamp(Read("GeneralLog.txt")), " - s0\r\ngeneral\r\n");
  EXPECT_EQ(WithoutTimestamp(Read("EmailLog.txt")), " - s1\r\nemail\r\n");
  EXPECT_EQ(WithoutTimestamp(Read("OnlineVornak.txt")), " - s2\r\nonline\r\n");
  EXPECT_EQ(WithoutTimestamp(Read("POSBancar.txt")), " - s3\r\nbankpos\r\n");

  auto events = StoredEvents();
  ASSERT_EQ(events.size(), 4u);
  const char* levels[] = {"info", "warning", "error", "info"};
  const char* sources[] = {"general", "email", "online", "bankpos"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].Level, levels[i]);
    EXPECT_EQ(events[i].Source, sources[i]);
    EXPECT_EQ(events[i].Msg, sources[i]);
    EXPECT_EQ(events[i].Subject, QStringLiteral("s%1").arg(i));
    EXPECT_EQ(events[i].Attachment, "");
  }
}

TEST_F(AppLogTest, EntryOfExactlyOneMebibyteIsWrittenOneByteMoreOnlyStored) {
  const QString fits(static_cast<qsizetype>(kMax - kFrame), QChar(u'a'));
  AppLog("", fits, acOnline, alInfo);
  EXPECT_EQ(std::filesystem::file_size(File("OnlineVornak.txt")), kMax);

  const QString tooLong(static_cast<qsizetype>(kMax - kFrame + 1), QChar(u'b'));
  AppLog("", tooLong, acEmail, alError);
  EXPECT_FALSE(std::filesystem::exists(File("EmailLog.txt")));
  // An existing empty file stays empty.
  WriteFileBytes(File(), "");
  AppLog("", tooLong, acGeneral, alError);
  EXPECT_EQ(std::filesystem::file_size(File()), 0u);

  auto events = StoredEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].Msg, tooLong);
  EXPECT_EQ(events[1].Source, "email");
  EXPECT_EQ(events[2].Msg, tooLong);
}

TEST_F(AppLogTest, MultiByteTextCountsItsEncodedBytes) {
  // 2-byte characters: half as many of them fill the limit.
  const qsizetype chars = static_cast<qsizetype>((kMax - kFrame) / 2);
  AppLog("", QString(chars, QChar(0x0103)), acGeneral, alInfo);
  EXPECT_EQ(std::filesystem::file_size(File()), kMax);
  AppLog("", QString(chars + 1, QChar(0x0103)), acEmail, alInfo);
  EXPECT_FALSE(std::filesystem::exists(File("EmailLog.txt")));
}

TEST_F(AppLogTest, FillingTheFileExactlyNeedsNoCut) {
  const std::string old = Lines(1000000);
  WriteFileBytes(File(), old);
  AppLog("", QString(48576 - kFrame, QChar(u'n')), acGeneral, alInfo);
  const std::string text = Read();
  ASSERT_EQ(text.size(), kMax);
  EXPECT_EQ(text.substr(0, old.size()), old);
}

TEST_F(AppLogTest, OneByteMoreCutsToTheLastHalfMebibyteAfterALineFeed) {
  const std::string old = Lines(1000000);
  WriteFileBytes(File(), old);
  ::chmod(File().c_str(), 0640);
  const QString message(48577 - kFrame, QChar(u'n'));
  AppLog("", message, acGeneral, alInfo);

  const std::string tail = old.substr(old.size() - kKeep);
  const std::string kept = tail.substr(tail.find('\n') + 1);
  const std::string text = Read();
  ASSERT_EQ(text.size(), kept.size() + 48577);
  EXPECT_LE(kept.size(), kKeep);
  EXPECT_EQ(text.substr(0, kept.size()), kept);
  EXPECT_EQ(kept.substr(0, 5), "line ");  // starts at the beginning of a line
  EXPECT_EQ(WithoutTimestamp(text.substr(kept.size())),
            " - \r\n" + message.toStdString() + "\r\n");

  // The file keeps its mode, and no temporary file is left behind.
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr("GeneralLog.txt.")));
}

TEST_F(AppLogTest, TailWithoutLineFeedIsKeptWhole) {
  std::string old(kMax - 10, 'z');
  old[100] = '\n';  // outside the last 512 KiB
  WriteFileBytes(File(), old);
  AppLog("s", "m", acGeneral, alInfo);
  const std::string text = Read();
  ASSERT_EQ(text.size(), kKeep + kFrame + 2);
  EXPECT_EQ(text.substr(0, kKeep), std::string(kKeep, 'z'));
  EXPECT_EQ(WithoutTimestamp(text.substr(kKeep)), " - s\r\nm\r\n");
}

TEST_F(AppLogTest, EntryThatDoesNotFitAfterTheCutIsDroppedButTheCutStays) {
  const std::string old(1000000, 'z');  // no line feed: the cut keeps 512 KiB
  WriteFileBytes(File(), old);
  const QString big(static_cast<qsizetype>(kMax - kKeep - kFrame + 1), QChar(u'b'));
  AppLog("", big, acGeneral, alInfo);
  EXPECT_EQ(Read(), std::string(kKeep, 'z'));
  auto events = StoredEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Msg, big);
}

TEST_F(AppLogTest, LargeEntryStillFitsWhenTheCutKeepsLess) {
  const std::string old(1000000, 'z');  // no line feed: the cut keeps 512 KiB
  WriteFileBytes(File(), old);
  const QString big(static_cast<qsizetype>(kMax - kKeep - kFrame), QChar(u'b'));
  AppLog("", big, acGeneral, alInfo);
  EXPECT_EQ(std::filesystem::file_size(File()), kMax);
}

TEST_F(AppLogTest, SmallFileIsNeverCut) {
  // A file not over 512 KiB is left alone; an entry that then does not fit
  // is dropped.
  const std::string old = Lines(kKeep);
  WriteFileBytes(File(), old);
  AppLog("", QString(static_cast<qsizetype>(kMax - kKeep - kFrame + 1), QChar(u'b')), acGeneral,
         alInfo);
  EXPECT_EQ(Read(), old);
}

TEST_F(AppLogTest, UnwritableFileIsSwallowedAndTheEventKept) {
  std::filesystem::create_directory(File());
  AppLog("s", "in the store only", acGeneral, alError);
  EXPECT_TRUE(std::filesystem::is_directory(File()));
  auto events = StoredEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Msg, "in the store only");
}

TEST_F(AppLogTest, TrimLogFileLeavesMissingAndSmallFilesAlone) {
  EXPECT_EQ(TrimLogFile(File(), kKeep, "x"), TLogTrimResult::NotCut);
  EXPECT_FALSE(std::filesystem::exists(File()));
  WriteFileBytes(File(), "a\nb");
  EXPECT_EQ(TrimLogFile(File(), 3, "x"), TLogTrimResult::NotCut);
  EXPECT_EQ(Read(), "a\nb");
  EXPECT_EQ(TrimLogFile(File(), 2, "x"), TLogTrimResult::CutEntryAdded);
  EXPECT_EQ(Read(), "bx");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
