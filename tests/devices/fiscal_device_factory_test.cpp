// The device factory: one fresh object per call, of the kind asked for.
#include "app/devices/fiscal_device_factory.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/foundation/program_exceptions.h"
#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

TEST(FiscalDeviceFactory, KindsWithADriver) {
  struct Case {
    TFiscalDeviceKind kind;
    const char* name;
  };
  const Case cases[] = {
      {TFiscalDeviceKind::fdkCeldra, "Celdra"},
      {TFiscalDeviceKind::fdkDaisy, "Daisy"},
      {TFiscalDeviceKind::fdkDatecs, "Datecs"},
  };
  for (const Case& c : cases) {
    const IFiscalDevicePtr device = CreateFiscalDevice(c.kind);
    ASSERT_TRUE(device) << c.name;
    EXPECT_EQ(device->GetDeviceKind(), c.kind) << c.name;
    EXPECT_EQ(device->GetDeviceName(), QString::fromUtf8(c.name));
    // Two calls, two objects.
    EXPECT_NE(CreateFiscalDevice(c.kind), device) << c.name;
  }
}

TEST(FiscalDeviceFactory, KindsWithoutADriverAreRefused) {
  for (int kind : {3, -1}) {
    try {
      (void)CreateFiscalDevice(static_cast<TFiscalDeviceKind>(kind));
      ADD_FAILURE() << "kind " << kind << " gave a device";
    } catch (const ENotSupportedException& e) {
      EXPECT_STREQ(e.what(), "Unsupported fiscal device kind.") << kind;
      EXPECT_EQ(ProgramExceptionName(e), QStringLiteral("ENotSupportedException"));
    }
  }
  // Errors that are not the program's own have no fixed name.
  EXPECT_TRUE(ProgramExceptionName(std::runtime_error("x")).isEmpty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
