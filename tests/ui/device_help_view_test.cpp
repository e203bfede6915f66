// The device help in the main window: the help boxes hold the current
// family's topics in the default style, the work-mode buttons carry the
// family's caption and open the work-mode tutorial over the dimmed window.
#include "app/ui/device_help_view.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/devices/help/ui/u_tutorial_mod_lucru.h"
#include "app/foundation/u_settings.h"
#include "app/widgets/u_form_helpers.h"
#include "tests/devices/help/ui/help_test_pictures.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/ui/ui_fixture.h"

namespace {
namespace VORNAK_UNITY_ID {

using devuitest::TTestPictureSource;
using uitest::MainWindowTest;

// "T:<text>" for each label, "P" for each picture, in order.
QStringList Describe(QScrollArea* ABox) {
  QStringList out;
  const QLayout* layout = ABox->widget() ? ABox->widget()->layout() : nullptr;
  for (int i = 0; layout && i < layout->count(); ++i) {
    QWidget* w = layout->itemAt(i)->widget();
    if (const auto* label = qobject_cast<QLabel*>(w))
      out << QStringLiteral("T:") + label->text();
    else if (qobject_cast<THelpImage*>(w))
      out << QStringLiteral("P");
  }
  return out;
}

QStringList Expected(const TFiscalHelpTopic& ATopic, int APictures) {
  QStringList out;
  for (const TFiscalHelpStep& step : ATopic.Steps) out << QStringLiteral("T:") + step.Text;
  for (int i = 0; i < APictures; ++i) out << QStringLiteral("P");
  return out;
}

class DeviceHelpViewTest : public MainWindowTest {
 protected:
  std::unique_ptr<TForm1> CreateFormWithHelp() {
    Pictures = std::make_shared<TTestPictureSource>();
    Pictures->Add(QStringLiteral("SI_CELDRA_STARE_CORECTA_ECRAN_ZERO"), Qt::red);
    Pictures->Add(QStringLiteral("SI_CELDRA_STARE_CORECTA_ECRAN_NUMERAR"), Qt::green);
    Pictures->Add(QStringLiteral("SI_CELDRA_ERORI_HARTIE"), Qt::blue);
    View = std::make_shared<TFiscalDeviceHelpView>(Pictures);
    TMainWindowServices services = Services();
    services.Help = View;
    auto form = std::make_unique<TForm1>(std::move(services));
    form->show();
    return form;
  }

  std::shared_ptr<TTestPictureSource> Pictures;
  std::shared_ptr<TFiscalDeviceHelpView> View;
};

TEST(DeviceHelpView, TopicsByIdAndButtonCaptions) {
  const TFiscalDeviceHelp daisy = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkDaisy);
  struct Case {
    TFiscalHelpTopicId Id;
    const TFiscalHelpTopic* Topic;
  };
  const Case cases[] = {{TFiscalHelpTopicId::htConnect, &daisy.Connect},
                        {TFiscalHelpTopicId::htWrongMode, &daisy.WrongMode},
                        {TFiscalHelpTopicId::htNoPaper, &daisy.NoPaper},
                        {TFiscalHelpTopicId::htNoConnection, &daisy.NoConnection},
                        {TFiscalHelpTopicId::htPortBusy, &daisy.PortBusy}};
  TFiscalDeviceHelpView view(std::make_shared<TTestPictureSource>());
  QScrollArea box;
  for (const Case& c : cases) {
    view.RenderHelpTopic(&box, TFiscalDeviceKind::fdkDaisy, c.Id);
    EXPECT_EQ(Describe(&box), Expected(*c.Topic, 0));
  }
  EXPECT_EQ(view.WorkModeHelpButton(TFiscalDeviceKind::fdkCeldra), QString::fromUtf8("Cum setez casa în mod REG OPER?"));
  EXPECT_EQ(view.WorkModeHelpButton(TFiscalDeviceKind::fdkDatecs),
            QString::fromUtf8("Cum setez casa în mod CONEXIUNE PC?"));
  EXPECT_EQ(view.WorkModeHelpButton(TFiscalDeviceKind::fdkDaisy), QString::fromUtf8("Cum setez casa în modul PC?"));
  // The tutorial window is made with the view, not shown.
  ASSERT_NE(view.Tutorial(), nullptr);
  EXPECT_FALSE(view.Tutorial()->isVisible());
}

// The error page's work-mode button is as wide as the status column; each
// family's text shows whole in it, on one line or wrapped onto a second one
// (which of them wraps depends on the font).
TEST_F(DeviceHelpViewTest, TheWorkModeButtonShowsItsTextWhole) {
  for (const TFiscalDeviceKind kind :
       {TFiscalDeviceKind::fdkCeldra, TFiscalDeviceKind::fdkDatecs, TFiscalDeviceKind::fdkDaisy}) {
    const TFiscalDeviceHelp help = TFiscalDeviceHelp::ForKind(kind);
    SCOPED_TRACE(help.WorkModeHelpButton.toStdString());
    SetSetting(QStringLiteral("CashRegisterType"), TFiscalDeviceProfile::ForKind(kind).Manufacturer);
    auto form = CreateFormWithHelp();
    form->BuildErrorHelp(TFiscalCommErrorKind::cekWrongMode);
    QPushButton* button = form->ButonHelpRegOper;
    EXPECT_EQ(button->text(), help.WorkModeHelpButton);
    const QRect room = button->rect().adjusted(4, 2, -4, -2);
    const QFontMetrics metrics(button->font());
    const QRect needed = metrics.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, button->text());
    EXPECT_LE(needed.height(), room.height());
    EXPECT_LE(needed.width(), room.width());
  }
}

