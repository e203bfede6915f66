// The main window's structure: title strip, navigation pane, pages, status
// column, busy overlay and timers, with their names, texts and look.
#include "app/ui/main_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/ui/tray_helper.h"
#include "app/ui/vornak_style.h"

namespace {

template <class T>
T* Named(T* AWidget, const char* AName) {
  AWidget->setObjectName(QLatin1String(AName));
  return AWidget;
}

// Line icons of the navigation pane and the title strip, drawn so that the
// program ships no image files for them.
enum class TGlyph { Menu, Close, Home, Reports, Email, Settings, CashRegister };

QIcon GlyphIcon(TGlyph AGlyph, QColor AColor = QColor(0x44, 0x44, 0x44)) {
  constexpr int size = 48;
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(AColor, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (AGlyph) {
    case TGlyph::Menu:
      for (int y : {14, 24, 34}) p.drawLine(QPointF(10, y), QPointF(38, y));
      break;
    case TGlyph::Close:
      p.drawLine(QPointF(14, 14), QPointF(34, 34));
      p.drawLine(QPointF(34, 14), QPointF(14, 34));
      break;
    case TGlyph::Home: {
      QPainterPath roof;
      roof.moveTo(6, 24);
      roof.lineTo(24, 8);
      roof.lineTo(42, 24);
      p.drawPath(roof);
      p.drawRect(QRectF(12, 22, 24, 18));
      p.drawRect(QRectF(21, 29, 6, 11));
      break;
    }
    case TGlyph::Reports:
      p.drawRoundedRect(QRectF(11, 6, 26, 36), 3, 3);
      for (int y : {15, 22, 29}) p.drawLine(QPointF(17, y), QPointF(31, y));
      p.drawLine(QPointF(17, 36), QPointF(25, 36));
      break;
    case TGlyph::Email:
      p.drawRoundedRect(QRectF(6, 12, 36, 24), 3, 3);
      p.drawPolyline(QPolygonF({QPointF(7, 14), QPointF(24, 27), QPointF(41, 14)}));
      break;
    case TGlyph::Settings: {
      const QPointF c(24, 24);
      for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4;
        p.drawLine(c + QPointF(std::cos(a) * 12, std::sin(a) * 12),
                   c + QPointF(std::cos(a) * 18, std::sin(a) * 18));
      }
      p.drawEllipse(c, 12, 12);
      p.drawEllipse(c, 5, 5);
      break;
    }
    case TGlyph::CashRegister:
      p.drawRoundedRect(QRectF(6, 22, 36, 18), 3, 3);
      p.drawRect(QRectF(14, 8, 20, 10));
      p.drawLine(QPointF(24, 18), QPointF(24, 22));
      for (int x : {13, 21, 29}) p.drawPoint(QPointF(x, 29));
      p.drawLine(QPointF(12, 35), QPointF(36, 35));
      break;
  }
  return QIcon(pixmap);
}

// Draws the navigation items without their texts while the pane is
// collapsed, so that only the icons show in its 60 pixels.
class TNavigationItemDelegate : public QStyledItemDelegate {
 public:
  TNavigationItemDelegate(const TForm1& AForm, QObject* AParent)
      : QStyledItemDelegate(AParent), FForm(AForm) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const override {
    QStyledItemDelegate::initStyleOption(AOption, AIndex);
    if (!FForm.NavigationPaneOpen()) AOption->text.clear();
  }

 private:
  const TForm1& FForm;
};

QWidget* NewPage(QStackedWidget* AControl, const char* AName) {
  auto* page = Named(new QWidget(AControl), AName);
  AControl->addWidget(page);
  return page;
}

}  // namespace

