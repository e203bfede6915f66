// The cash in/out dialog through its keypad and buttons, over a report
// device whose calls run when the test runs them: the two forms, typing
// and the cut to two decimals, the amount sent, one operation per press,
// refusals, a missing device, the cash line; and the amount texts.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"
#include "app/ui/u_numeric_vizual_input_form.h"
#include "app/ui/u_toast_notifier.h"
#include "tests/ui/ui_report_device.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

class CashDialogTest : public ::testing::Test {
 protected:
  struct TInform {
    QString Title, Text;
    double FontSize = 0;
  };

  void SetUp() override {
    Device = std::make_shared<TReportFakeDevice>(TFiscalDeviceKind::fdkDatecs);
    Device->Watch = &Lock;
    TCashDialogServices services;
    services.DeviceLock = &Lock;
    services.RunThread = [this](std::function<void()> AWork) { Tasks.Add(std::move(AWork)); };
    services.Inform = [this](const QString& ATitle, const QString& AText, double ASize) {
      Informs.push_back({ATitle, AText, ASize});
    };
    Dialog = std::make_unique<TF_Numeric_input_form>(services);
  }

  // Shown for an operation on the device (or none); the cash reading waits
  // in Tasks.
  void Open(TCashOperation AOperation, bool AWithDevice = true) {
    Dialog->SetOperationKind(AOperation);
    Dialog->SetFiscalDevice(AWithDevice ? std::static_pointer_cast<IFiscalDevice>(Device) : nullptr);
    Dialog->show();
  }
  void Press(const QString& AKeys) {
    for (QChar key : AKeys) {
      QPushButton* button = Dialog->Key(QString(key));
      ASSERT_NE(button, nullptr) << QString(key).toStdString();
      QTest::mouseClick(button, Qt::LeftButton);
    }
  }
  QString Amount() const { return Dialog->EditAmount->text(); }
  void Act() { QTest::mouseClick(Dialog->Button10, Qt::LeftButton); }

  TCashRegisterLock Lock;
  TManualTasks Tasks;
  std::shared_ptr<TReportFakeDevice> Device;
  std::vector<TInform> Informs;
  std::unique_ptr<TF_Numeric_input_form> Dialog;
};

TEST_F(CashDialogTest, BothFormsOpenWithZeroAndTheActionDisabled) {
  struct TCase {
    TCashOperation Operation;
    const char* Title;
    const char* Prompt;
    const char* Action;
    std::uint32_t Color;
  };
  for (const TCase& c : {TCase{coDeposit, "Depunere numerar în casă", "Introduceți suma numerar de depus",
                               "Depunere", kColorGreen},
                         TCase{coWithdraw, "Retragere numerar", "Introduceți suma numerar de retras",
                               "Retragere", kColorRed}}) {
    SCOPED_TRACE(c.Title);
    Open(c.Operation);
    EXPECT_EQ(Dialog->size(), QSize(422, 488));
    EXPECT_EQ(Dialog->TitleText->text(), QString::fromUtf8(c.Title));
    EXPECT_EQ(Dialog->Label1->text(), QString::fromUtf8(c.Prompt));
    EXPECT_EQ(Dialog->Button10->text(), QString::fromUtf8(c.Action));
    EXPECT_EQ(ButtonColor(Dialog->Button10), c.Color);
    EXPECT_EQ(ButtonTextColor(Dialog->Button10), kColorWhite);
    EXPECT_EQ(Amount(), QStringLiteral("0.00"));
    EXPECT_FALSE(Dialog->Button10->isEnabled());
    EXPECT_FALSE(Dialog->ValidAmount());
    EXPECT_EQ(Dialog->LabelCashInFiscalDevice->text(),
              QStringLiteral("Se obține suma numerar disponibilă în casă..."));
    Tasks.RunAll();
    EXPECT_EQ(Dialog->LabelCashInFiscalDevice->text(),
              QStringLiteral("Suma numerar disponibilă în casă: 1,234.50lei"));
    EXPECT_TRUE(Device->Held().back());
    Press(QStringLiteral("5"));
    EXPECT_EQ(Amount(), QStringLiteral("5"));
    EXPECT_TRUE(Dialog->Button10->isEnabled());
    QTest::mouseClick(Dialog->Button11, Qt::LeftButton);
    EXPECT_EQ(Dialog->result(), TF_Numeric_input_form::ResultCancelled);
    EXPECT_FALSE(Dialog->isVisible());
  }
  // No keypad button takes the focus away from the amount.
  for (QPushButton* key : Dialog->findChildren<QPushButton*>()) EXPECT_EQ(key->focusPolicy(), Qt::NoFocus);
}

