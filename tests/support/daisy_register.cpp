#include "tests/support/daisy_register.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

namespace testsupport {

namespace {

std::vector<std::string> Split(const std::string& AText, char ASeparator) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  for (;;) {
    const auto at = AText.find(ASeparator, start);
    if (at == std::string::npos) {
      out.push_back(AText.substr(start));
      return out;
    }
    out.push_back(AText.substr(start, at - start));
    start = at + 1;
  }
}

std::string Join(const std::vector<std::string>& AFields, char ASeparator) {
  std::string out;
  for (std::size_t i = 0; i < AFields.size(); ++i) {
    if (i) out += ASeparator;
    out += AFields[i];
  }
  return out;
}

bool AllDigits(const std::string& AText) {
  if (AText.empty()) return false;
  for (char c : AText)
    if (c < '0' || c > '9') return false;
  return true;
}

// "[-]digits[.d[d]]" as hundredths; nothing for any other text.
std::optional<std::int64_t> ParseAmount(const std::string& AText) {
  std::string text = AText;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.erase(0, 1);
  }
  const auto point = text.find('.');
  const std::string whole = text.substr(0, point);
  std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
  if (!AllDigits(whole) || whole.size() > 12) return std::nullopt;
  if (point != std::string::npos && (fraction.empty() || fraction.size() > 2 || !AllDigits(fraction)))
    return std::nullopt;
  while (fraction.size() < 2) fraction += '0';
  const std::int64_t value = std::stoll(whole) * 100 + std::stoll(fraction);
  return negative ? -value : value;
}

std::optional<int> ParseNumber(const std::string& AText) {
  if (!AllDigits(AText) || AText.size() > 6) return std::nullopt;
  return std::stoi(AText);
}

DaisyReply SyntaxError(const DaisyDeviceState& AState) {
  return DaisyReply::WithStatus("", AState.statusNow().syntaxError());
}

std::string DepartmentRecord(int ANumber, const DaisyDeviceState::Department& ADepartment) {
  return "P," + std::to_string(ANumber) + "," + ADepartment.name + "\n" +
         Join({ADepartment.group, ADepartment.price, ADepartment.quantity, ADepartment.turnover,
               ADepartment.f4, ADepartment.f5, ADepartment.f6, ADepartment.unit},
              ',');
}

DaisyReply Department(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  const std::string& data = AFrame.data;
  if (data.size() < 2) return SyntaxError(AState);
  if (data[0] == 'R') {
    const auto number = ParseNumber(data.substr(1));
    if (!number) return SyntaxError(AState);
    const auto it = AState.departments.find(*number);
    if (it == AState.departments.end()) return DaisyReply::Data("F");
    return DaisyReply::Data(DepartmentRecord(*number, it->second));
  }
  if (data[0] == 'P') {
    const auto comma = data.find(',');
    const auto lineFeed = data.find('\n');
    if (comma == std::string::npos || lineFeed == std::string::npos || lineFeed < comma)
      return SyntaxError(AState);
    const auto number = ParseNumber(data.substr(1, comma - 1));
    const std::vector<std::string> fields = Split(data.substr(lineFeed + 1), ',');
    if (!number || fields.size() != 4) return SyntaxError(AState);
    const auto it = AState.departments.find(*number);
    if (it == AState.departments.end()) return DaisyReply::Data("F");
    it->second.name = data.substr(comma + 1, lineFeed - comma - 1);
    it->second.group = fields[0];
    it->second.price = fields[1];
    it->second.f6 = fields[2];
    it->second.unit = fields[3];
    return DaisyReply::Data("P");
  }
  return SyntaxError(AState);
}

DaisyReply Cash(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  const auto drawer = [&AState] {
    return "P," + DaisyAmountText(AState.cash) + "," + DaisyAmountText(AState.cashIn) + "," +
           DaisyAmountText(AState.cashOut);
  };
  if (AFrame.data == "0") return DaisyReply::Data(drawer());
  const auto amount = ParseAmount(AFrame.data);
  if (!amount) return SyntaxError(AState);
  if (AState.cash + *amount < 0) return DaisyReply::Data("F");
  AState.cash += *amount;
  (*amount > 0 ? AState.cashIn : AState.cashOut) += *amount > 0 ? *amount : -*amount;
  ++AState.documents;
  return DaisyReply::Data(drawer());
}

DaisyReply VatRates(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  const std::vector<std::string> fields = Split(AFrame.data, ',');
  if (fields.size() != 5) return SyntaxError(AState);
  if (fields[0] != AState.servicePassword)
    return DaisyReply::WithStatus("F", AState.statusNow().wrongPassword());
  for (std::size_t i = 0; i < 4; ++i) {
    if (!ParseAmount(fields[i + 1])) return SyntaxError(AState);
    AState.vatRates[i] = fields[i + 1];
  }
  return DaisyReply::Data("P");
}

std::string ArticleRecord(int APlu, const DaisyDeviceState::Article& AArticle) {
  return "P," + std::to_string(APlu) + "," + AArticle.group + "," + AArticle.price +
         ",0.000,0.00,0," + AArticle.name + "\n0," + std::to_string(AArticle.department);
}

