// The validator's update from a loopback HTTPS mirror (packages as RAR 4
// archives written by the test) and its A4200 run through a stand-in
// validator script, both called from worker threads as the program does.
#include "app/services/tax_export/u_duk_manager.h"

#include "app/foundation/descriptor_limit.h"
#include "app/foundation/u_settings.h"
#include "tests/foundation/qt_gtest_print.h"
#include "tests/support/duk_mirror.h"
#include "tests/support/http_test_server.h"
#include "tests/support/process_memory.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/rar4_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include "tests/support/qt_text.h"

namespace fs = std::filesystem;
using testsupport::BuildRar4;
using testsupport::ReadFileBytes;
using testsupport::StreamedAnswer;
using testsupport::TScriptedAnswer;
using testsupport::TRar4Entry;
using testsupport::WriteFileBytes;

namespace {
namespace VORNAK_UNITY_ID {

using testsupport::Q;
const std::string kIndexPath = "/services/DUK/DUK.versions";
std::string PackagePath(const std::string& AName) { return "/services/DUK/" + AName + ".rar"; }

std::set<std::string> Tree(const fs::path& AFolder) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(AFolder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    names.insert(fs::relative(it->path(), AFolder).string());
  return names;
}

// Runs AWork on a thread of its own and waits for it.
void OnWorker(const std::function<void()>& AWork) {
  std::thread worker(AWork);
  worker.join();
}

struct TUpdate {
  bool Ok = false;
  QString Message;
};

class DukTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::TestApplication();
    ca.WriteCaFile(program.path() / "ca.pem");
    mirror = std::make_unique<testsupport::TDukMirror>(ca.IssueServerCertificate({"127.0.0.1"}));
    Configure(mirror->BaseUrl(), Q(validator));
    fs::create_directories(record);
  }

  void Configure(const std::string& AMirror, const QString& AJava) {
    const fs::path settings = program.path() / "settings.ini";
    WriteFileBytes(settings, "[General]\r\nHttpsCaFile=" + (program.path() / "ca.pem").string() +
                                 "\r\nDukMirrorUrl=" + AMirror + "\r\nDukJavaPath=" + AJava.toStdString() +
                                 "\r\n");
    LoadSettings(Q(settings));
  }

  TUpdate Update(const TDukLimits& ALimits = {}) {
    TUpdate result;
    OnWorker([&] { result.Ok = UpdateDUK(result.Message, {}, ALimits); });
    return result;
  }

  bool Recorded(const std::string& AName) const {
    return TIniImage::FromFile(Q(duk / "duk.ini")).ValueExists("DUK", QString::fromStdString(AName));
  }

  // The stand-in validator: records its arguments, working folder, the
  // folder's files and "duk.ini" as it finds them, then runs ABody ($5 is
  // the summary, $6 the answer file).
  void InstallValidator(const std::string& ABody) {
    WriteFileBytes(validator, "#!/bin/sh\n"
                              "rec='" + record.string() + "'\n"
                              "printf '%s\\n' \"$@\" > \"$rec/args\"\n"
                              "pwd > \"$rec/cwd\"\n"
                              "ls -A > \"$rec/listing\"\n"
                              "cat '" + (duk / "duk.ini").string() + "' > \"$rec/dukini\" 2>/dev/null\n" +
                                  ABody + "\n");
    fs::permissions(validator, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    fs::create_directories(duk);
    WriteFileBytes(duk / "DUKIntegrator.jar", "jar");
  }

  // An export folder with its period summary.
  fs::path ExportFolder() {
    const fs::path folder = root.path() / "Export XML 2024 Luna 03";
    fs::create_directories(folder);
    WriteFileBytes(folder / "Perioada_raportare.p7b", "summary");
    return folder;
  }

  struct TRun {
    bool Ok = false;
    QString Pdf;
    QString Error;
  };
  TRun Generate(const fs::path& AFolder, int ATimeoutMs = 120000) {
    TRun run;
    TDukTimeouts timeouts;
    timeouts.RunMs = ATimeoutMs;
    OnWorker([&] { run.Ok = GenerateA4200(Q(AFolder), run.Pdf, run.Error, timeouts); });
    return run;
  }

  std::string Url(const std::string& APath) const { return mirror->BaseUrl() + APath; }
  QString QUrlOf(const std::string& APath) const { return QString::fromStdString(Url(APath)); }

  testsupport::ScopedProgramFolder program;
  testsupport::TempDir root;
  testsupport::TTestCertificateAuthority ca;
  std::unique_ptr<testsupport::TDukMirror> mirror;
  fs::path duk = program.path() / "DUK";
  fs::path validator = root.path() / "validator.sh";
  fs::path record = root.path() / "record";
};

// ---- the archives the tests write ----

struct TListed {
  std::string Name;
  int Type;
  std::string Data;
  std::string Link;
};

TEST(Rar4Fixture, ReadsBackThroughLibarchive) {
  testsupport::TempDir dir;
  WriteFileBytes(dir / "a.rar", BuildRar4({{"DUKIntegrator.jar", "jar bytes"},
                                           {"jre6", "", TRar4Entry::TKind::Folder},
                                           {"jre6\\bin\\java.exe", std::string(300, 'x')},
                                           {"link", "/etc", TRar4Entry::TKind::SymbolicLink}}));
  archive* a = archive_read_new();
  archive_read_support_format_rar(a);
  ASSERT_EQ(archive_read_open_filename(a, (dir / "a.rar").c_str(), 4096), ARCHIVE_OK);
  std::vector<TListed> listed;
  archive_entry* entry = nullptr;
  int r = ARCHIVE_OK;
  while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
    TListed item{archive_entry_pathname(entry), static_cast<int>(archive_entry_filetype(entry)), {}, {}};
    if (const char* link = archive_entry_symlink(entry)) item.Link = link;
    char buffer[512];
    la_ssize_t n = 0;
    while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0) item.Data.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(n, 0) << archive_error_string(a);
    listed.push_back(item);
  }
  EXPECT_EQ(r, ARCHIVE_EOF) << archive_error_string(a);
  archive_read_free(a);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].Name, "DUKIntegrator.jar");
  EXPECT_EQ(listed[0].Type, AE_IFREG);
  EXPECT_EQ(listed[0].Data, "jar bytes");
  EXPECT_EQ(listed[1].Type, AE_IFDIR);
  EXPECT_EQ(listed[2].Name, "jre6/bin/java.exe");  // the reader turns "\" into "/"
  EXPECT_EQ(listed[2].Data, std::string(300, 'x'));
  EXPECT_EQ(listed[3].Type, AE_IFLNK);
  EXPECT_EQ(listed[3].Link, "/etc");
}

// ---- the update ----

