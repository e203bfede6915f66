// The help view: picture names and their lookup, a topic turned into
// labels and pictures in a scroll box (order, margins, fonts, the last
// known operator password), and the pictures' sizes in narrow and wide
// boxes.
#include "app/devices/help/ui/u_help_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>

#include <memory>
#include <vector>

#include "app/foundation/u_settings.h"
#include "tests/devices/help/ui/help_test_pictures.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using devuitest::TTestPictureSource;
using testsupport::U;

// The controls of the box in the order the layout holds them.
std::vector<QWidget*> Controls(QScrollArea* ABox) {
  std::vector<QWidget*> controls;
  const QLayout* layout = ABox->widget() ? ABox->widget()->layout() : nullptr;
  if (!layout) return controls;
  for (int i = 0; i < layout->count(); ++i)
    if (QWidget* w = layout->itemAt(i)->widget()) controls.push_back(w);
  return controls;
}

// "T:<text>" for a label, "P:<resource colour>" for a picture.
QStringList Describe(QScrollArea* ABox) {
  QStringList out;
  for (QWidget* w : Controls(ABox)) {
    if (const auto* label = qobject_cast<QLabel*>(w))
      out << QStringLiteral("T:") + label->text();
    else if (const auto* image = qobject_cast<THelpImage*>(w))
      out << QStringLiteral("P:") + QColor(image->Image().pixel(0, 0)).name();
    else
      out << QStringLiteral("?");
  }
  return out;
}

int TopMargin(const QWidget* AControl) { return AControl->property(kHelpTopMarginProperty).toInt(); }

// The pictures the program carries, each of a colour of its own.
std::shared_ptr<TTestPictureSource> CarriedPictures() {
  auto source = std::make_shared<TTestPictureSource>();
  const char* names[] = {"SI_CELDRA_STARE_CORECTA_ECRAN_ZERO",        "SI_CELDRA_STARE_CORECTA_ECRAN_NUMERAR",
                         "SI_CELDRA_ERORI_HARTIE",                    "SI_CELDRA_CONEXIUNE_CABLU",
                         "SI_CELDRA_TUTORIAL_MOD_LUCRU_01",           "SI_CELDRA_TUTORIAL_MOD_LUCRU_02",
                         "SI_CELDRA_TUTORIAL_MOD_LUCRU_03",           "SI_DATECS_STARE_CORECTA_ECRAN_CONEXIUNE_PC",
                         "SI_DATECS_ERORI_HARTIE",                    "SI_DATECS_TUTORIAL_MOD_LUCRU_01",
                         "SI_DATECS_TUTORIAL_MOD_LUCRU_02",           "SI_DATECS_TUTORIAL_MOD_LUCRU_03",
                         "SI_DATECS_TUTORIAL_MOD_LUCRU_04"};
  int i = 1;
  for (const char* name : names) source->Add(QString::fromLatin1(name), QColor(10 * i++, 0, 0));
  return source;
}

QString ColourOf(const TTestPictureSource& ASource, const char* AName) {
  return QStringLiteral("P:") + QColor(ASource.Pictures.at(QString::fromLatin1(AName)).pixel(0, 0)).name();
}

TEST(HelpView, ResourceNames) {
  EXPECT_EQ(HelpResourceName(QStringLiteral("Celdra"), QStringLiteral("stare_corecta/ecran-zero")),
            QStringLiteral("SI_CELDRA_STARE_CORECTA_ECRAN_ZERO"));
  EXPECT_EQ(HelpResourceName(QStringLiteral("Comun"), QStringLiteral("erori\\hartie")),
            QStringLiteral("SI_COMUN_ERORI_HARTIE"));
  EXPECT_EQ(HelpResourceName(QStringLiteral("Datecs"), QStringLiteral("tutorial_mod_lucru/01")),
            QStringLiteral("SI_DATECS_TUTORIAL_MOD_LUCRU_01"));
}

