#pragma once
// A picture source for the help view's tests: the pictures it holds by
// resource name, and every name it was asked about, in order.
#include "app/devices/help/ui/u_help_view.h"

#include <QColor>
#include <QImage>
#include <QStringList>

#include <map>

namespace devuitest {

class TTestPictureSource final : public IHelpPictureSource {
 public:
  // A picture of one colour.
  void Add(const QString& AName, QColor AColor, int AWidth = 40, int AHeight = 30) {
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(AColor);
    Pictures[AName] = image;
  }
  bool Exists(const QString& AName) const override {
    Asked << AName;
    return Pictures.count(AName) != 0;
  }
  QImage Load(const QString& AName) const override {
    const auto found = Pictures.find(AName);
    return found == Pictures.end() ? QImage() : found->second;
  }

  std::map<QString, QImage> Pictures;
  mutable QStringList Asked;
};

}  // namespace devuitest
