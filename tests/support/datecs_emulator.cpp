#include "tests/support/datecs_emulator.h"
#include "tests/support/fork_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>

namespace testsupport {

namespace datecs {

namespace {

unsigned Sum(QByteArrayView bytes) {
  unsigned sum = 0;
  for (char c : bytes) sum += static_cast<std::uint8_t>(c);
  return sum;
}

QByteArray Frame(const QByteArray& rest) {
  // rest: SEQ .. 0x05; LEN counts itself too, plus 0x20.
  QByteArray body = Hex4(static_cast<unsigned>(rest.size() + 4 + 0x20)) + rest;
  QByteArray frame;
  frame += kPreamble;
  frame += body;
  frame += Hex4(Sum(body));
  frame += kTerminator;
  return frame;
}

}  // namespace

QByteArray ToCp1250(const QString& text) {
  QStringEncoder encoder("windows-1250");
  if (!encoder.isValid()) throw std::runtime_error("no windows-1250 encoder");
  return encoder.encode(text);
}

QString FromCp1250(QByteArrayView bytes) {
  QStringDecoder decoder("windows-1250");
  if (!decoder.isValid()) throw std::runtime_error("no windows-1250 decoder");
  return decoder.decode(bytes);
}

QByteArray Hex4(unsigned value) {
  QByteArray out;
  for (int shift = 12; shift >= 0; shift -= 4) out += static_cast<char>(0x30 + ((value >> shift) & 0xF));
  return out;
}

std::optional<unsigned> ReadHex4(QByteArrayView chars) {
  if (chars.size() != 4) return std::nullopt;
  unsigned value = 0;
  for (char c : chars) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x30 || b > 0x3F) return std::nullopt;
    value = value * 16 + (b - 0x30);
  }
  return value;
}

QByteArray EncodeRequest(std::uint8_t seq, int cmd, const QStringList& params) {
  QByteArray rest;
  rest += static_cast<char>(seq);
  rest += Hex4(static_cast<unsigned>(cmd));
  for (const QString& p : params) rest += ToCp1250(p) + kTab;
  rest += kPostamble;
  return Frame(rest);
}

QByteArray EncodeAnswer(std::uint8_t seq, int cmd, const QString& errorCode,
                        const QStringList& fields, QByteArrayView status) {
  QByteArray rest;
  rest += static_cast<char>(seq);
  rest += Hex4(static_cast<unsigned>(cmd));
  rest += ToCp1250(errorCode) + kTab;
  for (const QString& f : fields) rest += ToCp1250(f) + kTab;
  rest += kSeparator;
  rest += status.toByteArray();
  rest += kPostamble;
  return Frame(rest);
}

QString FormatDateTime(const QDateTime& time) { return time.toString(QStringLiteral("dd-MM-yy hh:mm:ss")); }

QDateTime ParseDateTime(const QString& text) {
  const QDateTime t = QDateTime::fromString(text.trimmed(), QStringLiteral("dd-MM-yy hh:mm:ss"));
  return t.isValid() ? t.addYears(100) : t;  // Qt reads "yy" as 19yy
}

}  // namespace datecs

using namespace datecs;

namespace {

// The commands that print: refused while the paper is out or the cover
// open. A cancel (60) still voids the receipt open.
bool PrintsOnPaper(int ACommand) {
  switch (ACommand) {
    case 38: case 39: case 42: case 48: case 49: case 51: case 53: case 54: case 56: case 69: case 70:
      return true;
    default:
      return false;
  }
}

// An amount in bani as the device prints it: "12.50", "-0.33".
QString Money(qint64 bani) {
  const qint64 units = bani < 0 ? -bani : bani;
  return QString::asprintf("%s%lld.%02lld", bani < 0 ? "-" : "", units / 100, units % 100);
}

}  // namespace

// ---- replies and state --------------------------------------------------------

DatecsReply DatecsReply::Ok(QStringList fields) {
  DatecsReply r;
  r.fields = std::move(fields);
  return r;
}

DatecsReply DatecsReply::Error(QString code, QStringList fields) {
  DatecsReply r;
  r.errorCode = std::move(code);
  r.fields = std::move(fields);
  return r;
}

QDateTime DatecsDeviceState::now() const {
  return clockStart.addMSecs(clock ? static_cast<qint64>(clock->peekMs()) : 0);
}

Status DatecsDeviceState::statusBytes() const {
  auto bit = [](bool on, int n) { return static_cast<std::uint8_t>(on ? 1u << n : 0u); };
  Status s{};
  s[0] = bit(coverOpen, 6) | bit(generalError, 5) | bit(printingMechanismError, 4) |
         bit(noClientDisplay, 3) | bit(clockNotSynchronized, 2);
  s[1] = bit(block24Hours, 2) | bit(commandNotPermitted, 1) | bit(overflow, 0);
  s[2] = bit(nonFiscalReceiptOpen, 5) | bit(journalNearlyFull, 4) | bit(fiscalReceiptOpen, 3) |
         bit(journalFull, 2) | bit(nearPaperEnd, 1) | bit(endOfPaper, 0);
  s[4] = bit(fiscalMemoryMissing, 6) | bit(fiscalMemoryError, 5) | bit(fiscalMemoryFull, 4) |
         bit(fewFiscalReportsLeft, 3) | bit(serialNumberSet, 2) | bit(taxNumberSet, 1);
  s[5] = bit(fiscalised, 3) | bit(fiscalMemoryFormatted, 1);
  for (std::size_t i = 0; i < s.size(); ++i)
    if (statusOverride[i]) s[i] = *statusOverride[i];
  return s;
}

// ---- DatecsDevice --------------------------------------------------------------

