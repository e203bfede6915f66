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
  // A yes/no question: 6 yes, 7 no, 2 closed. Boxes made for windows that
  // ask nothing answer 2, as if the question was closed.
  virtual int Ask(const QString& ACaption, const QString& AText);
};
using IDialogBoxesPtr = std::shared_ptr<IDialogBoxes>;

// Shows a dialog modally and returns its modal result.
using TModalRunner = std::function<int(QDialog& ADialog)>;

// The program's own boxes: the information box and the question of
// TFQuestionForm.
IDialogBoxesPtr DefaultDialogBoxes();
// ShowModalDimmed: modal over the dimmed active window.
TModalRunner DefaultModalRunner();

// Modal results the windows use.
inline constexpr int kModalNone = 0;
inline constexpr int kModalOk = 1;
inline constexpr int kModalCancel = 2;
inline constexpr int kModalYes = 6;
inline constexpr int kModalNo = 7;
