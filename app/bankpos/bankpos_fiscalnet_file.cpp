#include "app/bankpos/bankpos_fiscalnet_file.h"

#include "app/bankpos/bankpos_manager.h"
#include "app/foundation/u_com_helpers.h"

#include <QStringList>

#include <exception>
#include <vector>

namespace {

QString NoTerminalMessage() {
  return QStringLiteral("ID POS Bancar nedefinit sau negasit in lista echipamente!");
}

}  // namespace

bool FindPosCommand(const QString& AText, QString& AArgs) {
  AArgs.clear();
  QString found;
  int count = 0;
  // Lines end at CR LF, LF or a lone CR. They are read where they stand,
  // and no further than a second one: a receipt file of many lines costs
  // no more than its length.
  const QStringView text(AText);
  const qsizetype n = text.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i <= n; ++i) {
    if (i < n && text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n')) continue;
    const QStringView line = TrimLowView(text.sliced(start, i - start));
    if (i + 1 < n && text[i] == QLatin1Char('\r') && text[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (++count > 1) return false;
    found = line.toString();
  }
  if (count != 1 || !found.toUpper().startsWith(QStringLiteral("POS^"))) return false;
  AArgs = TrimLow(found.mid(4));
  return true;
}

bool ParsePosAmount(const QString& AText, std::int64_t& AAmount) {
  AAmount = 0;
  if (AText.isEmpty() || AText.size() > 12) return false;
  std::int64_t value = 0;
  for (const QChar c : AText) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    value = value * 10 + (c.unicode() - u'0');
  }
  if (value <= 0) return false;
  AAmount = value;
  return true;
}

QString PaymentFileUnknownOutcomePrefix() {
  return QStringLiteral("Rezultat necunoscut, verificati pe POS-ul bancar daca plata a trecut: ");
}

void InterruptedCardPaymentResult(TBankPosSaleResult& AResult) {
  ClearSaleResult(AResult);
  AResult.SaleSent = true;
  AResult.ErrorMessage =
      PaymentFileUnknownOutcomePrefix() +
      QStringLiteral("Plata cu cardul a fost intrerupta (crash, cadere de tensiune sau oprire "
                     "driver). Comanda NU a fost retrimisa.");
}

QString AnswerFieldText(const QString& AText) {
  QString text = FoldDiacritics(AText);
  text.replace(kCrLf, QStringLiteral(" "));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return TrimLow(text);
}

void WritePosIniAnswer(const TBankPosSaleResult& AResult, QString& AText, const QDateTime& ANow) {
  QStringList lines;
  lines << QStringLiteral("[Answer]") << QStringLiteral("CommandName=bank_Pos_Sale");
  if (AResult.Approved) {
    lines << QStringLiteral("ErrorCode=0");
  } else {
    lines << QStringLiteral("ErrorCode=1")
          << QStringLiteral("ErrorMessage=") + AnswerFieldText(AResult.ErrorMessage);
  }
  lines << QStringLiteral("PaymentStatus=%1").arg(SaleResultOutcome(AResult))
        << QStringLiteral("Amount=%1").arg(AResult.Amount)
        << QStringLiteral("ResponseCode=") + AnswerFieldText(AResult.ResponseCode)
        << QStringLiteral("AuthCode=") + AnswerFieldText(AResult.AuthCode)
        << QStringLiteral("RRN=") + AnswerFieldText(AResult.RRN)
        << QStringLiteral("CardNumber=") + AnswerFieldText(AResult.CardNumber)
        << QStringLiteral("CardType=") + AnswerFieldText(AResult.CardType)
        << QStringLiteral("TerminalId=") + AnswerFieldText(AResult.TerminalId)
        << QStringLiteral("MerchantId=") + AnswerFieldText(AResult.MerchantId)
        << QStringLiteral("BatchNo=") + AnswerFieldText(AResult.BatchNo)
        << QStringLiteral("TransactionNo=") + AnswerFieldText(AResult.TransactionNo);
  if (AResult.Approved) {
    const bool hasDate = !AResult.TxDate.isEmpty();
    lines << QStringLiteral("TransactionDate=") +
                 (hasDate ? AResult.TxDate : ANow.toString(QStringLiteral("dd.MM.yyyy")))
          << QStringLiteral("TransactionTime=") +
                 (hasDate ? AResult.TxTime : ANow.toString(QStringLiteral("hh:mm:ss")));
  }
  AText = lines.join(kCrLf) + kCrLf;
}

void WriteFiscalNetPosAnswer(const TBankPosSaleResult& AResult, QString& AText,
                             const QDateTime& ANow) {
  QStringList lines;
  lines << QStringLiteral("BONOK=%1").arg(SaleResultOutcome(AResult));
  if (AResult.Approved) {
    const bool whole = !AResult.TxDate.isEmpty() && !AResult.TxTime.isEmpty();
    lines << QStringLiteral("RaspunsTranzactie=") + AnswerFieldText(AResult.ResponseCode)
          << QStringLiteral("IdComerciant=") + AnswerFieldText(AResult.MerchantId)
          << QStringLiteral("IdTerminal=") + AnswerFieldText(AResult.TerminalId)
          << QStringLiteral("NrBatch=") + AnswerFieldText(AResult.BatchNo)
          << QStringLiteral("NrTranzactie=") + AnswerFieldText(AResult.TransactionNo)
          << QStringLiteral("CodAutorizare=") + AnswerFieldText(AResult.AuthCode)
          << QStringLiteral("Suma=%1").arg(AResult.Amount)
          << QStringLiteral("DataTranzactie=") +
                 (whole ? AResult.TxDate : ANow.toString(QStringLiteral("dd.MM.yyyy")))
          << QStringLiteral("OraTranzactie=") +
                 (whole ? AResult.TxTime : ANow.toString(QStringLiteral("hh:mm:ss")))
          << QStringLiteral("TipCard=") + AnswerFieldText(AResult.CardType);
  } else {
    lines << QStringLiteral("ERRCODE=") + AnswerFieldText(AResult.ResponseCode)
          << QStringLiteral("ERRINFO=") + AnswerFieldText(AResult.ErrorMessage);
  }
  // Trailing blanks and line breaks are cut.
  QString text = lines.join(kCrLf);
  qsizetype end = text.size();
  while (end > 0 && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\r') ||
                     text[end - 1] == QLatin1Char('\n')))
    --end;
  text.truncate(end);
  AText = text;
}

