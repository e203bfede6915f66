// The report recipient dialog: a new recipient with its defaults, an edit
// written back only when saved, the save button's address rule, and the
// boxes of a refused address with the dialog left open.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/services/email/ui/u_alter_email_form.h"
#include "tests/support/qt_text.h"
#include "tests/ui/recording_boxes.h"
#include "tests/ui/ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using testsupport::U;

// Shows the dialog as the modal show would (without its loop), lets the
// case act on it, and answers its modal result.
TF_Alter_Email::TServices Driving(const std::shared_ptr<TRecordingBoxes>& ABoxes,
                                  std::function<void(TF_Alter_Email&)> AAct, int* ARuns = nullptr) {
  TF_Alter_Email::TServices services;
  services.Boxes = ABoxes;
  services.RunModal = [AAct, ARuns](QDialog& ADialog) {
    if (ARuns) ++*ARuns;
    auto& dialog = static_cast<TF_Alter_Email&>(ADialog);
    dialog.setResult(kModalNone);
    dialog.show();
    AAct(dialog);
    const int result = dialog.result();
    dialog.hide();
    return result;
  };
  return services;
}

TEST(AlterEmailForm, ANewRecipientWithItsDefaults) {
  auto boxes = std::make_shared<TRecordingBoxes>();
  TEmailReportItem item;
  item.Address = QStringLiteral("untouched@x.ro");
  const bool saved = TF_Alter_Email::CreateNew(nullptr, item, Driving(boxes, [](TF_Alter_Email& D) {
    EXPECT_EQ(D.size(), QSize(422, 366));
    EXPECT_TRUE(D.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(D.TitleText->text(), U("Adaugă adresa de email"));
    EXPECT_EQ(D.SaveButton->text(), U("Adaugă"));
    EXPECT_EQ(D.EmailAddressEdit->text(), QString());
    EXPECT_TRUE(D.ActiveCheckBox->isChecked());
    EXPECT_FALSE(D.ZReportCheck->isChecked());
    EXPECT_TRUE(D.XMLCheck->isChecked());
    EXPECT_EQ(D.ActiveCheckBox->text(), U("Activă"));
    EXPECT_EQ(D.ZReportCheck->text(), U("Zilnic raportul Z"));
    EXPECT_EQ(D.XMLCheckText->text(), U("Lunar raport XML după primul raport Z din luna următoare"));
    EXPECT_FALSE(D.SaveButton->isEnabled());
    QTest::keyClicks(D.EmailAddressEdit, QStringLiteral("  ana.pop@magazin.ro "));
    EXPECT_TRUE(D.SaveButton->isEnabled());
    D.SaveButton->click();
  }));
  ASSERT_TRUE(saved);
  EXPECT_EQ(item.Address, QStringLiteral("ana.pop@magazin.ro"));
  EXPECT_TRUE(item.Active);
  EXPECT_FALSE(item.DailyZReport);
  EXPECT_TRUE(item.XMLEndOfMonth);
  EXPECT_TRUE(boxes->Boxes.empty());

  // Cancelled: nothing comes back.
  TEmailReportItem other;
  other.Address = QStringLiteral("old@x.ro");
  EXPECT_FALSE(TF_Alter_Email::CreateNew(nullptr, other, Driving(boxes, [](TF_Alter_Email& D) {
    D.EmailAddressEdit->setText(QStringLiteral("nou@x.ro"));
    D.CloseApplicationButton->click();
  })));
  EXPECT_EQ(other.Address, QStringLiteral("old@x.ro"));
}

TEST(AlterEmailForm, AnEditIsWrittenBackOnlyWhenSaved) {
  auto boxes = std::make_shared<TRecordingBoxes>();
  TEmailReportItem item{QStringLiteral("a@b.ro"), true, false, false};
  ASSERT_TRUE(TF_Alter_Email::EditExisting(nullptr, &item, Driving(boxes, [](TF_Alter_Email& D) {
    EXPECT_EQ(D.TitleText->text(), U("Modifică adresa de email"));
    EXPECT_EQ(D.SaveButton->text(), U("Modifică"));
    EXPECT_EQ(D.EmailAddressEdit->text(), QStringLiteral("a@b.ro"));
    EXPECT_TRUE(D.ActiveCheckBox->isChecked());
    EXPECT_FALSE(D.ZReportCheck->isChecked());
    EXPECT_FALSE(D.XMLCheck->isChecked());
    D.EmailAddressEdit->setText(QStringLiteral(" contabil@firma.com\t"));
    D.ActiveCheckBox->click();
    D.ZReportCheck->click();
    // The wrapped text ticks its box.
    QTest::mouseClick(D.XMLCheckText, Qt::LeftButton);
    D.SaveButton->click();
  })));
  EXPECT_EQ(item.Address, QStringLiteral("contabil@firma.com"));
  EXPECT_FALSE(item.Active);
  EXPECT_TRUE(item.DailyZReport);
  EXPECT_TRUE(item.XMLEndOfMonth);

  // Cancelled after changing everything: the item exactly as it was.
  const TEmailReportItem before = item;
  EXPECT_FALSE(TF_Alter_Email::EditExisting(nullptr, &item, Driving(boxes, [](TF_Alter_Email& D) {
    D.EmailAddressEdit->setText(QStringLiteral("x@y.ro"));
    D.ActiveCheckBox->click();
    D.ZReportCheck->click();
    D.XMLCheck->click();
    D.CloseApplicationButton->click();
  })));
  EXPECT_EQ(item.Address, before.Address);
  EXPECT_EQ(item.Active, before.Active);
  EXPECT_EQ(item.DailyZReport, before.DailyZReport);
  EXPECT_EQ(item.XMLEndOfMonth, before.XMLEndOfMonth);

  // No item: false at once, no dialog.
  int runs = 0;
  EXPECT_FALSE(TF_Alter_Email::EditExisting(nullptr, nullptr, Driving(boxes, [](TF_Alter_Email&) {}, &runs)));
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(boxes->Boxes.empty());
}

TEST(AlterEmailForm, TheSaveButtonFollowsTheAddressRule) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"", false},
      {"   ", false},
      {"a@b.ro", true},
      {"  Ion_Pop-2%+x@mail-1.firma.co.uk  ", true},
      {"a@b.c", false},  // one letter after the last dot
      {"a@b.r0", false},
      {"a@b", false},
      {"@b.ro", false},
      {"a b@c.ro", false},
      {"a@@b.ro", false},
      {"\xC8\x99@b.ro", false},  // a letter outside A-Z
  };
  TF_Alter_Email dialog(nullptr, std::make_shared<TRecordingBoxes>());
  dialog.show();
  for (const auto& [address, enabled] : cases) {
    SCOPED_TRACE(address);
    dialog.EmailAddressEdit->setText(QString::fromUtf8(address));
    EXPECT_EQ(dialog.SaveButton->isEnabled(), enabled);
    EXPECT_EQ(TF_Alter_Email::IsValidAddress(QString::fromUtf8(address)), enabled);
  }
}

