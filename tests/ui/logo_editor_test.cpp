// The logo editor through its widgets: the layout, the picture's place and
// scale, the crop frame and the conversion controls, the device's logo
// size, the upload with its progress and its refusal to close, and the
// pictures that cannot be opened.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/foundation/fiscal_logoconverter.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"
#include "app/ui/u_crop_selection.h"
#include "app/ui/u_form_logo.h"
#include "tests/foundation/qt_gtest_print.h"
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

// A picture whose left half is black and right half white.
QImage HalfBlack(int AWidth, int AHeight) {
  QImage image(AWidth, AHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.fillRect(0, 0, AWidth / 2, AHeight, Qt::black);
  return image;
}

QImage Grey(int AWidth, int AHeight, int AValue) {
  QImage image(AWidth, AHeight, QImage::Format_RGB32);
  image.fill(QColor(AValue, AValue, AValue));
  return image;
}

int BlackDots(const TFiscalLogo& ALogo) {
  return static_cast<int>(std::count(ALogo.Pixels.begin(), ALogo.Pixels.end(), true));
}

bool SameLogo(const TFiscalLogo& A, const TFiscalLogo& B) {
  return A.Width == B.Width && A.Height == B.Height && A.Pixels == B.Pixels;
}

class LogoEditorTest : public DeviceDialogTest {
 protected:
  // A new editor over Device (or ADevice), its work held in Tasks.
  std::unique_ptr<TF_Logo> MakeForm(IFiscalDevicePtr ADevice = nullptr) {
    TLogoEditorServices services;
    services.Device = Work();
    services.OpenFile = [this](QWidget*, const QString& AFilter) {
      Filters << AFilter;
      return NextFile;
    };
    auto form = std::make_unique<TF_Logo>(std::move(services));
    form->SetDevice(ADevice ? ADevice : Device);
    form->SetOnLog(Log.Proc());
    return form;
  }

  // Shown, with the size reading done.
  std::unique_ptr<TF_Logo> ShownForm(IFiscalDevicePtr ADevice = nullptr) {
    auto form = MakeForm(std::move(ADevice));
    form->show();
    Tasks.RunAll();
    return form;
  }

  QString SavePicture(const QImage& AImage, const std::string& AName) {
    const auto file = Dir / AName;
    EXPECT_TRUE(AImage.save(Q(file)));
    return Q(file);
  }

  // Picks the file through "Alege imaginea...".
  void Choose(TF_Logo& AForm, const QString& AFile) {
    NextFile = AFile;
    QTest::mouseClick(AForm.ButtonChoose, Qt::LeftButton);
  }

  // The logo the editor should show for its controls as they are now.
  static TFiscalLogo Expected(const TF_Logo& AForm) {
    TFiscalLogo logo;
    ConvertImageToLogo(AForm.Source(), AForm.CropRectInSource(), AForm.LogoWidth(), AForm.LogoHeight(),
                       AForm.ComboFit->currentIndex() == 0,
                       static_cast<TLogoDitherMethod>(AForm.ComboMethod->currentIndex()),
                       AForm.TrackThreshold->value(), AForm.CheckInvert->isChecked(), logo);
    return logo;
  }

  // Drags with the left button from one point of the widget to another.
  static void Drag(QWidget* AWidget, QPoint AFrom, QPoint ATo) {
    QTest::mousePress(AWidget, Qt::LeftButton, Qt::NoModifier, AFrom);
    QTest::mouseMove(AWidget, ATo);
    QTest::mouseRelease(AWidget, Qt::LeftButton, Qt::NoModifier, ATo);
  }

  testsupport::TempDir Dir;
  QString NextFile;
  QStringList Filters;
};

TEST_F(LogoEditorTest, ControlsStandAtTheirBoundsWithTheirTexts) {
  auto form = MakeForm();
  EXPECT_EQ(form->TitleText->text(), U("Logo pe bon"));
  EXPECT_EQ(form->size(), QSize(854, 580));
  EXPECT_EQ(form->MainLayout->size(), QSize(814, 500));
  EXPECT_TRUE(form->Draggable);
  EXPECT_TRUE(form->FillDialogBackground);
  struct TRow {
    QWidget* Control;
    QRect Bounds;
    QString Text;
  };
  const auto text = [](QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return QString();
  };
  const TRow rows[] = {
      {form->LabelImage, {0, 0, 380, 20}, U("Imaginea")},
      {form->SourceBox, {0, 22, 380, 260}, {}},
      {form->ButtonChoose, {0, 292, 185, 32}, U("Alege imaginea...")},
      {form->ButtonFullImage, {195, 292, 185, 32}, U("Toată imaginea")},
      {form->LabelHint, {0, 332, 380, 36},
       U("Trageți de colțurile chenarului ca să alegeți partea din imagine care devine logo.")},
      {form->LabelConversion, {410, 0, 404, 20}, U("Conversia la alb-negru")},
      {form->ComboMethod, {410, 22, 404, 28}, {}},
      {form->LabelThreshold, {410, 58, 404, 20}, U("Luminozitate (prag alb / negru): 128")},
      {form->TrackThreshold, {410, 80, 404, 20}, {}},
      {form->ComboFit, {410, 110, 404, 28}, {}},
      {form->CheckInvert, {410, 146, 404, 22}, U("Inversează culorile (alb pe negru)")},
      {form->LabelResult, {410, 178, 404, 20}, U("Rezultat pentru casă: 384 × 96 puncte")},
      {form->ResultBox, {410, 200, 404, 164}, {}},
      {form->ProgressUpload, {0, 384, 814, 8}, {}},
      {form->LabelStatus, {0, 398, 814, 36}, {}},
      {form->ButtonSend, {0, 440, 814, 40}, U("Trimite logo-ul la casa de marcat")},
  };
  for (const TRow& row : rows) {
    ASSERT_NE(row.Control, nullptr);
    EXPECT_EQ(row.Control->parentWidget(), form->MainLayout) << row.Control->objectName().toStdString();
    EXPECT_EQ(row.Control->geometry(), row.Bounds) << row.Control->objectName().toStdString();
    EXPECT_EQ(text(row.Control), row.Text) << row.Control->objectName().toStdString();
  }
  EXPECT_EQ(form->LabelNoImage->text(), U("Alegeți o imagine (jpg, png, bmp, gif)."));
  EXPECT_EQ(form->LabelNoImage->geometry(), QRect(0, 0, 380, 260));
  EXPECT_FALSE(form->LabelNoImage->isHidden());
  EXPECT_TRUE(form->SourceImage->isHidden());
  EXPECT_TRUE(form->ProgressUpload->isHidden());
  EXPECT_EQ(form->ResultImage->geometry(), QRect(10, 34, 384, 96));

  ASSERT_EQ(form->ComboMethod->count(), 4);
  EXPECT_EQ(form->ComboMethod->itemText(0), U("Prag simplu (texte, siglă cu contrast)"));
  EXPECT_EQ(form->ComboMethod->itemText(1), U("Floyd–Steinberg (nuanțe, fotografii)"));
  EXPECT_EQ(form->ComboMethod->itemText(2), U("Atkinson (nuanțe, imagine mai luminoasă)"));
  EXPECT_EQ(form->ComboMethod->itemText(3), U("Rastru ordonat (model regulat de puncte)"));
  EXPECT_EQ(form->ComboMethod->currentIndex(), 0);
  ASSERT_EQ(form->ComboFit->count(), 2);
  EXPECT_EQ(form->ComboFit->itemText(0), U("Păstrează proporțiile (centrat)"));
  EXPECT_EQ(form->ComboFit->itemText(1), U("Întinde pe toată suprafața logo-ului"));
  EXPECT_EQ(form->ComboFit->currentIndex(), 0);
  EXPECT_EQ(form->TrackThreshold->minimum(), 1);
  EXPECT_EQ(form->TrackThreshold->maximum(), 254);
  EXPECT_EQ(form->TrackThreshold->value(), 128);
  EXPECT_EQ(ButtonColor(form->ButtonSend), kColorGreen);
  // Nothing to send or frame without a picture.
  EXPECT_FALSE(form->ButtonSend->isEnabled());
  EXPECT_FALSE(form->ButtonFullImage->isEnabled());
  EXPECT_TRUE(form->ButtonChoose->isEnabled());
}

TEST_F(LogoEditorTest, PictureIsScaledIntoTheBoxAndFramedWhole) {
  struct TCase {
    QSize Picture;
    double Scale;
    QRect Shown;
  };
  const TCase cases[] = {
      {{1000, 500}, 0.38, {0, 35, 380, 190}},   // wide: centred vertically
      {{100, 50}, 3.8, {0, 35, 380, 190}},      // small: enlarged
      {{200, 400}, 0.65, {125, 0, 130, 260}},   // tall: centred horizontally
  };
  auto form = ShownForm();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Picture.width());
    Choose(*form, SavePicture(HalfBlack(c.Picture.width(), c.Picture.height()), "p.png"));
    EXPECT_EQ(Filters.last(), U("Imagini (*.jpg *.jpeg *.png *.bmp *.gif);;Toate fișierele (*)"));
    EXPECT_EQ(form->Source().size(), c.Picture);
    EXPECT_NEAR(form->Scale(), c.Scale, 1e-6);
    EXPECT_EQ(form->SourceImage->geometry(), c.Shown);
    EXPECT_FALSE(form->SourceImage->isHidden());
    EXPECT_TRUE(form->LabelNoImage->isHidden());
    EXPECT_EQ(form->CropSelection->Frame(), QRect(QPoint(0, 0), c.Shown.size()));
    EXPECT_EQ(form->CropRectInSource(), QRectF(0, 0, c.Picture.width(), c.Picture.height()));
    EXPECT_TRUE(SameLogo(form->Logo(), Expected(*form)));
    EXPECT_TRUE(form->ButtonSend->isEnabled());
    EXPECT_TRUE(form->ButtonFullImage->isEnabled());
    EXPECT_EQ(form->LabelStatus->text(), QString());
  }
  // Cancelling the file dialog changes nothing.
  Choose(*form, QString());
  EXPECT_EQ(form->Source().size(), QSize(200, 400));
}

