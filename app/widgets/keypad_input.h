#pragma once
// On-screen keypad buttons that type into the widget that has the keyboard
// focus. A keypad button takes no focus itself, so the focus stays in the
// edit being typed into. Its caption says what it types: "←" or
// "Backspace" deletes, "Enter" (any case) is Enter, anything else is typed
// as it reads.
//
// Keys are posted to the focused widget as key press and release events
// carrying their characters: an upper-case letter with Shift, Enter as
// Qt::Key_Return, Backspace as Qt::Key_Backspace. They arrive after the
// click has been handled.
#include <QList>
#include <QString>

class QAbstractButton;
class QWidget;

class TKeypadInput {
 public:
  // Makes each button (nulls skipped) a keypad key.
  static void WireButtons(const QList<QAbstractButton*>& AButtons);
  // Wires ARoot when it is a button, and every button inside it.
  static void WireButtonsIn(QWidget* ARoot);
  // What a keypad button's click does.
  static void KeypadButtonClick(QAbstractButton* AButton);

  static void SendText(const QString& AText);
  static void SendBackspace();
  static void SendEnter();
};
