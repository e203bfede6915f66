// The work-mode tutorial window: its frame, which topic it shows, the
// operator password from the settings store, the scroll position on every
// opening, the close button, dragging by the title strip, the dimmed main
// window, and a screenshot with the test pictures.
#include "app/devices/help/ui/u_tutorial_mod_lucru.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

#include "app/foundation/u_settings.h"
#include "app/widgets/main_form.h"
#include "app/widgets/u_form_helpers.h"
#include "tests/devices/help/ui/help_test_pictures.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using devuitest::TTestPictureSource;
using testsupport::U;

void Settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
  }
}

// Opens the window with AShow; AInside runs in its modal loop, then the
// close button is clicked.
void WhileShown(TF_Tutorial_Mod_Lucru& AForm, const std::function<void()>& AShow,
                const std::function<void()>& AInside) {
  bool ran = false;
  QTimer::singleShot(0, &AForm, [&] {
    ran = true;
    Settle();
    EXPECT_TRUE(AForm.isVisible());
    AInside();
    AForm.CloseApplicationButton->click();
  });
  AShow();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(AForm.isVisible());
}

QStringList LabelTexts(QScrollArea* ABox) {
  QStringList texts;
  const QLayout* layout = ABox->widget()->layout();
  for (int i = 0; layout && i < layout->count(); ++i)
    if (const auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget())) texts << label->text();
  return texts;
}

QStringList StepTexts(const TFiscalHelpTopic& ATopic) {
  QStringList texts;
  for (const TFiscalHelpStep& step : ATopic.Steps) texts << step.Text;
  return texts;
}

// Puts "OperatorPassword" back when the test ends.
struct TOperatorPasswordGuard {
  ~TOperatorPasswordGuard() {
    SetSetting(QStringLiteral("OperatorPassword"), DefaultSetting(QStringLiteral("OperatorPassword")));
  }
};

TEST(TutorialWindow, FrameAndLayout) {
  TF_Tutorial_Mod_Lucru form;
  EXPECT_EQ(form.size(), QSize(620, 576));
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.TitleText->text(), U("Setare casa în mod lucru comunicare cu PC"));
  EXPECT_EQ(form.FormTitleLayout->geometry(), QRect(0, 0, 620, 40));
  EXPECT_EQ(form.CloseApplicationButton->size(), QSize(30, 30));
  EXPECT_EQ(form.CloseApplicationButton->mapTo(&form, QPoint(0, 0)), QPoint(620 - 5 - 30, 5));
  // The steps box fills the rest with 10-pixel margins.
  EXPECT_EQ(QRect(form.StepsBox->mapTo(&form, QPoint(0, 0)), form.StepsBox->size()), QRect(10, 50, 600, 516));
  // The frame covers the whole window, above everything, and lets the
  // mouse through.
  EXPECT_EQ(form.Rectangle1->geometry(), form.rect());
  EXPECT_EQ(form.children().last(), form.Rectangle1);
  EXPECT_TRUE(form.Rectangle1->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(TutorialWindow, ShowForKindAfterShowTopicShowsTheWorkModeTutorial) {
  TF_Tutorial_Mod_Lucru form;
  form.SetPictureSource(std::make_shared<TTestPictureSource>());
  const TFiscalDeviceHelp datecs = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkDatecs);
  const TFiscalDeviceHelp celdra = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkCeldra);

  WhileShown(
      form, [&] { form.ShowTopic(TFiscalDeviceKind::fdkCeldra, celdra.TcpPassword); },
      [&] {
        EXPECT_EQ(form.TitleText->text(), celdra.TcpPassword.Title);
        EXPECT_EQ(LabelTexts(form.StepsBox), StepTexts(celdra.TcpPassword));
      });
  EXPECT_EQ(form.result(), 2);

  WhileShown(
      form, [&] { form.ShowForKind(TFiscalDeviceKind::fdkDatecs); },
      [&] {
        EXPECT_EQ(form.TitleText->text(), datecs.WorkModeTutorial.Title);
        EXPECT_EQ(LabelTexts(form.StepsBox), StepTexts(datecs.WorkModeTutorial));
      });
  EXPECT_EQ(form.result(), 2);
}

