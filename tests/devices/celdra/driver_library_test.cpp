// The binding when no driver library is there, and the text conventions.
// No test in this executable loads a library.
#include "app/devices/celdra/driver_library.h"

#include <gtest/gtest.h>

#include "app/devices/celdra/celdra_cash_register.h"
#include "app/devices/celdra/i_fiscal_device_binding.h"
#include "app/devices/celdra/i_receipt_config.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/temp_dir.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::ScopedProgramFolder;

TEST(DriverLibraryStartup, FolderWithoutLibraryEndsStartUp) {
  ScopedProgramFolder folder;
  try {
    LoadDriverLibraryAtStartup();
    FAIL() << "start-up went on without the library";
  } catch (const EDriverLibraryStartupFailed& e) {
    EXPECT_STREQ(e.what(), "Error loading libCeldra.so");
    // The loader's own reason is kept for the log and names the file.
    EXPECT_NE(e.Reason().find((folder.path() / "libCeldra.so").string()), std::string::npos)
        << e.Reason();
  }
}

TEST(DriverLibraryStartup, FileThatIsNoLibraryFailsToLoad) {
  ScopedProgramFolder folder;
  testsupport::WriteFileBytes(folder.path() / "libCeldra.so", "not an ELF file");
  EXPECT_THROW(EnsureDriverLibraryLoaded(), EDriverLibraryLoadFailed);
  EXPECT_THROW(LoadDriverLibraryAtStartup(), EDriverLibraryStartupFailed);
}

TEST(DriverLibraryBinding, CallWithoutLibraryRaisesLookupErrorEveryTime) {
  ScopedProgramFolder folder;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      IReceiptConfig::IRC13();
      FAIL() << "a call without the library went through";
    } catch (const EDriverExportNotFound& e) {
      EXPECT_EQ(std::string(e.what()).rfind("IRC13: ", 0), 0u) << e.what();
    }
  }
  const char* message = nullptr;
  IFiscalDeviceBinding::StatusRes status{};
  EXPECT_THROW(IFiscalDeviceBinding::IFD51(&status, &message), EDriverExportNotFound);
}

TEST(DriverLibraryBinding, WrapperLetsLookupErrorPass) {
  ScopedProgramFolder folder;
  TStatusLists lists;
  QString error;
  EXPECT_THROW(TCeldraCashRegister::ReadStatusLists(lists, error), EDriverExportNotFound);
}

TEST(DriverText, Windows1250BothWays) {
  const QString text = QStringLiteral("Ştefan ţară îâă");
  const QByteArray ansi = DriverText::Ansi(text);
  EXPECT_EQ(ansi, QByteArray("\xAA" "tefan \xFE" "ar\xE3 \xEE\xE2\xE3"));
  EXPECT_EQ(DriverText::FromAnsi(ansi.constData()), text);
  EXPECT_EQ(DriverText::FromAnsi(nullptr), QString());
}

TEST(DriverText, CharacterOutsideTheCodePageBecomesAQuestionMark) {
  // U+0219 (comma below) is not in Windows-1250; U+015F (cedilla) is.
  EXPECT_EQ(DriverText::Ansi(QStringLiteral("a\u0219b\u015F\u4E2D\U0001F600\x1A\u20AC")),
            QByteArray("a?b\xBA??\x1A\x80"));
}

TEST(DriverText, ByteBlockIsCopiedToItsExactLength) {
  const unsigned char block[] = {'A', 'B', 0, 'C', 'D'};
  EXPECT_EQ(DriverText::FromAnsiBytes(block, 5), QString::fromUtf8("AB\0CD", 5));
  EXPECT_EQ(DriverText::FromAnsiBytes(block, 2), QStringLiteral("AB"));
  EXPECT_EQ(DriverText::FromAnsiBytes(nullptr, 3), QString());
}

TEST(DriverText, Utf8FirstThenWindows1250) {
  EXPECT_EQ(DriverText::FromUtf8ElseAnsi("Dat\xC4\x83 gre\xC8\x99it\xC4\x83"),
            QStringLiteral("Dată greșită"));
  // Not UTF-8: read in the library's code page instead of being lost.
  EXPECT_EQ(DriverText::FromUtf8ElseAnsi("Dat\xE3 gre\xBAit\xE3"), QStringLiteral("Dată greşită"));
  EXPECT_EQ(DriverText::FromUtf8ElseAnsi(nullptr), QString());
  EXPECT_EQ(DriverText::FromUtf8("h\xC3\xA2rtie"), QStringLiteral("hârtie"));
  EXPECT_EQ(DriverText::FromUtf16(u"parol\u0103"), QStringLiteral("parolă"));
  EXPECT_EQ(DriverText::FromUtf16(nullptr), QString());
}

TEST(DriverText, Utf16ParameterIsTerminated) {
  const QString text = QStringLiteral("0000");
  const char16_t* p = DriverText::Utf16(text);
  EXPECT_EQ(std::u16string(p), u"0000");
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
