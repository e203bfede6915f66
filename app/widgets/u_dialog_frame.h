#pragma once
// The frame the program's dialogs share: borderless, centred on the main
// form when shown, a title bar FormTitleLayout 40 high with TitleRectangle
// (padding 5) holding the title label TitleText at the left (margin 10,
// size 16) and the close button CloseApplicationButton (30 x 30) at the
// right, and under it the content area ContentArea, in which MainLayout
// sits with margins of 20 and clips what it holds.
//
// The close button ends the dialog with the result 2. With Draggable,
// pressing the mouse on the title bar moves the window (through the window
// manager; where it refuses, the window follows the mouse); with
// FillDialogBackground the dialog is filled with the dialog background
// colour when shown. Dialogs are shown with ShowModalDimmed.
#include <QDialog>
#include <QPoint>
#include <QString>

class QFrame;
class QLabel;
class QToolButton;

class TVornakDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int TitleBarHeight = 40;
  static constexpr int TitlePadding = 5;
  static constexpr int CloseButtonSize = 30;
  static constexpr int TitleMargin = 10;
  static constexpr int TitleFontSize = 16;
  static constexpr int MainLayoutMargin = 20;
  // The modal result of the close button.
  static constexpr int CloseResult = 2;

  explicit TVornakDialog(QWidget* AParent = nullptr);

  void SetTitle(const QString& ATitle);
  // The size of the whole window (the frame has no border of its own).
  void SetClientSize(int AWidth, int AHeight);

  bool Draggable = false;
  bool FillDialogBackground = false;

  QWidget* FormTitleLayout = nullptr;
  QFrame* TitleRectangle = nullptr;
  QLabel* TitleText = nullptr;
  QToolButton* CloseApplicationButton = nullptr;
  QWidget* ContentArea = nullptr;
  QWidget* MainLayout = nullptr;

  void CloseApplicationButtonClick();

 protected:
  void showEvent(QShowEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  void LayOutFrame();

  // The mouse's offset from the window's corner while the window follows
  // the mouse; unset when it does not.
  bool FFollowingMouse = false;
  QPoint FMouseOffset;
};