TEST(TutorialWindow, ATopicWithoutTitleLeavesTheTitleEmpty) {
  TF_Tutorial_Mod_Lucru form;
  const TFiscalDeviceHelp daisy = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkDaisy);
  WhileShown(
      form, [&] { form.ShowTopic(TFiscalDeviceKind::fdkDaisy, daisy.NoPaper); },
      [&] {
        EXPECT_TRUE(form.TitleText->text().isEmpty());
        EXPECT_EQ(LabelTexts(form.StepsBox), StepTexts(daisy.NoPaper));
      });
}

// The password comes from the settings store; the default one is not
// shown.
TEST(TutorialWindow, TheOperatorPasswordFromTheSettings) {
  TOperatorPasswordGuard guard;
  TF_Tutorial_Mod_Lucru form;
  form.SetPictureSource(std::make_shared<TTestPictureSource>());
  const QString line = U("ultima parolă cunoscută este 4321");
  SetSetting(QStringLiteral("OperatorPassword"), QStringLiteral("4321"));
  WhileShown(
      form, [&] { form.ShowForKind(TFiscalDeviceKind::fdkCeldra); },
      [&] {
        const QStringList texts = LabelTexts(form.StepsBox);
        ASSERT_EQ(texts.size(), 4);
        EXPECT_EQ(texts[2], line);
        // The tutorial's style: 18 pixels, the password line 16.
        const auto labels = form.StepsBox->widget()->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 4);
        EXPECT_EQ(labels[0]->font().pixelSize(), 18);
        EXPECT_EQ(labels[0]->font().weight(), QFont::Normal);
        EXPECT_EQ(labels[2]->font().pixelSize(), 16);
      });
  SetSetting(QStringLiteral("OperatorPassword"), DefaultSetting(QStringLiteral("OperatorPassword")));
  WhileShown(
      form, [&] { form.ShowForKind(TFiscalDeviceKind::fdkCeldra); },
      [&] { EXPECT_FALSE(LabelTexts(form.StepsBox).contains(line)); });
}

TEST(TutorialWindow, ReopenedAfterScrollingItStartsAtTheTop) {
  TF_Tutorial_Mod_Lucru form;
  TFiscalHelpTopic longTopic;
  longTopic.Title = QStringLiteral("Lung");
  for (int i = 0; i < 40; ++i) longTopic.Steps.push_back(TFiscalHelpStep{QString::number(i), {}, false});
  QScrollBar* bar = form.StepsBox->verticalScrollBar();
  WhileShown(
      form, [&] { form.ShowTopic(TFiscalDeviceKind::fdkCeldra, longTopic); },
      [&] {
        ASSERT_GT(bar->maximum(), 0);
        bar->setValue(bar->maximum());
        EXPECT_GT(bar->value(), 0);
      });
  WhileShown(
      form, [&] { form.ShowTopic(TFiscalDeviceKind::fdkCeldra, longTopic); },
      [&] {
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), 0);
      });
}

// The main window is dimmed while the tutorial is up, and not after.
TEST(TutorialWindow, ShownOverTheDimmedMainWindow) {
  QWidget main;
  main.resize(800, 600);
  main.show();
  RegisterApplicationMainForm(&main);
  TF_Tutorial_Mod_Lucru form;
  WhileShown(
      form, [&] { form.ShowForKind(TFiscalDeviceKind::fdkDaisy); },
      [&] {
        const auto* overlay = main.findChild<QWidget*>(QLatin1String(kDimOverlayName));
        ASSERT_NE(overlay, nullptr);
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_EQ(overlay->geometry(), main.rect());
      });
  EXPECT_EQ(main.findChild<QWidget*>(QLatin1String(kDimOverlayName)), nullptr);
  UnregisterApplicationMainForm(&main);
}

