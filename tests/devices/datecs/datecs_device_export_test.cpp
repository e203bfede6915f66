// The Datecs device's signed-file export against the emulator: the listing,
// the pieces, the names the files are saved under, and what a hostile or
// broken answer can and cannot do to the shop's files.
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <filesystem>
#include <set>
#include <string>

#include <sys/stat.h>

#include "tests/devices/datecs/datecs_device_fixture.h"
#include "tests/support/qt_text.h"
#include "tests/support/fresh_file_blocker.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::DatecsDeviceTest;
using testsupport::DatecsReply;
using testsupport::DatecsSignedFile;
using testsupport::DatecsTransport;
using testsupport::Q;
using testsupport::U;

const QString kCrLf = QStringLiteral("\r\n");

QByteArray ReadAll(const QString& APath) {
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
  return file.readAll();
}

void WriteAll(const QString& APath, const QByteArray& ABytes) {
  QFile file(APath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(ABytes);
}

// Every file and folder under ARoot, as paths relative to it.
std::set<QString> Tree(const QString& ARoot) {
  std::set<QString> entries;
  QDirIterator it(ARoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) entries.insert(QDir(ARoot).relativeFilePath(it.next()));
  return entries;
}

class DatecsExportTest : public DatecsDeviceTest {
 protected:
  void SetUp() override {
    DatecsDeviceTest::SetUp();
    root_ = Q(dir_.path());
    State([](auto& s) { s.signedPieceLength = 16; });
  }
  // A file of the device for Z report AZ.
  void Add(const QString& APath, const QString& ASaveAs, int AZ, const QByteArray& ABytes) {
    State([&](auto& s) {
      DatecsSignedFile file;
      file.path = APath;
      file.saveAs = ASaveAs;
      file.z = AZ;
      file.time = QDateTime(QDate(2024, 3, 1).addDays(AZ - 800), QTime(21, 0));
      file.bytes = ABytes;
      s.signedFiles.push_back(file);
    });
  }
  // Changes the last file added (under the emulator's lock).
  template <typename Fn>
  void ChangeLast(Fn&& AChange) {
    State([&](auto& s) { AChange(s.signedFiles.back()); });
  }
  QStringList Prepared() {
    return State([](auto& s) { return s.signedPrepared; });
  }
  QString Path(const QString& ARelative) const { return root_ + QLatin1Char('/') + ARelative; }

  testsupport::TempDir dir_;
  QString root_;
};

TEST(DatecsExportListing, FilesOfTheListing) {
  struct Case {
    const char* name;
    QByteArray listing;
    std::vector<std::pair<QString, QString>> files;
  };
  const Case cases[] = {
      {"plain, both quotes",
       "<export><file name=\"/f/Z_1.p7b\" saveas=\"Z_1.p7b\"/><File name='/f/a b.xml' saveas='a b.xml'></export>",
       {{"/f/Z_1.p7b", "Z_1.p7b"}, {"/f/a b.xml", "a b.xml"}}},
      {"capitals", "<FILE NAME=\"/f/Z_1.p7b\" SAVEAS=\"Z_1.p7b\"/>", {}},
      {"an attribute missing or empty", "<file name=\"/f/1\"/><file saveas=\"x\"/><file name=\"\" saveas=\"y\"/>", {}},
      {"a tag without its end", "<file name=\"/f/1\" saveas=\"one.p7b\"", {{"/f/1", "one.p7b"}}},
      {"UTF-8", "<file name=\"/f/2\" saveas=\"Z_\xC5\x9F.p7b\"/>", {{"/f/2", U("Z_ş.p7b")}}},
      {"Windows-1250", "<file name=\"/f/3\" saveas=\"Z_\xBA.p7b\"/>", {{"/f/3", U("Z_ş.p7b")}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<QString, QString>> files;
    for (const TDatecsXMLFileInfo& f : ParseXMLFileList(c.listing)) files.emplace_back(f.CashRegisterPath, f.LocalFileName);
    EXPECT_EQ(files, c.files) << c.name;
  }
  QString text;
  ParseXMLFileList("<file name=\"/f/3\" saveas=\"\xBA\"/>", &text);
  EXPECT_EQ(text, U("<file name=\"/f/3\" saveas=\"ş\"/>"));
}

TEST(DatecsExportListing, OnlyTheLastPartOfANameIsUsed) {
  const std::pair<const char*, const char*> cases[] = {
      {"Z_812.p7b", "Z_812.p7b"},   {"../../x.p7b", "x.p7b"}, {"..\\x.p7b", "x.p7b"},
      {"C:\\Z\\y.p7b", "y.p7b"},    {"/abs/z.p7b", "z.p7b"},  {" w.p7b ", "w.p7b"},
      {"..", ""},                   {".", ""},                {"a/..", ""},
      {"dir/", ""},                 {"", ""},                 {"a\x01" "b.p7b", ""},
      {"a\nb", ""},                 {"..x", "..x"},
  };
  for (const auto& [name, part] : cases)
    EXPECT_EQ(DatecsSafeFileNamePart(QString::fromLatin1(name)), QString::fromLatin1(part)) << name;
}

TEST_F(DatecsExportTest, ZFileUnderTheCachePath) {
  auto device = Connected(DatecsTransport::Serial);
  Add(QStringLiteral("/fisc/812/perioada_raportare_1.p7b"), QStringLiteral("perioada_raportare_1.p7b"), 812,
      QByteArray(30, 'P'));
  Add(QStringLiteral("/fisc/812/Z_812.p7b"), QStringLiteral("Z_812_semnat.p7b"), 812, QByteArray(70, 'Z'));
  Add(QStringLiteral("/fisc/812/extra.xml"), QStringLiteral("extra.xml"), 812, "<extra/>");
  Add(QStringLiteral("/fisc/811/Z_811.p7b"), QStringLiteral("Z_811.p7b"), 811, "old");
  const QString cache = Path(QStringLiteral("Z_0812.p7b"));
  const TFiscalOperationResult r = device->GetXMLForZNumber(cache, 812);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetXMLForZNumber Z=812"));
  EXPECT_EQ(r.RawResponse, QStringLiteral("Saved 2 Datecs XML file(s).") + kCrLf + cache + kCrLf +
                               Path(QStringLiteral("extra.xml")));
  EXPECT_EQ(ReadAll(cache), QByteArray(70, 'Z'));
  EXPECT_EQ(ReadAll(Path(QStringLiteral("extra.xml"))), QByteArray("<extra/>"));
  EXPECT_EQ(Tree(root_), (std::set<QString>{QStringLiteral("Z_0812.p7b"), QStringLiteral("extra.xml")}));
  EXPECT_EQ(Prepared(), (QStringList{"Z 812 812", "file /fisc/812/Z_812.p7b", "file /fisc/812/extra.xml"}));
}

TEST_F(DatecsExportTest, CachePathInAFolderStillToBeMade) {
  auto device = Connected(DatecsTransport::Tcp);
  Add(QStringLiteral("/fisc/5/Z_5.p7b"), QStringLiteral("Z_5.p7b"), 5, "five");
  const QString cache = Path(QStringLiteral("cache/2024/Z5.p7b"));
  const TFiscalOperationResult r = device->GetXMLForZNumber(cache, 5);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(ReadAll(cache), QByteArray("five"));
}

TEST_F(DatecsExportTest, NamesFromTheDeviceStayInTheFolder) {
  auto device = Connected(DatecsTransport::Serial);
  const QString folder = Path(QStringLiteral("out/in"));
  ASSERT_TRUE(QDir().mkpath(folder));
  Add(QStringLiteral("/fisc/812/a.p7b"), QStringLiteral("../../x.p7b"), 812, "1");
  Add(QStringLiteral("/fisc/812/b.p7b"), QStringLiteral("..\\y.p7b"), 812, "2");
  Add(QStringLiteral("/fisc/812/c.p7b"), QStringLiteral(".."), 812, "3");  // the downloaded name: c.p7b
  Add(QStringLiteral("/fisc/812/d.p7b"), QStringLiteral("d\x01.p7b"), 812, "4");
  ChangeLast([](DatecsSignedFile& f) { f.name = QStringLiteral("../../../dl.p7b"); });
  Add(QStringLiteral("/fisc/812/e.p7b"), QStringLiteral("/"), 812, "5");
  ChangeLast([](DatecsSignedFile& f) { f.name = QStringLiteral(".."); });
  Add(QStringLiteral("/fisc/812/f.p7b"), QStringLiteral("."), 812, "6");
  ChangeLast([](DatecsSignedFile& f) { f.name = QStringLiteral("x\\.."); });
  const TFiscalOperationResult r = device->GetXMLForZNumber(folder, 812);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(Tree(root_), (std::set<QString>{"out", "out/in", "out/in/x.p7b", "out/in/y.p7b", "out/in/c.p7b",
                                             "out/in/dl.p7b", "out/in/Datecs_Z_812_5.bin",
                                             "out/in/Datecs_Z_812_6.bin"}));
  EXPECT_EQ(ReadAll(folder + QStringLiteral("/x.p7b")), QByteArray("1"));
  EXPECT_EQ(ReadAll(folder + QStringLiteral("/Datecs_Z_812_6.bin")), QByteArray("6"));
  EXPECT_TRUE(r.RawResponse.startsWith(QStringLiteral("Saved 6 Datecs XML file(s).")));
}

// A listing that names two files alike: the second never replaces the
// first, in a folder and beside a file named by the caller.
TEST_F(DatecsExportTest, FilesNamedAlikeAreAllKept) {
  auto device = Connected(DatecsTransport::Serial);
  Add(QStringLiteral("/fisc/812/a.p7b"), QStringLiteral("Z.p7b"), 812, "1");
  Add(QStringLiteral("/fisc/812/b.p7b"), QStringLiteral("Z.p7b"), 812, "2");
  Add(QStringLiteral("/fisc/812/c.p7b"), QStringLiteral("sub/../Z.p7b"), 812, "3");
  Add(QStringLiteral("/fisc/812/d.p7b"), QStringLiteral("Datecs_Z_812_4.bin"), 812, "4");
  Add(QStringLiteral("/fisc/812/e.p7b"), QStringLiteral("Datecs_Z_812_4.bin"), 812, "5");
  const QString folder = Path(QStringLiteral("out"));
  TFiscalOperationResult r = device->GetXMLForZNumber(folder, 812);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_TRUE(r.RawResponse.startsWith(QStringLiteral("Saved 5 Datecs XML file(s).")));
  const std::pair<const char*, QByteArray> expected[] = {{"Z.p7b", "1"},
                                                         {"Datecs_Z_812_2.bin", "2"},
                                                         {"Datecs_Z_812_3.bin", "3"},
                                                         {"Datecs_Z_812_4.bin", "4"},
                                                         {"Datecs_Z_812_5.bin", "5"}};
  for (const auto& [name, bytes] : expected)
    EXPECT_EQ(ReadAll(folder + QLatin1Char('/') + QLatin1String(name)), bytes) << name;
  EXPECT_EQ(Tree(folder).size(), 5u);

  // The caller's file name, then a file of the listing named the same.
  const QString cache = Path(QStringLiteral("cache/Z.p7b"));
  r = device->GetXMLForZNumber(QStringLiteral("%1/cache/./Z.p7b").arg(root_), 812);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(ReadAll(cache), QByteArray("1"));
  EXPECT_EQ(ReadAll(Path(QStringLiteral("cache/Datecs_Z_812_2.bin"))), QByteArray("2"));
  EXPECT_EQ(Tree(Path(QStringLiteral("cache"))).size(), 5u);
}

TEST_F(DatecsExportTest, AWindows1250ListingNamesItsFile) {
  auto device = Connected(DatecsTransport::Serial);
  Add(QStringLiteral("/fisc/7/Z_7.p7b"), QStringLiteral("unused"), 7, "seven");
  State([](auto& s) { s.signedListing = QByteArray("<file name=\"/fisc/7/Z_7.p7b\" saveas=\"Z_7_\xBA.p7b\"/>"); });
  const TFiscalOperationResult r = device->GetXMLForZNumber(root_, 7);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(ReadAll(Path(U("Z_7_ş.p7b"))), QByteArray("seven"));
}

TEST_F(DatecsExportTest, ZExportFailures) {
  auto device = Connected(DatecsTransport::Serial);
  TFiscalOperationResult r = device->GetXMLForZNumber(root_, 0);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Invalid Z number: 0."));
  EXPECT_TRUE(Frames().empty());

  // A period without files: the device's refusal.
  r = device->GetXMLForZNumber(root_, 812);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-105000"));

  // A listing without files, and one with only the period summary.
  const QByteArray empty = "<export></export>";
  State([&](auto& s) { s.signedListing = empty; });
  r = device->GetXMLForZNumber(root_, 812);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs XML export list contains no files."));
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetXMLForZNumber"));
  EXPECT_EQ(r.RawResponse, QString::fromLatin1(empty));
  const QByteArray summaryOnly = "<file name=\"/f/perioada_raportare.p7b\" saveas=\"s.p7b\"/>";
  State([&](auto& s) { s.signedListing = summaryOnly; });
  r = device->GetXMLForZNumber(root_, 812);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs XML export for Z 812 did not contain a downloadable Z file."));
  EXPECT_EQ(r.RawResponse, QString::fromLatin1(summaryOnly));
  EXPECT_TRUE(Tree(root_).empty());
}

TEST_F(DatecsExportTest, PeriodSummary) {
  auto device = Connected(DatecsTransport::Serial);
  Add(QStringLiteral("/fisc/800/Z_800.p7b"), QStringLiteral("Z_800.p7b"), 800, "z800");
  Add(QStringLiteral("/fisc/PERIOADA_RAPORTARE/800_812.p7b"), QStringLiteral("Perioada_800_812.p7b"), 812, "sum");
  Add(QStringLiteral("/fisc/812/Z_812.p7b"), QStringLiteral("Z_812.p7b"), 812, "z812");
  TFiscalOperationResult r = device->GetXMLCentralizatorForZNumbers(root_, 800, 812);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetXMLCentralizatorForZNumbers Z=800-812"));
  const QString saved = Path(QStringLiteral("Perioada_800_812.p7b"));
  EXPECT_EQ(r.RawResponse, QStringLiteral("Saved 1 Datecs centralizer XML file(s).") + kCrLf + saved);
  EXPECT_EQ(ReadAll(saved), QByteArray("sum"));
  EXPECT_EQ(Tree(root_).size(), 1u);
  EXPECT_EQ(Prepared(), (QStringList{"Z 800 812", "file /fisc/PERIOADA_RAPORTARE/800_812.p7b"}));

  // Neither name usable: the last-resort name.
  ChangeLast([](DatecsSignedFile& f) {
    f.saveAs = QStringLiteral("perioada_raportare/..");
    f.name = QStringLiteral("..");
  });
  r = device->GetXMLCentralizatorForZNumbers(root_, 800, 812);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(ReadAll(Path(QStringLiteral("Datecs_Perioada_raportare_Z_800_812.p7b"))), QByteArray("z812"));

  // Refused before anything is sent.
  ClearRecords();
  EXPECT_EQ(device->GetXMLCentralizatorForZNumbers(root_, 0, 3).ErrorMessage,
            QStringLiteral("Invalid start Z number: 0."));
  EXPECT_EQ(device->GetXMLCentralizatorForZNumbers(root_, 5, 4).ErrorMessage,
            QStringLiteral("Stop Z cannot be before start Z."));
  EXPECT_TRUE(Frames().empty());

  // No summary in the range, and an empty listing.
  r = device->GetXMLCentralizatorForZNumbers(root_, 800, 800);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs XML centralizer export for Z range 800-800 did not contain "
                                           "perioada_raportare file."));
  EXPECT_EQ(r.RawRequest, QStringLiteral("GetXMLCentralizatorForZNumbers"));
  EXPECT_TRUE(r.RawResponse.contains(QStringLiteral("Z_800.p7b")));
  State([](auto& s) { s.signedListing = QByteArray("<FILE NAME=\"a\" SAVEAS=\"b\"/>"); });
  r = device->GetXMLCentralizatorForZNumbers(root_, 800, 812);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Datecs XML centralizer export list contains no files."));
}

TEST_F(DatecsExportTest, SizesAndPieces) {
  auto device = Connected(DatecsTransport::Serial);
  const QString target = Path(QStringLiteral("kept.p7b"));
  TFiscalXMLFile file;
  file.DevicePath = QStringLiteral("/fisc/1/Z_1.p7b");
  Add(file.DevicePath, QStringLiteral("Z_1.p7b"), 1, "twelve bytes");
  ChangeLast([](DatecsSignedFile& f) { f.announcedSize = 10; });
  TFiscalOperationResult r = device->DownloadXMLFile(file, target);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.RawRequest, QStringLiteral("SaveBytesToFile"));
  EXPECT_EQ(r.RawResponse, target);
  EXPECT_EQ(ReadAll(target), QByteArray("twelve byt"));

  // Broken answers: each fails with its text, and the earlier file stays.
  struct Case {
    const char* name;
    std::function<void(DatecsSignedFile&)> change;
    QString message;
  };
  const Case cases[] = {
      {"empty piece", [](DatecsSignedFile& f) { f.pieces = QStringList{""}; },
       QStringLiteral("Datecs returned empty XML data chunk.")},
      {"not Base64", [](DatecsSignedFile& f) { f.pieces = QStringList{"dHdl*bHZl"}; },
       QStringLiteral("Invalid Datecs XML Base64 data: the piece is not valid Base64.")},
      {"garbled padding", [](DatecsSignedFile& f) { f.pieces = QStringList{"dH=dl"}; },
       QStringLiteral("Invalid Datecs XML Base64 data: the piece is not valid Base64.")},
      {"letters outside ASCII", [](DatecsSignedFile& f) { f.pieces = QStringList{U("dHdlbHZl\u00e9")}; },
       QStringLiteral("Invalid Datecs XML Base64 data: the piece is not valid Base64.")},
      {"negative size", [](DatecsSignedFile& f) { f.announcedSize = -1; },
       QStringLiteral("Invalid Datecs XML file size.")},
  };
  for (const Case& c : cases) {
    ChangeLast([&](DatecsSignedFile& f) {
      f.announcedSize.reset();
      f.pieces.reset();
      c.change(f);
    });
    r = device->DownloadXMLFile(file, target);
    EXPECT_FALSE(r.Success) << c.name;
    EXPECT_EQ(r.ErrorMessage, c.message) << c.name;
    EXPECT_EQ(ReadAll(target), QByteArray("twelve byt")) << c.name;
    EXPECT_EQ(Tree(root_), std::set<QString>{"kept.p7b"}) << c.name;
  }

  // Answers of the wrong shape.
  const std::pair<QStringList, QString> shapes[] = {
      {{"Z_1.p7b"}, QStringLiteral("Invalid Datecs XML file info response.")},
      {{"Z_1.p7b", "ten"}, QStringLiteral("Invalid Datecs XML file size: ten")},
  };
  ChangeLast([](DatecsSignedFile& f) { f.pieces.reset(); });
  for (const auto& [fields, message] : shapes) {
    emu_.withDevice([&](auto& d) { d.queueReply(128, QStringLiteral("1"), DatecsReply::Ok(fields)); });
    r = device->DownloadXMLFile(file, target);
    EXPECT_EQ(r.ErrorMessage, message);
  }
  emu_.withDevice([](auto& d) {
    d.queueReply(128, QStringLiteral("1"), DatecsReply::Ok({"Z_1.p7b", "4"}));
    d.queueReply(128, QStringLiteral("1"), DatecsReply::Ok());
  });
  r = device->DownloadXMLFile(file, target);
  EXPECT_EQ(r.ErrorMessage, QStringLiteral("Invalid Datecs XML file data response."));

  // A size of 0: no piece is read, an empty file is saved.
  ClearRecords();
  ChangeLast([](DatecsSignedFile& f) {
    f.bytes.clear();
    f.announcedSize.reset();
  });
  r = device->DownloadXMLFile(file, target);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(ReadAll(target), QByteArray());
  EXPECT_EQ(datecstest::Commands(Frames(), 128), (datecstest::Cmds{{128, {"0", "/fisc/1/Z_1.p7b"}}, {128, {"1"}}}));
}

