// The footer editor through its widgets: the edits built from what the
// device reads, the day check, saving the texts as typed followed by a
// fresh read, the failures, and the refusal to close while the device is
// being read or written.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"
#include "app/ui/u_form_footer.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/qt_text.h"
#include "tests/ui/device_dialog_fakes.h"
#include "tests/ui/ui_fake_device.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::U;

const QString kDayBusyText =
    U("Z-ul curent are deja bonuri: casa de marcat permite schimbarea textului de subsol doar după "
      "raportul Z, înainte de primul bon al zilei.");

class FooterEditorTest : public DeviceDialogTest {
 protected:
  void SetUp() override {
    Device->Lines = {U("Vă mulțumim!"), U("La revedere")};
    Device->LineWidth = 32;
  }

  std::unique_ptr<TF_Footer> MakeForm(IFiscalDevicePtr ADevice = nullptr) {
    auto form = std::make_unique<TF_Footer>(Work());
    form->SetDevice(ADevice ? ADevice : Device);
    form->SetOnLog(Log.Proc());
    return form;
  }

  // Shown, with the first reading done.
  std::unique_ptr<TF_Footer> ShownForm(IFiscalDevicePtr ADevice = nullptr) {
    auto form = MakeForm(std::move(ADevice));
    form->show();
    Tasks.RunAll();
    return form;
  }

  static QStringList Texts(const TF_Footer& AForm) {
    QStringList texts;
    for (const QLineEdit* edit : AForm.Edits()) texts << edit->text();
    return texts;
  }

  // Every way out of the window, each refused while it is busy.
  static void ExpectNotClosable(TF_Footer& AForm) {
    EXPECT_FALSE(AForm.CloseApplicationButton->isEnabled());
    AForm.CloseApplicationButtonClick();
    EXPECT_TRUE(AForm.isVisible());
    EXPECT_FALSE(AForm.close());
    EXPECT_TRUE(AForm.isVisible());
    QTest::keyClick(&AForm, Qt::Key_Escape);
    EXPECT_TRUE(AForm.isVisible());
  }
};

TEST_F(FooterEditorTest, FrameBeforeTheFirstShowing) {
  auto form = MakeForm();
  EXPECT_EQ(form->TitleText->text(), U("Text la sfârșitul bonului"));
  EXPECT_EQ(form->windowTitle(), U("Text subsol"));
  EXPECT_EQ(form->size(), QSize(500, 300));
  EXPECT_EQ(form->MainLayout->width(), 460);
  EXPECT_TRUE(form->Draggable);
  EXPECT_TRUE(form->FillDialogBackground);
  EXPECT_EQ(form->FLabelInfo, nullptr);  // built when first shown
  EXPECT_EQ(Tasks.Pending(), 0u);
}

