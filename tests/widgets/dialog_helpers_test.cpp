// The shared dialog helpers: the question box, the dimmed modal show,
// segmented buttons, the keypad, button colours and the grid-panel index.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

#include "app/widgets/keypad_input.h"
#include "app/widgets/segmented_buttons.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/u_question_form.h"
#include "app/widgets/vornak_palette.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

TFQuestionForm* AsQuestion(QWidget* AModal) {
  auto* form = qobject_cast<TFQuestionForm*>(AModal);
  EXPECT_NE(form, nullptr);
  return form;
}

using DialogTest = MainWindowTest;

TEST_F(DialogTest, AskAnswersYesNoAndCloseOverADimmedMainWindow) {
  auto main = CreateShownForm();
  struct TCase {
    const char* Name;
    std::function<QAbstractButton*(TFQuestionForm*)> Button;
    int Result;
  };
  const TCase cases[] = {
      {"Da", [](TFQuestionForm* f) -> QAbstractButton* { return f->Button1; }, 6},
      {"Nu", [](TFQuestionForm* f) -> QAbstractButton* { return f->Button2; }, 7},
      {"close", [](TFQuestionForm* f) -> QAbstractButton* { return f->CloseApplicationButton; }, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    bool overlaySeen = false;
    WhenModal([&](QWidget* modal) {
      TFQuestionForm* form = AsQuestion(modal);
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->TitleText->text(), QStringLiteral("Întrebare"));
      EXPECT_EQ(form->DetailsText->text(), QStringLiteral("Continuați?"));
      EXPECT_EQ(form->DetailsText->font().pixelSize(), 13);
      EXPECT_TRUE(form->Button2->isVisible());
      EXPECT_EQ(form->Button1->text(), QStringLiteral("Da"));
      EXPECT_EQ(form->Button2->text(), QStringLiteral("Nu"));
      const auto* overlay = main->findChild<QWidget*>(QLatin1String(kDimOverlayName));
      overlaySeen = overlay && overlay->isVisible() && overlay->geometry() == main->rect();
      QTest::mouseClick(c.Button(form), Qt::LeftButton);
    });
    EXPECT_EQ(TFQuestionForm::Ask(QStringLiteral("Întrebare"), QStringLiteral("Continuați?")), c.Result);
    EXPECT_TRUE(overlaySeen);
    EXPECT_EQ(main->findChild<QWidget*>(QLatin1String(kDimOverlayName)), nullptr);
  }
}

TEST_F(DialogTest, InformShowsOneCentredOkButton) {
  bool checked = false;
  WhenModal([&](QWidget* modal) {
    TFQuestionForm* form = AsQuestion(modal);
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->Button2->isVisible());
    EXPECT_EQ(form->Button1->text(), QStringLiteral("OK"));
    EXPECT_EQ(form->Button1->x(), (form->width() - form->Button1->width()) / 2);
    EXPECT_EQ(form->DetailsText->font().pixelSize(), 16);
    checked = true;
    QTest::mouseClick(form->Button1, Qt::LeftButton);
  });
  TFQuestionForm::Inform(QStringLiteral("Info"), QStringLiteral("Gata."), 16);
  EXPECT_TRUE(checked);
}

TEST_F(DialogTest, QuestionFormGrowsWithItsText) {
  TFQuestionForm form;
  EXPECT_EQ(form.width(), 601);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Form2"));
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(form.FormTitleLayout->height(), 40);
  EXPECT_EQ(form.CloseApplicationButton->size(), QSize(30, 30));

  form.PrepareTexts(QStringLiteral("T"), QStringLiteral("Un rând"), 13);
  const int oneLine = form.DetailsText->height();
  form.PrepareTexts(QStringLiteral("T"), QStringLiteral("Primul rând\nAl doilea rând\nAl treilea rând"), 13);
  const int threeLines = form.DetailsText->height();
  EXPECT_GT(threeLines, 2 * oneLine);
  const int textBottom = form.DetailsText->y() + form.DetailsText->height();
  EXPECT_EQ(form.Button1->y(), textBottom + 20);
  EXPECT_EQ(form.Button2->y(), textBottom + 20);
  // The form's bottom 20 below the buttons (the title bar above them).
  const QPoint buttonBottom = form.Button1->mapTo(&form, QPoint(0, form.Button1->height()));
  EXPECT_EQ(form.height(), buttonBottom.y() + 20);
}