TEST_F(LogoEditorTest, MovingTheCropFrameConvertsAgainAtTheDeviceSize) {
  auto form = ShownForm();
  Choose(*form, SavePicture(HalfBlack(1000, 500), "half.png"));
  TCropSelection* crop = form->CropSelection;
  // The bottom-right grip to the middle: the black left half, 500 x 500.
  Drag(crop, QPoint(378, 188), QPoint(188, 188));
  EXPECT_EQ(crop->Frame(), QRect(0, 0, 190, 190));
  EXPECT_EQ(form->CropRectInSource(), QRectF(0, 0, 500, 500));
  EXPECT_EQ(form->Logo().Width, 384);
  EXPECT_EQ(form->Logo().Height, 96);
  EXPECT_EQ(form->Logo().Pixels.size(), 384u * 96u);
  EXPECT_TRUE(SameLogo(form->Logo(), Expected(*form)));
  EXPECT_EQ(BlackDots(form->Logo()), 96 * 96);  // a square, kept centred
  // Dragged from inside, far to the right: stopped at the picture's edge,
  // over the white half.
  Drag(crop, QPoint(95, 95), QPoint(700, 95));
  EXPECT_EQ(crop->Frame(), QRect(190, 0, 190, 190));
  EXPECT_EQ(form->CropRectInSource(), QRectF(500, 0, 500, 500));
  EXPECT_EQ(form->Logo().Pixels.size(), 384u * 96u);
  EXPECT_EQ(BlackDots(form->Logo()), 0);
  // The top-left grip beyond the picture's corner: clipped to it.
  Drag(crop, QPoint(1, 1), QPoint(-300, -300));
  EXPECT_EQ(crop->Frame(), QRect(0, 0, 380, 190));
  // "Toată imaginea" after a smaller frame.
  Drag(crop, QPoint(378, 188), QPoint(100, 100));
  EXPECT_NE(crop->Frame(), QRect(0, 0, 380, 190));
  QTest::mouseClick(form->ButtonFullImage, Qt::LeftButton);
  EXPECT_EQ(crop->Frame(), QRect(0, 0, 380, 190));
  EXPECT_TRUE(SameLogo(form->Logo(), Expected(*form)));
}