DaisyReply Articles(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  const std::string& data = AFrame.data;
  if (data == "F" || data == "N") {
    auto it = data == "F"                 ? AState.articles.begin()
              : AState.repeatLastArticle ? AState.articles.find(AState.lastArticleRead)
                                         : AState.articles.upper_bound(AState.lastArticleRead);
    if (it == AState.articles.end()) return DaisyReply::Data("F");
    AState.lastArticleRead = it->first;
    return DaisyReply::Data(ArticleRecord(it->first, it->second));
  }
  // "P<group><plu>,<price>,<name>" LF ",<department>"
  if (data.size() < 3 || data[0] != 'P') return SyntaxError(AState);
  const auto comma = data.find(',');
  const auto lineFeed = data.find('\n');
  if (comma == std::string::npos || lineFeed == std::string::npos || lineFeed < comma)
    return SyntaxError(AState);
  const auto plu = ParseNumber(data.substr(2, comma - 2));
  const std::vector<std::string> head = Split(data.substr(comma + 1, lineFeed - comma - 1), ',');
  const std::vector<std::string> tail = Split(data.substr(lineFeed + 1), ',');
  const auto department = tail.size() == 2 ? ParseNumber(tail[1]) : std::nullopt;
  if (!plu || *plu < 1 || head.size() < 2 || !ParseAmount(head[0]) || !department)
    return SyntaxError(AState);
  if (AState.refusePluProgramming || *plu > AState.pluCapacity) return DaisyReply::Data("F");
  if (AState.refuseUsedPlu && AState.articles.count(*plu) != 0) return DaisyReply::Data("F");
  DaisyDeviceState::Article article;
  article.group = std::string(1, data[1]);
  article.price = head[0];
  article.name = data.substr(comma + 1 + head[0].size() + 1, lineFeed - comma - 1 - head[0].size() - 1);
  article.department = *department;
  AState.articles[*plu] = article;
  return DaisyReply::Data("P");
}

// "ddmmyy" as yyyymmdd, for comparing; nothing for another text.
std::optional<int> ShortDateKey(const std::string& AText) {
  if (AText.size() != 6 || !AllDigits(AText)) return std::nullopt;
  return (2000 + std::stoi(AText.substr(4, 2))) * 10000 + std::stoi(AText.substr(2, 2)) * 100 +
         std::stoi(AText.substr(0, 2));
}

// "dd-mm-yyyy…" as yyyymmdd.
int LongDateKey(const std::string& AText) {
  if (AText.size() < 10) return 0;
  return std::stoi(AText.substr(6, 4)) * 10000 + std::stoi(AText.substr(3, 2)) * 100 +
         std::stoi(AText.substr(0, 2));
}

std::vector<std::string> HistoryReport(const DaisyFrame& AFrame, const DaisyDeviceState& AState) {
  const std::vector<std::string> range = Split(AFrame.data, ',');
  std::vector<std::string> lines;
  const bool byDate = AFrame.cmd == 79 || AFrame.cmd == 94;
  const bool detailed = AFrame.cmd == 73 || AFrame.cmd == 94;
  int i = 0;
  const auto line = [&](const std::string& AKind, const std::string& AText) {
    lines.push_back(std::to_string(++i) + "\t" + AKind + "\t" + AText);
  };
  if (range.size() == 2) {
    for (const DaisyDeviceState::ZReport& z : AState.zHistory) {
      bool inside = false;
      if (byDate) {
        const auto from = ShortDateKey(range[0]);
        const auto to = ShortDateKey(range[1]);
        inside = from && to && LongDateKey(z.date) >= *from && LongDateKey(z.date) <= *to;
      } else {
        const auto from = ParseNumber(range[0]);
        const auto to = ParseNumber(range[1]);
        inside = from && to && z.number >= *from && z.number <= *to;
      }
      if (!inside) continue;
      char number[8];
      std::snprintf(number, sizeof number, "%04d", z.number);
      line("R", std::string(number) + "   " + z.date + "   " + z.total);
      if (detailed) line("R", "  TOTAL " + z.total);
    }
  }
  line("E", "");
  return lines;
}

DaisyReply Report(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  if (!AState.reportReady) {
    AState.printedReports.push_back(std::to_string(AFrame.cmd) + " " + AFrame.data);
    return DaisyReply::Data("");
  }
  AState.reportReady = false;
  if (!AState.reportLines.empty()) return DaisyReply::TextReport(AState.reportLines, "");
  return DaisyReply::TextReport(HistoryReport(AFrame, AState), "");
}

