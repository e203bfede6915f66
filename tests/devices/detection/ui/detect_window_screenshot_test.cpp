// The detection window as a person sees it: the searching, found, failure
// and password states grabbed into PNGs (kept under the build's
// screenshots folder; under xvfb-run with QT_QPA_PLATFORM=xcb they are the
// real window's), the centre's colour in each and the accent buttons.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/widgets/u_form_helpers.h"
#include "tests/devices/detection/ui/detect_window_fixture.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

using detectuitest::Ip;
using detectuitest::MakeWindow;
using detectuitest::RunModal;
using detectuitest::TestSubnet;
using detectuitest::TGate;
using detectuitest::TWorld;
using detectuitest::WaitSearchEnded;
using detectuitest::WaitUntil;

QImage Grab(TF_Auto_Detect& AForm, const char* AName) {
  QApplication::processEvents();
  const QImage shot = AForm.grab().toImage();
  const QString folder = QStringLiteral(VORNAK_SCREENSHOT_DIR);
  QDir().mkpath(folder);
  const QString file = folder + QStringLiteral("/detect-%1-%2.png")
                                    .arg(QLatin1String(AName), QGuiApplication::platformName());
  EXPECT_TRUE(shot.save(file, "PNG")) << file.toStdString();
  return shot;
}

// The colour at a point of AWidget, in the window's grab.
QColor At(const QImage& AShot, const TF_Auto_Detect& AForm, const QWidget* AWidget, QPoint APoint) {
  const QPoint p = AWidget->mapTo(&AForm, APoint);
  const qreal ratio = AShot.devicePixelRatio();
  return QColor(AShot.pixel(static_cast<int>(p.x() * ratio), static_cast<int>(p.y() * ratio)));
}

// The circle's own colour, below its sign.
QColor CentreColour(const QImage& AShot, const TF_Auto_Detect& AForm) {
  return At(AShot, AForm, AForm.FCenter, QPoint(36, 64));
}

// Whether some pixel of the button's middle band is (near) white: its text.
bool HasWhiteText(const QImage& AShot, const TF_Auto_Detect& AForm, const QPushButton* AButton) {
  for (int x = 20; x < AButton->width() - 20; ++x)
    for (int y = 12; y < AButton->height() - 12; ++y) {
      const QColor c = At(AShot, AForm, AButton, QPoint(x, y));
      if (c.red() > 235 && c.green() > 235 && c.blue() > 235) return true;
    }
  return false;
}

const QColor kAccent(0, 152, 70);
const QColor kGrey(176, 176, 176);

