// The tax-authority panel of the status column with a fake Datecs device
// and an injected wall clock: colours and texts for each state, the hourly
// warning, the reads that a busy device or a failure leave, a device
// without the capability, the details box and a new connection.
#include <gtest/gtest.h>

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "app/widgets/vornak_palette.h"
#include "tests/ui/online_panel_fakes.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

class AnafPanelTest : public OnlinePanelFixture {
 protected:
  // The device's next answer, read by a status refresh a minute later.
  void ReadAfterAMinute(TForm1& AForm, const TFiscalAnafTransmission& AInfo) {
    AnafDevice().Anaf = AInfo;
    WallNow = WallNow.addSecs(60);
    StatusRead(AForm);
  }
  static TFiscalAnafTransmission State(int ALastZ, int ALastSentZ, const QString& ACode = QStringLiteral("0"),
                                       const QString& AText = QString()) {
    TFiscalAnafTransmission a;
    a.LastZ = ALastZ;
    a.LastSentZ = ALastSentZ;
    a.ErrorCode = ACode;
    a.ErrorText = AText;
    return a;
  }
  // The warning toasts shown so far.
  std::vector<scantest::TToast> AnafToasts() const {
    std::vector<scantest::TToast> out;
    for (const auto& toast : Toasts->Toasts)
      if (toast.Title == QStringLiteral("Transmitere ANAF")) out.push_back(toast);
    return out;
  }
};

// The panel's colours as drawn: the background below the text and the text.
QRgb DrawnBackground(const TForm1& AForm) {
  const QImage image = AForm.RectangleAnaf->grab().toImage();
  return image.pixel(image.width() / 2, image.height() - 3);
}