DaisyReply SignedTransfer(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  AState.signRepRequests.push_back(AFrame.data);
  DaisyReply reply;
  reply.transfer = true;
  int packets = 0;
  for (const DaisyDeviceState::TransferItem& item : AState.transferItems) {
    DaisyAction write;
    write.kind = DaisyAction::Kind::Write;
    if (!item.packet) {
      write.bytes = item.bytes;
      reply.transferScript.push_back(write);
      continue;
    }
    write.bytes.push_back(0x7E);
    for (std::uint8_t b : item.bytes) {
      if (b == 0x7C || b == 0x7D || b == 0x7E) {
        write.bytes.push_back(0x7D);
        write.bytes.push_back(static_cast<std::uint8_t>(b ^ 0x20));
      } else {
        write.bytes.push_back(b);
      }
    }
    write.bytes.push_back(0x7C);
    reply.transferScript.push_back(write);
    DaisyAction ack;
    ack.kind = DaisyAction::Kind::AwaitAck;
    ack.duration = AState.ackWait;
    reply.transferScript.push_back(ack);
    if (++packets == AState.stallAfterPacket) {
      for (int i = 0; i < AState.stallAcks; ++i) reply.transferScript.push_back(ack);
      break;
    }
  }
  return reply;
}

DaisyReply Journal(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  const std::vector<std::string> fields = Split(AFrame.data, ',');
  if (fields.size() != 4 || fields[0].size() != 2 || fields[0][0] != 'R' || fields[3] != "1")
    return SyntaxError(AState);
  const char mode = fields[0][1];
  std::vector<std::string> lines;
  for (const std::string& header : AState.journalHeader) lines.push_back("H\t" + header);
  for (const DaisyDeviceState::JournalDocument& doc : AState.journal) {
    bool inside = false;
    if (mode == '1' || mode == '2') {
      const auto from = ParseNumber(fields[1]);
      const auto to = ParseNumber(fields[2]);
      const int key = mode == '1' ? doc.number : doc.z;
      inside = from && to && key >= *from && key <= *to;
    } else if (mode == '3') {
      const auto from = ShortDateKey(fields[1]);
      const auto to = ShortDateKey(fields[2]);
      inside = from && to && LongDateKey(doc.dateTime) >= *from && LongDateKey(doc.dateTime) <= *to;
    } else {
      return SyntaxError(AState);
    }
    if (!inside) continue;
    lines.push_back("D\t" + std::to_string(doc.number) + "\t" + std::to_string(doc.z) + " " + doc.dateTime);
    lines.push_back("T\t" + std::to_string(doc.number));
    for (const std::string& text : doc.lines) lines.push_back("L\t" + text);
  }
  lines.push_back("E");
  return DaisyReply::TextReport(lines, "P");
}

// The clock "dd-mm-yy hh:mm:ss" as "dd-mm-20yy hh:mm:ss".
std::string LongClock(const DaisyDeviceState& AState) {
  if (AState.clock.size() < 17) return AState.clock;
  return AState.clock.substr(0, 6) + "20" + AState.clock.substr(6);
}

DaisyReply NotPermitted(const DaisyDeviceState& AState) {
  return DaisyReply::WithStatus("", AState.statusNow().commandNotPermitted());
}

bool ZReportDue(const DaisyDeviceState& AState) {
  return AState.status.bit(1, 2) || AState.status.errorNumber() == 82;
}

// "<cmd> <data>" of a receipt command.
std::string Entry(const DaisyFrame& AFrame) { return std::to_string(AFrame.cmd) + " " + AFrame.data; }

DaisyReply OpenFiscal(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  const std::vector<std::string> fields = Split(AFrame.data, ',');
  if (fields.size() != 3) return SyntaxError(AState);
  if (fields[1] != AState.operatorPassword)
    return DaisyReply::WithStatus("", AState.statusNow().wrongPassword());
  if (AState.fiscalReceiptOpen || AState.nonFiscalReceiptOpen || ZReportDue(AState))
    return NotPermitted(AState);
  AState.fiscalReceiptOpen = true;
  AState.receiptLines = {Entry(AFrame)};
  AState.receiptItems.clear();
  return DaisyReply::Data("P");
}

// A fiscal text (54) or the client's code (57) inside an open fiscal
// receipt.
DaisyReply InFiscal(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  if (!AState.fiscalReceiptOpen) return NotPermitted(AState);
  AState.receiptLines.push_back(Entry(AFrame));
  DaisyDeviceState::ReceiptItem item;
  item.kind = AFrame.cmd == 57 ? DaisyDeviceState::ReceiptItem::Kind::Client
                               : DaisyDeviceState::ReceiptItem::Kind::Text;
  item.text = AFrame.data;
  AState.receiptItems.push_back(item);
  return DaisyReply::Data("P");
}

// "" (cash, the rest), TAB "<code>" (the rest) or TAB "<code>,<amount>".
DaisyReply Payment(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  if (!AState.fiscalReceiptOpen) return NotPermitted(AState);
  DaisyDeviceState::ReceiptItem item;
  item.kind = DaisyDeviceState::ReceiptItem::Kind::Payment;
  item.value = -1;
  if (!AFrame.data.empty()) {
    if (AFrame.data[0] != '\t') return SyntaxError(AState);
    const std::vector<std::string> fields = Split(AFrame.data.substr(1), ',');
    const auto code = ParseNumber(fields[0]);
    const auto amount = fields.size() == 2 ? ParseAmount(fields[1]) : std::nullopt;
    if (!code || fields.size() > 2 || (fields.size() == 2 && !amount)) return SyntaxError(AState);
    item.code = *code;
    if (amount) item.value = *amount;
  }
  AState.receiptLines.push_back(Entry(AFrame));
  AState.receiptItems.push_back(item);
  return DaisyReply::Data("R,0.00");
}