// Where the window manager cannot move the window (offscreen), the window
// follows the mouse held on the title strip.
TEST(TutorialWindow, TheTitleStripDragsTheWindow) {
  TF_Tutorial_Mod_Lucru form;
  WhileShown(
      form, [&] { form.ShowForKind(TFiscalDeviceKind::fdkDaisy); },
      [&] {
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
          GTEST_SKIP() << "the window manager moves the window";
        const QPoint start = form.pos();
        QWidget* title = form.TitleText;
        const QPointF local(20, 10);
        const QPointF global = title->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(title, &press);
        QMouseEvent move(QEvent::MouseMove, local + QPointF(30, 20), global + QPointF(30, 20), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(title, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(30, 20), global + QPointF(30, 20),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(title, &release);
        EXPECT_EQ(form.pos(), start + QPoint(30, 20));
        // Released: moving on does nothing.
        QMouseEvent after(QEvent::MouseMove, local + QPointF(60, 60), global + QPointF(60, 60), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(title, &after);
        EXPECT_EQ(form.pos(), start + QPoint(30, 20));
      });
}

// The Celdra tutorial with test pictures of known colours, grabbed as a
// person sees it: the frame at the window's edges and the pictures in step
// order down the middle.
TEST(TutorialWindow, ScreenshotWithTestPictures) {
  TOperatorPasswordGuard guard;
  SetSetting(QStringLiteral("OperatorPassword"), QStringLiteral("4321"));
  auto source = std::make_shared<TTestPictureSource>();
  const QColor colours[] = {QColor(220, 40, 40), QColor(40, 170, 60), QColor(40, 80, 220)};
  source->Add(QStringLiteral("SI_CELDRA_TUTORIAL_MOD_LUCRU_01"), colours[0], 240, 60);
  source->Add(QStringLiteral("SI_CELDRA_TUTORIAL_MOD_LUCRU_02_2X"), colours[1], 480, 120);
  source->Add(QStringLiteral("SI_COMUN_TUTORIAL_MOD_LUCRU_03"), colours[2], 240, 60);
  TF_Tutorial_Mod_Lucru form;
  form.SetPictureSource(source);
  QImage shot;
  WhileShown(
      form, [&] { form.ShowForKind(TFiscalDeviceKind::fdkCeldra); }, [&] { shot = form.grab().toImage(); });
  ASSERT_FALSE(shot.isNull());
  const QString folder = QStringLiteral(VORNAK_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  const QString file = folder + QStringLiteral("/tutorial-celdra-test-pictures-") +
                       QGuiApplication::platformName() + QStringLiteral(".png");
  EXPECT_TRUE(shot.save(file, "PNG")) << file.toStdString();

  const qreal ratio = shot.devicePixelRatio();
  const auto at = [&](int AX, int AY) {
    return QColor(shot.pixel(static_cast<int>(AX * ratio), static_cast<int>(AY * ratio)));
  };
  const QColor frame = PaletteColor(TF_Tutorial_Mod_Lucru::FrameColor);
  for (const QPoint& edge : {QPoint(0, 300), QPoint(619, 300), QPoint(310, 575), QPoint(310, 0)})
    EXPECT_EQ(at(edge.x(), edge.y()), frame) << edge.x() << "," << edge.y();

  // Down the middle, the test colours in step order, each once.
  QList<QColor> seen;
  for (int y = 40; y < 576; ++y) {
    const QColor c = at(310, y);
    for (const QColor& colour : colours)
      if (c == colour && (seen.isEmpty() || seen.last() != colour)) seen << colour;
  }
  EXPECT_EQ(seen, (QList<QColor>{colours[0], colours[1], colours[2]}));
}

// The program's own pictures are carried as resources: the Celdra
// tutorial, as a person sees it.
TEST(TutorialWindow, ScreenshotWithTheProgramsPictures) {
  QString name;
  int scale = 0;
  ASSERT_TRUE(FindHelpPicture(TFiscalDeviceKind::fdkCeldra, QStringLiteral("tutorial_mod_lucru/01"), name, scale));
  EXPECT_EQ(name, QStringLiteral("SI_CELDRA_TUTORIAL_MOD_LUCRU_01"));
  EXPECT_FALSE(ResourceHelpPictureSource()->Load(name).isNull());
  // Neither Datecs nor "Comun" has a cable picture.
  EXPECT_FALSE(FindHelpPicture(TFiscalDeviceKind::fdkDatecs, QStringLiteral("conexiune/cablu"), name, scale));

  TF_Tutorial_Mod_Lucru form;
  QImage shot;
  int pictures = 0;
  WhileShown(
      form, [&] { form.ShowForKind(TFiscalDeviceKind::fdkCeldra); },
      [&] {
        pictures = static_cast<int>(form.StepsBox->widget()->findChildren<THelpImage*>().size());
        shot = form.grab().toImage();
      });
  EXPECT_EQ(pictures, 3);
  const QString folder = QStringLiteral(VORNAK_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  EXPECT_TRUE(shot.save(folder + QStringLiteral("/tutorial-celdra-") + QGuiApplication::platformName() +
                            QStringLiteral(".png"),
                        "PNG"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