TEST_F(AnafPanelTest, ColoursAndTextsFollowTheStateRead) {
  auto form = CreateOnlineForm(QStringLiteral("Datecs"));
  struct TCase {
    const char* Name;
    TFiscalAnafTransmission Info;
    std::uint32_t Back;
    std::uint32_t Text;
    QString Shown;
  };
  const TCase cases[] = {
      {"all sent", State(120, 120), TForm1::kAnafGoodBack, TForm1::kAnafGoodText,
       QStringLiteral("Z 120 transmis cu succes")},
      {"empty code is no error", State(120, 120, QString()), TForm1::kAnafGoodBack, TForm1::kAnafGoodText,
       QStringLiteral("Z 120 transmis cu succes")},
      {"one pending", State(121, 120), TForm1::kAnafPendingBack, TForm1::kAnafPendingText,
       QStringLiteral("Se transmite Z 121")},
      {"five pending", State(125, 120), TForm1::kAnafBadBack, TForm1::kAnafBadText,
       QStringLiteral("5 Z netransmise (transmis: Z 120)")},
      {"never sent", State(3, 0), TForm1::kAnafBadBack, TForm1::kAnafBadText,
       QStringLiteral("Niciun Z transmis (ultimul Z: 3)")},
      {"error, nothing pending", State(120, 120, QStringLiteral("E12"), QStringLiteral("no network")),
       TForm1::kAnafBadBack, TForm1::kAnafBadText, QStringLiteral("Z 120 transmis\nEroare E12 – no network")},
      {"error without text, one pending", State(121, 120, QStringLiteral("E7")), TForm1::kAnafBadBack,
       TForm1::kAnafBadText, QStringLiteral("Se transmite Z 121\nEroare E7")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ReadAfterAMinute(*form, c.Info);
    EXPECT_FALSE(form->LayoutAnaf->isHidden());
    EXPECT_EQ(form->LabelAnafDetails->text(), c.Shown);
    EXPECT_EQ(DrawnBackground(*form), c.Back);
    EXPECT_EQ(form->LabelAnafDetails->property("textColor").toUInt(), c.Text);
    EXPECT_TRUE(form->LabelAnafDetails->styleSheet().contains(PaletteCss(c.Text)));
    // Title, details and margins; directly above the online panel.
    EXPECT_EQ(form->LayoutAnaf->height(), 22 + 6 + 2 + form->LabelAnafDetails->height() + 8);
    EXPECT_EQ(form->LayoutAnaf->geometry().bottom() + 1 + 6, form->LayoutOnline->y());
  }
  EXPECT_EQ(form->LabelAnafTitle->text(), QStringLiteral("Transmitere ANAF"));
  EXPECT_EQ(form->BtnAnafInfo->text(), QStringLiteral("i"));
  EXPECT_EQ(form->BtnRefreshAnaf->text(), QStringLiteral("⟳"));
}

TEST_F(AnafPanelTest, UntransmittedReportsWarnAtMostOnceAnHour) {
  auto form = CreateOnlineForm(QStringLiteral("Datecs"));
  ReadAfterAMinute(*form, State(121, 120));
  EXPECT_TRUE(AnafToasts().empty()) << "one pending Z is on its way";

  ReadAfterAMinute(*form, State(125, 120));
  ASSERT_EQ(AnafToasts().size(), 1u);
  EXPECT_EQ(AnafToasts()[0].Text,
            QStringLiteral("Un număr de 5 rapoarte Z nu au fost transmise online către ANAF (ultimul "
                           "transmis: Z 120). Verificați conexiunea la internet a casei (cablu, WiFi sau "
                           "SIM) sau contactați furnizorul aparatului fiscal. Transmiterea se face automat "
                           "de către casa de marcat, nu de Vornak."));
  const QDateTime warnedAt = WallNow;
  // 59 minutes later: still quiet.
  WallNow = warnedAt.addSecs(59 * 60);
  StatusRead(*form);
  EXPECT_EQ(AnafDevice().AnafReads, 4);
  EXPECT_EQ(AnafToasts().size(), 1u);
  // 60 minutes: the next warning.
  WallNow = warnedAt.addSecs(60 * 60);
  StatusRead(*form);
  EXPECT_EQ(AnafToasts().size(), 2u);
}

TEST_F(AnafPanelTest, ADeviceThatNeverSentWarnsWithItsLastZ) {
  auto form = CreateOnlineForm(QStringLiteral("Datecs"));
  ReadAfterAMinute(*form, State(3, 0));
  EXPECT_EQ(form->LabelAnafDetails->text(), QStringLiteral("Niciun Z transmis (ultimul Z: 3)"));
  ASSERT_EQ(AnafToasts().size(), 1u);
  EXPECT_TRUE(AnafToasts()[0].Text.startsWith(
      QStringLiteral("Casa nu a transmis niciun raport Z către ANAF (ultimul Z emis: 3). ")));
  EXPECT_TRUE(AnafToasts()[0].Text.endsWith(QStringLiteral("nu de Vornak.")));
}

TEST_F(AnafPanelTest, ReadsComeWithTheGoodStatusOnceAMinute) {
  auto form = CreateOnlineForm(QStringLiteral("Datecs"));
  // The connection's first good status read it.
  EXPECT_EQ(AnafDevice().AnafReads, 1);
  EXPECT_EQ(form->AnafLastCheck(), WallNow);
  EXPECT_EQ(form->LabelAnafDetails->text(), QStringLiteral("Z 120 transmis cu succes"));
  WallNow = WallNow.addSecs(59);
  StatusRead(*form);
  EXPECT_EQ(AnafDevice().AnafReads, 1);
  WallNow = WallNow.addSecs(1);
  StatusRead(*form);
  EXPECT_EQ(AnafDevice().AnafReads, 2);
  // The refresh button reads at once.
  QTest::mouseClick(form->BtnRefreshAnaf, Qt::LeftButton);
  Tasks.RunAll();
  EXPECT_EQ(AnafDevice().AnafReads, 3);
  // A read under way is not doubled.
  form->RefreshAnafTransmission();
  form->RefreshAnafTransmission();
  EXPECT_TRUE(form->AnafReading());
  Tasks.RunAll();
  EXPECT_EQ(AnafDevice().AnafReads, 4);
  EXPECT_FALSE(form->AnafReading());
}

TEST_F(AnafPanelTest, ABusyDeviceChangesNothingAndTheNextGoodStatusReadsAgain) {
  auto form = CreateOnlineForm(QStringLiteral("Datecs"));
  ASSERT_EQ(form->LabelAnafDetails->text(), QStringLiteral("Z 120 transmis cu succes"));
  AnafDevice().Anaf = State(125, 120);
  form->RefreshAnafTransmission();
  {
    TLockHeldElsewhere busy(Lock);
    Tasks.RunAll();
  }
  EXPECT_EQ(AnafDevice().AnafReads, 1);
  EXPECT_FALSE(form->AnafReading());
  EXPECT_FALSE(form->AnafLastCheck().isValid());
  EXPECT_EQ(form->LabelAnafDetails->text(), QStringLiteral("Z 120 transmis cu succes"));
  EXPECT_FALSE(form->LayoutAnaf->isHidden());
  // No minute has passed, yet the next good status reads.
  StatusRead(*form);
  EXPECT_EQ(AnafDevice().AnafReads, 2);
  EXPECT_EQ(form->LabelAnafDetails->text(), QStringLiteral("5 Z netransmise (transmis: Z 120)"));
}

TEST_F(AnafPanelTest, AFailedReadKeepsThePanelUnlessNothingWasEverRead) {
  // Failing from the start: never shown.
  Prepare = [](TOnlineFakeDevice& ADevice) {
    static_cast<TAnafFakeDevice&>(ADevice).AnafResult = TFiscalOperationResult::Fail(
        QStringLiteral("ReadAnafTransmission"), QStringLiteral("E"), QStringLiteral("timeout"));
  };
  auto first = CreateOnlineForm(QStringLiteral("Datecs"));
  EXPECT_EQ(AnafDevice().AnafReads, 1);
  EXPECT_TRUE(first->LayoutAnaf->isHidden());
  first.reset();

  Prepare = nullptr;
  auto form = CreateOnlineForm(QStringLiteral("Datecs"));
  ReadAfterAMinute(*form, State(121, 120));
  ASSERT_FALSE(form->LayoutAnaf->isHidden());
  AnafDevice().AnafResult = TFiscalOperationResult::Fail(QStringLiteral("ReadAnafTransmission"),
                                                         QStringLiteral("E"), QStringLiteral("timeout"));
  ReadAfterAMinute(*form, State(130, 120));
  EXPECT_FALSE(form->LayoutAnaf->isHidden());
  EXPECT_EQ(form->LabelAnafDetails->text(), QStringLiteral("Se transmite Z 121"));
  EXPECT_EQ(form->AnafInfo().LastZ, 121);
  EXPECT_EQ(AnafDevice().AnafReads, 3);
}

TEST_F(AnafPanelTest, ADeviceWithoutTheCapabilityHidesThePanel) {
  auto form = CreateOnlineForm(QStringLiteral("Celdra"));
  ASSERT_FALSE(form->FWeAreInError);
  EXPECT_TRUE(form->LayoutAnaf->isHidden());
  // Shown by hand, the next read hides it again without starting a task.
  form->LayoutAnaf->show();
  const size_t pending = Tasks.Pending();
  QTest::mouseClick(form->BtnRefreshAnaf, Qt::LeftButton);
  EXPECT_EQ(Tasks.Pending(), pending);
  EXPECT_TRUE(form->LayoutAnaf->isHidden());
  EXPECT_FALSE(form->AnafReading());
}

TEST_F(AnafPanelTest, SuspendedDeviceAccessStartsNoRead) {
  auto form = CreateOnlineForm(QStringLiteral("Datecs"));
  SuspendDeviceAccess();
  form->RefreshAnafTransmission();
  EXPECT_FALSE(form->AnafReading());
  EXPECT_EQ(Tasks.Pending(), 0u);
  ResumeDeviceAccess();
}

TEST_F(AnafPanelTest, TheDetailsBoxExplainsTheState) {
  auto form = CreateOnlineForm(QStringLiteral("Datecs"));
  TFiscalAnafTransmission info = State(125, 120, QStringLiteral("E12"), QStringLiteral("no network"));
  info.LastAttempt = QStringLiteral("02.03.2026 09:58");
  info.State = QStringLiteral("Eroare conexiune");
  ReadAfterAMinute(*form, info);
  QTest::mouseClick(form->BtnAnafInfo, Qt::LeftButton);
  ASSERT_EQ(Informs.size(), 1u);
  EXPECT_EQ(Informs[0].Title, QStringLiteral("Transmitere ANAF"));
  EXPECT_EQ(Informs[0].FontSize, 13);
  EXPECT_EQ(Informs[0].Text,
            QStringLiteral("Rapoartele Z sunt transmise la ANAF de casa de marcat, prin conexiunea ei la "
                           "internet. Vornak doar citește starea din casă.\r\n"
                           "\r\n"
                           "Ultimul raport Z emis: 125\r\n"
                           "Ultimul Z transmis cu succes: 120\r\n"
                           "Rapoarte Z netransmise: 5\r\n"
                           "Ultima conexiune la server: 02.03.2026 09:58\r\n"
                           "Starea ultimei conexiuni: Eroare conexiune\r\n"
                           "Cod de eroare: E12 – no network\r\n"
                           "\r\n"
                           "Verificați conexiunea la internet a casei (cablu, WiFi sau SIM) sau contactați "
                           "furnizorul aparatului fiscal. Transmiterea se face automat de către casa de "
                           "marcat, nu de Vornak."));

  // The other advices and the lines of a state without error.
  struct TCase {
    const char* Name;
    TFiscalAnafTransmission Info;
    QStringList Lines;  // lines 4 to 7 and the advice
  };
  const QString never = QStringLiteral(
      "Casa nu a transmis niciodată un raport Z. Posibile cauze: casa nu este înregistrată la ANAF sau nu "
      "are configurată conexiunea la internet. Verificați conexiunea la internet a casei (cablu, WiFi sau "
      "SIM) sau contactați furnizorul aparatului fiscal. Transmiterea se face automat de către casa de "
      "marcat, nu de Vornak.");
  const TCase cases[] = {
      {"all sent", State(120, 120),
       {QStringLiteral("Rapoarte Z netransmise: 0"), QStringLiteral("Ultima conexiune la server: niciodată"),
        QStringLiteral("Starea ultimei conexiuni: –"), QStringLiteral("Cod de eroare: 0 (fără eroare)"),
        QStringLiteral("Toate rapoartele Z au fost transmise.")}},
      {"one pending, empty code", State(121, 120, QString()),
       {QStringLiteral("Rapoarte Z netransmise: 1"), QStringLiteral("Ultima conexiune la server: niciodată"),
        QStringLiteral("Starea ultimei conexiuni: –"), QStringLiteral("Cod de eroare: – (fără eroare)"),
        QStringLiteral("Ultimul Z este în curs de transmitere: casa îl trimite automat, de obicei în câteva "
                       "minute după închiderea zilei.")}},
      {"never sent", State(3, 0),
       {QStringLiteral("Rapoarte Z netransmise: 3"), QStringLiteral("Ultima conexiune la server: niciodată"),
        QStringLiteral("Starea ultimei conexiuni: –"), QStringLiteral("Cod de eroare: 0 (fără eroare)"),
        never}},
      {"more sent than issued", State(4, 6),
       {QStringLiteral("Rapoarte Z netransmise: 0"), QStringLiteral("Ultima conexiune la server: niciodată"),
        QStringLiteral("Starea ultimei conexiuni: –"), QStringLiteral("Cod de eroare: 0 (fără eroare)"),
        QStringLiteral("Toate rapoartele Z au fost transmise.")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QStringList lines = TForm1::AnafDetailsText(c.Info).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[2], QStringLiteral("Ultimul raport Z emis: %1").arg(c.Info.LastZ));
    EXPECT_EQ(lines[3], QStringLiteral("Ultimul Z transmis cu succes: %1").arg(c.Info.LastSentZ));
    EXPECT_EQ((QStringList{lines[4], lines[5], lines[6], lines[7], lines[9]}), c.Lines);
    EXPECT_TRUE(lines[8].isEmpty());
  }
}

TEST_F(AnafPanelTest, ANewConnectionHidesAndForgetsThePanel) {
  auto form = CreateOnlineForm(QStringLiteral("Datecs"));
  ASSERT_FALSE(form->LayoutAnaf->isHidden());
  form->InitCommunicationWithCurrentSettings(false);
  // Only the connection itself: its completion runs, the status read waits.
  ASSERT_TRUE(Tasks.RunOne());
  EXPECT_TRUE(form->LayoutAnaf->isHidden());
  EXPECT_EQ(form->AnafInfo().LastZ, 0);
  EXPECT_FALSE(form->AnafLastCheck().isValid());
  // The next good status reads the device again at once.
  Tasks.RunAll();
  EXPECT_FALSE(form->LayoutAnaf->isHidden());
  EXPECT_EQ(AnafDevice().AnafReads, 2);
}

TEST_F(AnafPanelTest, TheDevicesAlertStaysClearOfThePanels) {
  auto form = CreateOnlineForm(QStringLiteral("Datecs"));
  Device().Change([](TUiFakeDevice& d) { d.Status.LastError = QStringLiteral("Memoria fiscala este aproape plina"); });
  ReadAfterAMinute(*form, State(125, 120, QStringLiteral("E12"), QStringLiteral("no network")));
  ASSERT_FALSE(form->RectangleAlert->isHidden());
  ASSERT_FALSE(form->LayoutAnaf->isHidden());
  EXPECT_LT(form->RectangleAlert->geometry().bottom(), form->LayoutAnaf->y());
  // Below the header's text.
  EXPECT_GT(form->RectangleAlert->y(), form->Label9->y() + form->Label9->heightForWidth(form->Label9->width()));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
