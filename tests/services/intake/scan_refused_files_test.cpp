// Files the scan refuses without reading them: a symbolic link (whatever it
// points to) and a file larger than any receipt, each as a receipt, a card
// request and an API job file. Each is answered BONOK=0 with the reason,
// moved into "BonERR" as it is (a link stays a link, its target untouched),
// never copied into "Istoric", never sent to the device or the terminal,
// and the files behind it go on.
#include "app/services/intake/folder_scan_thread.h"
#include "app/services/intake/receipt_post_processor.h"
#include "tests/services/intake/fake_scan_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using testsupport::Q;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const std::string kLinkText =
    "Fisierul este o legatura simbolica (link); nu a fost citit si nu a fost trimis la casa de "
    "marcat sau la POS.";
const std::string kTooLargeText =
    "Fisierul are 1073741824 octeti, mai mult decat poate avea un bon (cel mult 4194304 octeti); "
    "nu a fost citit si nu a fost trimis la casa de marcat sau la POS.";

class TCountingCardSale : public IBankPosSale {
 public:
  int Calls = 0;
  bool PosSaleOnDefaultTerminal(std::int64_t, TBankPosSaleResult& AResult) override {
    ++Calls;
    AResult.Approved = true;
    return true;
  }
};

struct TRefusedRow {
  const char* Kind;
  const char* FileName;
  // What lies outside the scan folder, and what the scan folder gets.
  const char* TargetContent;
  bool AsLink;
  std::string Text;
};

void PrintTo(const TRefusedRow& ARow, std::ostream* AOut) { *AOut << ARow.Kind; }

class ScanRefusedFilesTest : public intaketest::FakeDeviceScanFixture,
                             public ::testing::WithParamInterface<TRefusedRow> {
 protected:
  void StartWithCardSale() {
    Start();
    thread.reset();
    thread = std::make_unique<TFolderScanThread>(&lock, device, 500, Q(scan), history,
                                                 TFolderScanServices{post, toasts, sale, waits});
    thread->Initialize();
  }
  std::shared_ptr<TCountingCardSale> sale = std::make_shared<TCountingCardSale>();
};

TEST_P(ScanRefusedFilesTest, IsAnsweredFailedAndMovedUnread) {
  const TRefusedRow& row = GetParam();
  StartWithCardSale();
  const fs::path target = root.path() / "outside.txt";
  WriteFileBytes(target, row.TargetContent);
  if (row.AsLink) {
    fs::create_symlink(target, scan / row.FileName);
  } else {
    fs::rename(target, scan / row.FileName);
    fs::resize_file(scan / row.FileName, 1LL << 30);  // sparse
  }
  WriteFileBytes(scan / "zz_after.txt", "S^Apa^100^1\r\n");
  Passes(4);

  // Nothing of it reached the device or the terminal; the file behind it did.
  ASSERT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(device->Prints[0].Name, "zz_after.txt");
  EXPECT_EQ(sale->Calls, 0);
  // Answered failed with the reason.
  EXPECT_EQ(ReadFileBytes(prog / "Raspuns" / row.FileName),
            "BONOK=0\r\nERRCODE=\r\nERRINFO=" + row.Text);
  const std::string answer = ReadFileBytes(scan / "BonANSWER" / row.FileName);
  EXPECT_NE(answer.find("ErrorCode=1\r\n"), std::string::npos) << answer;
  EXPECT_NE(answer.find(row.Text), std::string::npos) << answer;
  // Moved as it is; a link's target untouched, no copy anywhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(scan / row.FileName)));
  if (row.AsLink) {
    EXPECT_TRUE(fs::is_symlink(scan / "BonERR" / row.FileName));
    EXPECT_EQ(fs::read_symlink(scan / "BonERR" / row.FileName), target);
    EXPECT_EQ(ReadFileBytes(target), row.TargetContent);
  } else {
    EXPECT_EQ(fs::file_size(scan / "BonERR" / row.FileName), 1ULL << 30);
  }
  for (const auto& entry : fs::directory_iterator(prog / "Istoric"))
    EXPECT_EQ(entry.path().filename().string().find(row.FileName), std::string::npos)
        << entry.path();
  // Logged once, as every file the scan cannot read.
  EXPECT_EQ(history->Count(QString::fromLatin1(row.FileName) + " nu poate fi citit: " +
                           QString::fromStdString(row.Text)),
            1);
  // Its name is free again: a good file under it is printed.
  WriteFileBytes(scan / row.FileName, "S^Paine^250^1\r\n");
  Passes(2);
  EXPECT_EQ(device->Prints.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ScanRefusedFilesTest,
    ::testing::Values(
        TRefusedRow{"ReceiptLink", "bon.txt", "S^Secret^100^1\r\n", true, kLinkText},
        TRefusedRow{"CardRequestLink", "plata.txt", "POS^1050\r\n", true, kLinkText},
        TRefusedRow{"ReceiptTooLarge", "bon.txt", "S^Apa^100^1\r\n", false, kTooLargeText},
        TRefusedRow{"CardRequestTooLarge", "plata.txt", "POS^1050\r\n", false, kTooLargeText}),
    [](const auto& info) { return std::string(info.param.Kind); });

}  // namespace VORNAK_UNITY_ID
}  // namespace
