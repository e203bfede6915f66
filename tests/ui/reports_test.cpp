// The reports page through its widgets, over report devices of the three
// families: the choices and their presets, the operation table, the
// refusals, the pending-Z rule on the injected clock, the first-line rule,
// the print path (lock busy, one report per click) and the display path
// (overlay texts, waiting for a held lock, cancelling on Datecs).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <future>
#include <thread>

#include "app/widgets/segmented_buttons.h"
#include "app/ui/interface_report.h"
#include "tests/ui/ui_report_device.h"
#include "tests/widgets/romanian_widget_checks.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

const QString kPendingZ =
    QStringLiteral("Casa solicită listarea unui raport Z, raportarea din memoria casei nu este posibilă.");
const QString kNotFiscalized =
    QStringLiteral("Casa nu este fiscalizată, raportarea din memoria casei nu este posibilă.");
const QString kBusy = QStringLiteral(
    "Casa de marcat este ocupată cu o altă operație (ex. sincronizare Vornak Online). Încercați din "
    "nou în câteva momente.");
const QString kObtaining = QStringLiteral("Se obține raportul din casa de marcat.");
const QString kWaiting = QStringLiteral("Se așteaptă finalizarea operației în curs cu casa de marcat...");

class ReportsTest : public ReportWindowTest {
 protected:
  void OpenReports(TForm1& AForm) {
    ClickNavigationItem(AForm, AForm.MVItemReports);
    ASSERT_EQ(AForm.ActivePage(), AForm.TabReports);
  }
  static void Click(QAbstractButton* AButton) { QTest::mouseClick(AButton, Qt::LeftButton); }
  static void Type(QLineEdit* AEdit, const QString& AText) {
    AEdit->clear();
    QTest::keyClicks(AEdit, AText);
  }
  // Dates of the date range.
  static void Dates(TForm1& AForm, QDate AStart, QDate AStop) {
    AForm.DateEditReportStart->setDate(AStart);
    AForm.DateEditReportStop->setDate(AStop);
  }
  // The display path run to its end.
  void Display(TForm1& AForm) {
    Click(AForm.ButonAfisareRaportInMemo);
    Tasks.RunAll();
    EXPECT_FALSE(AForm.FInterfaceReportRunning);
    EXPECT_FALSE(AForm.BusyRect->isVisible());
  }
  QString LastToast() const { return Toasts->Toasts.empty() ? QString() : Toasts->Toasts.back().Text; }
  QString LastToastTitle() const { return Toasts->Toasts.empty() ? QString() : Toasts->Toasts.back().Title; }
  int LastSeverity() const { return Toasts->Toasts.empty() ? -1 : Toasts->Toasts.back().Severity; }
  // The print click and the display run each answered with one toast of
  // AText at ASeverity, in that order.
  void ExpectPrintAndDisplayToasts(const QString& AText, int ASeverity) const {
    ASSERT_EQ(Toasts->Toasts.size(), 2u);
    EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Printare raport"));
    EXPECT_EQ(Toasts->Toasts[1].Title, QStringLiteral("Raport"));
    for (const auto& toast : Toasts->Toasts) {
      EXPECT_EQ(toast.Text, AText);
      EXPECT_EQ(toast.Severity, ASeverity);
    }
  }
  QStringList Reports() const {
    QStringList reports;
    for (const QString& call : Device()->Log())
      if (call.startsWith(QLatin1String("Report")) || call.startsWith(QLatin1String("PrintPayment")))
        reports << call;
    return reports;
  }
};