TEST(DetectWindowScreenshot, States) {
  // Searching, held at the port sweep; then a device with another password.
  auto world = std::make_shared<TWorld>();
  world->Subnets = {TestSubnet()};
  world->Open = {{Ip("127.77.0.5"), 8000}};
  world->CeldraCodes["127.77.0.5"] = 112;
  world->SweepGate = std::make_shared<TGate>();
  auto form = MakeWindow(world, {TFiscalDeviceKind::fdkCeldra}, TFiscalConnectionKind::fckTcpIp);
  form->ProbeTcpHost = [](const QString&, int, const QString&, int) { return 0; };
  int result = RunModal(*form, [&] {
    ASSERT_TRUE(world->SweepGate->WaitEntered());
    // Let the rings grow a little.
    ASSERT_TRUE(WaitUntil([&] { return form->FRings[0]->width() > 100; }));
    const QImage searching = Grab(*form, "searching");
    EXPECT_EQ(CentreColour(searching, *form), kAccent);

    world->SweepGate->Open();
    ASSERT_TRUE(WaitSearchEnded(*form));
    form->FPasswordEdit->setText("123");
    form->FTips->setText(QStringLiteral("Parola nu este corectă. Încercați din nou."));
    const QImage password = Grab(*form, "password");
    EXPECT_EQ(CentreColour(password, *form), kGrey);
    EXPECT_EQ(At(password, *form, form->FBtnCheckPassword, QPoint(8, 19)), kAccent);
    EXPECT_TRUE(HasWhiteText(password, *form, form->FBtnCheckPassword));

    form->FBtnCheckPassword->click();
    ASSERT_TRUE(WaitUntil([&] { return form->FoundShown; }));
    const QImage found = Grab(*form, "found");
    EXPECT_EQ(CentreColour(found, *form), kAccent);
    form->CloseTimerTimer();
  });
  EXPECT_EQ(result, 1);

  // Nothing on the COM ports: the failure state, and its details.
  auto comWorld = std::make_shared<TWorld>();
  comWorld->Ports = {"/dev/ttyFAKE0", "/dev/ttyFAKE1"};
  auto failed = MakeWindow(comWorld, {TFiscalDeviceKind::fdkDaisy}, TFiscalConnectionKind::fckSerial);
  result = RunModal(*failed, [&] {
    ASSERT_TRUE(WaitSearchEnded(*failed));
    const QImage failure = Grab(*failed, "failure");
    EXPECT_EQ(CentreColour(failure, *failed), kGrey);
    EXPECT_EQ(ButtonColor(failed->FBtnRetry), TF_Auto_Detect::AccentColor);
    EXPECT_EQ(ButtonTextColor(failed->FBtnRetry), kColorWhite);
    EXPECT_EQ(At(failure, *failed, failed->FBtnRetry, QPoint(8, 19)), kAccent);
    EXPECT_TRUE(HasWhiteText(failure, *failed, failed->FBtnRetry));
    // The frame at the window's edges.
    EXPECT_EQ(QColor(failure.pixel(0, 300)), PaletteColor(TF_Auto_Detect::FrameColor));
    failed->FBtnDetails->click();
    Grab(*failed, "failure-details");
    failed->FBtnClose->click();
  });
  EXPECT_EQ(result, -1);
}

// Nothing on the network: the longest tips.
TEST(DetectWindowScreenshot, NotFoundOnTheNetwork) {
  auto world = std::make_shared<TWorld>();
  world->Subnets = {TestSubnet()};
  auto form = MakeWindow(world, {TFiscalDeviceKind::fdkCeldra, TFiscalDeviceKind::fdkDatecs,
                                 TFiscalDeviceKind::fdkDaisy},
                         TFiscalConnectionKind::fckTcpIp);
  const int result = RunModal(*form, [&] {
    ASSERT_TRUE(WaitSearchEnded(*form));
    const QImage shot = Grab(*form, "failure-network");
    EXPECT_EQ(CentreColour(shot, *form), kGrey);
    // The tips fit their box and end above the buttons.
    EXPECT_LE(form->FTips->heightForWidth(form->FTips->width()), form->FTips->height());
    form->FBtnClose->click();
  });
  EXPECT_EQ(result, -1);
}

// Several devices: the choice state.
TEST(DetectWindowScreenshot, Choices) {
  auto world = std::make_shared<TWorld>();
  world->Subnets = {TestSubnet()};
  world->Open = {{Ip("127.77.0.5"), 3999}, {Ip("127.77.0.6"), 3999}, {Ip("127.77.0.7"), 8000}};
  world->DatecsHosts = {"127.77.0.5", "127.77.0.6"};
  world->CeldraCodes["127.77.0.7"] = 0;
  auto form = MakeWindow(world, {TFiscalDeviceKind::fdkCeldra, TFiscalDeviceKind::fdkDatecs},
                         TFiscalConnectionKind::fckTcpIp);
  const int result = RunModal(*form, [&] {
    ASSERT_TRUE(WaitSearchEnded(*form));
    EXPECT_EQ(form->ChoiceButtons().size(), 3u);
    const QImage choices = Grab(*form, "choices");
    EXPECT_EQ(CentreColour(choices, *form), kAccent);
    form->FBtnClose->click();
  });
  EXPECT_EQ(result, -1);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
