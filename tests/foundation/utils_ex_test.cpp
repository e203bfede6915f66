#include "app/foundation/utils_ex.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Q;

// Answers as the user would: picks AnswerPath, or cancels when it is empty.
class TStubFolderPicker : public IFolderPicker {
 public:
  QString AnswerPath;
  int Calls = 0;
  QString SeenTitle;
  QString SeenStart;

  bool PickFolder(const QString& ATitle, const QString& AStartFolder, QString& APath) override {
    ++Calls;
    SeenTitle = ATitle;
    SeenStart = AStartFolder;
    if (AnswerPath.isEmpty()) return false;
    APath = AnswerPath;
    return true;
  }
};

class SelectFolderTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::shared_ptr<TStubFolderPicker> picker = std::make_shared<TStubFolderPicker>();
  QString path = QStringLiteral("untouched");
};

TEST_F(SelectFolderTest, ReturnsTheChosenFolder) {
  picker->AnswerPath = "/srv/export";
  EXPECT_TRUE(SelectFolder(picker, "Alege", path, Q(dir.path()), "/default"));
  EXPECT_EQ(path, "/srv/export");
  EXPECT_EQ(picker->SeenTitle, "Alege");
  EXPECT_EQ(picker->SeenStart, Q(dir.path()));
}

TEST_F(SelectFolderTest, AMissingStartFolderStartsOneLevelUp) {
  picker->AnswerPath = "/x";
  SelectFolder(picker, "", path, Q(dir / "missing"));
  EXPECT_EQ(picker->SeenStart, Q(dir.path()));
  // One level only: the parent is passed even when it is missing too.
  SelectFolder(picker, "", path, Q(dir / "a" / "b"));
  EXPECT_EQ(picker->SeenStart, Q(dir / "a"));
  SelectFolder(picker, "", path);
  EXPECT_EQ(picker->SeenStart, "");
}

// A picker that looks at its start folder itself is given it as it is (it
// may lie on a share that never answers: nothing looks at it here).
TEST_F(SelectFolderTest, APickerThatLooksItselfIsGivenTheStartFolderAsItIs) {
  class TLookingPicker : public TStubFolderPicker {
   public:
    bool LooksAtStartFolder() const override { return true; }
  };
  auto looking = std::make_shared<TLookingPicker>();
  looking->AnswerPath = "/x";
  EXPECT_TRUE(SelectFolder(looking, "", path, Q(dir / "a" / "b")));
  EXPECT_EQ(looking->SeenStart, Q(dir / "a" / "b"));
  EXPECT_EQ(path, "/x");
}

TEST_F(SelectFolderTest, ACancelledPickGivesTheDefault) {
  EXPECT_TRUE(SelectFolder(picker, "Alege", path, Q(dir / "missing"), "/default"));
  EXPECT_EQ(path, "/default");
  EXPECT_EQ(picker->Calls, 1);
}

TEST_F(SelectFolderTest, ACancelledPickWithoutDefaultGivesNothing) {
  EXPECT_FALSE(SelectFolder(picker, "Alege", path, Q(dir.path())));
  EXPECT_EQ(path, "");
}

TEST(DateHelpers, PreviousMonthFields) {
  struct Case {
    QDate today;
    const char* month;
    const char* year;
  } cases[] = {{QDate(2025, 3, 31), "2", "2025"},
               {QDate(2025, 1, 15), "12", "2024"},
               {QDate(2024, 11, 1), "10", "2024"}};
  for (const Case& c : cases) {
    QString month = "x", year = "y";
    FillPreviousMonthEdits(c.today, &month, &year);
    EXPECT_EQ(month, c.month) << c.today.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(year, c.year);
    QString onlyYear;
    FillPreviousMonthEdits(c.today, nullptr, &onlyYear);
    EXPECT_EQ(onlyYear, c.year);
  }
}

TEST(DateHelpers, MonthYearToRange) {
  struct Case {
    const char* month;
    const char* year;
    bool ok;
    QDate first, last;
    const char* message;
  } cases[] = {
      {"2", "2024", true, QDate(2024, 2, 1), QDate(2024, 2, 29), ""},
      {"2", "2023", true, QDate(2023, 2, 1), QDate(2023, 2, 28), ""},
      {"2", "1900", true, QDate(1900, 2, 1), QDate(1900, 2, 28), ""},
      {"12", "9999", true, QDate(9999, 12, 1), QDate(9999, 12, 31), ""},
      {"04", "2025", true, QDate(2025, 4, 1), QDate(2025, 4, 30), ""},
      {"ab", "2024", false, {}, {}, "Invalid month value: ab"},
      {"", "2024", false, {}, {}, "Invalid month value: "},
      {"1.5", "x", false, {}, {}, "Invalid month value: 1.5"},
      {"3", "20x4", false, {}, {}, "Invalid year value: 20x4"},
      {"13", "20x4", false, {}, {}, "Invalid year value: 20x4"},
      {"13", "2024", false, {}, {}, "Month must be between 1 and 12."},
      {"0", "1899", false, {}, {}, "Month must be between 1 and 12."},
      {"1", "1899", false, {}, {}, "Year must be between 1900 and 9999."},
      {"1", "10000", false, {}, {}, "Year must be between 1900 and 9999."},
  };
  for (const Case& c : cases) {
    const QDate before(2000, 1, 1);
    QDate first = before, last = before;
    QString message = "stale";
    EXPECT_EQ(TryMonthYearToRange(c.month, c.year, first, last, message), c.ok)
        << c.month << "/" << c.year;
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(first, c.ok ? c.first : before);
    EXPECT_EQ(last, c.ok ? c.last : before);
  }
}

TEST(DateHelpers, YesterdayAndPreviousMonthRanges) {
  QDate start, stop;
  SetYesterdayRange(QDate(2025, 3, 1), &start, &stop);
  EXPECT_EQ(start, QDate(2025, 2, 28));
  EXPECT_EQ(stop, QDate(2025, 2, 28));
  SetYesterdayRange(QDate(2025, 1, 1), nullptr, &stop);
  EXPECT_EQ(stop, QDate(2024, 12, 31));

  SetPreviousMonthRange(QDate(2024, 3, 31), &start, &stop);
  EXPECT_EQ(start, QDate(2024, 2, 1));
  EXPECT_EQ(stop, QDate(2024, 2, 29));
  SetPreviousMonthRange(QDate(2025, 1, 10), &start, nullptr);
  EXPECT_EQ(start, QDate(2024, 12, 1));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