DatecsDevice::DatecsDevice() {
  installReceiptHandlers();
  setHandler(123, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    const QString which = frame.params.value(0).trimmed();
    if (which == QLatin1String("1"))
      return DatecsReply::Ok({state.serialNumber, state.nui, state.header1, state.header2,
                              state.fiscalCode});
    if (which == QLatin1String("3"))
      return DatecsReply::Ok({QString::number(state.lastReceiptNumber),
                              state.lastReceiptTime.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")),
                              QString::number(state.lastZNumber),
                              state.lastZTime.toString(QStringLiteral("dd-MM-yy hh:mm:ss"))});
    return DatecsReply::Error(QStringLiteral("-101004"));
  });
  setHandler(100, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    const QString code = frame.params.value(0).trimmed();
    const auto it = state.errorTexts.find(code);
    return DatecsReply::Ok({code, it == state.errorTexts.end() ? QString() : it->second});
  });
  setHandler(69, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    const QString kind = frame.params.value(0).trimmed().toUpper();
    if (kind != QLatin1String("X") && kind != QLatin1String("Z") && kind != QLatin1String("D"))
      return DatecsReply::Error(QStringLiteral("-101004"));
    if (state.fiscalReceiptOpen || state.nonFiscalReceiptOpen) return DatecsReply::Error(QStringLiteral("-111018"));
    ++state.reports[kind];
    if (kind == QLatin1String("Z")) {
      ++state.lastZNumber;
      state.lastZTime = state.now();
      state.lastReceiptNumber = 0;
    }
    return DatecsReply::Ok();
  });
  for (const int cmd : {94, 95}) {
    setHandler(cmd, [cmd](const DatecsFrame& frame, DatecsDeviceState& state) {
      const QString type = frame.params.value(0);
      if (type == QLatin1String("3")) {
        if (state.fiscalMemoryRead < 0) return DatecsReply::Error(QStringLiteral("-111018"));
        if (state.fiscalMemoryRead >= state.fiscalMemoryLines.size()) {
          state.fiscalMemoryRead = -1;
          return DatecsReply::Error(QStringLiteral("-100003"));
        }
        return DatecsReply::Ok({state.fiscalMemoryLines[state.fiscalMemoryRead++]});
      }
      const bool print = type == QLatin1String("0") || type == QLatin1String("1");
      const bool prepare = type == QLatin1String("10") || type == QLatin1String("11");
      if ((!print && !prepare) || frame.params.size() != 3) return DatecsReply::Error(QStringLiteral("-101004"));
      if (state.fiscalReceiptOpen || state.nonFiscalReceiptOpen) return DatecsReply::Error(QStringLiteral("-111018"));
      QStringList lines{QStringLiteral("RAPORT MF")};
      for (const auto& [z, date] : state.fiscalMemory) {
        bool inRange = false;
        if (cmd == 95) {
          inRange = z >= frame.params[1].toInt() && z <= frame.params[2].toInt();
        } else {
          const QDate from = QDate::fromString(frame.params[1], QStringLiteral("dd-MM-yy")).addYears(100);
          const QDate to = QDate::fromString(frame.params[2], QStringLiteral("dd-MM-yy")).addYears(100);
          inRange = from.isValid() && to.isValid() && date >= from && date <= to;
        }
        if (!inRange) continue;
        lines.append(QStringLiteral("Z %1 %2").arg(z).arg(date.toString(QStringLiteral("dd-MM-yy"))));
        if (type.endsWith(QLatin1Char('1'))) lines.append(QStringLiteral("TVA Z %1").arg(z));
      }
      if (lines.size() == 1) return DatecsReply::Error(QStringLiteral("-101004"));
      if (print) {
        state.fiscalMemoryPrinted.append(QStringLiteral("%1 %2 %3 %4").arg(cmd).arg(type, frame.params[1], frame.params[2]));
      } else {
        state.fiscalMemoryLines = lines;
        state.fiscalMemoryRead = 0;
      }
      return DatecsReply::Ok();
    });
  }
  setHandler(62, [](const DatecsFrame&, DatecsDeviceState& state) {
    return DatecsReply::Ok({state.now().toString(QStringLiteral("dd-MM-yy hh:mm:ss"))});
  });
  setHandler(76, [](const DatecsFrame&, DatecsDeviceState& state) {
    const bool open = state.fiscalReceiptOpen;
    const int document =
        open ? state.parameters[QStringLiteral("nBon")].toInt() : state.lastReceiptDocument;
    return DatecsReply::Ok({open ? QStringLiteral("1") : QStringLiteral("0"), QString::number(document),
                            QString::number(state.lastZNumber + 1),
                            QString::number(open ? state.lastReceiptNumber + 1 : state.lastReceiptNumber),
                            QString::number(open ? state.receiptItems : state.lastReceiptItems),
                            Money(open ? state.receiptAmount : state.lastReceiptAmount),
                            Money(open ? state.receiptPaid : state.lastReceiptPaid)});
  });
  setHandler(84, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    if (frame.params.size() != 3 || frame.params[0] != QLatin1String("4") || frame.params[1].isEmpty())
      return DatecsReply::Error(QStringLiteral("-101004"));
    state.qrTexts.append(frame.params[1]);
    return DatecsReply::Ok();
  });
  setHandler(255, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    const DatecsReply refused = DatecsReply::Error(QStringLiteral("-101004"));
    if (frame.params.size() != 3) return refused;
    const QString& name = frame.params[0];
    const QString& where = frame.params[1];
    const QString& value = frame.params[2];
    QString* slot = nullptr;
    if (where.isEmpty()) {
      const auto it = state.parameters.find(name);
      if (it != state.parameters.end()) slot = &it->second;
    } else {
      bool isIndex = false;
      const int index = where.toInt(&isIndex);
      const auto it = state.indexedParameters.find({name, index});
      if (isIndex && it != state.indexedParameters.end()) slot = &it->second;
    }
    if (slot == nullptr) return refused;
    if (value.isEmpty()) return DatecsReply::Ok({*slot});
    *slot = value;
    return DatecsReply::Ok();
  });
  setHandler(202, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    const DatecsReply refused = DatecsReply::Error(QStringLiteral("-101004"));
    const QString text = frame.params.value(0);
    if (text == QLatin1String("START")) {
      state.logoOpen = true;
      state.logoText.clear();
      state.logoPieces = 0;
      return DatecsReply::Ok();
    }
    if (text == QLatin1String("UPDATE")) {
      ++state.updates;
      return DatecsReply::Ok();
    }
    if (!state.logoOpen || text.isEmpty()) return refused;
    if (text == QLatin1String("STOPP") || text == QLatin1String("STOP")) {
      state.logoOpen = false;
      state.logoBitmap = QByteArray::fromBase64(state.logoText);
      ++state.logoUploads;
      return DatecsReply::Ok();
    }
    state.logoText += text.toLatin1();
    ++state.logoPieces;
    return DatecsReply::Ok();
  });
  setHandler(124, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    const QDateTime from = ParseDateTime(frame.params.value(0));
    const QDateTime to = ParseDateTime(frame.params.value(1));
    if (!from.isValid() || !to.isValid() || frame.params.size() != 3) return DatecsReply::Error(QStringLiteral("-101004"));
    int first = 0;
    int last = 0;
    for (const DatecsJournalDoc& doc : state.journal) {
      if (doc.time < from || doc.time > to) continue;
      if (first == 0) first = doc.number;
      last = doc.number;
    }
    if (first == 0) return DatecsReply::Error(QStringLiteral("-105000"));
    return DatecsReply::Ok({FormatDateTime(from), FormatDateTime(to), frame.params[2], QString::number(first),
                            QString::number(last - first + 1), QString::number(last)});
  });
  setHandler(125, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    const QString option = frame.params.value(0);
    if (option == QLatin1String("1")) {
      // The next line of the document selected.
      if (!state.journalSelected) return DatecsReply::Error(QStringLiteral("-111018"));
      if (state.journalCursor >= state.journalSelected->lines.size()) return DatecsReply::Error(QStringLiteral("-100003"));
      return DatecsReply::Ok({state.journalSelected->lines.at(state.journalCursor++)});
    }
    bool numberOk = false;
    const qint64 number = frame.params.value(1).toLongLong(&numberOk);
    const QString type = frame.params.value(2);
    if (option != QLatin1String("0") || !numberOk) return DatecsReply::Error(QStringLiteral("-101004"));
    state.journalSelected.reset();
    state.journalCursor = 0;
    for (const DatecsJournalDoc& doc : state.journal) {
      const bool match = (type == QLatin1String("0") && doc.number == number) ||
                         (type == QLatin1String("1") && doc.type == 1 &&
                          static_cast<qint64>(doc.z) * 10000 + doc.receipt == number) ||
                         (type == QLatin1String("2") && doc.type == 2 && doc.z == number);
      if (!match) continue;
      state.journalSelected = doc;
      const int record = doc.type == 1 ? doc.receipt : doc.type == 2 ? doc.z : doc.number;
      return DatecsReply::Ok({QString::number(doc.number), QString::number(record), FormatDateTime(doc.time),
                              QString::number(doc.type), QString::number(doc.z)});
    }
    return DatecsReply::Error(QStringLiteral("-105000"));
  });
}

