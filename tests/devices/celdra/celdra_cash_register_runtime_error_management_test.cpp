#include "app/devices/celdra/celdra_cash_register_runtime_error_management.h"

#include <gtest/gtest.h>

#include "tests/foundation/qt_gtest_print.h"

namespace {
namespace VORNAK_UNITY_ID {

const QString kPaperTitle = QStringLiteral("Lipsă hârtie");
const QString kLinkTitle = QStringLiteral("Eroare fizică de comunicare, casă închisă sau deconectată");
const QString kModeTitle = QStringLiteral("Eroare de comunicare, casa este in REG OPER?");
const QString kZTitle = QStringLiteral("Raport Z necesar");

TEST(CashRegisterErrorCatalogue, BuiltInEntriesInOrder) {
  TCashRegisterErrorCatalogue catalogue;
  const auto entries = catalogue.Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0]->ErrorTitle, kPaperTitle);
  EXPECT_EQ(entries[0]->ErrorDescription,
            QStringLiteral("Casa de marcat nu mai are hârtie, înlocuiți rola și apăsați tasta CL"));
  EXPECT_EQ(entries[1]->ErrorTitle, kLinkTitle);
  EXPECT_EQ(entries[1]->ErrorDescription,
            QStringLiteral("Verificați dacă casa de marcat este pornită și dacă este conectată la PC"));
  EXPECT_EQ(entries[2]->ErrorTitle, kModeTitle);
  EXPECT_EQ(entries[2]->ErrorDescription, QStringLiteral("Casa de marcat trebuie sa fie in mod REG OPER."));
  EXPECT_EQ(entries[3]->ErrorTitle, kZTitle);
  EXPECT_EQ(entries[3]->ErrorDescription,
            QStringLiteral("Blocare 24 de ore de la prima vanzare pe Z curent\r\n    (Trebuie listat raportul Z)"));
}

struct MatchCase {
  const char* message;
  const char* title;  // null: no match
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << '"' << c.message << '"'; }

class CatalogueMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(CatalogueMatch, FirstMatchingEntryWins) {
  const MatchCase& c = GetParam();
  const auto match = CashRegisterErrors().FindMatch(QString::fromUtf8(c.message));
  if (!c.title) {
    EXPECT_EQ(match, nullptr);
  } else {
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->ErrorTitle, QString::fromUtf8(c.title));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, CatalogueMatch,
    testing::Values(
        MatchCase{"Casa de marcat nu mai are hartie!", "Lipsă hârtie"},
        MatchCase{"OUT OF PAPER", "Lipsă hârtie"},
        MatchCase{"Verificati daca casa este pornita!",
                  "Eroare fizică de comunicare, casă închisă sau deconectată"},
        MatchCase{"Casa nu e in REG OPER sau cablul e scos",
                  "Eroare fizică de comunicare, casă închisă sau deconectată"},
        MatchCase{"Error reading ping result", "Eroare de comunicare, casa este in REG OPER?"},
        MatchCase{"reg oper", "Eroare de comunicare, casa este in REG OPER?"},
        MatchCase{"Device status: Blocking after 24 hours", "Raport Z necesar"},
        MatchCase{"hartie si cablul", "Lipsă hârtie"},
        MatchCase{"", nullptr},
        MatchCase{"Succes", nullptr}));

TEST(CashRegisterErrorCatalogue, DuplicateTitleInOtherCaseIsRefused) {
  TCashRegisterErrorCatalogue catalogue;
  auto entry = std::make_unique<TCashRegisterError>(QStringList{QStringLiteral("zzz")},
                                                    QStringLiteral("RAPORT z NECESAR"),
                                                    QStringLiteral("other"));
  EXPECT_FALSE(catalogue.Register(std::move(entry)));
  EXPECT_EQ(catalogue.Entries().size(), 4u);
  EXPECT_EQ(catalogue.FindMatch(QStringLiteral("zzz")), nullptr);
}

TEST(CashRegisterErrorCatalogue, NewEntryGoesLastAndLosesToEarlierOnes) {
  TCashRegisterErrorCatalogue catalogue;
  EXPECT_FALSE(catalogue.Register(nullptr));
  EXPECT_TRUE(catalogue.Register(std::make_unique<TCashRegisterError>(
      QStringList{QStringLiteral("sertar"), QStringLiteral("hartie")}, QStringLiteral("Sertar"),
      QStringLiteral("Inchideti sertarul"))));
  ASSERT_EQ(catalogue.Entries().size(), 5u);
  EXPECT_EQ(catalogue.FindMatch(QStringLiteral("SERTAR deschis"))->ErrorTitle,
            QStringLiteral("Sertar"));
  EXPECT_EQ(catalogue.FindMatch(QStringLiteral("hartie"))->ErrorTitle, kPaperTitle);
}

TEST(CashRegisterError, EntryWithoutKeywordsMatchesNothing) {
  TCashRegisterError entry;
  EXPECT_FALSE(entry.Matches(QStringLiteral("anything")));
  EXPECT_FALSE(entry.Matches(QString()));
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