TEST_F(ReportsTest, CreationChoicesAndLook) {
  auto form = CreateReportForm();
  EXPECT_EQ(form->ReportsRangeType(), TReportRange::DateRange);
  EXPECT_EQ(form->ReportType(), TReportType::EJournal);
  EXPECT_FALSE(form->FZIntervalInterfaceChangedByUser);
  // Yesterday of the injected clock.
  EXPECT_EQ(form->DateEditReportStart->date(), QDate(2024, 5, 14));
  EXPECT_EQ(form->DateEditReportStop->date(), QDate(2024, 5, 14));
  EXPECT_EQ(form->DateEditReportStart->displayFormat(), QStringLiteral("dd.MM.yyyy"));
  EXPECT_EQ(form->StartZEdit->text(), QStringLiteral("1"));
  EXPECT_EQ(form->StopBonEdit->text(), QStringLiteral("1"));
  EXPECT_TRUE(form->CheckBoxInclZ->isChecked());
  EXPECT_FALSE(form->CheckBoxInclFiscale->isChecked());
  EXPECT_FALSE(form->CheckBoxInclNeFiscale->isChecked());
  EXPECT_EQ(form->BtnTipRaportInfo->toolTip(),
            QStringLiteral("Diferența dintre Jurnal electronic și Memorie fiscală"));
  EXPECT_EQ(form->ButonPrintareRaport->text(), QStringLiteral("Printeaza pe casa de marcat "));
  // The report's columns line up: every character of a report takes the
  // same width in the text's font (whatever the font tells of its pitch).
  const QFontMetricsF metrics(form->Memo1->font());
  const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
  EXPECT_GT(advance, 0);
  for (const QChar c : QStringLiteral("0123456789 .,:;-+=*/%#|_iIl1WMmwăâîșțĂÂÎȘȚ"))
    EXPECT_EQ(metrics.horizontalAdvance(c), advance) << QString(c).toStdString();
  EXPECT_TRUE(form->Memo1->isReadOnly());
  EXPECT_EQ(form->FReportRangeButtons->Selected(), form->ButonRaportDupaData);
  EXPECT_EQ(form->FReportTypeButtons->Selected(), form->ButonRaportDocumente);
  EXPECT_EQ(form->TabControlReportType->currentWidget(), form->TabDocumentsIncluded);
}

// The date range's fields: their calendars and context menus read
// Romanian.
TEST_F(ReportsTest, DateFieldsReadRomanian) {
  auto form = CreateReportForm();
  OpenReports(*form);
  for (QDateEdit* field : {form->DateEditReportStart, form->DateEditReportStop}) {
    SCOPED_TRACE(field->objectName().toStdString());
    ExpectRomanianCalendar(field);
    EXPECT_EQ(ContextMenuTexts(field), RomanianDateFieldMenu());
  }
}

TEST_F(ReportsTest, PaymentsDisableTheDisplayButPrintForDatesAndZRanges) {
  auto form = CreateReportForm();
  OpenReports(*form);
  Click(form->ButonRaportIncasari);
  EXPECT_EQ(form->ReportType(), TReportType::PaymentMethods);
  EXPECT_FALSE(form->ButonAfisareRaportInMemo->isEnabled());
  EXPECT_TRUE(form->ButonPrintareRaport->isEnabled());
  EXPECT_EQ(form->TabControlReportType->currentWidget(), form->TabShortDetailed);

  Dates(*form, QDate(2024, 5, 1), QDate(2024, 5, 10));
  Click(form->ButonPrintareRaport);
  Click(form->ButonRaportDupaZ);
  Type(form->StartZEdit, QStringLiteral("80"));
  form->Switch1->setChecked(true);
  Click(form->ButonPrintareRaport);
  EXPECT_EQ(Reports(),
            QStringList({QStringLiteral("PrintPaymentReportByDate(2024-05-01 00:00,2024-05-10 00:00,0)"),
                         QStringLiteral("PrintPaymentReportByZNum(80,87,1)")}));
  EXPECT_TRUE(Toasts->Toasts.empty());
  // Still not offered for display.
  EXPECT_FALSE(form->ButonAfisareRaportInMemo->isEnabled());
  QString error;
  EXPECT_FALSE(form->ExecuteInterfaceReport(false, error));
  EXPECT_EQ(error, QStringLiteral("PaymentMethods report suports only printing."));
}

