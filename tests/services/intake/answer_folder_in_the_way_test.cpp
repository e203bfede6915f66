// A plain file where an answer folder must be ("BonOK", "BonERR",
// "BonANSWER", or the "Raspuns" beside the scan folder): no answer can be
// written, so nothing is taken; the main page and the history name the file
// in the way and the way out that fits (remove or rename it), not rights to
// be granted. Once it is gone, the files are taken by themselves.
#include "app/services/intake/folder_scan_thread.h"

#include "tests/services/intake/scan_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {
namespace VORNAK_UNITY_ID {

using namespace scantest;

class AnswerFolderInTheWayTest : public ScanFixture {
 public:
  void Start() { StartScanner(reports); }
  int HistoryLinesWith(const QString& AText) const {
    int n = 0;
    for (const auto& line : history->Lines) n += line.Text.contains(AText) ? 1 : 0;
    return n;
  }
  std::shared_ptr<TToldReports> reports = std::make_shared<TToldReports>();
};

TEST_F(AnswerFolderInTheWayTest, AFileInAnAnswerFoldersPlaceIsNamedWithTheWayOutToRemoveIt) {
  const std::filesystem::path places[] = {scanDir / "BonOK", scanDir / "BonANSWER", program.path() / "Raspuns"};
  for (const std::filesystem::path& place : places) {
    SCOPED_TRACE(place.string());
    scanner.reset();
    std::filesystem::remove_all(scanDir);
    std::filesystem::remove_all(place);
    std::filesystem::create_directories(scanDir);
    testsupport::WriteFileBytes(place, "nu este un folder");
    history->Lines.clear();
    reports->Told.clear();
    post->Posts.clear();
    Start();
    Drop("a.txt", "S^Paine^100^1\r\n");
    Passes(4);
    EXPECT_TRUE(post->Posts.empty());
    ASSERT_FALSE(reports->Told.empty());
    const TIntakeReport said = reports->Told.back();
    const QString file = Q(place);
    EXPECT_EQ(said.State, TIntakeState::isNotTaking);
    EXPECT_EQ(said.Cause, TIntakeCause::icAnswersNotWritable);
    EXPECT_EQ(said.Waiting, 1);
    EXPECT_TRUE(said.Reason.contains(QStringLiteral("în locul folderului ") + file + QStringLiteral(" se află un fișier")))
        << said.Reason.toStdString();
    EXPECT_TRUE(said.ToDo.startsWith(QStringLiteral("Ștergeți fișierul ") + file + QStringLiteral(" sau redenumiți-l")))
        << said.ToDo.toStdString();
    EXPECT_FALSE(said.ToDo.contains(QStringLiteral("drept"))) << said.ToDo.toStdString();
    // The history says it once, the way out with it.
    EXPECT_EQ(HistoryLinesWith(QStringLiteral("în locul folderului ") + file), 1);
    EXPECT_EQ(HistoryLinesWith(QStringLiteral("Ce este de făcut: Ștergeți fișierul ") + file), 1);

    std::filesystem::remove(place);
    Passes(8);
    EXPECT_EQ(post->Posts.size(), 1u);
    EXPECT_EQ(reports->Told.back(), TIntakeReport());
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
