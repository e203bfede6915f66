#include "driver/link/fiscal_device.h"

#include <chrono>
#include <iomanip>
#include <locale>
#include <thread>

#include "driver/link/cfg.h"
#include "driver/link/singleton.h"
#include "driver/link/text_helpers.h"

namespace {

const char* const kNoAnswerSerial = "Nu se poate comunica cu casa de marcat. Verificati daca este in REG OPER!";
const char* const kCheckPoweredOn = "Verificati daca casa este pornita!";

std::string FieldText(const std::vector<std::uint8_t>& field) {
  std::size_t n = 0;
  while (n < field.size() && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field.data()), n);
}

}  // namespace

FiscalDevice::FiscalDevice() : FiscalDevice(Singleton<CommandEngine>::instance()) {}

FiscalDevice::FiscalDevice(CommandEngine& engine)
    : m_engine(engine),
      m_pause([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {
  m_busy.store(0);
  InitLibrary();
}

FiscalDevice::FiscalDevice(CommandEngine& engine, CommandTextSink sink) : FiscalDevice(engine) {
  m_textSink = std::move(sink);
}

bool FiscalDevice::InitLibrary() {
  if (m_initialised) return true;
  // The format state of a newly made stream, in the classic locale.
  std::wostringstream fresh;
  fresh.imbue(std::locale::classic());
  m_formatTemplate.copyfmt(fresh);
  m_initialised = true;
  return true;
}

bool FiscalDevice::tryTakeBusy() {
  std::uint8_t expected = 0;
  return m_busy.compare_exchange_strong(expected, 1);
}

void FiscalDevice::releaseBusy() {
  std::uint8_t expected = 1;
  m_busy.compare_exchange_strong(expected, 0);
}

// ---- Commands --------------------------------------------------------------

std::wostringstream FiscalDevice::NewCommand(wchar_t command, OptionMessageType type) const {
  std::wostringstream os;
  os.copyfmt(m_formatTemplate);
  os << command << static_cast<wchar_t>(type);
  return os;
}

bool FiscalDevice::SendCommand(const std::wstring& text) {
  m_ownError.clear();
  m_fields.clear();
  if (m_textSink) return m_textSink(text);
  const wchar_t* command = text.c_str();
  return m_engine.sendCommandToDevice(command, m_fields) == CommandEngine::kSuccess;
}

bool FiscalDevice::ReadAckPlusResponse(const std::wostringstream& command, const unsigned char*& data,
                                       unsigned int& length) {
  data = nullptr;
  length = 0;
  const bool ok = SendCommand(command.str());
  // An empty answer (no field, or an empty one) hands out null and 0.
  if (ok && !m_fields.empty() && !m_fields.back().empty()) {
    data = m_fields.back().data();
    length = static_cast<unsigned int>(m_fields.back().size());
  }
  return ok;
}

// ---- Parameter writers -----------------------------------------------------

bool FiscalDevice::SetOption(std::wostringstream& os, std::uint64_t value) const {
  if (value == 0) return false;
  std::size_t n = 0;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<wchar_t>((value >> (16 * i)) & 0xFFFFu);
    if (c == 0) break;
    m_optionText[n++] = c;
  }
  m_optionText[n] = 0;
  beginFormat(os);
  os << m_optionText;
  endFormat(os);
  return true;
}

void FiscalDevice::writeFixed(std::wostringstream& os, double value, int decimals) const {
  os << std::fixed << std::setprecision(decimals) << value;
}

void FiscalDevice::SetValue(std::wostringstream& os, double value) const {
  beginFormat(os);
  writeFixed(os, value, CFG::NR_ZECIMALE.get());
  endFormat(os);
}

void FiscalDevice::SetOptionalQuantity(std::wostringstream& os, const double* quantity) const {
  if (quantity == nullptr) return;
  beginFormat(os);
  os << L'*';
  writeFixed(os, *quantity, CFG::NR_ZECIMALE_CANTITATE.get());
  endFormat(os);
}

void FiscalDevice::SetDiscountPercentage(std::wostringstream& os, const double* percentage) const {
  if (percentage == nullptr) return;
  beginFormat(os);
  os << L',';
  writeFixed(os, *percentage, CFG::NR_ZECIMALE.get());
  endFormat(os);
}

void FiscalDevice::SetDiscountValue(std::wostringstream& os, const double* value) const {
  if (value == nullptr) return;
  beginFormat(os);
  os << L':';
  writeFixed(os, *value, CFG::NR_ZECIMALE.get());
  endFormat(os);
}

void FiscalDevice::SetOptionalCategory(std::wostringstream& os, const double* category) const {
  if (category == nullptr) return;
  beginFormat(os);
  os << L'+' << std::right << std::setfill(L'0') << std::setw(7);
  writeFixed(os, *category, CFG::CATEGORY_PRECISION.get());
  endFormat(os);
}

bool FiscalDevice::SetNamePLU(std::wostringstream& os, const wchar_t* name, const wchar_t* unit) const {
  if (name == nullptr || unit == nullptr) return false;
  beginFormat(os);
  os << std::left << std::setw(30) << name;
  os << L'`';
  os << std::left << std::setw(5) << (unit[0] == L'\0' ? L"buc" : unit);
  os << L';';
  endFormat(os);
  return true;
}

void FiscalDevice::SetNumber(std::wostringstream& os, double value) const {
  beginFormat(os);
  os << value;
  endFormat(os);
}

// ---- Reply readers ---------------------------------------------------------

const char* FiscalDevice::ReplyText(std::size_t index) const {
  return reinterpret_cast<const char*>(m_fields.at(index).data());
}

double FiscalDevice::ReplyDouble(std::size_t index) const { return classic_stod(FieldText(m_fields.at(index))); }

int FiscalDevice::ReplyInt(std::size_t index) const { return classic_stoi(FieldText(m_fields.at(index))); }

std::uint64_t FiscalDevice::ReplyOption(std::size_t index) const {
  const std::vector<std::uint8_t>& field = m_fields.at(index);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 4 && i < field.size() && field[i] != 0; ++i)
    value |= static_cast<std::uint64_t>(field[i]) << (16 * i);
  return value;
}