TEST_F(ReportsTest, DocumentRangeForcesTheJournalAndDatesUndoTheFiscalReceipts) {
  auto form = CreateReportForm();
  OpenReports(*form);
  Click(form->ButonRaportCoteTVA);
  Click(form->ButonRaportDupaBon);
  EXPECT_EQ(form->ReportsRangeType(), TReportRange::FiscalReceiptRange);
  EXPECT_EQ(form->ReportType(), TReportType::EJournal);
  EXPECT_EQ(form->FReportTypeButtons->Selected(), form->ButonRaportDocumente);
  EXPECT_FALSE(form->ButonRaportCoteTVA->isEnabled());
  EXPECT_FALSE(form->ButonRaportIncasari->isEnabled());
  EXPECT_TRUE(form->CheckBoxInclFiscale->isChecked());
  EXPECT_EQ(form->TabControlReportRange->currentWidget(), form->TabReportsByBillNumber);
  // The last document's number in both fields.
  EXPECT_EQ(form->StartBonEdit->text(), QStringLiteral("1234"));
  EXPECT_EQ(form->StopBonEdit->text(), QStringLiteral("1234"));

  Click(form->ButonRaportDupaData);
  EXPECT_FALSE(form->CheckBoxInclFiscale->isChecked());
  EXPECT_TRUE(form->ButonRaportCoteTVA->isEnabled());
  EXPECT_TRUE(form->ButonRaportIncasari->isEnabled());
  EXPECT_EQ(form->TabControlReportRange->currentWidget(), form->TabReportsByDate);

  // Opening the page again applies the choices again.
  Click(form->ButonRaportDupaBon);
  form->CheckBoxInclFiscale->setChecked(false);
  ClickNavigationItem(*form, form->MVItemHome);
  OpenReports(*form);
  EXPECT_TRUE(form->CheckBoxInclFiscale->isChecked());
}

TEST_F(ReportsTest, ZPresetFillsTheLastZUntilTheUserClicksAField) {
  auto form = CreateReportForm();
  OpenReports(*form);
  Click(form->ButonRaportDupaZ);
  EXPECT_EQ(form->StartZEdit->text(), QStringLiteral("87"));
  EXPECT_EQ(form->StopZEdit->text(), QStringLiteral("87"));
  EXPECT_EQ(form->TabControlReportRange->currentWidget(), form->TabReportsByZNumber);
  EXPECT_EQ(Device()->Held().back(), true);

  // A busy lock leaves the fields as they are.
  Device()->Counters.LastZReportNumber = 90;
  Click(form->ButonRaportDupaData);
  std::promise<void> release;
  std::promise<void> taken;
  std::thread holder([&] {
    const std::lock_guard<TCashRegisterLock> hold(Lock);
    taken.set_value();
    release.get_future().wait();
  });
  taken.get_future().wait();
  Click(form->ButonRaportDupaZ);
  release.set_value();
  holder.join();
  EXPECT_EQ(form->StartZEdit->text(), QStringLiteral("87"));
  EXPECT_EQ(form->ReportsRangeType(), TReportRange::ZRange);

  // A failure: the toast and "1".
  Device()->CountersResult = TFiscalOperationResult::Fail(QStringLiteral("GetLastReceiptAndZNumber"),
                                                          QString(), QStringLiteral("Casa nu raspunde"));
  Click(form->ButonRaportDupaZ);
  EXPECT_EQ(LastToastTitle(), QStringLiteral("Raport după Z"));
  EXPECT_EQ(LastToast(), QStringLiteral("Eroare obținere ultimul număr Z emis: Casa nu raspunde"));
  EXPECT_EQ(LastSeverity(), 2);
  EXPECT_EQ(form->StartZEdit->text(), QStringLiteral("1"));
  EXPECT_EQ(form->StopZEdit->text(), QStringLiteral("1"));

  // The user's click into a field stops the preset for good.
  Device()->CountersResult = TFiscalOperationResult::Ok(QStringLiteral("GetLastReceiptAndZNumber"));
  QTest::mouseClick(form->StopZEdit, Qt::LeftButton);
  EXPECT_TRUE(form->FZIntervalInterfaceChangedByUser);
  Type(form->StopZEdit, QStringLiteral("55"));
  const int reads = Device()->Count(QStringLiteral("GetLastReceiptAndZNumber"));
  Click(form->ButonRaportDupaZ);
  EXPECT_EQ(Device()->Count(QStringLiteral("GetLastReceiptAndZNumber")), reads);
  EXPECT_EQ(form->StopZEdit->text(), QStringLiteral("55"));
}

