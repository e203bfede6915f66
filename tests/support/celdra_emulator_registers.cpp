#include "tests/support/celdra_emulator_registers.h"

#include "tests/support/celdra_receipt_journal.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace testsupport {

namespace {

using Fields = std::vector<std::string>;

std::vector<std::string> SplitFields(std::string_view data) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = data.find(';', start);
    out.emplace_back(data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Locale-free: tests run the emulator beside a host locale with decimal
// commas.
std::string Number(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return std::string(text, result.ptr);
}

// The data of a reply; an empty last field needs one more ';'.
Reply FieldsReply(const Fields& fields) {
  std::string data;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) data += ';';
    data += fields[i];
  }
  if (!fields.empty() && fields.back().empty()) data += ';';
  return Reply::Data(std::move(data));
}

Reply Shaped(const CeldraRegisterModel& model, std::uint8_t cmd, Fields fields) {
  const auto it = model.shapes.find(cmd);
  if (it != model.shapes.end()) {
    const CeldraReplyShape& shape = it->second;
    fields.resize(fields.size() > shape.dropFields ? fields.size() - shape.dropFields : 0);
    for (std::size_t i = 1; i <= shape.extraFields; ++i) fields.push_back("X" + std::to_string(i));
    if (shape.replace && shape.replace->first < fields.size()) fields[shape.replace->first] = shape.replace->second;
  }
  return FieldsReply(fields);
}

const Reply kIllegal = Reply::Ack('0', '2');

// Registers of the whole device ('n') or of one operator ('o', operator > 0):
// the option, then the fields 1.. of the layout.
Fields Registers(const CeldraRegisterModel& model, char option, int operatorNumber) {
  const bool byOperator = operatorNumber > 0;
  std::size_t count = 0;  // fields after field 0
  std::size_t textField = 0;
  std::string text;
  switch (option) {
    case '0':
      count = 10;
      break;
    case '1':
      count = byOperator ? 8 : 7;
      break;
    case '2':
      count = byOperator ? 12 : 11;
      textField = byOperator ? 12 : 0;
      text = "RA";
      break;
    case '3':
      count = byOperator ? 12 : 11;
      break;
    case '4':
      count = byOperator ? 11 : 10;
      break;
    case '5':
      count = byOperator ? 3 : 4;
      textField = count;
      text = byOperator ? "OP" + std::to_string(operatorNumber) : "050324";
      break;
    case '6':
      count = 11;
      break;
    case '7':
      count = byOperator ? 5 : 4;
      textField = byOperator ? 1 : 0;
      text = "RON";
      break;
    default:
      return {};
  }
  Fields fields{std::string(1, option)};
  for (std::size_t i = 1; i <= count; ++i) {
    if (i == textField)
      fields.push_back(text);
    else if (!byOperator && option == '0' && i == 1)
      fields.push_back(Number(model.cash));
    else
      fields.push_back(Number((byOperator ? 100.0 * operatorNumber : 0.0) + static_cast<double>(i) + 0.25));
  }
  return fields;
}

