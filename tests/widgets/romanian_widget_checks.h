#pragma once
// What a user reads in Qt's own parts of a date field: its calendar pop-up
// (month and day names) and its context menu.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QLocale>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace uitest {

// The words of a date field's calendar showing AYear/AMonth: the month on
// its button, the names of its month menu, the day names over the days.
struct TCalendarWords {
  QString Month;
  QStringList Months;
  QStringList Days;
};

inline TCalendarWords CalendarWords(QDateEdit* AEdit, int AYear, int AMonth) {
  TCalendarWords words;
  QCalendarWidget* calendar = AEdit->calendarWidget();
  EXPECT_NE(calendar, nullptr);
  if (!calendar) return words;
  calendar->setCurrentPage(AYear, AMonth);
  if (auto* button = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"))) {
    words.Month = button->text();
    if (button->menu())
      for (QAction* action : button->menu()->actions()) words.Months << action->text();
  }
  if (auto* view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"))) {
    const QAbstractItemModel* model = view->model();
    for (int column = 0; column < model->columnCount(); ++column) {
      const QString day = model->index(0, column).data().toString();
      if (!day.isEmpty()) words.Days << day;
    }
  }
  return words;
}

// The calendar of a date field in Romanian, whatever the default locale.
inline void ExpectRomanianCalendar(QDateEdit* AEdit) {
  const TCalendarWords words = CalendarWords(AEdit, 2026, 12);
  EXPECT_EQ(words.Month, QStringLiteral("decembrie"));
  ASSERT_EQ(words.Months.size(), 12);
  EXPECT_EQ(words.Months.front(), QStringLiteral("ianuarie"));
  EXPECT_EQ(words.Months.back(), QStringLiteral("decembrie"));
  EXPECT_EQ(words.Days, (QStringList{QStringLiteral("lun."), QStringLiteral("mar."), QStringLiteral("mie."),
                                     QStringLiteral("joi"), QStringLiteral("vin."), QStringLiteral("sâm."),
                                     QStringLiteral("dum.")}));
  // The field keeps its own figures.
  AEdit->setDate(QDate(2026, 12, 16));
  EXPECT_EQ(AEdit->text(), QStringLiteral("16.12.2026"));
}

// Runs AAction on the pop-up menu once it is shown.
inline void WhenMenuShown(std::function<void(QMenu*)> AAction, QDeadlineTimer ADeadline = QDeadlineTimer(30000)) {
  QTimer::singleShot(5, [AAction = std::move(AAction), ADeadline]() mutable {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu && !ADeadline.hasExpired()) return WhenMenuShown(std::move(AAction), ADeadline);
    ASSERT_NE(menu, nullptr) << "no menu was shown";
    AAction(menu);
  });
}

// The texts of the context menu the widget opens (shortcuts left out), the
// menu closed again without a choice.
inline QStringList ContextMenuTexts(QWidget* AWidget) {
  QStringList texts;
  WhenMenuShown([&texts](QMenu* AMenu) {
    for (QAction* action : AMenu->actions())
      if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
    AMenu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), AWidget->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(AWidget, &event);
  return texts;
}

// The menu of a date field, as the program's translation of Qt gives it.
inline const QStringList& RomanianDateFieldMenu() {
  static const QStringList texts = {
      QStringLiteral("&Anulează"),       QStringLiteral("&Refă"),         QStringLiteral("&Decupează"),
      QStringLiteral("&Copiază"),        QStringLiteral("&Lipește"),      QStringLiteral("Șterge"),
      QStringLiteral("Selectează &tot"), QStringLiteral("Pas în &sus"),   QStringLiteral("Pas în &jos")};
  return texts;
}

}  // namespace uitest