TEST_F(DialogTest, NoOverlayWithoutAVisibleOwner) {
  auto main = CreateForm();  // never shown
  bool overlaySeen = true;
  WhenModal([&](QWidget* modal) {
    overlaySeen = main->findChild<QWidget*>(QLatin1String(kDimOverlayName)) != nullptr;
    static_cast<QDialog*>(modal)->done(7);
  });
  TFQuestionForm form;
  EXPECT_EQ(ShowModalDimmed(&form), 7);
  EXPECT_FALSE(overlaySeen);
}

// Three segments over a span of 300 starting at 10, then without the middle
// one.
TEST(SegmentedButtons, SpreadOverTheSpanWithTheirCornerStyles) {
  QWidget host;
  std::vector<QPushButton*> buttons;
  for (int i = 0; i < 3; ++i) {
    buttons.push_back(new QPushButton(QString::number(i), &host));
    buttons.back()->setGeometry(10 + i * 100, 5, 100, 30);
  }
  TSegmentedButtons group(&host, {buttons[0], buttons[1], buttons[2]});
  EXPECT_DOUBLE_EQ(group.Left(), 10);
  EXPECT_DOUBLE_EQ(group.Width(), 300);

  struct TExpect {
    double X;  // from the span's left edge
    double Width;
    const char* Style;
  };
  const auto check = [&](const std::vector<std::pair<QPushButton*, TExpect>>& AExpected) {
    for (const auto& [button, e] : AExpected) {
      SCOPED_TRACE(button->text().toStdString());
      EXPECT_NEAR(TSegmentedButtons::SegmentX(button) - 10, e.X, 0.005);
      EXPECT_NEAR(TSegmentedButtons::SegmentWidth(button), e.Width, 0.005);
      EXPECT_EQ(TSegmentedButtons::StyleLookup(button), QLatin1String(e.Style));
      EXPECT_EQ(button->x(), qRound(TSegmentedButtons::SegmentX(button)));
      EXPECT_EQ(button->width(), qRound(e.Width));
    }
  };
  check({{buttons[0], {0, 100.67, "ButtonstyleOnlyLeftCorners"}},
         {buttons[1], {99.67, 100.67, "ButtonstyleNoCorners"}},
         {buttons[2], {199.33, 100.67, "ButtonstyleOnlyRightCorners"}}});

  group.SetButtonVisible(buttons[1], false);
  EXPECT_TRUE(buttons[1]->isHidden());
  check({{buttons[0], {0, 150.5, "ButtonstyleOnlyLeftCorners"}},
         {buttons[2], {149.5, 150.5, "ButtonstyleOnlyRightCorners"}}});

  group.SetButtonVisible(buttons[0], false);
  check({{buttons[2], {0, 300, "Buttonstyle"}}});
}

TEST(SegmentedButtons, SelectionColoursAndAButtonOutsideTheGroup) {
  QWidget host;
  auto* a = new QPushButton(QStringLiteral("a"), &host);
  auto* b = new QPushButton(QStringLiteral("b"), &host);
  auto* stranger = new QPushButton(QStringLiteral("x"), &host);
  a->setGeometry(0, 0, 50, 20);
  b->setGeometry(50, 0, 50, 20);
  TSegmentedButtons group(&host, {a, b});
  EXPECT_EQ(group.Selected(), nullptr);
  group.Select(b);
  EXPECT_EQ(group.Selected(), b);
  EXPECT_EQ(ButtonColor(b), kColorGreen);
  EXPECT_EQ(ButtonTextColor(b), kColorWhite);
  EXPECT_EQ(ButtonColor(a), kColorWhite);
  EXPECT_EQ(ButtonTextColor(a), kColorBlack);
  group.Select(stranger);
  EXPECT_EQ(group.Selected(), nullptr);
  EXPECT_EQ(ButtonColor(a), kColorWhite);
  EXPECT_EQ(ButtonColor(b), kColorWhite);
  EXPECT_EQ(ButtonColor(stranger), 0u);
}

TEST(FormHelpers, ButtonColoursAndOtherWidgets) {
  struct TCase {
    std::uint32_t Fill;
    std::uint32_t Text;
  };
  for (const TCase& c : {TCase{kColorGreen, kColorWhite}, TCase{kColorRed, kColorWhite},
                         TCase{kColorWhite, kColorBlack}, TCase{0xFF123456, kColorBlack}}) {
    QPushButton button;
    ApplyButtonColor(&button, c.Fill);
    EXPECT_EQ(ButtonColor(&button), c.Fill);
    EXPECT_EQ(ButtonTextColor(&button), c.Text);
    EXPECT_TRUE(button.styleSheet().contains(PaletteColor(c.Fill).name())) << button.styleSheet().toStdString();
  }
  QLabel label;
  ApplyButtonColor(&label, kColorGreen);
  EXPECT_EQ(ButtonColor(&label), 0u);
  EXPECT_TRUE(label.styleSheet().isEmpty());
}

