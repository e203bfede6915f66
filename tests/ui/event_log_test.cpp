// The event-log window: what its filters ask of the event store, the grid's
// rows and the status line, the details and their copy, and its opening
// from the history's title.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/foundation/u_event_store.h"
#include "app/widgets/u_form_helpers.h"
#include "app/ui/u_form_event_log.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

// One QueryEvents call as the window made it.
struct TQuery {
  QStringList Levels;
  QString Source;
  QString Search;
  QDateTime Since;
  int Limit = 0;
};

TStoredEvent Event(const QString& ALevel, const QString& ASource, const QString& ASubject, const QString& AMsg,
                   const QString& AAttachment = {}) {
  TStoredEvent e;
  e.Ts = QStringLiteral("2026-03-10 08:15:42.123");
  e.Level = ALevel;
  e.Source = ASource;
  e.Subject = ASubject;
  e.Msg = AMsg;
  e.Attachment = AAttachment;
  return e;
}

QString Cell(const TF_EventLog& AForm, int ARow, int AColumn) {
  const QTableWidgetItem* item = AForm.FGrid->item(ARow, AColumn);
  return item ? item->text() : QStringLiteral("<none>");
}

class EventLogTest : public ::testing::Test {
 protected:
  TEventLogServices Services() {
    TEventLogServices services;
    services.Query = [this](const QStringList& ALevels, const QString& ASource, const QString& ASearch,
                            const QDateTime& ASince, int ALimit, std::vector<TStoredEvent>& AEvents,
                            QString& AError) {
      Queries.push_back({ALevels, ASource, ASearch, ASince, ALimit});
      if (!Error.isEmpty()) {
        AError = Error;
        return false;
      }
      AEvents = Events;
      return true;
    };
    services.Now = [this] { return Now; };
    return services;
  }

  std::unique_ptr<TF_EventLog> Shown() {
    auto form = std::make_unique<TF_EventLog>(Services());
    form->show();
    return form;
  }

  std::vector<TQuery> Queries;
  std::vector<TStoredEvent> Events;
  QString Error;
  QDateTime Now = QDateTime(QDate(2026, 3, 10), QTime(0, 0, 30));
};