// "+<plu>*<quantity>@<price>[$<adjustment>]"
DaisyReply Sale(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  if (!AState.fiscalReceiptOpen) return NotPermitted(AState);
  const std::string& data = AFrame.data;
  const auto star = data.find('*');
  const auto at = data.find('@');
  if (data.empty() || data[0] != '+' || star == std::string::npos || at == std::string::npos ||
      at < star)
    return SyntaxError(AState);
  const auto plu = ParseNumber(data.substr(1, star - 1));
  const std::string quantity = data.substr(star + 1, at - star - 1);
  const auto dollar = data.find('$', at);
  const std::string price = data.substr(at + 1, dollar == std::string::npos ? std::string::npos : dollar - at - 1);
  const auto point = quantity.find('.');
  if (!plu || point == std::string::npos || quantity.size() - point != 4 ||
      !AllDigits(quantity.substr(0, point)) || !AllDigits(quantity.substr(point + 1)) ||
      !ParseAmount(price) || (dollar != std::string::npos && !ParseAmount(data.substr(dollar + 1))))
    return SyntaxError(AState);
  const auto article = AState.articles.find(*plu);
  if (article == AState.articles.end()) return NotPermitted(AState);
  DaisyDeviceState::ReceiptItem item;
  item.text = article->second.name;
  item.quantity = quantity;
  item.price = *ParseAmount(price);
  std::string thousandths = quantity;
  thousandths.erase(point, 1);
  const std::int64_t product = std::stoll(thousandths) * item.price;
  item.value = AState.roundsSalesDown ? product / 1000 : (product >= 0 ? product + 500 : product - 500) / 1000;
  item.adjustment = dollar == std::string::npos ? 0 : *ParseAmount(data.substr(dollar + 1));
  item.group = article->second.group == " " ? "E" : article->second.group;
  AState.receiptLines.push_back(Entry(AFrame));
  AState.receiptItems.push_back(item);
  return DaisyReply::Data("P");
}

// The open receipt's total in hundredths: its sales' values and
// adjustments.
std::int64_t ReceiptTotal(const DaisyDeviceState& AState) {
  std::int64_t total = 0;
  for (const DaisyDeviceState::ReceiptItem& item : AState.receiptItems)
    if (item.kind == DaisyDeviceState::ReceiptItem::Kind::Sale) total += item.value + item.adjustment;
  return total;
}

// A text to the left and an amount to the right on one printed line, the
// text cut to fit (never inside a character).
std::string Columns(const DaisyDeviceState& AState, std::string ALeft, const std::string& ARight) {
  const std::size_t width = static_cast<std::size_t>(AState.lineWidth);
  const std::size_t room = width > ARight.size() + 1 ? width - ARight.size() - 1 : 1;
  if (ALeft.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(ALeft[cut]) & 0xC0) == 0x80) --cut;
    ALeft.resize(cut);
  }
  const std::size_t used = ALeft.size() + ARight.size();
  return ALeft + std::string(used < width ? width - used : 1, ' ') + ARight;
}

// The lines of the open receipt's sales, texts and client code, as printed.
std::vector<std::string> ItemLines(const DaisyDeviceState& AState) {
  using Kind = DaisyDeviceState::ReceiptItem::Kind;
  std::vector<std::string> lines;
  for (const DaisyDeviceState::ReceiptItem& item : AState.receiptItems) {
    switch (item.kind) {
      case Kind::Sale:
        if (item.quantity != "1.000") lines.push_back(item.quantity + " x " + DaisyAmountText(item.price));
        lines.push_back(Columns(AState, item.text, DaisyAmountText(item.value) + " " + item.group));
        if (item.adjustment != 0)
          lines.push_back(Columns(AState, item.adjustment < 0 ? "REDUCERE" : "MAJORARE",
                                  DaisyAmountText(item.adjustment) + " " + item.group));
        break;
      case Kind::Text:
        lines.push_back(item.text);
        break;
      case Kind::Client:
        lines.push_back("CIF CLIENT: " + item.text);
        break;
      case Kind::Payment:
        break;
    }
  }
  return lines;
}