TEST_F(DukTest, TwoChangedPackagesAreInstalledAndRecorded) {
  InstallValidator("exit 0");
  fs::remove(duk / "DUKIntegrator.jar");  // the package brings it
  WriteFileBytes(duk / "duk.ini", "[DUK]\r\nDUK_Integrator=0.9\r\nduk_jre=6.1\r\nDUK_Same=1\r\n");
  mirror->Serve(kIndexPath, "\xEF\xBB\xBF" "DUK_Integrator=1.0\r\nduk_jre = 6.2 \r\nDUK_Same=1\r\n");
  mirror->Serve(PackagePath("Integrator"), BuildRar4({{"DUKIntegrator.jar", "new jar"},
                                                      {"dist", "", TRar4Entry::TKind::Folder},
                                                      {"dist\\lib\\a.txt", "lib a"}}));
  mirror->Serve(PackagePath("jre"), BuildRar4({{"jre6\\bin\\java.exe", "exe"}}));

  const TUpdate update = Update();
  EXPECT_TRUE(update.Ok);
  EXPECT_EQ(update.Message, QStringLiteral("DUK actualizat (2 componente)."));
  EXPECT_EQ(ReadFileBytes(duk / "DUKIntegrator.jar"), "new jar");
  EXPECT_EQ(ReadFileBytes(duk / "dist" / "lib" / "a.txt"), "lib a");
  EXPECT_EQ(ReadFileBytes(duk / "jre6" / "bin" / "java.exe"), "exe");
  EXPECT_TRUE(Tree(duk / "temp").empty());
  TIniImage ini = TIniImage::FromFile(Q(duk / "duk.ini"));
  EXPECT_EQ(ini.ReadString("DUK", "DUK_Integrator"), QStringLiteral("1.0"));
  EXPECT_EQ(ini.ReadString("DUK", "duk_jre"), QStringLiteral("6.2"));
  EXPECT_EQ(mirror->Requests(),
            (std::vector<std::string>{kIndexPath, PackagePath("Integrator"), PackagePath("jre")}));

  // Nothing changed since: only the index is read.
  const TUpdate again = Update();
  EXPECT_TRUE(again.Ok);
  EXPECT_TRUE(again.Message.isEmpty());
  EXPECT_EQ(mirror->Requests().size(), 4u);
}

TEST_F(DukTest, AnIndexThatCannotBeUsedStopsBeforeAnyDownload) {
  InstallValidator("exit 0");
  struct TCase {
    const char* What;
    std::string Body;
    int Status;
    QString Message;
  };
  const QString unexpected = QStringLiteral("DUK: rând neașteptat în lista de versiuni: ");
  const std::vector<TCase> cases = {
      {"404", "missing", 404,
       "DUK: versiunile nu pot fi citite de pe server: " + QUrlOf(kIndexPath) + ": HTTP 404"},
      {"empty", " \r\n \r\n", 200, "DUK: lista de versiuni de pe server e goală."},
      {"a path in the name", "DUK_a=1\r\nDUK_../x=1", 200, unexpected + "DUK_../x=1"},
      {"a backslash", "DUK_a\\b=1", 200, unexpected + "DUK_a\\b=1"},
      {"no =", "DUK_a=1\r\nDUK_x", 200, unexpected + "DUK_x"},
      {"another prefix", "DUK_a=1\r\nXYZ_a=1", 200, unexpected + "XYZ_a=1"},
      {"a blank line", "DUK_a=1\r\n\r\nDUK_b=2", 200, unexpected},
      {"no package name", "DUK_=1", 200, unexpected + "DUK_=1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const size_t before = mirror->Requests().size();
    mirror->Serve(kIndexPath, c.Body, c.Status);
    mirror->Serve(PackagePath("a"), BuildRar4({{"a.txt", "a"}}));
    const TUpdate update = Update();
    EXPECT_FALSE(update.Ok);
    EXPECT_EQ(update.Message, c.Message);
    EXPECT_EQ(mirror->Requests().size(), before + 1);  // the index only
    EXPECT_FALSE(fs::exists(duk / "a.txt"));
  }
  EXPECT_FALSE(fs::exists(root.path() / "x.rar"));
}

TEST_F(DukTest, AFailedPackageKeepsTheOnesBeforeItAndIsFetchedNextTime) {
  InstallValidator("exit 0");
  mirror->Serve(kIndexPath, "DUK_first=1\nDUK_second=7");
  mirror->Serve(PackagePath("first"), BuildRar4({{"first.txt", "1"}}));
  const TUpdate failed = Update();
  EXPECT_FALSE(failed.Ok);
  EXPECT_EQ(failed.Message, "DUK: " + QUrlOf(PackagePath("second")) + ": HTTP 404");
  EXPECT_EQ(ReadFileBytes(duk / "first.txt"), "1");
  TIniImage ini = TIniImage::FromFile(Q(duk / "duk.ini"));
  EXPECT_EQ(ini.ReadString("DUK", "DUK_first"), QStringLiteral("1"));
  EXPECT_FALSE(ini.ValueExists("DUK", "DUK_second"));
  EXPECT_TRUE(Tree(duk / "temp").empty());  // the 404 answer is not kept

  mirror->Serve(PackagePath("second"), BuildRar4({{"second.txt", "2"}}));
  const TUpdate next = Update();
  EXPECT_TRUE(next.Ok);
  EXPECT_EQ(next.Message, QStringLiteral("DUK actualizat (1 componente)."));
  EXPECT_EQ(mirror->Requests(), (std::vector<std::string>{kIndexPath, PackagePath("first"),
                                                          PackagePath("second"), kIndexPath,
                                                          PackagePath("second")}));
  EXPECT_EQ(ReadFileBytes(duk / "second.txt"), "2");
}

// A list of versions of 128 MiB, its length announced or not (the real one
// is a few lines): the update fails with the limit in its message, asks for
// no package, and the program's memory at its peak stays far below the
// answer (kept whole, it would rise by the answer's size and more).
TEST_F(DukTest, AListOfVersionsPastTheLimitIsRefusedWithoutBeingKept) {
  InstallValidator("exit 0");
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "no length" : "length announced");
    mirror->Serve(kIndexPath, StreamedAnswer(128u << 20, chunked));
    const size_t before = mirror->Requests().size();
    ASSERT_TRUE(testsupport::ResetPeakResident());
    const long resident = testsupport::ResidentKiB();
    const TUpdate update = Update();
    const long peakRise = testsupport::PeakResidentKiB() - resident;
    EXPECT_FALSE(update.Ok);
    EXPECT_EQ(update.Message, "DUK: versiunile nu pot fi citite de pe server: " + QUrlOf(kIndexPath) +
                                  ": The answer is larger than 65536 bytes.");
    EXPECT_LT(peakRise, 64 * 1024) << "KiB";
    EXPECT_EQ(mirror->Requests().size(), before + 1);
  }
}

// A package answer longer than the largest package taken (its length
// announced, or sent without one as a mirror that never ends), and one cut
// short: the download fails, nothing of the archive stays in "DUK/temp" and
// the package is not recorded. A package of exactly the largest size is
// installed.
TEST_F(DukTest, AFailedPackageDownloadLeavesNoArchive) {
  InstallValidator("exit 0");
  const std::string archive = BuildRar4({{"big.txt", std::string(300000, 'b')}});
  TDukLimits limits;
  limits.MaxPackageBytes = 1 << 20;
  TScriptedAnswer cut(200, archive, "application/octet-stream");
  cut.CutAfter = 100000;
  const QString tooLarge = QStringLiteral("The answer is larger than 1048576 bytes.");
  struct TCase {
    const char* What;
    TScriptedAnswer Answer;
    QString Reason;  // empty: any reason
  };
  const std::vector<TCase> cases = {
      {"announced longer", StreamedAnswer(64u << 20), tooLarge},
      {"never ending", StreamedAnswer(64u << 20, true), tooLarge},
      {"cut short", cut, QString()},
  };
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    mirror->Serve(kIndexPath, "DUK_big=" + std::to_string(++round));
    mirror->Serve(PackagePath("big"), c.Answer);
    const TUpdate update = Update(limits);
    EXPECT_FALSE(update.Ok);
    const QString prefix = "DUK: " + QUrlOf(PackagePath("big")) + ": ";
    if (c.Reason.isEmpty())
      EXPECT_TRUE(update.Message.startsWith(prefix) && update.Message.size() > prefix.size())
          << update.Message.toStdString();
    else
      EXPECT_EQ(update.Message, prefix + c.Reason);
    EXPECT_TRUE(Tree(duk / "temp").empty());
    EXPECT_FALSE(fs::exists(duk / "big.txt"));
    EXPECT_FALSE(Recorded("DUK_big"));
  }

  limits.MaxPackageBytes = static_cast<std::int64_t>(archive.size());
  mirror->Serve(PackagePath("big"), archive);
  const TUpdate update = Update(limits);
  EXPECT_TRUE(update.Ok) << update.Message.toStdString();
  EXPECT_EQ(ReadFileBytes(duk / "big.txt"), std::string(300000, 'b'));
  EXPECT_TRUE(Recorded("DUK_big"));
}

