// The main window's structure: title strip, navigation pane, pages, status
// column, busy overlay and timers, with their names, texts and look.
#include "app/ui/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/ui/tray_helper.h"
#include "app/widgets/vornak_style.h"

namespace {

// Line icons of the navigation pane and the title strip, drawn so that the
// program ships no image files for them.
enum class TGlyph { Menu, More, Close, Home, Reports, Email, Settings, CashRegister };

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
    case TGlyph::More:
      p.setBrush(AColor);
      for (int x : {12, 24, 36}) p.drawEllipse(QPointF(x, 24), 2.4, 2.4);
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

  // A disabled item is drawn at its opacity (0.4).
  void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
             const QModelIndex& AIndex) const override {
    const QVariant opacity = AIndex.data(TForm1::NavigationOpacityRole);
    APainter->save();
    if (opacity.isValid()) APainter->setOpacity(opacity.toDouble());
    QStyledItemDelegate::paint(APainter, AOption, AIndex);
    APainter->restore();
  }

 private:
  const TForm1& FForm;
};

// A push button whose text wraps onto more lines when it does not fit.
class TWrappingButton final : public QPushButton {
 public:
  TWrappingButton(const QString& AText, QWidget* AParent) : QPushButton(AText, AParent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString text = option.text;
    option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(rect().adjusted(4, 2, -4, -2), Qt::AlignCenter | Qt::TextWordWrap, text);
  }
};

// A scroll box whose content the device help fills.
QScrollArea* NewHelpBox(QWidget* AParent, const char* AName) {
  auto* box = Named(new QScrollArea(AParent), AName);
  box->setWidgetResizable(true);
  box->setFrameShape(QFrame::NoFrame);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(box);
  content->setObjectName(QStringLiteral("HelpContent"));
  box->setWidget(content);
  return box;
}

QLabel* NewLabel(QWidget* AParent, const char* AName, const QString& AText, const QRect& AGeometry) {
  auto* label = Named(new QLabel(AText, AParent), AName);
  label->setGeometry(AGeometry);
  return label;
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
  BuildMainPage();
  BuildUpdateStrip();
  BuildScanFolderControls();
  BuildConnectionEditor();
  BuildStatusPages();
  BuildOnlinePanel();
  BuildSettingsPage();
  BuildCashRegisterSettingsPage();
  BuildNavigationPane();
  BuildBusyOverlay();
  BuildTimers();
  BuildReportsPage();
  WireQuickOperations();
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

  // The notification-area icon's menu, offered here when the desktop has
  // no notification area (UpdateWindowMenu shows the button then).
  WindowMenuButton = Named(new QToolButton(TitleRectangle), "WindowMenuButton");
  WindowMenuButton->setIcon(GlyphIcon(TGlyph::More));
  WindowMenuButton->setIconSize(QSize(18, 18));
  WindowMenuButton->setToolTip(QStringLiteral("Meniul Vornak"));
  WindowMenuButton->setGeometry(ClientWidth - 84, 4, 36, 32);
  WindowMenuButton->setFocusPolicy(Qt::NoFocus);
  WindowMenuButton->setPopupMode(QToolButton::InstantPopup);
  WindowMenu = Named(new QMenu(WindowMenuButton), "WindowMenu");
  WindowMenuButton->setMenu(WindowMenu);
  connect(WindowMenu, &QMenu::aboutToShow, this, &TForm1::WindowMenuAboutToShow);
  connect(WindowMenu, &QMenu::triggered, this, [this](QAction* AAction) {
    // Acted on once the menu is closed: the exit runs the closing sequence,
    // which waits with the event loop running.
    const int id = AAction->data().toInt();
    QMetaObject::invokeMethod(this, [this, id] { WindowMenuCommand(id); }, Qt::QueuedConnection);
  });
  WindowMenuButton->hide();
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
  // The card terminals' item; BuildBankPosPage gives it its icon.
  MVItemBankPos = AddNavigationItem(QStringLiteral("MVItemBankPos"), QStringLiteral("POS-uri bancare"));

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
  constexpr int width = StatusColumnWidth;
  constexpr int margin = 12;
  TabStatus = Named(new QStackedWidget(TabMain), "TabStatus");
  TabStatus->setGeometry(MainTabControl->width() - width - margin, margin, width,
                         MainTabControl->height() - 2 * margin);
  TabComActiva = NewPage(TabStatus, "TabComActiva");
  TabComEroare = NewPage(TabStatus, "TabComEroare");
  TabNothing = NewPage(TabStatus, "TabNothing");
}

