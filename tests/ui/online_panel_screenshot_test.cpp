// Pictures to look at, not compared: the status column with each page of
// the online panel and with the three colours of the tax-authority panel.
// Under xvfb-run with QT_QPA_PLATFORM=xcb they show real windows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include "tests/ui/online_panel_fakes.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using OnlinePanelScreenshot = OnlinePanelFixture;

TEST_F(OnlinePanelScreenshot, StatusColumnWithEachOnlinePageAndEachTaxAuthorityColour) {
  auto form = CreateOnlineForm(QStringLiteral("Datecs"));
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  ASSERT_EQ(form->TabStatus->currentWidget(), form->TabComActiva);

  struct TOnlineCase {
    const char* Name;
    std::function<void()> Set;
    const char* Page;
  };
  const TOnlineCase online[] = {
      {"online-nolink", [&] { Link->RaiseStatus(); }, "TNoLink"},
      {"online-checking",
       [&] {
         Link->Status.Link = true;
         Link->State = olLinked;
         Link->RaiseState(olLinked);
       },
       "TChecking"},
      {"online-syncing",
       [&] {
         Link->ActivityRunning = true;
         Link->TotalCount = 40;
         Link->RaiseUpload(usUploading, QStringLiteral("ej_0012.txt"), QString(), 17, 40);
       },
       "TSyncing"},
      {"online-synced",
       [&] {
         Link->ActivityRunning = false;
         Link->AllSynced = true;
         Link->RaiseUpload(usIdle, QString(), QString(), 40, 40);
       },
       "TSynced"},
      {"online-error",
       [&] { Link->RaiseError({503, QStringLiteral("Serviciul Vornak Online nu este disponibil momentan")}); },
       "TErrorLink"},
  };
  for (const TOnlineCase& c : online) {
    SCOPED_TRACE(c.Name);
    c.Set();
    QTest::qWait(20);
    EXPECT_EQ(form->TabOnlineStaus->currentWidget()->objectName(), QLatin1String(c.Page));
    EXPECT_FALSE(SaveScreenshot(form->TabStatus, std::string("status-column-") + c.Name).empty());
  }

  struct TAnafCase {
    const char* Name;
    int LastZ;
    int LastSentZ;
    QString Code;
    QString Text;
  };
  const TAnafCase anaf[] = {
      {"anaf-green", 120, 120, QStringLiteral("0"), QString()},
      {"anaf-amber", 121, 120, QStringLiteral("0"), QString()},
      {"anaf-red", 125, 120, QStringLiteral("E12"), QStringLiteral("no network")},
  };
  for (const TAnafCase& c : anaf) {
    SCOPED_TRACE(c.Name);
    TFiscalAnafTransmission info;
    info.LastZ = c.LastZ;
    info.LastSentZ = c.LastSentZ;
    info.ErrorCode = c.Code;
    info.ErrorText = c.Text;
    AnafDevice().Anaf = info;
    WallNow = WallNow.addSecs(61);
    StatusRead(*form);
    QTest::qWait(20);
    EXPECT_FALSE(form->LayoutAnaf->isHidden());
    EXPECT_FALSE(SaveScreenshot(form->TabStatus, std::string("status-column-") + c.Name).empty());
  }
  EXPECT_FALSE(SaveScreenshot(form.get(), "main-window-online-anaf").empty());

  // With the device's own alert as well.
  Device().Change([](TUiFakeDevice& d) { d.Status.LastError = QStringLiteral("Memoria fiscala este aproape plina"); });
  StatusRead(*form);
  QTest::qWait(20);
  EXPECT_FALSE(form->RectangleAlert->isHidden());
  EXPECT_FALSE(SaveScreenshot(form->TabStatus, "status-column-with-alert").empty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