TEST_F(FooterEditorTest, OneEditPerDeviceLineLimitedToItsWidth) {
  struct TCase {
    int Lines;
    int Width;
  };
  for (const TCase c : {TCase{2, 32}, TCase{10, 48}, TCase{1, 20}}) {
    SCOPED_TRACE(c.Lines);
    Device = std::make_shared<TLogoFooterDevice>();
    Device->Lock = &Lock;
    for (int i = 0; i < c.Lines; ++i) Device->Lines << U("Rând %1").arg(i + 1);
    Device->LineWidth = c.Width;
    auto form = MakeForm();
    form->show();
    EXPECT_EQ(form->FLabelInfo->text(), U("Rândurile tipărite la sfârșitul fiecărui bon."));
    EXPECT_EQ(form->FLabelStatus->text(), U("Se citește textul din casa de marcat..."));
    ASSERT_EQ(Tasks.RunAll(), 1);
    const auto calls = Device->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Name, "ReadFooter");
    EXPECT_EQ(calls[1].Name, "FooterRequiresEmptyDay");
    EXPECT_TRUE(calls[0].LockHeld && calls[1].LockHeld);

    ASSERT_EQ(form->Edits().size(), static_cast<size_t>(c.Lines));
    for (int i = 0; i < c.Lines; ++i) {
      const QLineEdit* edit = form->Edits()[i];
      EXPECT_EQ(edit->parentWidget(), form->MainLayout);
      EXPECT_EQ(edit->geometry(), QRect(0, 44 + i * 36, 460, 30));
      EXPECT_EQ(edit->maxLength(), c.Width);
      EXPECT_EQ(edit->text(), U("Rând %1").arg(i + 1));
      EXPECT_EQ(edit->placeholderText(), U("Rândul %1 (max. %2 caractere)").arg(i + 1).arg(c.Width));
      EXPECT_TRUE(edit->isEnabled());
    }
    EXPECT_EQ(form->FLabelInfo->text(),
              U("Rândurile tipărite la sfârșitul fiecărui bon: %1 rânduri, cel mult %2 caractere "
                "fiecare. Diacriticele se tipăresc fără semne.")
                  .arg(c.Lines)
                  .arg(c.Width));
    const int y = 44 + c.Lines * 36;
    EXPECT_EQ(form->FLabelInfo->geometry(), QRect(0, 0, 460, 36));
    EXPECT_EQ(form->FLabelStatus->geometry(), QRect(0, y + 4, 460, 36));
    EXPECT_EQ(form->FButtonSave->geometry(), QRect(0, y + 46, 460, 38));
    EXPECT_EQ(form->FButtonSave->text(), U("Salvează în casa de marcat"));
    EXPECT_EQ(ButtonColor(form->FButtonSave), kColorGreen);
    EXPECT_EQ(ButtonTextColor(form->FButtonSave), kColorWhite);
    EXPECT_EQ(form->height(), y + 164);
    EXPECT_EQ(form->width(), 500);
    EXPECT_EQ(form->FLabelStatus->text(), QString());
    EXPECT_TRUE(form->FButtonSave->isEnabled());
    EXPECT_TRUE(form->CloseApplicationButton->isEnabled());
    EXPECT_FALSE(form->Busy());
  }
}

TEST_F(FooterEditorTest, TwoLinesOf32GiveAWindow280High) {
  auto form = ShownForm();
  ASSERT_EQ(form->Edits().size(), 2u);
  EXPECT_EQ(form->height(), 280);
  // Typing beyond the width stops at it.
  QLineEdit* first = form->Edits()[0];
  first->clear();
  QTest::keyClicks(first, QString(40, QLatin1Char('x')));
  EXPECT_EQ(first->text(), QString(32, QLatin1Char('x')));
}

TEST_F(FooterEditorTest, NoLinesMeansNothingToSave) {
  Device->Lines.clear();
  auto form = ShownForm();
  EXPECT_TRUE(form->Edits().empty());
  EXPECT_FALSE(form->FButtonSave->isEnabled());
  EXPECT_EQ(form->FLabelInfo->text(), U("Rândurile tipărite la sfârșitul fiecărui bon."));
  EXPECT_EQ(form->height(), 44 + 164);
  EXPECT_EQ(form->FButtonSave->geometry(), QRect(0, 90, 460, 38));
  form->SaveClick();
  EXPECT_TRUE(Device->Written().empty() && Tasks.Pending() == 0u);
}

