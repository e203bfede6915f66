// The device families' help topics: which record a kind gets, the shape of
// every topic, the pictures each topic names, and the two texts that come
// from the settings' defaults.
#include "app/devices/help/fiscal_device_help.h"

#include <gtest/gtest.h>

#include "app/foundation/u_settings.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/qt_text.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::U;

constexpr TFiscalDeviceKind kFamilies[] = {TFiscalDeviceKind::fdkCeldra, TFiscalDeviceKind::fdkDatecs,
                                           TFiscalDeviceKind::fdkDaisy};

void ExpectSameTopic(const TFiscalHelpTopic& AActual, const TFiscalHelpTopic& AExpected,
                     const char* AWhat) {
  EXPECT_EQ(AActual.Title, AExpected.Title) << AWhat;
  ASSERT_EQ(AActual.Steps.size(), AExpected.Steps.size()) << AWhat;
  for (size_t i = 0; i < AActual.Steps.size(); ++i) {
    EXPECT_EQ(AActual.Steps[i].Text, AExpected.Steps[i].Text) << AWhat << " step " << i;
    EXPECT_EQ(AActual.Steps[i].Images, AExpected.Steps[i].Images) << AWhat << " step " << i;
    EXPECT_EQ(AActual.Steps[i].ShowOperatorPassword, AExpected.Steps[i].ShowOperatorPassword)
        << AWhat << " step " << i;
  }
}

void ExpectSameRecord(const TFiscalDeviceHelp& AActual, const TFiscalDeviceHelp& AExpected) {
  EXPECT_EQ(AActual.Kind, AExpected.Kind);
  EXPECT_EQ(AActual.WorkModeName, AExpected.WorkModeName);
  EXPECT_EQ(AActual.WorkModeHelpButton, AExpected.WorkModeHelpButton);
  ExpectSameTopic(AActual.Connect, AExpected.Connect, "Connect");
  ExpectSameTopic(AActual.WrongMode, AExpected.WrongMode, "WrongMode");
  ExpectSameTopic(AActual.NoPaper, AExpected.NoPaper, "NoPaper");
  ExpectSameTopic(AActual.NoConnection, AExpected.NoConnection, "NoConnection");
  ExpectSameTopic(AActual.PortBusy, AExpected.PortBusy, "PortBusy");
  ExpectSameTopic(AActual.WorkModeTutorial, AExpected.WorkModeTutorial, "WorkModeTutorial");
  ExpectSameTopic(AActual.TcpPassword, AExpected.TcpPassword, "TcpPassword");
}

TEST(FiscalDeviceHelp, AKindOutsideTheFamiliesGetsTheCeldraRecord) {
  const TFiscalDeviceHelp celdra = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkCeldra);
  EXPECT_EQ(celdra.WorkModeName, U("REG OPER"));
  EXPECT_EQ(celdra.WorkModeHelpButton, U("Cum setez casa în mod REG OPER?"));
  for (int value : {3, -1, 100}) {
    SCOPED_TRACE(value);
    ExpectSameRecord(TFiscalDeviceHelp::ForKind(static_cast<TFiscalDeviceKind>(value)), celdra);
  }
  // The two other families are not the Celdra one.
  EXPECT_EQ(TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkDatecs).Kind, TFiscalDeviceKind::fdkDatecs);
  EXPECT_EQ(TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkDatecs).WorkModeHelpButton,
            U("Cum setez casa în mod CONEXIUNE PC?"));
  EXPECT_EQ(TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkDaisy).Kind, TFiscalDeviceKind::fdkDaisy);
  EXPECT_EQ(TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkDaisy).WorkModeName, U("PC"));
}

TEST(FiscalDeviceHelp, PortBusyIsTheSameForEveryFamily) {
  const TFiscalHelpTopic expected{
      QString(),
      {TFiscalHelpStep{U("Portul de comunicare cu casa de marcat este folosit de alt program.\r\n\r\n"
                         "Închideți celelalte programe care comunică cu casa de marcat (alt driver "
                         "sau un program de vânzare conectat direct la casă)."),
                       {},
                       false}}};
  for (TFiscalDeviceKind kind : kFamilies)
    ExpectSameTopic(TFiscalDeviceHelp::ForKind(kind).PortBusy, expected, "PortBusy");
}

