// The busy overlay, the device-access suspension and the toast shortcuts.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using BusyOverlayTest = MainWindowTest;

const QString kWaiting =
    QStringLiteral("Se asteapta finalizarea operatiilor in curs cu casa de marcat...");

TEST_F(BusyOverlayTest, OverlayTextAndCancelButton) {
  auto form = CreateShownForm();
  form->ShowBusyRectangle(QStringLiteral("Raport in curs..."), true);
  EXPECT_TRUE(form->BusyRect->isVisible());
  EXPECT_EQ(form->BusyRect->geometry(), form->rect());
  EXPECT_EQ(form->BusyLabel->text(), QStringLiteral("Raport in curs..."));
  EXPECT_TRUE(form->BusyCancel->isVisible());
  EXPECT_TRUE(form->BusyCancel->isEnabled());
  // Shown again: only the text and the button change.
  form->ShowBusyRectangle(QStringLiteral("Altceva"), false);
  EXPECT_TRUE(form->BusyRect->isVisible());
  EXPECT_EQ(form->BusyLabel->text(), QStringLiteral("Altceva"));
  EXPECT_FALSE(form->BusyCancel->isVisible());
  EXPECT_FALSE(form->BusyCancel->isEnabled());
  form->HideBusyRectangle();
  EXPECT_FALSE(form->BusyRect->isVisible());
}

TEST_F(BusyOverlayTest, NoBackgroundWorkSuspendsAtOnce) {
  auto form = CreateShownForm();
  const int before = DeviceAccessSuspendCount();
  EXPECT_FALSE(form->DeviceBusyWithBackgroundWork());
  EXPECT_TRUE(form->SuspendDeviceAccessAndWait());
  EXPECT_EQ(DeviceAccessSuspendCount(), before + 1);
  EXPECT_EQ(Clock.Pumps, 0);
  EXPECT_FALSE(form->BusyRect->isVisible());
  EXPECT_TRUE(Toasts->Toasts.empty());
  ResumeDeviceAccess();
}

// Each of the window's three background flags, cleared by a call queued to
// the main thread while the wait pumps.
TEST_F(BusyOverlayTest, WorkEndingWithinTheWaitSuspends) {
  for (bool TForm1::*flag : {&TForm1::FWeAreCheckingForNewZReports,
                             &TForm1::FWeAreCheckingIfWeNeedToSendXML,
                             &TForm1::FInterfaceReportRunning}) {
    auto form = CreateShownForm();
    TForm1* f = form.get();
    f->*flag = true;
    EXPECT_TRUE(f->DeviceBusyWithBackgroundWork());
    bool overlayShown = false;
    QString overlayText;
    QMetaObject::invokeMethod(
        f,
        [&, f, flag] {
          overlayShown = f->BusyRect->isVisible();
          overlayText = f->BusyLabel->text();
          f->*flag = false;
        },
        Qt::QueuedConnection);
    const int before = DeviceAccessSuspendCount();
    EXPECT_TRUE(f->SuspendDeviceAccessAndWait());
    EXPECT_TRUE(overlayShown);
    EXPECT_EQ(overlayText, kWaiting);
    EXPECT_FALSE(f->BusyRect->isVisible());
    EXPECT_EQ(DeviceAccessSuspendCount(), before + 1);
    EXPECT_TRUE(Toasts->Toasts.empty());
    ResumeDeviceAccess();
  }
}

TEST_F(BusyOverlayTest, WorkOutlastingTheWaitRefuses) {
  auto form = CreateShownForm();
  form->FWeAreCheckingForNewZReports = true;
  const std::int64_t start = Clock.Now;
  bool overlayDuringWait = true;
  Clock.OnPump = [&] { overlayDuringWait = overlayDuringWait && form->BusyRect->isVisible(); };
  const int before = DeviceAccessSuspendCount();
  EXPECT_FALSE(form->SuspendDeviceAccessAndWait());
  EXPECT_TRUE(overlayDuringWait);
  EXPECT_GE(Clock.Now - start, 20000);
  EXPECT_LE(Clock.Now - start, 20000 + Clock.Step);
  EXPECT_EQ(DeviceAccessSuspendCount(), before);
  EXPECT_FALSE(form->BusyRect->isVisible());
  ASSERT_EQ(Toasts->Toasts.size(), 1u);
  EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("Casa ocupată"));
  EXPECT_EQ(Toasts->Toasts[0].Text,
            QStringLiteral("Casa de marcat este ocupată (raport Z, export XML sau sincronizare "
                           "Vornak Online în curs). Încercați din nou în câteva momente."));
  EXPECT_EQ(Toasts->Toasts[0].Severity, 1);
  EXPECT_EQ(Toasts->Toasts[0].DisplayMs, 8000);
}

TEST_F(BusyOverlayTest, ToastSeveritiesAndTimes) {
  auto form = CreateForm();
  form->ShowErrorToast(QStringLiteral("E"), QStringLiteral("eroare"));
  form->ShowWarningToast(QStringLiteral("W"), QStringLiteral("atentie"));
  ASSERT_EQ(Toasts->Toasts.size(), 2u);
  EXPECT_EQ(Toasts->Toasts[0].Title, QStringLiteral("E"));
  EXPECT_EQ(Toasts->Toasts[0].Text, QStringLiteral("eroare"));
  EXPECT_EQ(Toasts->Toasts[0].Severity, 2);
  EXPECT_EQ(Toasts->Toasts[0].DisplayMs, 0);
  EXPECT_EQ(Toasts->Toasts[1].Title, QStringLiteral("W"));
  EXPECT_EQ(Toasts->Toasts[1].Severity, 1);
  EXPECT_EQ(Toasts->Toasts[1].DisplayMs, 8000);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
