// The history panel: lines with their time, level word and message, the
// 100-line bound, the line heights, the events stored with each line, lines
// queued from other threads and the Datecs busy report.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QCoreApplication>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <thread>
#include <vector>

#include "app/foundation/u_event_store.h"
#include "app/devices/datecs/datecs_serial_transport.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

class HistoryTest : public EventStoreWindowTest {
 protected:
  static QWidget* Line(TForm1& AForm, int ARow) {
    return AForm.ListBoxMainLog->itemWidget(AForm.ListBoxMainLog->item(ARow));
  }
  static QString Part(TForm1& AForm, int ARow, const char* AName) {
    return Line(AForm, ARow)->findChild<QLabel*>(QLatin1String(AName))->text();
  }
  static QString Message(TForm1& AForm, int ARow) { return Part(AForm, ARow, "HistoryMessage"); }
  static int LineHeight(TForm1& AForm, int ARow) {
    return AForm.ListBoxMainLog->item(ARow)->sizeHint().height();
  }

  // The events of source "istoric", oldest first, once the writer is done.
  static std::vector<TStoredEvent> StoredLines() {
    ShutdownEventStore();
    std::vector<TStoredEvent> events;
    QString error;
    EXPECT_TRUE(QueryEvents({}, QStringLiteral("istoric"), {}, {}, 1000, events, error))
        << error.toStdString();
    std::reverse(events.begin(), events.end());
    return events;
  }
};

TEST_F(HistoryTest, LinesShowTimeLevelWordAndMessageAndAreStoredFirst) {
  auto form = CreateShownForm();
  EXPECT_EQ(form->Label20->text(), QStringLiteral("Istoric"));
  struct TCase {
    TLogLevel Level;
    const char* Word;
    std::uint32_t Color;
    const char* Stored;
    const char* Attachment;
  };
  const TCase cases[] = {
      {TLogLevel::llOK, "OK", 0xFF008000, "info", ""},
      {TLogLevel::llInfo, "Info ", 0xFFFFA500, "info", "S^PAINE^100^1^buc^A^1"},
      {TLogLevel::llError, "Eroare ", 0xFFFF0000, "error", ""},
      {static_cast<TLogLevel>(7), "", 0xFF000000, "info", ""},
  };
  int row = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Stored);
    const QString message = QStringLiteral("Mesaj %1").arg(row);
    form->AddHistoryLine(message, c.Level, QLatin1String(c.Attachment));
    ASSERT_EQ(form->ListBoxMainLog->count(), row + 1);
    EXPECT_EQ(Message(*form, row), message);
    EXPECT_EQ(Part(*form, row, "HistoryLevel"), QLatin1String(c.Word));
    EXPECT_TRUE(Part(*form, row, "HistoryTime").contains(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\]$"))));
    auto* level = Line(*form, row)->findChild<QLabel*>(QStringLiteral("HistoryLevel"));
    if (*c.Word) {
      EXPECT_TRUE(level->styleSheet().contains(QColor::fromRgba(c.Color).name()))
          << level->styleSheet().toStdString();
    }
    EXPECT_TRUE(level->font().bold());
    EXPECT_EQ(level->geometry().x(), 70);
    EXPECT_EQ(Line(*form, row)->findChild<QLabel*>(QStringLiteral("HistoryTime"))->geometry().x(), 5);
    EXPECT_EQ(Line(*form, row)->findChild<QLabel*>(QStringLiteral("HistoryMessage"))->geometry().x(), 110);
    ++row;
  }
  const std::vector<TStoredEvent> events = StoredLines();
  ASSERT_EQ(events.size(), std::size(cases));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].Level, QLatin1String(cases[i].Stored));
    EXPECT_EQ(events[i].Source, QStringLiteral("istoric"));
    EXPECT_EQ(events[i].Subject, QString());
    EXPECT_EQ(events[i].Msg, QStringLiteral("Mesaj %1").arg(i));
    EXPECT_EQ(events[i].Attachment, QLatin1String(cases[i].Attachment));
  }
}

