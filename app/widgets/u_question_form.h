#pragma once
// The program's yes/no question box and its information box, on the
// dialog frame: the title in the title bar, the text DetailsText below it
// and the buttons "Da" (Button1) and "Nu" (Button2) 20 below the text; the
// window ends 20 below the buttons. Shown with ShowModalDimmed.
#include "app/widgets/u_dialog_frame.h"

#include <QString>

class QFrame;
class QLabel;
class QPushButton;

class TFQuestionForm : public TVornakDialog {
  Q_OBJECT

 public:
  // Modal results.
  static constexpr int ResultYes = 6;
  static constexpr int ResultNo = 7;
  static constexpr int ResultCancel = 2;  // the close button

  static constexpr int DesignWidth = 601;
  static constexpr int DesignHeight = 233;
  static constexpr int AskFontSize = 13;

  explicit TFQuestionForm(QWidget* AParent = nullptr);

  // A yes/no question: 6 for "Da", 7 for "Nu", 2 when closed with the close
  // button. The box is made for the question and gone when this returns.
  static int Ask(const QString& ATitle, const QString& ADetails);
  // An information box with one "OK" button, centred.
  static void Inform(const QString& ATitle, const QString& ADetails, double AFontSize);

  // Title and text, with the text's font size; the buttons and the window's
  // height follow the text's height.
  void PrepareTexts(const QString& ATitle, const QString& ADetails, double AFontSize);
  // One button, "OK", centred.
  void MakeInformation();

  QLabel* DetailsText = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QFrame* Rectangle1 = nullptr;

 protected:
  void showEvent(QShowEvent* AEvent) override;
};