// The open receipt as printed when it closes with that total.
std::vector<std::string> ReceiptText(const DaisyDeviceState& AState, std::int64_t ATotal) {
  using Kind = DaisyDeviceState::ReceiptItem::Kind;
  std::vector<std::string> lines;
  for (int n = 40; n <= 45; ++n)
    if (const auto it = AState.headerLines.find(n); it != AState.headerLines.end() && !it->second.empty())
      lines.push_back(it->second);
  for (const std::string& line : ItemLines(AState)) lines.push_back(line);
  lines.push_back(Columns(AState, "SUBTOTAL", DaisyAmountText(ATotal)));
  lines.push_back(Columns(AState, "TOTAL", DaisyAmountText(ATotal)));
  // VAT of each group sold, from its rate (the blank group, E, has none).
  std::map<std::string, std::int64_t> byGroup;
  for (const DaisyDeviceState::ReceiptItem& item : AState.receiptItems)
    if (item.kind == Kind::Sale) byGroup[item.group] += item.value + item.adjustment;
  std::int64_t vatTotal = 0;
  for (const auto& [group, value] : byGroup) {
    const std::size_t index = static_cast<std::size_t>(group[0] - 'A');
    if (index >= AState.vatRates.size()) continue;
    const std::int64_t rate = ParseAmount(AState.vatRates[index]).value_or(0);
    const std::int64_t vat = (value * rate * 2 + (10000 + rate)) / (2 * (10000 + rate));
    vatTotal += vat;
    lines.push_back(Columns(AState, "TVA " + group + " " + AState.vatRates[index] + "%", DaisyAmountText(vat)));
  }
  lines.push_back(Columns(AState, "TOTAL TVA", DaisyAmountText(vatTotal)));
  std::int64_t paid = 0;
  std::int64_t cash = 0;
  bool anyPayment = false;
  for (const DaisyDeviceState::ReceiptItem& item : AState.receiptItems) {
    if (item.kind != Kind::Payment) continue;
    anyPayment = true;
    const std::int64_t amount = item.value >= 0 ? item.value : std::max<std::int64_t>(ATotal - paid, 0);
    paid += amount;
    if (item.code == 3) cash += amount;
    const std::string name = item.code == 3 ? "NUMERAR" : item.code == 1 ? "CARD" : "PLATA " + std::to_string(item.code);
    lines.push_back(Columns(AState, name, DaisyAmountText(amount)));
  }
  if (!anyPayment) lines.push_back(Columns(AState, "NUMERAR", DaisyAmountText(ATotal)));
  if (anyPayment && paid > ATotal && cash > 0)
    lines.push_back(Columns(AState, "REST", DaisyAmountText(std::min(paid - ATotal, cash))));
  for (int n : {46, 47})
    if (const auto it = AState.headerLines.find(n); it != AState.headerLines.end() && !it->second.empty())
      lines.push_back(it->second);
  lines.push_back("BON FISCAL");
  return lines;
}

// The open receipt's host commands (none of a receipt rung at the till).
std::vector<std::string> HostCommands(const DaisyDeviceState& AState) {
  std::vector<std::string> commands;
  for (const std::string& line : AState.receiptLines)
    if (line.rfind("HAND", 0) != 0) commands.push_back(line);
  return commands;
}

// The sales on the open receipt.
int ReceiptSales(const DaisyDeviceState& AState) {
  int sales = 0;
  for (const DaisyDeviceState::ReceiptItem& item : AState.receiptItems)
    sales += item.kind == DaisyDeviceState::ReceiptItem::Kind::Sale ? 1 : 0;
  return sales;
}

// The amount paid on the open receipt towards that total.
std::int64_t ReceiptPaid(const DaisyDeviceState& AState, std::int64_t ATotal) {
  std::int64_t paid = 0;
  for (const DaisyDeviceState::ReceiptItem& item : AState.receiptItems)
    if (item.kind == DaisyDeviceState::ReceiptItem::Kind::Payment)
      paid += item.value >= 0 ? item.value : std::max<std::int64_t>(ATotal - paid, 0);
  return paid;
}

// 76 [T]: "<open>,<items>,<amount>" and with "T" ",<tender>": of the
// fiscal receipt open, else of the last one closed.
DaisyReply TransactionStatus(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  if (!AFrame.data.empty() && AFrame.data != "T") return SyntaxError(AState);
  const bool open = AState.fiscalReceiptOpen || AState.nonFiscalReceiptOpen;
  int items = AState.lastReceiptItems;
  std::int64_t amount = AState.lastReceiptAmount;
  std::int64_t tender = AState.lastReceiptTender;
  if (AState.fiscalReceiptOpen) {
    items = ReceiptSales(AState);
    amount = ReceiptTotal(AState);
    tender = ReceiptPaid(AState, amount);
  }
  std::string data = std::string(open ? "1" : "0") + "," + std::to_string(items) + "," + DaisyAmountText(amount);
  if (AFrame.data == "T") data += "," + DaisyAmountText(tender);
  return DaisyReply::Data(data);
}

