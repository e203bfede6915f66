#include "app/devices/help/ui/u_help_view.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "app/foundation/u_settings.h"

namespace {

class TResourcePictureSource final : public IHelpPictureSource {
 public:
  bool Exists(const QString& AResourceName) const override { return QFile::exists(Path(AResourceName)); }
  QImage Load(const QString& AResourceName) const override { return QImage(Path(AResourceName)); }

 private:
  static QString Path(const QString& AResourceName) {
    return QStringLiteral(":/help/") + AResourceName + QStringLiteral(".png");
  }
};

// The box's content with its vertical layout, made when missing. The
// layout ends in a stretch, so the controls sit at the top.
QVBoxLayout* HelpLayout(QScrollArea* ABox) {
  QWidget* content = ABox->widget();
  if (!content) {
    content = new QWidget;
    content->setObjectName(QStringLiteral("HelpContent"));
    ABox->setWidget(content);
  }
  ABox->setWidgetResizable(true);
  auto* layout = qobject_cast<QVBoxLayout*>(content->layout());
  if (!layout) {
    delete content->layout();
    layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);
  }
  return layout;
}

// Adds a control just before the closing stretch.
void AddToBox(QScrollArea* ABox, QWidget* AControl) {
  QVBoxLayout* layout = HelpLayout(ABox);
  layout->insertWidget(layout->count() - 1, AControl);
}

int Pixels(float AValue) { return static_cast<int>(std::lround(AValue)); }

}  // namespace

IHelpPictureSourcePtr ResourceHelpPictureSource() {
  static const IHelpPictureSourcePtr source = std::make_shared<TResourcePictureSource>();
  return source;
}

QString HelpResourceName(const QString& APrefix, const QString& APictureName) {
  QString name = APictureName;
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  name.replace(QLatin1Char('\\'), QLatin1Char('_'));
  name.replace(QLatin1Char('-'), QLatin1Char('_'));
  return (QStringLiteral("SI_") + APrefix + QLatin1Char('_') + name).toUpper();
}

