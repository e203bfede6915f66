#include "app/foundation/fiscal_qr_statistics.h"

#include <gtest/gtest.h>

#include "app/foundation/u_settings.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Q;

class QrStatistics : public ::testing::Test {
 protected:
  QString Value(const char* key) const { return store.GetSetting(QString::fromLatin1(key)); }

  testsupport::TempDir dir;
  TSettingsStore store{Q(dir.path())};
};

TEST_F(QrStatistics, EachDifferenceCountsInItsSetting) {
  // The differences in order, and the four counters after each one:
  // QrCount, QrDelta1s, QrDelta2s, QrDeltaMore2s ("" never written).
  struct Row {
    int seconds;
    const char* count;
    const char* one;
    const char* two;
    const char* more;
  } rows[] = {
      {0, "1", "", "", ""},   {1, "2", "1", "", ""},   {-1, "3", "2", "", ""},
      {2, "4", "2", "1", ""}, {-5, "5", "2", "1", "1"}, {5, "6", "2", "1", "2"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.seconds);
    RecordQrDelta(store, r.seconds);
    EXPECT_EQ(Value("QrCount"), QString::fromLatin1(r.count));
    EXPECT_EQ(Value("QrDelta1s"), QString::fromLatin1(r.one));
    EXPECT_EQ(Value("QrDelta2s"), QString::fromLatin1(r.two));
    EXPECT_EQ(Value("QrDeltaMore2s"), QString::fromLatin1(r.more));
  }
}

TEST_F(QrStatistics, ValueThatIsNotANumberStartsAgain) {
  store.SetSetting(QStringLiteral("QrCount"), QStringLiteral(" 41 "));
  store.SetSetting(QStringLiteral("QrDelta2s"), QStringLiteral("x"));
  RecordQrDelta(store, 2);
  EXPECT_EQ(Value("QrCount"), QStringLiteral("42"));
  EXPECT_EQ(Value("QrDelta2s"), QStringLiteral("1"));
  // Stored in the file, read back by a fresh store.
  TSettingsStore again(Q(dir.path()));
  ASSERT_TRUE(again.LoadSettings());
  EXPECT_EQ(again.GetSetting(QStringLiteral("QrCount")), QStringLiteral("42"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