TEST_F(ReportsTest, DocumentPresetFailuresFallBackToOne) {
  struct TCase {
    bool Fails;
    int Counter;
    const char* Toast;
  };
  for (const TCase& c : {TCase{false, 0,
                               "Eroare obținere număr ultim bon fiscal: numărul ultimului document nu s-a "
                               "putut citi din jurnalul casei."},
                         TCase{false, -3,
                               "Eroare obținere număr ultim bon fiscal: numărul ultimului document nu s-a "
                               "putut citi din jurnalul casei."},
                         TCase{true, 50, "Eroare obținere număr ultim bon fiscal: Eroare de comunicare"}}) {
    SCOPED_TRACE(c.Toast);
    Toasts->Toasts.clear();
    auto form = CreateReportForm();
    OpenReports(*form);
    Type(form->StartBonEdit, QStringLiteral("77"));
    Device()->Counters.TotalDocumentCounter = c.Counter;
    if (c.Fails)
      Device()->CountersResult = TFiscalOperationResult::Fail(
          QStringLiteral("GetLastReceiptAndZNumber"), QString(), QStringLiteral("Eroare de comunicare"));
    Click(form->ButonRaportDupaBon);
    EXPECT_EQ(LastToastTitle(), QStringLiteral("Raport după bon"));
    EXPECT_EQ(LastToast(), QString::fromUtf8(c.Toast));
    EXPECT_EQ(form->StartBonEdit->text(), QStringLiteral("1"));
    EXPECT_EQ(form->StopBonEdit->text(), QStringLiteral("1"));
    EXPECT_EQ(form->ReportsRangeType(), TReportRange::FiscalReceiptRange);
  }
}

// Every cell of the operation table reaches the device with its arguments,
// printed and, where the report has a text, displayed.
TEST_F(ReportsTest, EachCellOfTheOperationTableReachesTheDevice) {
  struct TCase {
    TReportRange Range;
    TReportType Type;
    const char* Printed;
    const char* Displayed;  // empty: print only
  };
  const TCase cases[] = {
      {TReportRange::DateRange, TReportType::PaymentMethods,
       "PrintPaymentReportByDate(2024-05-01 00:00,2024-05-10 00:00,1)", ""},
      {TReportRange::DateRange, TReportType::VatRates,
       "ReportVATByDate(2024-05-01 00:00,2024-05-10 00:00,1,1)",
       "ReportVATByDate(2024-05-01 00:00,2024-05-10 00:00,1,0)"},
      {TReportRange::DateRange, TReportType::EJournal,
       "ReportEJByDate(2024-05-01 00:00,2024-05-10 00:00,1,0,1,1)",
       "ReportEJByDate(2024-05-01 00:00,2024-05-10 00:00,1,0,1,0)"},
      {TReportRange::ZRange, TReportType::PaymentMethods, "PrintPaymentReportByZNum(80,87,1)", ""},
      {TReportRange::ZRange, TReportType::VatRates, "ReportVATByZNum(80,87,1,1)",
       "ReportVATByZNum(80,87,1,0)"},
      {TReportRange::ZRange, TReportType::EJournal, "ReportEJByZNum(80,87,1,0,1,1)",
       "ReportEJByZNum(80,87,1,0,1,0)"},
      {TReportRange::FiscalReceiptRange, TReportType::EJournal, "ReportEJByZBillNum(1200,1234,1,1,1,1)",
       "ReportEJByZBillNum(1200,1234,1,1,1,0)"},
  };
  auto form = CreateReportForm();
  OpenReports(*form);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Printed);
    Click(c.Range == TReportRange::DateRange ? form->ButonRaportDupaData
          : c.Range == TReportRange::ZRange  ? form->ButonRaportDupaZ
                                             : form->ButonRaportDupaBon);
    if (c.Range != TReportRange::FiscalReceiptRange)
      Click(c.Type == TReportType::PaymentMethods ? form->ButonRaportIncasari
            : c.Type == TReportType::VatRates     ? form->ButonRaportCoteTVA
                                                  : form->ButonRaportDocumente);
    Dates(*form, QDate(2024, 5, 1), QDate(2024, 5, 10));
    Type(form->StartZEdit, QStringLiteral("80"));
    Type(form->StartBonEdit, QStringLiteral("1200"));
    form->Switch1->setChecked(true);
    form->CheckBoxInclNeFiscale->setChecked(true);
    const int before = Device()->Log().size();
    Click(form->ButonPrintareRaport);
    QStringList calls = Device()->Log().mid(before);
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.back(), QString::fromLatin1(c.Printed));
    EXPECT_TRUE(Device()->Held().back());
    EXPECT_EQ(form->Memo1->toPlainText(),
              c.Type == TReportType::PaymentMethods ? QString() : QStringLiteral("RAPORT\nlinia 2\n"));
    if (*c.Displayed) {
      form->Memo1->clear();
      const int shown = Device()->Log().size();
      Display(*form);
      calls = Device()->Log().mid(shown);
      ASSERT_FALSE(calls.isEmpty());
      EXPECT_EQ(calls.back(), QString::fromLatin1(c.Displayed));
      EXPECT_TRUE(Device()->Held().back());
      EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("RAPORT\nlinia 2\n"));
    }
  }
  EXPECT_TRUE(Toasts->Toasts.empty());
}