void TForm1::BuildStructure() {
  setObjectName(QStringLiteral("Form1"));
  setAttribute(Qt::WA_StyledBackground);
  setWindowTitle(QStringLiteral("Vornak - Driver Fiscal"));
  setWindowIcon(VornakProgramIcon());
  setFixedSize(ClientWidth, ClientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  BuildTitleStrip();
  BuildPages();
  BuildStatusColumn();
  BuildSettingsPage();
  BuildNavigationPane();
  BuildBusyOverlay();
  BuildTimers();
}

void TForm1::BuildTitleStrip() {
  TitleRectangle = Named(new QFrame(this), "TitleRectangle");
  TitleRectangle->setGeometry(0, 0, ClientWidth, TitleHeight);
  TitleRectangle->installEventFilter(this);

  auto* logo = Named(new QLabel(TitleRectangle), "TitleIcon");
  logo->setPixmap(VornakProgramIcon().pixmap(22, 22));
  logo->setGeometry(19, 9, 22, 22);
  logo->installEventFilter(this);

  TitleLabel = Named(new QLabel(QStringLiteral("Driver Fiscal"), TitleRectangle), "TitleLabel");
  TitleLabel->setGeometry(NavigationCollapsedWidth + 4, 0, 300, TitleHeight);
  TitleLabel->installEventFilter(this);

  CloseApplicationButton = Named(new QToolButton(TitleRectangle), "CloseApplicationButton");
  CloseApplicationButton->setIcon(GlyphIcon(TGlyph::Close));
  CloseApplicationButton->setIconSize(QSize(18, 18));
  CloseApplicationButton->setToolTip(QStringLiteral("Ascunde în zona de notificare"));
  CloseApplicationButton->setGeometry(ClientWidth - 44, 4, 36, 32);
  CloseApplicationButton->setFocusPolicy(Qt::NoFocus);
  connect(CloseApplicationButton, &QToolButton::clicked, this,
          &TForm1::CloseApplicationButtonClick);
}

void TForm1::BuildNavigationPane() {
  MainMultiView = Named(new QFrame(this), "MainMultiView");
  MainMultiView->setGeometry(0, TitleHeight, NavigationCollapsedWidth, ClientHeight - TitleHeight);

  MultiViewBackground = Named(new QFrame(MainMultiView), "MultiViewBackground");
  MultiViewBackground->setGeometry(0, 0, NavigationOpenedWidth, ClientHeight - TitleHeight);

  Button1 = Named(new QToolButton(MultiViewBackground), "Button1");
  Button1->setIcon(GlyphIcon(TGlyph::Menu));
  Button1->setIconSize(QSize(24, 24));
  Button1->setGeometry(8, 6, 44, 40);
  Button1->setFocusPolicy(Qt::NoFocus);
  Button1->setToolTip(QStringLiteral("Meniu"));
  connect(Button1, &QToolButton::clicked, this, &TForm1::Button1Click);

  MainMenuListBox = Named(new QListWidget(MultiViewBackground), "MainMenuListBox");
  MainMenuListBox->setGeometry(4, 56, NavigationOpenedWidth - 8, ClientHeight - TitleHeight - 64);
  MainMenuListBox->setIconSize(QSize(24, 24));
  MainMenuListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  MainMenuListBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  MainMenuListBox->setFocusPolicy(Qt::NoFocus);
  MainMenuListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  MainMenuListBox->setTextElideMode(Qt::ElideNone);
  MainMenuListBox->setItemDelegate(new TNavigationItemDelegate(*this, MainMenuListBox));

  MVItemHome = AddNavigationItem(QStringLiteral("MVItemHome"), QStringLiteral("Acasă"));
  MVItemHome->setIcon(GlyphIcon(TGlyph::Home));
  MVItemReports =
      AddNavigationItem(QStringLiteral("MVItemReports"), QStringLiteral("Rapoarte din casă"));
  MVItemReports->setIcon(GlyphIcon(TGlyph::Reports));
  MVItemEmail = AddNavigationItem(QStringLiteral("MVItemEmail"), QStringLiteral("Rapoarte pe email"));
  MVItemEmail->setIcon(GlyphIcon(TGlyph::Email));
  MVItemSettings = AddNavigationItem(QStringLiteral("MVItemSettings"), QStringLiteral("Setări Driver"));
  MVItemSettings->setIcon(GlyphIcon(TGlyph::Settings));
  MVItemCashRegisterSettings = AddNavigationItem(QStringLiteral("MVItemCashRegisterSettings"),
                                                 QStringLiteral("Setări casa de marcat"));
  MVItemCashRegisterSettings->setIcon(GlyphIcon(TGlyph::CashRegister));
  // The card terminals' item and page. The card-terminal tab fills the page
  // and gives the item its icon; until then the item stays hidden.
  MVItemBankPos = AddNavigationItem(QStringLiteral("MVItemBankPos"), QStringLiteral("POS-uri bancare"));
  MVItemBankPos->setHidden(true);

  connect(MainMenuListBox, &QListWidget::itemClicked, this, &TForm1::MainMenuListBoxItemClick);
  MainMultiView->raise();
}

QListWidgetItem* TForm1::AddNavigationItem(const QString& AName, const QString& AText) {
  auto* item = new QListWidgetItem(AText, MainMenuListBox);
  item->setData(Qt::UserRole, AName);
  item->setSizeHint(QSize(NavigationCollapsedWidth - 8, NavigationItemHeight));
  item->setToolTip(AText);
  return item;
}

void TForm1::BuildPages() {
  MainTabControl = Named(new QStackedWidget(this), "MainTabControl");
  MainTabControl->setGeometry(NavigationCollapsedWidth + 4, TitleHeight,
                              ClientWidth - NavigationCollapsedWidth - 12,
                              ClientHeight - TitleHeight - 8);
  TabMain = NewPage(MainTabControl, "TabMain");
  TabConfigureConnection = NewPage(MainTabControl, "TabConfigureConnection");
  TabReports = NewPage(MainTabControl, "TabReports");
  TabSettings = NewPage(MainTabControl, "TabSettings");
  TabCashRegisterSettings = NewPage(MainTabControl, "TabCashRegisterSettings");
  TabEmail = NewPage(MainTabControl, "TabEmail");
  TabBankPos = NewPage(MainTabControl, "TabBankPos");
  MainTabControl->setCurrentWidget(TabMain);
}

void TForm1::BuildStatusColumn() {
  // The status column at the right of the main page.
  constexpr int width = 300;
  constexpr int margin = 12;
  TabStatus = Named(new QStackedWidget(TabMain), "TabStatus");
  TabStatus->setGeometry(MainTabControl->width() - width - margin, margin, width,
                         MainTabControl->height() - 2 * margin);
  TabComActiva = NewPage(TabStatus, "TabComActiva");
  TabComEroare = NewPage(TabStatus, "TabComEroare");
  TabNothing = NewPage(TabStatus, "TabNothing");
}

void TForm1::BuildSettingsPage() {
  CheckStartWithWindows = Named(
      new QCheckBox(QStringLiteral("Start driver în mod rezident la deschiderea sesiunii"), TabSettings),
      "CheckStartWithWindows");
  CheckStartWithWindows->setGeometry(24, 24, 520, 28);
  connect(CheckStartWithWindows, &QCheckBox::toggled, this, &TForm1::CheckStartWithWindowsChange);
}

void TForm1::BuildBusyOverlay() {
  BusyRect = Named(new QFrame(this), "BusyRect");
  BusyRect->setGeometry(0, 0, ClientWidth, ClientHeight);
  BusyRect->hide();

  BusyPanel = Named(new QFrame(BusyRect), "BusyPanel");
  constexpr int panelWidth = 480;
  constexpr int panelHeight = 170;
  BusyPanel->setGeometry((ClientWidth - panelWidth) / 2, (ClientHeight - panelHeight) / 2,
                         panelWidth, panelHeight);
  auto* layout = new QVBoxLayout(BusyPanel);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(14);

  BusyLabel = Named(new QLabel(BusyPanel), "BusyLabel");
  BusyLabel->setAlignment(Qt::AlignCenter);
  BusyLabel->setWordWrap(true);
  layout->addWidget(BusyLabel, 1);

  // Its click belongs to the report reads.
  BusyCancel = Named(new QPushButton(QStringLiteral("Anulează"), BusyPanel), "BusyCancel");
  BusyCancel->setCursor(Qt::PointingHandCursor);
  layout->addWidget(BusyCancel, 0, Qt::AlignHCenter);
}

void TForm1::BuildTimers() {
  TimerRefreshStatus = Named(new QTimer(this), "TimerRefreshStatus");
  TimerRefreshStatus->setInterval(RefreshStatusIntervalMs);
  Timer_Check_Documents = Named(new QTimer(this), "Timer_Check_Documents");
  Timer_Check_Documents->setInterval(CheckDocumentsIntervalMs);
  TimerVornakOnline = Named(new QTimer(this), "TimerVornakOnline");
  TimerVornakOnline->setInterval(VornakOnlineIntervalMs);
  // The status timer starts with each successful connection and the
  // document timer with the first good status; the online timer runs from
  // creation until exit.
  TimerVornakOnline->start();
}