TEST_F(HistoryTest, KeepsTheLatestHundredWithTheNewestSelectedAndVisible) {
  auto form = CreateShownForm();
  for (int i = 1; i <= 101; ++i)
    form->AddHistoryLine(QStringLiteral("linia %1").arg(i), i == 101 ? TLogLevel::llError : TLogLevel::llOK);
  ASSERT_EQ(form->ListBoxMainLog->count(), 100);
  EXPECT_EQ(Message(*form, 0), QStringLiteral("linia 2"));
  EXPECT_EQ(Message(*form, 99), QStringLiteral("linia 101"));
  EXPECT_EQ(form->ListBoxMainLog->currentRow(), 99);
  const QRect last = form->ListBoxMainLog->visualItemRect(form->ListBoxMainLog->item(99));
  EXPECT_TRUE(form->ListBoxMainLog->viewport()->rect().contains(last)) << last.y();
  // Every line was stored, the last one as an error, also with the list full.
  const std::vector<TStoredEvent> events = StoredLines();
  ASSERT_EQ(events.size(), 101u);
  EXPECT_EQ(events.front().Msg, QStringLiteral("linia 1"));
  EXPECT_EQ(events.back().Level, QStringLiteral("error"));
}

TEST_F(HistoryTest, LineHeightsFollowTheMessage) {
  // The measured height + 10, at least 24, in a box as wide as the list
  // less 115.
  int widthAsked = 0;
  int height = 0;
  MeasureText = [&](const QString&, const QFont& AFont, int AWidth) {
    widthAsked = AWidth;
    EXPECT_EQ(AFont.pixelSize(), 11);
    return height;
  };
  auto form = CreateShownForm();
  for (const auto& [measured, expected] : {std::pair{12, 24}, std::pair{14, 24}, std::pair{30, 40}}) {
    height = measured;
    form->AddHistoryLine(QStringLiteral("Cuvânt"), TLogLevel::llInfo);
    EXPECT_EQ(LineHeight(*form, form->ListBoxMainLog->count() - 1), expected) << measured;
  }
  // The box is as wide as the message label of every line: the list's
  // inside less the scroll bar's room less 115.
  const int lineWidth =
      form->ListBoxMainLog->contentsRect().width() - form->ListBoxMainLog->verticalScrollBar()->sizeHint().width();
  EXPECT_EQ(widthAsked, lineWidth - 115);
  EXPECT_EQ(Line(*form, 0)->findChild<QLabel*>(QStringLiteral("HistoryMessage"))->width(), lineWidth - 115);
}