// A package is downloaded only when the disk of "DUK/temp" holds the
// largest package taken plus the reserve, and an inode for it beside the
// inode reserve; otherwise the mirror is not asked for it and the message
// tells the room there is and the room needed.
TEST_F(DukTest, NoPackageIsDownloadedWithoutRoomForTheLargestOneAndTheReserve) {
  InstallValidator("exit 0");
  const QString temp = Q(duk / "temp");
  mirror->Serve(kIndexPath, "DUK_pkg=1");
  mirror->Serve(PackagePath("pkg"), BuildRar4({{"pkg.txt", "p"}}));
  TDukLimits limits;
  limits.MaxPackageBytes = 3 << 20;
  limits.DiskReserveBytes = 2 << 20;
  limits.InodeReserve = 500;
  struct TCase {
    const char* What;
    std::int64_t Free;
    std::int64_t Inodes;
    int Errno;
    QString Message;  // ending in ": ": matched by its beginning
  };
  const std::vector<TCase> cases = {
      {"one byte short", (5 << 20) - 1, 10000, 0,
       "DUK: Spațiu insuficient pe disc în " + temp + ": liber 4 MiB, necesar 5 MiB."},
      {"nothing free", 0, 10000, 0,
       "DUK: Spațiu insuficient pe disc în " + temp + ": liber 0 MiB, necesar 5 MiB."},
      {"one inode short", 5 << 20, 500, 0,
       "DUK: Prea puține inoduri libere pe disc în " + temp + ": libere 500, necesare 501."},
      {"no inode free", 5 << 20, 0, 0,
       "DUK: Prea puține inoduri libere pe disc în " + temp + ": libere 0, necesare 501."},
      {"unknown", -1, -1, EIO, "DUK: " + temp + ": "},
  };
  std::vector<QString> asked;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    limits.DiskSpace = [&asked, &c](const QString& AFolder) {
      asked.push_back(AFolder);
      errno = c.Errno;
      return TDiskSpace{c.Free, c.Inodes, 4096};
    };
    const size_t before = mirror->Requests().size();
    const TUpdate update = Update(limits);
    EXPECT_FALSE(update.Ok);
    if (c.Message.endsWith(QLatin1String(": ")))
      EXPECT_TRUE(update.Message.startsWith(c.Message) && update.Message.size() > c.Message.size())
          << update.Message.toStdString();
    else
      EXPECT_EQ(update.Message, c.Message);
    EXPECT_EQ(mirror->Requests().size(), before + 1);  // the index only
    EXPECT_TRUE(Tree(duk / "temp").empty());
    EXPECT_FALSE(Recorded("DUK_pkg"));
  }
  EXPECT_EQ(asked, std::vector<QString>(cases.size(), temp));

  // Exactly the room, and a file system that keeps no count of inodes.
  for (const std::int64_t inodes : {std::int64_t(501), kUncountedInodes}) {
    limits.DiskSpace = [inodes](const QString&) { return TDiskSpace{5 << 20, inodes, 4096}; };
    mirror->Serve(kIndexPath, "DUK_pkg=" + std::to_string(inodes));
    const TUpdate update = Update(limits);
    EXPECT_TRUE(update.Ok) << update.Message.toStdString();
    EXPECT_EQ(ReadFileBytes(duk / "pkg.txt"), "p");
  }

  // The real disk, asked for more room than any disk has.
  mirror->Serve(kIndexPath, "DUK_pkg=2");
  limits.DiskSpace = nullptr;
  limits.DiskReserveBytes = std::int64_t(1) << 60;
  const size_t before = mirror->Requests().size();
  const TUpdate update = Update(limits);
  EXPECT_FALSE(update.Ok);
  EXPECT_TRUE(update.Message.startsWith("DUK: Spațiu insuficient pe disc în " + temp + ": liber "))
      << update.Message.toStdString();
  EXPECT_EQ(mirror->Requests().size(), before + 1);
}

// A file system that makes its inodes as it needs them (btrfs, tmpfs
// without a limit) reports none; it never runs short of them.
TEST(DukDiskSpace, ReadsWhatStatvfsTells) {
  struct statvfs info {};
  info.f_bsize = 1 << 20;
  info.f_frsize = 4096;
  info.f_bavail = 10;
  info.f_files = 1000;
  info.f_favail = 7;
  TDiskSpace space = DiskSpaceFrom(info);
  EXPECT_EQ(space.FreeBytes, 40960);
  EXPECT_EQ(space.FreeInodes, 7);
  EXPECT_EQ(space.BlockBytes, 4096);
  info.f_files = 0;
  info.f_favail = 0;
  info.f_ffree = 0;
  space = DiskSpaceFrom(info);
  EXPECT_EQ(space.FreeInodes, kUncountedInodes);

  const testsupport::TempDir dir;
  space = DiskSpaceOf(Q(dir.path()));
  EXPECT_GE(space.FreeBytes, 0);
  EXPECT_GE(space.FreeInodes, 0);
  EXPECT_GT(space.BlockBytes, 0);
  errno = 0;
  space = DiskSpaceOf(Q(dir / "missing"));
  EXPECT_EQ(space.FreeBytes, -1);
  EXPECT_EQ(errno, ENOENT);
}

// The unpacked files take room too, beside the archive still on the disk:
// at the file that would eat into the reserve the unpacking stops, nothing
// of the package is installed and it is not recorded.
TEST_F(DukTest, APackageIsUnpackedOnlyWhileTheReserveStaysFree) {
  InstallValidator("exit 0");
  const std::string archive = BuildRar4({{"small.txt", "s"}, {"big.txt", std::string(300000, 'b')}});
  mirror->Serve(kIndexPath, "DUK_pkg=1");
  mirror->Serve(PackagePath("pkg"), archive);
  TDukLimits limits;
  limits.MaxPackageBytes = 1 << 20;
  limits.DiskReserveBytes = 2 << 20;
  // Room for the archive and the reserve, and no more: once the archive is
  // down, what is left is the reserve and ten blocks.
  std::vector<QString> asked;
  limits.DiskSpace = [&](const QString& AFolder) {
    asked.push_back(AFolder);
    return TDiskSpace{asked.size() == 1 ? limits.MaxPackageBytes + limits.DiskReserveBytes
                                        : limits.DiskReserveBytes + 10 * 4096,
                      1 << 20, 4096};
  };
  TUpdate update = Update(limits);
  EXPECT_FALSE(update.Ok);
  EXPECT_EQ(update.Message, "DUK: Spațiu insuficient pe disc în " + Q(duk) +
                                " pentru big.txt din arhiva pkg.rar: liber 2 MiB, din care 2 MiB rămân pentru "
                                "program.");
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked.front(), Q(duk / "temp"));
  for (size_t i = 1; i < asked.size(); ++i)
    EXPECT_TRUE(asked[i].startsWith(Q(duk / "temp") + "/")) << asked[i].toStdString();
  EXPECT_FALSE(fs::exists(duk / "small.txt"));
  EXPECT_FALSE(fs::exists(duk / "big.txt"));
  EXPECT_TRUE(Tree(duk / "temp").empty());
  EXPECT_FALSE(Recorded("DUK_pkg"));

  // With room for the files, the same package is installed.
  limits.DiskSpace = [&](const QString&) {
    return TDiskSpace{limits.MaxPackageBytes + limits.DiskReserveBytes, 1 << 20, 4096};
  };
  update = Update(limits);
  EXPECT_TRUE(update.Ok) << update.Message.toStdString();
  EXPECT_EQ(ReadFileBytes(duk / "small.txt"), "s");
  EXPECT_EQ(ReadFileBytes(duk / "big.txt"), std::string(300000, 'b'));
  EXPECT_TRUE(Recorded("DUK_pkg"));
}