TEST(AlterEmailForm, ARefusedAddressGetsItsBoxAndTheDialogStaysOpen) {
  auto boxes = std::make_shared<TRecordingBoxes>();
  TF_Alter_Email dialog(nullptr, boxes);
  dialog.show();
  for (const char* address : {" ", "nu-i.adresa@x"}) {
    dialog.EmailAddressEdit->setText(QString::fromUtf8(address));
    dialog.SaveButton->setFocus();
    // The button is disabled for these; the handler is what the Enter key
    // or a caller would reach.
    dialog.SaveButtonClick();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), kModalNone);
    EXPECT_EQ(dialog.focusWidget(), dialog.EmailAddressEdit);
  }
  EXPECT_EQ(boxes->Boxes, (std::vector<TBox>{{U("Adresă de email"), U("Introduceți o adresă de email."), 13},
                                            {U("Adresă de email"), U("Adresa de email nu este validă."), 13}}));
  dialog.EmailAddressEdit->setText(QStringLiteral("bun@x.ro"));
  dialog.SaveButtonClick();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), kModalOk);
  EXPECT_EQ(boxes->Boxes.size(), 2u);
}

TEST(AlterEmailForm, Screenshot) {
  TF_Alter_Email dialog(nullptr, std::make_shared<TRecordingBoxes>());
  dialog.TitleText->setText(U("Modifică adresa de email"));
  dialog.SaveButton->setText(U("Modifică"));
  dialog.EmailAddressEdit->setText(QStringLiteral("contabil@firma.ro"));
  dialog.ActiveCheckBox->setChecked(true);
  dialog.XMLCheck->setChecked(true);
  dialog.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(std::filesystem::exists(SaveScreenshot(&dialog, "alter-email")));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
