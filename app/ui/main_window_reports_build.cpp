// The reports page's controls, the quick operations' wiring and the report
// choices the window starts with.
#include <QCheckBox>
#include <QDateEdit>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <initializer_list>

#include "app/foundation/utils_ex.h"
#include "app/widgets/romanian_widgets.h"
#include "app/widgets/segmented_buttons.h"
#include "app/widgets/vornak_palette.h"
#include "app/ui/main_window.h"

namespace {

QLabel* NewCaption(QWidget* AParent, const QString& AText, const QRect& AGeometry) {
  auto* label = new QLabel(AText, AParent);
  label->setGeometry(AGeometry);
  label->setProperty("reportCaption", true);
  return label;
}

// Runs an action when the watched widget is pressed with the mouse: the
// click into a Z-number field.
class TPressFilter final : public QObject {
 public:
  TPressFilter(QObject* AParent, std::function<void()> AOnPress)
      : QObject(AParent), FOnPress(std::move(AOnPress)) {}

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::MouseButtonPress) FOnPress();
    return QObject::eventFilter(AWatched, AEvent);
  }

 private:
  std::function<void()> FOnPress;
};

// Geometry of the page: the choices in a column at the left, the report's
// text beside them.
constexpr int kLeft = 16;
constexpr int kColumnWidth = 360;
constexpr int kFieldGap = 16;
constexpr int kFieldWidth = (kColumnWidth - kFieldGap) / 2;
constexpr int kSegmentHeight = 36;

}  // namespace