void TForm1::BuildMainPage() {
  // The left part of the main page, beside the status column: the scan
  // folder, the driver state, the quick operations and the history.
  GroupDriverState = Named(new QFrame(TabMain), "GroupDriverState");
  GroupDriverState->setGeometry(MainPageLeft, 76, MainPageWidth, 92);
  NewLabel(GroupDriverState, "LabelDriverState", QStringLiteral("Stare driver"), QRect(12, 4, 200, 22));
  ButtonEditareConexiune = Named(new QPushButton(QStringLiteral("Editare conexiune"), GroupDriverState),
                                 "ButtonEditareConexiune");
  ButtonEditareConexiune->setGeometry(240, 30, 216, 52);
  ButtonEditareConexiune->setCursor(Qt::PointingHandCursor);
  connect(ButtonEditareConexiune, &QPushButton::clicked, this, &TForm1::ButtonEditareConexiuneClick);

  // The quick operations; their actions come with the operation runner.
  LayoutQuickOperations = Named(new QWidget(TabMain), "LayoutQuickOperations");
  LayoutQuickOperations->setGeometry(0, 180, MainPageLeft + MainPageWidth + 14, 56);
  const std::pair<QPushButton**, std::pair<const char*, const char*>> quick[] = {
      {&Button3, {"Button3", "Raport X"}},
      {&Button7, {"Button7", "Raport Z"}},
      {&Button9, {"Button9", "Depunere numerar"}},
      {&Button10, {"Button10", "Retragere numerar"}},
      {&Button8, {"Button8", "Export XML"}}};
  for (const auto& [field, names] : quick) {
    *field = Named(new TWrappingButton(QString::fromUtf8(names.second), LayoutQuickOperations),
                   names.first);
    (*field)->setEnabled(false);
  }
  RectPrintQR = Named(new QFrame(LayoutQuickOperations), "RectPrintQR");
  RectPrintQR->setGeometry(MainPageLeft + 5 * 80, 4, 80, 48);
  NewLabel(RectPrintQR, "LabelPrintQR", QStringLiteral("Printare QR"), QRect(4, 2, 72, 18))
      ->setAlignment(Qt::AlignCenter);
  SwitchPrintQR = Named(new QCheckBox(RectPrintQR), "SwitchPrintQR");
  SwitchPrintQR->setGeometry(20, 22, 44, 22);
  SwitchPrintQR->setCursor(Qt::PointingHandCursor);
  connect(SwitchPrintQR, &QCheckBox::toggled, this, &TForm1::SwitchPrintQRSwitch);

  // What the intake does, while files are not taken as they come.
  RectIntakeState = Named(new QFrame(TabMain), "RectIntakeState");
  RectIntakeState->setGeometry(MainPageLeft, IntakeStateTop, MainPageWidth, IntakeStateHeight);
  LabelIntakeStateTitle = NewLabel(RectIntakeState, "LabelIntakeStateTitle", QString(),
                                   QRect(12, 6, MainPageWidth - 24 - 200, 20));
  LabelIntakeState = Named(new TElidedWrapLabel(RectIntakeState), "LabelIntakeState");
  LabelIntakeState->setGeometry(12, 28, MainPageWidth - 24, IntakeStateHeight - 34);
  LabelIntakeState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LabelIntakeState->setWordWrap(true);
  LabelIntakeWaiting = NewLabel(RectIntakeState, "LabelIntakeWaiting", QString(),
                                QRect(MainPageWidth - 12 - 200, 6, 200, 20));
  LabelIntakeWaiting->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LabelIntakeToDo = Named(new TElidedWrapLabel(RectIntakeState), "LabelIntakeToDo");
  LabelIntakeToDo->setGeometry(12, 28, MainPageWidth - 24, 20);
  LabelIntakeToDo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LabelIntakeToDo->setWordWrap(true);
  LabelIntakeToDo->hide();
  RectIntakeState->hide();

  Label20 = Named(new QLabel(QStringLiteral("Istoric"), TabMain), "Label20");
  Label20->setGeometry(MainPageLeft, HistoryTop, 120, 24);
  Label20->installEventFilter(this);

  ListBoxMainLog = Named(new QListWidget(TabMain), "ListBoxMainLog");
  ListBoxMainLog->setGeometry(MainPageLeft, HistoryTop + 28, MainPageWidth,
                              MainTabControl->height() - HistoryTop - 28 - 12);
  ListBoxMainLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ListBoxMainLog->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  ListBoxMainLog->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBoxMainLog->setFocusPolicy(Qt::NoFocus);
}