int DatecsDeviceState::takeDocumentNumber() {
  QString& next = parameters[QStringLiteral("nBon")];
  const int number = next.toInt();
  next = QString::number(number + 1);
  return number;
}

void DatecsDeviceState::keepDocument(DatecsJournalDoc doc) {
  // Counters a test set back make the numbers new again.
  journal.erase(std::remove_if(journal.begin(), journal.end(),
                               [&](const DatecsJournalDoc& d) { return d.number == doc.number; }),
                journal.end());
  journal.push_back(std::move(doc));
}

void DatecsDeviceState::printSale(const QString& name, int vatGroup, qint64 priceBani, double quantity,
                                  int discountType, qint64 discountBani, qint64 valueBani) {
  const qint64 gross = std::llround(static_cast<double>(priceBani) * quantity);
  if (std::fabs(quantity - 1.0) > 1e-9)
    receiptLines.append(QStringLiteral("%1 x %2").arg(quantity, 0, 'f', 3).arg(Money(priceBani)));
  const QChar letter(QLatin1Char(static_cast<char>('A' + std::clamp(vatGroup, 1, 7) - 1)));
  receiptLines.append(QStringLiteral("%1 %2 %3").arg(name, Money(gross)).arg(letter));
  if (discountType >= 1 && discountType <= 4 && valueBani != gross) {
    const bool percent = discountType <= 2;
    const QString word = valueBani > gross ? QStringLiteral("MAJORARE") : QStringLiteral("REDUCERE");
    receiptLines.append(percent ? QStringLiteral("%1 %2% %3").arg(word, Money(discountBani), Money(valueBani - gross))
                                : QStringLiteral("%1 %2").arg(word, Money(valueBani - gross)));
  }
  ++receiptItems;
  receiptAmount += valueBani;
  receiptGroups[std::clamp(vatGroup, 1, 7)] += valueBani;
}