// Entries named "<prefix>000", "<prefix>001" and on.
std::string Numbered(const std::string& APrefix, int AIndex) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", AIndex);
  return APrefix + digits;
}

// A disk that has the same room whenever it is asked (as if nothing were
// ever written): only the installer's own count of what it wrote keeps the
// reserve.
TDukLimits SmallDisk(std::int64_t ABytesBesideReserve, std::int64_t AInodesBesideReserve, std::int64_t ABlock) {
  TDukLimits limits;
  limits.MaxPackageBytes = 64 * 1024;
  const std::int64_t bytes = limits.DiskReserveBytes + ABytesBesideReserve;
  const std::int64_t inodes = limits.InodeReserve + AInodesBesideReserve;
  limits.DiskSpace = [=](const QString&) { return TDiskSpace{bytes, inodes, ABlock}; };
  return limits;
}

// Three hundred one-byte files take three hundred blocks, not three hundred
// bytes: with room for fewer blocks beside the reserve, the unpacking stops
// at the first file past them.
TEST_F(DukTest, FilesCountAsTheBlocksTheyTake) {
  InstallValidator("exit 0");
  std::vector<TRar4Entry> entries;
  for (int i = 0; i < 300; ++i) entries.push_back({Numbered("f", i), "x"});
  mirror->Serve(PackagePath("tiny"), BuildRar4(entries));
  struct TCase {
    const char* What;
    std::int64_t Block;
    int Blocks;  // beside the reserve
  };
  const std::vector<TCase> cases = {{"4 KiB blocks", 4096, 100}, {"1 KiB blocks", 1024, 150},
                                    {"one block short", 4096, 299}};
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    mirror->Serve(kIndexPath, "DUK_tiny=" + std::to_string(++round));
    const TUpdate update = Update(SmallDisk(c.Blocks * c.Block, 1 << 20, c.Block));
    EXPECT_FALSE(update.Ok);
    EXPECT_EQ(update.Message, "DUK: Spațiu insuficient pe disc în " + Q(duk) + " pentru " +
                                  QString::fromStdString(Numbered("f", c.Blocks)) +
                                  " din arhiva tiny.rar: liber 64 MiB, din care 64 MiB rămân pentru program.");
    EXPECT_FALSE(fs::exists(duk / "f000"));
    EXPECT_TRUE(Tree(duk / "temp").empty());
    EXPECT_FALSE(Recorded("DUK_tiny"));
  }

  // The disk as statvfs sees it while the receipts go on: each time it is
  // asked, the unpacking and the rest of the program have each written a
  // block since the last time. Room for 300 blocks at the start lasts for
  // 148 files.
  {
    SCOPED_TRACE("others writing beside");
    TDukLimits limits = SmallDisk(0, 0, 4096);
    int asked = 0;
    limits.DiskSpace = [&](const QString&) {
      const std::int64_t blocks = 300 - 2 * asked++;
      return TDiskSpace{limits.DiskReserveBytes + blocks * 4096, 1 << 20, 4096};
    };
    mirror->Serve(kIndexPath, "DUK_tiny=" + std::to_string(++round));
    const TUpdate update = Update(limits);
    EXPECT_FALSE(update.Ok);
    EXPECT_EQ(update.Message, "DUK: Spațiu insuficient pe disc în " + Q(duk) +
                                  " pentru f148 din arhiva tiny.rar: liber 64 MiB, din care 64 MiB rămân pentru "
                                  "program.");
    EXPECT_FALSE(fs::exists(duk / "f000"));
  }

  mirror->Serve(kIndexPath, "DUK_tiny=" + std::to_string(++round));
  const TUpdate update = Update(SmallDisk(300 * 4096, 300, 4096));
  EXPECT_TRUE(update.Ok) << update.Message.toStdString();
  EXPECT_EQ(ReadFileBytes(duk / "f299"), "x");
}

// An empty folder takes a block and an inode, and so does each folder on a
// file's way that the archive does not list: three hundred of them stop at
// the first past the room there is.
TEST_F(DukTest, FoldersCountAsABlockAndAnInode) {
  InstallValidator("exit 0");
  std::vector<TRar4Entry> folders;
  std::vector<TRar4Entry> unlisted;  // one file in each folder, the folder itself not in the archive
  for (int i = 0; i < 300; ++i) {
    folders.push_back({Numbered("d", i), "", TRar4Entry::TKind::Folder});
    unlisted.push_back({Numbered("p", i) + "\\f", "x"});
  }
  const QString bytesText = " din arhiva %1.rar: liber 64 MiB, din care 64 MiB rămân pentru program.";
  const QString inodesText = " din arhiva %1.rar: libere 16384, din care 16384 rămân pentru program.";
  struct TCase {
    const char* What;
    std::string Package;
    TDukLimits Limits;
    std::string Stop;   // the entry that no longer fits
    QString Shortage;   // what the message says is short
  };
  const std::vector<TCase> cases = {
      {"folders, inodes", "dirs", SmallDisk(1 << 30, 120, 4096), "d120",
       "DUK: Prea puține inoduri libere pe disc în " + Q(duk) + " pentru d120" + inodesText.arg("dirs")},
      {"folders, blocks", "dirs", SmallDisk(80 * 4096, 1 << 20, 4096), "d080",
       "DUK: Spațiu insuficient pe disc în " + Q(duk) + " pentru d080" + bytesText.arg("dirs")},
      // Each file takes an inode and its folder another.
      {"folders not listed, inodes", "files", SmallDisk(1 << 30, 100, 4096), "p050/f",
       "DUK: Prea puține inoduri libere pe disc în " + Q(duk) + " pentru p050/f" + inodesText.arg("files")},
      {"folders not listed, blocks", "files", SmallDisk(101 * 4096, 1 << 20, 4096), "p050/f",
       "DUK: Spațiu insuficient pe disc în " + Q(duk) + " pentru p050/f" + bytesText.arg("files")},
  };
  mirror->Serve(PackagePath("dirs"), BuildRar4(folders));
  mirror->Serve(PackagePath("files"), BuildRar4(unlisted));
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    mirror->Serve(kIndexPath, "DUK_" + c.Package + "=" + std::to_string(++round));
    const TUpdate update = Update(c.Limits);
    EXPECT_FALSE(update.Ok);
    EXPECT_EQ(update.Message, c.Shortage);
    EXPECT_FALSE(fs::exists(duk / "d000"));
    EXPECT_FALSE(fs::exists(duk / "p000"));
    EXPECT_TRUE(Tree(duk / "temp").empty());
    EXPECT_FALSE(Recorded("DUK_" + c.Package));
  }

  // Exactly the room they take.
  mirror->Serve(kIndexPath, "DUK_dirs=a\nDUK_files=a");
  TUpdate update = Update(SmallDisk(600 * 4096, 600, 4096));
  EXPECT_TRUE(update.Ok) << update.Message.toStdString();
  EXPECT_TRUE(fs::is_directory(duk / "d299"));
  EXPECT_EQ(ReadFileBytes(duk / "p299" / "f"), "x");
}

