// The program's own files are never receipts: a scan folder that is the
// program's folder (or "Istoric" or "BonuriPreluate" in it), however it is
// spelt, is refused with its reason before anything is made in it; and a
// scan that meets the program's own files anyway (its folder turned into a
// link to the program's since the start) leaves them where they are.
#include "app/services/intake/program_own_files.h"

#include "app/foundation/u_settings.h"
#include "app/services/intake/folder_scan_thread.h"
#include "tests/services/intake/scan_fixture.h"
#include "tests/support/own_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
namespace VORNAK_UNITY_ID {

namespace fs = std::filesystem;
using namespace scantest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

QString ProgramFolderRefusal(const fs::path& AShown) {
  return QStringLiteral(
             "Folderul de scanat nu poate fi folderul programului (%1): acolo sunt fișierele "
             "programului (bonuri_trimise.txt, jurnalele, VornakLog.db, settings.ini), care ar fi "
             "luate drept bonuri. Alegeți alt folder.")
      .arg(Q(AShown));
}

QString CopiesFolderRefusal(const char* AOwn, const fs::path& AShown) {
  return QStringLiteral(
             "Folderul de scanat nu poate fi folderul \"%1\" al programului (%2): programul pune "
             "acolo copii ale bonurilor, care ar fi luate drept bonuri noi. Alegeți alt folder.")
      .arg(QString::fromLatin1(AOwn), Q(AShown));
}

QString AnswersFolderRefusal(const fs::path& AShown) {
  return QStringLiteral(
             "Folderul de scanat nu poate fi un folder \"Raspuns\" (%1): programul scrie acolo "
             "răspunsurile bonurilor pentru programul de vânzare, care s-ar pierde sau ar fi luate "
             "drept bonuri. Alegeți alt folder de scanat și setați programul de vânzare să scrie "
             "bonurile acolo.")
      .arg(Q(AShown));
}

QString TakenFolderRefusal(const char* AName, const fs::path& AShown) {
  return QStringLiteral(
             "Folderul de scanat nu poate fi un folder \"%1\" (%2): programul mută acolo bonurile "
             "preluate și răspunsurile lor, iar bonurile ar fi trimise din nou la casa de marcat. "
             "Alegeți alt folder.")
      .arg(QString::fromLatin1(AName), Q(AShown));
}

// A path through a link as the refusal names it: with the folder it leads
// to.
fs::path Leads(const fs::path& APath, const fs::path& ATarget) {
  return fs::path(APath.string() + ", care duce la " + fs::canonical(ATarget).string());
}

// A scan folder as given, and the refusal it gets (empty: none).
struct TRefusalCase {
  QString Folder;
  QString Refusal;
};

class ProgramOwnFilesTest : public ScanFixture {
 protected:
  void SetUp() override {
    ScanFixture::SetUp();
    fs::create_directories(scanDir);
    fs::create_directory_symlink(program.path(), elsewhere.path() / "link");
  }
  fs::path Link() const { return elsewhere.path() / "link"; }