void DatecsDeviceState::closeReceipt() {
  fiscalReceiptOpen = false;
  ++lastReceiptNumber;
  lastReceiptTime = now();
  lastReceiptDocument = takeDocumentNumber();
  lastReceiptItems = receiptItems;
  lastReceiptAmount = receiptAmount;
  lastReceiptPaid = receiptPaid;
  closedReceiptAmounts.push_back(receiptAmount);
  DatecsJournalDoc doc;
  doc.number = lastReceiptDocument;
  doc.type = 1;
  doc.z = lastZNumber + 1;
  doc.receipt = lastReceiptNumber;
  doc.time = lastReceiptTime;
  doc.lines = QStringList{header1, header2, fiscalCode} + receiptLines;
  doc.lines.append(QStringLiteral("TOTAL %1").arg(Money(receiptAmount)));
  doc.lines += receiptPayments;
  if (receiptPaid > receiptAmount) doc.lines.append(QStringLiteral("REST %1").arg(Money(receiptPaid - receiptAmount)));
  doc.lines.append(QStringLiteral("BON FISCAL"));
  doc.lines.append(QStringLiteral("Z:%1 BF:%2").arg(doc.z, 4, 10, QLatin1Char('0')).arg(doc.receipt, 4, 10, QLatin1Char('0')));
  doc.lines.append(doc.time.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")));
  keepDocument(std::move(doc));
}

bool DatecsDeviceState::voidOpenReceiptByHand() {
  if (!fiscalReceiptOpen) return false;
  fiscalReceiptOpen = false;
  ++receiptsCancelled;
  if (journalVoids) {
    // Selected by its general number only (type 0): it is no fiscal
    // receipt of the day, though it prints the number it would have had.
    DatecsJournalDoc doc;
    doc.number = takeDocumentNumber();
    doc.z = lastZNumber + 1;
    doc.time = now();
    doc.lines = QStringList{header1, header2, fiscalCode} + receiptLines;
    doc.lines.append(QStringLiteral("ANULAT"));
    doc.lines.append(
        QStringLiteral("Z:%1 BF:%2").arg(doc.z, 4, 10, QLatin1Char('0')).arg(lastReceiptNumber + 1, 4, 10, QLatin1Char('0')));
    doc.lines.append(doc.time.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")));
    keepDocument(std::move(doc));
  }
  return true;
}

bool DatecsDeviceState::openReceiptByHand() {
  if (fiscalReceiptOpen || nonFiscalReceiptOpen) return false;
  fiscalReceiptOpen = true;
  receiptItems = 0;
  receiptAmount = 0;
  receiptGroups.clear();
  receiptPaid = 0;
  receiptLines.clear();
  receiptPayments.clear();
  invoiceClient.clear();
  return true;
}

void DatecsDeviceState::sellByHand(const QString& name, qint64 amountBani) {
  printSale(name, 1, amountBani, 1.0, 0, 0, amountBani);
}

bool DatecsDeviceState::discountByHand(qint64 amountBani) {
  if (!fiscalReceiptOpen || receiptItems == 0 || amountBani <= 0) return false;
  const qint64 amount = std::min(amountBani, receiptAmount);
  receiptLines.append(QStringLiteral("REDUCERE -%1").arg(Money(amount)));
  receiptAmount -= amount;
  // Taken from the groups in their order.
  qint64 left = amount;
  for (auto& [group, groupAmount] : receiptGroups) {
    const qint64 part = std::min(left, groupAmount);
    groupAmount -= part;
    left -= part;
  }
  return true;
}

bool DatecsDeviceState::closeReceiptByHand() {
  if (!fiscalReceiptOpen) return false;
  if (receiptPaid < receiptAmount) {
    receiptPayments.append(QStringLiteral("NUMERAR %1").arg(Money(receiptAmount - receiptPaid)));
    receiptPaid = receiptAmount;
  }
  closeReceipt();
  return true;
}

bool DatecsDeviceState::xReportByHand() {
  if (fiscalReceiptOpen || nonFiscalReceiptOpen) return false;
  ++reports[QStringLiteral("X")];
  DatecsJournalDoc doc;
  doc.number = takeDocumentNumber();
  doc.z = lastZNumber + 1;
  doc.time = now();
  doc.lines = QStringList{header1, header2, fiscalCode, QStringLiteral("RAPORT X")};
  doc.lines.append(doc.time.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")));
  keepDocument(std::move(doc));
  return true;
}

bool DatecsDeviceState::zReportByHand() {
  if (fiscalReceiptOpen || nonFiscalReceiptOpen) return false;
  ++reports[QStringLiteral("Z")];
  ++lastZNumber;
  lastZTime = now();
  lastReceiptNumber = 0;
  DatecsJournalDoc doc;
  doc.number = takeDocumentNumber();
  doc.type = 2;
  doc.z = lastZNumber;
  doc.time = lastZTime;
  doc.lines = QStringList{header1, header2, fiscalCode, QStringLiteral("RAPORT Z"),
                          QStringLiteral("Z:%1").arg(doc.z, 4, 10, QLatin1Char('0'))};
  doc.lines.append(doc.time.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")));
  keepDocument(std::move(doc));
  return true;
}

void DatecsDeviceState::ringReceiptByHand(const std::vector<std::pair<QString, qint64>>& sales) {
  openReceiptByHand();
  for (const auto& [name, amount] : sales) sellByHand(name, amount);
  closeReceiptByHand();
}

void DatecsDeviceState::ringSaleByHand(qint64 amountBani) {
  ringReceiptByHand({{QStringLiteral("ARTICOL"), amountBani}});
}

void DatecsDevice::clearReplies() {
  queue_.clear();
  paramQueue_.clear();
  defaults_.clear();
  paramDefaults_.clear();
  rawReplies_.clear();
}

QByteArray& DatecsDevice::pending(DatecsTransport transport) {
  return transport == DatecsTransport::Serial ? serialPending_ : tcpPending_;
}

bool DatecsDevice::hasPartialFrame(DatecsTransport transport) const {
  return !(transport == DatecsTransport::Serial ? serialPending_ : tcpPending_).isEmpty();
}

void DatecsDevice::resetTransport(DatecsTransport transport) { pending(transport).clear(); }

std::vector<DatecsAction> DatecsDevice::receive(DatecsTransport transport, QByteArrayView bytes) {
  received_ += bytes.toByteArray();
  bytesTaken_ += static_cast<std::uint64_t>(bytes.size());
  pending(transport) += bytes.toByteArray();
  std::vector<DatecsAction> out;
  const std::size_t handled = framesHandled_;
  parse(transport, out);
  if (!out.empty())
    keptSilent_ = false;
  else if (framesHandled_ != handled)
    keptSilent_ = true;
  return out;
}

void DatecsDevice::idle(DatecsTransport transport) {
  QByteArray& p = pending(transport);
  if (p.isEmpty()) return;
  malformed_.push_back({transport, p, QStringLiteral("incomplete")});
  p.clear();
}

void DatecsDevice::parse(DatecsTransport transport, std::vector<DatecsAction>& out) {
  QByteArray& p = pending(transport);
  for (;;) {
    const qsizetype start = p.indexOf(kPreamble);
    if (start < 0) {
      p.clear();  // bytes outside a frame
      return;
    }
    p.remove(0, start);
    if (p.size() < 5) return;
    const auto len = ReadHex4(QByteArrayView(p).sliced(1, 4));
    if (!len || *len < 42) {
      QByteArray raw = p.left(5);
      p.remove(0, 5);
      onMalformed(transport, std::move(raw), "LEN", out);
      continue;
    }
    // 0x01, LEN .. 0x05 (LEN - 0x20 bytes), BCC, 0x03.
    const qsizetype n = static_cast<qsizetype>(*len) - 42;  // data bytes
    const qsizetype total = 1 + (static_cast<qsizetype>(*len) - 0x20) + 4 + 1;
    if (p.size() < total) return;
    QByteArray raw = p.left(total);
    p.remove(0, total);
    const QByteArrayView v(raw);
    const auto cmd = ReadHex4(v.sliced(6, 4));
    if (!cmd) {
      onMalformed(transport, std::move(raw), "CMD", out);
      continue;
    }
    if (v[10 + n] != kPostamble) {
      onMalformed(transport, std::move(raw), "postamble", out);
      continue;
    }
    const auto bcc = ReadHex4(v.sliced(11 + n, 4));
    if (!bcc || *bcc != (Sum(v.sliced(1, 10 + n)) & 0xFFFF)) {
      onMalformed(transport, std::move(raw), "BCC", out);
      continue;
    }
    if (v[15 + n] != kTerminator) {
      onMalformed(transport, std::move(raw), "terminator", out);
      continue;
    }
    DatecsFrame frame;
    frame.transport = transport;
    frame.seq = static_cast<std::uint8_t>(v[5]);
    frame.cmd = static_cast<int>(*cmd);
    const QString data = FromCp1250(v.sliced(10, n));
    if (!data.isEmpty()) {
      frame.params = data.split(QChar(kTab));
      if (data.endsWith(QChar(kTab))) frame.params.removeLast();
    }
    frame.raw = std::move(raw);
    onFrame(std::move(frame), out);
  }
}

void DatecsDevice::onMalformed(DatecsTransport transport, QByteArray raw, const char* fault,
                               std::vector<DatecsAction>& out) {
  malformed_.push_back({transport, std::move(raw), QString::fromLatin1(fault)});
  out.push_back(DatecsAction::Write(QByteArray(1, kNak)));
}

bool DatecsDevice::active(DatecsFault fault) const {
  const auto it = faults_.find(fault);
  return it != faults_.end() && it->second != 0;
}

void DatecsDevice::countDown() {
  for (auto it = faults_.begin(); it != faults_.end();) {
    if (it->second > 0) --it->second;
    it = it->second == 0 ? faults_.erase(it) : std::next(it);
  }
}

void DatecsDevice::onFrame(DatecsFrame frame, std::vector<DatecsAction>& out) {
  const bool tcp = frame.transport == DatecsTransport::Tcp;
  if (!rawReplies_.empty()) {
    frame.answer = rawReplies_.front();
    rawReplies_.erase(rawReplies_.begin());
    out.push_back(DatecsAction::Write(frame.answer));
    frames_.push_back(std::move(frame));
    ++framesHandled_;
    return;
  }
  if (onReceived_) onReceived_(frame, *this);
  for (auto it = faultsAt_.begin(); it != faultsAt_.end(); ++it) {
    if (it->cmd != frame.cmd) continue;
    setFault(it->fault, it->frames);
    faultsAt_.erase(it);
    break;
  }
  const bool nak = active(DatecsFault::Nak);
  const bool silence = active(DatecsFault::Silence);
  bool drop = active(DatecsFault::DropAnswer);
  const bool syn = active(DatecsFault::Syn);
  const bool closeBefore = active(DatecsFault::CloseBeforeAnswer) && tcp;
  const bool closeAfter = active(DatecsFault::CloseAfterAnswer) && tcp;
  const bool closeMid = active(DatecsFault::CloseMidAnswer) && tcp;
  QByteArray bytes;
  if (!nak && !silence) {
    Parts parts;
    if (lastSeq_ && *lastSeq_ == frame.seq) {
      parts = lastAnswer_;  // a resend: the answer again, nothing executed
    } else {
      parts = execute(frame);
      frame.executed = true;
      ++executions_[frame.cmd];
      lastSeq_ = frame.seq;
      lastAnswer_ = parts;
      // A silence the frame's own execution began takes its answer too.
      drop = drop || active(DatecsFault::Silence);
    }
    bytes = encodeWithFaults(parts);
    previousAnswerSeq_ = parts.seq;
  }
  countDown();

  if (nak) {
    frame.answer = QByteArray(1, kNak);
    out.push_back(DatecsAction::Write(frame.answer));
  } else if (silence || drop) {
    // nothing goes back
  } else if (closeBefore) {
    out.push_back(DatecsAction::Close());
  } else if (closeMid) {
    frame.answer = bytes.left(bytes.size() / 2);
    out.push_back(DatecsAction::Write(frame.answer));
    out.push_back(DatecsAction::Close());
  } else {
    if (syn) {
      DatecsAction a;
      a.kind = DatecsAction::Kind::Syn;
      a.synIntervalMs = synIntervalMs_;
      a.synSpanMs = synSpanMs_;
      a.synStepMs = synStepMs_;
      out.push_back(a);
    }
    frame.answer = bytes;
    out.push_back(DatecsAction::Write(bytes));
    if (closeAfter) out.push_back(DatecsAction::Close());
  }
  frames_.push_back(std::move(frame));
  ++framesHandled_;
}

DatecsDevice::Parts DatecsDevice::execute(const DatecsFrame& frame) {
  Parts parts;
  parts.seq = frame.seq;
  parts.cmd = frame.cmd;
  const QString first = frame.params.value(0);
  const auto key = std::make_pair(frame.cmd, first);
  std::optional<DatecsReply> reply;
  bool unknown = false;
  if (auto it = paramQueue_.find(key); it != paramQueue_.end() && !it->second.empty()) {
    reply = it->second.front();
    it->second.erase(it->second.begin());
  } else if (auto q = queue_.find(frame.cmd); q != queue_.end() && !q->second.empty()) {
    reply = q->second.front();
    q->second.erase(q->second.begin());
  } else if (auto d = paramDefaults_.find(key); d != paramDefaults_.end()) {
    reply = d->second;
  } else if (auto c = defaults_.find(frame.cmd); c != defaults_.end()) {
    reply = c->second;
  } else if ((PrintsOnPaper(frame.cmd) || (frame.cmd == 60 && state_.voidNeedsPaper && state_.fiscalReceiptOpen)) &&
             (state_.endOfPaper || state_.coverOpen)) {
    // The printer cannot print: the paper out, or the cover open.
    reply = DatecsReply::Error(state_.endOfPaper ? QStringLiteral("-112006") : QStringLiteral("-112007"));
  } else if (auto h = handlers_.find(frame.cmd); h != handlers_.end()) {
    reply = h->second(frame, state_);
  } else {
    unknown = true;
    reply = DatecsReply::Error(unknownCommandError_);
  }
  if (state_.faultAfterCommand == frame.cmd && --state_.faultAfterCount <= 0) {
    (state_.coverOpenInstead ? state_.coverOpen : state_.endOfPaper) = true;
    state_.faultAfterCommand = 0;
  }
  parts.errorCode = reply->errorCode;
  parts.fields = reply->fields;
  parts.status = reply->status ? *reply->status : state_.statusBytes();
  if (unknown) parts.status[0] |= 0x02;  // CommandCodeInvalid
  if (onExecuted_) onExecuted_(frame, *this);
  return parts;
}

QByteArray DatecsDevice::encodeWithFaults(const Parts& parts) {
  std::uint8_t seq = parts.seq;
  if (active(DatecsFault::PreviousSeq))
    seq = previousAnswerSeq_.value_or(static_cast<std::uint8_t>(parts.seq - 1));
  const int cmd = active(DatecsFault::OtherCmd) ? parts.cmd + 1 : parts.cmd;
  QStringList fields = parts.fields;
  if (active(DatecsFault::ControlBytesInData)) {
    const QString control = QString(QChar(kNak)) + QChar(kSyn);
    if (fields.isEmpty())
      fields.append(control);
    else
      fields[0].prepend(control);
  }
  QByteArray status(reinterpret_cast<const char*>(parts.status.data()),
                    static_cast<qsizetype>(parts.status.size()));
  if (active(DatecsFault::ShortStatus)) status.truncate(shortStatusBytes_);

  QByteArray rest;
  rest += static_cast<char>(seq);
  rest += Hex4(static_cast<unsigned>(cmd));
  rest += ToCp1250(parts.errorCode) + kTab;
  for (const QString& f : fields) rest += ToCp1250(f) + kTab;
  if (!active(DatecsFault::NoSeparator)) rest += kSeparator;
  rest += status;
  rest += kPostamble;
  QByteArray body = Hex4(static_cast<unsigned>(rest.size() + 4 + 0x20)) + rest;
  unsigned sum = Sum(body);
  if (active(DatecsFault::WrongBcc)) ++sum;

  QByteArray frame;
  if (active(DatecsFault::Garbage)) frame += garbage_;
  frame += kPreamble;
  frame += body;
  frame += Hex4(sum & 0xFFFF);
  frame += kTerminator;
  return frame;
}

void DatecsDevice::queueReply(int cmd, DatecsReply reply) { queue_[cmd].push_back(std::move(reply)); }

void DatecsDevice::queueReply(int cmd, const QString& firstParam, DatecsReply reply) {
  paramQueue_[{cmd, firstParam}].push_back(std::move(reply));
}

void DatecsDevice::setDefaultReply(int cmd, DatecsReply reply) { defaults_[cmd] = std::move(reply); }

void DatecsDevice::setDefaultReply(int cmd, const QString& firstParam, DatecsReply reply) {
  paramDefaults_[{cmd, firstParam}] = std::move(reply);
}

void DatecsDevice::setHandler(int cmd, DatecsHandler handler) { handlers_[cmd] = std::move(handler); }

void DatecsDevice::queueRawReply(QByteArray bytes) { rawReplies_.push_back(std::move(bytes)); }

void DatecsDevice::setFault(DatecsFault fault, int frames) {
  if (frames == 0)
    faults_.erase(fault);
  else
    faults_[fault] = frames;
}

void DatecsDevice::setSyn(int intervalMs, std::optional<std::uint64_t> spanMs, std::uint64_t stepMs,
                          int frames) {
  synIntervalMs_ = intervalMs;
  synSpanMs_ = spanMs;
  synStepMs_ = stepMs;
  setFault(DatecsFault::Syn, frames);
}

void DatecsDevice::setGarbage(QByteArray bytes, int frames) {
  garbage_ = std::move(bytes);
  setFault(DatecsFault::Garbage, frames);
}

void DatecsDevice::setShortStatus(int bytes, int frames) {
  shortStatusBytes_ = bytes;
  setFault(DatecsFault::ShortStatus, frames);
}

void DatecsDevice::setFaultAt(int cmd, DatecsFault fault, int frames) {
  faultsAt_ = {PendingFault{cmd, fault, frames}};
}

void DatecsDevice::addFaultAt(int cmd, DatecsFault fault, int frames) {
  faultsAt_.push_back(PendingFault{cmd, fault, frames});
}

void DatecsDevice::clearFaults() {
  faults_.clear();
  faultsAt_.clear();
}

int DatecsDevice::executions(int cmd) const {
  const auto it = executions_.find(cmd);
  return it == executions_.end() ? 0 : it->second;
}

void DatecsDevice::clearRecords() {
  frames_.clear();
  malformed_.clear();
  received_.clear();
  executions_.clear();
}

// ---- DatecsEmulator --------------------------------------------------------------

namespace {

void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

DatecsEmulator::DatecsEmulator() : DatecsEmulator(INADDR_LOOPBACK) {}

DatecsEmulator::DatecsEmulator(std::uint32_t AListenHost) {
  slavePath_ = pty_.slavePath();
  device_.state().clock = &clock_;
  SetNonBlocking(pty_.masterFd());
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0 || ::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("pipe failed");

  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_ < 0) throw std::runtime_error("socket failed");
  const int on = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(AListenHost);
  addr.sin_port = 0;
  socklen_t size = sizeof addr;
  if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_, 16) != 0 ||
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
    throw std::runtime_error("listen failed");
  tcpPort_ = ntohs(addr.sin_port);
  lastSerialInput_ = lastTcpInput_ = std::chrono::steady_clock::now();
  thread_ = std::thread([this] { run(); });
}

DatecsEmulator::~DatecsEmulator() {
  stopFlood();
  const char stop = 1;
  (void)!::write(stopPipe_[1], &stop, 1);
  if (thread_.joinable()) thread_.join();
  if (client_ >= 0) ::close(client_);
  if (listen_ >= 0) ::close(listen_);
  for (int fd : {stopPipe_[0], stopPipe_[1], wakePipe_[0], wakePipe_[1]}) ::close(fd);
}

void DatecsEmulator::wake() {
  const char b = 1;
  (void)!::write(wakePipe_[1], &b, 1);
}

bool DatecsEmulator::stopRequested(int waitMs) {
  pollfd p{stopPipe_[0], POLLIN, 0};
  return testsupport::PollOutsideGate(&p, 1, waitMs < 0 ? 0 : waitMs) > 0;
}

void DatecsEmulator::writeAll(DatecsTransport transport, QByteArrayView bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const int fd = transport == DatecsTransport::Serial ? pty_.masterFd() : client_;
    if (fd < 0) return;
    const ssize_t n = transport == DatecsTransport::Serial
                          ? ::write(fd, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done))
                          : ::send(fd, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done),
                                   MSG_NOSIGNAL);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    // The reader's input is full: wait until it reads, or the end.
    pollfd fds[2] = {{fd, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
    if (testsupport::PollOutsideGate(fds, 2, 100) > 0 && (fds[1].revents & POLLIN)) return;
  }
}

void DatecsEmulator::waitClockRead(std::uint64_t readsBefore) {
  // Someone reads the injected clock (the transport, as it meets each SYN):
  // wait until it has looked at the time, so the time it sees for this SYN
  // is the time the SYN was sent at. Bounded, for a reader that went away.
  const unsigned generation = synGeneration_.load();
  for (int i = 0; i < 200 && clock_.reads() == readsBefore; ++i)
    if (synGeneration_.load() != generation || stopRequested(1)) return;
}

void DatecsEmulator::runSyn(DatecsTransport transport, const DatecsAction& action) {
  const unsigned generation = synGeneration_.load();
  const bool paced = synPacedByClockReads_.load();
  std::uint64_t done = 0;
  while (!action.synSpanMs || done < *action.synSpanMs) {
    if (synGeneration_.load() != generation) return;
    const std::uint64_t reads = clock_.reads();
    writeAll(transport, QByteArrayView(&kSyn, 1));
    ++synSent_;
    if (paced) waitClockRead(reads);
    if (stopRequested(action.synIntervalMs)) return;
    clock_.advance(action.synStepMs);
    done += action.synStepMs;
  }
}

void DatecsEmulator::closeClient() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
  std::lock_guard<std::mutex> lock(mutex_);
  device_.resetTransport(DatecsTransport::Tcp);
}

void DatecsEmulator::markServed() {
  std::lock_guard<std::mutex> lock(mutex_);
  served_ = device_.frames().size();
  clock_.advance((device_.framesHandled() - steppedFrames_) * device_.state().exchangeStepMs);
  steppedFrames_ = device_.framesHandled();
  changed_.notify_all();
}

void DatecsEmulator::perform(DatecsTransport transport, const std::vector<DatecsAction>& actions) {
  for (const DatecsAction& a : actions) {
    switch (a.kind) {
      case DatecsAction::Kind::Write:
        writeAll(transport, a.bytes);
        break;
      case DatecsAction::Kind::Syn:
        runSyn(transport, a);
        break;
      case DatecsAction::Kind::Close:
        if (transport == DatecsTransport::Tcp) closeClient();
        break;
    }
  }
  markServed();
}

void DatecsEmulator::run() {
  // Held while the thread works, let go of while it waits on its line: a
  // test's fork never meets it at work.
  const testsupport::TAwakeInGate awake;
  char buffer[4096];
  for (;;) {
    std::vector<QByteArray> sends;
    bool unplug = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sends.swap(toSend_);
      unplug = unplug_;
      unplug_ = false;
    }
    if (unplug) {
      std::lock_guard<std::mutex> lock(mutex_);
      pty_.closeMaster();
      device_.resetTransport(DatecsTransport::Serial);
      unplugged_ = true;
      changed_.notify_all();
    }
    for (const QByteArray& bytes : sends) writeAll(DatecsTransport::Serial, bytes);
    if (!sends.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      sendsDone_ += sends.size();
      changed_.notify_all();
    }

    pollfd fds[5] = {{stopPipe_[0], POLLIN, 0}, {wakePipe_[0], POLLIN, 0}, {listen_, POLLIN, 0},
                     {pty_.masterFd(), POLLIN, 0}, {client_, POLLIN, 0}};
    const int r = testsupport::PollOutsideGate(fds, 5, 50);
    if (r < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) return;
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (fds[2].revents & POLLIN) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        if (client_ >= 0) closeClient();
        client_ = fd;
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
        device_.resetTransport(DatecsTransport::Tcp);
        changed_.notify_all();
      }
    }
    if (pty_.masterFd() >= 0 && (fds[3].revents & POLLIN)) {
      const ssize_t n = ::read(pty_.masterFd(), buffer, sizeof buffer);
      if (n > 0) {
        lastSerialInput_ = now;
        std::vector<DatecsAction> actions;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          actions = device_.receive(DatecsTransport::Serial, QByteArrayView(buffer, n));
        }
        perform(DatecsTransport::Serial, actions);
      }
    }
    if (client_ >= 0 && (fds[4].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        closeClient();
      } else if (n > 0) {
        lastTcpInput_ = now;
        std::vector<DatecsAction> actions;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          actions = device_.receive(DatecsTransport::Tcp, QByteArrayView(buffer, n));
        }
        perform(DatecsTransport::Tcp, actions);
      }
    }
    // A frame that stopped arriving.
    const auto quiet = std::chrono::milliseconds(200);
    std::lock_guard<std::mutex> lock(mutex_);
    if (device_.hasPartialFrame(DatecsTransport::Serial) && now - lastSerialInput_ > quiet)
      device_.idle(DatecsTransport::Serial);
    if (device_.hasPartialFrame(DatecsTransport::Tcp) && now - lastTcpInput_ > quiet)
      device_.idle(DatecsTransport::Tcp);
  }
}

