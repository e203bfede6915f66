#pragma once
// The boxes a services window shows, recorded instead of shown.
#include "app/widgets/u_dialog_boxes.h"

#include <QString>

#include <ostream>
#include <vector>

namespace uitest {

struct TBox {
  QString Caption;
  QString Text;
  double FontSize;
  bool operator==(const TBox&) const = default;
};
inline void PrintTo(const TBox& ABox, std::ostream* AOut) {
  *AOut << ABox.Caption.toStdString() << " / " << ABox.Text.toStdString() << " / " << ABox.FontSize;
}

class TRecordingBoxes final : public IDialogBoxes {
 public:
  void Inform(const QString& ACaption, const QString& AText, double AFontSize) override {
    Boxes.push_back({ACaption, AText, AFontSize});
  }
  std::vector<TBox> Boxes;
};

}  // namespace uitest
