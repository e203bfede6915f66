// The card-terminal editor over a temporary program folder: a new terminal
// and the bank chosen first, the protocol and its rows, the speed that
// follows the bank's default unless the operator chose one, COM ports that
// no longer exist, validation and saving (a failed save included), and the
// test payment: what it asks for, the window held open while it runs, and
// how each outcome shows.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include "app/bankpos/bankpos_manager.h"
#include "app/widgets/main_form.h"
#include "app/widgets/u_form_helpers.h"
#include "app/widgets/vornak_palette.h"
#include "tests/support/qt_text.h"
#include "tests/bankpos/ui/bankpos_ui_fixture.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

using namespace uitest::bankposui;
using bankpostest::TScriptedClasses;
using bankpostest::TScriptedDevice;
using testsupport::U;

TBankPosTerminalConfig Terminal(int AId, int ABank, TBankPosProtocol AProtocol,
                                std::initializer_list<std::pair<const char*, const char*>> AParams = {}) {
  TBankPosTerminalConfig config;
  config.Id = AId;
  config.BankId = ABank;
  config.Protocol = AProtocol;
  for (const auto& [name, value] : AParams) config.SetParam(U(name), U(value));
  return config;
}

QComboBox* ParamCombo(TF_BankPos& AForm, const char* AName) {
  return AForm.findChild<QComboBox*>(QStringLiteral("Param_") + QLatin1String(AName));
}

void Select(QComboBox* ACombo, const char* AText) {
  ASSERT_NE(ACombo, nullptr);
  const int index = ACombo->findText(U(AText), Qt::MatchExactly);
  ASSERT_GE(index, 0) << AText;
  ACombo->setCurrentIndex(index);
}

QStringList Captions(const TF_BankPos& AForm) {
  QStringList captions;
  for (const auto& param : AForm.ParamControls()) captions << param.Def.Caption;
  return captions;
}

QStringList Items(const QComboBox* ACombo) {
  QStringList items;
  for (int i = 0; i < ACombo->count(); ++i) items << ACombo->itemText(i);
  return items;
}

const TBox kChooseTheBank{QStringLiteral("POS bancar"), U("Alegeți banca."), 13};

// Lets a held sale go and waits for the pool, so that nothing of the test
// runs on after it.
struct TPoolDrain {
  TSaleGate* Gate = nullptr;
  ~TPoolDrain() {
    if (Gate) Gate->Release();
    QThreadPool::globalInstance()->waitForDone();
  }
};

class BankPosEditorTest : public BankPosUiTest {
 protected:
  bool Edit(TBankPosTerminalConfig& AConfig, std::function<void(TF_BankPos&)> AAct) {
    return TF_BankPos::EditTerminal(nullptr, AConfig, Services(std::move(AAct)));
  }
};

// ---------------------------------------------------------------------------
// Opening, banks and protocols
// ---------------------------------------------------------------------------