// The manufacturer before "Comun", the doubled picture before the plain
// one, the first that exists wins.
TEST(HelpView, FindHelpPictureAsksInOrderAndTakesTheFirst) {
  const QStringList order = {"SI_DATECS_CONEXIUNE_CABLU_2X", "SI_DATECS_CONEXIUNE_CABLU",
                             "SI_COMUN_CONEXIUNE_CABLU_2X", "SI_COMUN_CONEXIUNE_CABLU"};
  struct Case {
    QStringList Held;
    bool Found;
    QString Name;
    int Scale;
    int Asked;
  };
  const Case cases[] = {
      {{}, false, QString(), 1, 4},
      {{order[3]}, true, order[3], 1, 4},
      {{order[2], order[3]}, true, order[2], 2, 3},
      {{order[1], order[2]}, true, order[1], 1, 2},
      {{order[0], order[1], order[3]}, true, order[0], 2, 1},
  };
  for (const Case& c : cases) {
    TTestPictureSource source;
    for (const QString& name : c.Held) source.Add(name, Qt::red);
    QString name = QStringLiteral("left over");
    int scale = 7;
    EXPECT_EQ(FindHelpPicture(TFiscalDeviceKind::fdkDatecs, QStringLiteral("conexiune/cablu"), name, scale,
                              source),
              c.Found)
        << c.Held.join(',').toStdString();
    EXPECT_EQ(name, c.Name);
    EXPECT_EQ(scale, c.Scale);
    EXPECT_EQ(source.Asked, order.mid(0, c.Asked));
  }

  TTestPictureSource source;
  source.Add(QStringLiteral("SI_COMUN__2X"), Qt::red);
  QString name;
  int scale = 0;
  EXPECT_FALSE(FindHelpPicture(TFiscalDeviceKind::fdkDatecs, QString(), name, scale, source));
  EXPECT_TRUE(source.Asked.isEmpty());
  EXPECT_EQ(scale, 1);
}

// With the pictures the program carries, topics whose pictures are not
// among them render their texts only.
TEST(HelpView, TopicsWithTheCarriedPictures) {
  const auto source = CarriedPictures();
  QScrollArea box;
  for (const TFiscalDeviceKind kind : {TFiscalDeviceKind::fdkDaisy}) {
    const TFiscalDeviceHelp help = TFiscalDeviceHelp::ForKind(kind);
    for (const TFiscalHelpTopic* topic :
         {&help.Connect, &help.WrongMode, &help.NoPaper, &help.NoConnection, &help.WorkModeTutorial}) {
      RenderHelpTopic(&box, kind, *topic, QString(), DefaultHelpViewStyle(), *source);
      QStringList texts;
      for (const TFiscalHelpStep& step : topic->Steps) texts << QStringLiteral("T:") + step.Text;
      EXPECT_EQ(Describe(&box), texts);
    }
  }
  const TFiscalDeviceHelp datecs = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkDatecs);
  RenderHelpTopic(&box, TFiscalDeviceKind::fdkDatecs, datecs.NoConnection, QString(), DefaultHelpViewStyle(),
                  *source);
  EXPECT_EQ(Describe(&box), QStringList{QStringLiteral("T:") + datecs.NoConnection.Steps[0].Text});
  RenderHelpTopic(&box, TFiscalDeviceKind::fdkDatecs, datecs.Connect, QString(), DefaultHelpViewStyle(),
                  *source);
  EXPECT_EQ(Describe(&box), (QStringList{QStringLiteral("T:") + datecs.Connect.Steps[0].Text,
                                         ColourOf(*source, "SI_DATECS_STARE_CORECTA_ECRAN_CONEXIUNE_PC")}));

  const TFiscalDeviceHelp celdra = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkCeldra);
  RenderHelpTopic(&box, TFiscalDeviceKind::fdkCeldra, celdra.Connect, QString(), DefaultHelpViewStyle(),
                  *source);
  EXPECT_EQ(Describe(&box), (QStringList{QStringLiteral("T:") + celdra.Connect.Steps[0].Text,
                                         ColourOf(*source, "SI_CELDRA_STARE_CORECTA_ECRAN_ZERO"),
                                         ColourOf(*source, "SI_CELDRA_STARE_CORECTA_ECRAN_NUMERAR")}));
}

