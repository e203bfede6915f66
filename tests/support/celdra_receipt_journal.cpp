#include "tests/support/celdra_receipt_journal.h"

#include "tests/support/celdra_journal.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace testsupport {

namespace {

constexpr std::size_t kNameWidth = 24;

// A decimal text ("-4.50", "1.000") in units of 10^-decimals; extra
// decimals are cut, a text that is no number is 0.
long long Scaled(std::string_view text, int decimals) {
  bool negative = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  int places = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      if (places < decimals) {
        value = value * 10 + (text[i] - '0');
        ++places;
      }
  }
  for (; places < decimals; ++places) value *= 10;
  return negative ? -value : value;
}

// a * b / divisor, rounded half away from zero.
long long Rounded(long long a, long long b, long long divisor) {
  const long long product = a * b;
  const long long magnitude = (product < 0 ? -product : product) * 2 + divisor;
  const long long rounded = magnitude / (2 * divisor);
  return product < 0 ? -rounded : rounded;
}

std::string JournalMoney(long long bani) {
  char text[32];
  const long long magnitude = bani < 0 ? -bani : bani;
  std::snprintf(text, sizeof text, "%s%lld.%02lld", bani < 0 ? "-" : "", magnitude / 100, magnitude % 100);
  return text;
}

std::string Quantity(long long thousandths) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", thousandths / 1000, thousandths % 1000);
  return text;
}

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// A label and an amount on one line.
std::string Line(const std::string& label, long long bani, const std::string& group = std::string()) {
  std::string line = label;
  line += std::string(label.size() < kNameWidth ? kNameWidth - label.size() : 1, ' ');
  line += JournalMoney(bani);
  if (!group.empty()) line += " " + group;
  return line;
}

// The field starting at text[i] up to the next character of stops.
std::string_view Field(std::string_view text, std::size_t& i, std::string_view stops) {
  const std::size_t start = i;
  while (i < text.size() && stops.find(text[i]) == std::string_view::npos) ++i;
  return text.substr(start, i - start);
}

bool HasTotal(const CeldraDeviceState& state) {
  for (const std::string& line : state.receiptLines)
    if (line.rfind("TOTAL ", 0) == 0) return true;
  return false;
}

void AddTotal(CeldraDeviceState& state) {
  if (!HasTotal(state)) state.receiptLines.push_back(Line("TOTAL", state.receiptAmount));
}

std::string PercentText(long long hundredths) {
  const long long magnitude = hundredths < 0 ? -hundredths : hundredths;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld%%", magnitude / 100, magnitude % 100);
  return text;
}

// Lines and amount of a discount or markup: a percent of ABase and/or a
// value, as the device applies them.
long long AddAdjustments(CeldraDeviceState& state, long long ABase, const std::string& percent,
                         const std::string& value) {
  long long added = 0;
  if (!percent.empty()) {
    const long long p = Scaled(percent, 2);  // hundredths of a percent
    const long long part = Rounded(ABase, p, 10000);
    state.receiptLines.push_back(Line((p < 0 ? "DISCOUNT " : "MAJORARE ") + PercentText(p), part));
    added += part;
  }
  if (!value.empty()) {
    const long long part = Scaled(value, 2);
    state.receiptLines.push_back(Line(part < 0 ? "DISCOUNT" : "MAJORARE", part));
    added += part;
  }
  return added;
}

// Forgets the open receipt's lines and amounts.
void ClearOpenReceipt(CeldraDeviceState& state) {
  state.receiptLines.clear();
  state.receiptAmount = 0;
  state.receiptPaid = 0;
  state.receiptSales = 0;
  state.receiptGroupAmounts = {};
}

// The index (0 for A) of a sale's VAT group letter; -1 for another text.
int GroupIndex(const std::string& group) {
  return group.size() == 1 && group[0] >= 'A' && group[0] <= 'F' ? group[0] - 'A' : -1;
}

// A discount or markup of the subtotal, split over the groups in proportion
// to their amounts; what rounding leaves goes to the last group sold.
void SpreadOverGroups(CeldraDeviceState& state, long long base, long long added) {
  if (added == 0) return;
  int last = 0;
  long long spread = 0;
  for (int g = 0; g < 6; ++g) {
    if (state.receiptGroupAmounts[g] == 0) continue;
    last = g;
    if (base == 0) continue;
    const long long share = Rounded(state.receiptGroupAmounts[g], added, base);
    state.receiptGroupAmounts[g] += share;
    spread += share;
  }
  state.receiptGroupAmounts[last] += added - spread;
}

}  // namespace

