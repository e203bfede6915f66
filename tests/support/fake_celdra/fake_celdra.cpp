// Recording stand-in for the Celdra driver library (tests only). It exports
// the functions the program binds, by the library's names and prototypes;
// each writes one line into a call log and answers from values the test has
// set by key (fake_celdra_control.h). The settings the program reads back
// (busy-ping limit, operator password) behave like the library's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct DepartmentRes {
  double depNum;
  const char* depName;
  std::uint32_t optionVATClass;
  double turnover;
  double soldQuantity;
  double lastZReportNumber;
  const char* lastZReportDate;
  double price;
  std::uint32_t optionDepPrice;
  double category;
};
struct VATratesRes {
  double rates[6];
};
struct StatusRes {
  std::uint8_t flags[38];
};
struct HeaderRes {
  char headerKind;
  std::uint32_t optionHeaderLine;
  const char* headerText;
};
struct VATNumRes {
  const char* vATNum;
  const char* fMNum;
  std::uint32_t optionTypeVATregistration;
};
struct OperatorNamePasswordRes {
  double operNum;
  const char* operName;
  const char* operPass;
};
struct LastAndTotalReceiptNumRes {
  double lastReceiptNum;
  double totalReceiptCounter;
};
struct LastDailyReportInfoRes {
  const char* lastReportText;
  double lastZReportNumber;
  double lastReportValue;
};
struct DailyAvailableAmountsRes {
  double amounts[10];
};

struct Fake {
  std::mutex lock;
  std::string log;
  std::string logCopy;
  std::map<std::string, std::string> values;
  std::int32_t pingMaxRetry = 1000;
  std::u16string operatorPassword;
  std::string serialPort;  // as IRC5 gives it back
};

Fake& F() {
  static Fake fake;
  return fake;
}

using Guard = std::lock_guard<std::mutex>;

// ---- argument texts for the log (lock held) ----

std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}
std::string Int(std::int64_t v) { return std::to_string(v); }
std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}
// A text with its line breaks written as \r and \n, so one call stays on
// one log line.
std::string Text(const char* t) {
  if (!t) return "null";
  std::string out = "\"";
  for (; *t; ++t) {
    if (*t == '\r')
      out += "\\r";
    else if (*t == '\n')
      out += "\\n";
    else
      out += *t;
  }
  return out + "\"";
}
std::string Text16(const char16_t* t) {
  if (!t) return "null";
  std::string out = "\"";
  for (; *t; ++t) {
    const char32_t c = *t;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out + "\"";
}
// An option value: its 16-bit characters, low half first.
std::string Option(std::uint32_t v) {
  std::string out;
  for (; v != 0; v >>= 16) out += static_cast<char>(v & 0xFFFF);
  return "'" + out + "'";
}
std::string PtrNum(const double* p) { return p ? Num(*p) : "null"; }

void Record(const std::string& ACall) {
  F().log += ACall;
  F().log += '\n';
}

// ---- scripted values (lock held) ----

const std::string* Value(const std::string& AKey) {
  const auto it = F().values.find(AKey);
  return it == F().values.end() ? nullptr : &it->second;
}
const char* TextValue(const std::string& AKey) {
  const std::string* v = Value(AKey);
  return v ? v->c_str() : nullptr;
}
double NumValue(const std::string& AKey) {
  const std::string* v = Value(AKey);
  return v ? std::strtod(v->c_str(), nullptr) : 0.0;
}
std::int32_t IntValue(const std::string& AKey, std::int32_t ADefault) {
  const std::string* v = Value(AKey);
  return v ? static_cast<std::int32_t>(std::strtol(v->c_str(), nullptr, 10)) : ADefault;
}

// The result and message of export AName.
bool Finish(const std::string& AName, const char** AMessage) {
  const bool ok = IntValue(AName + ".ok", 1) != 0;
  const char* msg = TextValue(AName + ".msg");
  if (AMessage) *AMessage = msg ? msg : (ok ? "Succes" : nullptr);
  return ok;
}

// A byte-block export: its block is the value of "AName.block".
bool Block(const std::string& AName, const unsigned char** AData, std::uint32_t* ALength,
           const char** AMessage) {
  *AData = nullptr;
  *ALength = 0;
  const bool ok = Finish(AName, AMessage);
  const std::string* block = Value(AName + ".block");
  if (ok && block) {
    *AData = reinterpret_cast<const unsigned char*>(block->data());
    *ALength = static_cast<std::uint32_t>(block->size());
  }
  return ok;
}

}  // namespace