// ---- Errors ----------------------------------------------------------------

const char* FiscalDevice::getExceptionString() {
  if (!m_ownError.empty() || m_textSink) return m_ownError.c_str();
  return m_engine.getExceptionString();
}

void FiscalDevice::ReportInvalidOutput(std::size_t count) {
  m_ownError = "Numar incorect de parametri de iesire primiti: " + std::to_string(count);
}

// ---- Ping and readiness ----------------------------------------------------

int FiscalDevice::Ping(StatusPing& status) {
  m_ownError.clear();
  m_fields.clear();
  const wchar_t text[] = {static_cast<wchar_t>(0x09), static_cast<wchar_t>(MESSAGE_ONE_BYTE), L'\0'};
  if (m_textSink) {
    status = kStatusReady;
    return CommandEngine::kSuccess;
  }
  const wchar_t* command = text;
  const int code = m_engine.sendCommandToDevice(command, m_fields);
  if (code == CommandEngine::kSuccess && !m_fields.empty() && !m_fields.front().empty())
    status = m_fields.front().front();
  return code;
}

const char* FiscalDevice::PingStatusText(StatusPing status) {
  switch (status) {
    case '@':
      return "Casa de marcat este ready!\r\n";
    case 'A':
      return "Casa de marcat este ocupata!\r\n";
    case 'B':
      return "Casa de marcat nu mai are hartie!\r\n";
    case 'C':
      return "Casa de marcat nu mai are hartie si este ocupata!\r\n";
    case 'D':
      return "Casa de marcat este supraincalzita!\r\n";
    case 'E':
      return "Casa de marcat este supraincalzita si ocupata!\r\n";
    case 'H':
      return "Casei de marcat ii lipseste afisajul extern!\r\n";
    case 'I':
      return "Casei de marcat ii lipseste afisajul extern si este ocupata!\r\n";
    case 'P':
      return "Casa de marcat asteapta parola (doar conexiune LAN sau WiFi)!\r\n";
    case '`':
      return "Casa de marcat este deja ocupata cu alta conexiune (doar conexiune LAN sau WiFi)!\r\n";
    case 'p':
      return "Parola incorecta (doar conexiune LAN sau WiFi)!\r\n";
    default:
      return "Casa de marcat a returnat un status nedefinit!\r\n";
  }
}