// Once the list scrolls, its bar appears over the right side of the lines
// made before: no line, old or new, reaches under it, and every message
// shows whole in its wrapped label.
TEST_F(HistoryTest, NoLineGoesUnderTheScrollBarOnceTheListScrolls) {
  // On the main page, where the history shows.
  auto form = CreateConnectedForm();
  ASSERT_TRUE(form->ListBoxMainLog->isVisible());
  QListWidget* list = form->ListBoxMainLog;
  QString longText;
  while (longText.size() < 230) longText += QStringLiteral("Bonul fiscal nr. 1234 a fost tipărit pe casa de marcat; ");
  int added = 0;
  while (!list->verticalScrollBar()->isVisible() && added < 60) {
    form->AddHistoryLine(added % 2 ? longText : QStringLiteral("Printare pornita"), TLogLevel::llInfo);
    ++added;
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(list->verticalScrollBar()->isVisible());
  form->AddHistoryLine(longText, TLogLevel::llError);
  QCoreApplication::processEvents();
  const int room = list->viewport()->width();
  for (int row = 0; row < list->count(); ++row) {
    SCOPED_TRACE(row);
    QWidget* line = Line(*form, row);
    EXPECT_LE(line->width(), room);
    auto* message = line->findChild<QLabel*>(QStringLiteral("HistoryMessage"));
    EXPECT_LE(message->geometry().right(), room - 1);
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
  }
}

TEST_F(HistoryTest, ALongMessageWrapsAndItsLineGrows) {
  auto form = CreateShownForm();
  form->AddHistoryLine(QStringLiteral("Scurt"), TLogLevel::llInfo);
  QString text;
  while (text.size() < 500) text += QStringLiteral("bon procesat cu succes ");
  text.truncate(500);
  form->AddHistoryLine(text, TLogLevel::llInfo);
  // The short one takes one line of its font with the margin, at least 24
  // (a font whose line is taller than 14 pixels gives more); the long one
  // wraps onto many lines and its row grows with them.
  const QFontMetrics metrics(Line(*form, 0)->findChild<QLabel*>(QStringLiteral("HistoryMessage"))->font());
  EXPECT_EQ(LineHeight(*form, 0), std::max(24, metrics.height() + 10));
  EXPECT_GT(LineHeight(*form, 1), 3 * metrics.lineSpacing() + 10);
  auto* label = Line(*form, 1)->findChild<QLabel*>(QStringLiteral("HistoryMessage"));
  EXPECT_TRUE(label->wordWrap());
  EXPECT_EQ(label->text(), text);
}

TEST_F(HistoryTest, LinesFromOtherThreadsAndTheBusyReport) {
  auto form = CreateShownForm();
  const IHistorySinkPtr sink = form->HistorySink();
  const auto busy = form->DatecsBusyProc();
  std::thread worker([&] {
    sink->Log(QStringLiteral("din fir"), TLogLevel::llOK, QStringLiteral("atașament"));
    busy(QStringLiteral("FPR blocat"), true);
    busy(QStringLiteral("Casa de marcat ocupata"), false);
  });
  worker.join();
  EXPECT_EQ(form->ListBoxMainLog->count(), 0);  // queued, not yet shown
  QCoreApplication::processEvents();
  ASSERT_EQ(form->ListBoxMainLog->count(), 3);
  EXPECT_EQ(Message(*form, 0), QStringLiteral("din fir"));
  EXPECT_EQ(Message(*form, 1), QStringLiteral("Casa de marcat nu răspunde (blocată): FPR blocat"));
  EXPECT_EQ(Part(*form, 1, "HistoryLevel"), QStringLiteral("Eroare "));
  EXPECT_EQ(Message(*form, 2), QStringLiteral("Casa de marcat ocupata"));
  EXPECT_EQ(Part(*form, 2, "HistoryLevel"), QStringLiteral("Info "));
  const std::vector<TStoredEvent> events = StoredLines();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].Attachment, QStringLiteral("atașament"));

  // Lines queued for a window that is gone are dropped.
  std::thread late([&] { sink->Log(QStringLiteral("prea târziu"), TLogLevel::llOK, QString()); });
  late.join();
  form.reset();
  QCoreApplication::processEvents();
}

// The window installs its busy procedure as the Datecs transport's notifier.
TEST_F(HistoryTest, TheDatecsTransportsBusyReportsReachTheHistory) {
  auto form = CreateShownForm();
  ASSERT_TRUE(DatecsBusyNotifier::IsSet());
  std::thread worker([] { EXPECT_TRUE(DatecsBusyNotifier::Call(QStringLiteral("FPR blocat"), true)); });
  worker.join();
  QCoreApplication::processEvents();
  ASSERT_EQ(form->ListBoxMainLog->count(), 1);
  EXPECT_EQ(Message(*form, 0), QStringLiteral("Casa de marcat nu răspunde (blocată): FPR blocat"));
  EXPECT_EQ(Part(*form, 0, "HistoryLevel"), QStringLiteral("Eroare "));
}

TEST_F(HistoryTest, HoverUnderlinesTheTitle) {
  auto form = CreateShownForm();
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(form->Label20, &enter);
  EXPECT_TRUE(form->Label20->font().underline());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(form->Label20, &leave);
  EXPECT_FALSE(form->Label20->font().underline());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
