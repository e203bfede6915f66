// The Daisy signed-file export against the emulator's packet transfer, with
// TMPDIR pointing at a test folder: the files saved and copied, the
// acknowledgements and their times, every failure, the cache file kept
// whole, and the clean-up of earlier export folders.
#include "tests/devices/daisy/daisy_device_fixture.h"

#include "tests/support/fresh_file_blocker.h"
#include "tests/support/temp_dir.h"

#include <QDir>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utime.h>

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

using Bytes = std::vector<std::uint8_t>;
using Item = DaisyDeviceState::TransferItem;
namespace fs = std::filesystem;

// A packet as the register builds it, unescaped: type, two little-endian
// numbers, data, and a last byte.
Item Packet(std::uint8_t AType, std::uint32_t AFirst = 0, std::uint32_t ASecond = 0,
            const std::string& AData = std::string()) {
  Item item;
  item.bytes.push_back(AType);
  for (std::uint32_t n : {AFirst, ASecond})
    for (int i = 0; i < 4; ++i) item.bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  item.bytes.insert(item.bytes.end(), AData.begin(), AData.end());
  item.bytes.push_back(0xAA);
  return item;
}

Item Raw(Bytes ABytes) {
  Item item;
  item.packet = false;
  item.bytes = std::move(ABytes);
  return item;
}

Bytes Ack(std::uint8_t AType, std::uint8_t AFlag) {
  Bytes ack(12, 0);
  ack[0] = 0x7E;
  ack[1] = static_cast<std::uint8_t>(AType + 0x10);
  ack[2] = AFlag;
  ack[11] = 0x7C;
  return ack;
}

class DaisyExportTest : public DaisyDeviceTest {
 protected:
  DaisyExportTest() {
    const char* old = std::getenv("TMPDIR");
    FOldTmp = old ? std::optional<std::string>(old) : std::nullopt;
    fs::create_directories(FFolder.path() / "tmp");
    ::setenv("TMPDIR", (FFolder.path() / "tmp").c_str(), 1);
    FDevice.SetXmlTimings(Timings());
  }
  ~DaisyExportTest() override {
    if (FOldTmp)
      ::setenv("TMPDIR", FOldTmp->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  static TDaisyXmlTimings Timings() {
    TDaisyXmlTimings timings;
    timings.FirstPacketMs = 2000;
    timings.RetryMs = 600;
    timings.LongMs = 1500;
    timings.FirstAckDelayMs = 700;
    timings.EndWaitMs = 50;
    return timings;
  }

  void Transfer(std::vector<Item> AItems) {
    State([&AItems](DaisyDeviceState& s) { s.transferItems = std::move(AItems); });
  }

  QString Cache() const { return QString::fromStdString((FFolder.path() / "cache" / "Z0017.p7b").string()); }

  testsupport::TempDir FFolder;
  std::optional<std::string> FOldTmp;
};

// The Z file's data, holding the three bytes the transfer escapes.
const std::string kZData1 = std::string("AB\x7C") + "C";
const std::string kZData2 = std::string("\x7D") + "DE";
const std::string kZData3 = std::string("\x7E\x7E") + "F";

TEST_F(DaisyExportTest, AZReportsSignedFile) {
  Connect();
  Transfer({Packet(6, 17, 17), Packet(1, 0, 0, "SUMMARY"), Packet(5), Packet(4, 17),
            Packet(1, 0, 0, kZData1), Packet(1, 0, 0, kZData2), Packet(1), Packet(1, 0, 0, kZData3),
            Packet(5), Packet(8)});
  const TFiscalOperationResult result = FDevice.GetXMLForZNumber(Cache(), 17);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(testsupport::ReadFileBytes(Cache().toStdString()), kZData1 + kZData2 + kZData3);
  EXPECT_EQ(result.RawResponse, Cache());

  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], "160 S");
  EXPECT_EQ(sent[1], "153 ");
  EXPECT_EQ(sent[2], "73 17,17,SignRep");