// Whatever stops an unpacking (no room, a damaged archive, an entry that
// leaves the folder or would replace an installed folder with a file), the
// validator installed before stays as it was, file for file, and the
// package's folder in "DUK/temp" is gone.
TEST_F(DukTest, AFailedUnpackingLeavesTheInstalledValidatorAsItWas) {
  InstallValidator("exit 0");
  mirror->Serve(kIndexPath, "DUK_core=1");
  mirror->Serve(PackagePath("core"), BuildRar4({{"DUKIntegrator.jar", "jar 1"},
                                                {"lib\\a.txt", "a 1"},
                                                {"conf", "", TRar4Entry::TKind::Folder}}));
  ASSERT_TRUE(Update().Ok);
  const std::set<std::string> installed = Tree(duk);

  // Version 2 replaces both files and adds 41, then holds the entry that
  // fails last.
  const auto version2 = [](const TRar4Entry& ALast) {
    std::vector<TRar4Entry> entries = {
        {"DUKIntegrator.jar", "jar 2"}, {"lib\\a.txt", "a 2"}, {"lib\\b.txt", "b 2"}};
    for (int i = 0; i < 40; ++i) entries.push_back({Numbered("more\\m", i), "m"});
    entries.push_back(ALast);
    return BuildRar4(entries);
  };
  const std::string whole = version2({"last.txt", "the last file"});
  struct TCase {
    const char* What;
    std::string Archive;
    TDukLimits Limits;
  };
  const std::vector<TCase> cases = {
      {"no room for the last files", whole, SmallDisk(30 * 4096, 1 << 20, 4096)},
      {"no inodes for the last files", whole, SmallDisk(1 << 30, 30, 4096)},
      {"cut inside the last file", whole.substr(0, whole.find("the last file") + 4), TDukLimits()},
      {"the last entry leaves the folder", version2({"..\\escape.txt", "x"}), TDukLimits()},
      {"a file in the place of an installed folder", version2({"conf", "not a folder"}), TDukLimits()},
  };
  int round = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    mirror->Serve(kIndexPath, "DUK_core=" + std::to_string(++round));
    mirror->Serve(PackagePath("core"), c.Archive);
    const TUpdate update = Update(c.Limits);
    EXPECT_FALSE(update.Ok);
    EXPECT_TRUE(update.Message.startsWith("DUK: ")) << update.Message.toStdString();
    EXPECT_EQ(Tree(duk), installed);
    EXPECT_EQ(ReadFileBytes(duk / "DUKIntegrator.jar"), "jar 1");
    EXPECT_EQ(ReadFileBytes(duk / "lib" / "a.txt"), "a 1");
    EXPECT_TRUE(fs::is_directory(duk / "conf"));
    EXPECT_TRUE(Tree(duk / "temp").empty());
    EXPECT_EQ(TIniImage::FromFile(Q(duk / "duk.ini")).ReadString("DUK", "DUK_core"), QStringLiteral("1"));
  }
  EXPECT_FALSE(fs::exists(program.path() / "escape.txt"));
}

// A package whose unpacking ran out of room is not fetched again while the
// disk lacks what it needs (its archive and every entry, in blocks and
// inodes) beside the reserves; the log says why. Once the room is there, it
// is fetched and installed. A new version in the index is fetched whatever
// the old one needed.
TEST_F(DukTest, APackageThatRanOutOfRoomIsFetchedAgainOnlyWhenItsRoomIsFree) {
  InstallValidator("exit 0");
  std::vector<TRar4Entry> entries;
  for (int i = 0; i < 50; ++i) entries.push_back({Numbered("docs\\page", i), "x"});
  for (int i = 0; i < 9; ++i) entries.push_back({Numbered("empty", i), "", TRar4Entry::TKind::Folder});
  const std::string archive = BuildRar4(entries);
  mirror->Serve(kIndexPath, "DUK_docs=1");
  mirror->Serve(PackagePath("docs"), archive);
  // The archive's block and inode, then the folder "docs", 50 files and 9
  // folders: 61 blocks and inodes.
  const std::int64_t block = 4096;
  const std::int64_t archiveBlocks = (static_cast<std::int64_t>(archive.size()) + block - 1) / block;
  const std::int64_t neededBytes = (archiveBlocks + 60) * block;
  const std::int64_t neededInodes = 61;

  TUpdate update = Update(SmallDisk(20 * block, 1 << 20, block));
  EXPECT_FALSE(update.Ok);
  EXPECT_EQ(update.Message, "DUK: Spațiu insuficient pe disc în " + Q(duk) +
                                " pentru docs/page019 din arhiva docs.rar: liber 64 MiB, din care 64 MiB rămân "
                                "pentru program.");
  EXPECT_EQ(mirror->Requests(), (std::vector<std::string>{kIndexPath, PackagePath("docs")}));

  const std::int64_t reserve = TDukLimits().DiskReserveBytes;
  const std::int64_t mib = 1 << 20;
  const QString temp = Q(duk / "temp");
  struct TCase {
    const char* What;
    std::int64_t Bytes;   // beside the reserve
    std::int64_t Inodes;  // beside the reserve
    QString Message;
  };
  const std::vector<TCase> cases = {
      {"one byte short", neededBytes - 1, 1 << 20,
       QStringLiteral("DUK: Spațiu insuficient pe disc în %1: liber %2 MiB, necesar %3 MiB.")
           .arg(temp)
           .arg((reserve + neededBytes - 1) / mib)
           .arg((reserve + neededBytes + mib - 1) / mib)},
      {"one inode short", 1 << 30, neededInodes - 1,
       QStringLiteral("DUK: Prea puține inoduri libere pe disc în %1: libere %2, necesare %3.")
           .arg(temp)
           .arg(16384 + neededInodes - 1)
           .arg(16384 + neededInodes)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const size_t before = mirror->Requests().size();
    update = Update(SmallDisk(c.Bytes, c.Inodes, block));
    EXPECT_FALSE(update.Ok);
    EXPECT_EQ(update.Message, c.Message);
    EXPECT_EQ(mirror->Requests().size(), before + 1);  // the index only
  }
  const QString log = QString::fromUtf8(ReadFileBytes(program.path() / "GeneralLog.txt"));
  EXPECT_EQ(log.count(QStringLiteral("docs.rar: not fetched again")), 2) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("needed %1 bytes and %2 inodes").arg(neededBytes).arg(neededInodes)))
      << log.toStdString();

  // A new version is fetched (and runs out of room again).
  mirror->Serve(kIndexPath, "DUK_docs=2");
  update = Update(SmallDisk(20 * block, 1 << 20, block));
  EXPECT_FALSE(update.Ok);
  EXPECT_EQ(mirror->Requests().back(), PackagePath("docs"));

  // Exactly the room it needs.
  const size_t before = mirror->Requests().size();
  update = Update(SmallDisk(neededBytes, neededInodes, block));
  EXPECT_TRUE(update.Ok) << update.Message.toStdString();
  EXPECT_EQ(mirror->Requests().size(), before + 2);
  EXPECT_EQ(ReadFileBytes(duk / "docs" / "page049"), "x");
  EXPECT_TRUE(Recorded("DUK_docs"));
  EXPECT_FALSE(TIniImage::FromFile(Q(duk / "duk.ini")).SectionExists("NeededRoom"))
      << ReadFileBytes(duk / "duk.ini");
}

