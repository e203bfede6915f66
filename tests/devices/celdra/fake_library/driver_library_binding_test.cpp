// Loading and binding against the recording stand-in of the library.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "app/devices/celdra/driver_library.h"
#include "app/devices/celdra/i_fiscal_device_binding.h"
#include "app/devices/celdra/i_receipt_config.h"
#include "app/devices/celdra/i_receipt_processor.h"
#include "tests/devices/celdra/fake_library_setup.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::FakeLibraryTest;
using Lines = std::vector<std::string>;

using DriverLibraryBinding = FakeLibraryTest;

TEST_F(DriverLibraryBinding, LoadsByAbsolutePathFromTheProgramFolder) {
  const auto expected = testsupport::FakeLibraryFolder() / "libCeldra.so";
  EXPECT_EQ(DriverLibraryPath(), expected);
  EXPECT_NE(dlopen(expected.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(DriverLibraryBinding, AlreadyLoadedLibraryIsNotLoadedAgain) {
  // With the file gone a second load would fail; the loaded module is found.
  const auto path = testsupport::FakeLibraryFolder() / "libCeldra.so";
  const auto parked = testsupport::FakeLibraryFolder() / "parked.so";
  std::filesystem::rename(path, parked);
  EXPECT_NO_THROW(EnsureDriverLibraryLoaded(path));
  std::filesystem::rename(parked, path);
}

TEST_F(DriverLibraryBinding, ArgumentsPassUnchanged) {
  const char* message = nullptr;
  double price = 2.5;
  IFiscalDeviceBinding::OptionDepPrice depPrice{u'1'};
  ASSERT_TRUE(IFiscalDeviceBinding::IFD62(7, u"PAINE", IFiscalDeviceBinding::kVATClassA, &price,
                                          &depPrice, nullptr, u"x", &message));
  EXPECT_STREQ(message, "Succes");
  const unsigned char* data = nullptr;
  std::uint32_t length = 0;
  ASSERT_TRUE(IFiscalDeviceBinding::IFD95(IFiscalDeviceBinding::kStoragePrint, 0x43, 0x42,
                                          u"010324", u"310324", &data, &length, &message));
  EXPECT_EQ(Calls(), (Lines{"IFD62(7,\"PAINE\",'A',2.5,'1',null,\"x\")",
                            "IFD95('j1',0x43,0x42,\"010324\",\"310324\")"}));
}

TEST_F(DriverLibraryBinding, Irc109StartsFromZeroSocketError) {
  Fake().Set("IRC109.result", "-3");
  Fake().Set("IRC109.wsa", "10061");
  std::int32_t wsa = 77;
  EXPECT_EQ(IReceiptConfig::IRC109("127.0.0.1", 8000, "", 500, &wsa), -3);
  EXPECT_EQ(wsa, 10061);
  EXPECT_EQ(Calls(), (Lines{"IRC109(\"127.0.0.1\",8000,\"\",500,0)"}));
}

TEST_F(DriverLibraryBinding, ReceiptExportsForward) {
  EXPECT_TRUE(IReceiptProcessor::IRP1(nullptr));
  Fake().Set("IRP5.ok", "0");
  Fake().Set("IRP5.error", "Eroare \xC8\x99tears\xC4\x83");
  const char* error = nullptr;
  const char* lastCommand = nullptr;
  const char* lastCommandHex = nullptr;
  const char* information = nullptr;
  EXPECT_FALSE(IReceiptProcessor::IRP5("S,1,______,_,__;PAINE;1;1;1;1;1;", &error, &lastCommand,
                                       &lastCommandHex, &information));
  EXPECT_EQ(DriverText::FromUtf8(error), QStringLiteral("Eroare ștearsă"));
  EXPECT_EQ(Calls(), (Lines{"IRP1(null)", "IRP5(\"S,1,______,_,__;PAINE;1;1;1;1;1;\")"}));
}

TEST_F(DriverLibraryBinding, MissingExportFailsOnlyItsOwnCalls) {
  // The stand-in has no IFD8: it is not one the program binds, so look it up
  // through a group of its own.
  TDriverExportGroup group;
  TDriverExport<bool (*)(const char**)> missing(group, "IFD8");
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      missing.Get();
      FAIL() << "a missing export was bound";
    } catch (const EDriverExportNotFound& e) {
      EXPECT_EQ(std::string(e.what()).rfind("IFD8: ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("IFD8"), std::string::npos);
    }
  }
  TDriverExport<bool (*)(const char**)> present(group, "IFD80");
  const char* message = nullptr;
  EXPECT_TRUE(present.Get()(&message));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