// A size the device announces decides neither how long the download goes on
// nor how much it holds: past the limit nothing is read, no piece at all.
TEST_F(DatecsExportTest, AnnouncedSizeBeyondTheLimitReadsNoPiece) {
  auto device = Connected(DatecsTransport::Serial);
  const QString target = Path(QStringLiteral("kept.p7b"));
  WriteAll(target, "earlier signed file");
  TFiscalXMLFile file;
  file.DevicePath = QStringLiteral("/fisc/1/Z_1.p7b");
  Add(file.DevicePath, QStringLiteral("Z_1.p7b"), 1, "twelve bytes");
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("67108865"), QStringLiteral("Datecs XML file too large: 67108865 bytes.")},
      {QStringLiteral("9223372036854775807"), QStringLiteral("Datecs XML file too large: 9223372036854775807 bytes.")},
      {QStringLiteral("9223372036854775808"), QStringLiteral("Invalid Datecs XML file size: 9223372036854775808")},
      {QStringLiteral("-9223372036854775808"), QStringLiteral("Invalid Datecs XML file size.")},
  };
  for (const auto& [size, message] : cases) {
    ClearRecords();
    emu_.withDevice([&](auto& d) { d.queueReply(128, QStringLiteral("1"), DatecsReply::Ok({"Z_1.p7b", size})); });
    const TFiscalOperationResult r = device->DownloadXMLFile(file, target);
    EXPECT_FALSE(r.Success) << size.toStdString();
    EXPECT_EQ(r.ErrorMessage, message);
    EXPECT_EQ(datecstest::Commands(Frames(), 128), (datecstest::Cmds{{128, {"0", "/fisc/1/Z_1.p7b"}}, {128, {"1"}}}))
        << size.toStdString();
    EXPECT_EQ(ReadAll(target), QByteArray("earlier signed file"));
    EXPECT_EQ(Tree(root_), std::set<QString>{"kept.p7b"});
  }
}

