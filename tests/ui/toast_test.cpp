// Toasts: cards in the active main window, toast windows otherwise, the
// card heights, the colours, the restore request of a clicked toast window
// and toasts raised on other threads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <thread>

#include "app/widgets/u_question_form.h"
#include "app/ui/u_toast_notifier.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

class ToastTest : public MainWindowTest {
 protected:
  void TearDown() override {
    SetToastTextMeasure({});
    TToastNotifier::SetRestoreEndpoint(QString());
    for (TToastForm* form : TToastNotifier::OpenToastWindows()) form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainWindowTest::TearDown();
  }

  // The main window shown and active, so toasts become cards in it.
  std::unique_ptr<TForm1> ActiveForm() {
    auto form = CreateShownForm();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_NE(TToastNotifier::Host(), nullptr);
    EXPECT_TRUE(TToastNotifier::Host()->CanShow());
    return form;
  }

  static TInFormToastHost& Host() { return *TToastNotifier::Host(); }

  static std::vector<TToastForm*> WindowsInOrder() {
    std::vector<TToastForm*> forms = TToastNotifier::OpenToastWindows();
    std::sort(forms.begin(), forms.end(), [](TToastForm* a, TToastForm* b) {
      return a->property("ToastSerial").toInt() < b->property("ToastSerial").toInt();
    });
    return forms;
  }
};

TEST_F(ToastTest, TheSameToastCountsOnOneCardAndRestartsItsCountdown) {
  auto form = ActiveForm();
  const QPointer<QPropertyAnimation> none;
  QPointer<QPropertyAnimation> previous = none;
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    TToastNotifier::Show(QStringLiteral("bon.txt"), QStringLiteral("T"), QStringLiteral("B"), 2, 5000);
    ASSERT_EQ(Host().Cards().size(), 1u);
    const TInFormCard& card = *Host().Cards()[0];
    EXPECT_EQ(card.Count, i);
    EXPECT_EQ(card.TitleLabel->text(), i == 1 ? QStringLiteral("T") : QStringLiteral("T (x%1)").arg(i));
    ASSERT_TRUE(card.Anim);
    // A fresh countdown from the full width.
    EXPECT_NE(card.Anim, previous);
    EXPECT_EQ(card.Anim->currentTime(), 0);
    EXPECT_EQ(card.Progress->BarWidth(), 282);
    EXPECT_EQ(card.Anim->duration(), 4000);
    card.Anim->setCurrentTime(2000);
    EXPECT_EQ(card.Progress->BarWidth(), 141);
    previous = card.Anim;
  }
  const TInFormCard& card = *Host().Cards()[0];
  EXPECT_EQ(card.TitleLabel->text(), QStringLiteral("T (x3)"));
  // At the top right of the window.
  EXPECT_EQ(Host().Stack()->geometry().topLeft(), QPoint(form->width() - 312, 48));
  EXPECT_EQ(card.Card->geometry(), QRect(0, 0, 300, static_cast<int>(card.Height)));
  EXPECT_TRUE(TToastNotifier::OpenToastWindows().empty());

  // The countdown's end removes the card.
  const QPointer<TToastCard> visual = card.Card;
  card.Anim->setCurrentTime(4000);
  EXPECT_TRUE(Host().Cards().empty());
  EXPECT_FALSE(visual->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(visual.isNull());
}

TEST_F(ToastTest, AnotherToastReplacesTheCardAndAClickRemovesIt) {
  auto form = ActiveForm();
  TToastNotifier::ShowText(QStringLiteral("Unu"), QStringLiteral("primul"), 0, 8000);
  const QPointer<TToastCard> first = Host().Cards()[0]->Card;
  TToastNotifier::ShowText(QStringLiteral("Doi"), QStringLiteral("al doilea"), 1, 8000);
  ASSERT_EQ(Host().Cards().size(), 1u);
  EXPECT_EQ(Host().Cards()[0]->Title, QStringLiteral("Doi"));
  EXPECT_FALSE(first->isVisible());

  TToastCard* second = Host().Cards()[0]->Card;
  QTest::mouseClick(second, Qt::LeftButton, {}, second->BodyLabel->geometry().center());
  EXPECT_TRUE(Host().Cards().empty());

  TToastNotifier::ShowText(QStringLiteral("Trei"), QStringLiteral("x"), 0, 8000);
  TToastCard* third = Host().Cards()[0]->Card;
  QTest::mouseClick(third->CloseMark, Qt::LeftButton);
  EXPECT_TRUE(Host().Cards().empty());
}