  const auto acks = FEmulator.acks();
  ASSERT_EQ(acks.size(), 10u);
  EXPECT_EQ(acks[0].bytes, Ack(6, 1));  // the summary is not wanted
  EXPECT_EQ(acks[3].bytes, Ack(4, 0));
  EXPECT_EQ(acks[6].bytes, Ack(1, 0));  // the empty data packet too
  EXPECT_EQ(acks[9].bytes, Ack(8, 0));
  // Both times are taken as the emulator reads the bytes; the slack covers
  // how late it reads either.
  const auto command = FEmulator.frames().back().time;
  EXPECT_GE(acks[0].time - command, std::chrono::milliseconds(Timings().FirstAckDelayMs - 150));
}

TEST_F(DaisyExportTest, ASummaryOfARange) {
  Connect();
  Transfer({Packet(6, 10, 12), Packet(1, 0, 0, "SUMMARY"), Packet(5), Packet(4, 10),
            Packet(1, 0, 0, "Z10"), Packet(5), Packet(8)});
  const QString path = QString::fromStdString((FFolder.path() / "out" / "perioada.p7b").string());
  const TFiscalOperationResult result = FDevice.GetXMLCentralizatorForZNumbers(path, 10, 12);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(testsupport::ReadFileBytes(path.toStdString()), "SUMMARY");
  const auto acks = FEmulator.acks();
  ASSERT_EQ(acks.size(), 7u);
  EXPECT_EQ(acks[0].bytes, Ack(6, 0));
  EXPECT_EQ(acks[3].bytes, Ack(4, 1));
  // The private folder holds the summary alone.
  int folders = 0;
  for (const auto& entry : fs::directory_iterator(FFolder.path() / "tmp")) {
    ++folders;
    EXPECT_EQ(entry.path().filename().string().rfind("Vornak_DaisyXML_", 0), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::exists(entry.path() / "Perioada_0010_0012.p7b"));
    EXPECT_FALSE(fs::exists(entry.path() / "Z0010.p7b"));
  }
  EXPECT_EQ(folders, 1);
}

TEST_F(DaisyExportTest, FailuresKeepTheCacheFile) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    bool refuse160;
    QString message;  // the start of the failure
  };
  const std::vector<Case> cases = {
      {"silent", {}, false, QStringLiteral("Export XML Daisy: casa nu a trimis fișierele XML (Timeout).")},
      {"end at once", {Raw({0x03})}, false,
       QStringLiteral("Casa nu a trimis fișierele XML semnate pentru Z-urile 17 - 17.")},
      {"end inside a file", {Packet(4, 17), Packet(1, 0, 0, "X"), Raw({0x03})}, false,
       QStringLiteral("Export XML Daisy: transferul s-a încheiat în mijlocul unui fișier.")},
      {"short packet", {Packet(4, 17), Item{true, {1, 2, 3, 4, 5}}}, false,
       QStringLiteral("Export XML Daisy: cadru prea scurt (5 octeți).")},
      {"unknown type", {Packet(9)}, false, QStringLiteral("Export XML Daisy: cadru necunoscut (tip 09).")},
      {"end without start", {Packet(5)}, false,
       QStringLiteral("Export XML Daisy: sfârșit de fișier fără început.")},
      {"data without file", {Packet(1, 0, 0, "X")}, false,
       QStringLiteral("Export XML Daisy: date în afara unui fișier sau cadru incomplet.")},
      {"refused 160", {}, true, QStringLiteral("Casa nu are exportul XML semnat (comanda 160): ")},
      {"another Z", {Packet(4, 18), Packet(1, 0, 0, "X"), Packet(5), Packet(8)}, false,
       QStringLiteral("Casa nu a exportat XML-ul pentru Z-ul 17.")},
  };
  Connect();
  fs::create_directories(FFolder.path() / "cache");
  testsupport::WriteFileBytes(Cache().toStdString(), "EARLIER");
  for (const Case& c : cases) {
    State([&c](DaisyDeviceState& s) {
      s.transferItems = c.items;
      s.refuseSignedExport = c.refuse160;
    });
    const TFiscalOperationResult result = FDevice.GetXMLForZNumber(Cache(), 17);
    EXPECT_FALSE(result.Success) << c.name;
    EXPECT_TRUE(result.ErrorMessage.startsWith(c.message)) << c.name << ": " << result.ErrorMessage.toStdString();
    EXPECT_EQ(testsupport::ReadFileBytes(Cache().toStdString()), "EARLIER") << c.name;
    EXPECT_FALSE(fs::exists(Cache().toStdString() + ".tmp")) << c.name;
  }
}

