// Pictures to look at, not compared: the reports page on each range page,
// a report read into the text area, the display overlay with its cancel
// button, and both forms of the cash dialog. Under xvfb-run with
// QT_QPA_PLATFORM=xcb they show real windows.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/ui/u_numeric_vizual_input_form.h"
#include "tests/ui/ui_report_device.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

const char kSampleReport[] =
    "           MAGAZIN SRL\n"
    "      STR. MORII NR. 12, BRASOV\n"
    "          CIF: RO12345678\n"
    "----------------------------------------\n"
    "BON FISCAL                     NR. 0041\n"
    "PAINE ALBA           2 x 4.50      9.00 A\n"
    "LAPTE 1L             1 x 7.20      7.20 B\n"
    "CAFEA MACINATA       1 x 24.90    24.90 A\n"
    "----------------------------------------\n"
    "TOTAL                             41.10\n"
    "NUMERAR                           50.00\n"
    "REST                               8.90\n"
    "TVA A 19%                          5.27\n"
    "TVA B 9%                           0.59\n"
    "14.05.2024 18:42          ID BF: 0041\n"
    "----------------------------------------\n"
    "RAPORT Z                       NR. 0087\n"
    "TOTAL VANZARI                   1834.60\n"
    "NUMERAR                         1402.10\n"
    "CARD                             432.50\n"
    "NR. BONURI FISCALE                   41\n"
    "14.05.2024 22:03\n";

class ReportsScreenshot : public ReportWindowTest {
 protected:
  void Show(TForm1& AForm) {
    ClickNavigationItem(AForm, AForm.MVItemReports);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&AForm));
    QTest::qWait(50);
  }
};

TEST_F(ReportsScreenshot, ReportsPageOnEachRangePage) {
  auto form = CreateReportForm();
  Show(*form);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "reports-by-date")));
  QTest::mouseClick(form->ButonRaportCoteTVA, Qt::LeftButton);
  QTest::mouseClick(form->ButonRaportDupaZ, Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "reports-by-z")));
  QTest::mouseClick(form->ButonRaportDupaBon, Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "reports-by-document")));
}

TEST_F(ReportsScreenshot, AReportInTheTextArea) {
  auto form = CreateReportForm();
  Show(*form);
  Device()->ReportText = QString::fromLatin1(kSampleReport);
  QTest::mouseClick(form->ButonAfisareRaportInMemo, Qt::LeftButton);
  Tasks.RunAll();
  QTest::qWait(50);
  EXPECT_FALSE(form->Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "reports-text")));
}

TEST_F(ReportsScreenshot, DatecsReadUnderTheOverlay) {
  auto form = CreateReportForm(QStringLiteral("Datecs"));
  Show(*form);
  QTest::mouseClick(form->ButonAfisareRaportInMemo, Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_TRUE(form->BusyCancel->isVisible());
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "reports-overlay-datecs")));
  Tasks.RunAll();
}

TEST_F(ReportsScreenshot, CashDialogBothForms) {
  TCashDialogServices services;
  services.DeviceLock = &Lock;
  services.RunThread = [this](std::function<void()> AWork) { Tasks.Add(std::move(AWork)); };
  TF_Numeric_input_form dialog(services);
  auto device = std::make_shared<TReportFakeDevice>(TFiscalDeviceKind::fdkCeldra);
  for (auto [operation, name, keys] :
       {std::tuple{coDeposit, "cash-deposit", "150.5"}, std::tuple{coWithdraw, "cash-withdraw", "75"}}) {
    dialog.SetOperationKind(operation);
    dialog.SetFiscalDevice(device);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    Tasks.RunAll();
    for (const char* key = keys; *key; ++key)
      QTest::mouseClick(dialog.Key(QString(QLatin1Char(*key))), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(&dialog, name)));
    dialog.hide();
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
