// The one reading of whether the receipt open on a register is the one the
// program saw open, for every family: the counters and the receipt open as
// the register tells them, and the answer.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/devices/open_receipt_reading.h"

namespace {
namespace VORNAK_UNITY_ID {

using R = TOpenReceiptState::TRead;

// A file of two sales, 5.00 and 2.50.
TReceiptFileFigures TwoSales() {
  TReceiptFileFigures file;
  const TCurrency cent = TCurrency::FromDouble(0.01);
  file.Steps = {{0, TCurrency(), cent}, {1, TCurrency::FromDouble(5.00), cent}, {2, TCurrency::FromDouble(7.50), cent}};
  file.SaleNames = {QStringLiteral("Paine"), QStringLiteral("Lapte")};
  return file;
}

TOpenReceiptState Open(int ASales, double AAmount, int AReceipt = 42, int ADocument = 118, int ALastZ = 7) {
  TOpenReceiptState s;
  s.Read = R::orsRead;
  s.Open = true;
  s.Receipt = AReceipt;
  s.LastZ = ALastZ;
  s.Content = TOpenReceiptRead{ASales, TCurrency::FromDouble(AAmount), {}, ADocument};
  return s;
}

TOpenReceiptState NotRead(R ARead) {
  TOpenReceiptState s;
  s.Read = ARead;
  s.Why = QStringLiteral("no answer");
  return s;
}

TEST(OpenReceiptReading, TheOneSeenOnlyWhereEverythingReadSaysSo) {
  const TFiscalLastReceiptInfo since{41, 117, 7};
  struct Case {
    const char* Name;
    std::optional<TFiscalLastReceiptInfo> Now;  // none: the counters unread
    TOpenReceiptState State;
    bool CountersTell;
    bool VoidsTakeDocument;
    bool Expected;
  };
  const Case cases[] = {
      {"its place, its first sale sent", since, Open(1, 5.00), true, false, true},
      {"its place, just opened", since, Open(0, 0.00), true, false, true},
      {"the counters unread", std::nullopt, Open(1, 5.00), true, false, false},
      {"a receipt closed since", TFiscalLastReceiptInfo{42, 118, 7}, Open(1, 5.00, 43, 119), true, false, false},
      {"a document since", TFiscalLastReceiptInfo{41, 118, 7}, Open(1, 5.00), true, false, false},
      {"a Z since", TFiscalLastReceiptInfo{0, 118, 8}, Open(1, 5.00), true, false, false},
      {"the read unanswered", since, NotRead(R::orsUnread), true, false, false},
      {"the read refused", since, NotRead(R::orsRefused), true, false, false},
      {"the read unanswered, voids taking a number", since, NotRead(R::orsUnread), true, true, false},
      {"the read refused, voids taking a number", since, NotRead(R::orsRefused), true, true, true},
      {"the read refused, voids taking a number, the document counter unknown",
       TFiscalLastReceiptInfo{41, -1, 7}, NotRead(R::orsRefused), true, true, false},
      {"the read refused, voids taking a number, the counters telling nothing", since, NotRead(R::orsRefused),
       false, true, false},
      {"none open", since, TOpenReceiptState{R::orsRead, false, -1, -1, {}, {}}, true, false, false},
      {"another receipt number", since, Open(1, 5.00, 43), true, false, false},
      {"another document", since, Open(1, 5.00, 42, 119), true, false, false},
      {"another Z", since, Open(1, 5.00, 42, 118, 8), true, false, false},
      {"numbers not told", since, Open(1, 5.00, -1, -1, -1), true, false, true},
      {"another amount", since, Open(1, 4.50), true, false, false},
      {"more sales than were sent", since, Open(2, 7.50), true, false, false},
      {"the counters telling nothing, its figures", since, Open(1, 5.00, -1, -1, -1), false, false, true},
      {"the counters telling nothing, other figures", since, Open(1, 4.50, -1, -1, -1), false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TOpenReceiptSeen seen;
    seen.Since = since;
    seen.CountersTell = c.CountersTell;
    seen.File = TwoSales();
    seen.SalesSent = 1;
    int counterReads = 0;
    const TReadCountersFunc readCounters = [&](TFiscalLastReceiptInfo& ANow) {
      ++counterReads;
      TFiscalOperationResult r;
      if (!c.Now) return r;
      ANow = *c.Now;
      r.Success = true;
      return r;
    };
    QString why;
    EXPECT_EQ(OpenReceiptIsTheOneSeen(seen, readCounters, [&] { return c.State; }, c.VoidsTakeDocument, why),
              c.Expected);
    EXPECT_EQ(why.isEmpty(), c.Expected) << why.toStdString();
    EXPECT_EQ(counterReads, c.CountersTell ? 1 : 0);
  }
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