bool FindHelpPicture(TFiscalDeviceKind AKind, const QString& APictureName, QString& AResourceName,
                     int& AScale, const IHelpPictureSource& ASource) {
  AResourceName.clear();
  AScale = 1;
  if (APictureName.isEmpty()) return false;
  const QString prefixes[] = {TFiscalDeviceProfile::ForKind(AKind).Manufacturer, QStringLiteral("Comun")};
  for (const QString& prefix : prefixes) {
    const QString plain = HelpResourceName(prefix, APictureName);
    if (const QString doubled = plain + QStringLiteral("_2X"); ASource.Exists(doubled)) {
      AResourceName = doubled;
      AScale = 2;
      return true;
    }
    if (ASource.Exists(plain)) {
      AResourceName = plain;
      AScale = 1;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Pictures

THelpImage::THelpImage(const QImage& AImage, int AScale, int ATopMargin, QWidget* AParent)
    : QWidget(AParent), FImage(AImage), FTopMargin(ATopMargin) {
  const int scale = AScale > 0 ? AScale : 1;
  FNaturalWidth = FImage.width() / scale;
  FNaturalHeight = FImage.height() / scale;
  setObjectName(QStringLiteral("HelpImage"));
  setProperty(kHelpTopMarginProperty, ATopMargin);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // As wide as the box; as high as THelpImageSizer says.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setFixedHeight(FNaturalHeight + FTopMargin);
}

QRect THelpImage::PictureRect() const {
  const int boundsWidth = width();
  const int boundsHeight = PictureHeight();
  if (FNaturalWidth <= 0 || FNaturalHeight <= 0 || boundsWidth <= 0 || boundsHeight <= 0) return QRect();
  // Fitted with its proportions, centred across, at the top.
  const double scale = std::min(static_cast<double>(boundsWidth) / FNaturalWidth,
                                static_cast<double>(boundsHeight) / FNaturalHeight);
  const int w = static_cast<int>(std::lround(FNaturalWidth * scale));
  const int h = static_cast<int>(std::lround(FNaturalHeight * scale));
  return QRect((boundsWidth - w) / 2, FTopMargin, w, h);
}

void THelpImage::paintEvent(QPaintEvent*) {
  const QRect target = PictureRect();
  if (target.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(target, FImage);
}

void THelpImage::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  THelpImageSizer::ImageResized(this);
}

double THelpImageSizer::TargetHeight(double ANaturalWidth, double ANaturalHeight, double ACurrentWidth) {
  if (ANaturalWidth > 0 && ACurrentWidth > 0 && ACurrentWidth < ANaturalWidth)
    return ACurrentWidth * ANaturalHeight / ANaturalWidth;
  return ANaturalHeight;
}

void THelpImageSizer::ImageResized(THelpImage* AImage) {
  if (!AImage) return;
  const double target = TargetHeight(AImage->NaturalWidth(), AImage->NaturalHeight(), AImage->width());
  if (std::abs(target - AImage->PictureHeight()) > 0.5)
    AImage->setFixedHeight(static_cast<int>(std::lround(target)) + AImage->TopMargin());
}

// ---------------------------------------------------------------------------
// The view

QLabel* AddHelpLabel(QScrollArea* ABox, const QString& AText, const THelpViewStyle& AStyle, float AFontSize,
                     float ATopMargin, float AY) {
  (void)AY;  // the layout keeps the order of adding
  auto* label = new QLabel(AText);
  label->setObjectName(QStringLiteral("HelpLabel"));
  QFont font = label->font();
  if (AFontSize > 0) font.setPixelSize(Pixels(AFontSize));
  if (AStyle.Bold) {
    font.setWeight(QFont::DemiBold);
    font.setItalic(false);
    font.setStretch(QFont::Unstretched);
  }
  label->setFont(font);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setContentsMargins(0, Pixels(ATopMargin), 0, 0);
  label->setProperty(kHelpTopMarginProperty, Pixels(ATopMargin));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  AddToBox(ABox, label);
  return label;
}

bool AddHelpPicture(QScrollArea* ABox, TFiscalDeviceKind AKind, const QString& APictureName, float AY,
                    float ATopMargin, const IHelpPictureSource& ASource) {
  (void)AY;
  QString resource;
  int scale = 1;
  if (!FindHelpPicture(AKind, APictureName, resource, scale, ASource)) return false;
  const QImage image = ASource.Load(resource);
  if (image.isNull()) return false;
  AddToBox(ABox, new THelpImage(image, scale, Pixels(ATopMargin), nullptr));
  return true;
}

void ClearHelpView(QScrollArea* ABox) {
  QWidget* content = ABox ? ABox->widget() : nullptr;
  if (!content) return;
  const QList<QWidget*> controls = content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (qsizetype i = controls.size() - 1; i >= 0; --i) delete controls[i];
}

void RenderHelpTopic(QScrollArea* ABox, TFiscalDeviceKind AKind, const TFiscalHelpTopic& ATopic,
                     const QString& AOperatorPassword, const THelpViewStyle& AStyle,
                     const IHelpPictureSource& ASource) {
  if (!ABox) return;
  ABox->setUpdatesEnabled(false);
  ClearHelpView(ABox);
  HelpLayout(ABox);
  const QString defaultPassword = DefaultSetting(QStringLiteral("OperatorPassword"));
  float y = 0;
  bool first = true;
  for (const TFiscalHelpStep& step : ATopic.Steps) {
    if (!step.Text.isEmpty()) {
      AddHelpLabel(ABox, step.Text, AStyle, AStyle.FontSize, first ? 0 : AStyle.Spacing, y);
      y += 1000;
      first = false;
    }
    for (const QString& picture : step.Images) {
      if (AddHelpPicture(ABox, AKind, picture, y, first ? 0 : AStyle.Spacing, ASource)) {
        y += 1000;
        first = false;
      }
    }
    if (step.ShowOperatorPassword && !AOperatorPassword.isEmpty() && AOperatorPassword != defaultPassword) {
      QLabel* label = AddHelpLabel(ABox, QStringLiteral("ultima parolă cunoscută este ") + AOperatorPassword,
                                   AStyle, AStyle.FontSize - 2, 5, y);
      QFont font = label->font();
      font.setWeight(QFont::DemiBold);
      font.setItalic(false);
      font.setStretch(QFont::Unstretched);
      label->setFont(font);
      label->setObjectName(QStringLiteral("HelpPasswordLabel"));
      y += 1000;
    }
  }
  ABox->setUpdatesEnabled(true);
}
