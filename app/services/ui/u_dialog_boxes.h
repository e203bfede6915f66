#pragma once
// What the services' windows need from the program's dialog helpers,
// behind small seams: the information box, and the modal show of a dialog.
// Windows take them at creation, so tests record the boxes and drive a
// dialog without a modal loop.
//
// Main thread only.
#include <QString>

#include <functional>
#include <memory>

class QDialog;

class IDialogBoxes {
 public:
  virtual ~IDialogBoxes() = default;
  // An information box with one button, its text at AFontSize points.
  virtual void Inform(const QString& ACaption, const QString& AText, double AFontSize) = 0;
};
using IDialogBoxesPtr = std::shared_ptr<IDialogBoxes>;

// Shows a dialog modally and returns its modal result.
using TModalRunner = std::function<int(QDialog& ADialog)>;

// The program's own boxes: the information box of TFQuestionForm.
IDialogBoxesPtr DefaultDialogBoxes();
// ShowModalDimmed: modal over the dimmed active window.
TModalRunner DefaultModalRunner();

// Modal results the windows use.
inline constexpr int kModalNone = 0;
inline constexpr int kModalOk = 1;
inline constexpr int kModalCancel = 2;