void OpenFiscalReceipt(CeldraDeviceState& state, const std::string& data) {
  state.fiscalReceiptOpen = true;
  state.paymentStarted = false;
  state.journal.push_back("OPEN " + data);
  ClearOpenReceipt(state);
}

void AddReceiptSale(CeldraDeviceState& state, const std::string& data, bool correction) {
  state.journal.push_back(data);
  const std::string_view d = data;
  // name`unit;group;price[*qty][,percent][:value][@at][+category][&department]...
  std::size_t i = 0;
  const std::string_view nameAndUnit = Field(d, i, ";");
  const std::size_t grave = nameAndUnit.find('`');
  const std::string name = Trimmed(nameAndUnit.substr(0, grave));
  std::string unit = grave == std::string_view::npos ? std::string() : Trimmed(nameAndUnit.substr(grave + 1));
  if (unit.empty()) unit = "buc";
  if (i < d.size()) ++i;
  const std::string group = std::string(Field(d, i, ";"));
  if (i < d.size()) ++i;
  const long long price = Scaled(Field(d, i, "*,:@+&!;"), 2);
  long long quantity = 1000;
  std::string percent;
  std::string value;
  while (i < d.size()) {
    const char mark = d[i++];
    const std::string_view field = Field(d, i, "*,:@+&!;");
    if (mark == '*') quantity = Scaled(field, 3);
    else if (mark == ',') percent = std::string(field);
    else if (mark == ':') value = std::string(field);
    else if (mark != '@' && mark != '+' && mark != '&') break;
  }
  const long long amount = Rounded(price, quantity, 1000);
  if (correction) state.receiptLines.push_back("STORNO");
  state.receiptLines.push_back(Quantity(quantity) + " " + unit + " x " + JournalMoney(price < 0 ? -price : price));
  state.receiptLines.push_back(Line(name, amount, group));
  const long long line = amount + AddAdjustments(state, amount, percent, value);
  state.receiptAmount += line;
  ++state.receiptSales;
  if (const int g = GroupIndex(group); g >= 0) state.receiptGroupAmounts[g] += line;
}

void AddReceiptSubtotal(CeldraDeviceState& state, const std::string& data) {
  // "1;1", then ":" value and "," percent
  std::size_t i = data.find(';');
  i = i == std::string::npos ? data.size() : i + 2;
  std::string percent;
  std::string value;
  const std::string_view d = data;
  while (i < d.size()) {
    const char mark = d[i++];
    const std::string_view field = Field(d, i, ":,");
    if (mark == ':') value = std::string(field);
    else if (mark == ',') percent = std::string(field);
  }
  state.receiptLines.push_back(Line("SUBTOTAL", state.receiptAmount));
  const long long base = state.receiptAmount;
  const long long added = AddAdjustments(state, base, percent, value);
  state.receiptAmount += added;
  SpreadOverGroups(state, base, added);
}

void AddReceiptPayment(CeldraDeviceState& state, const std::string& data) {
  state.journal.push_back(data);
  state.paymentStarted = true;
  AddTotal(state);
  const std::size_t first = data.find(';');
  const std::string type = data.substr(0, first);
  const std::size_t second = first == std::string::npos ? std::string::npos : data.find(';', first + 1);
  const std::size_t third = second == std::string::npos ? std::string::npos : data.find(';', second + 1);
  const std::string amountText =
      second == std::string::npos ? std::string() : data.substr(second + 1, third - second - 1);
  const long long amount = amountText.empty() ? state.receiptAmount - state.receiptPaid : Scaled(amountText, 2);
  const std::string label = type == "0" ? "NUMERAR" : type == "1" ? "CARD" : "PLATA " + type;
  state.receiptLines.push_back(Line(label, amount));
  state.receiptPaid += amount;
}

void AddReceiptText(CeldraDeviceState& state, const std::string& text) {
  state.journal.push_back(text);
  state.receiptLines.push_back(Trimmed(text));
}