TEST_F(ToastTest, CardHeightsFromTheMeasuredText) {
  auto form = ActiveForm();
  struct TCase {
    int TextHeight;  // -1: the real measurement of a long body
    const char* FileName;
    int Height;
  };
  const QString longBody = QString(QStringLiteral("Cuvânt lung de încercare ")).repeated(40);
  for (const TCase& c : {TCase{0, "", 59}, TCase{30, "", 85}, TCase{30, "bon.txt", 107},
                         TCase{-1, "", 147}}) {
    SCOPED_TRACE(c.TextHeight);
    if (c.TextHeight >= 0)
      SetToastTextMeasure([c](const QString&, const QFont&, int) { return c.TextHeight; });
    else
      SetToastTextMeasure({});
    const QString body = c.TextHeight >= 0 ? QStringLiteral("corp") : longBody;
    TToastNotifier::Show(QLatin1String(c.FileName), QStringLiteral("Titlu %1").arg(c.TextHeight), body, 0, 0);
    ASSERT_EQ(Host().Cards().size(), 1u);
    EXPECT_EQ(Host().Cards()[0]->Height, c.Height);
    EXPECT_EQ(Host().Cards()[0]->Card->height(), c.Height);
    EXPECT_EQ(Host().Cards()[0]->Card->FileLabel != nullptr, *c.FileName != 0);
  }
  // The measurement's own clamps.
  SetToastTextMeasure([](const QString&, const QFont&, int) { return 0; });
  EXPECT_EQ(MeasureToastHeight(QString(), QStringLiteral("x"), 300), 44);
  SetToastTextMeasure([](const QString&, const QFont&, int AWidth) { return AWidth; });
  EXPECT_EQ(MeasureToastHeight(QString(), QStringLiteral("x"), 300), 110);
  SetToastTextMeasure([](const QString&, const QFont&, int AWidth) { return AWidth / 10; });
  // 258 wide for a 300 card: 6 + 20 + 25 + 6 + 2.
  EXPECT_EQ(MeasureToastHeight(QString(), QStringLiteral("x"), 300), 59);
}

// A body longer than the card ends in "…" on the last line that fits; the
// card's tooltip has the whole body. A body that fits has no tooltip.
TEST_F(ToastTest, ALongBodyEndsInAnEllipsisAndReadsWholeAsTheTooltip) {
  auto form = ActiveForm();
  const QString longBody =
      QStringLiteral("Transmiterea catre ANAF nu a reusit: fisierele zilei nu au fost trimise. ").repeated(6);
  TToastNotifier::ShowText(QStringLiteral("Transmitere ANAF"), longBody, 1, 0);
  ASSERT_EQ(Host().Cards().size(), 1u);
  TToastCard* card = Host().Cards()[0]->Card;
  TElidedWrapLabel* body = card->BodyLabel;
  EXPECT_EQ(body->text(), longBody);
  ASSERT_TRUE(body->IsElided());
  const QStringList lines = body->ShownLines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
  const QFontMetrics metrics(body->font());
  EXPECT_LE((lines.size() - 1) * metrics.lineSpacing() + metrics.height(), body->contentsRect().height());
  EXPECT_LE(body->geometry().bottom(), card->height());
  EXPECT_EQ(card->toolTip(), longBody.trimmed());

  TToastNotifier::ShowText(QStringLiteral("Transmitere ANAF"), QStringLiteral("Totul este trimis."), 0, 0);
  card = Host().Cards()[0]->Card;
  EXPECT_FALSE(card->BodyLabel->IsElided());
  EXPECT_EQ(card->BodyLabel->ShownLines(), QStringList{QStringLiteral("Totul este trimis.")});
  EXPECT_TRUE(card->toolTip().isEmpty());
}

