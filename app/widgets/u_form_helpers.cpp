#include "app/widgets/u_form_helpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QStackedWidget>
#include <QTableView>

#include <memory>

#include "app/widgets/main_form.h"
#include "app/widgets/vornak_palette.h"

namespace {

constexpr char kColorProperty[] = "vornakButtonColor";
constexpr char kTextColorProperty[] = "vornakButtonTextColor";
constexpr char kRadiiProperty[] = "vornakCornerRadii";

// Black at opacity 0.4 over the whole owner; it takes the clicks meant for
// the owner while the dialog is up.
class TDimOverlay final : public QWidget {
 public:
  explicit TDimOverlay(QWidget* AOwner) : QWidget(AOwner) {
    setObjectName(QLatin1String(kDimOverlayName));
    setGeometry(AOwner->rect());
    raise();
    show();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(0.4);
    p.fillRect(rect(), Qt::black);
  }
};

// The button's own style sheet from the colours and radii it was given.
void RefreshButtonStyle(QAbstractButton* AButton) {
  QString css = QStringLiteral("QAbstractButton {");
  const QVariant color = AButton->property(kColorProperty);
  if (color.isValid()) {
    css += QStringLiteral(" background: %1; color: %2;")
               .arg(PaletteCss(color.toUInt()), PaletteCss(AButton->property(kTextColorProperty).toUInt()));
  }
  const QVariant radii = AButton->property(kRadiiProperty);
  if (radii.isValid()) {
    const QList<QVariant> r = radii.toList();
    css += QStringLiteral(
               " border-top-left-radius: %1px; border-top-right-radius: %2px;"
               " border-bottom-right-radius: %3px; border-bottom-left-radius: %4px;")
               .arg(r.value(0).toInt())
               .arg(r.value(1).toInt())
               .arg(r.value(2).toInt())
               .arg(r.value(3).toInt());
  }
  css += QStringLiteral(" }");
  // An accent button that cannot be pressed must not look as if it could.
  if (color.isValid() && (color.toUInt() == kColorGreen || color.toUInt() == kColorRed)) {
    css += QStringLiteral(" QAbstractButton:disabled { background: %1; color: %2; }")
               .arg(PaletteCss(color.toUInt() == kColorGreen ? kColorGreenDisabled : kColorRedDisabled),
                    PaletteCss(kColorTextDisabledOnAccent));
  }
  AButton->setStyleSheet(css);
}

}  // namespace

QWidget* NewPage(QStackedWidget* AControl, const char* AName) {
  auto* page = Named(new QWidget(AControl), AName);
  AControl->addWidget(page);
  return page;
}

QIcon ItemGlyph(bool APlus) {
  QPixmap pixmap(40, 40);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(PaletteColor(APlus ? kColorGreen : kColorRed), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(10, 20), QPointF(30, 20));
  if (APlus) p.drawLine(QPointF(20, 10), QPointF(20, 30));
  return QIcon(pixmap);
}

int ShowModalDimmed(QDialog* AForm) {
  QWidget* owner = QApplication::activeWindow();
  if (!owner || owner == AForm) owner = ApplicationMainForm();
  std::unique_ptr<TDimOverlay> overlay;
  if (owner && owner != AForm && owner->isVisible()) overlay = std::make_unique<TDimOverlay>(owner);
  // The overlay goes with the scope, however the modal show ends.
  return AForm->exec();
}

int IndexOfControlInGridPanel(const QLayout* ALayout, const QWidget* AControl) {
  if (!ALayout || !AControl) return -1;
  for (int i = 0; i < ALayout->count(); ++i)
    if (const QLayoutItem* item = ALayout->itemAt(i); item && item->widget() == AControl) return i;
  return -1;
}

void ApplyFormShadow(QWidget*) {}

void ApplyButtonColor(QWidget* AButton, std::uint32_t AColor) {
  auto* button = qobject_cast<QAbstractButton*>(AButton);
  if (!button) return;
  const bool accent = AColor == kColorGreen || AColor == kColorRed;
  button->setProperty(kColorProperty, QVariant::fromValue<uint>(AColor));
  button->setProperty(kTextColorProperty, QVariant::fromValue<uint>(accent ? kColorWhite : kColorBlack));
  RefreshButtonStyle(button);
}

std::uint32_t ButtonColor(const QWidget* AButton) {
  return AButton ? AButton->property(kColorProperty).toUInt() : 0;
}

std::uint32_t ButtonTextColor(const QWidget* AButton) {
  return AButton ? AButton->property(kTextColorProperty).toUInt() : 0;
}

void SetButtonCornerRadii(QAbstractButton* AButton, int ATopLeft, int ATopRight, int ABottomRight,
                          int ABottomLeft) {
  AButton->setProperty(kRadiiProperty, QVariantList{ATopLeft, ATopRight, ABottomRight, ABottomLeft});
  RefreshButtonStyle(AButton);
}

void ApplyGridHeaderHeight(QTableView* AGrid) {
  if (!AGrid) return;
  QHeaderView* header = AGrid->horizontalHeader();
  const QFontMetrics metrics(header->font());
  header->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
  header->setFixedHeight(2 * metrics.lineSpacing() + 10);
}

int MeasureWrappedTextHeight(const QString& AText, const QFont& AFont, int AWidth, int AMaxHeight) {
  if (AText.isEmpty()) return 0;
  const QFontMetrics metrics(AFont);
  const QRect box = metrics.boundingRect(QRect(0, 0, qMax(1, AWidth), AMaxHeight),
                                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, AText);
  return qMin(box.height(), AMaxHeight);
}