// A program that stops while an unpacked package is being moved into place
// leaves old and new files side by side. The next update, or the next run
// before it starts the validator, finishes the move and records the
// version, without fetching the package again.
TEST_F(DukTest, AMoveThatStoppedHalfwayIsFinishedAtTheNextStart) {
  const std::vector<TRar4Entry> version1 = {
      {"DUKIntegrator.jar", "jar 1"}, {"lib\\a.txt", "a 1"}, {"lib\\b.txt", "b 1"}};
  const std::vector<TRar4Entry> version2 = {{"DUKIntegrator.jar", "jar 2"},
                                            {"lib\\a.txt", "a 2"},
                                            {"lib\\b.txt", "b 2"},
                                            {"lib\\c.txt", "c 2"},
                                            {"docs\\readme.txt", "readme 2"}};
  const std::map<std::string, std::string> files2 = {{"DUKIntegrator.jar", "jar 2"}, {"lib/a.txt", "a 2"},
                                                     {"lib/b.txt", "b 2"}, {"lib/c.txt", "c 2"},
                                                     {"docs/readme.txt", "readme 2"}};
  const auto contents = [&] {
    std::map<std::string, std::string> found;
    for (const auto& [name, data] : files2)
      if (fs::exists(duk / name)) found[name] = ReadFileBytes(duk / name);
    return found;
  };
  for (const bool byRun : {false, true}) {
    SCOPED_TRACE(byRun ? "the next run" : "the next update");
    fs::remove_all(duk);
    InstallValidator("cat '" + (duk / "DUKIntegrator.jar").string() + "' > \"$rec/jar\"\n"
                     "printf OK > \"$6\"; printf pdf > \"$5.pdf\"; exit 0");
    mirror->Serve(kIndexPath, "DUK_core=1");
    mirror->Serve(PackagePath("core"), BuildRar4(version1));
    ASSERT_TRUE(Update().Ok);

    mirror->Serve(kIndexPath, "DUK_core=2");
    mirror->Serve(PackagePath("core"), BuildRar4(version2));
    TDukLimits stopping;
    int moves = 0;
    stopping.BeforeMove = [&moves](const QString&) {
      if (++moves == 3) throw std::runtime_error("the program stops");
    };
    OnWorker([&] {
      QString message;
      EXPECT_THROW(UpdateDUK(message, {}, stopping), std::runtime_error);
    });
    // Halfway: some files new, some old.
    const std::map<std::string, std::string> halfway = contents();
    EXPECT_NE(halfway, files2);
    EXPECT_EQ(TIniImage::FromFile(Q(duk / "duk.ini")).ReadString("DUK", "DUK_core"), QStringLiteral("1"));

    const size_t before = mirror->Requests().size();
    if (byRun) {
      const TRun run = Generate(ExportFolder());
      EXPECT_TRUE(run.Ok) << run.Error.toStdString();
      EXPECT_EQ(ReadFileBytes(record / "jar"), "jar 2");
      EXPECT_EQ(mirror->Requests().size(), before);
    } else {
      const TUpdate update = Update();
      EXPECT_TRUE(update.Ok) << update.Message.toStdString();
      EXPECT_EQ(update.Message, QStringLiteral("DUK actualizat (1 componente)."));
      EXPECT_EQ(mirror->Requests().size(), before + 1);  // the index only
      EXPECT_EQ(mirror->Requests().back(), kIndexPath);
    }
    EXPECT_EQ(contents(), files2);
    EXPECT_EQ(TIniImage::FromFile(Q(duk / "duk.ini")).ReadString("DUK", "DUK_core"), QStringLiteral("2"));
    EXPECT_TRUE(Tree(duk / "temp").empty());
  }
}

// A program that stops while a package is being unpacked leaves its folder
// in "DUK/temp" and the installed validator as it was; the next run removes
// the folder and runs the installed validator.
TEST_F(DukTest, AnUnpackingThatStoppedLeavesTheInstalledValidator) {
  InstallValidator("cat '" + (duk / "DUKIntegrator.jar").string() + "' > \"$rec/jar\"\n"
                   "printf OK > \"$6\"; printf pdf > \"$5.pdf\"; exit 0");
  mirror->Serve(kIndexPath, "DUK_core=1");
  mirror->Serve(PackagePath("core"), BuildRar4({{"DUKIntegrator.jar", "jar 1"}}));
  ASSERT_TRUE(Update().Ok);
  mirror->Serve(kIndexPath, "DUK_core=2");
  std::vector<TRar4Entry> entries = {{"DUKIntegrator.jar", "jar 2"}};
  for (int i = 0; i < 10; ++i) entries.push_back({Numbered("f", i), "x"});
  mirror->Serve(PackagePath("core"), BuildRar4(entries));
  TDukLimits stopping;
  int asked = 0;
  stopping.DiskSpace = [&asked](const QString& AFolder) {
    if (++asked == 5) throw std::runtime_error("the program stops");
    return DiskSpaceOf(AFolder);
  };
  OnWorker([&] {
    QString message;
    EXPECT_THROW(UpdateDUK(message, {}, stopping), std::runtime_error);
  });
  EXPECT_FALSE(Tree(duk / "temp").empty());  // what the stop left
  EXPECT_EQ(ReadFileBytes(duk / "DUKIntegrator.jar"), "jar 1");
  EXPECT_FALSE(fs::exists(duk / "f000"));

  const TRun run = Generate(ExportFolder());
  EXPECT_TRUE(run.Ok) << run.Error.toStdString();
  EXPECT_EQ(ReadFileBytes(record / "jar"), "jar 1");
  EXPECT_FALSE(fs::exists(duk / "f000"));
  EXPECT_TRUE(Tree(duk / "temp").empty());
  EXPECT_EQ(TIniImage::FromFile(Q(duk / "duk.ini")).ReadString("DUK", "DUK_core"), QStringLiteral("1"));
}

// Whatever lies in "DUK/temp" under the package's archive name (a link to
// another file, a leftover of a killed download) is never written through:
// the download goes to a file of its own, and what the link named stays
// as it was.
TEST_F(DukTest, APackageIsDownloadedIntoAFileOfItsOwn) {
  InstallValidator("exit 0");
  mirror->Serve(kIndexPath, "DUK_pkg=1");
  mirror->Serve(PackagePath("pkg"), BuildRar4({{"pkg.txt", "p"}}));
  const fs::path victim = root.path() / "bonuri_trimise.txt";
  WriteFileBytes(victim, "the shop's journal");
  fs::create_directories(duk / "temp");
  fs::create_symlink(victim, duk / "temp" / "pkg.rar");
  TUpdate update = Update();
  EXPECT_TRUE(update.Ok) << update.Message.toStdString();
  EXPECT_EQ(ReadFileBytes(victim), "the shop's journal");
  EXPECT_EQ(ReadFileBytes(duk / "pkg.txt"), "p");
  EXPECT_TRUE(Tree(duk / "temp").empty());

  // A leftover archive, and a folder in the way.
  mirror->Serve(kIndexPath, "DUK_pkg=2");
  WriteFileBytes(duk / "temp" / "pkg.rar", "half an archive");
  update = Update();
  EXPECT_TRUE(update.Ok) << update.Message.toStdString();
  EXPECT_TRUE(Recorded("DUK_pkg"));
  mirror->Serve(kIndexPath, "DUK_pkg=3");
  fs::create_directories(duk / "temp" / "pkg.rar");
  update = Update();
  EXPECT_FALSE(update.Ok);
  EXPECT_TRUE(update.Message.startsWith("DUK: " + Q(duk / "temp" / "pkg.rar") + ": ")) << update.Message.toStdString();
}

