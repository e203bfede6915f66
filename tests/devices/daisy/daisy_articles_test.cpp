// The Daisy article cache against the register emulator, through the
// device's command function.
#include "tests/devices/daisy/daisy_device_fixture.h"

#include "app/devices/daisy/daisy_articles.h"

namespace daisydevicetest {
namespace {
namespace VORNAK_UNITY_ID {

TEST(DaisyArticleNames, Normalised) {
  struct Case {
    QString name;
    QString normal;
  };
  const Case cases[] = {
      {QStringLiteral("  Apă   minerală\t"), QStringLiteral("APA MINERALA")},
      {QStringLiteral("Țuică\x01\x02Șpriț"), QStringLiteral("TUICA SPRIT")},
      {QStringLiteral("a\r\n\tb"), QStringLiteral("A B")},
      {QStringLiteral(" \t "), QString()},
      // 35 characters whose 30th is a blank: 29 remain.
      {QStringLiteral("abcdefghij abcdefghij abcdefgh kkkkk"), QStringLiteral("ABCDEFGHIJ ABCDEFGHIJ ABCDEFGH")},
      {QStringLiteral("abcdefghij abcdefghij abcdefg hkkkk"), QStringLiteral("ABCDEFGHIJ ABCDEFGHIJ ABCDEFG")},
  };
  for (const Case& c : cases) EXPECT_EQ(TDaisyArticles::NormalizeName(c.name), c.normal) << c.name.toStdString();
  EXPECT_EQ(TDaisyArticles::NormalizeName(QStringLiteral("abcdefghij abcdefghij abcdefg hkkkk")).size(), 29);
}

class DaisyArticlesTest : public DaisyDeviceTest {
 protected:
  void SetUp() override { Connect(); }

  TDaisyArticles& Articles() { return FDevice.Articles(); }

  void Load() {
    QString error;
    ASSERT_TRUE(Articles().Load(error)) << error.toStdString();
    FEmulator.clearLog();
  }

  void AddDepartment(int ANumber, const char* AGroup, const char* AUnit) {
    State([&](DaisyDeviceState& s) {
      DaisyDeviceState::Department d;
      d.name = "D" + std::to_string(ANumber);
      d.group = AGroup;
      d.unit = AUnit;
      s.departments[ANumber] = d;
    });
  }