TEST_F(LogoEditorTest, EveryConversionControlConvertsAgain) {
  auto form = ShownForm();
  Choose(*form, SavePicture(Grey(400, 100, 128), "grey.png"));  // the logo's 4 : 1
  // The track bar's ends, by keyboard, with the caption following.
  form->TrackThreshold->setFocus();
  QTest::keyClick(form->TrackThreshold, Qt::Key_Home);
  EXPECT_EQ(form->TrackThreshold->value(), 1);
  EXPECT_EQ(form->LabelThreshold->text(), U("Luminozitate (prag alb / negru): 1"));
  EXPECT_EQ(BlackDots(form->Logo()), 0);  // mid grey is lighter than 1
  QTest::keyClick(form->TrackThreshold, Qt::Key_End);
  EXPECT_EQ(form->TrackThreshold->value(), 254);
  EXPECT_EQ(form->LabelThreshold->text(), U("Luminozitate (prag alb / negru): 254"));
  EXPECT_EQ(BlackDots(form->Logo()), 384 * 96);  // and darker than 254
  EXPECT_TRUE(SameLogo(form->Logo(), Expected(*form)));
  QTest::keyClick(form->TrackThreshold, Qt::Key_Left);
  EXPECT_EQ(form->LabelThreshold->text(), U("Luminozitate (prag alb / negru): 253"));

  // Grey 128 is not darker than 128; inverted (127) it is.
  form->TrackThreshold->setValue(128);
  EXPECT_EQ(BlackDots(form->Logo()), 0);
  QTest::mouseClick(form->CheckInvert, Qt::LeftButton);
  EXPECT_TRUE(form->CheckInvert->isChecked());
  EXPECT_EQ(BlackDots(form->Logo()), 384 * 96);
  EXPECT_TRUE(SameLogo(form->Logo(), Expected(*form)));

  for (int method = 1; method < 4; ++method) {
    form->ComboMethod->setCurrentIndex(method);
    EXPECT_TRUE(SameLogo(form->Logo(), Expected(*form))) << method;
  }
  // Stretched, a square part fills the whole logo instead of a centred
  // square.
  Choose(*form, SavePicture(HalfBlack(100, 100), "square.png"));
  form->ComboMethod->setCurrentIndex(0);
  QTest::mouseClick(form->CheckInvert, Qt::LeftButton);
  const int kept = BlackDots(form->Logo());
  form->ComboFit->setCurrentIndex(1);
  EXPECT_TRUE(SameLogo(form->Logo(), Expected(*form)));
  EXPECT_EQ(BlackDots(form->Logo()), 192 * 96);
  EXPECT_EQ(kept, 48 * 96);
}