// The amount of cash-in/out data: number;[password;]0;amount[@text].
bool CashAmount(const std::string& data, double& amount) {
  const std::string beforeText = data.substr(0, data.find('@'));
  const std::vector<std::string> fields = SplitFields(beforeText);
  if (fields.size() < 3) return false;
  const std::string& text = fields.back();
  const auto result = std::from_chars(text.data(), text.data() + text.size(), amount);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

std::shared_ptr<CeldraRegisterModel> InstallRegisterHandlers(CeldraDevice& device) {
  auto model = std::make_shared<CeldraRegisterModel>();
  auto read = [&device, model](std::uint8_t cmd,
                                 std::function<std::optional<Fields>(const std::string&, CeldraDeviceState&)> fields) {
    device.setHandler(cmd, [model, cmd, fields](const CeldraFrame& frame, CeldraDeviceState& state) {
      std::optional<Fields> answer = fields(frame.data, state);
      if (!answer) return kIllegal;
      return Shaped(*model, cmd, std::move(*answer));
    });
  };
  const CeldraRegisterModel& m = *model;

  read(' ', [&m](const std::string&, CeldraDeviceState& state) -> std::optional<Fields> {
    std::string bytes;
    for (std::size_t i = 0; i < m.status.size(); ++i) {
      std::uint8_t b = static_cast<std::uint8_t>(m.status[i] | 0x80);
      if (i == 2) {
        b = static_cast<std::uint8_t>(b & ~0x03);
        if (state.nonFiscalReceiptOpen) b |= 0x01;
        if (state.fiscalReceiptOpen) b |= 0x02;
      }
      bytes.push_back(static_cast<char>(b));
    }
    return Fields{bytes};
  });
  read('!', [&m](const std::string&, CeldraDeviceState&) -> std::optional<Fields> { return Fields{m.version}; });
  read('`', [&m](const std::string&, CeldraDeviceState&) -> std::optional<Fields> { return Fields{m.serialNumber}; });
  read('a', [&m](const std::string&, CeldraDeviceState&) -> std::optional<Fields> {
    return Fields{m.fiscalCode, m.fmNumber, m.vatRegistration};
  });
  read('b', [&m](const std::string&, CeldraDeviceState&) -> std::optional<Fields> { return m.vatRates; });
  read('i', [&m](const std::string& data, CeldraDeviceState&) -> std::optional<Fields> {
    const Fields in = SplitFields(data);
    if (in.size() < 2 || in[0] != "H") return std::nullopt;
    const auto it = m.headerLines.find(in[1]);
    return Fields{"H", in[1], it == m.headerLines.end() ? std::string() : it->second};
  });
  read('g', [&m](const std::string& data, CeldraDeviceState&) -> std::optional<Fields> {
    const auto it = m.departments.find(std::atoi(data.c_str()));
    if (data.empty() || it == m.departments.end()) return std::nullopt;
    const CeldraDepartment& d = it->second;
    return Fields{std::to_string(it->first),
                  d.name,
                  d.vatClass,
                  d.turnover,
                  d.soldQuantity,
                  d.lastZ,
                  d.lastZDate,
                  d.price,
                  d.priceOption,
                  d.category};
  });
  read('j', [&m](const std::string& data, CeldraDeviceState&) -> std::optional<Fields> {
    const auto it = m.operators.find(std::atoi(data.c_str()));
    if (data.empty() || it == m.operators.end()) return std::nullopt;
    return Fields{std::to_string(it->first), it->second.name, it->second.password};
  });
  read('q', [](const std::string&, CeldraDeviceState& state) -> std::optional<Fields> {
    return Fields{std::to_string(state.lastReceiptNumber), std::to_string(state.totalReceipts)};
  });
  read('r', [&m](const std::string&, CeldraDeviceState& state) -> std::optional<Fields> {
    char sales[16];
    std::snprintf(sales, sizeof sales, "%03d", state.fiscalReceiptOpen ? state.receiptSales : 0);
    Fields f{state.fiscalReceiptOpen ? "1" : "0", sales};
    for (int g = 0; g < 5; ++g) {
      const long long bani = state.fiscalReceiptOpen ? state.receiptGroupAmounts[g] : 0;
      f.push_back(Number(static_cast<double>(bani) / 100));
    }
    f.insert(f.end(), {"0",
                       "0",
                       "0",
                       m.paymentStarted || state.paymentStarted ? "1" : "0",
                       "0",
                       "0",
                       "0",
                       "0",
                       "0",
                       std::to_string(state.lastReceiptNumber + 1)});
    return f;
  });
  read('s', [&m](const std::string&, CeldraDeviceState& state) -> std::optional<Fields> {
    return Fields{"Z", std::to_string(state.lastZNumber), Number(m.lastZValue)};
  });
  read('Z', [&m](const std::string& data, CeldraDeviceState&) -> std::optional<Fields> {
    const Fields in = SplitFields(data);
    if (in.size() != 2 || (in[0] != "1" && in[0] != "2")) return std::nullopt;
    const auto it = m.zOfDate.find(in[1]);
    int z = 0;
    if (it != m.zOfDate.end()) z = in[0] == "1" ? it->second.first : it->second.second;
    return Fields{in[0], std::to_string(z)};
  });
  read('n', [&m](const std::string& data, CeldraDeviceState&) -> std::optional<Fields> {
    if (data.size() != 1 || data[0] == '6') return std::nullopt;
    Fields f = Registers(m, data[0], 0);
    if (f.empty()) return std::nullopt;
    return f;
  });
  read('o', [&m](const std::string& data, CeldraDeviceState&) -> std::optional<Fields> {
    const Fields in = SplitFields(data);
    if (in.size() != 2 || in[0].size() != 1 || in[1].size() < 2) return std::nullopt;
    const int number = std::atoi(in[1].c_str());
    if (m.operators.find(number) == m.operators.end()) return std::nullopt;
    Fields f = Registers(m, in[0][0], number);
    if (f.empty()) return std::nullopt;
    return f;
  });
  read('m', [&m](const std::string&, CeldraDeviceState&) -> std::optional<Fields> {
    Fields f;
    for (int g = 0; g < 6; ++g) f.push_back(Number((g + 1) * 10.5));
    return f;
  });

  // ---- Printer commands ----
  device.setHandler('.', [](const CeldraFrame&, CeldraDeviceState& state) {
    if (state.fiscalReceiptOpen) return Reply::Ack('4', '2');
    if (state.nonFiscalReceiptOpen) return Reply::Ack('6', '2');
    state.nonFiscalReceiptOpen = true;
    state.receiptLines.clear();
    return Reply::Ack();
  });
  device.setHandler('/', [](const CeldraFrame&, CeldraDeviceState& state) {
    if (!state.nonFiscalReceiptOpen) return kIllegal;
    CloseNonFiscalReceipt(state);
    return Reply::Ack();
  });
  device.setHandler('7', [](const CeldraFrame& frame, CeldraDeviceState& state) {
    if (!state.nonFiscalReceiptOpen && !state.fiscalReceiptOpen) return kIllegal;
    AddReceiptText(state, frame.data);
    return Reply::Ack();
  });
  device.setHandler('Q', [](const CeldraFrame& frame, CeldraDeviceState& state) {
    if (!state.nonFiscalReceiptOpen && !state.fiscalReceiptOpen) return kIllegal;
    state.journal.push_back("BARCODE " + frame.data);
    return Reply::Ack();
  });
  device.setHandler(';', [model](const CeldraFrame& frame, CeldraDeviceState& state) {
    double amount = 0;
    if (!CashAmount(frame.data, amount)) return Reply::Ack('0', '4');
    if (model->cash + amount < 0) return Reply::Ack('0', '8');
    model->cash += amount;
    state.journal.push_back("CASH " + frame.data);
    return Reply::Ack();
  });
  device.setHandler('*', [](const CeldraFrame&, CeldraDeviceState& state) {
    state.journal.push_back("DRAWER");
    return Reply::Ack();
  });
  device.setHandler('+', [](const CeldraFrame&, CeldraDeviceState& state) {
    state.journal.push_back("FEED");
    return Reply::Ack();
  });
  device.setHandler(':', [](const CeldraFrame&, CeldraDeviceState& state) {
    if (state.lastReceiptNumber == 0) return kIllegal;
    state.journal.push_back("DUPLICATE " + std::to_string(state.lastReceiptNumber));
    return Reply::Ack();
  });
  return model;
}

std::shared_ptr<CeldraRegisterModel> InstallRegisterHandlers(CeldraEmulator& emulator) {
  return emulator.withDevice([](CeldraDevice& device) { return InstallRegisterHandlers(device); });
}

std::shared_ptr<CeldraRegisterModel> InstallRegisterHandlers(CeldraTcpEmulator& emulator) {
  return emulator.withDevice([](CeldraDevice& device) { return InstallRegisterHandlers(device); });
}

}  // namespace testsupport