void FiscalDevice::GetPingCodeDescription(StatusPing status) {
  m_ownError = PingStatusText(status);
  m_waitToldNotReady = true;
}

void FiscalDevice::reportConnectFailure() {
  m_ownError = m_engine.getExceptionString();
  if (CFG::CONNECTION_TYPE.get() != CONNECTION_SERIAL) m_ownError += kCheckPoweredOn;
}

bool FiscalDevice::WaitForDeviceReady() {
  m_waitToldNotReady = false;
  if (m_textSink) {
    m_ownError.clear();
    return true;
  }
  if (const ReadinessWait wait = BuildReadinessWait()) return wait(*this);
  m_ownError.clear();
  int pings = 0;       // pings made so far
  int unanswered = 0;  // unanswered pings in a row
  for (;;) {
    StatusPing status = 0;
    const int code = Ping(status);
    if (code == CommandEngine::kSuccess) {
      if (status == kStatusReady) return true;
      if (status != kStatusBusy) {
        GetPingCodeDescription(status);
        return false;
      }
      if (pings >= CFG::PING_MAX_RETRY.get()) {
        GetPingCodeDescription(kStatusBusy);
        return false;
      }
      unanswered = 0;
    } else if (code == CommandEngine::kConnectFailed) {
      reportConnectFailure();
      return false;
    } else {
      ++unanswered;
      switch (CFG::CONNECTION_TYPE.get()) {
        case CONNECTION_BLUETOOTH:
          if (m_engine.isDeviceAvailable()) {
            if (unanswered >= CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE.get()) {
              m_ownError =
                  "Nu se poate comunica prin Bluetooth cu casa de marcat. Verificati daca casa este in REG OPER!";
              return false;
            }
          } else {
            m_engine.disconnectDevice();
            if (unanswered >= CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_INACTIVE.get()) {
              m_ownError = "Nu se poate comunica prin Bluetooth cu casa de marcat. Conexiunea este instabila!";
              return false;
            }
          }
          break;
        case CONNECTION_SERIAL:
          m_engine.disconnectDevice();
          if (!m_engine.isDeviceAvailable()) {
            // The engine's text now carries the port's text as its detail.
            m_ownError = m_engine.getExceptionString();
            return false;
          }
          if (unanswered >= CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL.get()) {
            m_ownError = kNoAnswerSerial;
            return false;
          }
          break;
        default:
          m_ownError = "Mod indisponibil.Se poate comunica cu casa de marcat doar prin Bluetooth si Serial!";
          return false;
      }
    }
    const int interval = CFG::PING_INTERVAL.get();
    if (interval > 0 && m_pause) m_pause(interval);
    ++pings;
  }
}

bool FiscalDevice::IFD85() {
  m_ownError.clear();
  StatusPing status = 0;
  const int code = Ping(status);
  if (code == CommandEngine::kConnectFailed) {
    reportConnectFailure();
    return false;
  }
  if (code == CommandEngine::kSuccess) {
    if (status == kStatusReady) return true;
    GetPingCodeDescription(status);
    return false;
  }
  if (m_engine.isDeviceAvailable()) m_ownError = kNoAnswerSerial;
  return false;
}

bool FiscalDevice::IFD80() {
  if (!m_textSink) m_engine.disconnectDevice();
  return true;
}