TEST_F(FooterEditorTest, TheDayCheckOnlyWhereTheDeviceNeedsAnEmptyDay) {
  struct TCase {
    const char* Name;
    bool RequiresEmptyDay;
    bool Sales;
    bool DayReadable;
    std::vector<std::string> Calls;
    bool SaveEnabled;
    QString Status;
  };
  const std::vector<std::string> checked{"ReadFooter", "FooterRequiresEmptyDay", "HasNonZeroDailyReport"};
  const std::vector<std::string> unchecked{"ReadFooter", "FooterRequiresEmptyDay"};
  const TCase cases[] = {
      {"receipts today, empty day needed", true, true, true, checked, false, kDayBusyText},
      {"no receipts today", true, false, true, checked, true, {}},
      {"day not readable", true, true, false, checked, true, {}},
      {"any day will do", false, true, true, unchecked, true, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Device = std::make_shared<TLogoFooterDevice>();
    Device->Lock = &Lock;
    Device->Lines = {U("A"), U("B")};
    Device->RequiresEmptyDay = c.RequiresEmptyDay;
    Device->DayHasSales = c.Sales;
    if (!c.DayReadable)
      Device->DayResult = TFiscalOperationResult::Fail(QStringLiteral("HasNonZeroDailyReport"),
                                                       FiscalErrorCode::NoResponse, U("Fără răspuns"));
    auto form = ShownForm();
    EXPECT_EQ(Device->CallNames(), c.Calls);
    for (const auto& call : Device->Calls()) EXPECT_TRUE(call.LockHeld) << call.Name;
    EXPECT_EQ(form->Edits().size(), 2u);
    EXPECT_EQ(form->FButtonSave->isEnabled(), c.SaveEnabled);
    EXPECT_EQ(form->FLabelStatus->text(), c.Status);
    if (!c.SaveEnabled) {
      form->SaveClick();
      EXPECT_EQ(Tasks.Pending(), 0u);
    }
  }
}

TEST_F(FooterEditorTest, AFailedReadIsShownAndSaveStaysOff) {
  struct TCase {
    const char* Name;
    TFiscalOperationResult Result;
    std::string Raises;
    QString Message;
  };
  const TCase cases[] = {
      {"failed",
       TFiscalOperationResult::Fail(QStringLiteral("ReadFooter"), FiscalErrorCode::NoConnection,
                                    U("Nu există conexiune.")),
       "", U("Nu există conexiune.")},
      {"raised", TFiscalOperationResult::Ok(QStringLiteral("ReadFooter")), "Cadru invalid",
       U("Cadru invalid")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Device->ReadResult = c.Result;
    Device->ReadRaises = c.Raises;
    auto form = ShownForm();
    EXPECT_EQ(form->FLabelStatus->text(), U("Citirea a eșuat: ") + c.Message);
    EXPECT_FALSE(form->FButtonSave->isEnabled());
    EXPECT_TRUE(form->Edits().empty());
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->CloseApplicationButton->isEnabled());
    form->SaveClick();
    EXPECT_EQ(Tasks.Pending(), 0u);
  }
}

TEST_F(FooterEditorTest, SaveSendsTheTextsAsTypedThenShowsWhatTheDeviceHolds) {
  auto form = ShownForm();
  ASSERT_EQ(form->Edits().size(), 2u);
  QLineEdit* first = form->Edits()[0];
  first->clear();
  QTest::keyClicks(first, U("  Multumim  "));
  QLineEdit* second = form->Edits()[1];
  second->clear();

  QTest::mouseClick(form->FButtonSave, Qt::LeftButton);
  EXPECT_TRUE(form->Busy());
  EXPECT_EQ(form->FLabelStatus->text(), U("Se scrie textul în casa de marcat..."));
  EXPECT_FALSE(form->FButtonSave->isEnabled());
  for (const QLineEdit* edit : form->Edits()) EXPECT_FALSE(edit->isEnabled());
  ExpectNotClosable(*form);

  // The write; its end starts the fresh read, still busy.
  ASSERT_TRUE(Tasks.RunOne());
  ASSERT_EQ(Device->Written().size(), 1u);
  EXPECT_EQ(Device->Written()[0], (QStringList{U("  Multumim  "), QString()}));
  EXPECT_TRUE(Device->Calls().back().LockHeld);
  ASSERT_EQ(Log.Lines.size(), 1u);
  EXPECT_EQ(Log.Lines[0], std::make_pair(U("Textul de subsol a fost salvat în casa de marcat."), false));
  EXPECT_TRUE(form->Busy());
  EXPECT_EQ(form->FLabelStatus->text(), U("Se citește textul din casa de marcat..."));
  ExpectNotClosable(*form);

  ASSERT_EQ(Tasks.RunAll(), 1);
  EXPECT_EQ(Device->CallNames().back(), "FooterRequiresEmptyDay");
  EXPECT_EQ(Texts(*form), (QStringList{U("  MULTUMIM  "), QString()}));
  EXPECT_FALSE(form->Busy());
  EXPECT_EQ(form->FLabelStatus->text(), QString());
  EXPECT_TRUE(form->FButtonSave->isEnabled());
  QTest::mouseClick(form->CloseApplicationButton, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), TVornakDialog::CloseResult);
}