// A register sending more than a transfer may bring is stopped with a
// clear error; nothing is saved and the next export works.
TEST_F(DaisyExportTest, ATransferBeyondItsBoundIsStopped) {
  Connect();
  TDaisyXmlTimings bounded = Timings();
  bounded.MaxTransferBytes = 300;
  FDevice.SetXmlTimings(bounded);
  fs::create_directories(FFolder.path() / "cache");
  testsupport::WriteFileBytes(Cache().toStdString(), "EARLIER");
  Transfer({Packet(4, 17), Packet(1, 0, 0, std::string(1000, 'x')), Packet(5), Packet(8)});
  // Long enough for the first acknowledgement, short for the one never sent.
  State([](DaisyDeviceState& s) { s.ackWait = std::chrono::milliseconds(1500); });
  TFiscalOperationResult result = FDevice.GetXMLForZNumber(Cache(), 17);
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(result.ErrorMessage,
            QStringLiteral("Export XML Daisy: casa a trimis mai mult de 300 octeți; transferul a fost "
                           "oprit."));
  EXPECT_EQ(testsupport::ReadFileBytes(Cache().toStdString()), "EARLIER");
  const auto acks = FEmulator.acks();
  ASSERT_EQ(acks.size(), 1u);  // the start of the file only
  EXPECT_EQ(acks[0].bytes, Ack(4, 0));

  FDevice.SetXmlTimings(Timings());
  Transfer({Packet(4, 17), Packet(1, 0, 0, "NEW"), Packet(5), Packet(8)});
  result = FDevice.GetXMLForZNumber(Cache(), 17);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(testsupport::ReadFileBytes(Cache().toStdString()), "NEW");
}

TEST_F(DaisyExportTest, ANewStartDropsTheOpenFile) {
  Connect();
  Transfer({Packet(4, 17), Packet(1, 0, 0, "AAA"), Packet(4, 17), Packet(1, 0, 0, "BBB"), Packet(5),
            Packet(8)});
  ASSERT_TRUE(FDevice.GetXMLForZNumber(Cache(), 17).Success);
  EXPECT_EQ(testsupport::ReadFileBytes(Cache().toStdString()), "BBB");
}

TEST_F(DaisyExportTest, AStalledRegisterGetsTheAcknowledgementThreeTimesMore) {
  Connect();
  Transfer({Packet(4, 17), Packet(1, 0, 0, "X")});
  State([](DaisyDeviceState& s) { s.stallAfterPacket = 1; });
  const TFiscalOperationResult result = FDevice.GetXMLForZNumber(Cache(), 17);
  const auto failed = std::chrono::steady_clock::now();
  EXPECT_EQ(result.ErrorMessage, QStringLiteral("Export XML Daisy: casa nu mai trimite date (Timeout)."));
  const auto acks = FEmulator.acks();
  ASSERT_EQ(acks.size(), 4u);
  for (const auto& ack : acks) EXPECT_EQ(ack.bytes, Ack(4, 0));
  // Times as the emulator reads the acknowledgements: a resend comes one
  // retry interval after the one before, the failure one long time-out
  // (well beyond a retry interval) after the last.
  for (std::size_t i = 1; i < acks.size(); ++i)
    EXPECT_GE(acks[i].time - acks[i - 1].time, std::chrono::milliseconds(Timings().RetryMs - 200));
  EXPECT_GE(failed - acks.back().time, std::chrono::milliseconds(Timings().LongMs - 300));
}