// The one-step topics: no title, one step, no password line, and the
// pictures each family names.
TEST(FiscalDeviceHelp, OneStepTopicsAndTheirPictures) {
  struct Case {
    TFiscalDeviceKind Kind;
    TFiscalHelpTopic TFiscalDeviceHelp::*Topic;
    const char* Name;
    QStringList Pictures;
  };
  const QStringList celdraScreens = {"stare_corecta/ecran_zero", "stare_corecta/ecran_numerar"};
  const Case cases[] = {
      {TFiscalDeviceKind::fdkCeldra, &TFiscalDeviceHelp::Connect, "Celdra Connect", celdraScreens},
      {TFiscalDeviceKind::fdkCeldra, &TFiscalDeviceHelp::WrongMode, "Celdra WrongMode", celdraScreens},
      {TFiscalDeviceKind::fdkCeldra, &TFiscalDeviceHelp::NoPaper, "Celdra NoPaper", {"erori/hartie"}},
      {TFiscalDeviceKind::fdkCeldra, &TFiscalDeviceHelp::NoConnection, "Celdra NoConnection",
       {"conexiune/cablu"}},
      {TFiscalDeviceKind::fdkDatecs, &TFiscalDeviceHelp::Connect, "Datecs Connect",
       {"stare_corecta/ecran_conexiune_pc"}},
      {TFiscalDeviceKind::fdkDatecs, &TFiscalDeviceHelp::WrongMode, "Datecs WrongMode",
       {"stare_corecta/ecran_conexiune_pc"}},
      {TFiscalDeviceKind::fdkDatecs, &TFiscalDeviceHelp::NoPaper, "Datecs NoPaper", {"erori/hartie"}},
      {TFiscalDeviceKind::fdkDatecs, &TFiscalDeviceHelp::NoConnection, "Datecs NoConnection",
       {"conexiune/cablu"}},
      {TFiscalDeviceKind::fdkDaisy, &TFiscalDeviceHelp::Connect, "Daisy Connect", {"stare_corecta/ecran_pc"}},
      {TFiscalDeviceKind::fdkDaisy, &TFiscalDeviceHelp::WrongMode, "Daisy WrongMode",
       {"stare_corecta/ecran_pc"}},
      {TFiscalDeviceKind::fdkDaisy, &TFiscalDeviceHelp::NoPaper, "Daisy NoPaper", {"erori/hartie"}},
      {TFiscalDeviceKind::fdkDaisy, &TFiscalDeviceHelp::NoConnection, "Daisy NoConnection",
       {"conexiune/cablu"}},
  };
  for (const Case& c : cases) {
    const TFiscalHelpTopic topic = TFiscalDeviceHelp::ForKind(c.Kind).*c.Topic;
    EXPECT_TRUE(topic.Title.isEmpty()) << c.Name;
    ASSERT_EQ(topic.Steps.size(), 1u) << c.Name;
    EXPECT_FALSE(topic.Steps[0].Text.isEmpty()) << c.Name;
    EXPECT_EQ(topic.Steps[0].Images, c.Pictures) << c.Name;
    EXPECT_FALSE(topic.Steps[0].ShowOperatorPassword) << c.Name;
  }
  // A text as the device shows it, lines ended by CR LF.
  EXPECT_EQ(TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkDaisy).WrongMode.Steps[0].Text,
            U("Casa de marcat trebuie să fie în modul PC.\r\n\r\n"
              "Apăsați tasta [M] până ajungeți la PC, apoi tasta [9] și [CLK]."));
}

// Every line break in every text is CR LF.
TEST(FiscalDeviceHelp, LinesEndWithCrLf) {
  for (TFiscalDeviceKind kind : kFamilies) {
    const TFiscalDeviceHelp help = TFiscalDeviceHelp::ForKind(kind);
    for (const TFiscalHelpTopic* topic : {&help.Connect, &help.WrongMode, &help.NoPaper, &help.NoConnection,
                                          &help.PortBusy, &help.WorkModeTutorial, &help.TcpPassword})
      for (const TFiscalHelpStep& step : topic->Steps) {
        QString text = step.Text;
        text.replace(QStringLiteral("\r\n"), QString());
        EXPECT_FALSE(text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) << step.Text.toStdString();
      }
  }
}