TEST_F(DatecsExportTest, AFailedSaveKeepsTheEarlierFile) {
  auto device = Connected(DatecsTransport::Serial);
  const QString cache = Path(QStringLiteral("Z_9.p7b"));
  WriteAll(cache, "earlier signed file");
  Add(QStringLiteral("/fisc/9/Z_9.p7b"), QStringLiteral("Z_9.p7b"), 9, QByteArray(100, 'n'));

  // The device stops answering pieces at the second one.
  ChangeLast([](DatecsSignedFile& f) { f.failAtPiece = 2; });
  TFiscalOperationResult r = device->GetXMLForZNumber(cache, 9);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-111018"));
  EXPECT_EQ(ReadAll(cache), QByteArray("earlier signed file"));
  EXPECT_EQ(Tree(root_), std::set<QString>{"Z_9.p7b"});

  // A folder where no file can be made.
  ChangeLast([](DatecsSignedFile& f) { f.failAtPiece = 0; });
  {
    testsupport::TFreshFileBlocker blocker(QFileInfo(cache).path().toStdString());
    r = device->GetXMLForZNumber(cache, 9);
  }
  EXPECT_FALSE(r.Success);
  EXPECT_TRUE(r.ErrorMessage.startsWith(QStringLiteral("Failed to save XML file: "))) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.RawRequest, QStringLiteral("SaveBytesToFile"));
  EXPECT_EQ(ReadAll(cache), QByteArray("earlier signed file"));

  // A folder where the file itself would go.
  const QString folder = Path(QStringLiteral("export"));
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Z_9.p7b")));
  r = device->GetXMLForZNumber(folder, 9);
  EXPECT_FALSE(r.Success);
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Z_9.p7b")).isDir());
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Z_9.p7b.tmp")));

  // And a sound download replaces the earlier file whole.
  r = device->GetXMLForZNumber(cache, 9);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(ReadAll(cache), QByteArray(100, 'n'));
  EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral(".tmp")));
}