TEST_F(ToastTest, SeverityColoursOnTheStripe) {
  struct TCase {
    int Severity;
    std::uint32_t Color;
  };
  for (const TCase& c : {TCase{0, 0xFF17A2B8}, TCase{1, 0xFFFFC107}, TCase{2, 0xFFDC3545},
                         TCase{3, 0xFF17A2B8}, TCase{-1, 0xFF17A2B8}}) {
    for (const TToastMetrics& metrics : {kInFormToastMetrics, kToastWindowMetrics}) {
      SCOPED_TRACE(std::to_string(c.Severity) + (metrics.Compact ? " card" : " window"));
      EXPECT_EQ(SeverityColor(c.Severity), c.Color);
      QWidget owner;
      owner.resize(420, 140);
      QLabel* title = nullptr;
      TToastCard* card = BuildToastCard(&owner, QString(), QStringLiteral("T"), title, metrics, {}, {},
                                        c.Severity, QStringLiteral("B"), 300);
      card->resize(300, 80);
      const QImage image = card->grab().toImage();
      const QPoint stripe = card->StripeRect().center();
      EXPECT_EQ(image.pixel(stripe), c.Color);
      // The stripe is on the card's square side.
      EXPECT_EQ(stripe.x() > 150, metrics.Compact);
    }
  }
}

TEST_F(ToastTest, LongTitleIsCutWithAnEllipsis) {
  QWidget owner;
  QLabel* title = nullptr;
  const QString text = QStringLiteral("Un titlu foarte lung ").repeated(10);
  BuildToastCard(&owner, QString(), text, title, kInFormToastMetrics, {}, {}, 0, QString(), 300);
  auto* elided = static_cast<TElidedLabel*>(title);
  EXPECT_EQ(elided->text(), text);
  EXPECT_TRUE(elided->ShownText().endsWith(QChar(0x2026)));
  EXPECT_LT(elided->ShownText().size(), text.size());
}

// The titles a waiting receipt's toast carries show whole, on the card in
// the window and on a toast window alike.
TEST_F(ToastTest, TheTitlesOfAWaitingReceiptFitTheirBox) {
  for (const QString& text :
       {QStringLiteral("Casa de marcat nu raspunde"), QStringLiteral("Bon deschis pe casa de marcat")}) {
    for (const auto& [metrics, width] : {std::pair{kInFormToastMetrics, TInFormToastHost::CardWidth},
                                         std::pair{kToastWindowMetrics, TToastForm::FormWidth}}) {
      SCOPED_TRACE(text.toStdString() + (metrics.Compact ? " in the window" : " on a toast window"));
      QWidget owner;
      QLabel* title = nullptr;
      BuildToastCard(&owner, QStringLiteral("bon_0001.txt"), text, title, metrics, {}, {}, 2,
                     QStringLiteral("Bonul asteapta."), width);
      EXPECT_EQ(static_cast<TElidedLabel*>(title)->ShownText(), text);
    }
  }
}

TEST_F(ToastTest, HiddenMainWindowGivesAToastWindowAtTheBottomRight) {
  auto form = CreateForm();  // not shown
  TToastNotifier::ShowText(QStringLiteral("Eroare"), QStringLiteral("Rămâne"), 2, 0);
  TToastNotifier::ShowText(QStringLiteral("Atenție"), QStringLiteral("Se închide"), 1, 8000);
  const std::vector<TToastForm*> windows = WindowsInOrder();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_TRUE(Host().Cards().empty());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  for (TToastForm* window : windows) {
    EXPECT_EQ(window->size(), QSize(420, 140));
    EXPECT_EQ(window->pos(), QPoint(screen.width() - 440, screen.height() - 200));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->Card()->geometry(), window->rect());
  }
  // No timer for 0 ms: it stays.
  EXPECT_EQ(windows[0]->AutoCloseTimer(), nullptr);
  ASSERT_NE(windows[1]->AutoCloseTimer(), nullptr);
  EXPECT_EQ(windows[1]->AutoCloseTimer()->interval(), 8000);
  EXPECT_TRUE(windows[1]->AutoCloseTimer()->isActive());
  const QPointer<TToastForm> closing = windows[1];
  windows[1]->AutoCloseTimerFired();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closing.isNull());
  QCoreApplication::processEvents();
  EXPECT_EQ(TToastNotifier::OpenToastWindows().size(), 1u);
  EXPECT_TRUE(windows[0]->isVisible());
}

