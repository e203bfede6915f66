#pragma once
// Records as the emulator's register model answers them by default, checked
// field by field: the same whether read through a device object or through
// the library's exports.
#include <gtest/gtest.h>

#include "driver/include/celdra.h"

namespace testdriver {

// The fiscal code and the fiscal memory number.
inline void ExpectModelVatNumber(const VATNumRes& AVatNum) {
  EXPECT_STREQ(AVatNum.vATNum, "RO1234567");
  EXPECT_STREQ(AVatNum.fMNum, "4000123456");
  EXPECT_EQ(AVatNum.optionTypeVATregistration, 0x31u);
}

// Department 7, "PAINE".
inline void ExpectModelDepartmentSeven(const DepartmentRes& ADepartment) {
  EXPECT_EQ(ADepartment.depNum, 7);
  EXPECT_STREQ(ADepartment.depName, "PAINE");
  EXPECT_EQ(ADepartment.optionVATClass, 0x42u);
  EXPECT_EQ(ADepartment.turnover, 120.5);
  EXPECT_EQ(ADepartment.soldQuantity, 30);
  EXPECT_EQ(ADepartment.lastZReportNumber, 15);
  EXPECT_STREQ(ADepartment.lastZReportDate, "050324");
  EXPECT_EQ(ADepartment.price, 4);
  EXPECT_EQ(ADepartment.optionDepPrice, 0x31u);
  EXPECT_EQ(ADepartment.category, 2);
}

}  // namespace testdriver