// Links left in the export folder, where the file or its temporary copy
// goes: the file is written in the folder and what a link points at stays.
TEST_F(DatecsExportTest, LinksInTheFolderAreNotFollowed) {
  auto device = Connected(DatecsTransport::Serial);
  Add(QStringLiteral("/fisc/9/Z_9.p7b"), QStringLiteral("Z_9.p7b"), 9, "new signed file");
  testsupport::TempDir elsewhere;
  const QString outside = Q(elsewhere.path()) + QStringLiteral("/settings.ini");
  const QString folder = Path(QStringLiteral("export"));
  const QString target = folder + QStringLiteral("/Z_9.p7b");
  for (const QString& link : {target + QStringLiteral(".tmp"), target}) {
    SCOPED_TRACE(link.toStdString());
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteAll(outside, "not the device's");
    ASSERT_TRUE(QFile::link(outside, link));
    const TFiscalOperationResult r = device->GetXMLForZNumber(folder, 9);
    ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    EXPECT_EQ(ReadAll(outside), QByteArray("not the device's"));
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(ReadAll(target), QByteArray("new signed file"));
    EXPECT_EQ(Tree(folder), std::set<QString>{"Z_9.p7b"});
  }
}

TEST_F(DatecsExportTest, EmptySavePathGivesAPrivateFolder) {
  auto device = Connected(DatecsTransport::Serial);
  Add(QStringLiteral("/fisc/3/Z_3.p7b"), QStringLiteral("Z_3.p7b"), 3, "three");
  QStringList folders;
  for (int i = 0; i < 2; ++i) {
    const TFiscalOperationResult r = device->GetXMLForZNumber(QStringLiteral("  "), 3);
    ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
    const QString saved = r.RawResponse.split(kCrLf).value(1);
    const QFileInfo info(saved);
    folders.append(info.path());
    EXPECT_EQ(ReadAll(saved), QByteArray("three"));
    EXPECT_EQ(info.fileName(), QStringLiteral("Z_3.p7b"));
    EXPECT_EQ(QFileInfo(info.path()).path(), QDir::tempPath());
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(info.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_NE(folders[0], folders[1]);
  for (const QString& folder : folders) QDir(folder).removeRecursively();

  // An export that saves nothing takes its private folder away again.
  const auto privateFolders = [] {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("Vornak_DatecsXML_*")}, QDir::Dirs | QDir::Hidden);
  };
  const QStringList before = privateFolders();
  const TFiscalOperationResult r = device->GetXMLForZNumber(QString(), 4);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-105000"));
  EXPECT_EQ(privateFolders(), before);
}