// A toast window never becomes the active window (it is shown without
// activation while the main window stays in the notification area); the
// card's tooltip, the whole of a body cut short, shows all the same.
TEST_F(ToastTest, AToastWindowShowsItsTooltipThoughNeverActive) {
  auto form = CreateForm();  // hidden: a toast window
  const QString body = QStringLiteral("Bonul asteapta: casa de marcat nu raspunde pe portul serial. ").repeated(6);
  TToastNotifier::Show(QStringLiteral("bon.txt"), QStringLiteral("Casa de marcat nu raspunde"), body, 2, 0);
  ASSERT_EQ(TToastNotifier::OpenToastWindows().size(), 1u);
  TToastForm* window = TToastNotifier::OpenToastWindows()[0];
  EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(window->testAttribute(Qt::WA_AlwaysShowToolTips));
  EXPECT_EQ(window->Card()->window(), window);
  EXPECT_TRUE(window->Card()->BodyLabel->IsElided());
  EXPECT_EQ(window->Card()->toolTip(), body.trimmed());
}

// A file name or a title too long for the toast window is cut with "…",
// never cut off in the middle of a letter, and reads whole in the tooltip,
// each line cut short on a line of its own; what fits is not repeated.
TEST_F(ToastTest, ALongFileNameOrTitleEndsInAnEllipsisAndReadsWholeAsTheTooltip) {
  auto form = CreateForm();  // hidden: a toast window
  const QString name =
      QStringLiteral("un_nume_foarte_lung_de_fisier_pentru_a_vedea_cum_se_afiseaza_textul_intreg_1765849200.txt");
  const QString title = QStringLiteral("Eroare la citirea fisierului din folderul de scanat al casei de marcat");
  const QString body = QStringLiteral("Fisierul este o legatura simbolica (link).");
  struct TCase {
    QString Name;
    QString Title;
    QString Body;
    QString Tooltip;
  };
  const std::vector<TCase> cases = {
      {name, QStringLiteral("Eroare"), body, name},
      {QStringLiteral("bon.txt"), title, body, title},
      {name, title, body.repeated(12), name + QLatin1Char('\n') + title + QLatin1Char('\n') + body.repeated(12)},
      {QStringLiteral("bon.txt"), QStringLiteral("Eroare"), body, QString()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Tooltip.toStdString());
    for (TToastForm* open : TToastNotifier::OpenToastWindows()) open->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TToastNotifier::Show(c.Name, c.Title, c.Body, 2, 0);
    ASSERT_EQ(TToastNotifier::OpenToastWindows().size(), 1u);
    TToastCard* card = TToastNotifier::OpenToastWindows()[0]->Card();
    ASSERT_NE(card->FileLabel, nullptr);
    const QString shownName = card->FileLabel->ShownText();
    if (c.Name == name) {
      EXPECT_TRUE(shownName.endsWith(QChar(0x2026))) << shownName.toStdString();
      EXPECT_TRUE(name.startsWith(shownName.chopped(1)));
    } else {
      EXPECT_EQ(shownName, c.Name);
    }
    EXPECT_EQ(card->toolTip(), c.Tooltip);
  }
}

// While the pointer rests on a toast window (its tooltip showing the whole
// of what was cut), it does not close by itself; once the pointer leaves,
// it closes after its whole time again.
TEST_F(ToastTest, AToastWindowStaysOpenWhileThePointerRestsOnIt) {
  auto form = CreateForm();  // hidden: a toast window
  TToastNotifier::Show(QStringLiteral("bon.txt"), QStringLiteral("Eroare"), QStringLiteral("Text."), 2, 8000);
  ASSERT_EQ(TToastNotifier::OpenToastWindows().size(), 1u);
  TToastForm* window = TToastNotifier::OpenToastWindows()[0];
  ASSERT_NE(window->AutoCloseTimer(), nullptr);
  ASSERT_TRUE(window->AutoCloseTimer()->isActive());
  const QPointF inside(10, 10);
  QEnterEvent enter(inside, inside, window->mapToGlobal(inside));
  QCoreApplication::sendEvent(window, &enter);
  EXPECT_FALSE(window->AutoCloseTimer()->isActive());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(window, &leave);
  EXPECT_TRUE(window->AutoCloseTimer()->isActive());
  EXPECT_EQ(window->AutoCloseTimer()->interval(), 8000);

  // One that stays until it is clicked gets no timer from the pointer.
  TToastNotifier::Show(QStringLiteral("bon.txt"), QStringLiteral("Eroare"), QStringLiteral("Text."), 2, 0);
  for (TToastForm* open : TToastNotifier::OpenToastWindows()) {
    if (open == window) continue;
    QCoreApplication::sendEvent(open, &enter);
    QCoreApplication::sendEvent(open, &leave);
    EXPECT_EQ(open->AutoCloseTimer(), nullptr);
  }
}