TEST_F(ReportsTest, RefusedRangesNeverReachTheDevice) {
  struct TCase {
    TReportRange Range;
    const char* First;
    const char* Last;
    const char* Error;
  };
  auto form = CreateReportForm();
  OpenReports(*form);
  for (const TCase& c :
       {TCase{TReportRange::ZRange, "12", "x", "Număr incorect ultimul nr. Z"},
        TCase{TReportRange::ZRange, "", "12", "Număr incorect primul nr. Z"},
        TCase{TReportRange::FiscalReceiptRange, "1.5", "9", "Număr incorect primul nr. Bon fiscal"},
        TCase{TReportRange::FiscalReceiptRange, "4", "9x", "Număr incorect ultimul nr. Bon fiscal"},
        TCase{TReportRange::DateRange, "10.05", "09.05",
              "Data start trebuie să fie mai mică decât data stop"}}) {
    SCOPED_TRACE(c.Error);
    Click(c.Range == TReportRange::DateRange ? form->ButonRaportDupaData
          : c.Range == TReportRange::ZRange  ? form->ButonRaportDupaZ
                                             : form->ButonRaportDupaBon);
    if (c.Range == TReportRange::DateRange) {
      Dates(*form, QDate(2024, 5, 10), QDate(2024, 5, 9));
    } else {
      QLineEdit* first = c.Range == TReportRange::ZRange ? form->StartZEdit : form->StartBonEdit;
      QLineEdit* last = c.Range == TReportRange::ZRange ? form->StopZEdit : form->StopBonEdit;
      Type(first, QString::fromLatin1(c.First));
      Type(last, QString::fromLatin1(c.Last));
    }
    Display(*form);
    EXPECT_EQ(LastToastTitle(), QStringLiteral("Raport"));
    EXPECT_EQ(LastToast(), QString::fromUtf8(c.Error));
    EXPECT_EQ(LastSeverity(), 2);
    Click(form->ButonPrintareRaport);
    EXPECT_EQ(LastToastTitle(), QStringLiteral("Printare raport"));
    EXPECT_EQ(LastToast(), QString::fromUtf8(c.Error));
  }
  EXPECT_TRUE(Reports().isEmpty());
}

TEST_F(ReportsTest, RunningARequestChecksItBeforeTheDevice) {
  TReportFakeDevice device(TFiscalDeviceKind::fdkCeldra);
  TInterfaceReportRequest request;
  request.RangeType = TReportRange::FiscalReceiptRange;
  request.StartBonText = QStringLiteral(" 7 ");
  request.StopBonText = QStringLiteral("9");
  QString text = QStringLiteral("old");
  for (TReportType type : {TReportType::VatRates, TReportType::PaymentMethods}) {
    request.ReportType = type;
    const TFiscalOperationResult r = RunInterfaceReport(device, request, true, text);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.ErrorMessage,
              QStringLiteral("Doar rapoarte tip Document sunt suportate cu interval de număr bon fiscal"));
    EXPECT_TRUE(text.isEmpty());
  }
  request.ReportType = TReportType::EJournal;
  EXPECT_TRUE(RunInterfaceReport(device, request, false, text).Success);
  EXPECT_EQ(device.Log(), QStringList({QStringLiteral("ReportEJByZBillNum(7,9,0,0,0,0)")}));
  EXPECT_EQ(text, QStringLiteral("RAPORT\nlinia 2\n"));
  // A device failure comes back as it is.
  device.ReportResult = TFiscalOperationResult::Fail(QStringLiteral("R"), QStringLiteral("-112006"),
                                                     QStringLiteral("Lipsa hartie"));
  const TFiscalOperationResult failed = RunInterfaceReport(device, request, true, text);
  EXPECT_EQ(failed.ErrorCode, QStringLiteral("-112006"));
  EXPECT_EQ(failed.ErrorMessage, QStringLiteral("Lipsa hartie"));
}