TEST(HelpView, TheLastKnownOperatorPasswordFollowsStepTwo) {
  const auto source = CarriedPictures();
  const TFiscalHelpTopic tutorial = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkCeldra).WorkModeTutorial;
  QScrollArea box;
  const QString defaultPassword = DefaultSetting(QStringLiteral("OperatorPassword"));
  for (const QString& password : {QString(), defaultPassword}) {
    RenderHelpTopic(&box, TFiscalDeviceKind::fdkCeldra, tutorial, password, TutorialHelpViewStyle(), *source);
    EXPECT_EQ(Describe(&box).filter(U("ultima parolă cunoscută este ")).size(), 0) << password.toStdString();
    EXPECT_EQ(Controls(&box).size(), 6u);
  }

  RenderHelpTopic(&box, TFiscalDeviceKind::fdkCeldra, tutorial, QStringLiteral("4321"), TutorialHelpViewStyle(),
                  *source);
  const QStringList expected = {
      QStringLiteral("T:") + tutorial.Steps[0].Text, ColourOf(*source, "SI_CELDRA_TUTORIAL_MOD_LUCRU_01"),
      QStringLiteral("T:") + tutorial.Steps[1].Text, ColourOf(*source, "SI_CELDRA_TUTORIAL_MOD_LUCRU_02"),
      U("T:ultima parolă cunoscută este 4321"),       QStringLiteral("T:") + tutorial.Steps[2].Text,
      ColourOf(*source, "SI_CELDRA_TUTORIAL_MOD_LUCRU_03")};
  EXPECT_EQ(Describe(&box), expected);
  const auto* line = qobject_cast<QLabel*>(Controls(&box).at(4));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->font().pixelSize(), 16);
  EXPECT_EQ(line->font().weight(), QFont::DemiBold);
  EXPECT_EQ(TopMargin(line), 5);
  EXPECT_EQ(line->contentsMargins().top(), 5);
  // The other texts at the tutorial's 18 pixels, not bold.
  const auto* text = qobject_cast<QLabel*>(Controls(&box).at(2));
  EXPECT_EQ(text->font().pixelSize(), 18);
  EXPECT_EQ(text->font().weight(), QFont::Normal);
  EXPECT_TRUE(text->wordWrap());
  EXPECT_TRUE(text->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(text->alignment(), Qt::AlignHCenter | Qt::AlignTop);
}

// The first control has no top margin, every later one the style's
// spacing, the password line 5; the style's font size and weight.
TEST(HelpView, MarginsAndFontsOfTheStyles) {
  const auto source = CarriedPictures();
  QScrollArea box;
  const TFiscalDeviceHelp celdra = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkCeldra);

  RenderHelpTopic(&box, TFiscalDeviceKind::fdkCeldra, celdra.TcpPassword, QStringLiteral("4321"),
                  DefaultHelpViewStyle(), *source);
  std::vector<QWidget*> controls = Controls(&box);
  ASSERT_EQ(controls.size(), 8u);  // seven steps and the password line after step 6
  const int appPixels = QFontInfo(QApplication::font()).pixelSize();
  for (size_t i = 0; i < controls.size(); ++i) {
    const auto* label = qobject_cast<QLabel*>(controls[i]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(TopMargin(label), i == 0 ? 0 : i == 6 ? 5 : 20) << i;
    // Font size 0 keeps the application's size; bold is semi-bold.
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(), appPixels) << i;
    EXPECT_EQ(label->font().weight(), QFont::DemiBold) << i;
  }
  EXPECT_TRUE(qobject_cast<QLabel*>(controls[6])->text().endsWith(QStringLiteral("4321")));

  // A first step whose only picture is missing leaves the first control
  // to the next one.
  TFiscalHelpTopic topic;
  topic.Steps = {TFiscalHelpStep{QString(), {QStringLiteral("nu/exista")}, false},
                 TFiscalHelpStep{QString(), {QStringLiteral("erori/hartie")}, false},
                 TFiscalHelpStep{QStringLiteral("text"), {}, false}};
  RenderHelpTopic(&box, TFiscalDeviceKind::fdkCeldra, topic, QString(), TutorialHelpViewStyle(), *source);
  controls = Controls(&box);
  ASSERT_EQ(controls.size(), 2u);
  ASSERT_NE(qobject_cast<THelpImage*>(controls[0]), nullptr);
  EXPECT_EQ(TopMargin(controls[0]), 0);
  EXPECT_EQ(TopMargin(controls[1]), 15);
}