// ---- control ----

FAKE_EXPORT void FakeCeldra_Reset() {
  Guard g(F().lock);
  F().log.clear();
  F().values.clear();
  F().pingMaxRetry = 1000;
  F().operatorPassword.clear();
  F().serialPort.clear();
}

FAKE_EXPORT const char* FakeCeldra_Log() {
  Guard g(F().lock);
  F().logCopy = F().log;
  return F().logCopy.c_str();
}

// The value of AKey (null when it is not set) and its length; valid until
// the next control call.
FAKE_EXPORT const char* FakeCeldra_Get(const char* AKey, unsigned* ALength) {
  Guard g(F().lock);
  const std::string* v = Value(AKey);
  *ALength = v ? static_cast<unsigned>(v->size()) : 0;
  if (!v) return nullptr;
  F().logCopy = *v;
  return F().logCopy.data();
}

FAKE_EXPORT void FakeCeldra_Set(const char* AKey, const char* AValue, unsigned ALength) {
  Guard g(F().lock);
  if (AValue)
    F().values[AKey] = std::string(AValue, ALength);
  else
    F().values.erase(AKey);
}

// ---- IFD exports ----

FAKE_EXPORT bool IFD1(DailyAvailableAmountsRes* r, const char** m) {
  Guard g(F().lock);
  Record("IFD1()");
  const bool ok = Finish("IFD1", m);
  if (ok)
    for (int i = 0; i < 10; ++i) r->amounts[i] = NumValue("IFD1.amount" + std::to_string(i + 1));
  return ok;
}

FAKE_EXPORT bool IFD10(double f, double l, const unsigned char** d, std::uint32_t* n,
                       const char** m) {
  Guard g(F().lock);
  Record("IFD10(" + Num(f) + "," + Num(l) + ")");
  return Block("IFD10", d, n, m);
}

FAKE_EXPORT bool IFD11(double z, const unsigned char** d, std::uint32_t* n, const char** m) {
  Guard g(F().lock);
  Record("IFD11(" + Num(z) + ")");
  return Block("IFD11", d, n, m);
}

FAKE_EXPORT bool IFD16(double o, const char16_t* p, double a, const char16_t* t, const char** m) {
  Guard g(F().lock);
  Record("IFD16(" + Num(o) + "," + Text16(p) + "," + Num(a) + "," + Text16(t) + ")");
  return Finish("IFD16", m);
}

FAKE_EXPORT bool IFD17(double f, double l, const unsigned char** d, std::uint32_t* n,
                       const char** m) {
  Guard g(F().lock);
  Record("IFD17(" + Num(f) + "," + Num(l) + ")");
  return Block("IFD17", d, n, m);
}

FAKE_EXPORT bool IFD21(const char16_t* date, std::int32_t* z, const char** m) {
  Guard g(F().lock);
  Record("IFD21(" + Text16(date) + ")");
  const bool ok = Finish("IFD21", m);
  if (ok) *z = IntValue("IFD21.z", 0);
  return ok;
}

FAKE_EXPORT bool IFD22(VATratesRes* r, const char** m) {
  Guard g(F().lock);
  Record("IFD22()");
  const bool ok = Finish("IFD22", m);
  if (ok)
    for (int i = 0; i < 6; ++i) r->rates[i] = NumValue("IFD22.rate" + std::to_string(i));
  return ok;
}

FAKE_EXPORT bool IFD25(const char** serial, const char** m) {
  Guard g(F().lock);
  Record("IFD25()");
  const bool ok = Finish("IFD25", m);
  if (ok) *serial = TextValue("IFD25.serial");
  return ok;
}