// Celdra asks for a pending Z only for a date range ending within 48 hours
// of now; the other families never ask.
TEST_F(ReportsTest, PendingZRefusesRecentCeldraReports) {
  struct TCase {
    const char* Family;
    QDate Stop;
    bool Asked;
  };
  for (const TCase& c :
       {TCase{"Celdra", QDate(2024, 5, 15), true}, TCase{"Celdra", QDate(2024, 5, 14), true},
        TCase{"Celdra", QDate(2024, 5, 12), false}, TCase{"Datecs", QDate(2024, 5, 15), false},
        TCase{"Daisy", QDate(2024, 5, 15), false}}) {
    SCOPED_TRACE(std::string(c.Family) + " " + c.Stop.toString().toStdString());
    Toasts->Toasts.clear();
    auto form = CreateReportForm(QString::fromLatin1(c.Family));
    OpenReports(*form);
    Device()->ZNeeded = true;
    Dates(*form, QDate(2024, 5, 1), c.Stop);
    Click(form->ButonPrintareRaport);
    Display(*form);
    EXPECT_EQ(Device()->Count(QStringLiteral("IsZReportNeeded")), c.Asked ? 2 : 0);
    if (c.Asked) {
      ASSERT_NO_FATAL_FAILURE(ExpectPrintAndDisplayToasts(kPendingZ, 1));
      EXPECT_TRUE(Reports().isEmpty());
    } else {
      EXPECT_TRUE(Toasts->Toasts.empty());
      EXPECT_EQ(Reports().size(), 2);
    }
  }
  // A range of a z-less day is reported.
  auto form = CreateReportForm();
  OpenReports(*form);
  Device()->ZNeeded = false;
  Dates(*form, QDate(2024, 5, 15), QDate(2024, 5, 15));
  Click(form->ButonPrintareRaport);
  EXPECT_EQ(Reports().size(), 1);
}

TEST_F(ReportsTest, NotFiscalisedDevicesAndDeviceFailures) {
  auto form = CreateReportForm();
  OpenReports(*form);
  Device()->Fiscalized = false;
  Click(form->ButonPrintareRaport);
  Display(*form);
  ASSERT_NO_FATAL_FAILURE(ExpectPrintAndDisplayToasts(kNotFiscalized, 1));
  EXPECT_TRUE(Reports().isEmpty());
  // The lock is free again after each path.
  ASSERT_TRUE(Lock.TryAcquire());
  Lock.Release();

  Toasts->Toasts.clear();
  Device()->Fiscalized = true;
  Device()->ReportResult =
      TFiscalOperationResult::Fail(QStringLiteral("R"), QString(), QStringLiteral("Eroare citire jurnal"));
  Click(form->ButonPrintareRaport);
  Display(*form);
  ASSERT_NO_FATAL_FAILURE(ExpectPrintAndDisplayToasts(QStringLiteral("Eroare citire jurnal"), 2));
  EXPECT_TRUE(form->ButonAfisareRaportInMemo->isEnabled());
  EXPECT_TRUE(form->ButonPrintareRaport->isEnabled());
}

TEST_F(ReportsTest, FirstLineRuleOfCeldra) {
  const QString line50(50, QLatin1Char('='));
  const QString line51(51, QLatin1Char('='));
  struct TCase {
    const char* Family;
    QString Text;
    QString Shown;
  };
  for (const TCase& c :
       {TCase{"Celdra", line51 + QStringLiteral("\r\nZ 12\r\n"), QStringLiteral("Z 12\n")},
        TCase{"Celdra", line50 + QStringLiteral("\r\nZ 12"), line50 + QStringLiteral("\nZ 12")},
        TCase{"Celdra", line51, QString()},
        TCase{"Datecs", line51 + QStringLiteral("\nZ 12"), line51 + QStringLiteral("\nZ 12")}}) {
    SCOPED_TRACE(c.Text.toStdString());
    auto form = CreateReportForm(QString::fromLatin1(c.Family));
    OpenReports(*form);
    Device()->ReportText = c.Text;
    Display(*form);
    EXPECT_EQ(form->Memo1->toPlainText(), c.Shown);
  }
}

