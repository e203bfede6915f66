#include "app/devices/datecs/datecs_status.h"

#include <gtest/gtest.h>

#include "tests/devices/datecs/datecs_test_bytes.h"

namespace {
namespace VORNAK_UNITY_ID {

using datecstest::Bytes;

struct FlagBit {
  const char* name;
  int byte;
  int bit;
  bool TDatecsStatus::*flag;
};

// The status layout, as the device documents it.
const FlagBit kFlags[] = {
    {"CoverIsOpened", 0, 6, &TDatecsStatus::CoverIsOpened},
    {"GeneralError", 0, 5, &TDatecsStatus::GeneralError},
    {"PrintingMechanismError", 0, 4, &TDatecsStatus::PrintingMechanismError},
    {"NoClientDisplayConnected", 0, 3, &TDatecsStatus::NoClientDisplayConnected},
    {"RealTimeClockNotSynchronized", 0, 2, &TDatecsStatus::RealTimeClockNotSynchronized},
    {"CommandCodeInvalid", 0, 1, &TDatecsStatus::CommandCodeInvalid},
    {"SyntaxError", 0, 0, &TDatecsStatus::SyntaxError},
    {"MoreThan24HoursAfterDayOpening", 1, 2, &TDatecsStatus::MoreThan24HoursAfterDayOpening},
    {"CommandNotPermitted", 1, 1, &TDatecsStatus::CommandNotPermitted},
    {"OverflowDuringCommandExecution", 1, 0, &TDatecsStatus::OverflowDuringCommandExecution},
    {"NonFiscalReceiptOpened", 2, 5, &TDatecsStatus::NonFiscalReceiptOpened},
    {"EJournalNearlyFull", 2, 4, &TDatecsStatus::EJournalNearlyFull},
    {"FiscalReceiptOpened", 2, 3, &TDatecsStatus::FiscalReceiptOpened},
    {"EJournalFull", 2, 2, &TDatecsStatus::EJournalFull},
    {"NearPaperEnd", 2, 1, &TDatecsStatus::NearPaperEnd},
    {"EndOfPaper", 2, 0, &TDatecsStatus::EndOfPaper},
    {"FiscalMemoryNotFoundOrDamaged", 4, 6, &TDatecsStatus::FiscalMemoryNotFoundOrDamaged},
    {"GeneralFiscalMemoryError", 4, 5, &TDatecsStatus::GeneralFiscalMemoryError},
    {"FiscalMemoryFull", 4, 4, &TDatecsStatus::FiscalMemoryFull},
    {"LessThan60FiscalReportsSpace", 4, 3, &TDatecsStatus::LessThan60FiscalReportsSpace},
    {"SerialNumberAndFMSet", 4, 2, &TDatecsStatus::SerialNumberAndFMSet},
    {"TaxNumberSet", 4, 1, &TDatecsStatus::TaxNumberSet},
    {"Fiscalized", 5, 3, &TDatecsStatus::Fiscalized},
    {"FMFormatted", 5, 1, &TDatecsStatus::FMFormatted},
};

TEST(ParseDatecsStatus, EachBitSetsItsOwnFlagOrNone) {
  for (int byte = 0; byte < 8; ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      SCOPED_TRACE(testing::Message() << "byte " << byte << " bit " << bit);
      QByteArray raw(8, '\0');
      raw[byte] = static_cast<char>(1 << bit);
      const TDatecsStatus s = ParseDatecsStatus(raw);
      EXPECT_EQ(s.RawStatus, raw);
      for (const FlagBit& f : kFlags)
        EXPECT_EQ(s.*f.flag, f.byte == byte && f.bit == bit) << f.name;
    }
  }
}

TEST(ParseDatecsStatus, AllBitsSetEveryFlag) {
  const TDatecsStatus s = ParseDatecsStatus(QByteArray(8, '\xFF'));
  for (const FlagBit& f : kFlags) EXPECT_TRUE(s.*f.flag) << f.name;
}

TEST(DatecsStatus, CoverOpenAlone) {
  const TDatecsStatus s = ParseDatecsStatus(Bytes({0x40, 0, 0, 0, 0, 0, 0, 0}));
  for (const FlagBit& f : kFlags) EXPECT_EQ(s.*f.flag, f.flag == &TDatecsStatus::CoverIsOpened) << f.name;
  EXPECT_EQ(s.FirstGeneralError(), QStringLiteral("Capacul este deschis"));
  const TFiscalStatus fs = s.ToFiscalStatus(true);
  EXPECT_TRUE(fs.IsConnected);
  EXPECT_TRUE(fs.PaperOk);
  EXPECT_EQ(fs.LastError, QStringLiteral("Capacul este deschis"));
}

TEST(DatecsStatus, EndOfPaperOnAFiscalisedDevice) {
  const TDatecsStatus s = ParseDatecsStatus(Bytes({0, 0, 0x01, 0, 0, 0x08, 0, 0}));
  EXPECT_TRUE(s.EndOfPaper);
  EXPECT_TRUE(s.Fiscalized);
  const TFiscalStatus fs = s.ToFiscalStatus(false);
  EXPECT_FALSE(fs.IsConnected);
  EXPECT_FALSE(fs.PaperOk);
  EXPECT_TRUE(fs.Fiscalized);
  EXPECT_FALSE(fs.HasFiscalReceiptOpen);
  EXPECT_EQ(fs.LastError, QStringLiteral("Lipsa hartie. Inlocuiti rola si apasati tasta C"));
}

TEST(DatecsStatus, ShortStatusReadsMissingBytesAsClear) {
  const TDatecsStatus s = ParseDatecsStatus(Bytes({0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(s.CoverIsOpened);
  EXPECT_TRUE(s.EndOfPaper);
  EXPECT_FALSE(s.FiscalMemoryNotFoundOrDamaged);
  EXPECT_FALSE(s.TaxNumberSet);
  EXPECT_FALSE(s.Fiscalized);
  EXPECT_FALSE(s.FMFormatted);
  EXPECT_FALSE(ParseDatecsStatus(QByteArray()).CoverIsOpened);
}

TEST(DatecsStatus, ReceiptFlagsAndNearPaperEnd) {
  const TFiscalStatus fs = ParseDatecsStatus(Bytes({0, 0, 0x2A, 0, 0, 0, 0, 0})).ToFiscalStatus(true);
  EXPECT_TRUE(fs.HasFiscalReceiptOpen);
  EXPECT_TRUE(fs.HasNonFiscalReceiptOpen);
  EXPECT_TRUE(fs.PaperOk);  // near its end is still paper
  EXPECT_FALSE(fs.Fiscalized);
  EXPECT_TRUE(fs.LastError.isEmpty());
}

// FirstGeneralError: the flags in their order, each with its text.
struct GeneralErrorCase {
  int byte;
  int bit;
  QString text;
};

const GeneralErrorCase kGeneralErrors[] = {
    {0, 6, QStringLiteral("Capacul este deschis")},
    {0, 4, QStringLiteral("Eroare mecanism printare")},
    {0, 3, QStringLiteral("Afisaj client deconectat")},
    {0, 2, QStringLiteral("Ceas real-time nu este sincronizat")},
    {2, 0, QStringLiteral("Lipsa hartie. Inlocuiti rola si apasati tasta C")},
    {0, 5, QStringLiteral("Eroare generala")},
    {1, 2, QStringLiteral("Blocare 24 de ore de la prima vanzare pe Z curent\r\n    (Trebuie listat raportul Z)")},
};

TEST(DatecsStatus, FirstGeneralErrorTakesTheEarliestInItsOrder) {
  const std::size_t n = std::size(kGeneralErrors);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j) {
      QByteArray raw(8, '\0');
      raw[kGeneralErrors[i].byte] = static_cast<char>(raw[kGeneralErrors[i].byte] | (1 << kGeneralErrors[i].bit));
      raw[kGeneralErrors[j].byte] = static_cast<char>(raw[kGeneralErrors[j].byte] | (1 << kGeneralErrors[j].bit));
      EXPECT_EQ(ParseDatecsStatus(raw).FirstGeneralError(), kGeneralErrors[i].text) << i << " with " << j;
    }
  }
  // Flags outside the list give no text.
  EXPECT_TRUE(ParseDatecsStatus(Bytes({0x03, 0x03, 0x3E, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})).FirstGeneralError().isEmpty());
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
