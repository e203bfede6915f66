#include "app/widgets/u_dialog_frame.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include "app/widgets/main_form.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"

namespace {

// The close button's cross, drawn so that no image file is needed.
QIcon CrossIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(10, 10), QPointF(22, 22));
  p.drawLine(QPointF(22, 10), QPointF(10, 22));
  return QIcon(pixmap);
}

}  // namespace

TVornakDialog::TVornakDialog(QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("VornakDialog"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral(
      "#FormTitleLayout { background: %1; }"
      " #CloseApplicationButton { border: none; background: transparent; border-radius: 4px; }"
      " #CloseApplicationButton:hover { background: %2; }")
                    .arg(PaletteCss(kColorPageBackground), PaletteCss(kColorLines)));

  FormTitleLayout = new QWidget(this);
  FormTitleLayout->setObjectName(QStringLiteral("FormTitleLayout"));
  FormTitleLayout->setAttribute(Qt::WA_StyledBackground);

  TitleRectangle = new QFrame(FormTitleLayout);
  TitleRectangle->setObjectName(QStringLiteral("TitleRectangle"));
  TitleRectangle->setFrameShape(QFrame::NoFrame);
  TitleRectangle->installEventFilter(this);

  TitleText = new QLabel(TitleRectangle);
  TitleText->setObjectName(QStringLiteral("TitleText"));
  QFont titleFont = TitleText->font();
  titleFont.setPixelSize(TitleFontSize);
  TitleText->setFont(titleFont);
  TitleText->installEventFilter(this);

  CloseApplicationButton = new QToolButton(TitleRectangle);
  CloseApplicationButton->setObjectName(QStringLiteral("CloseApplicationButton"));
  CloseApplicationButton->setIcon(CrossIcon());
  CloseApplicationButton->setIconSize(QSize(18, 18));
  CloseApplicationButton->setFocusPolicy(Qt::NoFocus);
  CloseApplicationButton->setCursor(Qt::PointingHandCursor);
  connect(CloseApplicationButton, &QToolButton::clicked, this,
          &TVornakDialog::CloseApplicationButtonClick);

  ContentArea = new QWidget(this);
  ContentArea->setObjectName(QStringLiteral("ContentArea"));
  MainLayout = new QWidget(ContentArea);
  MainLayout->setObjectName(QStringLiteral("MainLayout"));

  SetClientSize(600, 400);
}

void TVornakDialog::SetTitle(const QString& ATitle) {
  TitleText->setText(ATitle);
  setWindowTitle(ATitle);
}

void TVornakDialog::SetClientSize(int AWidth, int AHeight) {
  setFixedSize(AWidth, AHeight);
  LayOutFrame();
}

void TVornakDialog::LayOutFrame() {
  const int w = width();
  const int h = height();
  FormTitleLayout->setGeometry(0, 0, w, TitleBarHeight);
  TitleRectangle->setGeometry(0, 0, w, TitleBarHeight);
  // The rectangle's padding of 5 insets what it holds.
  const int inner = TitleBarHeight - 2 * TitlePadding;
  CloseApplicationButton->setGeometry(w - TitlePadding - CloseButtonSize, TitlePadding,
                                      CloseButtonSize, CloseButtonSize);
  TitleText->setGeometry(TitlePadding + TitleMargin, TitlePadding,
                         qMax(0, w - 2 * TitlePadding - TitleMargin - CloseButtonSize - 4), inner);
  ContentArea->setGeometry(0, TitleBarHeight, w, qMax(0, h - TitleBarHeight));
  MainLayout->setGeometry(MainLayoutMargin, MainLayoutMargin,
                          qMax(0, w - 2 * MainLayoutMargin),
                          qMax(0, h - TitleBarHeight - 2 * MainLayoutMargin));
}

void TVornakDialog::CloseApplicationButtonClick() { done(CloseResult); }

void TVornakDialog::showEvent(QShowEvent* AEvent) {
  ApplyFormShadow(this);
  if (FillDialogBackground) {
    ContentArea->setAttribute(Qt::WA_StyledBackground);
    ContentArea->setStyleSheet(
        QStringLiteral("#ContentArea { background: %1; }").arg(PaletteCss(kColorMainPanel)));
  }
  // Centred on the main form, else on the screen.
  QRect around;
  if (const QWidget* main = ApplicationMainForm(); main && main != this && main->isVisible())
    around = main->frameGeometry();
  else if (const QScreen* screen = QGuiApplication::primaryScreen())
    around = screen->availableGeometry();
  if (around.isValid()) move(around.center() - QPoint(width() / 2, height() / 2));
  QDialog::showEvent(AEvent);
}

void TVornakDialog::resizeEvent(QResizeEvent* AEvent) {
  LayOutFrame();
  QDialog::resizeEvent(AEvent);
}

bool TVornakDialog::eventFilter(QObject* AWatched, QEvent* AEvent) {
  const QEvent::Type type = AEvent->type();
  if (Draggable && (AWatched == TitleRectangle || AWatched == TitleText) &&
      (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
    const auto* mouse = static_cast<QMouseEvent*>(AEvent);
    switch (type) {
      case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton) break;
        // The window manager moves the window; where it cannot, the window
        // follows the mouse until the button is released.
        if (QWindow* window = windowHandle(); window && window->startSystemMove()) return true;
        FFollowingMouse = true;
        FMouseOffset = mouse->globalPosition().toPoint() - pos();
        return true;
      case QEvent::MouseMove:
        if (!FFollowingMouse) break;
        move(mouse->globalPosition().toPoint() - FMouseOffset);
        return true;
      case QEvent::MouseButtonRelease:
        if (!FFollowingMouse || mouse->button() != Qt::LeftButton) break;
        FFollowingMouse = false;
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(AWatched, AEvent);
}