  testsupport::TempDir elsewhere;
};

TEST_F(ProgramOwnFilesTest, AScanFolderThatIsTheProgramsOwnIsRefusedHoweverItIsSpelt) {
  const fs::path prog = program.path();
  fs::create_directories(scanDir / "BonOK");
  fs::create_directory_symlink(scanDir / "BonOK", elsewhere.path() / "ok-link");
  for (const char* taken : {"BonERR", "BonANSWER"}) fs::create_directories(scanDir / taken);
  fs::create_directory_symlink(scanDir / "BonERR", elsewhere.path() / "err-link");
  fs::create_directory_symlink(scanDir / "BonANSWER", elsewhere.path() / "answer-link");
  fs::create_directories(prog / "Raspuns");
  fs::create_directory_symlink(prog / "Raspuns", elsewhere.path() / "answers-link");
  fs::create_directories(elsewhere.path() / "Vanzari");
  fs::create_directory_symlink(elsewhere.path() / "Vanzari", elsewhere.path() / "Raspuns");
  fs::create_directories(elsewhere.path() / "Raspunsuri");
  const TRefusalCase rows[] = {
      {Q(prog), ProgramFolderRefusal(prog)},
      {Q(prog) + "/.", ProgramFolderRefusal(prog)},
      {Q(prog) + "/./", ProgramFolderRefusal(prog)},
      {Q(prog) + "/Bonuri/..", ProgramFolderRefusal(prog)},
      {".", ProgramFolderRefusal(prog)},
      {"./", ProgramFolderRefusal(prog)},
      {"Bonuri/..", ProgramFolderRefusal(prog)},
      {Q(Link()), ProgramFolderRefusal(Leads(Link(), prog))},
      {Q(Link()) + "/.", ProgramFolderRefusal(Leads(Link(), prog))},
      // Where the program puts copies of the receipts it takes, made or not.
      {"Istoric", CopiesFolderRefusal("Istoric", prog / "Istoric")},
      {Q(prog / "BonuriPreluate"), CopiesFolderRefusal("BonuriPreluate", prog / "BonuriPreluate")},
      {Q(Link() / "Istoric"), CopiesFolderRefusal("Istoric", Link() / "Istoric")},
      // Where a scan puts the receipts it has taken, and their answers: of
      // this scan folder or of any other, however spelt.
      {Q(scanDir / "BonOK"), TakenFolderRefusal("BonOK", scanDir / "BonOK")},
      {"Bonuri/BonERR/", TakenFolderRefusal("BonERR", prog / "Bonuri" / "BonERR")},
      {Q(elsewhere.path() / "BonANSWER"), TakenFolderRefusal("BonANSWER", elsewhere.path() / "BonANSWER")},
      {Q(elsewhere.path() / "bonok"), TakenFolderRefusal("BonOK", elsewhere.path() / "bonok")},
      {Q(elsewhere.path() / "ok-link"), TakenFolderRefusal("BonOK", Leads(elsewhere.path() / "ok-link", scanDir / "BonOK"))},
      // Where the answers for the sales program are written: the
      // program's, any folder named so (it is the one beside itself), one
      // that the folder beside the scan folder named so leads to, however
      // spelt.
      {"Raspuns", AnswersFolderRefusal(prog / "Raspuns")},
      {Q(prog / "Raspuns") + "/", AnswersFolderRefusal(prog / "Raspuns")},
      {Q(elsewhere.path() / "raspuns"), AnswersFolderRefusal(elsewhere.path() / "raspuns")},
      {Q(elsewhere.path() / "answers-link"),
       AnswersFolderRefusal(Leads(elsewhere.path() / "answers-link", prog / "Raspuns"))},
      {Q(elsewhere.path() / "Vanzari"), AnswersFolderRefusal(elsewhere.path() / "Vanzari")},
      // The scan folder's own, through links under other names.
      {Q(elsewhere.path() / "err-link"),
       TakenFolderRefusal("BonERR", Leads(elsewhere.path() / "err-link", scanDir / "BonERR"))},
      {Q(elsewhere.path() / "answer-link"),
       TakenFolderRefusal("BonANSWER", Leads(elsewhere.path() / "answer-link", scanDir / "BonANSWER"))},
      // Folders of its own that hold none of its files.
      {"Bonuri", ""},
      {Q(elsewhere.path() / "Raspunsuri"), ""},
      {Q(scanDir), ""},
      {Q(elsewhere.path()), ""},
      {Q(prog / "Mail"), ""},
      {Q(elsewhere.path() / "BonOK-vechi"), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Folder.toStdString());
    EXPECT_EQ(ScanFolderRefusal(row.Folder), row.Refusal);
  }
  // "Istoric" made: the same through the link, now named with where it
  // leads.
  fs::create_directories(prog / "Istoric");
  EXPECT_EQ(ScanFolderRefusal(Q(Link() / "Istoric")),
            CopiesFolderRefusal("Istoric", Leads(Link() / "Istoric", prog / "Istoric")));
}

// The FiscalNet answers folder of the settings, under whatever name.
TEST_F(ProgramOwnFilesTest, TheFiscalNetAnswersFolderIsRefused) {
  const fs::path fiscalNet = elsewhere.path() / "fiscalnet";
  fs::create_directories(fiscalNet);
  fs::create_directory_symlink(fiscalNet, elsewhere.path() / "fn-link");
  EXPECT_TRUE(testsupport::RunInOwnProcess([&] {
    // The store may have been made in an earlier test's folder.
    LoadSettings(Q(program.path() / "settings.ini"));
    EXPECT_EQ(ScanFolderRefusal(Q(fiscalNet)), QString());
    SetSetting(QStringLiteral("FiscalNetRaspunsFolder"), Q(fiscalNet));
    EXPECT_EQ(ScanFolderRefusal(Q(fiscalNet)), AnswersFolderRefusal(fiscalNet));
    EXPECT_EQ(ScanFolderRefusal(Q(elsewhere.path() / "fn-link")),
              AnswersFolderRefusal(Leads(elsewhere.path() / "fn-link", fiscalNet)));
  }));
}

TEST_F(ProgramOwnFilesTest, TheScanThreadIsNotMadeOnTheProgramsFolder) {
  const fs::path prog = program.path();
  const TRefusalCase rows[] = {
      {Q(prog), ProgramFolderRefusal(prog)},
      {".", ProgramFolderRefusal(prog)},
      {Q(Link()) + "/./", ProgramFolderRefusal(Leads(Link(), prog))},
      {"Istoric", CopiesFolderRefusal("Istoric", prog / "Istoric")},
      {"Bonuri/BonOK", TakenFolderRefusal("BonOK", prog / "Bonuri" / "BonOK")},
      {"Raspuns", AnswersFolderRefusal(prog / "Raspuns")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Folder.toStdString());
    try {
      TFolderScanThread thread(&lock, device, 500, row.Folder, history,
                               TFolderScanServices{post, toasts, nullptr, waits});
      ADD_FAILURE() << "made";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(QString::fromUtf8(e.what()), row.Refusal);
    }
  }
  // Nothing was made in it.
  EXPECT_EQ(post->EnsureCalls, 0);
  EXPECT_FALSE(fs::exists(prog / "BonOK"));
  EXPECT_FALSE(fs::exists(prog / "Istoric"));
  EXPECT_TRUE(device->Prints.empty());
}

TEST_F(ProgramOwnFilesTest, TheProgramsOwnFilesAreToldByNameAndFolder) {
  const fs::path prog = program.path();
  const struct {
    fs::path File;
    bool Own;
  } rows[] = {
      {prog / "bonuri_trimise.txt", true},
      {prog / "bonuri_trimise.txt.tmp", true},
      {prog / "GeneralLog.txt", true},
      {prog / "EmailLog.txt", true},
      {prog / "OnlineVornak.txt", true},
      {prog / "POSBancar.txt", true},
      {prog / "VornakLog.db", true},
      {prog / "VornakLog.db-wal", true},
      {prog / "settings.ini", true},
      // The files whose presence sets how the program works: the Datecs
      // payment mappings and the online service's test mode.
      {prog / "mapare.txt", true},
      {prog / "mapare49.txt", true},
      {prog / "online_testing.txt", true},
      {prog / "Bonuri" / ".." / "GeneralLog.txt", true},
      {Link() / "bonuri_trimise.txt", true},
      // Another name in the program's folder, the same names elsewhere.
      {prog / "bon.txt", false},
      {scanDir / "bonuri_trimise.txt", false},
      {scanDir / "GeneralLog.txt", false},
      {elsewhere.path() / "settings.ini", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.File.string());
    EXPECT_EQ(IsProgramOwnFile(Q(row.File)), row.Own);
  }
}

// The scan folder replaced by a link to the program's folder while the scan
// runs: the journal, the log and the files that set how the program works,
// which the masks match, stay untouched.
TEST_F(ProgramOwnFilesTest, AScanThatMeetsTheProgramsOwnFilesLeavesThemWhereTheyAre) {
  StartScanner();
  Drop("r.txt", "S^Paine^100^1000^buc^1^1\r\n");
  Passes(1);
  ASSERT_EQ(device->Prints.size(), 1u);
  ASSERT_TRUE(fs::exists(journalFile));
  WriteFileBytes(program.path() / "GeneralLog.txt", "2026-03-05 07:08:09.012 info general: pornit\r\n");
  for (const char* marker : {"mapare.txt", "mapare49.txt", "online_testing.txt"})
    WriteFileBytes(program.path() / marker, "");
  const std::string journal = ReadFileBytes(journalFile);

  fs::rename(scanDir, program.path() / "Bonuri.vechi");
  fs::create_directory_symlink(program.path(), scanDir);
  Passes(4);

  EXPECT_EQ(device->Prints.size(), 1u);
  EXPECT_EQ(post->Posts.size(), 1u);
  EXPECT_TRUE(post->Refused.empty());
  EXPECT_EQ(ReadFileBytes(journalFile), journal);
  for (const char* marker : {"mapare.txt", "mapare49.txt", "online_testing.txt"})
    EXPECT_TRUE(fs::exists(program.path() / marker)) << marker;
  EXPECT_FALSE(fs::exists(program.path() / "BonERR"));
  EXPECT_EQ(ReadFileBytes(program.path() / "GeneralLog.txt").rfind("2026-03-05 07:08:09.012 info general: pornit\r\n", 0),
            0u);
  const QString said =
      QStringLiteral(
          "Folderul de scanat %1 duce acum la folderul programului (%2): nu se preia niciun fișier "
          "din el până când duce din nou la alt folder.")
          .arg(Q(scanDir), Q(fs::canonical(program.path())));
  EXPECT_EQ(history->Count(said), 1);
  ASSERT_EQ(toasts->Toasts.size(), 1u);
  EXPECT_EQ(toasts->Toasts[0].Text, said);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