TEST_F(DeviceHelpViewTest, TheErrorPagesHelpBoxesAndTheTutorial) {
  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Celdra"));
  auto form = CreateFormWithHelp();
  const TFiscalDeviceHelp celdra = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkCeldra);
  form->BuildErrorHelp(TFiscalCommErrorKind::cekPortBusy);
  EXPECT_EQ(Describe(form->HelpWrongModeBox), Expected(celdra.WrongMode, 2));
  EXPECT_EQ(Describe(form->HelpNoPaperBox), Expected(celdra.NoPaper, 1));
  EXPECT_EQ(Describe(form->HelpNoConnectionBox), Expected(celdra.PortBusy, 0));
  // The default style: semi-bold, 20 pixels between controls.
  const QLayout* layout = form->HelpWrongModeBox->widget()->layout();
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->itemAt(0)->widget()->font().weight(), QFont::DemiBold);
  EXPECT_EQ(layout->itemAt(0)->widget()->property(kHelpTopMarginProperty).toInt(), 0);
  EXPECT_EQ(layout->itemAt(1)->widget()->property(kHelpTopMarginProperty).toInt(), 20);
  form->BuildErrorHelp(TFiscalCommErrorKind::cekNoConnection);
  EXPECT_EQ(Describe(form->HelpNoConnectionBox), Expected(celdra.NoConnection, 0));
  EXPECT_EQ(form->ButonHelpRegOper->text(), celdra.WorkModeHelpButton);

  // The work-mode button opens the tutorial over the dimmed main window.
  TF_Tutorial_Mod_Lucru* tutorial = View->Tutorial();
  bool shown = false;
  QTimer::singleShot(0, tutorial, [&] {
    shown = tutorial->isVisible();
    EXPECT_EQ(tutorial->TitleText->text(), celdra.WorkModeTutorial.Title);
    EXPECT_NE(form->findChild<QWidget*>(QLatin1String(kDimOverlayName)), nullptr);
    tutorial->CloseApplicationButton->click();
  });
  form->Button6Click();
  EXPECT_TRUE(shown);
  EXPECT_EQ(tutorial->result(), 2);
  EXPECT_EQ(form->findChild<QWidget*>(QLatin1String(kDimOverlayName)), nullptr);
}

TEST_F(DeviceHelpViewTest, TheConnectionEditorsHelpFollowsItsKind) {
  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Celdra"));
  auto form = CreateFormWithHelp();
  form->ComboCashRegisterType->setCurrentIndex(1);
  const TFiscalDeviceKind kind = TFiscalDeviceProfile::FromIndex(1).Kind;
  const TFiscalDeviceHelp help = TFiscalDeviceHelp::ForKind(kind);
  const QStringList shown = Describe(form->HelpConnectBox);
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.first(), QStringLiteral("T:") + help.Connect.Steps[0].Text);
  EXPECT_EQ(form->Button6->text(), help.WorkModeHelpButton);
}

// The main window with the program's own pictures, as a person sees it:
// the connection editor's help and the wrong-mode error page.
TEST_F(DeviceHelpViewTest, ScreenshotsWithTheProgramsPictures) {
  ConfigureConnection(true);
  SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Celdra"));
  View = std::make_shared<TFiscalDeviceHelpView>();
  TMainWindowServices services = Services();
  services.Help = View;
  auto form = std::make_unique<TForm1>(std::move(services));
  form->show();
  Tasks.RunAll();
  form->ShowConnectionEditor();
  form->ComboCashRegisterType->setCurrentIndex(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->HelpConnectBox->widget()->findChildren<THelpImage*>().size(), 2);
  uitest::SaveScreenshot(form.get(), "main-help-connect");
  ClickNavigationItem(*form, form->MVItemHome);
  form->PresentCommError(QStringLiteral("Nu se poate comunica cu casa de marcat. Verificati daca este in REG OPER!"),
                         TFiscalCommErrorKind::cekWrongMode);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->HelpWrongModeBox->widget()->findChildren<THelpImage*>().size(), 2);
  uitest::SaveScreenshot(form.get(), "main-help-wrong-mode");
  form->PresentCommError(QStringLiteral("Lipsa hartie"), TFiscalCommErrorKind::cekNoPaper);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->HelpNoPaperBox->widget()->findChildren<THelpImage*>().size(), 1);
  uitest::SaveScreenshot(form.get(), "main-help-no-paper");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
