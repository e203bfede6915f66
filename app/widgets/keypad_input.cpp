#include "app/widgets/keypad_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QObject>

namespace {

void PostKey(int AKey, Qt::KeyboardModifiers AModifiers, const QString& AText) {
  QWidget* target = QApplication::focusWidget();
  if (!target) return;
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, AKey, AModifiers, AText));
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, AKey, AModifiers, AText));
}

// The key of one character: letters and digits their Qt key (the upper-case
// code), anything else its own code; the text the character itself.
int KeyOf(QChar AChar) {
  if (AChar.isLetter() && AChar.unicode() < 128) return AChar.toUpper().unicode();
  if (AChar.unicode() >= 0x20 && AChar.unicode() < 0x7F) return AChar.unicode();
  return Qt::Key_unknown;
}

}  // namespace

void TKeypadInput::WireButtons(const QList<QAbstractButton*>& AButtons) {
  for (QAbstractButton* button : AButtons) {
    if (!button) continue;
    button->setFocusPolicy(Qt::NoFocus);
    // Rewiring a button does not make it type twice.
    QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [button] { KeypadButtonClick(button); });
  }
}

void TKeypadInput::WireButtonsIn(QWidget* ARoot) {
  if (!ARoot) return;
  QList<QAbstractButton*> buttons;
  if (auto* button = qobject_cast<QAbstractButton*>(ARoot)) buttons.append(button);
  buttons.append(ARoot->findChildren<QAbstractButton*>());
  WireButtons(buttons);
}

void TKeypadInput::KeypadButtonClick(QAbstractButton* AButton) {
  if (!AButton) return;
  const QString text = AButton->text();
  if (text == QStringLiteral("←") || text.compare(QLatin1String("Backspace"), Qt::CaseInsensitive) == 0)
    SendBackspace();
  else if (text.compare(QLatin1String("Enter"), Qt::CaseInsensitive) == 0)
    SendEnter();
  else
    SendText(text);
}

void TKeypadInput::SendText(const QString& AText) {
  for (const QChar c : AText) {
    const Qt::KeyboardModifiers modifiers = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
    PostKey(KeyOf(c), modifiers, QString(c));
  }
}

void TKeypadInput::SendBackspace() { PostKey(Qt::Key_Backspace, Qt::NoModifier, QString()); }

void TKeypadInput::SendEnter() {
  PostKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
}