std::vector<DatecsFrame> DatecsEmulator::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_.frames();
}

std::vector<DatecsMalformedFrame> DatecsEmulator::malformed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_.malformed();
}

QByteArray DatecsEmulator::receivedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_.receivedBytes();
}

int DatecsEmulator::executions(int cmd) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return device_.executions(cmd);
}

void DatecsEmulator::setFault(DatecsFault fault, int frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.setFault(fault, frames);
}

void DatecsEmulator::clearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  device_.clearFaults();
  ++synGeneration_;
}

bool DatecsEmulator::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return served_ >= count; });
}

bool DatecsEmulator::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(device_.receivedBytes().size()) >= count;
  });
}

std::size_t DatecsEmulator::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

void DatecsEmulator::sendRaw(const QByteArray& bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  toSend_.push_back(bytes);
  const std::size_t ticket = ++sendsQueued_;
  wake();
  changed_.wait_for(lock, std::chrono::seconds(20), [&] { return sendsDone_ >= ticket; });
}

void DatecsEmulator::startFlood() {
  if (floodThread_.joinable()) return;
  flood_ = true;
  floodThread_ = std::thread([this] {
    // Refills the slave's input the moment the reader makes room.
    const QByteArray chunk(4096, 'x');
    while (flood_.load()) {
      pollfd p{pty_.masterFd(), POLLOUT, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      while (::write(pty_.masterFd(), chunk.constData(), static_cast<std::size_t>(chunk.size())) > 0) {
      }
      if (errno == EAGAIN) floodFull_ = true;
    }
  });
}

void DatecsEmulator::stopFlood() {
  flood_ = false;
  if (floodThread_.joinable()) floodThread_.join();
  floodFull_ = false;
}

bool DatecsEmulator::waitFloodFull(std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!floodFull_.load()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void DatecsEmulator::unplug() {
  std::unique_lock<std::mutex> lock(mutex_);
  unplug_ = true;
  wake();
  changed_.wait_for(lock, std::chrono::seconds(20), [&] { return unplugged_; });
}

}  // namespace testsupport

namespace testsupport {

void DatecsDevice::installReceiptHandlers() {
  static const QString kOutOfPlace = QStringLiteral("-111018");
  auto bani = [](const QString& text, bool& ok) {
    const double value = QString(text).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return static_cast<qint64>(std::llround(value * 100));
  };
  setHandler(48, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    if (state.fiscalReceiptOpen || state.nonFiscalReceiptOpen || frame.params.size() < 3)
      return DatecsReply::Error(kOutOfPlace);
    if (!state.operatorPassword.isEmpty() && frame.params[1] != state.operatorPassword)
      return DatecsReply::Error(QStringLiteral("-111020"));
    state.openReceiptByHand();
    state.invoiceClient = frame.params.value(3) == QLatin1String("I") ? frame.params.value(4) : QString();
    if (!state.invoiceClient.isEmpty()) state.receiptLines.append(QStringLiteral("CLIENT CIF: ") + state.invoiceClient);
    return DatecsReply::Ok({QString::number(state.lastReceiptNumber + 1)});
  });
  setHandler(49, [bani](const DatecsFrame& frame, DatecsDeviceState& state) {
    if (!state.fiscalReceiptOpen || frame.params.size() < 8) return DatecsReply::Error(kOutOfPlace);
    bool priceOk = false;
    bool quantityOk = false;
    const double price = frame.params[2].toDouble(&priceOk);
    const double quantity = frame.params[3].toDouble(&quantityOk);
    if (!priceOk || !quantityOk) return DatecsReply::Error(QStringLiteral("-101004"));
    qint64 value = std::llround(price * quantity * 100);
    bool discountOk = false;
    const qint64 discount = bani(frame.params[5], discountOk);
    const int discountType = frame.params[4].toInt();
    switch (discountType) {
      case 1: value += std::llround(value * discount / 10000.0); break;
      case 2: value -= std::llround(value * discount / 10000.0); break;
      case 3: value += discount; break;
      case 4: value -= discount; break;
      default: break;
    }
    state.printSale(frame.params[0], frame.params[1].toInt(), std::llround(price * 100), quantity, discountType,
                    discount, value);
    return DatecsReply::Ok({QString::number(state.lastReceiptNumber + 1)});
  });
  // Subtotal: print, display, discount type, discount value; answers the
  // slip number and the subtotal after the discount or markup.
  setHandler(51, [bani](const DatecsFrame& frame, DatecsDeviceState& state) {
    if (!state.fiscalReceiptOpen) return DatecsReply::Error(kOutOfPlace);
    state.receiptLines.append(QStringLiteral("SUBTOTAL %1").arg(Money(state.receiptAmount)));
    const int type = frame.params.value(2).trimmed().toInt();
    const QString valueText = frame.params.value(3).trimmed();
    if (type >= 1 && type <= 4 && !valueText.isEmpty()) {
      bool ok = false;
      const qint64 value = bani(valueText, ok);  // an amount, or a percent in hundredths
      if (!ok || value < 0) return DatecsReply::Error(QStringLiteral("-101004"));
      const bool percent = type <= 2;
      const int sign = (type == 1 || type == 3) ? 1 : -1;
      std::map<int, qint64> change;
      qint64 total = 0;
      if (percent) {
        for (const auto& [group, amount] : state.receiptGroups) {
          change[group] = sign * std::llround(static_cast<double>(amount) * static_cast<double>(value) / 10000.0);
          total += change[group];
        }
      } else {
        qint64 spread = 0;
        auto last = state.receiptGroups.empty() ? state.receiptGroups.end() : std::prev(state.receiptGroups.end());
        for (auto it = state.receiptGroups.begin(); it != state.receiptGroups.end(); ++it) {
          const qint64 part = it == last || state.receiptAmount == 0
                                  ? value - spread
                                  : std::llround(static_cast<double>(value) * static_cast<double>(it->second) /
                                                 static_cast<double>(state.receiptAmount));
          spread += part;
          change[it->first] = sign * part;
        }
        total = sign * value;
      }
      if (state.receiptAmount + total < 0) return DatecsReply::Error(kOutOfPlace);
      for (const auto& [group, amount] : change) state.receiptGroups[group] += amount;
      state.receiptAmount += total;
      const QString word = sign > 0 ? QStringLiteral("MAJORARE") : QStringLiteral("REDUCERE");
      state.receiptLines.append(percent ? QStringLiteral("%1 %2% %3").arg(word, Money(value), Money(total))
                                        : QStringLiteral("%1 %2").arg(word, Money(total)));
    }
    return DatecsReply::Ok({QString::number(state.lastReceiptNumber + 1),
                            QString::number(state.receiptAmount / 100.0, 'f', 2)});
  });
  setHandler(53, [bani](const DatecsFrame& frame, DatecsDeviceState& state) {
    if (!state.fiscalReceiptOpen || frame.params.isEmpty()) return DatecsReply::Error(kOutOfPlace);
    bool ok = true;
    const QString text = frame.params.value(1).trimmed();
    const qint64 amount = text.isEmpty() ? state.receiptAmount - state.receiptPaid : bani(text, ok);
    if (!ok) return DatecsReply::Error(QStringLiteral("-101004"));
    state.receiptPaid += amount;
    const QString method = frame.params.value(0).trimmed();
    state.receiptPayments.append(QStringLiteral("%1 %2").arg(method == QLatin1String("0")   ? QStringLiteral("NUMERAR")
                                                             : method == QLatin1String("1") ? QStringLiteral("CARD")
                                                                                            : QStringLiteral("PLATA ") + method,
                                                             Money(amount)));
    const qint64 rest = state.receiptAmount - state.receiptPaid;
    return DatecsReply::Ok({rest > 0 ? QStringLiteral("D") : QStringLiteral("R"),
                            QString::number((rest > 0 ? rest : -rest) / 100.0, 'f', 2)});
  });
  setHandler(54, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    if (!state.fiscalReceiptOpen) return DatecsReply::Error(kOutOfPlace);
    state.receiptLines.append(frame.params.value(0));
    return DatecsReply::Ok();
  });
  setHandler(56, [](const DatecsFrame&, DatecsDeviceState& state) {
    if (!state.fiscalReceiptOpen || state.receiptPaid < state.receiptAmount) return DatecsReply::Error(kOutOfPlace);
    state.closeReceipt();
    return DatecsReply::Ok({QString::number(state.lastReceiptNumber)});
  });
  setHandler(60, [](const DatecsFrame&, DatecsDeviceState& state) {
    if (!state.voidOpenReceiptByHand()) return DatecsReply::Error(kOutOfPlace);
    return DatecsReply::Ok();
  });
  setHandler(38, [](const DatecsFrame&, DatecsDeviceState& state) {
    if (state.fiscalReceiptOpen || state.nonFiscalReceiptOpen) return DatecsReply::Error(kOutOfPlace);
    state.nonFiscalReceiptOpen = true;
    state.receiptLines.clear();
    return DatecsReply::Ok();
  });
  setHandler(42, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    if (!state.nonFiscalReceiptOpen) return DatecsReply::Error(kOutOfPlace);
    state.receiptLines.append(frame.params.value(0));
    return DatecsReply::Ok();
  });
  setHandler(39, [](const DatecsFrame&, DatecsDeviceState& state) {
    if (!state.nonFiscalReceiptOpen) return DatecsReply::Error(kOutOfPlace);
    state.nonFiscalReceiptOpen = false;
    ++state.nonFiscalReceipts;
    DatecsJournalDoc doc;
    doc.number = state.takeDocumentNumber();
    doc.type = 4;
    doc.z = state.lastZNumber + 1;
    doc.time = state.now();
    doc.lines = QStringList{state.header1, state.header2, state.fiscalCode} + state.receiptLines;
    doc.lines.append(QStringLiteral("BON NEFISCAL"));
    doc.lines.append(doc.time.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")));
    state.receiptLines.clear();
    state.keepDocument(std::move(doc));
    return DatecsReply::Ok();
  });
  setHandler(70, [bani](const DatecsFrame& frame, DatecsDeviceState& state) {
    if (state.fiscalReceiptOpen || state.nonFiscalReceiptOpen || frame.params.size() < 2)
      return DatecsReply::Error(kOutOfPlace);
    bool ok = false;
    const qint64 amount = bani(frame.params[1], ok);
    const QString type = frame.params[0];
    if (!ok || amount < 0 || (type != QLatin1String("0") && type != QLatin1String("1")))
      return DatecsReply::Error(QStringLiteral("-101004"));
    if (type == QLatin1String("1") && amount > state.cashInDrawer) return DatecsReply::Error(kOutOfPlace);
    if (type == QLatin1String("0")) {
      state.cashInDrawer += amount;
      state.cashIn += amount;
    } else {
      state.cashInDrawer -= amount;
      state.cashOut += amount;
    }
    auto money = [](qint64 v) { return QString::asprintf("%lld.%02lld", v / 100, v % 100); };
    return DatecsReply::Ok({money(state.cashInDrawer), money(state.cashIn), money(state.cashOut)});
  });
  setHandler(50, [](const DatecsFrame&, DatecsDeviceState& state) {
    QStringList fields{QStringLiteral("2")};
    for (const QString& rate : state.vatRates) fields.append(rate);
    return DatecsReply::Ok(fields);
  });
  setHandler(83, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    if (frame.params.size() != 5) return DatecsReply::Error(QStringLiteral("-101004"));
    if (state.vatChangesLeft <= 0) return DatecsReply::Error(kOutOfPlace);
    for (int i = 0; i < 5; ++i) state.vatRates[static_cast<std::size_t>(i)] = frame.params[i];
    --state.vatChangesLeft;
    return DatecsReply::Ok({QString::number(state.vatChangesLeft)});
  });
  for (int i = 0; i < 100; ++i)
    state_.indexedParameters[{QStringLiteral("Dept_name"), i}] = QStringLiteral("DEP %1").arg(i + 1);
  setHandler(88, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    bool ok = false;
    const int index = frame.params.value(0).toInt(&ok);
    if (!ok || index < 0 || index > 99 || frame.params.size() != 1) return DatecsReply::Error(QStringLiteral("-101004"));
    const auto sales = state.departmentSales.find(index);
    const QString count = sales == state.departmentSales.end() ? QStringLiteral("0") : sales->second.first;
    const QString turnover = sales == state.departmentSales.end() ? QStringLiteral("0.00") : sales->second.second;
    return DatecsReply::Ok({count, turnover, state.indexedParameters[{QStringLiteral("Dept_name"), index}]});
  });
  setHandler(128, [](const DatecsFrame& frame, DatecsDeviceState& state) {
    const DatecsReply refused = DatecsReply::Error(QStringLiteral("-101004"));
    const QString option = frame.params.value(0);
    if (option == QLatin1String("1") && frame.params.size() == 1) {
      if (state.signedRead < 0) return DatecsReply::Error(kOutOfPlace);
      const DatecsSignedFile& item = state.signedItem;
      if (state.signedRead == 0) {
        ++state.signedRead;
        const QString name = item.name.isEmpty() ? item.path.mid(item.path.lastIndexOf(QLatin1Char('/')) + 1) : item.name;
        return DatecsReply::Ok({name, QString::number(item.announcedSize.value_or(item.bytes.size()))});
      }
      QStringList pieces;
      if (item.pieces) {
        pieces = *item.pieces;
      } else {
        const QString text = QString::fromLatin1(item.bytes.toBase64());
        const int length = std::max(1, state.signedPieceLength);
        for (qsizetype at = 0; at < text.size(); at += length) pieces.append(text.mid(at, length));
      }
      const int piece = state.signedRead++;
      if (piece == item.failAtPiece || piece > pieces.size()) {
        state.signedRead = -1;
        return DatecsReply::Error(kOutOfPlace);
      }
      return DatecsReply::Ok({pieces[piece - 1]});
    }
    if (option != QLatin1String("0")) return refused;
    if (frame.params.size() == 2) {
      state.signedPrepared.append(QStringLiteral("file ") + frame.params[1]);
      for (const DatecsSignedFile& file : state.signedFiles)
        if (file.path == frame.params[1]) {
          state.signedItem = file;
          state.signedRead = 0;
          return DatecsReply::Ok();
        }
      state.signedRead = -1;
      return refused;
    }
    if (frame.params.size() != 3) return refused;
    bool firstOk = false;
    bool lastOk = false;
    const int first = frame.params[1].toInt(&firstOk);
    const int last = frame.params[2].toInt(&lastOk);
    const QDateTime from = datecs::ParseDateTime(frame.params[1]);
    const QDateTime to = datecs::ParseDateTime(frame.params[2]);
    const bool byZ = firstOk && lastOk;
    if (!byZ && (!from.isValid() || !to.isValid())) return refused;
    state.signedPrepared.append((byZ ? QStringLiteral("Z ") : QStringLiteral("date ")) + frame.params[1] +
                                QLatin1Char(' ') + frame.params[2]);
    QByteArray listing = "<export>\n";
    bool any = false;
    for (const DatecsSignedFile& file : state.signedFiles) {
      if (byZ ? (file.z < first || file.z > last) : (file.time < from || file.time > to)) continue;
      any = true;
      listing += "<file name=\"" + file.path.toUtf8() + "\" saveas=\"" + file.saveAs.toUtf8() + "\"/>\n";
    }
    listing += "</export>\n";
    if (state.signedListing) {
      listing = *state.signedListing;
      any = true;
    }
    state.signedRead = -1;
    if (!any) return DatecsReply::Error(state.signedNothingError);
    state.signedItem = DatecsSignedFile();
    state.signedItem.name = QStringLiteral("export.xml");
    state.signedItem.bytes = listing;
    state.signedRead = 0;
    return DatecsReply::Ok();
  });
}

}  // namespace testsupport