TEST_F(DukTest, AnUpdateWithoutTheValidatorFilesFails) {
  mirror->Serve(kIndexPath, "DUK_docs=1");
  mirror->Serve(PackagePath("docs"), BuildRar4({{"readme.txt", "no jar here"}}));
  const TUpdate update = Update();
  EXPECT_FALSE(update.Ok);
  EXPECT_EQ(update.Message, QStringLiteral("DUK: după actualizare lipsesc java.exe sau DUKIntegrator.jar."));
  EXPECT_EQ(TIniImage::FromFile(Q(duk / "duk.ini")).ReadString("DUK", "DUK_docs"), QStringLiteral("1"));
}

// Entries are written only inside "DUK": whatever leaves it, and any link,
// fails the package; nothing lands outside.
TEST_F(DukTest, ArchivesThatReachOutsideAreRefused) {
  InstallValidator("exit 0");
  const fs::path outside = root.path() / "absolute.txt";
  struct TCase {
    const char* What;
    TRar4Entry Entry;
  };
  const std::vector<TCase> cases = {
      {"parent", {"../escape.txt", "x"}},
      {"parent with backslashes", {"sub\\..\\..\\escape.txt", "x"}},
      {"absolute", {outside.string(), "x"}},
      {"drive letter", {"C:\\escape.txt", "x"}},
      {"link", {"link", root.path().string(), TRar4Entry::TKind::SymbolicLink}},
      {"a link in the validator's folder on the way", {"ext\\x.txt", "x"}},
  };
  const fs::path elsewhere = program.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, duk / "ext");
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string version = std::to_string(++round);
    mirror->Serve(kIndexPath, "DUK_evil=" + version);
    mirror->Serve(PackagePath("evil"), BuildRar4({{"good.txt", "fine"}, c.Entry}));
    const TUpdate update = Update();
    EXPECT_FALSE(update.Ok);
    // The entry's name as the archive reader gives it ("\\" read as "/").
    QString name = QString::fromStdString(c.Entry.Name);
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    EXPECT_EQ(update.Message, "DUK: Arhiva evil.rar: " + name + " nu poate fi despachetat (cod -25).");
    EXPECT_FALSE(fs::exists(program.path() / "escape.txt"));
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(fs::symlink_status(duk / "link")));
    EXPECT_FALSE(fs::exists(duk / "good.txt"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(TIniImage::FromFile(Q(duk / "duk.ini")).ValueExists("DUK", "DUK_evil"));
  }
  EXPECT_EQ(Tree(root.path()), (std::set<std::string>{"validator.sh", "record"}));
}

TEST_F(DukTest, DamagedArchivesAreReported) {
  InstallValidator("exit 0");
  const std::string whole = BuildRar4({{"data.txt", "the right bytes"}});
  std::string badHeader = whole;
  badHeader[whole.find("data.txt") - 1] ^= 0x01;  // the header no longer fits its CRC
  struct TCase {
    const char* What;
    std::string Bytes;
    QString Message;
  };
  const std::vector<TCase> cases = {
      {"not an archive", std::string(100, 'z'), "DUK: Arhiva bad.rar nu poate fi deschisă (cod -30)."},
      {"cut after the marker", std::string("Rar!\x1A\x07\x00\x01\x02", 9),
       "DUK: Arhiva bad.rar: eroare la citire (cod -30)."},
      {"a header that does not fit its CRC", badHeader, "DUK: Arhiva bad.rar: eroare la citire (cod -30)."},
      {"cut inside a file's data", whole.substr(0, whole.find("the right") + 5),
       "DUK: Arhiva bad.rar: data.txt nu poate fi despachetat (cod -30)."},
  };
  int round = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    mirror->Serve(kIndexPath, "DUK_bad=" + std::to_string(++round));
    mirror->Serve(PackagePath("bad"), c.Bytes);
    const TUpdate update = Update();
    EXPECT_FALSE(update.Ok);
    EXPECT_EQ(update.Message, c.Message);
    EXPECT_TRUE(Tree(duk / "temp").empty());  // the archive that failed is gone
  }
}

TEST_F(DukTest, NoDownloadWithoutAVerifiedHttpsServer) {
  InstallValidator("exit 0");
  mirror->Serve(kIndexPath, "DUK_a=1");
  const QString prefix = QStringLiteral("DUK: versiunile nu pot fi citite de pe server: ");

  const std::string plain = "http://127.0.0.1:" + std::to_string(mirror->Port());
  Configure(plain, Q(validator));
  TUpdate update = Update();
  EXPECT_FALSE(update.Ok);
  EXPECT_TRUE(update.Message.startsWith(prefix + QString::fromStdString(plain + kIndexPath) + ": "))
      << update.Message.toStdString();

  Configure("", Q(validator));
  update = Update();
  EXPECT_FALSE(update.Ok);
  EXPECT_TRUE(update.Message.startsWith(prefix + QString::fromStdString(kIndexPath) + ": "))
      << update.Message.toStdString();
  EXPECT_TRUE(mirror->Requests().empty());

  // A certificate for another name.
  testsupport::TDukMirror other(ca.IssueServerCertificate({"mirror.example"}));
  other.Serve(kIndexPath, "DUK_a=1");
  Configure(other.BaseUrl(), Q(validator));
  update = Update();
  EXPECT_FALSE(update.Ok);
  EXPECT_TRUE(update.Message.startsWith(prefix + QString::fromStdString(other.BaseUrl() + kIndexPath) + ": "))
      << update.Message.toStdString();
  EXPECT_TRUE(other.Requests().empty());

  // A redirect to plain HTTP is not followed.
  mirror->Redirect(kIndexPath, plain + "/elsewhere");
  Configure(mirror->BaseUrl(), Q(validator));
  update = Update();
  EXPECT_FALSE(update.Ok);
  EXPECT_TRUE(update.Message.startsWith(prefix)) << update.Message.toStdString();
  EXPECT_EQ(mirror->Requests(), std::vector<std::string>{kIndexPath});
  EXPECT_FALSE(fs::exists(duk / "a.txt"));
}

// ---- the A4200 run ----

TEST_F(DukTest, ASuccessfulRunGivesTheDeclarationUnderItsFinalName) {
  InstallValidator(
      "printf ' ok \\r\\n' > \"$6\"\n"
      "printf '%%PDF A4200' > \"$5.pdf\"\n"
      "printf 'notes' > \"$5.err.txt\"\n"
      "exit 0");
  const fs::path folder = ExportFolder();
  const TRun run = Generate(folder);
  EXPECT_TRUE(run.Ok) << run.Error.toStdString();
  EXPECT_TRUE(run.Error.isEmpty());
  EXPECT_EQ(run.Pdf, Q(folder / "A4200_De_Semnat.p7b.pdf"));
  EXPECT_EQ(ReadFileBytes(folder / "A4200_De_Semnat.p7b.pdf"), "%PDF A4200");
  EXPECT_FALSE(fs::exists(folder / "answer.txt"));
  EXPECT_FALSE(fs::exists(folder / "Perioada_raportare.p7b.pdf"));
  EXPECT_EQ(ReadFileBytes(folder / "Perioada_raportare.p7b.err.txt"), "notes");
  EXPECT_EQ(ReadFileBytes(record / "args"),
            "-jar\n" + (duk / "DUKIntegrator.jar").string() + "\n-p\nA4200\n" +
                (folder / "Perioada_raportare.p7b").string() + "\n" + (folder / "answer.txt").string() + "\n");
  EXPECT_EQ(ReadFileBytes(record / "cwd"), folder.string() + "\n");
}