TEST(HelpView, RenderingAgainLeavesOnlyTheSecondTopic) {
  const auto source = CarriedPictures();
  QScrollArea box;
  const TFiscalDeviceHelp celdra = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkCeldra);
  RenderHelpTopic(&box, TFiscalDeviceKind::fdkCeldra, celdra.WorkModeTutorial, QStringLiteral("4321"),
                  TutorialHelpViewStyle(), *source);
  ASSERT_EQ(Controls(&box).size(), 7u);
  RenderHelpTopic(&box, TFiscalDeviceKind::fdkCeldra, celdra.PortBusy, QString(), TutorialHelpViewStyle(),
                  *source);
  EXPECT_EQ(Describe(&box), QStringList{QStringLiteral("T:") + celdra.PortBusy.Steps[0].Text});
  // Nothing else is left in the content.
  EXPECT_EQ(box.widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);

  ClearHelpView(&box);
  EXPECT_TRUE(Controls(&box).empty());
  EXPECT_TRUE(box.widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty());
}

// A box made elsewhere, with a content widget that has no layout yet (as
// the main window makes its help boxes).
TEST(HelpView, ABoxWithAContentOfItsOwn) {
  QScrollArea box;
  auto* content = new QWidget;
  box.setWidget(content);
  const TFiscalDeviceHelp daisy = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkDaisy);
  RenderHelpTopic(&box, TFiscalDeviceKind::fdkDaisy, daisy.NoPaper, QString(), DefaultHelpViewStyle(),
                  TTestPictureSource());
  EXPECT_EQ(box.widget(), content);
  EXPECT_EQ(Describe(&box), QStringList{QStringLiteral("T:") + daisy.NoPaper.Steps[0].Text});
}

TEST(HelpImageSizer, TargetHeights) {
  struct Case {
    double NaturalWidth, NaturalHeight, CurrentWidth, Target;
  };
  const Case cases[] = {
      {200, 150, 100, 75},  {200, 150, 200, 150}, {200, 150, 500, 150},
      {0, 150, 100, 150},   {200, 150, 0, 150},   {200, 150, 199, 149.25},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(THelpImageSizer::TargetHeight(c.NaturalWidth, c.NaturalHeight, c.CurrentWidth), c.Target)
        << c.NaturalWidth << " " << c.CurrentWidth;
}

// A 400 x 300 picture at scale 2: 200 x 150 in a wide box, 100 x 75 in a
// box 100 wide, and never more than 150 high again.
TEST(HelpImageSizer, PicturesShrinkWithTheBoxAndNeverGrow) {
  TTestPictureSource source;
  source.Add(QStringLiteral("SI_CELDRA_ERORI_HARTIE_2X"), Qt::blue, 400, 300);
  TFiscalHelpTopic topic;
  topic.Steps = {TFiscalHelpStep{QString(), {QStringLiteral("erori/hartie")}, false}};
  QScrollArea box;
  box.setFrameShape(QFrame::NoFrame);
  RenderHelpTopic(&box, TFiscalDeviceKind::fdkCeldra, topic, QString(), TutorialHelpViewStyle(), source);
  ASSERT_EQ(Controls(&box).size(), 1u);
  auto* image = qobject_cast<THelpImage*>(Controls(&box)[0]);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->NaturalWidth(), 200);
  EXPECT_EQ(image->NaturalHeight(), 150);
  EXPECT_TRUE(image->testAttribute(Qt::WA_TransparentForMouseEvents));

  box.show();
  const auto sizeIn = [&](int AWidth) {
    box.resize(AWidth, 600);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return image->PictureRect().size();
  };
  EXPECT_EQ(sizeIn(500), QSize(200, 150));
  EXPECT_EQ(image->PictureHeight(), 150);
  EXPECT_EQ(sizeIn(100), QSize(100, 75));
  EXPECT_EQ(image->PictureHeight(), 75);
  EXPECT_EQ(sizeIn(900), QSize(200, 150));
  EXPECT_EQ(image->PictureHeight(), 150);
  // Centred across the box, at the top.
  EXPECT_EQ(image->PictureRect().topLeft(), QPoint((900 - 200) / 2, 0));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