TEST_F(CashDialogTest, KeypadTypingAndTheCutToTwoDecimals) {
  Open(coDeposit);
  Press(QStringLiteral("12.555"));
  EXPECT_EQ(Amount(), QStringLiteral("12.55"));
  Press(QStringLiteral("."));
  EXPECT_EQ(Amount(), QStringLiteral("12.55"));
  // "0", ".", "5": the point after a zero starts ".5".
  QTest::mouseClick(Dialog->ClearButton, Qt::LeftButton);
  EXPECT_EQ(Amount(), QStringLiteral("0.00"));
  Press(QStringLiteral("0.5"));
  EXPECT_EQ(Amount(), QStringLiteral(".5"));
  EXPECT_TRUE(Dialog->Button10->isEnabled());
  // "⌫" down to nothing and once more.
  for (int i = 0; i < 3; ++i) QTest::mouseClick(Dialog->Button12, Qt::LeftButton);
  EXPECT_EQ(Amount(), QString());
  EXPECT_FALSE(Dialog->Button10->isEnabled());
  // Typed on the keyboard, the third decimal is cut as well.
  QTest::keyClicks(Dialog->EditAmount, QStringLiteral("-1.999"));
  EXPECT_EQ(Amount(), QStringLiteral("-1.99"));
  EXPECT_EQ(Dialog->EditAmount->cursorPosition(), 5);
  Dialog->EditAmount->setText(QStringLiteral("0.001"));
  EXPECT_EQ(Amount(), QStringLiteral("0"));
  EXPECT_FALSE(Dialog->Button10->isEnabled());
  Dialog->EditAmount->setText(QStringLiteral("1,5"));
  EXPECT_FALSE(Dialog->Button10->isEnabled());
  Tasks.RunAll();
}

TEST_F(CashDialogTest, TheSignFollowsTheOperation) {
  struct TCase {
    TCashOperation Operation;
    const char* Typed;
    TCurrency Sent;
  };
  for (const TCase& c : {TCase{coWithdraw, "50", TCurrency::FromInteger(-50)},
                         TCase{coDeposit, "-50", TCurrency::FromInteger(50)},
                         TCase{coWithdraw, "-7.25", TCurrency::FromUnits(-72500)},
                         TCase{coDeposit, "12.5", TCurrency::FromUnits(125000)}}) {
    SCOPED_TRACE(c.Typed);
    Open(c.Operation);
    Tasks.RunAll();
    Dialog->EditAmount->setText(QString::fromLatin1(c.Typed));
    const size_t before = Device->CashMoves().size();
    Act();
    EXPECT_FALSE(Dialog->Button10->isEnabled());
    Tasks.RunAll();
    ASSERT_EQ(Device->CashMoves().size(), before + 1);
    EXPECT_EQ(Device->CashMoves().back(), c.Sent);
    EXPECT_TRUE(Device->Held().back());
    // Done: the dialog closes with 1.
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_EQ(Dialog->result(), TF_Numeric_input_form::ResultDone);
  }
  EXPECT_TRUE(Informs.empty());
}

TEST_F(CashDialogTest, TwoQuickPressesMoveTheCashOnce) {
  Open(coDeposit);
  Tasks.RunAll();
  Press(QStringLiteral("20"));
  Act();
  EXPECT_FALSE(Dialog->Button10->isEnabled());
  Act();
  Tasks.RunAll();
  EXPECT_EQ(Device->CashMoves(), std::vector<TCurrency>({TCurrency::FromInteger(20)}));
  EXPECT_FALSE(Dialog->isVisible());
}

TEST_F(CashDialogTest, ARefusalKeepsTheDialogOpenWithTheAmount) {
  Device->MoveCashResult =
      TFiscalOperationResult::Fail(QStringLiteral("AddRemoveCashFromCashRegister"), QString(),
                                   QStringLiteral("Numerar insuficient in casa"));
  Open(coWithdraw);
  Tasks.RunAll();
  Press(QStringLiteral("50"));
  Act();
  Tasks.RunAll();
  ASSERT_EQ(Informs.size(), 1u);
  EXPECT_EQ(Informs[0].Title, QStringLiteral("Numerar"));
  EXPECT_EQ(Informs[0].Text, QStringLiteral("Numerar insuficient in casa"));
  EXPECT_EQ(Informs[0].FontSize, 13);
  EXPECT_TRUE(Dialog->isVisible());
  EXPECT_EQ(Amount(), QStringLiteral("50"));
  // The operator may try again.
  EXPECT_TRUE(Dialog->Button10->isEnabled());
}

