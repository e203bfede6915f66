// Departments, VAT rates, counters and cash through the built library
// against the emulated device: each value read back in its own field.
#include <gtest/gtest.h>

#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraDepartment;
using testsupport::CeldraDeviceState;
using testsupport::CeldraRegisterModel;

class CeldraLibraryRegisters : public testsupport::CeldraLibraryTest {};
VORNAK_BOTH_TRANSPORTS(CeldraLibraryRegisters);

TEST_P(CeldraLibraryRegisters, ADepartmentIsReadBackFieldByField) {
  WithModel([](CeldraRegisterModel& model) {
    // The name in Windows-1250: "PÂINE ŞI LAPTE".
    model.departments[12] = CeldraDepartment{"P\xC2INE \xAAI LAPTE", "C", "250.75", "12.500", "31",
                                             "170424",     "6.25", "2",   "3"};
  });
  TCeldraDepartment department;
  QString error = QStringLiteral("old");
  ASSERT_TRUE(TCeldraCashRegister::GetDepartmentInfo(12, department, error)) << error.toStdString();
  EXPECT_EQ(LastData('g'), "12");
  EXPECT_EQ(department.depNum, 12.0);
  EXPECT_EQ(department.depName, QString::fromUtf8("PÂINE ŞI LAPTE"));
  EXPECT_EQ(department.optionVATClass, std::uint32_t{'C'});
  EXPECT_EQ(department.turnover, 250.75);
  EXPECT_EQ(department.soldQuantity, 12.5);
  EXPECT_EQ(department.lastZReportNumber, 31.0);
  EXPECT_EQ(department.lastZReportDate, QStringLiteral("170424"));
  EXPECT_EQ(department.price, 6.25);
  EXPECT_EQ(department.optionDepPrice, std::uint32_t{'2'});
  EXPECT_EQ(department.category, 3.0);

  // The texts were copied: the next command reuses the library's buffers.
  TCeldraDepartment other;
  ASSERT_TRUE(TCeldraCashRegister::GetDepartmentInfo(1, other, error)) << error.toStdString();
  EXPECT_EQ(other.depName, QStringLiteral("DEP 1"));
  EXPECT_EQ(department.depName, QString::fromUtf8("PÂINE ŞI LAPTE"));
  EXPECT_EQ(department.lastZReportDate, QStringLiteral("170424"));
}

TEST_P(CeldraLibraryRegisters, AnUnknownDepartmentGivesTheDevicesError) {
  TCeldraDepartment department;
  department.depName = QStringLiteral("old");
  QString error;
  EXPECT_FALSE(TCeldraCashRegister::GetDepartmentInfo(99, department, error));
  EXPECT_NE(error.indexOf(QStringLiteral("Illegal command")), -1) << error.toStdString();
  EXPECT_TRUE(department.depName.isEmpty());
}

TEST_P(CeldraLibraryRegisters, VatRatesAreReadInTheirOrder) {
  WithModel([](CeldraRegisterModel& model) {
    model.vatRates = {"21.00", "11.00", "5.50", "4.00", "0.00", "2.25"};
  });
  IFiscalDeviceBinding::VATratesRes rates{};
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::GetVATrates(rates, error)) << error.toStdString();
  EXPECT_EQ(CommandLetters(), "b");
  EXPECT_EQ(rates.vATrateA, 21.0);
  EXPECT_EQ(rates.vATrateB, 11.0);
  EXPECT_EQ(rates.vATrateC, 5.5);
  EXPECT_EQ(rates.vATrateD, 4.0);
  EXPECT_EQ(rates.vATrateE, 0.0);
  EXPECT_EQ(rates.alteTaxeF, 2.25);
}

TEST_P(CeldraLibraryRegisters, ReceiptAndZCounters) {
  WithState([](CeldraDeviceState& state) {
    state.lastReceiptNumber = 41;
    state.totalReceipts = 1207;
    state.lastZNumber = 88;
  });
  int lastReceipt = 0;
  int total = 0;
  int lastZ = 0;
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::GetLastReceiptAndZNumber(lastReceipt, total, lastZ, error))
      << error.toStdString();
  EXPECT_EQ(lastReceipt, 41);
  EXPECT_EQ(total, 1207);
  EXPECT_EQ(lastZ, 88);
  EXPECT_EQ(CommandLetters(), "qs");
}

TEST_P(CeldraLibraryRegisters, CashInAndOutMovesTheDrawer) {
  WithModel([](CeldraRegisterModel& model) { model.cash = 250.75; });
  TCurrency cash;
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::GetAvailableCashInRegister(cash, error)) << error.toStdString();
  EXPECT_EQ(cash, TCurrency::FromDouble(250.75));

  ASSERT_TRUE(TCeldraCashRegister::AddRemoveCashFromCashRegister(TCurrency::FromDouble(-50.5), error))
      << error.toStdString();
  double drawer = 0;
  WithModel([&](CeldraRegisterModel& model) { drawer = model.cash; });
  EXPECT_EQ(drawer, 200.25);

  // More than the drawer holds: refused by the device, nothing moves.
  EXPECT_FALSE(TCeldraCashRegister::AddRemoveCashFromCashRegister(TCurrency::FromDouble(-500), error));
  EXPECT_NE(error.indexOf(QStringLiteral("Insufficient amount on hand")), -1) << error.toStdString();
  WithModel([&](CeldraRegisterModel& model) { drawer = model.cash; });
  EXPECT_EQ(drawer, 200.25);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
