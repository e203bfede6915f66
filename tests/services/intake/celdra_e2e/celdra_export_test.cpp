// A tax export on the real device route: the Celdra device object, the
// built driver library and the emulated device, with the "DailyXML" cache
// in the process's temporary program folder.
#include "app/devices/celdra/fiscal_device_celdra.h"
#include "app/services/tax_export/u_anaf_z_exporter.h"
#include "tests/devices/celdra/celdra_library/celdra_library_setup.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::CeldraDeviceState;
using testsupport::ReadFileBytes;
using testsupport::SignedFileAsSaved;
using testsupport::SignedFileContent;
namespace celdra = testsupport::celdra;

std::set<std::string> Entries(const fs::path& AFolder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(AFolder)) names.insert(entry.path().filename().string());
  return names;
}

class CeldraExportTest : public testsupport::CeldraLibraryTest {
 protected:
  void SetUp() override {
    testsupport::CeldraLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    testsupport::TestApplication();
    cache = testsupport::World().folder.path() / "DailyXML";
    fs::remove_all(cache);  // the program folder lives for the whole process
    TFiscalBasicInfo info;
    const TFiscalOperationResult refreshed = device->RefreshBasicInfo(info);
    ASSERT_TRUE(refreshed.Success) << refreshed.ErrorMessage.toStdString();
    serial = info.SerialNumber.toStdString();
    ASSERT_FALSE(serial.empty());
  }

  IFiscalDevicePtr device = std::make_shared<TCeldraFiscalDevice>();
  testsupport::TempDir root;
  fs::path cache;
  std::string serial;
};
VORNAK_BOTH_TRANSPORTS(CeldraExportTest);

TEST_P(CeldraExportTest, AZRangeOfTwoReportsIsExportedWithTheSummary) {
  celdra::Bytes joined;
  WithState([&](CeldraDeviceState& state) {
    for (int z = 3; z <= 4; ++z) {
      state.signedFiles[z] = SignedFileContent(z);
      joined.insert(joined.end(), state.signedFiles[z].begin(), state.signedFiles[z].end());
    }
    state.signedFiles[5] = SignedFileContent(5);  // outside the range
  });

  TAnafZExporter exporter(QString::fromStdString(root.path().string()), true);
  exporter.SetFiscalDevice(device);
  std::vector<TAnafZExportCompletedKind> completed;
  std::vector<QString> errors;
  exporter.SetOnCompleted([&](TAnafZExportCompletedKind AKind) { completed.push_back(AKind); });
  exporter.SetOnError([&](int, const QString& AMessage) { errors.push_back(AMessage); });
  QString message;
  ASSERT_TRUE(exporter.SetXMLRangeZ(3, 4, message));
  exporter.Start();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return !completed.empty(); }));
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(completed, std::vector<TAnafZExportCompletedKind>{TAnafZExportCompletedKind::ekSuccess});
  EXPECT_TRUE(errors.empty()) << errors.front().toStdString();

  const fs::path out = root.path() / "Export XML Interval Z 3-4";
  const std::string z3 = serial + "_Z0003.p7b";
  const std::string z4 = serial + "_Z0004.p7b";
  EXPECT_EQ(Entries(out), (std::set<std::string>{z3, z4, "Perioada_raportare.p7b"}));
  EXPECT_EQ(ReadFileBytes(out / z3), SignedFileAsSaved(SignedFileContent(3)));
  EXPECT_EQ(ReadFileBytes(out / z4), SignedFileAsSaved(SignedFileContent(4)));
  EXPECT_EQ(ReadFileBytes(out / "Perioada_raportare.p7b"), SignedFileAsSaved(joined));
  EXPECT_EQ(Entries(cache), (std::set<std::string>{z3, z4}));
  EXPECT_EQ(ReadFileBytes(cache / z3), SignedFileAsSaved(SignedFileContent(3)));
  EXPECT_EQ(ReadFileBytes(cache / z4), SignedFileAsSaved(SignedFileContent(4)));

  // The archive for the mail holds the three signed files.
  ASSERT_TRUE(exporter.ZipFolderToFile(message)) << message.toStdString();
  EXPECT_TRUE(fs::exists(out / "Arhiva XML Interval Z 3-4.zip"));

  // Exported again, the two reports come from the cache: the device is asked
  // only for the summary.
  ClearFrames();
  completed.clear();
  exporter.Start();
  ASSERT_TRUE(testsupport::PumpUntil([&] { return !completed.empty(); }));
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(completed, std::vector<TAnafZExportCompletedKind>{TAnafZExportCompletedKind::ekSuccess});
  std::vector<std::string> reads;
  for (const testsupport::CeldraFrame& frame : Commands())
    if (frame.cmd == '|') reads.push_back(frame.data);
  EXPECT_EQ(reads, std::vector<std::string>{"Jy;Z;0003;0004"});
  EXPECT_EQ(ReadFileBytes(out / z4), SignedFileAsSaved(SignedFileContent(4)));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