  void AddArticle(int APlu, const char* AName, int ADepartment) {
    State([&](DaisyDeviceState& s) {
      DaisyDeviceState::Article a;
      a.name = AName;
      a.department = ADepartment;
      s.articles[APlu] = a;
    });
  }
};

TEST_F(DaisyArticlesTest, LoadReadsCapacityUnitsAndArticles) {
  State([](DaisyDeviceState& s) { s.pluCapacity = 5000; });
  AddArticle(3, "Apa minerala", 7);
  AddArticle(7, "Paine", 2);
  QString error;
  ASSERT_TRUE(Articles().Load(error)) << error.toStdString();
  EXPECT_TRUE(Articles().Loaded());
  EXPECT_EQ(Articles().PluCapacity(), 5000);
  EXPECT_EQ(Articles().PluCount(), 2);
  EXPECT_EQ(Articles().MaxPlu(), 7);
  EXPECT_EQ(Articles().Duplicates(), 0);
  EXPECT_GE(Articles().LoadMilliseconds(), 0);
  std::vector<std::string> expected{"128 "};
  for (int n = 1; n <= 10; ++n) expected.push_back("196 R" + std::to_string(n));
  for (const char* step : {"107 F", "107 N", "107 N"}) expected.push_back(step);
  EXPECT_EQ(Sent(), expected);

  // Connecting again forgets it all.
  Connect();
  EXPECT_FALSE(Articles().Loaded());
  EXPECT_EQ(Articles().PluCount(), 0);
  EXPECT_EQ(Articles().MaxPlu(), 0);
}

TEST_F(DaisyArticlesTest, UnitNumbersAndTheirFallbacks) {
  Load();
  struct Case {
    const char* text;
    int unit;
  };
  const Case cases[] = {{"buc", 1}, {"kg.", 2}, {"Kg", 2}, {" l.i.t ", 3}, {"litri", 3}, {"xyzw", 1}, {"", 1}};
  for (const Case& c : cases) EXPECT_EQ(Articles().UnitNumber(QString::fromUtf8(c.text)), c.unit) << c.text;

  // Without "BUC" the last fallback is unit 1; a name read twice keeps its
  // first slot.
  State([](DaisyDeviceState& s) { s.units = {{2, "KG"}, {3, "LIT"}, {4, "kg"}, {5, "buc."}}; });
  Load();
  EXPECT_EQ(Articles().UnitNumber(QStringLiteral("xyzw")), 1);
  EXPECT_EQ(Articles().UnitNumber(QStringLiteral("KG")), 2);
  EXPECT_EQ(Articles().UnitNumber(QStringLiteral("buc.")), 1);  // "BUC." is not "BUC"
}

TEST_F(DaisyArticlesTest, CapacityFallsBackTo30000) {
  FEmulator.setAnswer(128, DaisyReply::Data("0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,x,0"));
  Load();
  EXPECT_EQ(Articles().PluCapacity(), 30000);
  // A refused 128 is no failure.
  FEmulator.setAnswer(128, DaisyReply::WithStatus("", DaisyStatusBytes().invalidCommand()));
  Load();
  EXPECT_EQ(Articles().PluCapacity(), 30000);
  EXPECT_TRUE(Articles().Loaded());
}

TEST_F(DaisyArticlesTest, AFailedUnitReadStopsTheLoad) {
  FEmulator.scriptAnswers(196, {DaisyReply::Data("P,1,BUC\t0"), DaisyReply::Data("F"),
                                DaisyReply::WithStatus("", DaisyStatusBytes().syntaxError())});
  QString error;
  EXPECT_FALSE(Articles().Load(error));
  EXPECT_EQ(error, QStringLiteral("Citire unitate de măsură 3: Eroare de sintaxă în comanda trimisă casei"));
  EXPECT_FALSE(Articles().Loaded());
  EXPECT_EQ(FEmulator.executions(107), 0);
}

TEST_F(DaisyArticlesTest, AFailedArticleReadStopsTheLoad) {
  AddArticle(1, "A", 1);
  FEmulator.addCommandFault(107, DaisyFault::WrongBcc());
  QString error;
  EXPECT_FALSE(Articles().Load(error));
  EXPECT_EQ(error, QStringLiteral("Citire articole (PLU) din casă: Casa de marcat nu răspunde (Raspuns "
                                  "Daisy cu suma de control gresita.)."));
}

// A register that answers the same record for ever is stopped after as
// many records as it can hold, with a clear error; the device stays usable.
TEST_F(DaisyArticlesTest, ARegisterRepeatingARecordIsStoppedAtItsCapacity) {
  AddArticle(3, "Apa", 7);
  AddArticle(7, "Paine", 2);
  State([](DaisyDeviceState& s) {
    s.pluCapacity = 5;
    s.repeatLastArticle = true;
  });
  QString error;
  EXPECT_FALSE(Articles().Load(error));
  EXPECT_EQ(error, QStringLiteral("Citire articole (PLU) din casă: casa a trimis mai mult de 5 "
                                  "articole, cât poate ține; citirea a fost oprită."));
  EXPECT_FALSE(Articles().Loaded());
  EXPECT_EQ(FEmulator.executions(107), 6);
  // The same register behaving again loads.
  State([](DaisyDeviceState& s) { s.repeatLastArticle = false; });
  ASSERT_TRUE(Articles().Load(error)) << error.toStdString();
  EXPECT_EQ(Articles().PluCount(), 2);
}

TEST_F(DaisyArticlesTest, ArticleRecordsThatDoNotFitAreSkipped) {
  FEmulator.scriptAnswers(
      107, {DaisyReply::Data("P,4,A,1.00,0.000,0.00,0,Apa\n0,7"),
            DaisyReply::Data("P,5,A,1.00,0.000,0.00,Fara7Virgule\n0,7"),  // six commas
            DaisyReply::Data("P,6,A,1.00,0.000,0.00,0,Fara LF"),
            DaisyReply::Data("P,x,A,1.00,0.000,0.00,0,PLU nenumeric\n0,7"),
            DaisyReply::Data("P,9,A,1.00,0.000,0.00,0,Departament lipsa\n0"),
            DaisyReply::Data("P,8,A,1.00,0.000,0.00,0,  APĂ \n0,7"),  // the same key as PLU 4
            DaisyReply::Data("P,2,A,1.00,0.000,0.00,0,Nume, cu virgula\n0,3"),
            DaisyReply::Data("F")});
  Load();
  EXPECT_EQ(Articles().PluCount(), 3);
  EXPECT_EQ(Articles().MaxPlu(), 8);
  EXPECT_EQ(Articles().Duplicates(), 1);
  int plu = 0;
  bool programmed = true;
  QString error;
  ASSERT_TRUE(Articles().ResolvePlu(QStringLiteral("apa"), 7, QLatin1Char('A'), plu, programmed, error));
  EXPECT_EQ(plu, 4);  // the first PLU keeps the name
  EXPECT_FALSE(programmed);
  ASSERT_TRUE(Articles().ResolvePlu(QStringLiteral("Nume, cu virgula"), 3, QLatin1Char('A'), plu, programmed, error));
  EXPECT_EQ(plu, 2);
  EXPECT_TRUE(Sent().empty());
}

// ---- departments -------------------------------------------------------------------

TEST_F(DaisyArticlesTest, TheGuessedDepartmentIsReadFirst) {
  AddDepartment(7, "B", "2");
  AddDepartment(5, " ", "1");
  Load();
  int department = 0;
  QString error;
  ASSERT_TRUE(Articles().ResolveDepartment(QLatin1Char('B'), QStringLiteral("kg"), department, error))
      << error.toStdString();
  EXPECT_EQ(department, 7);
  ASSERT_TRUE(Articles().ResolveDepartment(QLatin1Char(' '), QStringLiteral("buc"), department, error))
      << error.toStdString();
  EXPECT_EQ(department, 5);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"131 R7", "131 R5"}));
  // Known now: nothing more is sent.
  ASSERT_TRUE(Articles().ResolveDepartment(QLatin1Char('B'), QStringLiteral("KG."), department, error));
  EXPECT_EQ(department, 7);
  EXPECT_EQ(Sent().size(), 2u);
  EXPECT_FALSE(Articles().AllDepartmentsRead());
}