TEST_F(DatecsExportTest, FilesOfADateRange) {
  auto device = Connected(DatecsTransport::Serial);
  TFiscalXMLFileArray files{TFiscalXMLFile()};
  const QDateTime from(QDate(2024, 2, 1), QTime(10, 30));
  const QDateTime to(QDate(2024, 2, 3), QTime(8, 0));
  TFiscalOperationResult r = device->PrepareXMLExportByDate(from, to, files);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.RawRequest, QStringLiteral("PrepareXMLExportByDate"));
  EXPECT_EQ(r.RawResponse, QStringLiteral("No Z reports in period."));
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(Prepared(), QStringList{"date 01-02-24 00:00:00 03-02-24 23:59:59"});

  // Another refusal is a failure.
  State([](auto& s) { s.signedNothingError = QStringLiteral("-111018"); });
  r = device->PrepareXMLExportByDate(from, to, files);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.ErrorCode, QStringLiteral("-111018"));

  Add(QStringLiteral("/fisc/801/Z_801.p7b"), QStringLiteral(" Z_801.p7b "), 801, "801");
  Add(QStringLiteral("/fisc/802/Z_802.p7b"), QStringLiteral("../.."), 802, "802");
  Add(QStringLiteral("/fisc/802/.."), QStringLiteral(".."), 802, "none");
  Add(QStringLiteral("/fisc/perioada_raportare/801_802.p7b"), QStringLiteral("sum.p7b"), 802, "sum");
  r = device->PrepareXMLExportByDate(QDateTime(QDate(2024, 3, 2), QTime()), QDateTime(QDate(2024, 3, 3), QTime()),
                                     files);
  ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  EXPECT_EQ(r.RawResponse, QStringLiteral("3 files"));
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].FileName, QStringLiteral("Z_801.p7b"));
  EXPECT_EQ(files[1].FileName, QStringLiteral("Z_802.p7b"));
  EXPECT_EQ(files[2].FileName, QStringLiteral("sum.p7b"));
  EXPECT_FALSE(files[0].IsPeriodSummary);
  EXPECT_TRUE(files[2].IsPeriodSummary);
  for (const TFiscalXMLFile& file : files) {
    const QString target = Path(file.FileName);
    r = device->DownloadXMLFile(file, target);
    ASSERT_TRUE(r.Success) << r.ErrorMessage.toStdString();
  }
  EXPECT_EQ(ReadAll(Path(QStringLiteral("Z_802.p7b"))), QByteArray("802"));
  EXPECT_EQ(ReadAll(Path(QStringLiteral("sum.p7b"))), QByteArray("sum"));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