FAKE_EXPORT bool IFD39(std::uint32_t line, HeaderRes* h, const char** m) {
  Guard g(F().lock);
  Record("IFD39(" + Option(line) + ")");
  const bool ok = Finish("IFD39", m);
  if (ok) {
    h->headerKind = 'H';
    h->optionHeaderLine = line;
    h->headerText = TextValue("IFD39.text");
  }
  return ok;
}

FAKE_EXPORT bool IFD40(VATNumRes* v, const char** m) {
  Guard g(F().lock);
  Record("IFD40()");
  const bool ok = Finish("IFD40", m);
  if (ok) {
    v->vATNum = TextValue("IFD40.vatnum");
    v->fMNum = TextValue("IFD40.fmnum");
    v->optionTypeVATregistration = '1';
  }
  return ok;
}

FAKE_EXPORT bool IFD42(double f, double l, const unsigned char** d, std::uint32_t* n,
                       const char** m) {
  Guard g(F().lock);
  Record("IFD42(" + Num(f) + "," + Num(l) + ")");
  return Block("IFD42", d, n, m);
}

FAKE_EXPORT bool IFD51(StatusRes* s, const char** m) {
  Guard g(F().lock);
  Record("IFD51()");
  const bool ok = Finish("IFD51", m);
  const std::string* flags = Value("IFD51.status");
  if (ok && flags)
    std::memcpy(s->flags, flags->data(), flags->size() < 38 ? flags->size() : 38);
  return ok;
}

FAKE_EXPORT bool IFD60(const char16_t* p, double a, double b, double c, double d, const char** m) {
  Guard g(F().lock);
  Record("IFD60(" + Text16(p) + "," + Num(a) + "," + Num(b) + "," + Num(c) + "," + Num(d) + ")");
  return Finish("IFD60", m);
}

FAKE_EXPORT bool IFD62(double dep, const char16_t* name, std::uint32_t vat, double* price,
                       std::uint32_t* depPrice, double* value, const char16_t* text,
                       const char** m) {
  Guard g(F().lock);
  Record("IFD62(" + Num(dep) + "," + Text16(name) + "," + Option(vat) + "," + PtrNum(price) + "," +
         (depPrice ? Option(*depPrice) : std::string("null")) + "," + PtrNum(value) + "," +
         Text16(text) + ")");
  return Finish("IFD62", m);
}

FAKE_EXPORT bool IFD65(std::uint32_t zeroing, const char** m) {
  Guard g(F().lock);
  Record("IFD65(" + Option(zeroing) + ")");
  return Finish("IFD65", m);
}

FAKE_EXPORT bool IFD68(const char16_t* date, std::int32_t* z, const char** m) {
  Guard g(F().lock);
  Record("IFD68(" + Text16(date) + ")");
  const bool ok = Finish("IFD68", m);
  if (ok) *z = IntValue("IFD68.z", 0);
  return ok;
}

FAKE_EXPORT bool IFD72(const char** version, const char** m) {
  Guard g(F().lock);
  Record("IFD72()");
  const bool ok = Finish("IFD72", m);
  if (ok) *version = TextValue("IFD72.version");
  return ok;
}

FAKE_EXPORT bool IFD77(const char16_t* s, const char16_t* e, const unsigned char** d,
                       std::uint32_t* n, const char** m) {
  Guard g(F().lock);
  Record("IFD77(" + Text16(s) + "," + Text16(e) + ")");
  return Block("IFD77", d, n, m);
}

FAKE_EXPORT bool IFD78(const char16_t* s, const char16_t* e, const unsigned char** d,
                       std::uint32_t* n, const char** m) {
  Guard g(F().lock);
  Record("IFD78(" + Text16(s) + "," + Text16(e) + ")");
  return Block("IFD78", d, n, m);
}

FAKE_EXPORT bool IFD80(const char** m) {
  Guard g(F().lock);
  Record("IFD80()");
  return Finish("IFD80", m);
}

FAKE_EXPORT bool IFD81(LastAndTotalReceiptNumRes* r, const char** m) {
  Guard g(F().lock);
  Record("IFD81()");
  const bool ok = Finish("IFD81", m);
  if (ok) {
    r->lastReceiptNum = NumValue("IFD81.last");
    r->totalReceiptCounter = NumValue("IFD81.total");
  }
  return ok;
}