TEST_F(CashDialogTest, AnErrorRaisedByTheDeviceLeavesTheOutcomeOpen) {
  Device->Raise = true;
  Open(coDeposit);
  Tasks.RunAll();
  Press(QStringLiteral("30"));
  Act();
  Tasks.RunAll();
  ASSERT_EQ(Informs.size(), 1u);
  EXPECT_EQ(Informs[0].Text,
            QStringLiteral("Legatura s-a intrerupt\r\nNu se știe dacă operația a fost făcută: "
                           "verificați suma numerar din casă înainte de a o repeta."));
  // Not offered again by itself; the drawer is read again instead.
  EXPECT_FALSE(Dialog->Button10->isEnabled());
  EXPECT_EQ(Device->Count(QStringLiteral("GetAvailableCashInRegister")), 2);
  EXPECT_EQ(Device->CashMoves().size(), 1u);
  ASSERT_TRUE(Lock.TryAcquire());
  Lock.Release();
}

TEST_F(CashDialogTest, WithoutADevice) {
  Open(coDeposit, false);
  Tasks.RunAll();
  EXPECT_EQ(Dialog->LabelCashInFiscalDevice->text(), QStringLiteral("Fiscal device is not assigned."));
  EXPECT_EQ(Dialog->LabelCashInFiscalDevice->toolTip(), QStringLiteral("Fiscal device is not assigned."));
  Press(QStringLiteral("5"));
  Act();
  Tasks.RunAll();
  ASSERT_EQ(Informs.size(), 1u);
  EXPECT_EQ(Informs[0].Title, QStringLiteral("Numerar"));
  EXPECT_EQ(Informs[0].Text, QStringLiteral("Fiscal device is not assigned."));
  EXPECT_TRUE(Dialog->isVisible());
  EXPECT_TRUE(Device->Log().isEmpty());
}

TEST_F(CashDialogTest, CashLineShowsTheDevicesError) {
  Device->CashResult = TFiscalOperationResult::Fail(QStringLiteral("GetAvailableCashInRegister"), QString(),
                                                    QStringLiteral("Casa nu raspunde"));
  Open(coDeposit);
  // A second showing while the reading runs starts no second one.
  Dialog->hide();
  Dialog->show();
  EXPECT_EQ(Tasks.Pending(), 1u);
  Tasks.RunAll();
  EXPECT_EQ(Dialog->LabelCashInFiscalDevice->text(), QStringLiteral("Casa nu raspunde"));
  EXPECT_EQ(Dialog->LabelCashInFiscalDevice->toolTip(), QStringLiteral("Casa nu raspunde"));
  EXPECT_FALSE(Dialog->CashReadingRunning());
  // The next showing reads again, and a success clears the hint.
  Device->CashResult = TFiscalOperationResult::Ok(QStringLiteral("GetAvailableCashInRegister"));
  Device->Cash = TCurrency::FromUnits(-12345000);
  Dialog->hide();
  Dialog->show();
  Tasks.RunAll();
  EXPECT_EQ(Dialog->LabelCashInFiscalDevice->text(),
            QStringLiteral("Suma numerar disponibilă în casă: -1,234.50lei"));
  EXPECT_TRUE(Dialog->LabelCashInFiscalDevice->toolTip().isEmpty());
}

// The cash line is one line: a long device error of two lines is drawn on
// one, cut with "…" inside the line's width, and its tooltip holds it whole.
TEST_F(CashDialogTest, ALongDeviceErrorIsCutOnOneLineAndWholeInTheTooltip) {
  const QString error = QStringLiteral(
      "Portul ttyUSB0 este folosit de alt program (de exemplu alt program care lucrează cu casa de marcat)."
      "\r\nÎnchideți celălalt program și încercați din nou.");
  Device->CashResult =
      TFiscalOperationResult::Fail(QStringLiteral("GetAvailableCashInRegister"), QString(), error);
  Open(coDeposit);
  Tasks.RunAll();
  auto* line = qobject_cast<TElidedLabel*>(Dialog->LabelCashInFiscalDevice);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), error);
  EXPECT_EQ(line->toolTip(), error);
  const QString shown = line->ShownText();
  EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
  EXPECT_FALSE(shown.contains(QLatin1Char('\r')));
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Portul ttyUSB0 este folosit")));
  EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width());
  // One line high is enough for it.
  EXPECT_GE(line->height(), line->fontMetrics().height());
}