TEST_F(ToastTest, ClickedToastWindowAsksForTheMainWindowTheCrossDoesNot) {
  testsupport::TempDir dir;
  const QString endpoint = QString::fromStdString((dir.path() / "restore").string());
  QLocalServer server;
  ASSERT_TRUE(server.listen(endpoint));
  TToastNotifier::SetRestoreEndpoint(endpoint);
  auto form = CreateForm();

  TToastNotifier::Show(QStringLiteral("bon.txt"), QStringLiteral("Bon"), QStringLiteral("Corp"), 2, 0);
  ASSERT_EQ(TToastNotifier::OpenToastWindows().size(), 1u);
  TToastForm* window = TToastNotifier::OpenToastWindows()[0];
  const QPointer<TToastForm> clicked = window;
  QTest::mouseClick(window->Card(), Qt::LeftButton, {}, window->Card()->BodyLabel->geometry().center());
  ASSERT_TRUE(server.waitForNewConnection(0));
  QLocalSocket* socket = server.nextPendingConnection();
  QByteArray received;
  while (received.size() < 6 && socket->waitForReadyRead(5000)) received += socket->readAll();
  EXPECT_EQ(received, QByteArray("32769\n"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(clicked.isNull());

  TToastNotifier::Show(QString(), QStringLiteral("Bon"), QStringLiteral("Corp"), 2, 0);
  TToastForm* second = TToastNotifier::OpenToastWindows()[0];
  const QPointer<TToastForm> crossed = second;
  QTest::mouseClick(second->Card()->CloseMark, Qt::LeftButton);
  EXPECT_FALSE(server.waitForNewConnection(0));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(crossed.isNull());

  // Nobody listening: the click only closes.
  server.close();
  TToastNotifier::Show(QString(), QStringLiteral("Bon"), QStringLiteral("Corp"), 2, 0);
  TToastForm* third = TToastNotifier::OpenToastWindows()[0];
  const QPointer<TToastForm> alone = third;
  QTest::mouseClick(third->Card(), Qt::LeftButton, {}, QPoint(200, 100));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alone.isNull());
}

TEST_F(ToastTest, ToastsFromAWorkerThreadAppearInOrder) {
  auto form = CreateForm();  // hidden: toast windows
  std::thread worker([] {
    for (int i = 1; i <= 3; ++i)
      TToastNotifier::ShowText(QStringLiteral("T%1").arg(i), QStringLiteral("din fir"), 0, 0);
  });
  worker.join();
  EXPECT_TRUE(TToastNotifier::OpenToastWindows().empty());  // queued, not shown yet
  QCoreApplication::processEvents();
  const std::vector<TToastForm*> windows = WindowsInOrder();
  ASSERT_EQ(windows.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(windows[i]->Card()->TitleLabel->text(), QStringLiteral("T%1").arg(i + 1));
}

TEST_F(ToastTest, WhileAQuestionIsOpenAToastGoesToAToastWindow) {
  auto form = ActiveForm();
  bool asWindow = false;
  WhenModal([&](QWidget* AModal) {
    TToastNotifier::ShowText(QStringLiteral("În spate"), QStringLiteral("x"), 0, 0);
    asWindow = TToastNotifier::OpenToastWindows().size() == 1 && Host().Cards().empty();
    static_cast<QDialog*>(AModal)->done(7);
  });
  EXPECT_EQ(TFQuestionForm::Ask(QStringLiteral("Q"), QStringLiteral("?")), 7);
  EXPECT_TRUE(asWindow);
}

TEST_F(ToastTest, ProgramSinkAndHostFollowTheMainWindow) {
  auto form = ActiveForm();
  TToastNotifierSink sink;
  sink.Show(QStringLiteral("f.txt"), QStringLiteral("Prin sink"), QStringLiteral("b"), 2, 5000);
  ASSERT_EQ(Host().Cards().size(), 1u);
  EXPECT_EQ(Host().Cards()[0]->Title, QStringLiteral("Prin sink"));
  form.reset();
  EXPECT_EQ(TToastNotifier::Host(), nullptr);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
