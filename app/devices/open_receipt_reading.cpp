#include "app/devices/open_receipt_reading.h"

bool OpenReceiptIsTheOneSeen(const TOpenReceiptSeen& ASeen, const TReadCountersFunc& ARead,
                             const TReadOpenReceiptFunc& AReadOpen, bool AVoidsTakeDocument, QString& AWhy) {
  AWhy.clear();
  const TFiscalLastReceiptInfo& since = ASeen.Since;
  // A receipt closed, a Z report or any other document since: the receipt
  // open now was opened after it.
  TFiscalLastReceiptInfo now;
  if (ASeen.CountersTell && !CountersStillAt(ARead, since, now, AWhy)) return false;
  const TOpenReceiptState open = AReadOpen ? AReadOpen() : TOpenReceiptState();
  switch (open.Read) {
    case TOpenReceiptState::TRead::orsRead:
      break;
    case TOpenReceiptState::TRead::orsRefused:
      // Where every void takes a document number, counters that tell every
      // document and have not moved leave the receipt open the one seen.
      // Elsewhere a void of it and another receipt opened leave the same
      // counters.
      if (AVoidsTakeDocument && ASeen.CountersTell && now.TotalDocumentCounter >= 0 &&
          since.TotalDocumentCounter >= 0)
        return true;
      [[fallthrough]];
    case TOpenReceiptState::TRead::orsUnread:
      AWhy = QStringLiteral("starea bonului deschis nu a putut fi citita");
      if (!open.Why.trimmed().isEmpty()) AWhy += QStringLiteral(": ") + open.Why.simplified();
      return false;
  }
  if (!open.Open) {
    AWhy = QStringLiteral("comanda 76 nu arata niciun bon deschis");
    return false;
  }
  // Its place: the receipt right after the counters, on their Z, and the
  // document right after theirs, where the register tells them.
  const bool zElsewhere = open.LastZ >= 0 && open.LastZ != since.LastZReportNumber;
  const bool receiptElsewhere =
      open.Receipt >= 0 && since.LastReceiptNumber >= 0 && open.Receipt != since.LastReceiptNumber + 1;
  const bool documentElsewhere = open.Content.Document >= 0 && since.TotalDocumentCounter >= 0 &&
                                 open.Content.Document != since.TotalDocumentCounter + 1;
  if (zElsewhere || receiptElsewhere || documentElsewhere) {
    AWhy = QStringLiteral("bonul deschis are numarul %1, documentul %2 (Z %3), nu pe locul bonului vazut")
               .arg(open.Receipt)
               .arg(open.Content.Document)
               .arg(open.LastZ);
    return false;
  }
  // Sales or an amount that are not what was sent.
  if (ASeen.File && OwnerOfOpenReceipt(open.Content, *ASeen.File, ASeen.SalesSent, since) ==
                        TOpenReceiptOwner::oroOther) {
    AWhy = QStringLiteral("bonul deschis are %1 vanzari, %2, altele decat cele trimise")
               .arg(open.Content.Sales)
               .arg(open.Content.Amount ? QString::number(open.Content.Amount->ToDouble(), 'f', 2)
                                        : QStringLiteral("?"));
    return false;
  }
  return true;
}