TEST(FiscalDeviceHelp, TheCeldraTcpPasswordTopic) {
  const TFiscalHelpTopic topic = TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkCeldra).TcpPassword;
  EXPECT_EQ(topic.Title, U("Setare parolă TCP pe casa Celdra (WiFi / rețea)"));
  ASSERT_EQ(topic.Steps.size(), 7u);
  for (size_t i = 0; i < topic.Steps.size(); ++i) {
    EXPECT_TRUE(topic.Steps[i].Images.isEmpty()) << i;
    // Only step 6 may show the operator's password.
    EXPECT_EQ(topic.Steps[i].ShowOperatorPassword, i == 5) << i;
  }
  EXPECT_TRUE(topic.Steps[0].Text.endsWith(U("(de obicei 58585).")));
  // Step 5 recommends the password the program uses for an empty field.
  const QString tcpDefault = DefaultSetting(QStringLiteral("CeldraTCPPassword"));
  ASSERT_FALSE(tcpDefault.isEmpty());
  EXPECT_TRUE(topic.Steps[4].Text.startsWith(U("Se apasă tasta 2 pentru parola TCP. Recomandăm ") +
                                             tcpDefault + U(": este parola folosită de Vornak")))
      << topic.Steps[4].Text.toStdString();

  for (TFiscalDeviceKind kind : {TFiscalDeviceKind::fdkDatecs, TFiscalDeviceKind::fdkDaisy}) {
    const TFiscalHelpTopic none = TFiscalDeviceHelp::ForKind(kind).TcpPassword;
    EXPECT_TRUE(none.Title.isEmpty());
    EXPECT_TRUE(none.Steps.empty());
  }
}

TEST(FiscalDeviceHelp, WorkModeTutorials) {
  struct Case {
    TFiscalDeviceKind Kind;
    const char* Title;
    std::vector<QStringList> Pictures;  // per step
    int PasswordStep;                   // -1 when none
  };
  const Case cases[] = {
      {TFiscalDeviceKind::fdkCeldra,
       "Setare casă în mod lucru comunicare cu PC - REG OPER",
       {{"tutorial_mod_lucru/01"}, {"tutorial_mod_lucru/02"}, {"tutorial_mod_lucru/03"}},
       1},
      {TFiscalDeviceKind::fdkDatecs,
       "Setare casă în mod de lucru CONEXIUNE PC",
       {{"tutorial_mod_lucru/01"}, {"tutorial_mod_lucru/02"}, {"tutorial_mod_lucru/03"}, {"tutorial_mod_lucru/04"}},
       -1},
      {TFiscalDeviceKind::fdkDaisy, "Setare casă în modul de lucru PC", {{}, {}}, -1},
  };
  for (const Case& c : cases) {
    const TFiscalHelpTopic topic = TFiscalDeviceHelp::ForKind(c.Kind).WorkModeTutorial;
    EXPECT_EQ(topic.Title, U(c.Title));
    ASSERT_EQ(topic.Steps.size(), c.Pictures.size()) << c.Title;
    for (size_t i = 0; i < topic.Steps.size(); ++i) {
      EXPECT_FALSE(topic.Steps[i].Text.isEmpty()) << c.Title << " " << i;
      EXPECT_EQ(topic.Steps[i].Images, c.Pictures[i]) << c.Title << " " << i;
      EXPECT_EQ(topic.Steps[i].ShowOperatorPassword, static_cast<int>(i) == c.PasswordStep) << c.Title << i;
    }
  }
  // Step 2 of the Celdra tutorial names the operator password a new device
  // has: the setting's default.
  const QString operatorDefault = DefaultSetting(QStringLiteral("OperatorPassword"));
  ASSERT_FALSE(operatorDefault.isEmpty());
  EXPECT_EQ(TFiscalDeviceHelp::ForKind(TFiscalDeviceKind::fdkCeldra).WorkModeTutorial.Steps[1].Text,
            U("Se introduce Parola pentru Operator 1\r\n(parola implicită este ") + operatorDefault +
                U(")\r\nSe confirmă cu tasta [TOTAL]"));
}

TEST(FiscalDeviceHelp, ViewStyles) {
  const THelpViewStyle main = DefaultHelpViewStyle();
  EXPECT_EQ(main.FontSize, 0.0f);
  EXPECT_TRUE(main.Bold);
  EXPECT_EQ(main.Spacing, 20.0f);
  const THelpViewStyle tutorial = TutorialHelpViewStyle();
  EXPECT_EQ(tutorial.FontSize, 18.0f);
  EXPECT_FALSE(tutorial.Bold);
  EXPECT_EQ(tutorial.Spacing, 15.0f);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
