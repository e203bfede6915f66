#include "app/devices/datecs/datecs_status.h"

namespace {

bool Bit(const QByteArray& ABytes, int AByte, int ABit) {
  if (AByte >= ABytes.size()) return false;
  return (static_cast<unsigned char>(ABytes[AByte]) >> ABit) & 1u;
}

}  // namespace

TDatecsStatus ParseDatecsStatus(const QByteArray& ABytes) {
  TDatecsStatus s;
  s.RawStatus = ABytes;
  s.CoverIsOpened = Bit(ABytes, 0, 6);
  s.GeneralError = Bit(ABytes, 0, 5);
  s.PrintingMechanismError = Bit(ABytes, 0, 4);
  s.NoClientDisplayConnected = Bit(ABytes, 0, 3);
  s.RealTimeClockNotSynchronized = Bit(ABytes, 0, 2);
  s.CommandCodeInvalid = Bit(ABytes, 0, 1);
  s.SyntaxError = Bit(ABytes, 0, 0);
  s.MoreThan24HoursAfterDayOpening = Bit(ABytes, 1, 2);
  s.CommandNotPermitted = Bit(ABytes, 1, 1);
  s.OverflowDuringCommandExecution = Bit(ABytes, 1, 0);
  s.NonFiscalReceiptOpened = Bit(ABytes, 2, 5);
  s.EJournalNearlyFull = Bit(ABytes, 2, 4);
  s.FiscalReceiptOpened = Bit(ABytes, 2, 3);
  s.EJournalFull = Bit(ABytes, 2, 2);
  s.NearPaperEnd = Bit(ABytes, 2, 1);
  s.EndOfPaper = Bit(ABytes, 2, 0);
  s.FiscalMemoryNotFoundOrDamaged = Bit(ABytes, 4, 6);
  s.GeneralFiscalMemoryError = Bit(ABytes, 4, 5);
  s.FiscalMemoryFull = Bit(ABytes, 4, 4);
  s.LessThan60FiscalReportsSpace = Bit(ABytes, 4, 3);
  s.SerialNumberAndFMSet = Bit(ABytes, 4, 2);
  s.TaxNumberSet = Bit(ABytes, 4, 1);
  s.Fiscalized = Bit(ABytes, 5, 3);
  s.FMFormatted = Bit(ABytes, 5, 1);
  return s;
}

QString TDatecsStatus::FirstGeneralError() const {
  if (CoverIsOpened) return QStringLiteral("Capacul este deschis");
  if (PrintingMechanismError) return QStringLiteral("Eroare mecanism printare");
  if (NoClientDisplayConnected) return QStringLiteral("Afisaj client deconectat");
  if (RealTimeClockNotSynchronized) return QStringLiteral("Ceas real-time nu este sincronizat");
  if (EndOfPaper) return QStringLiteral("Lipsa hartie. Inlocuiti rola si apasati tasta C");
  if (GeneralError) return QStringLiteral("Eroare generala");
  if (MoreThan24HoursAfterDayOpening)
    return QStringLiteral(
        "Blocare 24 de ore de la prima vanzare pe Z curent\r\n    (Trebuie listat raportul Z)");
  return QString();
}

TFiscalStatus TDatecsStatus::ToFiscalStatus(bool AConnected) const {
  TFiscalStatus out;
  out.IsConnected = AConnected;
  out.HasFiscalReceiptOpen = FiscalReceiptOpened;
  out.HasNonFiscalReceiptOpen = NonFiscalReceiptOpened;
  out.PaperOk = !EndOfPaper;
  out.Fiscalized = Fiscalized;
  out.LastError = FirstGeneralError();
  return out;
}
