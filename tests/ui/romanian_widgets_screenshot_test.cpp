// Pictures to look at, not compared: Qt's own parts of the program's
// windows in Romanian — the calendar pop-ups of the reports page and of the
// export window, a date field's context menu, and the logo editor's
// picture dialog. The whole screen is taken, pop-ups with it; under
// xvfb-run with QT_QPA_PLATFORM=xcb they show real windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include <fcntl.h>
#include <sys/stat.h>

#include "app/services/tax_export/ui/u_form_export_xml.h"
#include "app/ui/u_form_logo.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_report_device.h"
#include "tests/widgets/romanian_widget_checks.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

std::filesystem::path SaveScreen(const std::string& AName) {
  std::filesystem::create_directories(ScreenshotFolder());
  const auto file = ScreenshotFolder() / (AName + "-" + QGuiApplication::platformName().toStdString() + ".png");
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  EXPECT_FALSE(screen.isNull());
  EXPECT_TRUE(screen.save(QString::fromStdString(file.string()), "PNG")) << file;
  return file;
}

// Opens the field's calendar as a click on its arrow does, takes the
// screen, and closes the calendar again.
void ShootCalendar(QDateEdit* AField, const std::string& AName) {
  AField->setDate(QDate(2026, 12, 16));
  QTest::mouseClick(AField, Qt::LeftButton, {}, QPoint(AField->width() - 8, AField->height() / 2));
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
  QTest::qWait(100);
  EXPECT_TRUE(std::filesystem::exists(SaveScreen(AName)));
  popup->close();
}

// Opens the field's context menu, takes the screen, and closes it.
void ShootContextMenu(QDateEdit* AField, const std::string& AName) {
  bool shot = false;
  WhenMenuShown([&](QMenu* AMenu) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(AMenu));
    QTest::qWait(100);
    shot = std::filesystem::exists(SaveScreen(AName));
    AMenu->close();
  });
  AField->setFocus();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10), AField->mapToGlobal(QPoint(20, 10)));
  QApplication::sendEvent(AField, &event);
  EXPECT_TRUE(shot);
}

class RomanianWidgetsScreenshot : public ReportWindowTest {};

TEST_F(RomanianWidgetsScreenshot, ReportsPageCalendarAndMenu) {
  auto form = CreateReportForm();
  ClickNavigationItem(*form, form->MVItemReports);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  ShootCalendar(form->DateEditReportStart, "ro-reports-calendar");
  ShootContextMenu(form->DateEditReportStop, "ro-reports-date-menu");
}

TEST_F(RomanianWidgetsScreenshot, ExportWindowCalendar) {
  TF_XML_Export::TServices services;
  services.Now = [] { return QDateTime(QDate(2026, 12, 16), QTime(10, 0)); };
  services.StartReceiptProcessor = [](IReceiptProcessor::TProcessingCallback) { return true; };
  TF_XML_Export window(nullptr, services);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.ButonRaportDupaDataClick();
  QTest::qWait(50);
  ShootCalendar(window.DateEditReportStart, "ro-export-calendar");
  window.hide();
}

TEST_F(RomanianWidgetsScreenshot, LogoPictureDialog) {
  testsupport::TempDir folder;
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(QDateTime(QDate(2026, 12, 16), QTime(10, 5)).toSecsSinceEpoch()), 0}};
  for (const char* name : {"sigla.png", "sigla-veche.jpg"}) {
    const auto path = folder.path() / name;
    ASSERT_TRUE(QImage(120, 40, QImage::Format_RGB32).save(QString::fromStdString(path.string())));
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  bool shot = false;
  std::function<void()> whenShown = [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return QTimer::singleShot(20, whenShown);
    dialog->setDirectory(QString::fromStdString(folder.path().string()));
    dialog->setViewMode(QFileDialog::Detail);
    QTreeView* tree = dialog->findChild<QTreeView*>();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      const QModelIndex root = tree->rootIndex();
      return tree->model()->rowCount(root) == 2 &&
             !tree->model()->index(0, 2, root).data().toString().isEmpty();
    }, 30000));
    dialog->resize(760, 460);
    // Wide enough to read every column whole.
    tree->header()->resizeSections(QHeaderView::ResizeToContents);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTest::qWait(200);
    shot = std::filesystem::exists(SaveScreen("ro-logo-dialog"));
    dialog->reject();
  };
  QTimer::singleShot(20, whenShown);
  TF_Logo logo;
  logo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&logo));
  logo.ChooseImage();
  EXPECT_TRUE(shot);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