TEST_F(DaisyExportTest, ACopyThatCannotBeMadeLeavesTheCacheFile) {
  Connect();
  fs::create_directories(FFolder.path() / "cache");
  testsupport::WriteFileBytes(Cache().toStdString(), "EARLIER");
  Transfer({Packet(4, 17), Packet(1, 0, 0, "NEW"), Packet(5), Packet(8)});
  TFiscalOperationResult result;
  {
    testsupport::TFreshFileBlocker blocker(fs::path(Cache().toStdString()).parent_path());
    result = FDevice.GetXMLForZNumber(Cache(), 17);
  }
  EXPECT_FALSE(result.Success);
  EXPECT_TRUE(result.ErrorMessage.startsWith(QStringLiteral("Fișierul XML nu poate fi copiat în ") + Cache() +
                                             QStringLiteral(" (")))
      << result.ErrorMessage.toStdString();
  EXPECT_EQ(result.RawRequest, QStringLiteral("CopyXMLFile"));
  EXPECT_EQ(testsupport::ReadFileBytes(Cache().toStdString()), "EARLIER");
}

TEST_F(DaisyExportTest, EarlierExportFoldersAreCleanedUp) {
  const fs::path tmp = FFolder.path() / "tmp";
  const auto age = [](const fs::path& APath, int AHours) {
    struct timeval times[2];
    const time_t when = ::time(nullptr) - AHours * 3600;
    times[0] = {when, 0};
    times[1] = {when, 0};
    ASSERT_EQ(::lutimes(APath.c_str(), times), 0);
  };
  const fs::path old = tmp / "Vornak_DaisyXML_20240101_000000_000_aaaaaa";
  const fs::path recent = tmp / "Vornak_DaisyXML_20240101_000000_000_bbbbbb";
  const fs::path foreign = tmp / "Vornak_DaisyXML_20240101_000000_000_cccccc";
  const fs::path target = FFolder.path() / "target";
  const fs::path link = tmp / "Vornak_DaisyXML_20240101_000000_000_dddddd";
  for (const fs::path& p : {old, recent, foreign, target}) fs::create_directories(p);
  testsupport::WriteFileBytes(old / "Z0001.p7b", "x");
  testsupport::WriteFileBytes(target / "keep", "x");
  fs::create_directory_symlink(target, link);
  const bool canChown = ::getuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0;
  age(old, 48);
  age(recent, 1);
  age(foreign, 48);
  age(target, 48);
  age(link, 48);

  Connect();
  Transfer({Raw({0x03})});
  EXPECT_FALSE(FDevice.GetXMLForZNumber(Cache(), 17).Success);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(recent));
  if (canChown) {
    EXPECT_TRUE(fs::exists(foreign));
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target / "keep"));
}

TEST_F(DaisyExportTest, AWholeTransferAtTheDefaultTimings) {
  FDevice.SetXmlTimings(TDaisyXmlTimings());
  Connect();
  Transfer({Packet(4, 17), Packet(1, 0, 0, "DATA"), Packet(5), Packet(8)});
  const TFiscalOperationResult result = FDevice.GetXMLForZNumber(Cache(), 17);
  ASSERT_TRUE(result.Success) << result.ErrorMessage.toStdString();
  EXPECT_EQ(testsupport::ReadFileBytes(Cache().toStdString()), "DATA");
  const auto acks = FEmulator.acks();
  ASSERT_EQ(acks.size(), 4u);
  EXPECT_GE(acks[0].time - FEmulator.frames().back().time, std::chrono::milliseconds(3000 - 150));
}

TEST_F(DaisyExportTest, ExportsByDateAreNotAvailable) {
  Connect();
  TFiscalXMLFileArray files(2);
  const QDateTime day(QDate(2024, 3, 1), QTime(0, 0));
  for (const TFiscalOperationResult& result :
       {FDevice.PrepareXMLExportByDate(day, day, files),
        FDevice.DownloadXMLFile(TFiscalXMLFile(), QStringLiteral("/nonexistent/x.p7b"))}) {
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.ErrorCode, QStringLiteral("NOT_IMPLEMENTED"));
    EXPECT_EQ(result.ErrorMessage,
              QStringLiteral("Operația nu este încă disponibilă pentru casele Daisy (export XML după perioadă)."));
  }
  EXPECT_TRUE(files.empty());
  EXPECT_TRUE(FEmulator.log().empty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
