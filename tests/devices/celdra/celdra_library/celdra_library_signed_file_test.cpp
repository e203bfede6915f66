// Signed tax files through the built library against the emulated device:
// written whole through a temporary file, never half-written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/fresh_file_blocker.h"

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::CeldraDeviceState;
using testsupport::ReadFileBytes;
using testsupport::Reply;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
namespace fs = std::filesystem;
namespace celdra = testsupport::celdra;

celdra::Bytes EveryByte(std::size_t ACount) {
  celdra::Bytes bytes;
  for (std::size_t i = 0; i < ACount; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
  return bytes;
}

class CeldraLibrarySignedFile : public testsupport::CeldraLibraryTest {
 protected:
  QString Path(const fs::path& AFile) const { return QString::fromStdString(AFile.string()); }
  TempDir dir_;
};
VORNAK_BOTH_TRANSPORTS(CeldraLibrarySignedFile);

TEST_P(CeldraLibrarySignedFile, OneZIsWrittenWholeOverAnEarlierFile) {
  const celdra::Bytes content = EveryByte(600);  // zeros, CR and LF among them
  WithState([&](CeldraDeviceState& state) { state.signedFiles[7] = content; });
  const fs::path file = dir_ / "Z0007.p7b";
  WriteFileBytes(file, "an earlier, longer file that must not leave a tail behind");

  QString error = QStringLiteral("old");
  ASSERT_TRUE(TCeldraCashRegister::GetXMLForZNumber(Path(file), 7, error)) << error.toStdString();
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(ReadFileBytes(file), testsupport::SignedFileAsSaved(content));
  EXPECT_FALSE(fs::exists(dir_ / "Z0007.p7b.tmp"));
  EXPECT_EQ(LastData('|'), "JY;Z;0007");
}

TEST_P(CeldraLibrarySignedFile, ASummaryOfAZRangeIsWrittenWhole) {
  celdra::Bytes joined;
  WithState([&](CeldraDeviceState& state) {
    for (int z = 3; z <= 5; ++z) {
      state.signedFiles[z] = testsupport::SignedFileContent(z);
      joined.insert(joined.end(), state.signedFiles[z].begin(), state.signedFiles[z].end());
    }
    state.signedFiles[6] = testsupport::SignedFileContent(6);
  });
  const fs::path file = dir_ / "centralizator.p7b";
  QString error;
  ASSERT_TRUE(TCeldraCashRegister::GetXMLCentralizatorForZNumbers(Path(file), 3, 5, error))
      << error.toStdString();
  EXPECT_EQ(ReadFileBytes(file), testsupport::SignedFileAsSaved(joined));
  EXPECT_FALSE(fs::exists(dir_ / "centralizator.p7b.tmp"));
  EXPECT_EQ(LastData('|'), "Jy;Z;0003;0005");
}

// The library never hands out an empty block: a device answering a length
// of 0 fails the read, with the library's reason. Nothing is written.
TEST_P(CeldraLibrarySignedFile, AnEmptyAnswerLeavesNoFileAndNoTemporaryFile) {
  Reply empty = Reply::Binary({});
  empty.lengthDigits = "0";
  QueueReply(empty);
  const fs::path file = dir_ / "Z0009.p7b";
  QString error;
  EXPECT_FALSE(TCeldraCashRegister::GetXMLForZNumber(Path(file), 9, error));
  EXPECT_NE(error.indexOf(QStringLiteral("Lungimea declarata a jurnalului este 0!")), -1)
      << error.toStdString();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir_ / "Z0009.p7b.tmp"));

  // A Z the device does not have: the same, with the device's refusal.
  QString summaryError;
  EXPECT_FALSE(TCeldraCashRegister::GetXMLCentralizatorForZNumbers(Path(file), 20, 21, summaryError));
  EXPECT_FALSE(summaryError.isEmpty());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir_ / "Z0009.p7b.tmp"));
}

TEST_P(CeldraLibrarySignedFile, AFailedWriteKeepsTheEarlierFile) {
  WithState([](CeldraDeviceState& state) { state.signedFiles[8] = EveryByte(100); });
  const fs::path file = dir_ / "Z0008.p7b";
  WriteFileBytes(file, "earlier signed file");
  testsupport::TFreshFileBlocker blocker(dir_.path());  // no file can be made there

  QString error;
  EXPECT_FALSE(TCeldraCashRegister::GetXMLForZNumber(Path(file), 8, error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to save XML file: cannot create ")))
      << error.toStdString();
  EXPECT_TRUE(error.endsWith(QStringLiteral("Z0008.p7b.tmp: File exists"))) << error.toStdString();
  EXPECT_EQ(ReadFileBytes(file), "earlier signed file");

  error.clear();
  EXPECT_FALSE(TCeldraCashRegister::GetXMLCentralizatorForZNumbers(Path(file), 8, 8, error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to save XML file: "))) << error.toStdString();
  EXPECT_EQ(ReadFileBytes(file), "earlier signed file");
}

// A folder in the way of the temporary file is passed by (the file is
// written through another name) and left alone.
TEST_P(CeldraLibrarySignedFile, AFolderInTheWayOfTheTemporaryFileIsPassedBy) {
  WithState([](CeldraDeviceState& state) { state.signedFiles[8] = EveryByte(100); });
  const fs::path file = dir_ / "Z0008.p7b";
  WriteFileBytes(file, "earlier signed file");
  fs::create_directory(dir_ / "Z0008.p7b.tmp");
  QString error;
  EXPECT_TRUE(TCeldraCashRegister::GetXMLForZNumber(Path(file), 8, error)) << error.toStdString();
  EXPECT_EQ(ReadFileBytes(file), testsupport::SignedFileAsSaved(EveryByte(100)));
  EXPECT_TRUE(fs::is_directory(dir_ / "Z0008.p7b.tmp"));  // not ours to remove
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