void CloseReceipt(DaisyDeviceState& AState) {
  const std::int64_t total = ReceiptTotal(AState);
  AState.lastReceiptItems = ReceiptSales(AState);
  AState.lastReceiptAmount = total;
  // Closed without a payment: paid in cash, the total.
  bool anyPayment = false;
  for (const DaisyDeviceState::ReceiptItem& item : AState.receiptItems)
    anyPayment = anyPayment || item.kind == DaisyDeviceState::ReceiptItem::Kind::Payment;
  AState.lastReceiptTender = anyPayment ? ReceiptPaid(AState, total) : total;
  AState.closedReceipts.push_back(AState.receiptLines);
  DaisyDeviceState::JournalDocument doc{AState.documents + 1, AState.lastZ + 1, LongClock(AState),
                                        ReceiptText(AState, total)};
  doc.total = total;
  doc.commands = HostCommands(AState);
  AState.journal.push_back(std::move(doc));
  AState.receiptLines.clear();
  AState.receiptItems.clear();
  AState.fiscalReceiptOpen = false;
  ++AState.lastReceipt;
  ++AState.documents;
  ++AState.receiptsSinceZ;
}

DaisyReply CloseFiscal(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  if (!AState.fiscalReceiptOpen) return NotPermitted(AState);
  AState.receiptLines.push_back(Entry(AFrame));
  CloseReceipt(AState);
  return DaisyReply::Data("P," + std::to_string(AState.lastReceipt));
}

DaisyReply CancelFiscal(const DaisyFrame&, DaisyDeviceState& AState) {
  if (AState.voidNeedsPaper && AState.fiscalReceiptOpen && AState.status.bit(2, 0)) return NotPermitted(AState);
  if (!AState.voidOpenReceiptByHand()) return NotPermitted(AState);
  return DaisyReply::Data("P");
}

DaisyReply NonFiscal(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  switch (AFrame.cmd) {
    case 38:
      if (AState.fiscalReceiptOpen || AState.nonFiscalReceiptOpen) return NotPermitted(AState);
      AState.nonFiscalReceiptOpen = true;
      AState.receiptLines.clear();
      return DaisyReply::Data("P");
    case 42:
      if (!AState.nonFiscalReceiptOpen) return NotPermitted(AState);
      AState.receiptLines.push_back(AFrame.data);
      return DaisyReply::Data("P");
    default:  // 39
      if (!AState.nonFiscalReceiptOpen) return NotPermitted(AState);
      AState.nonFiscalReceipts.push_back(AState.receiptLines);
      {
        std::vector<std::string> lines = AState.receiptLines;
        lines.push_back("BON NEFISCAL");
        AState.journal.emplace_back(AState.documents + 1, AState.lastZ + 1, LongClock(AState), lines);
      }
      AState.receiptLines.clear();
      AState.nonFiscalReceiptOpen = false;
      ++AState.documents;
      return DaisyReply::Data("P");
  }
}

// A Z report printed: the Z counted, a document of its own in the journal,
// the reset due cleared.
void PrintZReport(DaisyDeviceState& AState) {
  ++AState.lastZ;
  AState.receiptsSinceZ = 0;
  const std::string when = LongClock(AState);
  AState.zHistory.push_back({AState.lastZ, when.substr(0, 10), "0.00"});
  AState.journal.push_back({AState.documents, AState.lastZ, when,
                            {"RAPORT FISCAL ZILNIC Z", "Z " + std::to_string(AState.lastZ)}});
  AState.status.set(1, 2, false);
  if (AState.status.errorNumber() == 82) AState.status.errorNumber(0);
}

DaisyReply DailyReport(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  if (AFrame.data != "3" && AFrame.data != "1N") return SyntaxError(AState);
  if (AState.fiscalReceiptOpen || AState.nonFiscalReceiptOpen) return NotPermitted(AState);
  AState.printedReports.push_back(Entry(AFrame));
  ++AState.documents;
  if (AFrame.data == "1N") PrintZReport(AState);
  return DaisyReply::Data("P");
}

DaisyReply Parameter(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  const std::string& data = AFrame.data;
  if (data.size() < 2) return SyntaxError(AState);
  if (data[0] == 'R') {
    const auto number = ParseNumber(data.substr(1));
    const auto it = number ? AState.parameters.find(*number) : AState.parameters.end();
    if (it == AState.parameters.end()) return SyntaxError(AState);
    return DaisyReply::Data("P," + it->second);
  }
  const auto comma = data.find(',');
  if (data[0] != 'P' || comma == std::string::npos) return SyntaxError(AState);
  const auto number = ParseNumber(data.substr(1, comma - 1));
  if (!number) return SyntaxError(AState);
  AState.parameters[*number] = data.substr(comma + 1);
  return DaisyReply::Data("P");
}

DaisyReply LogoRow(const DaisyFrame& AFrame, DaisyDeviceState& AState) {
  const auto comma = AFrame.data.find(',');
  if (comma == std::string::npos) return SyntaxError(AState);
  const auto row = ParseNumber(AFrame.data.substr(0, comma));
  const std::string hex = AFrame.data.substr(comma + 1);
  const std::size_t digits = static_cast<std::size_t>((AState.logoWidth + 7) / 8 * 2);
  if (!row || *row >= AState.logoHeight || hex.size() != digits ||
      hex.find_first_not_of("0123456789ABCDEF") != std::string::npos)
    return SyntaxError(AState);
  if (*row == AState.refuseLogoRow) return NotPermitted(AState);
  AState.logoRows[*row] = hex;
  return DaisyReply::Data("P");
}

}  // namespace