TEST_F(FooterEditorTest, AFailedSaveIsShownLoggedAndCanBeTriedAgain) {
  auto form = ShownForm();
  Device->WriteResult = TFiscalOperationResult::Fail(QStringLiteral("WriteFooter"), QStringLiteral("-111024"),
                                                     U("Antetul nu poate fi schimbat acum."));
  form->Edits()[1]->setText(U("Nou"));
  QTest::mouseClick(form->FButtonSave, Qt::LeftButton);
  ASSERT_EQ(Tasks.RunAll(), 1);  // no read after a failed write
  EXPECT_EQ(form->FLabelStatus->text(), U("Salvarea a eșuat: Antetul nu poate fi schimbat acum."));
  EXPECT_TRUE(form->FButtonSave->isEnabled());
  EXPECT_FALSE(form->Busy());
  EXPECT_EQ(Texts(*form), (QStringList{U("Vă mulțumim!"), U("Nou")}));  // as typed
  ASSERT_EQ(Log.Lines.size(), 1u);
  EXPECT_EQ(Log.Lines[0],
            std::make_pair(U("Textul de subsol nu a putut fi salvat: Antetul nu poate fi schimbat acum."), true));
  // Tried again, it goes through.
  Device->WriteResult = TFiscalOperationResult::Ok(QStringLiteral("WriteFooter"));
  QTest::mouseClick(form->FButtonSave, Qt::LeftButton);
  EXPECT_EQ(Tasks.RunAll(), 2);
  EXPECT_EQ(Texts(*form), (QStringList{U("VĂ MULȚUMIM!"), U("NOU")}));
}

TEST_F(FooterEditorTest, ADeviceWithoutFooterSupportSaysSo) {
  auto plain = std::make_shared<scantest::TFakeDevice>();
  auto form = ShownForm(plain);
  EXPECT_EQ(form->FLabelStatus->text(), U("Casa de marcat conectată nu permite setarea textului de subsol."));
  EXPECT_FALSE(form->FButtonSave->isEnabled());
  EXPECT_EQ(Tasks.Pending(), 0u);
  form->SaveClick();
  EXPECT_EQ(Tasks.Pending(), 0u);
  EXPECT_TRUE(form->close());
}

TEST_F(FooterEditorTest, NotClosableWhileReading) {
  auto form = MakeForm();
  form->show();
  EXPECT_TRUE(form->Busy());
  ExpectNotClosable(*form);
  Tasks.RunAll();
  EXPECT_TRUE(form->close());
}

TEST_F(FooterEditorTest, WorkEndingAfterTheWindowIsGoneDoesNothing) {
  auto form = ShownForm();
  QTest::mouseClick(form->FButtonSave, Qt::LeftButton);
  form.reset();
  ASSERT_EQ(Tasks.RunAll(), 1);  // the write; no read follows
  EXPECT_EQ(Device->Written().size(), 1u);
  EXPECT_TRUE(Log.Lines.empty());
}

TEST_F(FooterEditorTest, ShownDimmedTheCloseButtonGivesTwo) {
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