FAKE_EXPORT bool IFD82(double o, OperatorNamePasswordRes* r, const char** m) {
  Guard g(F().lock);
  Record("IFD82(" + Num(o) + ")");
  const bool ok = Finish("IFD82", m);
  if (ok) {
    r->operNum = o;
    r->operName = TextValue("IFD82.name");
    r->operPass = TextValue("IFD82.pass");
  }
  return ok;
}

FAKE_EXPORT bool IFD84(LastDailyReportInfoRes* r, const char** m) {
  Guard g(F().lock);
  Record("IFD84()");
  const bool ok = Finish("IFD84", m);
  if (ok) {
    r->lastReportText = "0";
    r->lastZReportNumber = NumValue("IFD84.z");
    r->lastReportValue = 0;
  }
  return ok;
}

#define FAKE_Z_RANGE(name)                                            \
  FAKE_EXPORT bool name(double f, double l, const char** m) {         \
    Guard g(F().lock);                                                \
    Record(#name "(" + Num(f) + "," + Num(l) + ")");                  \
    return Finish(#name, m);                                          \
  }
#define FAKE_DATE_RANGE(name)                                                         \
  FAKE_EXPORT bool name(const char16_t* s, const char16_t* e, const char** m) {       \
    Guard g(F().lock);                                                                \
    Record(#name "(" + Text16(s) + "," + Text16(e) + ")");                            \
    return Finish(#name, m);                                                          \
  }
FAKE_Z_RANGE(IFD86)
FAKE_DATE_RANGE(IFD87)
FAKE_Z_RANGE(IFD88)
FAKE_DATE_RANGE(IFD89)
FAKE_Z_RANGE(IFD90)
FAKE_DATE_RANGE(IFD91)
FAKE_Z_RANGE(IFD92)
FAKE_DATE_RANGE(IFD93)

FAKE_EXPORT bool IFD94(std::uint32_t s, std::uint8_t df, std::uint8_t rf, double f, double l,
                       const unsigned char** d, std::uint32_t* n, const char** m) {
  Guard g(F().lock);
  Record("IFD94(" + Option(s) + "," + Hex(df) + "," + Hex(rf) + "," + Num(f) + "," + Num(l) + ")");
  return Block("IFD94", d, n, m);
}

FAKE_EXPORT bool IFD95(std::uint32_t s, std::uint8_t df, std::uint8_t rf, const char16_t* b,
                       const char16_t* e, const unsigned char** d, std::uint32_t* n,
                       const char** m) {
  Guard g(F().lock);
  Record("IFD95(" + Option(s) + "," + Hex(df) + "," + Hex(rf) + "," + Text16(b) + "," +
         Text16(e) + ")");
  return Block("IFD95", d, n, m);
}

FAKE_EXPORT bool IFD96(std::uint32_t s, std::uint8_t df, std::uint8_t rf, double f, double l,
                       const unsigned char** d, std::uint32_t* n, const char** m) {
  Guard g(F().lock);
  Record("IFD96(" + Option(s) + "," + Hex(df) + "," + Hex(rf) + "," + Num(f) + "," + Num(l) + ")");
  return Block("IFD96", d, n, m);
}

FAKE_EXPORT bool IFD97(double dep, DepartmentRes* r, const char** m) {
  Guard g(F().lock);
  Record("IFD97(" + Num(dep) + ")");
  const bool ok = Finish("IFD97", m);
  if (ok) {
    r->depNum = NumValue("IFD97.depNum");
    r->depName = TextValue("IFD97.depName");
    r->optionVATClass = static_cast<std::uint32_t>(IntValue("IFD97.optionVATClass", 0));
    r->turnover = NumValue("IFD97.turnover");
    r->soldQuantity = NumValue("IFD97.soldQuantity");
    r->lastZReportNumber = NumValue("IFD97.lastZReportNumber");
    r->lastZReportDate = TextValue("IFD97.lastZReportDate");
    r->price = NumValue("IFD97.price");
    r->optionDepPrice = static_cast<std::uint32_t>(IntValue("IFD97.optionDepPrice", 0));
    r->category = NumValue("IFD97.category");
  }
  return ok;
}

// ---- IRP exports ----

FAKE_EXPORT bool IRP1(void (*callback)(std::int32_t, const char16_t*)) {
  Guard g(F().lock);
  Record(std::string("IRP1(") + (callback ? "callback" : "null") + ")");
  return true;
}

// Keeps the receipt's exact bytes as "IRP5.received", then lets the
// receipt change the device: every value "IRP5.then.KEY" becomes the value
// of KEY (the counters a printed receipt leaves behind, a read that fails
// afterwards).
FAKE_EXPORT bool IRP5(const char* receipt, const char** error, const char** lastCommand,
                      const char** lastCommandHex, const char** information) {
  Guard g(F().lock);
  Record("IRP5(" + Text(receipt) + ")");
  if (receipt) F().values["IRP5.received"] = receipt;
  static const std::string kThen = "IRP5.then.";
  std::map<std::string, std::string> effects;
  for (const auto& [key, value] : F().values)
    if (key.compare(0, kThen.size(), kThen) == 0) effects[key.substr(kThen.size())] = value;
  for (const auto& [key, value] : effects) F().values[key] = value;
  const bool ok = IntValue("IRP5.ok", 1) != 0;
  static const char kEmpty[] = "";
  const char* e = TextValue("IRP5.error");
  *error = e ? e : (IntValue("IRP5.nullerror", 0) ? nullptr : kEmpty);
  *lastCommand = kEmpty;
  *lastCommandHex = kEmpty;
  *information = kEmpty;
  return ok;
}

// How far the last receipt got: "IRP9.stage" (default 4, its close
// answered, after a receipt IRP5 printed; else 3, its close sent),
// "IRP9.cancel" (default 0, none sent), "IRP9.sales" (default 1) and
// "IRP9.failure" (default 0 after a printed receipt, else 3, the device);
// "IRP9.ok" "0" tells nothing.
FAKE_EXPORT bool IRP9(std::int32_t* stage, std::int32_t* ownCancel, std::int32_t* salesSent,
                      std::int32_t* failure) {
  Guard g(F().lock);
  Record("IRP9()");
  if (IntValue("IRP9.ok", 1) == 0) return false;
  const bool printed = IntValue("IRP5.ok", 1) != 0;
  if (stage) *stage = static_cast<std::int32_t>(IntValue("IRP9.stage", printed ? 4 : 3));
  if (ownCancel) *ownCancel = static_cast<std::int32_t>(IntValue("IRP9.cancel", 0));
  if (salesSent) *salesSent = static_cast<std::int32_t>(IntValue("IRP9.sales", 1));
  if (failure) *failure = static_cast<std::int32_t>(IntValue("IRP9.failure", printed ? 0 : 3));
  return true;
}

// The counters read right before the last receipt's open: "IRP10.last"
// and "IRP10.total"; none set, nothing told.
FAKE_EXPORT bool IRP10(std::int32_t* lastReceipt, std::int32_t* documents) {
  Guard g(F().lock);
  Record("IRP10()");
  if (!TextValue("IRP10.last") || !TextValue("IRP10.total")) return false;
  if (lastReceipt) *lastReceipt = static_cast<std::int32_t>(IntValue("IRP10.last", 0));
  if (documents) *documents = static_cast<std::int32_t>(IntValue("IRP10.total", 0));
  return true;
}

// What the last receipt met on the register: "IRP11.verdict",
// "IRP11.closed" (default 0), and the figures of a receipt its own check
// refused, "IRP11.deviceSales", "IRP11.deviceAmount", "IRP11.receiptSales"
// and "IRP11.receiptAmount" (counts -1, amounts 0 by default); no verdict
// set, nothing told.
struct FakeCheckFigures {
  std::int32_t deviceSales;
  double deviceAmount;
  std::int32_t receiptSales;
  double receiptAmount;
};
FAKE_EXPORT bool IRP11(std::int32_t* verdict, std::int32_t* closedAtPlace, FakeCheckFigures* figures) {
  Guard g(F().lock);
  Record("IRP11()");
  if (!TextValue("IRP11.verdict")) return false;
  if (verdict) *verdict = static_cast<std::int32_t>(IntValue("IRP11.verdict", 0));
  if (closedAtPlace) *closedAtPlace = static_cast<std::int32_t>(IntValue("IRP11.closed", 0));
  if (figures) {
    figures->deviceSales = static_cast<std::int32_t>(IntValue("IRP11.deviceSales", -1));
    figures->deviceAmount = NumValue("IRP11.deviceAmount");
    figures->receiptSales = static_cast<std::int32_t>(IntValue("IRP11.receiptSales", -1));
    figures->receiptAmount = NumValue("IRP11.receiptAmount");
  }
  return true;
}

// ---- IRC exports ----

FAKE_EXPORT const char16_t* IRC3() {
  Guard g(F().lock);
  Record("IRC3()");
  return F().operatorPassword.c_str();
}

FAKE_EXPORT std::int32_t IRC13() {
  Guard g(F().lock);
  Record("IRC13()");
  return F().pingMaxRetry;
}

#define FAKE_SET_INT(name)                   \
  FAKE_EXPORT void name(std::int32_t v) {    \
    Guard g(F().lock);                       \
    Record(#name "(" + Int(v) + ")");        \
  }
FAKE_SET_INT(IRC48)
FAKE_SET_INT(IRC50)
FAKE_SET_INT(IRC54)
FAKE_SET_INT(IRC57)
FAKE_SET_INT(IRC58)
FAKE_SET_INT(IRC62)
FAKE_SET_INT(IRC93)

FAKE_EXPORT void IRC61(std::int32_t v) {
  Guard g(F().lock);
  Record("IRC61(" + Int(v) + ")");
  F().pingMaxRetry = v;
}

FAKE_EXPORT std::int32_t IRC51(const char16_t* p) {
  Guard g(F().lock);
  Record("IRC51(" + Text16(p) + ")");
  if (!p) return 0;
  const std::int32_t result = IntValue("IRC51.result", 1);
  if (result != 0) F().operatorPassword = std::u16string(p).substr(0, 4);
  return result;
}

#define FAKE_SET_TEXT(name)                                  \
  FAKE_EXPORT std::int32_t name(const char* t) {             \
    Guard g(F().lock);                                       \
    Record(#name "(" + Text(t) + ")");                       \
    return t ? IntValue(#name ".result", 1) : 0;             \
  }
// The port name: kept as IRC5 gives it back, cut to "IRC53.keep" bytes
// where set (a library that cuts a long name and takes it).
FAKE_EXPORT std::int32_t IRC53(const char* t) {
  Guard g(F().lock);
  Record("IRC53(" + Text(t) + ")");
  const std::int32_t result = t ? IntValue("IRC53.result", 1) : 0;
  if (t && result != 0) {
    F().serialPort = t;
    const std::int32_t keep = IntValue("IRC53.keep", -1);
    if (keep >= 0 && F().serialPort.size() > static_cast<std::size_t>(keep)) F().serialPort.resize(keep);
  }
  return result;
}
// Not recorded: a read of a setting.
FAKE_EXPORT const char* IRC5() {
  Guard g(F().lock);
  return F().serialPort.c_str();
}

#ifndef FAKE_CELDRA_WITHOUT_TCP
FAKE_SET_TEXT(IRC97)
FAKE_SET_INT(IRC98)
FAKE_SET_TEXT(IRC99)
FAKE_SET_INT(IRC103)
FAKE_SET_INT(IRC104)

FAKE_EXPORT std::int32_t IRC108(const char* a, std::int32_t p, const char* w, std::int32_t t) {
  Guard g(F().lock);
  Record("IRC108(" + Text(a) + "," + Int(p) + "," + Text(w) + "," + Int(t) + ")");
  return IntValue("IRC108.result", -1);
}

FAKE_EXPORT std::int32_t IRC109(const char* a, std::int32_t p, const char* w, std::int32_t t,
                                std::int32_t* wsa) {
  Guard g(F().lock);
  Record("IRC109(" + Text(a) + "," + Int(p) + "," + Text(w) + "," + Int(t) + "," +
         (wsa ? Int(*wsa) : std::string("null")) + ")");
  if (wsa) *wsa = IntValue("IRC109.wsa", 0);
  return IntValue("IRC109.result", -1);
}
#endif