TEST(FormHelpers, DisabledAccentButtonsArePaled) {
  struct TCase {
    std::uint32_t Fill;
    std::uint32_t DisabledFill;  // 0: no look of its own when disabled
  };
  for (const TCase& c : {TCase{kColorGreen, kColorGreenDisabled}, TCase{kColorRed, kColorRedDisabled},
                         TCase{kColorWhite, 0}, TCase{0xFF123456, 0}}) {
    QPushButton button;
    ApplyButtonColor(&button, c.Fill);
    SetButtonCornerRadii(&button, 1, 2, 3, 4);
    const QString css = button.styleSheet();
    const qsizetype disabled = css.indexOf(QStringLiteral(":disabled"));
    if (c.DisabledFill == 0) {
      EXPECT_EQ(disabled, -1) << css.toStdString();
      continue;
    }
    ASSERT_GE(disabled, 0) << css.toStdString();
    EXPECT_TRUE(css.mid(disabled).contains(PaletteCss(c.DisabledFill))) << css.toStdString();
    EXPECT_TRUE(css.mid(disabled).contains(PaletteCss(kColorTextDisabledOnAccent))) << css.toStdString();
  }
}

TEST(FormHelpers, IndexOfControlInGridPanel) {
  QWidget host;
  auto* grid = new QGridLayout(&host);
  auto* first = new QLabel(&host);
  auto* second = new QLabel(&host);
  QLabel outside;
  grid->addWidget(first, 0, 0);
  grid->addWidget(second, 0, 1);
  EXPECT_EQ(IndexOfControlInGridPanel(grid, second), 1);
  EXPECT_EQ(IndexOfControlInGridPanel(grid, first), 0);
  EXPECT_EQ(IndexOfControlInGridPanel(grid, &outside), -1);
  EXPECT_EQ(IndexOfControlInGridPanel(nullptr, first), -1);
  EXPECT_EQ(IndexOfControlInGridPanel(grid, nullptr), -1);
}

// Records the keys an edit receives.
class TKeyRecorder : public QObject {
 public:
  struct TKey {
    int Key;
    Qt::KeyboardModifiers Modifiers;
    QString Text;
  };
  std::vector<TKey> Presses;

 protected:
  bool eventFilter(QObject*, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(AEvent);
      Presses.push_back({key->key(), key->modifiers(), key->text()});
    }
    return false;
  }
};

TEST(KeypadInput, CaptionsTypeIntoTheFocusedEdit) {
  QWidget window;
  auto* edit = new QLineEdit(&window);
  edit->setGeometry(0, 0, 200, 30);
  QWidget* pad = new QWidget(&window);
  pad->setGeometry(0, 40, 400, 40);
  QStringList captions{"5", "A", "b", "←", "Backspace", "Enter", "eNTER"};
  std::map<QString, QPushButton*> keys;
  int x = 0;
  for (const QString& caption : captions) {
    auto* button = new QPushButton(caption, pad);
    button->setGeometry(x, 0, 50, 30);
    x += 52;
    keys[caption] = button;
  }
  TKeypadInput::WireButtonsIn(pad);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  edit->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), edit);
  for (const auto& [caption, button] : keys) EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << caption.toStdString();

  TKeyRecorder recorder;
  edit->installEventFilter(&recorder);
  int returns = 0;
  QObject::connect(edit, &QLineEdit::returnPressed, [&] { ++returns; });

  const auto click = [&](const QString& caption) {
    QTest::mouseClick(keys[caption], Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), edit) << caption.toStdString();
  };
  click("5");
  click("A");
  click("b");
  EXPECT_EQ(edit->text(), QStringLiteral("5Ab"));
  ASSERT_EQ(recorder.Presses.size(), 3u);
  EXPECT_EQ(recorder.Presses[0].Key, Qt::Key_5);
  EXPECT_EQ(recorder.Presses[1].Key, Qt::Key_A);
  EXPECT_EQ(recorder.Presses[1].Modifiers, Qt::ShiftModifier);
  EXPECT_EQ(recorder.Presses[1].Text, QStringLiteral("A"));
  EXPECT_EQ(recorder.Presses[2].Modifiers, Qt::NoModifier);
  click("←");
  EXPECT_EQ(edit->text(), QStringLiteral("5A"));
  click("Backspace");
  EXPECT_EQ(edit->text(), QStringLiteral("5"));
  click("Enter");
  click("eNTER");
  EXPECT_EQ(returns, 2);
  EXPECT_EQ(recorder.Presses.back().Key, Qt::Key_Return);
  EXPECT_EQ(edit->text(), QStringLiteral("5"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