TEST_F(EventLogTest, FrameAndLayout) {
  auto form = Shown();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Istoric"));
  EXPECT_EQ(form->TitleText->text(), QStringLiteral("Istoric – jurnalul aplicației"));
  EXPECT_EQ(form->size(), QSize(940, 640));
  EXPECT_EQ(form->FComboPeriod->width(), 170);
  EXPECT_EQ(form->FComboLevel->width(), 170);
  EXPECT_EQ(form->FComboSource->width(), 150);
  EXPECT_EQ(form->ButtonReload->text(), QStringLiteral("Reîncarcă"));
  EXPECT_EQ(form->ButtonReload->width(), 100);
  EXPECT_EQ(form->FEditSearch->placeholderText(), QStringLiteral("Caută în eveniment, bonuri, seria casei"));
  EXPECT_EQ(form->FLabelStatus->height(), 24);
  EXPECT_EQ(form->ButtonCopy->text(), QStringLiteral("Copiază detaliile"));
  EXPECT_EQ(form->ButtonCopy->width(), 160);
  EXPECT_TRUE(form->FMemo->isReadOnly());
  EXPECT_EQ(form->FMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  const QStringList headers{QStringLiteral("Ora"), QStringLiteral("Nivel"), QStringLiteral("Sursa"),
                            QStringLiteral("Casa de marcat"), QStringLiteral("Eveniment")};
  const int widths[] = {135, 80, 105, 160, 380};
  ASSERT_EQ(form->FGrid->columnCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(form->FGrid->horizontalHeaderItem(i)->text(), headers[i]);
    if (i < 4) {
      EXPECT_EQ(form->FGrid->columnWidth(i), widths[i]);
    }
  }
  EXPECT_EQ(form->FGrid->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(form->FGrid->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(form->Splitter->handleWidth(), 6);
  // The close button ends it with 2.
  QTest::mouseClick(form->CloseApplicationButton, Qt::LeftButton);
  EXPECT_EQ(form->result(), 2);
}

TEST_F(EventLogTest, FiltersAskTheStoreAsTheirItemsSay) {
  auto form = Shown();
  // The first showing: last 7 days, every level, every source, no text.
  ASSERT_EQ(Queries.size(), 1u);
  EXPECT_EQ(Queries[0].Limit, 1000);
  EXPECT_EQ(Queries[0].Since, Now.addDays(-7));
  EXPECT_TRUE(Queries[0].Levels.isEmpty());
  EXPECT_EQ(Queries[0].Source, QString());
  EXPECT_EQ(Queries[0].Search, QString());

  // "Azi" just after midnight: since 00:00 of today.
  const struct {
    int Index;
    QDateTime Since;
  } periods[] = {{0, QDateTime(QDate(2026, 3, 10), QTime(0, 0))},
                 {2, Now.addDays(-30)},
                 {3, QDateTime()},
                 {1, Now.addDays(-7)}};
  for (const auto& p : periods) {
    form->FComboPeriod->setCurrentIndex(p.Index);
    EXPECT_EQ(Queries.back().Since, p.Since) << form->FComboPeriod->currentText().toStdString();
  }
  const QStringList periodItems{QStringLiteral("Azi"), QStringLiteral("Ultimele 7 zile"),
                                QStringLiteral("Ultimele 30 de zile"), QStringLiteral("Tot (90 de zile)")};
  for (int i = 0; i < periodItems.size(); ++i) EXPECT_EQ(form->FComboPeriod->itemText(i), periodItems[i]);

  const struct {
    const char* Item;
    QStringList Levels;
  } levels[] = {{"Atenționări și erori", {QStringLiteral("warning"), QStringLiteral("error")}},
                {"Doar erori", {QStringLiteral("error")}},
                {"Toate nivelurile", {}}};
  for (const auto& l : levels) {
    form->FComboLevel->setCurrentText(QString::fromUtf8(l.Item));
    EXPECT_EQ(form->FComboLevel->currentText(), QString::fromUtf8(l.Item));
    EXPECT_EQ(Queries.back().Levels, l.Levels) << l.Item;
  }

  const struct {
    const char* Item;
    const char* Key;
  } sources[] = {{"Ecran principal", "istoric"}, {"General", "general"}, {"Email", "email"},
                 {"Vornak Online", "online"},    {"POS bancar", "bankpos"}, {"Toate sursele", ""}};
  for (const auto& s : sources) {
    form->FComboSource->setCurrentText(QString::fromUtf8(s.Item));
    EXPECT_EQ(form->FComboSource->currentText(), QString::fromUtf8(s.Item));
    EXPECT_EQ(Queries.back().Source, QLatin1String(s.Key)) << s.Item;
  }

  // "Reîncarcă" asks again with the same filters.
  const size_t before = Queries.size();
  QTest::mouseClick(form->ButtonReload, Qt::LeftButton);
  EXPECT_EQ(Queries.size(), before + 1);
}

TEST_F(EventLogTest, SearchRunsOnceThePauseTimerFires) {
  auto form = Shown();
  const size_t before = Queries.size();
  QTest::keyClicks(form->FEditSearch, QStringLiteral(" bon 12"));
  form->FEditSearch->setText(form->FEditSearch->text() + QStringLiteral("\t "));
  // Typing only restarts the timer.
  EXPECT_EQ(Queries.size(), before);
  EXPECT_TRUE(form->FSearchTimer->isActive());
  EXPECT_EQ(form->FSearchTimer->interval(), 400);
  EXPECT_TRUE(form->FSearchTimer->isSingleShot());
  QMetaObject::invokeMethod(form->FSearchTimer, "timeout");
  ASSERT_EQ(Queries.size(), before + 1);
  EXPECT_EQ(Queries.back().Search, QStringLiteral("bon 12"));
  EXPECT_FALSE(form->FSearchTimer->isActive());
}

TEST_F(EventLogTest, StatusLineCountsTheRows) {
  const struct {
    int Count;
    const char* Status;
  } cases[] = {{1000, "Cele mai noi 1000 evenimente; restrângeți filtrul pentru cele mai vechi."},
               {999, "999 evenimente, cele mai noi sus."},
               {1, "1 evenimente, cele mai noi sus."},
               {0, "Niciun eveniment pentru filtrul ales."}};
  auto form = Shown();
  for (const auto& c : cases) {
    Events.assign(static_cast<size_t>(c.Count), Event(QStringLiteral("info"), QStringLiteral("general"),
                                                       QString(), QStringLiteral("x")));
    form->LoadEvents();
    EXPECT_EQ(form->FLabelStatus->text(), QString::fromUtf8(c.Status));
    EXPECT_EQ(form->FGrid->rowCount(), c.Count);
    // The first row is selected and its details shown.
    if (c.Count > 0) {
      EXPECT_EQ(form->FGrid->currentRow(), 0);
      EXPECT_FALSE(form->FMemo->toPlainText().isEmpty());
    } else {
      EXPECT_TRUE(form->FMemo->toPlainText().isEmpty());
    }
  }
}

TEST_F(EventLogTest, RowsShowTheEventAsOneLine) {
  TStoredEvent device = Event(QStringLiteral("warning"), QStringLiteral("viitor"), QStringLiteral("Bon"),
                              QStringLiteral("linia 1\r\nlinia 2\nlinia 3\rlinia 4"), QStringLiteral("S^1"));
  device.DeviceModel = QStringLiteral(" Celdra C1");
  device.DeviceSerial = QStringLiteral("CD1234 ");
  Events = {device,
            Event(QStringLiteral("error"), QStringLiteral("istoric"), QStringLiteral("Doar subiect"), QString()),
            Event(QStringLiteral("debug"), QStringLiteral("bankpos"), QString(), QString()),
            Event(QStringLiteral("info"), QStringLiteral("email"), QString(), QString(2000, QLatin1Char('m')))};
  auto form = Shown();
  ASSERT_EQ(form->FGrid->rowCount(), 4);
  EXPECT_EQ(Cell(*form, 0, 0), QStringLiteral("2026-03-10 08:15:42"));
  EXPECT_EQ(Cell(*form, 0, 1), QStringLiteral("  Atenție"));
  // An unknown source is shown as its key.
  EXPECT_EQ(Cell(*form, 0, 2), QStringLiteral("viitor"));
  EXPECT_EQ(Cell(*form, 0, 3), QStringLiteral("Celdra C1 CD1234"));
  EXPECT_EQ(Cell(*form, 0, 4), QStringLiteral("[bon] Bon: linia 1 | linia 2 | linia 3 | linia 4"));
  EXPECT_EQ(Cell(*form, 1, 1), QStringLiteral("  Eroare"));
  EXPECT_EQ(Cell(*form, 1, 2), QStringLiteral("Ecran principal"));
  EXPECT_EQ(Cell(*form, 1, 4), QStringLiteral("Doar subiect"));
  EXPECT_EQ(Cell(*form, 2, 1), QStringLiteral("  Info"));
  EXPECT_EQ(Cell(*form, 2, 2), QStringLiteral("POS bancar"));
  EXPECT_EQ(Cell(*form, 2, 4), QString());
  EXPECT_EQ(Cell(*form, 3, 2), QStringLiteral("Email"));
  EXPECT_EQ(Cell(*form, 3, 4), QString(400, QLatin1Char('m')) + QChar(0x2026));
  // The level marks' colours.
  EXPECT_EQ(form->FGrid->item(0, 1)->data(Qt::UserRole).toUInt(), 0xFFFFA500u);
  EXPECT_EQ(form->FGrid->item(1, 1)->data(Qt::UserRole).toUInt(), 0xFFFF0000u);
  EXPECT_EQ(form->FGrid->item(2, 1)->data(Qt::UserRole).toUInt(), 0xFF008000u);

  // The long message whole in the details.
  form->FGrid->selectRow(3);
  EXPECT_TRUE(form->FMemo->toPlainText().endsWith(QString(2000, QLatin1Char('m'))));
}

// A device name wider than its column is cut with "…" by the grid; the
// cell's tooltip holds it whole, as does the event's.
TEST_F(EventLogTest, ACutDeviceNameOrEventShowsWholeInTheTooltip) {
  TStoredEvent e = Event(QStringLiteral("error"), QStringLiteral("scanare"), QStringLiteral("Bon"),
                         QStringLiteral("Casa de marcat nu răspunde; bonul rămâne în coadă până la reconectare"));
  e.DeviceModel = QStringLiteral("Datecs FP-700MX (fiscal printer)");
  e.DeviceSerial = QStringLiteral("CE0012345678");
  Events = {e};
  auto form = Shown();
  ASSERT_EQ(form->FGrid->rowCount(), 1);
  const QString device = QStringLiteral("Datecs FP-700MX (fiscal printer) CE0012345678");
  EXPECT_EQ(Cell(*form, 0, 3), device);
  EXPECT_EQ(form->FGrid->item(0, 3)->toolTip(), device);
  EXPECT_EQ(form->FGrid->item(0, 4)->toolTip(), Cell(*form, 0, 4));
  // It is indeed wider than its column, and the grid cuts it visibly.
  EXPECT_GT(form->FGrid->fontMetrics().horizontalAdvance(device), form->FGrid->columnWidth(3));
  EXPECT_EQ(form->FGrid->textElideMode(), Qt::ElideRight);
}

TEST_F(EventLogTest, DetailsHoldTheWholeEventAndAreCopied) {
  TStoredEvent receipt = Event(QStringLiteral("error"), QStringLiteral("istoric"), QStringLiteral("Bon refuzat"),
                               QStringLiteral("Eroare 12"), QStringLiteral("S^PAINE^1\r\nT^1"));
  receipt.DeviceModel = QStringLiteral("Celdra C1");
  receipt.DeviceSerial = QStringLiteral("CD1234");
  Events = {receipt, Event(QStringLiteral("info"), QStringLiteral("general"), QString(), QStringLiteral("Pornit"))};
  auto form = Shown();
  const QString first = QStringLiteral(
      "Ora: 2026-03-10 08:15:42.123\r\nNivel: Eroare\r\nSursa: Ecran principal\r\n"
      "Casa de marcat: Celdra C1, seria CD1234\r\nSubiect: Bon refuzat\r\n\r\nEroare 12\r\n\r\n"
      "--- Bonul ---\r\nS^PAINE^1\r\nT^1");
  EXPECT_EQ(form->DetailsText(), first);
  EXPECT_EQ(form->FMemo->toPlainText(), QString(first).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

  form->FGrid->selectRow(1);
  EXPECT_EQ(form->DetailsText(),
            QStringLiteral("Ora: 2026-03-10 08:15:42.123\r\nNivel: Info\r\nSursa: General\r\n\r\nPornit"));

  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), form->DetailsText());

  // Nothing selected: the details are empty and nothing is copied.
  form->FGrid->clearSelection();
  EXPECT_TRUE(form->FMemo->toPlainText().isEmpty());
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::mouseClick(form->ButtonCopy, Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(EventLogTest, AStoreThatCannotBeReadEmptiesTheWindow) {
  Events = {Event(QStringLiteral("info"), QStringLiteral("general"), QString(), QStringLiteral("x"))};
  auto form = Shown();
  ASSERT_EQ(form->FGrid->rowCount(), 1);
  Error = QStringLiteral("database disk image is malformed");
  QTest::mouseClick(form->ButtonReload, Qt::LeftButton);
  EXPECT_EQ(form->FLabelStatus->text(), QStringLiteral("Jurnalul nu a putut fi citit: database disk image is malformed"));
  EXPECT_EQ(form->FGrid->rowCount(), 0);
  EXPECT_TRUE(form->FMemo->toPlainText().isEmpty());
  EXPECT_TRUE(form->Events().empty());
  // A later load may succeed.
  Error.clear();
  QTest::mouseClick(form->ButtonReload, Qt::LeftButton);
  EXPECT_EQ(form->FGrid->rowCount(), 1);
}

// The window over the program's own event store, opened from the history.
class EventLogWindowTest : public EventStoreWindowTest {};

TEST_F(EventLogWindowTest, HistoryTitleOpensTheLogOverTheDimmedWindow) {
  auto form = CreateShownForm();
  ClearEventStore();  // what the start logged (the scan folder made) is not this test's
  EXPECT_EQ(form->Label20->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form->Label20->toolTip(), QStringLiteral("Deschide jurnalul aplicației (toate evenimentele, cu filtre)"));
  form->AddHistoryLine(QStringLiteral("Bon tiparit"), TLogLevel::llOK, QStringLiteral("S^PAINE^1"));
  StoreEvent(QStringLiteral("warning"), QStringLiteral("email"), QStringLiteral("Raport"),
             QStringLiteral("Nu s-a trimis"), QString());
  ShutdownEventStore();  // written

  bool seen = false;
  QPointer<TF_EventLog> shown;
  WhenModal([&](QWidget* AModal) {
    auto* log = qobject_cast<TF_EventLog*>(AModal);
    ASSERT_NE(log, nullptr);
    shown = log;
    const auto* overlay = form->findChild<QWidget*>(QLatin1String(kDimOverlayName));
    EXPECT_TRUE(overlay && overlay->isVisible());
    EXPECT_EQ(log->FGrid->rowCount(), 2);
    EXPECT_EQ(Cell(*log, 0, 4), QStringLiteral("Raport: Nu s-a trimis"));
    EXPECT_EQ(Cell(*log, 0, 2), QStringLiteral("Email"));
    EXPECT_EQ(Cell(*log, 1, 4), QStringLiteral("[bon] Bon tiparit"));
    EXPECT_EQ(log->FLabelStatus->text(), QStringLiteral("2 evenimente, cele mai noi sus."));
    // Only errors from the history: none.
    log->FComboLevel->setCurrentIndex(2);
    EXPECT_EQ(log->FGrid->rowCount(), 0);
    seen = true;
    QTest::mouseClick(log->CloseApplicationButton, Qt::LeftButton);
  });
  QTest::mouseClick(form->Label20, Qt::LeftButton);
  EXPECT_TRUE(seen);
  // Freed on close, the dimming gone.
  EXPECT_TRUE(shown.isNull());
  EXPECT_EQ(form->findChild<QWidget*>(QLatin1String(kDimOverlayName)), nullptr);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