TEST_F(BankPosEditorTest, ANewTerminalAsksForTheBankFirst) {
  TBankPosTerminalConfig config;
  EXPECT_FALSE(Edit(config, [&](TF_BankPos& F) {
    for (const char* name : {"LabelTitlu", "CloseApplicationButton", "TitleRectangle", "ComboBank",
                             "ComboProtocol", "ParamsBox", "ResultBox", "ResultIndicator", "ResultTitle",
                             "ResultMemo", "ButtonsLayout", "ButtonTest", "ButtonSave"})
      EXPECT_NE(F.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    EXPECT_TRUE(F.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(F.windowTitle(), QStringLiteral("POS bancar"));
    EXPECT_EQ(F.LabelTitlu->text(), U("Adăugare POS bancar"));
    EXPECT_EQ(F.ButtonSave->text(), U("✓ Salvează"));
    EXPECT_EQ(F.ButtonTest->text(), U("Testează 1 leu"));
    EXPECT_EQ(F.ButtonTest->toolTip(), U("Plată reală de 1 leu pe POS, cu setările din fereastră (și nesalvate)"));
    EXPECT_EQ(ButtonColor(F.ButtonSave), kColorGreen);
    ASSERT_EQ(F.ComboBank->count(), 12);
    EXPECT_EQ(F.ComboBank->itemText(0), QStringLiteral("Banca Transilvania"));
    EXPECT_EQ(F.ComboBank->itemData(11).toInt(), 12);
    EXPECT_EQ(F.ComboBank->currentIndex(), -1);
    EXPECT_EQ(F.ComboProtocol->count(), 0);
    EXPECT_FALSE(F.ComboProtocol->isEnabled());
    EXPECT_TRUE(F.ParamControls().empty());
    EXPECT_TRUE(F.ResultBox->isHidden());
    EXPECT_EQ(F.size(), QSize(560, 228));

    // Each row 44 high: its label 170 wide and 36 high under a margin of 8.
    QWidget* bankRow = F.ComboBank->parentWidget();
    EXPECT_EQ(bankRow->geometry(), QRect(0, 0, 480, 44));
    const auto* label = bankRow->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Banca"));
    EXPECT_EQ(label->geometry(), QRect(0, 8, 170, 36));
    EXPECT_EQ(F.ComboProtocol->parentWidget()->geometry(), QRect(0, 44, 480, 44));
    // The buttons at the bottom, 16 below the rows, 235 wide and 44 high.
    EXPECT_EQ(F.ButtonTest->mapTo(&F, QPoint(0, 0)), QPoint(40, 228 - 24 - 44));
    EXPECT_EQ(F.ButtonSave->mapTo(&F, QPoint(0, 0)), QPoint(560 - 40 - 235, 228 - 24 - 44));
    EXPECT_EQ(F.ButtonSave->size(), QSize(235, 44));

    F.ButtonTest->click();
    F.ButtonSave->click();
    EXPECT_EQ(Boxes->Informed, (std::vector<TBox>{kChooseTheBank, kChooseTheBank}));
    EXPECT_TRUE(F.isVisible());
    F.CloseApplicationButton->click();
    EXPECT_EQ(F.result(), kModalCancel);
  }));
  EXPECT_EQ(ModalRuns, 1);
  EXPECT_EQ(config.Id, 0);
  EXPECT_EQ(config.BankId, 0);
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

TEST_F(BankPosEditorTest, ABankWithOneProtocolTakesItAtOnce) {
  TBankPosTerminalConfig config;
  Edit(config, [&](TF_BankPos& F) {
    Select(F.ComboBank, "ING Bank");
    EXPECT_EQ(F.ComboProtocol->currentText(), QStringLiteral("Ingenico - Asseco"));
    EXPECT_EQ(F.ComboProtocol->count(), 1);
    EXPECT_TRUE(F.ComboProtocol->isEnabled());
    EXPECT_EQ(Captions(F), (QStringList{QStringLiteral("Port COM"), U("Viteză")}));
    EXPECT_EQ(F.size(), QSize(560, 316));

    QComboBox* port = ParamCombo(F, "COM");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(Items(port), Ports);
    EXPECT_EQ(port->currentIndex(), -1);
    EXPECT_EQ(port->width(), 170);
    ASSERT_EQ(F.ComRefreshButtons().size(), 1u);
    QPushButton* refresh = F.ComRefreshButtons().front();
    EXPECT_EQ(refresh->text(), U("⟳"));
    EXPECT_EQ(refresh->toolTip(), U("Recitește porturile COM"));
    EXPECT_EQ(refresh->width(), 36);
    EXPECT_EQ(refresh->x(), port->x() + port->width() + 6);

    QComboBox* speed = ParamCombo(F, "BaudRate");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(Items(speed), (QStringList{"4800", "9600 (default)", "14400", "19200", "38400", "57600", "115200"}));
    EXPECT_EQ(speed->currentText(), QStringLiteral("9600 (default)"));

    // A bank of three protocols keeps the one chosen when it is among them.
    Select(F.ComboBank, "BRD");
    EXPECT_EQ(Items(F.ComboProtocol), (QStringList{"Ingenico - SmartPay", "Ingenico - Asseco",
                                                   "Newland - MOL - Hypercom"}));
    EXPECT_EQ(F.ComboProtocol->currentText(), QStringLiteral("Ingenico - Asseco"));
    F.CloseApplicationButton->click();
  });
}

TEST_F(BankPosEditorTest, TheRowsFollowTheProtocolsKinds) {
  TBankPosTerminalConfig config =
      Terminal(0, 2, bppVivaPosApi, {{"VivaPOSMerchantID", "M1"}, {"VivaTerminalID", "T1"}, {"Demo", "1"}});
  Edit(config, [&](TF_BankPos& F) {
    EXPECT_EQ(F.ComboBank->currentText(), QStringLiteral("Viva wallet"));
    EXPECT_EQ(F.ComboProtocol->currentText(), QStringLiteral("Viva wallet - POS API"));
    EXPECT_EQ(Captions(F), (QStringList{"POS API - Merchant ID", "Terminal ID",
                                        U("Cod monedă (978 ca în VornakCard; 946 = RON)"), "Mediu demo Viva"}));
    EXPECT_EQ(F.size(), QSize(560, 228 + 4 * 44));
    const auto& params = F.ParamControls();
    auto* merchant = qobject_cast<QLineEdit*>(params[0].Control);
    auto* currency = qobject_cast<QLineEdit*>(params[2].Control);
    auto* demo = qobject_cast<QCheckBox*>(params[3].Control);
    ASSERT_TRUE(merchant && currency && demo);
    EXPECT_EQ(merchant->text(), QStringLiteral("M1"));
    EXPECT_EQ(merchant->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(currency->text(), QStringLiteral("978"));  // the protocol's default
    EXPECT_TRUE(demo->isChecked());

    // Edits are trimmed; the check box gives "1" or "0"; the other
    // protocol keeps what was typed for this one.
    merchant->setText(QStringLiteral("  M2\t"));
    demo->setChecked(false);
    Select(F.ComboProtocol, "Viva wallet - ECR POS (PAX)");
    EXPECT_EQ(Captions(F), (QStringList{"IP terminal", "Port TCP", "Store ID", "Mediu demo Viva"}));
    EXPECT_EQ(F.Editing().Params.Find(QStringLiteral("VivaPOSMerchantID"))->toStdString(), "M2");
    EXPECT_EQ(F.Editing().Param(QStringLiteral("Demo")), QStringLiteral("0"));
    Select(F.ComboProtocol, "Viva wallet - POS API");
    EXPECT_EQ(qobject_cast<QLineEdit*>(F.ParamControls()[0].Control)->text(), QStringLiteral("M2"));
    F.CloseApplicationButton->click();
  });
}

TEST_F(BankPosEditorTest, TheSpeedFollowsTheDefaultUnlessTheOperatorChoseOne) {
  struct TCase {
    const char* Name;
    const char* Chosen;  // null: left at the default
    const char* AfterSwitch;
  };
  for (const TCase& c : {TCase{"the default", nullptr, "19200 (default)"},
                         TCase{"the operator's speed", "57600", "57600"}}) {
    SCOPED_TRACE(c.Name);
    TBankPosTerminalConfig config = Terminal(0, 1, bppVerifonePrintec);
    Edit(config, [&](TF_BankPos& F) {
      QComboBox* speed = ParamCombo(F, "BaudRate");
      ASSERT_NE(speed, nullptr);
      EXPECT_EQ(speed->currentText(), QStringLiteral("9600 (default)"));
      if (c.Chosen) Select(speed, c.Chosen);
      Select(F.ComboBank, "Garanti");
      EXPECT_EQ(F.ComboProtocol->currentText(), QStringLiteral("Verifone - Printec"));
      speed = ParamCombo(F, "BaudRate");
      ASSERT_NE(speed, nullptr);
      EXPECT_EQ(speed->currentText(), QLatin1String(c.AfterSwitch));
      EXPECT_EQ(speed->itemText(1), QStringLiteral("9600"));
      EXPECT_EQ(speed->itemText(3), QStringLiteral("19200 (default)"));
      F.CloseApplicationButton->click();
    });
  }

  // A protocol change follows the same rule.
  TBankPosTerminalConfig config = Terminal(0, 1, bppIngenicoSmartPay);
  Edit(config, [&](TF_BankPos& F) {
    EXPECT_EQ(ParamCombo(F, "BaudRate")->currentText(), QStringLiteral("115200 (default)"));
    Select(F.ComboProtocol, "Verifone - Printec");
    EXPECT_EQ(ParamCombo(F, "BaudRate")->currentText(), QStringLiteral("9600 (default)"));
    F.CloseApplicationButton->click();
  });
}

TEST_F(BankPosEditorTest, AStoredSpeedOutsideTheListIsNotGuessed) {
  WriteSettings("[BankPos_4]\r\nProtocol=4\r\nBank=1\r\nName=\r\nCOM=ttyS0\r\nBaudRate=2400\r\n");
  const std::string before = SettingsBytes();
  TBankPosTerminalConfig config = *TBankPosManager::FindTerminal(4);
  EXPECT_FALSE(Edit(config, [&](TF_BankPos& F) {
    EXPECT_EQ(ParamCombo(F, "BaudRate")->currentIndex(), -1);
    F.ButtonSave->click();
    EXPECT_EQ(Boxes->Informed, (std::vector<TBox>{{"POS bancar", U("Completați „Viteză”."), 13}}));
    EXPECT_TRUE(F.isVisible());
    F.CloseApplicationButton->click();
  }));
  EXPECT_EQ(SettingsBytes(), before);
  EXPECT_EQ(config.Param(QStringLiteral("BaudRate")), QStringLiteral("2400"));
}

TEST_F(BankPosEditorTest, APortThatIsGoneStaysChosenAcrossARereading) {
  TBankPosTerminalConfig config = Terminal(0, 1, bppVerifonePrintec, {{"COM", "ttyNOSUCH9"}});
  Edit(config, [&](TF_BankPos& F) {
    QComboBox* port = ParamCombo(F, "COM");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(Items(port), (QStringList{"ttyS0", "ttyUSB0", "ttyNOSUCH9"}));
    EXPECT_EQ(port->currentText(), QStringLiteral("ttyNOSUCH9"));

    Ports = {QStringLiteral("ttyACM0"), QStringLiteral("ttyS0")};
    F.ComRefreshButtons().front()->click();
    EXPECT_EQ(Items(port), (QStringList{"ttyACM0", "ttyS0", "ttyNOSUCH9"}));
    EXPECT_EQ(port->currentText(), QStringLiteral("ttyNOSUCH9"));

    // A port chosen from the list is kept; the missing one, no longer
    // chosen, goes.
    Select(port, "ttyS0");
    Ports = {QStringLiteral("ttyS0"), QStringLiteral("ttyS1")};
    F.ComRefreshButtons().front()->click();
    EXPECT_EQ(Items(port), (QStringList{"ttyS0", "ttyS1"}));
    EXPECT_EQ(port->currentText(), QStringLiteral("ttyS0"));
    F.CloseApplicationButton->click();
  });
}

TEST_F(BankPosEditorTest, TheWindowSitsOverTheMainForm) {
  struct TCase {
    int MainHeight;
    QPoint Expected;
  };
  // Centred for its tallest form (4 parameter rows, 404 high), never above
  // the main form's top.
  for (const TCase& c : {TCase{600, QPoint(100 + 146, 100 + 98)}, TCase{300, QPoint(100 + 146, 100)}}) {
    SCOPED_TRACE(c.MainHeight);
    QWidget main(nullptr, Qt::Window | Qt::FramelessWindowHint);
    main.setGeometry(100, 100, 851, c.MainHeight);
    main.show();
    RegisterApplicationMainForm(&main);
    TBankPosTerminalConfig config;
    Edit(config, [&](TF_BankPos& F) {
      EXPECT_EQ(F.pos(), c.Expected);
      F.CloseApplicationButton->click();
    });
    UnregisterApplicationMainForm(&main);
  }
}

// ---------------------------------------------------------------------------
// Validation and saving
// ---------------------------------------------------------------------------

TEST_F(BankPosEditorTest, AVivaEcrPortOfZeroIsRefusedAndNothingRuns) {
  TScriptedClasses classes;
  classes.Bodies[bppVivaEcr] = [](TScriptedDevice&, std::int64_t, TBankPosSaleResult&) { return true; };
  TBankPosTerminalConfig config =
      Terminal(0, 2, bppVivaEcr, {{"TerminalIP", "10.0.0.5"}, {"TerminalPort", "0"}, {"StoreID", "S1"}});
  EXPECT_FALSE(Edit(config, [&](TF_BankPos& F) {
    F.ButtonSave->click();
    F.ButtonTest->click();
    const TBox port{QStringLiteral("POS bancar"), QStringLiteral("Portul TCP nu este valid."), 13};
    EXPECT_EQ(Boxes->Informed, (std::vector<TBox>{port, port}));
    EXPECT_FALSE(F.IsBusy());
    EXPECT_TRUE(F.ResultBox->isHidden());
    F.CloseApplicationButton->click();
  }));
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_TRUE(classes.Made().empty());
  EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
}

TEST_F(BankPosEditorTest, SavingANewTerminalGivesItTheNextId) {
  WriteSettings("[BankPos_2]\r\nProtocol=4\r\nBank=1\r\nCOM=ttyS0\r\n"
                "[BankPos_5]\r\nProtocol=1\r\nBank=6\r\nCOM=ttyS1\r\n");
  TBankPosTerminalConfig config;
  EXPECT_TRUE(Edit(config, [&](TF_BankPos& F) {
    Select(F.ComboBank, "ING Bank");
    Select(ParamCombo(F, "COM"), "ttyUSB0");
    F.ButtonSave->click();
    EXPECT_EQ(F.result(), kModalOk);
    EXPECT_FALSE(F.isVisible());
  }));
  EXPECT_TRUE(Boxes->Informed.empty());
  EXPECT_EQ(config.Id, 6);
  EXPECT_EQ(config.BankId, 8);
  EXPECT_EQ(config.Protocol, bppIngenicoAsseco);
  EXPECT_EQ(config.Param(QStringLiteral("COM")), QStringLiteral("ttyUSB0"));
  const std::optional<TBankPosTerminalConfig> saved = TBankPosManager::FindTerminal(6);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->BankId, 8);
  EXPECT_EQ(saved->Protocol, bppIngenicoAsseco);
  EXPECT_EQ(saved->Params.Items(), config.Params.Items());
  EXPECT_EQ(saved->Param(QStringLiteral("BaudRate")), QStringLiteral("9600"));

  // Reopened, it is an existing terminal; closing leaves the caller's copy.
  EXPECT_FALSE(Edit(config, [&](TF_BankPos& F) {
    EXPECT_EQ(F.LabelTitlu->text(), QStringLiteral("Modificare POS bancar 6"));
    EXPECT_EQ(F.ButtonSave->text(), U("✓ Modifică"));
    EXPECT_EQ(F.ComboBank->currentText(), QStringLiteral("ING Bank"));
    EXPECT_EQ(ParamCombo(F, "COM")->currentText(), QStringLiteral("ttyUSB0"));
    Select(ParamCombo(F, "COM"), "ttyS0");
    QTest::keyClick(&F, Qt::Key_Escape);
    EXPECT_FALSE(F.isVisible());
  }));
  EXPECT_EQ(config.Id, 6);
  EXPECT_EQ(config.Param(QStringLiteral("COM")), QStringLiteral("ttyUSB0"));
}

TEST_F(BankPosEditorTest, AFailedSaveKeepsTheWindowAndTheInput) {
  BlockSettingsWrites();
  TBankPosTerminalConfig config;
  EXPECT_FALSE(Edit(config, [&](TF_BankPos& F) {
    Select(F.ComboBank, "ING Bank");
    Select(ParamCombo(F, "COM"), "ttyS0");
    F.ButtonSave->click();
    ASSERT_EQ(Boxes->Informed.size(), 1u);
    const TBox& box = Boxes->Informed.front();
    EXPECT_EQ(box.Caption, QStringLiteral("POS bancar"));
    EXPECT_TRUE(box.Text.startsWith(QStringLiteral("Nu am putut salva: "))) << box.Text.toStdString();
    EXPECT_GT(box.Text.size(), QStringLiteral("Nu am putut salva: ").size());
    EXPECT_EQ(box.FontSize, 13);
    EXPECT_TRUE(F.isVisible());
    EXPECT_EQ(F.result(), kModalNone);
    EXPECT_EQ(F.ComboBank->currentText(), QStringLiteral("ING Bank"));
    EXPECT_EQ(ParamCombo(F, "COM")->currentText(), QStringLiteral("ttyS0"));
    EXPECT_EQ(F.Editing().Id, 0);
    EXPECT_EQ(F.LabelTitlu->text(), U("Adăugare POS bancar"));
    F.CloseApplicationButton->click();
  }));
  EXPECT_EQ(config.Id, 0);
}

// ---------------------------------------------------------------------------
// The test payment
// ---------------------------------------------------------------------------

TEST_F(BankPosEditorTest, WhileATestPaymentRunsTheWindowCannotBeClosed) {
  WriteSettings("[BankPos_3]\r\nProtocol=4\r\nBank=1\r\nName=\r\nCOM=ttyS0\r\nBaudRate=9600\r\n");
  const std::string before = SettingsBytes();
  TScriptedClasses classes;
  TSaleGate gate;
  TPoolDrain drain{&gate};
  classes.Bodies[bppVerifonePrintec] = [&gate](TScriptedDevice&, std::int64_t AAmount, TBankPosSaleResult& R) {
    gate.Enter(AAmount);
    R.SaleSent = R.FinalAnswer = true;
    R.TextOutput = QStringLiteral("APROBAT");
    return true;
  };
  TBankPosTerminalConfig config = *TBankPosManager::FindTerminal(3);
  EXPECT_FALSE(Edit(config, [&](TF_BankPos& F) {
    Select(ParamCombo(F, "BaudRate"), "19200");  // not saved
    F.ButtonTest->click();
    EXPECT_TRUE(F.IsBusy());
    EXPECT_EQ(F.ResultTitle->text(), U("Plată de test 1 leu: urmați instrucțiunile de pe POS..."));
    EXPECT_EQ(TextColor(F.ResultTitle), QColor(0x51, 0x51, 0x51));
    EXPECT_FALSE(F.ResultBox->isHidden());
    EXPECT_TRUE(F.ResultMemo->isHidden());
    EXPECT_EQ(F.size(), QSize(560, 316 + 46 + 12));
    for (QWidget* control : std::initializer_list<QWidget*>{F.ComboBank, F.ComboProtocol, F.ParamsBox,
                                                            F.ButtonTest, F.ButtonSave, F.CloseApplicationButton})
      EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(F.ResultIndicator->isVisible());
    EXPECT_TRUE(F.ResultIndicator->IsRunning());

    // No way of closing works.
    F.CloseApplicationButtonClick();
    EXPECT_FALSE(F.close());
    QTest::keyClick(&F, Qt::Key_Escape);
    F.reject();
    EXPECT_TRUE(F.isVisible());
    EXPECT_EQ(F.result(), kModalNone);
    // Nor does another test or a save.
    F.TestClick();
    F.SaveClick();

    // 1 leu on the window's configuration as it stands, nothing saved.
    ASSERT_TRUE(WaitUntil([&] { return gate.Calls.load() == 1; }));
    EXPECT_EQ(gate.Amount.load(), 100);
    const auto made = classes.Made();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].Config.Id, 3);
    EXPECT_EQ(made[0].Config.Param(QStringLiteral("BaudRate")), QStringLiteral("19200"));
    EXPECT_EQ(made[0].Config.Param(QStringLiteral("COM")), QStringLiteral("ttyS0"));
    EXPECT_EQ(SettingsBytes(), before);

    gate.Release();
    ASSERT_TRUE(WaitUntil([&] { return !F.IsBusy(); }));
    for (QWidget* control : std::initializer_list<QWidget*>{F.ComboBank, F.ComboProtocol, F.ParamsBox,
                                                            F.ButtonTest, F.ButtonSave, F.CloseApplicationButton})
      EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(F.ResultIndicator->isVisible());
    EXPECT_FALSE(F.ResultIndicator->IsRunning());
    EXPECT_EQ(F.ResultTitle->text(), U("✓ Plata de test a fost aprobată"));
    EXPECT_TRUE(Boxes->Informed.empty());
    F.CloseApplicationButton->click();
    EXPECT_EQ(F.result(), kModalCancel);
  }));
  EXPECT_EQ(gate.Calls.load(), 1);
  EXPECT_EQ(SettingsBytes(), before);
}

TEST_F(BankPosEditorTest, EachOutcomeOfATestPaymentShowsAsItIs) {
  struct TCase {
    const char* Name;
    bool Approved;
    bool FinalAnswer;
    const char* Message;
    const char* Answer;
    const char* Title;
    std::uint32_t Color;
    int Height;  // 0: at least the height with details
  };
  const TCase cases[] = {
      {"approved", true, true, "", "APROBAT\nAUTH 123456", "✓ Plata de test a fost aprobată", kColorGreen, 498},
      {"refused", false, true, "Card refuzat", "REFUZAT 05", "✗ Card refuzat", kColorRed, 498},
      {"unknown", false, false, "Terminalul nu a răspuns", "IN CURS",
       "⚠ Rezultat necunoscut, verificati pe POS-ul bancar daca plata a trecut: Terminalul nu a răspuns",
       kColorRed, 0},
      {"refused without details", false, true, "Card refuzat", "", "✗ Card refuzat", kColorRed, 374},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScriptedClasses classes;
    classes.Bodies[bppVerifonePrintec] = [&c](TScriptedDevice&, std::int64_t, TBankPosSaleResult& R) {
      R.SaleSent = true;
      R.FinalAnswer = c.FinalAnswer;
      R.ErrorMessage = U(c.Message);
      R.TextOutput = U(c.Answer);
      return c.Approved;
    };
    TPoolDrain drain;
    TBankPosTerminalConfig config = Terminal(0, 1, bppVerifonePrintec, {{"COM", "ttyS0"}});
    Edit(config, [&](TF_BankPos& F) {
      F.ButtonTest->click();
      ASSERT_TRUE(WaitUntil([&] { return !F.IsBusy(); }));
      EXPECT_EQ(F.ResultTitle->text(), U(c.Title));
      EXPECT_EQ(TextColor(F.ResultTitle), PaletteColor(c.Color));
      EXPECT_EQ(F.ResultMemo->isHidden(), *c.Answer == '\0');
      EXPECT_EQ(F.ResultMemo->toPlainText(), U(c.Answer));
      if (c.Height)
        EXPECT_EQ(F.size(), QSize(560, c.Height));
      else
        EXPECT_GE(F.height(), 498);
      // The title shows whole, however long.
      EXPECT_GE(F.ResultTitle->height(), F.ResultTitle->heightForWidth(F.ResultTitle->width()));
      EXPECT_EQ(F.ResultBox->geometry().bottom() + 1 + 16 + 44 + 24 + 40 + 16, F.height());
      F.CloseApplicationButton->click();
    });
  }
}

// Viva's integration credentials belong to whoever runs the integration and
// are empty on a fresh install: the test payment says in Romanian which
// settings to fill in, and nothing reaches the network.
TEST_F(BankPosEditorTest, AVivaTestWithoutCredentialsNamesTheSettings) {
  struct TCase {
    const char* Name;
    TBankPosTerminalConfig Config;
    const char* Title;
  };
  const TCase cases[] = {
      {"POS API", Terminal(0, 2, bppVivaPosApi, {{"VivaPOSMerchantID", "M1"}, {"VivaTerminalID", "T1"}}),
       "✗ Lipsesc datele de integrare Viva: completați „VivaIsvClientId” și „VivaIsvClientSecret” în "
       "settings.ini."},
      {"ECR, demo",
       Terminal(0, 2, bppVivaEcr,
                {{"TerminalIP", "127.0.0.1"}, {"TerminalPort", "8080"}, {"StoreID", "S1"}, {"Demo", "1"}}),
       "✗ Lipsesc datele de integrare Viva: completați „VivaDemoIsvClientId” și „VivaDemoIsvClientSecret” în "
       "settings.ini."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPoolDrain drain;
    TBankPosTerminalConfig config = c.Config;
    Edit(config, [&](TF_BankPos& F) {
      F.ButtonTest->click();
      ASSERT_TRUE(WaitUntil([&] { return !F.IsBusy(); }));
      EXPECT_EQ(F.ResultTitle->text(), U(c.Title));
      EXPECT_GE(F.ResultTitle->height(), F.ResultTitle->heightForWidth(F.ResultTitle->width()));
      F.CloseApplicationButton->click();
    });
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