TEST_F(DukTest, ARefusedDeclarationIsExplainedAndLogged) {
  InstallValidator(
      "printf 'Declaratie invalida\\r\\n' > \"$6\"\n"
      "printf '  rand 3: suma gresita \\n' > \"$5.err.txt\"\n"
      "exit 3");
  const fs::path folder = ExportFolder();
  const TRun run = Generate(folder);
  EXPECT_FALSE(run.Ok);
  EXPECT_TRUE(run.Pdf.isEmpty());
  const QString expected = QStringLiteral(
      "DUKIntegrator nu a generat declarația (cod 3).\r\nDeclaratie invalida\r\nrand 3: suma gresita");
  EXPECT_EQ(run.Error, expected);
  const QString log = QString::fromUtf8(ReadFileBytes(program.path() / "GeneralLog.txt"));
  EXPECT_TRUE(log.contains(" - Declaratia A4200\r\n" + Q(folder) + "\r\n" + expected + "\r\n"))
      << log.toStdString();
}

// The program raises its soft limit of open descriptors at its start; the
// validator starts with the soft limit the program found.
TEST_F(DukTest, TheValidatorStartsWithTheDescriptorLimitTheProgramFound) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit lowered = original;
  lowered.rlim_cur = std::min<rlim_t>(1024, original.rlim_max / 2);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const rlim_t raised = RaiseDescriptorLimit();
  InstallValidator("ulimit -Sn > \"$rec/limit\"\nprintf 'OK' > \"$6\"\nprintf x > \"$5.pdf\"\nexit 0");
  const TRun run = Generate(ExportFolder());
  ::setrlimit(RLIMIT_NOFILE, &original);
  EXPECT_EQ(raised, original.rlim_max);
  EXPECT_EQ(InheritedDescriptorLimit(), lowered.rlim_cur);
  EXPECT_TRUE(run.Ok) << run.Error.toStdString();
  EXPECT_EQ(ReadFileBytes(record / "limit"), std::to_string(lowered.rlim_cur) + "\n");
}

TEST_F(DukTest, RunOutcomesThatAreNotADeclaration) {
  struct TCase {
    const char* What;
    std::string Body;
    QString Error;
  };
  // "Declaraţie respinsă" in the Windows-1250 code page.
  const std::string cp1250 = "Declara\xFEie respins\xE3";
  const std::vector<TCase> cases = {
      {"exit 0 without the PDF", "printf 'OK' > \"$6\"; exit 0",
       "DUKIntegrator nu a generat declarația.\r\nOK"},
      {"no answer", "printf x > \"$5.pdf\"; exit 0", "DUKIntegrator nu a generat declarația."},
      {"an answer in the ANSI code page", "printf '" + cp1250 + "' > \"$6\"; exit 1",
       QStringLiteral("DUKIntegrator nu a generat declarația (cod 1).\r\nDeclaraţie respinsă")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    InstallValidator(c.Body);
    const TRun run = Generate(ExportFolder());
    EXPECT_FALSE(run.Ok);
    EXPECT_TRUE(run.Pdf.isEmpty());
    EXPECT_EQ(run.Error, c.Error);
  }
}

TEST_F(DukTest, TheFilesOfAnEarlierRunAreDeletedFirst) {
  InstallValidator("exit 2");
  const fs::path folder = ExportFolder();
  for (const char* name : {"answer.txt", "Perioada_raportare.p7b.pdf", "Perioada_raportare.p7b.err.txt",
                           "A4200_De_Semnat.p7b.pdf"})
    WriteFileBytes(folder / name, "earlier");
  const TRun run = Generate(folder);
  EXPECT_EQ(run.Error, QStringLiteral("DUKIntegrator nu a generat declarația (cod 2)."));
  EXPECT_EQ(ReadFileBytes(record / "listing"), "Perioada_raportare.p7b\n");
  EXPECT_EQ(Tree(folder), std::set<std::string>{"Perioada_raportare.p7b"});
}

TEST_F(DukTest, AHangingValidatorIsStopped) {
  InstallValidator("exec sleep 60");
  const TRun run = Generate(ExportFolder(), 1000);
  EXPECT_FALSE(run.Ok);
  EXPECT_TRUE(run.Pdf.isEmpty());
  EXPECT_EQ(run.Error, QStringLiteral("DUKIntegrator nu a terminat în 1 s."));
}

TEST_F(DukTest, RunsThatNeverStartTheValidator) {
  // No period summary.
  InstallValidator("exit 0");
  const fs::path empty = root.path() / "empty export";
  fs::create_directories(empty);
  TRun run = Generate(empty);
  EXPECT_FALSE(run.Ok);
  EXPECT_EQ(run.Error, QStringLiteral("Lipsește fișierul Perioada_raportare.p7b din export."));
  EXPECT_FALSE(fs::exists(record / "args"));

  // A Java program that cannot be started.
  fs::permissions(validator, fs::perms::owner_read | fs::perms::owner_write);
  run = Generate(ExportFolder());
  EXPECT_FALSE(run.Ok);
  EXPECT_EQ(run.Error, QStringLiteral("DUKIntegrator nu poate fi pornit (eroare Windows 5)."));
  EXPECT_FALSE(fs::exists(record / "args"));

  // No validator, and an update that fails.
  fs::remove(duk / "DUKIntegrator.jar");
  mirror->Serve(kIndexPath, "", 404);
  run = Generate(ExportFolder());
  EXPECT_FALSE(run.Ok);
  EXPECT_EQ(run.Error, "DUKIntegrator nu este instalat. DUK: versiunile nu pot fi citite de pe server: " +
                           QUrlOf(kIndexPath) + ": HTTP 404");
  EXPECT_FALSE(fs::exists(record / "args"));
}

// A run asked for while an update is under way waits for it: the stand-in
// finds the update's last package already recorded when it starts.
TEST_F(DukTest, ARunWaitsForAnUpdateInProgress) {
  InstallValidator("printf OK > \"$6\"; printf pdf > \"$5.pdf\"; exit 0");
  mirror->Serve(kIndexPath, "DUK_slow=2");
  mirror->Serve(PackagePath("slow"), BuildRar4({{"slow.txt", "slow"}}));
  mirror->Hold(PackagePath("slow"));
  const fs::path folder = ExportFolder();

  TUpdate update;
  std::thread updater([&] { update.Ok = UpdateDUK(update.Message); });
  ASSERT_TRUE(mirror->WaitForRequest(PackagePath("slow")));
  TRun run;
  std::thread generator([&] { run.Ok = GenerateA4200(Q(folder), run.Pdf, run.Error); });
  // Gives the run time to reach the lock; the checks below hold whatever
  // the timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(record / "args"));
  mirror->Release(PackagePath("slow"));
  updater.join();
  generator.join();

  EXPECT_TRUE(update.Ok) << update.Message.toStdString();
  EXPECT_TRUE(run.Ok) << run.Error.toStdString();
  EXPECT_NE(ReadFileBytes(record / "dukini").find("DUK_slow=2"), std::string::npos);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