bool PosSaleOnDefaultTerminal(std::int64_t AAmount, TBankPosSaleResult& AResult) {
  std::vector<TBankPosTerminalConfig> terminals;
  try {
    TBankPosManager::LoadTerminals(terminals);
  } catch (const std::exception& e) {
    // The settings file cannot be read: nothing was sent.
    ClearSaleResult(AResult);
    AResult.Amount = AAmount;
    AResult.ErrorMessage = QString::fromUtf8(e.what());
    TBankPosManager::Log(QStringLiteral("POS^: ") + AResult.ErrorMessage, 2);
    return false;
  }
  if (terminals.empty()) {
    ClearSaleResult(AResult);
    AResult.Amount = AAmount;
    AResult.ErrorMessage = NoTerminalMessage();
    AResult.ErrorCode = QStringLiteral("TERMINAL_NOT_FOUND");
    TBankPosManager::Log(QStringLiteral("POS^: ") + NoTerminalMessage(), 2);
    return false;
  }
  const TBankPosTerminalConfig& first = terminals.front();
  TBankPosManager::Log(QStringLiteral("POS^ (FiscalNet): %1 pe POS-ul bancar %2")
                           .arg(FormatAmountLei(AAmount), QString::number(first.Id)),
                       0);
  TBankPosManager::SaleOnTerminal(first, AAmount, AResult);
  if (SaleResultOutcome(AResult) == -1)
    AResult.ErrorMessage.prepend(PaymentFileUnknownOutcomePrefix());
  return AResult.Approved;
}

bool TDefaultTerminalBankPosSale::PosSaleOnDefaultTerminal(std::int64_t AAmount,
                                                           TBankPosSaleResult& AResult) {
  return ::PosSaleOnDefaultTerminal(AAmount, AResult);
}