std::string DaisyAmountText(std::int64_t AHundredths) {
  const std::int64_t magnitude = AHundredths < 0 ? -AHundredths : AHundredths;
  const std::int64_t cents = magnitude % 100;
  return (AHundredths < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." +
         (cents < 10 ? "0" : "") + std::to_string(cents);
}

bool DaisyDeviceState::forgetArticle(const std::string& name) {
  for (auto it = articles.begin(); it != articles.end(); ++it)
    if (it->second.name == name) {
      articles.erase(it);
      return true;
    }
  return false;
}

bool DaisyDeviceState::voidOpenReceiptByHand() {
  if (!fiscalReceiptOpen) return false;
  if (voidsAreDocuments) {
    std::vector<std::string> lines = ItemLines(*this);
    lines.push_back("BON ANULAT");
    JournalDocument doc{documents + 1, lastZ + 1, LongClock(*this), lines};
    doc.commands = HostCommands(*this);
    journal.push_back(std::move(doc));
    ++documents;
  }
  receiptLines.clear();
  receiptItems.clear();
  fiscalReceiptOpen = false;
  return true;
}

bool DaisyDeviceState::openReceiptByHand() {
  if (fiscalReceiptOpen || nonFiscalReceiptOpen) return false;
  fiscalReceiptOpen = true;
  receiptLines = {"HAND OPEN"};
  receiptItems.clear();
  return true;
}

bool DaisyDeviceState::sellByHand(const std::string& name, std::int64_t hundredths) {
  if (!fiscalReceiptOpen) return false;
  receiptLines.push_back("HAND " + name + " " + DaisyAmountText(hundredths));
  ReceiptItem item;
  item.text = name;
  item.price = hundredths;
  item.value = hundredths;
  receiptItems.push_back(item);
  return true;
}

bool DaisyDeviceState::discountByHand(std::int64_t hundredths) {
  if (!fiscalReceiptOpen) return false;
  for (auto item = receiptItems.rbegin(); item != receiptItems.rend(); ++item) {
    if (item->kind != ReceiptItem::Kind::Sale) continue;
    if (hundredths <= 0 || item->value + item->adjustment <= hundredths) return false;
    item->adjustment -= hundredths;
    receiptLines.push_back("HAND DISCOUNT " + DaisyAmountText(hundredths));
    return true;
  }
  return false;
}

bool DaisyDeviceState::closeOpenReceiptByHand() {
  if (!fiscalReceiptOpen) return false;
  bool sold = false;
  for (const ReceiptItem& item : receiptItems) sold = sold || item.kind == ReceiptItem::Kind::Sale;
  if (!sold) return false;
  receiptLines.push_back("HAND CLOSE");
  CloseReceipt(*this);
  return true;
}

void DaisyDeviceState::ringSaleByHand(const std::string& name, std::int64_t hundredths) {
  receiptLines = {"HAND " + name + " " + DaisyAmountText(hundredths)};
  receiptItems.clear();
  ReceiptItem item;
  item.text = name;
  item.price = hundredths;
  item.value = hundredths;
  receiptItems.push_back(item);
  CloseReceipt(*this);
}

bool DaisyDeviceState::xReportByHand() {
  if (fiscalReceiptOpen || nonFiscalReceiptOpen) return false;
  printedReports.push_back("HAND X");
  ++documents;
  return true;
}

bool DaisyDeviceState::zReportByHand() {
  if (fiscalReceiptOpen || nonFiscalReceiptOpen) return false;
  printedReports.push_back("HAND Z");
  ++documents;
  PrintZReport(*this);
  return true;
}

void InstallDaisyRegisterCommands(DaisyDevice& ADevice) {
  ADevice.setHandler(74, [](const DaisyFrame&, DaisyDeviceState&) { return DaisyReply::Data(""); });
  ADevice.setHandler(90, [](const DaisyFrame&, DaisyDeviceState& s) {
    return DaisyReply::Data(s.model + ",1,2,3," + s.series);
  });
  ADevice.setHandler(99, [](const DaisyFrame&, DaisyDeviceState& s) {
    return DaisyReply::Data(s.fiscalCode);
  });
  ADevice.setHandler(149, [](const DaisyFrame& f, DaisyDeviceState& s) {
    if (!f.data.empty() && f.data[0] == 'P') {
      const auto comma = f.data.find(',');
      const auto line = comma == std::string::npos ? std::nullopt : ParseNumber(f.data.substr(1, comma - 1));
      if (!line) return SyntaxError(s);
      if ((*line == 46 || *line == 47) && s.receiptsSinceZ > 0)
        return DaisyReply::WithStatus("", s.statusNow().errorNumber(91));
      s.headerLines[*line] = f.data.substr(comma + 1);
      return DaisyReply::Data("P");
    }
    const auto number = f.data.size() > 1 && f.data[0] == 'R' ? ParseNumber(f.data.substr(1))
                                                              : std::nullopt;
    const auto it = number ? s.headerLines.find(*number) : s.headerLines.end();
    if (it == s.headerLines.end()) return SyntaxError(s);
    return DaisyReply::Data(it->second);
  });
  ADevice.setHandler(65, [](const DaisyFrame& f, DaisyDeviceState& s) {
    if (f.data != "T") return SyntaxError(s);
    return DaisyReply::Data(Join(s.dailyTotals, ','));
  });
  ADevice.setHandler(113, [](const DaisyFrame&, DaisyDeviceState& s) {
    return DaisyReply::Data("0," + std::to_string(s.lastReceipt));
  });
  ADevice.setHandler(110, [](const DaisyFrame&, DaisyDeviceState& s) {
    return DaisyReply::Data("0.00,0.00," + std::to_string(s.lastZ) + "," +
                            std::to_string(s.documents + 1) + ",0");
  });
  ADevice.setHandler(97, [](const DaisyFrame&, DaisyDeviceState& s) {
    return DaisyReply::Data(Join({s.vatRates.begin(), s.vatRates.end()}, ','));
  });
  ADevice.setHandler(96, VatRates);
  ADevice.setHandler(131, Department);
  ADevice.setHandler(70, Cash);
  ADevice.setHandler(128, [](const DaisyFrame&, DaisyDeviceState& s) {
    std::vector<std::string> constants(18, "0");
    constants[0] = std::to_string(s.logoWidth);
    constants[1] = std::to_string(s.logoHeight);
    constants[8] = std::to_string(s.footerWidth);
    constants[16] = std::to_string(s.pluCapacity);
    return DaisyReply::Data(Join(constants, ','));
  });
  ADevice.setHandler(196, [](const DaisyFrame& f, DaisyDeviceState& s) {
    const auto number = f.data.size() > 1 && f.data[0] == 'R' ? ParseNumber(f.data.substr(1))
                                                              : std::nullopt;
    if (!number || *number < 1 || *number > 10) return SyntaxError(s);
    const auto it = s.units.find(*number);
    if (it == s.units.end()) return DaisyReply::Data("F");
    return DaisyReply::Data("P," + std::to_string(*number) + "," + it->second + "\t0");
  });
  ADevice.setHandler(107, Articles);
  ADevice.setHandler(153, [](const DaisyFrame&, DaisyDeviceState& s) {
    s.reportReady = true;
    return DaisyReply::Data("");
  });
  for (int command : {79, 94, 95}) ADevice.setHandler(static_cast<std::uint8_t>(command), Report);
  ADevice.setHandler(73, [](const DaisyFrame& f, DaisyDeviceState& s) {
    const std::string kSignRep = ",SignRep";
    if (f.data.size() > kSignRep.size() &&
        f.data.compare(f.data.size() - kSignRep.size(), kSignRep.size(), kSignRep) == 0)
      return SignedTransfer(f, s);
    return Report(f, s);
  });
  ADevice.setHandler(160, [](const DaisyFrame& f, DaisyDeviceState& s) {
    if (f.data != "S") return SyntaxError(s);
    if (s.refuseSignedExport) return NotPermitted(s);
    return DaisyReply::Data("P");
  });
  ADevice.setHandler(48, OpenFiscal);
  ADevice.setHandler(57, InFiscal);
  ADevice.setHandler(54, InFiscal);
  ADevice.setHandler(53, Payment);
  ADevice.setHandler(58, Sale);
  ADevice.setHandler(56, CloseFiscal);
  ADevice.setHandler(130, CancelFiscal);
  for (int command : {38, 42, 39}) ADevice.setHandler(static_cast<std::uint8_t>(command), NonFiscal);
  ADevice.setHandler(69, DailyReport);
  ADevice.setHandler(62, [](const DaisyFrame&, DaisyDeviceState& s) { return DaisyReply::Data(s.clock); });
  ADevice.setHandler(64, [](const DaisyFrame&, DaisyDeviceState& s) {
    return DaisyReply::Data(std::to_string(s.lastZ));
  });
  ADevice.setHandler(150, Parameter);
  ADevice.setHandler(195, Journal);
  ADevice.setHandler(76, TransactionStatus);
  ADevice.setHandler(115, LogoRow);
  ADevice.setHandler(43, [](const DaisyFrame& f, DaisyDeviceState& s) {
    if (f.data != "L1" && f.data != "L0") return SyntaxError(s);
    s.logoPrinting = f.data == "L1";
    return DaisyReply::Data("P");
  });
  // Nothing prints while the paper is out.
  for (const int command : {48, 57, 54, 58, 53, 56, 38, 42, 39, 69, 70}) {
    const auto cmd = static_cast<std::uint8_t>(command);
    DaisyHandler inner = ADevice.handler(cmd);
    ADevice.setHandler(cmd, [inner](const DaisyFrame& f, DaisyDeviceState& s) {
      if (s.status.bit(2, 0)) return NotPermitted(s);
      return inner(f, s);
    });
  }
}

}  // namespace testsupport
