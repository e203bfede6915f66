// A plain file where an answer folder must be ("BonOK" in the scan folder,
// "Raspuns" beside it): the main page says under "Stare driver" that
// nothing is taken, which file is in the way and that the way out is to
// remove or rename it, whole in the box; the history says the same once.
// A picture of each: "main-intake-file-in-<folder>-<platform>.png".
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <string>

#include "app/foundation/u_settings.h"
#include "app/widgets/elided_wrap_label.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;

QString Q(const fs::path& APath) { return QString::fromStdString(APath.string()); }

class AnswerFolderInTheWayTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    ConfigureConnection(true);
  }
  // The history's lines that have AText.
  static int HistoryLinesWith(TForm1& AForm, const QString& AText) {
    int n = 0;
    for (int row = 0; row < AForm.ListBoxMainLog->count(); ++row) {
      const auto* label = AForm.ListBoxMainLog->itemWidget(AForm.ListBoxMainLog->item(row))
                              ->findChild<QLabel*>(QStringLiteral("HistoryMessage"));
      n += label && label->text().contains(AText) ? 1 : 0;
    }
    return n;
  }
  testsupport::TempDir Shop;
};

TEST_F(AnswerFolderInTheWayTest, AFileInAnAnswerFoldersPlaceIsNamedWithTheWayOutToRemoveIt) {
  const fs::path scan = Shop.path() / "casa1";
  fs::create_directories(scan);
  SetSetting(QStringLiteral("ScanFolder"), Q(scan));
  const struct {
    const char* Name;
    fs::path Place;
  } places[] = {{"bonok", scan / "BonOK"}, {"raspuns", Shop.path() / "Raspuns"}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.Name);
    // Made as a folder by an earlier receipt: a file takes its place.
    fs::remove_all(place.Place);
    testsupport::WriteFileBytes(place.Place, "nu este un folder");
    testsupport::WriteFileBytes(scan / "a.txt", "S^Paine^100^1\r\n");
    auto form = CreateShownForm();
    Tasks.RunAll();
    QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
    ASSERT_TRUE(form->GetDriverStarted());
    const QString file = Q(place.Place);
    const QString inTheWay = QStringLiteral("în locul folderului ") + file + QStringLiteral(" se află un fișier");
    ASSERT_TRUE(PumpUntil([&] {
      return !form->RectIntakeState->isHidden() && form->LabelIntakeState->text().contains(inTheWay);
    })) << form->LabelIntakeState->text().toStdString();
    EXPECT_EQ(form->LabelIntakeStateTitle->text(), QStringLiteral("Bonurile nu se preiau"));
    EXPECT_EQ(form->LabelIntakeWaiting->text(), QStringLiteral("1 fișier așteaptă"));
    const QString wayOut = QStringLiteral("Ce este de făcut: Ștergeți fișierul ") + file +
                           QStringLiteral(" sau redenumiți-l");
    EXPECT_TRUE(form->LabelIntakeToDo->text().startsWith(wayOut)) << form->LabelIntakeToDo->text().toStdString();
    EXPECT_FALSE(form->LabelIntakeToDo->text().contains(QStringLiteral("drept")));
    // Whole in the box, not only in a tooltip.
    EXPECT_FALSE(form->LabelIntakeToDo->isHidden());
    EXPECT_FALSE(form->LabelIntakeState->IsElided());
    EXPECT_FALSE(form->LabelIntakeToDo->IsElided());
    EXPECT_LE(form->LabelIntakeToDo->geometry().bottom(), form->RectIntakeState->height());
    EXPECT_GT(form->LayoutQuickOperations->geometry().top(), form->RectIntakeState->geometry().bottom());
    // The history: once, with the way out.
    ASSERT_TRUE(PumpUntil([&] { return HistoryLinesWith(*form, wayOut) == 1; }));
    EXPECT_EQ(HistoryLinesWith(*form, inTheWay), 1);
    SaveScreenshot(form.get(), std::string("main-intake-file-in-") + place.Name);

    // Taken away: the receipt is printed, the box goes.
    fs::remove(place.Place);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(scan / "BonOK" / "a.txt"); }));
    ASSERT_TRUE(PumpUntil([&] { return form->RectIntakeState->isHidden(); }));
    TFolderScanThread* thread = form->ScanThread;
    QTest::mouseClick(form->ButtonStartStopDriver, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return form->ScanThread != thread; }));
    fs::remove_all(scan / "BonOK");
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
