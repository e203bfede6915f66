#pragma once
// Turns one device help topic into labels and pictures inside a vertical
// scroll box. The controls go into a vertical layout in the box's content,
// one under the other in the order added, each aligned to the top.
//
// Pictures are the program's resources under ":/help/", named by
// HelpResourceName; they reach the view through a picture source, so that
// tests give their own. A picture that no source holds is left out without
// a message.
//
// Main thread only.
#include "app/devices/help/fiscal_device_help.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QScrollArea;

// Where the help pictures come from, by resource name.
class IHelpPictureSource {
 public:
  virtual ~IHelpPictureSource() = default;
  virtual bool Exists(const QString& AResourceName) const = 0;
  // A null image when it cannot be read.
  virtual QImage Load(const QString& AResourceName) const = 0;
};
using IHelpPictureSourcePtr = std::shared_ptr<const IHelpPictureSource>;

// The program's pictures: ":/help/<resource name>.png".
IHelpPictureSourcePtr ResourceHelpPictureSource();

// "SI_" + prefix + "_" + the picture name with "/", "\" and "-" turned into
// "_", all in capitals.
QString HelpResourceName(const QString& APrefix, const QString& APictureName);

// The picture of a family: the family's manufacturer prefix first, then
// "Comun"; for each, the "_2X" resource (scale 2) before the plain one
// (scale 1). False, with scale 1, when the name is empty or none exists.
bool FindHelpPicture(TFiscalDeviceKind AKind, const QString& APictureName, QString& AResourceName,
                     int& AScale, const IHelpPictureSource& ASource = *ResourceHelpPictureSource());

// One help picture: drawn fitted into its bounds with its proportions,
// centred across and aligned to the top, below its top margin. Its height
// follows THelpImageSizer.
class THelpImage final : public QWidget {
  Q_OBJECT

 public:
  THelpImage(const QImage& AImage, int AScale, int ATopMargin, QWidget* AParent);

  // The bitmap's pixel size divided by the scale.
  int NaturalWidth() const { return FNaturalWidth; }
  int NaturalHeight() const { return FNaturalHeight; }
  int TopMargin() const { return FTopMargin; }
  // The height of the picture's bounds (without the top margin).
  int PictureHeight() const { return height() - FTopMargin; }
  // Where the picture is drawn.
  QRect PictureRect() const;
  const QImage& Image() const { return FImage; }

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;

 private:
  QImage FImage;
  int FNaturalWidth = 0;
  int FNaturalHeight = 0;
  int FTopMargin = 0;
};

// Keeps a help picture's height to its width: the natural height, or less
// in proportion when the picture is narrower than its natural width.
// Pictures shrink with a narrow box and never grow past their natural size.
class THelpImageSizer {
 public:
  static double TargetHeight(double ANaturalWidth, double ANaturalHeight, double ACurrentWidth);
  // Run on every resize of a help picture.
  static void ImageResized(THelpImage* AImage);
};

// The property that holds a help control's top margin.
inline constexpr char kHelpTopMarginProperty[] = "helpTopMargin";

// Replaces the box's content with the topic's steps (the title is not
// shown). After a step that asks for it, a non-empty password other than
// the "OperatorPassword" setting's default is shown as the last known one.
void RenderHelpTopic(QScrollArea* ABox, TFiscalDeviceKind AKind, const TFiscalHelpTopic& ATopic,
                     const QString& AOperatorPassword, const THelpViewStyle& AStyle,
                     const IHelpPictureSource& ASource = *ResourceHelpPictureSource());

// A label added at the end of the box: the application's font, AFontSize
// pixels when above 0, semi-bold with the style's Bold; centred,
// word-wrapped, the given top margin, ignoring the mouse. AY only orders
// the controls, which the layout does already.
QLabel* AddHelpLabel(QScrollArea* ABox, const QString& AText, const THelpViewStyle& AStyle,
                     float AFontSize, float ATopMargin, float AY);
// A picture added at the end of the box; false (nothing added) when the
// family has no such picture.
bool AddHelpPicture(QScrollArea* ABox, TFiscalDeviceKind AKind, const QString& APictureName, float AY,
                    float ATopMargin, const IHelpPictureSource& ASource = *ResourceHelpPictureSource());
// Frees every control in the box's content, last first.
void ClearHelpView(QScrollArea* ABox);
