// Pictures to look at, not compared: the logo editor with a picture, its
// crop frame and the converted logo, and the footer editor with two lines.
// Under xvfb-run with QT_QPA_PLATFORM=xcb they show real windows.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/ui/u_crop_selection.h"
#include "app/ui/u_form_footer.h"
#include "app/ui/u_form_logo.h"
#include "tests/support/qt_text.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/device_dialog_fakes.h"
#include "tests/ui/ui_fake_device.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Q;
using testsupport::U;

// A shop's sign: a round mark, the shop's name and a grey gradient.
QImage ShopSign() {
  QImage image(640, 360, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0x00, 0x98, 0x46));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRect(40, 60, 200, 200));
  p.setPen(Qt::white);
  QFont mark = p.font();
  mark.setPixelSize(140);
  mark.setBold(true);
  p.setFont(mark);
  p.drawText(QRect(40, 60, 200, 200), Qt::AlignCenter, QStringLiteral("V"));
  QFont name = p.font();
  name.setPixelSize(56);
  p.setFont(name);
  p.setPen(Qt::black);
  p.drawText(QRect(260, 80, 370, 80), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("VORNAK"));
  name.setPixelSize(30);
  name.setBold(false);
  p.setFont(name);
  p.drawText(QRect(262, 160, 370, 50), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("magazin alimentar"));
  QLinearGradient ramp(260, 0, 620, 0);
  ramp.setColorAt(0, Qt::black);
  ramp.setColorAt(1, Qt::white);
  p.fillRect(QRect(262, 225, 358, 30), ramp);
  return image;
}

class DeviceDialogScreenshot : public DeviceDialogTest {
 protected:
  // The footer editor over Device, shown with its reading done.
  void ShootFooterEditor(const std::string& AName) {
    TF_Footer form(Work());
    form.SetDevice(Device);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Tasks.RunAll();
    QTest::qWait(50);
    EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(&form, AName)));
  }

  // The logo editor over Device, shown with its size read; "Alege
  // imaginea..." opens what AChosen holds at the click.
  std::unique_ptr<TF_Logo> ShownLogoEditor(const QString& AChosen) {
    TLogoEditorServices services;
    services.Device = Work();
    services.OpenFile = [&AChosen](QWidget*, const QString&) { return AChosen; };
    auto form = std::make_unique<TF_Logo>(std::move(services));
    form->SetDevice(Device);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    Tasks.RunAll();
    return form;
  }

  testsupport::TempDir Dir;
};

TEST_F(DeviceDialogScreenshot, LogoEditorWithAPicture) {
  const QString file = Q(Dir / "sigla.png");
  ASSERT_TRUE(ShopSign().save(file));
  auto form = ShownLogoEditor(file);
  QTest::mouseClick(form->ButtonChoose, Qt::LeftButton);
  ASSERT_TRUE(form->HasPicture());
  // Framed a little inside the picture, dithered.
  form->CropSelection->SetFrame(QRect(8, 16, 364, 180));
  form->ComboMethod->setCurrentIndex(1);
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "logo-editor")));
}

// A picture chosen after the sign that is too large for the editor (6000
// x 6000 RGBA, over Qt's 128 MB for one picture): the sign stays, the
// reason in Romanian under it.
TEST_F(DeviceDialogScreenshot, LogoEditorWithAPictureTooLarge) {
  const auto sign = Dir / "sigla.png";
  ASSERT_TRUE(ShopSign().save(Q(sign)));
  const auto large = Dir / "poza-mare.png";
  testsupport::WriteFileBytes(
      large, QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200001770000017700806000000e354874300000"
                                 "00c49444154789c6360a00c000000400001b7347cef0000000049454e44ae426082")
                 .toStdString());
  QString chosen = Q(sign);
  auto form = ShownLogoEditor(chosen);
  QTest::mouseClick(form->ButtonChoose, Qt::LeftButton);
  ASSERT_TRUE(form->HasPicture());
  chosen = Q(large);
  QTest::mouseClick(form->ButtonChoose, Qt::LeftButton);
  EXPECT_TRUE(form->LabelStatus->text().startsWith(U("Imaginea nu poate fi deschisă: imaginea este prea mare")));
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(form.get(), "logo-editor-picture-too-large")));
}

TEST_F(DeviceDialogScreenshot, FooterEditorWithTwoLines) {
  Device->Lines = {U("Vă mulțumim pentru cumpărături!"), U("Program: L-V 8-20, S 9-14")};
  ShootFooterEditor("footer-editor");
}

// A day with receipts on a device that takes a new footer only before the
// first one: the reason under the lines, save off.
TEST_F(DeviceDialogScreenshot, FooterEditorOnADayWithReceipts) {
  Device->Lines = {U("Vă mulțumim!"), QString()};
  Device->RequiresEmptyDay = true;
  Device->DayHasSales = true;
  ShootFooterEditor("footer-editor-day-with-receipts");
}

// A device that takes no logo, before a picture is chosen.
TEST_F(DeviceDialogScreenshot, LogoEditorWithoutLogoSupport) {
  TLogoEditorServices services;
  services.Device = Work();
  TF_Logo form(std::move(services));
  form.SetDevice(std::make_shared<scantest::TFakeDevice>());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::qWait(50);
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(&form, "logo-editor-without-logo-support")));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