TEST_F(ReportsTest, ASecondClickWhileAReportPrintsPrintsNothing) {
  auto form = CreateReportForm();
  OpenReports(*form);
  Dates(*form, QDate(2024, 5, 1), QDate(2024, 5, 2));
  QPushButton* print = form->ButonPrintareRaport;
  bool disabledWhilePrinting = true;
  Device()->During = [&] {
    disabledWhilePrinting = !print->isEnabled() && form->ReportPrinting();
    // The operator clicks again; the window handles it after the device.
    const QPointF at(print->rect().center());
    QCoreApplication::postEvent(print, new QMouseEvent(QEvent::MouseButtonPress, at, print->mapToGlobal(at),
                                                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(print, new QMouseEvent(QEvent::MouseButtonRelease, at, print->mapToGlobal(at),
                                                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  };
  Click(print);
  Device()->During = nullptr;
  QCoreApplication::processEvents();
  EXPECT_TRUE(disabledWhilePrinting);
  EXPECT_EQ(Reports().size(), 1);
  EXPECT_TRUE(print->isEnabled());
  EXPECT_FALSE(form->ReportPrinting());
  // A later click prints again.
  Click(print);
  EXPECT_EQ(Reports().size(), 2);
}

TEST_F(ReportsTest, AnErrorRaisedWhilePrintingIsNotCalledAFailure) {
  auto form = CreateReportForm();
  OpenReports(*form);
  Dates(*form, QDate(2024, 5, 1), QDate(2024, 5, 2));
  Device()->Raise = true;
  Click(form->ButonPrintareRaport);
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_TRUE(Toasts->Toasts[0].Text.startsWith(QStringLiteral("Legatura s-a intrerupt\r\nNu se știe dacă")))
      << Toasts->Toasts[0].Text.toStdString();
  EXPECT_EQ(Reports().size(), 1);
  ASSERT_TRUE(Lock.TryAcquire());
  Lock.Release();
}

TEST_F(ReportsTest, NoDeviceOnTheDisplayPath) {
  RefuseDevices = true;
  auto form = std::make_unique<TForm1>(ReportServices());
  form->show();
  // No connection: the page is reached by code.
  form->MainTabControl->setCurrentWidget(form->TabReports);
  Click(form->ButonAfisareRaportInMemo);
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_EQ(LastToastTitle(), QStringLiteral("Raport"));
  EXPECT_EQ(LastToast(), QStringLiteral("Dispozitiv fiscal neinițializat."));
  EXPECT_FALSE(form->FInterfaceReportRunning);
  EXPECT_FALSE(form->BusyRect->isVisible());
  EXPECT_EQ(Tasks.Pending(), 0u);
}

// Another thread holds the device lock: printing is refused at once; the
// display waits with its text and finishes after the release.
TEST_F(ReportsTest, HeldLockRefusesPrintingAndDelaysTheDisplay) {
  auto form = CreateReportForm();
  OpenReports(*form);
  Dates(*form, QDate(2024, 5, 1), QDate(2024, 5, 2));
  std::promise<void> release;
  std::promise<void> taken;
  std::thread holder([&, done = release.get_future()] {
    Lock.Acquire();
    taken.set_value();
    done.wait();
    Lock.Release();
  });
  taken.get_future().wait();

  Click(form->ButonPrintareRaport);
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_EQ(LastToastTitle(), QStringLiteral("Printare raport"));
  EXPECT_EQ(LastToast(), kBusy);
  EXPECT_EQ(LastSeverity(), 1);
  EXPECT_TRUE(form->ButonPrintareRaport->isEnabled());

  Click(form->ButonAfisareRaportInMemo);
  EXPECT_TRUE(form->BusyRect->isVisible());
  EXPECT_EQ(form->BusyLabel->text(), kObtaining);
  EXPECT_FALSE(form->BusyCancel->isVisible());
  EXPECT_TRUE(form->FInterfaceReportRunning);
  EXPECT_FALSE(form->ButonAfisareRaportInMemo->isEnabled());
  // While a report reads, the window counts it as background work.
  EXPECT_TRUE(form->DeviceBusyWithBackgroundWork());
  ASSERT_EQ(Tasks.Pending(), 1u);
  std::thread task([&] { Tasks.RunOne(); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->BusyLabel->text() == kWaiting; }, 20000));
  EXPECT_TRUE(form->FInterfaceReportRunning);
  EXPECT_TRUE(Reports().isEmpty());
  release.set_value();
  holder.join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->FInterfaceReportRunning; }, 20000));
  task.join();
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->BusyRect->isVisible());
  EXPECT_TRUE(form->ButonAfisareRaportInMemo->isEnabled());
  EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("RAPORT\nlinia 2\n"));
  EXPECT_EQ(Reports().size(), 1);
  EXPECT_EQ(Toasts->Toasts.size(), 1u);
}

