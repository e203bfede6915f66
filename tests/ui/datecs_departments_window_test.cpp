// The departments of the cash-register settings page with the program's
// Datecs device object on the Datecs emulator: the rows read, a row renamed
// and read again under the same number.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>

#include "app/foundation/u_settings.h"
#include "tests/support/datecs_emulator.h"
#include "tests/ui/ui_settings_device.h"

namespace uitest {
namespace {
namespace VORNAK_UNITY_ID {

class DatecsDepartmentsWindowTest : public SettingsWindowTest {
 protected:
  void SetUp() override {
    SettingsWindowTest::SetUp();
    UseRealDevices = true;
    ConfigureConnection(false);
    SetSetting(QStringLiteral("CashRegisterType"), QStringLiteral("Datecs"));
    SetSetting(QStringLiteral("SerialComPort"), QString::fromStdString(Emulator.portPath()));
    SetSetting(QStringLiteral("SerialComSpeed"), QStringLiteral("115200"));
  }

  static QString Name(TForm1& AForm, int ARow) {
    const QTableWidgetItem* item = AForm.GridDepartamente->item(ARow, TForm1::DepNameColumn);
    return item ? item->text() : QString();
  }
  QString DeviceName(int AIndex) {
    return Emulator.withDevice(
        [&](auto& d) { return d.state().indexedParameters[{QStringLiteral("Dept_name"), AIndex}]; });
  }

  testsupport::DatecsEmulator Emulator;
};

TEST_F(DatecsDepartmentsWindowTest, ARenamedRowShowsItsNewName) {
  auto form = std::make_unique<TForm1>(Services());
  form->show();
  Tasks.RunAll();
  ASSERT_FALSE(form->FWeAreInError);
  OpenSettingsPage(*form);
  for (int row = 0; row < 20; ++row) EXPECT_EQ(Name(*form, row), QStringLiteral("DEP %1").arg(row + 1));

  EditName(*form, 0, QStringLiteral("Paine"));
  EditName(*form, 19, QStringLiteral("Lapte"));
  Click(form->BtnSalvareModificariDepart);
  Tasks.RunAll();
  for (const auto& toast : Toasts->Toasts)
    EXPECT_NE(toast.Title, QStringLiteral("Departamente")) << toast.Text.toStdString();
  EXPECT_EQ(Name(*form, 0), QStringLiteral("Paine"));
  EXPECT_EQ(Name(*form, 1), QStringLiteral("DEP 2"));
  EXPECT_EQ(Name(*form, 19), QStringLiteral("Lapte"));
  EXPECT_EQ(DeviceName(0), QStringLiteral("Paine"));
  EXPECT_EQ(DeviceName(19), QStringLiteral("Lapte"));
  EXPECT_EQ(DeviceName(1), QStringLiteral("DEP 2"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace uitest