void TForm1::BuildScanFolderControls() {
  NewLabel(TabMain, "LabelScanFolder", QStringLiteral("Folderul de unde se citesc bonurile"),
           QRect(MainPageLeft, 10, MainPageWidth, 20));
  EditPath = Named(new QLineEdit(TabMain), "EditPath");
  EditPath->setGeometry(MainPageLeft, 32, MainPageWidth - 48, 34);
  ButtonChangePath = Named(new QPushButton(QStringLiteral("..."), TabMain), "ButtonChangePath");
  ButtonChangePath->setGeometry(MainPageLeft + MainPageWidth - 40, 32, 40, 34);
  ButtonChangePath->setCursor(Qt::PointingHandCursor);
  connect(ButtonChangePath, &QPushButton::clicked, this, &TForm1::ButtonChangePathClick);

  ButtonStartStopDriver = Named(new QPushButton(GroupDriverState), "ButtonStartStopDriver");
  ButtonStartStopDriver->setGeometry(12, 30, 216, 52);
  ButtonStartStopDriver->setCursor(Qt::PointingHandCursor);
  connect(ButtonStartStopDriver, &QPushButton::clicked, this, &TForm1::ButtonStartStopDriverClick);
}

void TForm1::BuildConnectionEditor() {
  QWidget* page = TabConfigureConnection;
  NewLabel(page, "LabelConnectionTitle", QStringLiteral("Conexiunea cu casa de marcat"),
           QRect(24, 16, 360, 28));
  constexpr int labelX = 24;
  constexpr int fieldX = 170;
  constexpr int fieldWidth = 200;
  constexpr int rowHeight = 32;
  NewLabel(page, "LabelCashRegisterType", QStringLiteral("Casa de marcat"), QRect(labelX, 64, 140, rowHeight));
  ComboCashRegisterType = Named(new QComboBox(page), "ComboCashRegisterType");
  ComboCashRegisterType->setGeometry(fieldX, 64, fieldWidth, rowHeight);
  NewLabel(page, "LabelConnectionKind", QStringLiteral("Conexiune"), QRect(labelX, 106, 140, rowHeight));
  ComboBox1 = Named(new QComboBox(page), "ComboBox1");
  ComboBox1->setGeometry(fieldX, 106, fieldWidth, rowHeight);

  SerialComboLabel = NewLabel(page, "SerialComboLabel", QStringLiteral("COM Port"),
                              QRect(labelX, 148, 140, rowHeight));
  ComboComPorts = Named(new QComboBox(page), "ComboComPorts");
  ComboComPorts->setGeometry(fieldX, 148, fieldWidth, rowHeight);
  SerialSpeedLabel = NewLabel(page, "SerialSpeedLabel", QStringLiteral("Viteza"),
                              QRect(labelX, 190, 140, rowHeight));
  ComboComSpeeds = Named(new QComboBox(page), "ComboComSpeeds");
  ComboComSpeeds->setGeometry(fieldX, 190, fieldWidth, rowHeight);

  TcpIpLabel = NewLabel(page, "TcpIpLabel", QStringLiteral("IP Address"), QRect(labelX, 148, 140, rowHeight));
  IpEdit = Named(new QLineEdit(page), "IpEdit");
  IpEdit->setGeometry(fieldX, 148, fieldWidth, rowHeight);
  TcpPortLabel = NewLabel(page, "TcpPortLabel", QStringLiteral("PORT"), QRect(labelX, 190, 140, rowHeight));
  PortEdit = Named(new QLineEdit(page), "PortEdit");
  PortEdit->setGeometry(fieldX, 190, fieldWidth, rowHeight);
  TcpPasswordLabel = NewLabel(page, "TcpPasswordLabel", QStringLiteral("Parola TCP"),
                              QRect(labelX, 232, 140, rowHeight));
  TcpPasswordEdit = Named(new QLineEdit(page), "TcpPasswordEdit");
  TcpPasswordEdit->setGeometry(fieldX, 232, fieldWidth, rowHeight);
  // The stored password is not shown in the clear.
  TcpPasswordEdit->setEchoMode(QLineEdit::Password);

  Button2 = Named(new QPushButton(QStringLiteral("Testeaza si salveaza datele de conexiune"), page),
                  "Button2");
  Button2->setGeometry(labelX, 292, fieldX + fieldWidth - labelX, 44);
  ApplyButtonColor(Button2, kColorGreen);
  Button4 = Named(new QPushButton(QStringLiteral("Auto detectare"), page), "Button4");
  Button4->setGeometry(labelX, 346, fieldX + fieldWidth - labelX, 40);

  HelpConnectBox = NewHelpBox(page, "HelpConnectBox");
  HelpConnectBox->setGeometry(400, 16, 360, 470);
  Button6 = Named(new QPushButton(page), "Button6");
  Button6->setGeometry(400, 496, 360, 40);

  connect(ComboCashRegisterType, &QComboBox::currentIndexChanged, this, [this] {
    FillTcpFields();
    UpdateConnectionFields();
  });
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm1::UpdateConnectionFields);
  connect(Button2, &QPushButton::clicked, this, &TForm1::TestSaveAndApplyInterfaceCommSettings);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
}