TEST_F(LogoEditorTest, TheDeviceLogoSizeReplacesTheDefault) {
  struct TCase {
    const char* Name;
    int Width, Height;
    TFiscalOperationResult Result;
    QSize Size;
    QString Status;
  };
  const TFiscalOperationResult failed = TFiscalOperationResult::Fail(
      QStringLiteral("GetLogoSize"), FiscalErrorCode::NoConnection, U("Nu există conexiune."));
  const TCase cases[] = {
      {"device size", 576, 120, TFiscalOperationResult::Ok(QStringLiteral("GetLogoSize")), {576, 120}, {}},
      {"zero", 0, 0, TFiscalOperationResult::Ok(QStringLiteral("GetLogoSize")), {384, 96},
       U("Dimensiunea logo-ului nu a putut fi citită din casă: casa a raportat 0 × 0 puncte.")},
      {"one side zero", 576, 0, TFiscalOperationResult::Ok(QStringLiteral("GetLogoSize")), {384, 96},
       U("Dimensiunea logo-ului nu a putut fi citită din casă: casa a raportat 576 × 0 puncte.")},
      {"garbled", 100000, 50, TFiscalOperationResult::Ok(QStringLiteral("GetLogoSize")), {384, 96},
       U("Dimensiunea logo-ului nu a putut fi citită din casă: casa a raportat 100000 × 50 puncte.")},
      {"failed", 576, 120, failed, {384, 96},
       U("Dimensiunea logo-ului nu a putut fi citită din casă: Nu există conexiune.")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Device = std::make_shared<TLogoFooterDevice>();
    Device->Lock = &Lock;
    Device->LogoWidth = c.Width;
    Device->LogoHeight = c.Height;
    Device->SizeResult = c.Result;
    auto form = MakeForm();
    Choose(*form, SavePicture(HalfBlack(300, 100), "p.png"));
    form->show();
    EXPECT_EQ(form->LabelStatus->text(), U("Se citește dimensiunea logo-ului din casa de marcat..."));
    // No upload at the default size while the device's own is on its way.
    EXPECT_FALSE(form->ButtonSend->isEnabled());
    ASSERT_EQ(Tasks.RunAll(), 1);
    ASSERT_EQ(Device->Calls().size(), 1u);
    EXPECT_EQ(Device->Calls()[0].Name, "GetLogoSize");
    EXPECT_TRUE(Device->Calls()[0].LockHeld);
    EXPECT_EQ(QSize(form->LogoWidth(), form->LogoHeight()), c.Size);
    EXPECT_EQ(form->LabelStatus->text(), c.Status);
    EXPECT_EQ(form->LabelResult->text(),
              U("Rezultat pentru casă: %1 × %2 puncte").arg(c.Size.width()).arg(c.Size.height()));
    EXPECT_EQ(QSize(form->Logo().Width, form->Logo().Height), c.Size);
    EXPECT_EQ(form->ResultImage->geometry(),
              QRect((404 - c.Size.width()) / 2, (164 - c.Size.height()) / 2, c.Size.width(), c.Size.height()));
    EXPECT_TRUE(form->ButtonSend->isEnabled());
  }
}

TEST_F(LogoEditorTest, ADeviceWithoutLogoSupportSaysSoAndSendsNothing) {
  auto plain = std::make_shared<scantest::TFakeDevice>();
  auto form = ShownForm(plain);
  const QString text = U("Casa de marcat conectată nu permite încărcarea unui logo.");
  EXPECT_EQ(form->LabelStatus->text(), text);
  EXPECT_EQ(Tasks.Pending(), 0u);
  Choose(*form, SavePicture(HalfBlack(300, 100), "p.png"));
  EXPECT_TRUE(form->HasPicture());
  EXPECT_EQ(form->LabelStatus->text(), text);
  EXPECT_FALSE(form->ButtonSend->isEnabled());
  form->SendClick();
  EXPECT_EQ(Tasks.Pending(), 0u);
}

TEST_F(LogoEditorTest, APictureThatCannotBeOpenedKeepsThePreviousOne) {
  auto form = ShownForm();
  Choose(*form, SavePicture(HalfBlack(300, 100), "good.png"));
  const TFiscalLogo before = form->Logo();
  // A PNG whose header claims 60000 x 60000 pixels (a decompression bomb).
  QByteArray bomb = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") +
                    QByteArray::fromHex("0000ea600000ea600806000000") + QByteArray::fromHex("80d27542");
  // Signature, IHDR 6000 x 6000 RGBA, a small IDAT, IEND.
  const QByteArray large = QByteArray::fromHex(
      "89504e470d0a1a0a0000000d4948445200001770000017700806000000e35487430000000c49444154789c6360a00c0000"
      "00400001b7347cef0000000049454e44ae426082");
  QByteArray truncated;
  {
    QFile f(SavePicture(HalfBlack(300, 100), "whole.png"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    truncated = f.readAll().left(60);
  }
  struct TCase {
    const char* Name;
    QByteArray Bytes;  // written to the file, unless a folder or missing
    const char* Reason;  // what the status says after "Imaginea nu poate fi deschisă: "
  };
  const TCase cases[] = {
      {"text.png", "this is not a picture",
       "fișierul nu este o imagine într-un format cunoscut (jpg, png, bmp, gif)."},
      {"empty.jpg", "", "fișierul nu este o imagine într-un format cunoscut (jpg, png, bmp, gif)."},
      {"garbage.bmp", QByteArray("BM\xff\xff\xff\x7f\0\0\0\0\x36\0\0\0", 14) + QByteArray(40, '\xff'),
       "fișierul este deteriorat sau nu conține o imagine întreagă."},
      // A whole header over what the reader may take for one picture
      // (Qt's limit of 128 MB: 6000 x 6000 RGBA is 144 MB).
      {"large.png", large,
       "imaginea este prea mare (6000 × 6000 pixeli); se pot deschide imagini de cel mult 33 megapixeli. "
       "Micșorați imaginea sau alegeți alta."},
      // A header that claims 60000 x 60000 and ends there.
      {"bomb.png", bomb, "fișierul este deteriorat sau nu conține o imagine întreagă."},
      {"truncated.png", truncated, "fișierul este deteriorat sau nu conține o imagine întreagă."},
      {"folder.png", {}, "fișierul nu există sau nu poate fi citit."},
      {"missing.png", {}, "fișierul nu există sau nu poate fi citit."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto path = Dir / c.Name;
    if (std::string(c.Name) == "folder.png")
      std::filesystem::create_directory(path);
    else if (std::string(c.Name) != "missing.png")
      testsupport::WriteFileBytes(path, c.Bytes.toStdString());
    Choose(*form, Q(path));
    // In Romanian: never Qt's own English reason.
    EXPECT_TRUE(form->LabelStatus->text().startsWith(U("Imaginea nu poate fi deschisă: ") + U(c.Reason)))
        << form->LabelStatus->text().toStdString();
    EXPECT_FALSE(form->LabelStatus->text().contains(QStringLiteral("image"))) << form->LabelStatus->text().toStdString();
    EXPECT_EQ(form->Source().size(), QSize(300, 100));
    EXPECT_TRUE(SameLogo(form->Logo(), before));
    EXPECT_TRUE(form->ButtonSend->isEnabled());
  }
}

TEST_F(LogoEditorTest, UploadSendsTheShownLogoAndCannotBeClosedMeanwhile) {
  auto form = ShownForm();
  Choose(*form, SavePicture(HalfBlack(600, 300), "p.png"));
  Drag(form->CropSelection, QPoint(378, 188), QPoint(250, 150));
  form->ComboMethod->setCurrentIndex(1);
  form->TrackThreshold->setValue(90);
  QTest::mouseClick(form->CheckInvert, Qt::LeftButton);
  form->ComboFit->setCurrentIndex(1);
  const TFiscalLogo shown = form->Logo();
  ASSERT_TRUE(SameLogo(shown, Expected(*form)));
  QSignalSpy progress(form->ProgressUpload, &QProgressBar::valueChanged);

  QTest::mouseClick(form->ButtonSend, Qt::LeftButton);
  EXPECT_TRUE(form->Uploading());
  EXPECT_EQ(form->LabelStatus->text(), U("Se trimite logo-ul la casa de marcat..."));
  EXPECT_FALSE(form->ProgressUpload->isHidden());
  EXPECT_EQ(form->ProgressUpload->value(), 0);
  for (QWidget* w : {static_cast<QWidget*>(form->ButtonChoose), static_cast<QWidget*>(form->ButtonFullImage),
                     static_cast<QWidget*>(form->ButtonSend),
                     static_cast<QWidget*>(form->CloseApplicationButton)})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  // No way out while it runs.
  form->CloseApplicationButtonClick();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->isVisible());
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_TRUE(form->isVisible());
  // Changing the picture's conversion meanwhile does not change what goes.
  form->TrackThreshold->setValue(200);

  ASSERT_EQ(Tasks.RunAll(), 1);
  const std::vector<TFiscalLogo> uploaded = Device->Uploaded();
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_TRUE(SameLogo(uploaded[0], shown));
  EXPECT_TRUE(Device->Calls().back().LockHeld);
  QList<int> values;
  for (const QList<QVariant>& signal : progress) values << signal.at(0).toInt();
  EXPECT_EQ(values, (QList<int>{0, 40, 100}));
  EXPECT_FALSE(form->Uploading());
  EXPECT_TRUE(form->ProgressUpload->isHidden());
  EXPECT_EQ(form->LabelStatus->text(),
            U("Logo-ul a fost încărcat în casa de marcat și va fi tipărit pe bonuri."));
  ASSERT_EQ(Log.Lines.size(), 1u);
  EXPECT_EQ(Log.Lines[0], std::make_pair(U("Logo-ul a fost încărcat în casa de marcat."), false));
  for (QWidget* w : {static_cast<QWidget*>(form->ButtonChoose), static_cast<QWidget*>(form->ButtonFullImage),
                     static_cast<QWidget*>(form->ButtonSend),
                     static_cast<QWidget*>(form->CloseApplicationButton)})
    EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  QTest::mouseClick(form->CloseApplicationButton, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), TVornakDialog::CloseResult);
}

TEST_F(LogoEditorTest, AFailedUploadIsShownAndLoggedAsAnError) {
  struct TCase {
    const char* Name;
    TFiscalOperationResult Result;
    std::string Raises;
    QString Message;
  };
  const TCase cases[] = {
      {"refused",
       TFiscalOperationResult::Fail(QStringLiteral("UploadLogo"), QStringLiteral("-111018"),
                                    U("Casa de marcat a refuzat logo-ul.")),
       "", U("Casa de marcat a refuzat logo-ul.")},
      {"raised", TFiscalOperationResult::Ok(QStringLiteral("UploadLogo")), "Portul a fost închis",
       U("Portul a fost închis")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Log.Lines.clear();
    Device->UploadResult = c.Result;
    Device->UploadRaises = c.Raises;
    auto form = ShownForm();
    Choose(*form, SavePicture(HalfBlack(300, 100), "p.png"));
    QTest::mouseClick(form->ButtonSend, Qt::LeftButton);
    ASSERT_EQ(Tasks.RunAll(), 1);
    const QString text = U("Încărcarea logo-ului a eșuat: ") + c.Message;
    EXPECT_EQ(form->LabelStatus->text(), text);
    ASSERT_EQ(Log.Lines.size(), 1u);
    EXPECT_EQ(Log.Lines[0], std::make_pair(text, true));
    EXPECT_FALSE(form->Uploading());
    EXPECT_TRUE(form->ProgressUpload->isHidden());
    EXPECT_TRUE(form->ButtonSend->isEnabled());
    EXPECT_TRUE(form->CloseApplicationButton->isEnabled());
  }
}

// The thread pool and a device lock the test holds: the upload waits for
// the lock, and its progress and end come back through queued calls.
TEST_F(LogoEditorTest, UploadWaitsForTheDeviceLockOnThePool) {
  TLogoEditorServices services;
  services.Device.DeviceLock = &Lock;
  services.OpenFile = [this](QWidget*, const QString&) { return NextFile; };
  TF_Logo form(std::move(services));
  form.SetDevice(Device);
  form.SetOnLog(Log.Proc());
  QSignalSpy progress(form.ProgressUpload, &QProgressBar::valueChanged);
  form.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Device->Calls().empty() && form.LabelStatus->text().isEmpty(); }, 20000));
  Choose(form, SavePicture(HalfBlack(300, 100), "p.png"));

  Lock.Acquire();
  QTest::mouseClick(form.ButtonSend, Qt::LeftButton);
  EXPECT_TRUE(form.Uploading());
  EXPECT_FALSE(form.close());
  EXPECT_EQ(Device->Uploaded().size(), 0u);
  Lock.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Uploading(); }, 20000));
  ASSERT_EQ(Device->Uploaded().size(), 1u);
  EXPECT_TRUE(Device->Calls().back().LockHeld);
  ASSERT_GE(progress.size(), 2);
  EXPECT_EQ(progress.back().at(0).toInt(), 100);
  EXPECT_EQ(Log.Lines.size(), 1u);
  EXPECT_TRUE(form.close());
}

TEST_F(LogoEditorTest, WorkEndingAfterTheWindowIsGoneDoesNothing) {
  auto form = ShownForm();
  Choose(*form, SavePicture(HalfBlack(300, 100), "p.png"));
  QTest::mouseClick(form->ButtonSend, Qt::LeftButton);
  form.reset();
  ASSERT_EQ(Tasks.RunAll(), 1);
  EXPECT_EQ(Device->Uploaded().size(), 1u);
  EXPECT_TRUE(Log.Lines.empty());
}

TEST_F(LogoEditorTest, ShownDimmedTheCloseButtonGivesTwo) {
  auto form = MakeForm();
  QTimer::singleShot(0, form.get(), [&] {
    Tasks.RunAll();
    QTest::mouseClick(form->CloseApplicationButton, Qt::LeftButton);
  });
  EXPECT_EQ(ShowModalDimmed(form.get()), TVornakDialog::CloseResult);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
