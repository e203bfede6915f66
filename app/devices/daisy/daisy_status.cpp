#include "app/devices/daisy/daisy_status.h"

namespace {

constexpr int kZReportErrorNumber = 82;

}  // namespace

QString DaisyNoPaperText() {
  return QStringLiteral("Lipsa hartie. Înlocuiți rola și apăsați tasta C pe casă.");
}

namespace {
const QString kStateRefusalLead = QStringLiteral("Casa de marcat refuză deocamdată comanda (");
const QString kStateRefusalTail =
    QStringLiteral("). Bonul nu a fost trimis; se trimite din nou când casa îl acceptă.");
}  // namespace

QString DaisyStateRefusalText(const QString& ARegisterWords) {
  return kStateRefusalLead + ARegisterWords + kStateRefusalTail;
}

QString DaisyStateRefusalWords(const QString& AMessage) {
  const qsizetype lead = AMessage.indexOf(kStateRefusalLead);
  if (lead < 0) return QString();
  const qsizetype from = lead + kStateRefusalLead.size();
  const qsizetype tail = AMessage.indexOf(kStateRefusalTail, from);
  return tail < 0 ? QString() : AMessage.mid(from, tail - from);
}

QString DaisyZReportText() {
  return QStringLiteral("Trebuie listat raportul Z (depășire 24h de la ultimul Z).");
}

QString DaisyPcModeText() {
  return QStringLiteral(
      "Casa de marcat nu este în modul PC. Apăsați tasta M până ajungeți la PC, apoi tasta 9 și "
      "CLK.");
}

bool DaisyStatusBitSet(const QByteArray& AStatusBytes, int AByteIndex, int ABit) {
  if (AByteIndex < 0 || AByteIndex >= AStatusBytes.size() || ABit < 0 || ABit > 7) return false;
  return (static_cast<std::uint8_t>(AStatusBytes[AByteIndex]) >> ABit) & 1;
}

TDaisyStatus ParseDaisyStatus(const QByteArray& AStatusBytes) {
  const auto bit = [&AStatusBytes](int AByte, int ABit) {
    return DaisyStatusBitSet(AStatusBytes, AByte, ABit);
  };
  TDaisyStatus s;
  s.RawStatus = AStatusBytes;

  s.GeneralError = bit(0, 5);
  s.PrintingMechanismError = bit(0, 4);
  s.NoExternalDisplay = bit(0, 3);
  s.ClockNotSet = bit(0, 2);
  s.InvalidCommand = bit(0, 1);
  s.SyntaxError = bit(0, 0);

  s.WrongPassword = bit(1, 6);
  s.CutterError = bit(1, 5);
  s.ResetMemory = bit(1, 2);
  s.CommandNotPermitted = bit(1, 1);
  s.Overflow = bit(1, 0);

  s.PrintingAllowed = bit(2, 6);
  s.NonFiscalReceiptOpened = bit(2, 5);
  s.EJournalNearlyFull = bit(2, 4);
  s.FiscalReceiptOpened = bit(2, 3);
  s.EJournalFull = bit(2, 2);
  s.NearPaperEnd = bit(2, 1);
  s.EndOfPaper = bit(2, 0);

  if (AStatusBytes.size() > 3) s.ErrorNumber = static_cast<std::uint8_t>(AStatusBytes[3]) & 0x7F;

  s.GeneralFiscalMemoryError = bit(4, 5);
  s.FiscalMemoryFull = bit(4, 4);
  s.LessThan50FiscalReports = bit(4, 3);
  s.InvalidFiscalMemoryRecord = bit(4, 2);
  s.FiscalMemoryRecordError = bit(4, 0);

  s.FiscalNumberSet = bit(5, 5);
  s.VATRatesSet = bit(5, 4);
  s.Fiscalized = bit(5, 3);
  s.FiscalMemoryOverflow = bit(5, 0);
  return s;
}

bool TDaisyStatus::CommandFailed() const {
  return SyntaxError || InvalidCommand || WrongPassword || CommandNotPermitted || Overflow ||
         ErrorNumber != 0;
}

bool TDaisyStatus::WrongMode() const {
  return !PrintingAllowed && !FiscalReceiptOpened && !NonFiscalReceiptOpened;
}

bool TDaisyStatus::ZReportNeeded() const {
  return ResetMemory || ErrorNumber == kZReportErrorNumber;
}

QString TDaisyStatus::CommandErrorText() const {
  if (EndOfPaper) return DaisyNoPaperText();
  if (SyntaxError) return QStringLiteral("Eroare de sintaxă în comanda trimisă casei");
  if (InvalidCommand) return QStringLiteral("Comandă necunoscută pentru casa de marcat");
  if (WrongPassword) return QStringLiteral("Parolă greșită");
  if (ErrorNumber == kZReportErrorNumber) return DaisyZReportText();
  if (CommandNotPermitted) {
    return WrongMode() ? DaisyPcModeText()
                       : QStringLiteral("Comandă interzisă în starea curentă a casei de marcat");
  }
  if (Overflow) return QStringLiteral("Depășire sume (trebuie listat raportul Z)");
  if (ErrorNumber != 0) return QStringLiteral("Eroare casă de marcat nr. %1").arg(ErrorNumber);
  return QString();
}

QString TDaisyStatus::FirstGeneralError() const {
  if (PrintingMechanismError) {
    return QStringLiteral(
        "Lipsa hartie sau eroare mecanism printare. Înlocuiți rola și apăsați tasta C pe casă.");
  }
  if (EndOfPaper) return DaisyNoPaperText();
  if (ClockNotSet) return QStringLiteral("Ceasul casei de marcat nu este setat");
  if (CutterError) return QStringLiteral("Eroare cutter");
  if (ZReportNeeded()) return DaisyZReportText();
  if (WrongMode()) return DaisyPcModeText();
  if (FiscalMemoryFull) return QStringLiteral("Memoria fiscală este plină");
  if (EJournalFull) return QStringLiteral("Jurnalul electronic este plin");
  return QString();
}

TFiscalStatus TDaisyStatus::ToFiscalStatus(bool AConnected) const {
  TFiscalStatus status;
  status.IsConnected = AConnected;
  status.HasFiscalReceiptOpen = FiscalReceiptOpened;
  status.HasNonFiscalReceiptOpen = NonFiscalReceiptOpened;
  status.PaperOk = !EndOfPaper;
  status.Fiscalized = Fiscalized;
  status.LastError = FirstGeneralError();
  return status;
}