void TForm1::BuildReportsPage() {
  QWidget* page = TabReports;
  page->setStyleSheet(
      QStringLiteral(
          "QLabel[reportCaption=\"true\"] { color: #6B6B6B; font-size: 12px; }"
          " #LabelReportsTitle { font-size: 16px; font-weight: bold; color: #333333; }"
          " QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 0 8px;"
          " background: white; font-size: 14px; }"
          " QLineEdit:focus { border: 1px solid %2; }"
          " QDateEdit { font-size: 14px; }"
          " #ButonRaportDupaData, #ButonRaportDupaZ, #ButonRaportDupaBon, #ButonRaportDocumente,"
          " #ButonRaportCoteTVA, #ButonRaportIncasari { padding: 0 2px; font-size: 13px; }"
          " #Memo1 { background: white; border: 1px solid %1; border-radius: 6px; }"
          " #BtnTipRaportInfo { border-radius: 14px; padding: 0; font-weight: bold; color: %2; }"
          " #ButonPrintareRaport, #ButonAfisareRaportInMemo { font-size: 14px; font-weight: bold; }"
          " #Switch1::indicator { width: 40px; height: 20px; border-radius: 10px; background: #C8C8C8; }"
          " #Switch1::indicator:checked { background: %2; }")
          .arg(PaletteCss(kColorLines), PaletteCss(kColorGreen)));

  auto* title =
      Named(new QLabel(QStringLiteral("Rapoarte din memoria casei de marcat"), page), "LabelReportsTitle");
  title->setGeometry(kLeft, 10, 600, 30);

  // The range kind.
  NewCaption(page, QStringLiteral("Interval"), QRect(kLeft, 46, kColumnWidth, 18));
  const int segment = kColumnWidth / 3;
  int y = 66;
  ButonRaportDupaData = Named(new QPushButton(QStringLiteral("După dată"), page), "ButonRaportDupaData");
  ButonRaportDupaZ = Named(new QPushButton(QStringLiteral("După număr Z"), page), "ButonRaportDupaZ");
  ButonRaportDupaBon = Named(new QPushButton(QStringLiteral("După număr doc."), page), "ButonRaportDupaBon");
  // A segmented row: its buttons side by side across the column at AY.
  const auto placeSegments = [segment](std::initializer_list<QPushButton*> AButtons, int AY) {
    int x = kLeft;
    for (QPushButton* button : AButtons) {
      button->setGeometry(x, AY, segment, kSegmentHeight);
      button->setCursor(Qt::PointingHandCursor);
      x += segment;
    }
  };
  placeSegments({ButonRaportDupaData, ButonRaportDupaZ, ButonRaportDupaBon}, y);

  // The range inputs.
  y += kSegmentHeight + 10;
  TabControlReportRange = Named(new QStackedWidget(page), "TabControlReportRange");
  TabControlReportRange->setGeometry(kLeft, y, kColumnWidth, 56);
  TabReportsByDate = NewPage(TabControlReportRange, "TabReportsByDate");
  TabReportsByZNumber = NewPage(TabControlReportRange, "TabReportsByZNumber");
  TabReportsByBillNumber = NewPage(TabControlReportRange, "TabReportsByBillNumber");
  const auto pair = [](QWidget* APage, const QString& AFirst, QWidget* AFirstEdit, const QString& ASecond,
                       QWidget* ASecondEdit) {
    NewCaption(APage, AFirst, QRect(0, 0, kFieldWidth, 18));
    AFirstEdit->setGeometry(0, 20, kFieldWidth, 34);
    NewCaption(APage, ASecond, QRect(kFieldWidth + kFieldGap, 0, kFieldWidth, 18));
    ASecondEdit->setGeometry(kFieldWidth + kFieldGap, 20, kFieldWidth, 34);
  };
  DateEditReportStart = Named(NewDateField(TabReportsByDate), "DateEditReportStart");
  DateEditReportStop = Named(NewDateField(TabReportsByDate), "DateEditReportStop");
  pair(TabReportsByDate, QStringLiteral("De la data"), DateEditReportStart, QStringLiteral("Până la data"),
       DateEditReportStop);
  StartZEdit = Named(new QLineEdit(QStringLiteral("1"), TabReportsByZNumber), "StartZEdit");
  StopZEdit = Named(new QLineEdit(QStringLiteral("1"), TabReportsByZNumber), "StopZEdit");
  pair(TabReportsByZNumber, QStringLiteral("Primul nr. Z"), StartZEdit, QStringLiteral("Ultimul nr. Z"),
       StopZEdit);
  StartBonEdit = Named(new QLineEdit(QStringLiteral("1"), TabReportsByBillNumber), "StartBonEdit");
  StopBonEdit = Named(new QLineEdit(QStringLiteral("1"), TabReportsByBillNumber), "StopBonEdit");
  pair(TabReportsByBillNumber, QStringLiteral("De la doc. număr"), StartBonEdit,
       QStringLiteral("până la doc. număr"), StopBonEdit);
  auto* zClick = new TPressFilter(this, [this] { StartZEditClick(); });
  StartZEdit->installEventFilter(zClick);
  StopZEdit->installEventFilter(zClick);

  // The report type, with the button that explains the two kinds.
  y += 56 + 16;
  NewCaption(page, QStringLiteral("Tip raport"), QRect(kLeft, y, 200, 18));
  BtnTipRaportInfo = Named(new QPushButton(QStringLiteral("i"), page), "BtnTipRaportInfo");
  BtnTipRaportInfo->setGeometry(kLeft + kColumnWidth - 28, y - 8, 28, 28);
  BtnTipRaportInfo->setCursor(Qt::PointingHandCursor);
  y += 24;
  ButonRaportDocumente =
      Named(new QPushButton(QStringLiteral("Jurnal electronic"), page), "ButonRaportDocumente");
  ButonRaportCoteTVA = Named(new QPushButton(QStringLiteral("Memorie fiscală"), page), "ButonRaportCoteTVA");
  ButonRaportIncasari = Named(new QPushButton(QStringLiteral("Încasări"), page), "ButonRaportIncasari");
  placeSegments({ButonRaportDocumente, ButonRaportCoteTVA, ButonRaportIncasari}, y);

  // The type's options.
  y += kSegmentHeight + 10;
  TabControlReportType = Named(new QStackedWidget(page), "TabControlReportType");
  TabControlReportType->setGeometry(kLeft, y, kColumnWidth, 70);
  TabShortDetailed = NewPage(TabControlReportType, "TabShortDetailed");
  TabDocumentsIncluded = NewPage(TabControlReportType, "TabDocumentsIncluded");
  auto* summary = Named(new QLabel(QStringLiteral("Sumar\r\ncentralizat"), TabShortDetailed), "LabelSumar");
  summary->setGeometry(0, 8, 100, 40);
  summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Switch1 = Named(new QCheckBox(TabShortDetailed), "Switch1");
  Switch1->setGeometry(112, 16, 48, 24);
  Switch1->setCursor(Qt::PointingHandCursor);
  auto* detailed =
      Named(new QLabel(QStringLiteral("Detaliat pe fiecare raport Z"), TabShortDetailed), "LabelDetaliat");
  detailed->setGeometry(170, 8, kColumnWidth - 170, 40);
  detailed->setWordWrap(true);
  CheckBoxInclZ = Named(new QCheckBox(QStringLiteral("Rapoarte Z"), TabDocumentsIncluded), "CheckBoxInclZ");
  CheckBoxInclFiscale =
      Named(new QCheckBox(QStringLiteral("Bonuri fiscale"), TabDocumentsIncluded), "CheckBoxInclFiscale");
  CheckBoxInclNeFiscale =
      Named(new QCheckBox(QStringLiteral("Bonuri nefiscale"), TabDocumentsIncluded), "CheckBoxInclNeFiscale");
  CheckBoxInclZ->setGeometry(0, 0, kColumnWidth, 22);
  CheckBoxInclFiscale->setGeometry(0, 24, kColumnWidth, 22);
  CheckBoxInclNeFiscale->setGeometry(0, 48, kColumnWidth, 22);
  CheckBoxInclZ->setChecked(true);

  // The two ways of running it.
  y += 70 + 16;
  ButonPrintareRaport =
      Named(new QPushButton(QStringLiteral("Printeaza pe casa de marcat "), page), "ButonPrintareRaport");
  ButonPrintareRaport->setGeometry(kLeft, y, kColumnWidth, 44);
  ButonAfisareRaportInMemo =
      Named(new QPushButton(QStringLiteral("Afișează raportul"), page), "ButonAfisareRaportInMemo");
  ButonAfisareRaportInMemo->setGeometry(kLeft, y + 52, kColumnWidth, 44);
  for (QPushButton* button : {ButonPrintareRaport, ButonAfisareRaportInMemo})
    button->setCursor(Qt::PointingHandCursor);

  // The report's text.
  const int memoLeft = kLeft + kColumnWidth + 16;
  Memo1 = Named(new QPlainTextEdit(page), "Memo1");
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPointSize(9);
  Memo1->setFont(fixed);
  Memo1->setGeometry(memoLeft, 46, MainTabControl->width() - memoLeft - kLeft,
                     MainTabControl->height() - 46 - kLeft);

  // Creation step 1: the two segmented groups.
  FReportTypeButtons =
      new TSegmentedButtons(this, {ButonRaportDocumente, ButonRaportCoteTVA, ButonRaportIncasari});
  FReportRangeButtons =
      new TSegmentedButtons(this, {ButonRaportDupaData, ButonRaportDupaZ, ButonRaportDupaBon});

  connect(ButonRaportDupaData, &QPushButton::clicked, this, &TForm1::ButonRaportDupaDataClick);
  connect(ButonRaportDupaZ, &QPushButton::clicked, this, &TForm1::ButonRaportDupaZClick);
  connect(ButonRaportDupaBon, &QPushButton::clicked, this, &TForm1::ButonRaportDupaBonClick);
  connect(ButonRaportDocumente, &QPushButton::clicked, this, &TForm1::ButonRaportDocumenteClick);
  connect(ButonRaportCoteTVA, &QPushButton::clicked, this, &TForm1::ButonRaportCoteTVAClick);
  connect(ButonRaportIncasari, &QPushButton::clicked, this, &TForm1::ButonRaportIncasariClick);
  connect(BtnTipRaportInfo, &QPushButton::clicked, this, &TForm1::BtnTipRaportInfoClick);
  connect(ButonPrintareRaport, &QPushButton::clicked, this, &TForm1::ButonPrintareRaportClick);
  connect(ButonAfisareRaportInMemo, &QPushButton::clicked, this, &TForm1::ButonAfisareRaportInMemoClick);
  connect(BusyCancel, &QPushButton::clicked, this, &TForm1::BusyCancelClick);
}

void TForm1::WireQuickOperations() {
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
  connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
  connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
  connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
  for (QPushButton* button : {Button3, Button7, Button9, Button10}) {
    button->setEnabled(true);
    button->setCursor(Qt::PointingHandCursor);
  }
  // The export window comes with the program's windows; without one the
  // button stays disabled.
  Button8->setEnabled(static_cast<bool>(FServices.XmlExportWindow));
  Button8->setCursor(Qt::PointingHandCursor);
}

void TForm1::InitReportsPage() {
  BtnTipRaportInfo->setToolTip(QStringLiteral("Diferența dintre Jurnal electronic și Memorie fiscală"));
  SetReportsRangeType(TReportRange::DateRange);
  SetReportType(TReportType::EJournal);
  QDate start;
  QDate stop;
  SetYesterdayRange(Now().date(), &start, &stop);
  DateEditReportStart->setDate(start);
  DateEditReportStop->setDate(stop);
  FZIntervalInterfaceChangedByUser = false;
}