void TForm1::BuildStatusPages() {
  constexpr int width = StatusColumnWidth;
  // The good page.
  GoodStatusRestange = Named(new QFrame(TabComActiva), "GoodStatusRestange");
  GoodStatusRestange->setGeometry(0, 0, width, 48);
  auto* good = NewLabel(GoodStatusRestange, "LabelGoodStatus",
                        QStringLiteral("Conexiunea cu casa este activă"), QRect(8, 0, width - 16, 48));
  good->setAlignment(Qt::AlignCenter);
  good->setWordWrap(true);
  int y = 62;
  const auto identity = [&](const char* ACaptionName, const QString& ACaption, const char* AName,
                            int AHeight) {
    NewLabel(TabComActiva, ACaptionName, ACaption, QRect(14, y, width - 28, 16))
        ->setProperty("caption", true);
    QLabel* value = NewLabel(TabComActiva, AName, QString(), QRect(14, y + 16, width - 28, AHeight));
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    value->setTextInteractionFlags(Qt::NoTextInteraction);
    y += 16 + AHeight + 8;
    return value;
  };
  Label3 = identity("LabelModelCaption", QStringLiteral("Model"), "Label3", 20);
  LabelSerialNumber = identity("LabelSerialCaption", QStringLiteral("Serie"), "LabelSerialNumber", 20);
  LabelSerialNumber->setToolTip(QStringLiteral("Dublu clic: copiază seria"));
  LabelSerialNumber->installEventFilter(this);
  LabelCIF = identity("LabelCIFCaption", QStringLiteral("Cod fiscal"), "LabelCIF", 20);
  Label9 = identity("LabelHeaderCaption", QStringLiteral("Antet"), "Label9", 72);
  LabelCommStatus = NewLabel(TabComActiva, "LabelCommStatus", QStringLiteral("Imprimanta proceseaza ..."),
                             QRect(14, y, width - 28, 20));
  LabelCommStatus->hide();

  RectangleAlert = Named(new QFrame(TabComActiva), "RectangleAlert");
  RectangleAlert->setGeometry(10, y + 4, width - 20, 80);
  LabelAlertTitle = NewLabel(RectangleAlert, "LabelAlertTitle", QStringLiteral("⚠ Atenție"),
                             QRect(10, 6, width - 40, 20));
  LabelStatusErrors = NewLabel(RectangleAlert, "LabelStatusErrors", QString(), QRect(10, 28, width - 40, 40));
  LabelStatusErrors->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  RectangleAlert->hide();

  // The error page.
  BadStatusRectangle = Named(new QFrame(TabComEroare), "BadStatusRectangle");
  BadStatusRectangle->setGeometry(0, 0, width, 56);
  LabelBadStatus = NewLabel(BadStatusRectangle, "LabelBadStatus",
                            QStringLiteral("Comunicarea cu casa de marcat nu se poate realiza"),
                            QRect(8, 0, width - 16, 56));
  LabelBadStatus->setAlignment(Qt::AlignCenter);
  LabelBadStatus->setWordWrap(true);
  // Four lines; a longer message ends in "…" on the last of them and reads
  // whole as the label's tooltip.
  CommErrorMessageLabel = Named(new TElidedWrapLabel(TabComEroare), "CommErrorMessageLabel");
  CommErrorMessageLabel->setGeometry(12, 64, width - 24, 72);
  CommErrorMessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  TabErrorType = Named(new QStackedWidget(TabComEroare), "TabErrorType");
  TabErrorType->setGeometry(0, 142, width, TabStatus->height() - 142);
  TbErrRegOp = NewPage(TabErrorType, "TbErrRegOp");
  TbErrPaper = NewPage(TabErrorType, "TbErrPaper");
  TbCable = NewPage(TabErrorType, "TbCable");
  const int helpHeight = TabErrorType->height();
  HelpWrongModeBox = NewHelpBox(TbErrRegOp, "HelpWrongModeBox");
  HelpWrongModeBox->setGeometry(6, 0, width - 12, helpHeight - 50);
  // The families' texts ("Cum setez casa în mod CONEXIUNE PC?") are wider
  // than the column: they wrap onto a second line.
  ButonHelpRegOper = Named(new TWrappingButton(QString(), TbErrRegOp), "ButonHelpRegOper");
  ButonHelpRegOper->setGeometry(10, helpHeight - 46, width - 20, 38);
  connect(ButonHelpRegOper, &QPushButton::clicked, this, &TForm1::Button6Click);
  HelpNoPaperBox = NewHelpBox(TbErrPaper, "HelpNoPaperBox");
  HelpNoPaperBox->setGeometry(6, 0, width - 12, helpHeight);
  HelpNoConnectionBox = NewHelpBox(TbCable, "HelpNoConnectionBox");
  HelpNoConnectionBox->setGeometry(6, 0, width - 12, helpHeight);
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
  connect(TimerRefreshStatus, &QTimer::timeout, this, &TForm1::TimerRefreshStatusTimer);
  Timer_Check_Documents = Named(new QTimer(this), "Timer_Check_Documents");
  Timer_Check_Documents->setInterval(CheckDocumentsIntervalMs);
  TimerVornakOnline = Named(new QTimer(this), "TimerVornakOnline");
  TimerVornakOnline->setInterval(VornakOnlineIntervalMs);
  TimerReconnect = Named(new QTimer(this), "TimerReconnect");
  TimerReconnect->setInterval(ReconnectIntervalMs);
  connect(TimerReconnect, &QTimer::timeout, this, &TForm1::TimerReconnectTimer);
  // What the scan folder's look says, on the main page; runs from creation.
  TimerScanFolderLook = Named(new QTimer(this), "TimerScanFolderLook");
  TimerScanFolderLook->setInterval(ScanFolderLookIntervalMs);
  connect(TimerScanFolderLook, &QTimer::timeout, this, &TForm1::TimerScanFolderLookTimer);
  // The status timer starts with each successful connection and the
  // document timer with the first good status; the reconnect timer with a
  // failed connection, until one succeeds; the online timer runs from
  // creation until exit.
  TimerVornakOnline->start();
}