void CloseFiscalReceipt(CeldraDeviceState& state, bool cashClose) {
  AddTotal(state);
  if (cashClose && state.receiptAmount > state.receiptPaid)
    state.receiptLines.push_back(Line("NUMERAR", state.receiptAmount - state.receiptPaid));
  state.fiscalReceiptOpen = false;
  state.paymentStarted = false;
  ++state.lastReceiptNumber;
  ++state.totalReceipts;
  state.journal.push_back(cashClose ? "CASH CLOSE" : "CLOSE");
  char number[32];
  std::snprintf(number, sizeof number, "BON FISCAL: %04d", state.lastReceiptNumber);
  state.receiptLines.push_back(number);
  state.documents[state.totalReceipts] = std::move(state.receiptLines);
  ClearOpenReceipt(state);
}

void CancelFiscalReceipt(CeldraDeviceState& state) {
  state.fiscalReceiptOpen = false;
  state.paymentStarted = false;
  ++state.cancelledReceipts;
  state.journal.push_back("CANCEL");
  if (state.voidsTakeDocument) {
    // The number it would have taken, which the next receipt takes.
    char number[32];
    std::snprintf(number, sizeof number, "BON FISCAL: %04d", state.lastReceiptNumber + 1);
    state.receiptLines.push_back("ANULAT");
    state.receiptLines.push_back(number);
    ++state.totalReceipts;
    state.documents[state.totalReceipts] = std::move(state.receiptLines);
  }
  ClearOpenReceipt(state);
}

void CloseNonFiscalReceipt(CeldraDeviceState& state) {
  state.nonFiscalReceiptOpen = false;
  ++state.lastReceiptNumber;
  ++state.totalReceipts;
  state.receiptLines.push_back("BON NEFISCAL");
  state.documents[state.totalReceipts] = std::move(state.receiptLines);
  state.receiptLines.clear();
}

void RingReceiptAtTheTill(CeldraDeviceState& state,
                          const std::vector<std::pair<std::string, std::string>>& sales) {
  OpenFiscalReceipt(state, "AT THE TILL");
  for (const auto& [name, price] : sales) SellAtTheTill(state, name, price);
  CloseFiscalReceipt(state, true);
}

void SellAtTheTill(CeldraDeviceState& state, const std::string& name, const std::string& price) {
  std::string field = name;
  if (field.size() < 30) field += std::string(30 - field.size(), ' ');
  AddReceiptSale(state, field + "`buc  ;A;" + price + "*1.000", false);
}

void PrintXReportAtTheTill(CeldraDeviceState& state) {
  state.journal.push_back("RAPORT X");
  ++state.totalReceipts;
  state.documents[state.totalReceipts] = {"RAPORT X", "RAPORT NEFISCAL"};
}

void PrintZReportAtTheTill(CeldraDeviceState& state) {
  ++state.lastZNumber;
  state.signedFiles[state.lastZNumber] = SignedFileContent(state.lastZNumber);
  state.journal.push_back("RAPORT Z " + std::to_string(state.lastZNumber));
  ++state.totalReceipts;
  state.documents[state.totalReceipts] = {"RAPORT ZILNIC Z", "RAPORT NEFISCAL"};
}

std::map<int, std::vector<std::string>> ClosedFiscalReceipts(const CeldraDeviceState& state) {
  std::map<int, std::vector<std::string>> receipts;
  for (const auto& [document, lines] : state.documents) {
    bool voided = false;
    bool total = false;
    int number = 0;
    for (const std::string& line : lines) {
      voided = voided || line == "ANULAT";
      total = total || line.rfind("TOTAL ", 0) == 0;
      if (line.rfind("BON FISCAL: ", 0) == 0) number = std::atoi(line.c_str() + 12);
    }
    if (total && !voided && number > 0) receipts[number] = lines;
  }
  return receipts;
}

std::vector<std::string> JournalSelection(const CeldraDeviceState& state, int first, int last) {
  std::vector<std::string> lines;
  for (auto it = state.documents.lower_bound(first); it != state.documents.end() && it->first <= last; ++it)
    lines.insert(lines.end(), it->second.begin(), it->second.end());
  if (lines.empty()) return lines;
  char heading[64];
  std::snprintf(heading, sizeof heading, "JE de la Z rap %04d, doc %06d-%06d", state.lastZNumber + 1, first, last);
  lines.insert(lines.begin(), {"SC EXEMPLU SRL", heading});
  lines.push_back("BON NEFISCAL");
  return lines;
}

}  // namespace testsupport