TEST_F(CashDialogTest, ClosingLetsTheRunningOperationFinish) {
  Open(coDeposit);
  Tasks.RunAll();
  Press(QStringLiteral("40"));
  Act();
  QTest::mouseClick(Dialog->CloseApplicationButton, Qt::LeftButton);
  EXPECT_EQ(Dialog->result(), TF_Numeric_input_form::ResultCancelled);
  // Shown again before the operation ends: its end does not close the new
  // showing.
  Open(coWithdraw);
  Tasks.RunAll();
  EXPECT_EQ(Device->CashMoves(), std::vector<TCurrency>({TCurrency::FromInteger(40)}));
  EXPECT_TRUE(Dialog->isVisible());
  EXPECT_EQ(Amount(), QStringLiteral("0.00"));
  // Escape is a cancel too.
  QTest::keyClick(Dialog.get(), Qt::Key_Escape);
  EXPECT_EQ(Dialog->result(), TF_Numeric_input_form::ResultCancelled);
  EXPECT_FALSE(Dialog->isVisible());
}

TEST_F(CashDialogTest, AnInvalidAmountIsRefusedAtThePress) {
  Open(coDeposit);
  Tasks.RunAll();
  Dialog->EditAmount->setText(QStringLiteral("."));
  Dialog->Button10Click();
  ASSERT_EQ(Informs.size(), 1u);
  EXPECT_EQ(Informs[0].Title, QStringLiteral("Numerar"));
  EXPECT_EQ(Informs[0].Text, QStringLiteral("Suma introdusă nu este validă."));
  EXPECT_EQ(Tasks.Pending(), 0u);
}

TEST(CashAmountText, ParsesOnlyTheProgramsFormat) {
  struct TCase {
    const char* Text;
    bool Parses;
    std::int64_t Units;
  };
  for (const TCase& c : {TCase{"5", true, 50000}, TCase{"12.", true, 120000}, TCase{".5", true, 5000},
                         TCase{"-50", true, -500000}, TCase{"+3.25", true, 32500}, TCase{"0.00", true, 0},
                         TCase{"1.23456", true, 12345}, TCase{"99999999999999", true, 999999999999990000},
                         TCase{".", false, 0}, TCase{"", false, 0}, TCase{"-", false, 0},
                         TCase{"1.2.3", false, 0}, TCase{"1,234.50", false, 0}, TCase{"1,5", false, 0},
                         TCase{" 5", false, 0}, TCase{"5e2", false, 0}, TCase{"123456789012345", false, 0}}) {
    SCOPED_TRACE(c.Text);
    TCurrency amount = TCurrency::FromInteger(7);
    EXPECT_EQ(TryParseCashAmount(QString::fromLatin1(c.Text), amount), c.Parses);
    if (c.Parses) {
      EXPECT_EQ(amount.Units(), c.Units);
    }
  }
}

TEST(CashAmountText, ShortestAndLabelTexts) {
  struct TCase {
    std::int64_t Units;
    const char* Shortest;
    const char* Label;
  };
  for (const TCase& c :
       {TCase{125500, "12.55", "12.55"}, TCase{125000, "12.5", "12.50"}, TCase{120000, "12", "12.00"},
        TCase{0, "0", "0.00"}, TCase{-19900, "-1.99", "-1.99"}, TCase{12345000, "1234.5", "1,234.50"},
        TCase{12345678900, "1234567.89", "1,234,567.89"}, TCase{9990000, "999", "999.00"},
        TCase{-10000000, "-1000", "-1,000.00"}}) {
    SCOPED_TRACE(c.Shortest);
    EXPECT_EQ(ShortestCashText(TCurrency::FromUnits(c.Units)), QString::fromLatin1(c.Shortest));
    EXPECT_EQ(CashLabelAmount(TCurrency::FromUnits(c.Units)), QString::fromLatin1(c.Label));
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