TEST_F(DaisyArticlesTest, AMissedGuessReadsAllDepartmentsOnce) {
  AddDepartment(7, "BB", "2");  // two characters: not a department
  AddDepartment(12, "B", "2");
  AddDepartment(30, "B", "2");  // the lowest number wins
  AddDepartment(40, "E", "1");
  Load();
  int department = 0;
  QString error;
  ASSERT_TRUE(Articles().ResolveDepartment(QLatin1Char('B'), QStringLiteral("kg"), department, error))
      << error.toStdString();
  EXPECT_EQ(department, 12);
  std::vector<std::string> expected{"131 R7"};
  for (int n = 1; n <= 99; ++n) expected.push_back("131 R" + std::to_string(n));
  EXPECT_EQ(Sent(), expected);
  EXPECT_TRUE(Articles().AllDepartmentsRead());

  // A group outside "ABCD " makes no guess; everything was read already.
  FEmulator.clearLog();
  ASSERT_TRUE(Articles().ResolveDepartment(QLatin1Char('E'), QStringLiteral("buc"), department, error));
  EXPECT_EQ(department, 40);
  // A miss now reads nothing again.
  EXPECT_FALSE(Articles().ResolveDepartment(QLatin1Char(' '), QStringLiteral("Buc"), department, error));
  EXPECT_EQ(error, QStringLiteral("Casa de marcat nu are departament pentru cota scutit și unitatea de "
                                  "măsură Buc (casa nu este configurată pentru Vornak)."));
  EXPECT_EQ(department, 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(DaisyArticlesTest, AGroupOutsideTheFourLettersReadsAllWithoutAGuess) {
  Load();
  int department = 0;
  QString error;
  EXPECT_FALSE(Articles().ResolveDepartment(QLatin1Char('E'), QStringLiteral("kg"), department, error));
  EXPECT_EQ(error, QStringLiteral("Casa de marcat nu are departament pentru cota E și unitatea de măsură "
                                  "kg (casa nu este configurată pentru Vornak)."));
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 99u);
  EXPECT_EQ(sent.front(), "131 R1");
  EXPECT_EQ(sent.back(), "131 R99");
}

TEST_F(DaisyArticlesTest, AFailedDepartmentReadEndsTheResolution) {
  Load();
  FEmulator.setAnswer(131, DaisyReply::WithStatus("", DaisyStatusBytes().syntaxError()));
  int department = 0;
  QString error;
  EXPECT_FALSE(Articles().ResolveDepartment(QLatin1Char('A'), QStringLiteral("buc"), department, error));
  EXPECT_EQ(error, QStringLiteral("Citire departament 1: Eroare de sintaxă în comanda trimisă casei"));
  EXPECT_EQ(Sent(), std::vector<std::string>{"131 R1"});
  EXPECT_FALSE(Articles().AllDepartmentsRead());
}

// ---- articles ----------------------------------------------------------------------

TEST_F(DaisyArticlesTest, AKnownNameSendsNothing) {
  AddArticle(3, "APA MINERALA", 7);
  Load();
  int plu = 0;
  bool programmed = true;
  QString error;
  ASSERT_TRUE(Articles().ResolvePlu(QStringLiteral(" Apă  minerală"), 7, QLatin1Char('B'), plu, programmed, error));
  EXPECT_EQ(plu, 3);
  EXPECT_FALSE(programmed);
  EXPECT_TRUE(FEmulator.log().empty());
}

TEST_F(DaisyArticlesTest, ANewNameIsProgrammedAsTheNextPlu) {
  AddArticle(7, "PAINE", 2);
  AddArticle(3, "APA MINERALA", 6);  // another department
  Load();
  int plu = 0;
  bool programmed = false;
  QString error;
  ASSERT_TRUE(Articles().ResolvePlu(QStringLiteral("Apa minerala"), 7, QLatin1Char('B'), plu, programmed, error))
      << error.toStdString();
  EXPECT_EQ(plu, 8);
  EXPECT_TRUE(programmed);
  EXPECT_EQ(Sent(), std::vector<std::string>{"107 PB8,1.00,APA MINERALA\n,7"});
  EXPECT_EQ(Articles().MaxPlu(), 8);
  EXPECT_EQ(Articles().PluCount(), 3);
  FEmulator.withDevice([](DaisyDevice& d) {
    const auto& article = d.state().articles.at(8);
    EXPECT_EQ(article.name, "APA MINERALA");
    EXPECT_EQ(article.group, "B");
    EXPECT_EQ(article.department, 7);
  });
  // Known from now on.
  FEmulator.clearLog();
  ASSERT_TRUE(Articles().ResolvePlu(QStringLiteral("APA MINERALA"), 7, QLatin1Char('B'), plu, programmed, error));
  EXPECT_EQ(plu, 8);
  EXPECT_FALSE(programmed);
  EXPECT_TRUE(FEmulator.log().empty());
}

TEST_F(DaisyArticlesTest, AFullArticleMemoryRefuses) {
  State([](DaisyDeviceState& s) { s.pluCapacity = 7; });
  AddArticle(7, "PAINE", 2);
  Load();
  int plu = 0;
  bool programmed = false;
  QString error;
  EXPECT_FALSE(Articles().ResolvePlu(QStringLiteral("Lapte"), 2, QLatin1Char('A'), plu, programmed, error));
  EXPECT_EQ(error, QStringLiteral("Memoria de articole a casei este plină (7 PLU-uri)."));
  EXPECT_EQ(plu, 0);
  EXPECT_TRUE(FEmulator.log().empty());
}

TEST_F(DaisyArticlesTest, ARefusedProgrammingAndAFailedCommand) {
  AddArticle(7, "PAINE", 2);
  Load();
  State([](DaisyDeviceState& s) { s.refusePluProgramming = true; });
  int plu = 0;
  bool programmed = false;
  QString error;
  EXPECT_FALSE(Articles().ResolvePlu(QStringLiteral("Lapte"), 2, QLatin1Char(' '), plu, programmed, error));
  EXPECT_EQ(error, QStringLiteral("Casa a refuzat programarea articolului \"LAPTE\" ca PLU 8 (răspuns \"F\")."));
  EXPECT_EQ(Sent(), std::vector<std::string>{"107 P 8,1.00,LAPTE\n,2"});
  // The register may know articles the cache does not: read them again.
  EXPECT_FALSE(Articles().Loaded());
  EXPECT_EQ(Articles().MaxPlu(), 0);

  State([](DaisyDeviceState& s) { s.refusePluProgramming = false; });
  Load();
  EXPECT_EQ(Articles().MaxPlu(), 7);
  FEmulator.setAnswer(107, DaisyReply::WithStatus("", DaisyStatusBytes().paperEnd().syntaxError()));
  EXPECT_FALSE(Articles().ResolvePlu(QStringLiteral("Lapte"), 2, QLatin1Char('A'), plu, programmed, error));
  EXPECT_EQ(error, QStringLiteral("Programare articol \"LAPTE\": Lipsa hartie. Înlocuiți rola și apăsați "
                                  "tasta C pe casă."));
  EXPECT_FALSE(Articles().Loaded());

  EXPECT_FALSE(Articles().ResolvePlu(QStringLiteral(" \t"), 2, QLatin1Char('A'), plu, programmed, error));
  EXPECT_EQ(error, QStringLiteral("Denumirea articolului este goală."));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
}  // namespace daisydevicetest