TEST_F(ReportsTest, DatecsDisplayCancelledEndsQuietly) {
  auto form = CreateReportForm(QStringLiteral("Datecs"));
  OpenReports(*form);
  auto* device = dynamic_cast<TCancellableReportDevice*>(Device().get());
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(form->ButonRaportIncasari->isHidden());
  Click(form->ButonAfisareRaportInMemo);
  EXPECT_EQ(device->Resets, 1);
  EXPECT_TRUE(form->BusyRect->isVisible());
  EXPECT_EQ(form->BusyLabel->text(), kObtaining);
  ASSERT_TRUE(form->BusyCancel->isVisible());
  EXPECT_TRUE(form->BusyCancel->isEnabled());
  Click(form->BusyCancel);
  EXPECT_TRUE(device->CancelRequested());
  EXPECT_FALSE(form->BusyCancel->isEnabled());
  EXPECT_EQ(form->BusyLabel->text(), QStringLiteral("Se anulează operația..."));
  Tasks.RunAll();
  EXPECT_EQ(device->Resets, 2);
  EXPECT_FALSE(device->CancelRequested());
  EXPECT_FALSE(form->BusyRect->isVisible());
  EXPECT_TRUE(form->ButonAfisareRaportInMemo->isEnabled());
  EXPECT_FALSE(form->FInterfaceReportRunning);
  EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(Toasts->Toasts.empty());

  // Without the capability the cancel button does nothing.
  auto celdra = CreateReportForm();
  Click(celdra->ButonAfisareRaportInMemo);
  EXPECT_FALSE(celdra->BusyCancel->isVisible());
  celdra->BusyCancelClick();
  EXPECT_EQ(celdra->BusyLabel->text(), kObtaining);
  Tasks.RunAll();
}

TEST_F(ReportsTest, PaymentChoiceFollowsTheFamily) {
  auto form = CreateReportForm();
  OpenReports(*form);
  EXPECT_FALSE(form->ButonRaportIncasari->isHidden());
  Click(form->ButonRaportIncasari);
  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Daisy"));
  form->UpdateNavigationItems();
  EXPECT_TRUE(form->ButonRaportIncasari->isHidden());
  EXPECT_EQ(form->ReportType(), TReportType::EJournal);
  EXPECT_TRUE(form->ButonAfisareRaportInMemo->isEnabled());
  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Celdra"));
  form->UpdateNavigationItems();
  EXPECT_FALSE(form->ButonRaportIncasari->isHidden());
  EXPECT_EQ(form->ReportType(), TReportType::EJournal);
}

TEST_F(ReportsTest, ReportKindsAreExplainedWordForWord) {
  auto form = CreateReportForm();
  OpenReports(*form);
  Click(form->BtnTipRaportInfo);
  ASSERT_EQ(Informs.size(), 1u);
  EXPECT_EQ(Informs[0].Title, QStringLiteral("Jurnal electronic sau Memorie fiscală?"));
  EXPECT_EQ(Informs[0].FontSize, 15);
  EXPECT_EQ(Informs[0].Text,
            QStringLiteral(
                "JURNAL ELECTRONIC\r\n"
                "Copia a ceea ce a tipărit casa de marcat: bonurile și rapoartele Z, rând cu rând, exact "
                "cum au ieșit pe hârtie.\r\n"
                "Folosiți-l când aveți nevoie de copia unui bon sau a unui raport Z.\r\n"
                "Pentru o perioadă lungă raportul este mare și durează mult.\r\n"
                "\r\n"
                "MEMORIE FISCALĂ\r\n"
                "Doar totalurile fiecărei zile (fiecărui raport Z): vânzările și TVA-ul pe fiecare cotă. "
                "Fără bonuri.\r\n"
                "Folosiți-l pentru totalurile pe o perioadă (de exemplu pentru contabilitate).\r\n"
                "Raportul este scurt și rapid."));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
