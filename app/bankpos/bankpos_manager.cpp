#include "app/bankpos/bankpos_manager.h"

#include "app/bankpos/bankpos_asseco.h"
#include "app/bankpos/bankpos_mol.h"
#include "app/bankpos/bankpos_printec.h"
#include "app/bankpos/bankpos_serial.h"
#include "app/bankpos/bankpos_smartpay.h"
#include "app/bankpos/bankpos_viva.h"
#include "app/bankpos/bankpos_viva_ecr.h"
#include "app/foundation/u_app_logger.h"
#include "app/foundation/u_com_helpers.h"
#include "app/foundation/u_settings.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <mutex>

namespace {

const QString kSectionPrefix = QStringLiteral("BankPos_");

// The protocol classes of the program, one row per protocol built.
struct TDeviceClassRow {
  TBankPosProtocol Protocol;
  TBankPosDeviceClass Create;
};

const std::vector<TDeviceClassRow>& DeviceClassTable() {
  static const std::vector<TDeviceClassRow> rows = {
      {bppIngenicoSmartPay, &MakeBankPosDevice<TSmartPayDevice>},
      {bppVivaPosApi, &MakeBankPosDevice<TVivaApiDevice>},
      {bppVivaEcr, &MakeBankPosDevice<TVivaEcrDevice>},
      {bppVerifonePrintec, &MakeBankPosDevice<TPrintecDevice>},
      {bppIngenicoAsseco, &MakeBankPosDevice<TAssecoDevice>},
      {bppNewlandMol, &MakeBankPosDevice<TMolDevice>},
  };
  return rows;
}

// The test seam's lookup, when one is set. Never destroyed: a sale may still
// run on another thread while the process ends.
std::mutex& LookupLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::function<TBankPosDeviceClass(TBankPosProtocol)>& Lookup() {
  static auto* lookup = new std::function<TBankPosDeviceClass(TBankPosProtocol)>;
  return *lookup;
}

// The ids of the terminals with a sale in progress, and their lock.
std::mutex& BusyLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<int>& BusyTerminals() {
  static auto* ids = new std::vector<int>;
  return *ids;
}

// The terminal id a section names: "BankPos_" in any case followed by a
// decimal number above 0.
bool TerminalIdOf(const QString& ASection, int& AId) {
  if (!ASection.startsWith(kSectionPrefix, Qt::CaseInsensitive)) return false;
  const QString digits = ASection.mid(kSectionPrefix.size());
  if (!IsDigits(digits)) return false;
  long long value = 0;
  for (const QChar c : digits) {
    value = value * 10 + (c.unicode() - u'0');
    if (value > INT_MAX) return false;
  }
  if (value <= 0) return false;
  AId = static_cast<int>(value);
  return true;
}

bool IsReservedKey(const QString& AKey) {
  for (const char* key : {"Protocol", "Bank", "Name"})
    if (AKey.compare(QLatin1String(key), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// The terminals of an ini image, sorted by id. A second section naming an
// id already read (BankPos_7 and BankPos_07) is left out.
std::vector<TBankPosTerminalConfig> TerminalsIn(const TIniImage& AImage) {
  std::vector<TBankPosTerminalConfig> list;
  for (const QString& section : AImage.ReadSections()) {
    int id = 0;
    if (!TerminalIdOf(section, id)) continue;
    if (std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.Id == id; })) continue;
    TBankPosTerminalConfig config;
    config.Id = id;
    config.Protocol =
        BankPosProtocolFromInt(AImage.ReadInteger(section, QStringLiteral("Protocol"), 0));
    config.BankId = AImage.ReadInteger(section, QStringLiteral("Bank"), 0);
    config.Name = AImage.ReadString(section, QStringLiteral("Name"));
    for (const QString& key : AImage.ReadSection(section))
      if (!IsReservedKey(key)) config.SetParam(key, AImage.ReadString(section, key));
    list.push_back(std::move(config));
  }
  std::sort(list.begin(), list.end(), [](const auto& A, const auto& B) { return A.Id < B.Id; });
  return list;
}

int NextIdIn(const TIniImage& AImage) {
  const std::vector<TBankPosTerminalConfig> list = TerminalsIn(AImage);
  return list.empty() ? 1 : list.back().Id + 1;
}

QString SectionOf(int AId) { return kSectionPrefix + QString::number(AId); }

QString TerminalLine(int AId, const QString& AText) {
  return QStringLiteral("[%1] %2").arg(QString::number(AId), AText);
}

}  // namespace

void TBankPosManager::Log(const QString& AText, int ALevel) {
  const TAppLogLevel level = ALevel <= 0 ? alInfo : (ALevel == 1 ? alWarning : alError);
  AppLog(QStringLiteral("POS bancar"), MaskCardNumbers(AText), acBankPos, level);
}

TBankPosDeviceClass TBankPosManager::DeviceClassFor(TBankPosProtocol AProtocol) {
  {
    std::lock_guard lock(LookupLock());
    if (Lookup()) return Lookup()(AProtocol);
  }
  for (const TDeviceClassRow& row : DeviceClassTable())
    if (row.Protocol == AProtocol) return row.Create;
  return {};
}

void TBankPosManager::SetDeviceClassLookup(
    std::function<TBankPosDeviceClass(TBankPosProtocol)> ALookup) {
  std::lock_guard lock(LookupLock());
  Lookup() = std::move(ALookup);
}

std::unique_ptr<TBankPosDevice> TBankPosManager::CreateDevice(
    const TBankPosTerminalConfig& AConfig) {
  QString error;
  if (!AConfig.Validate(error)) throw EBankPosError(error);
  const TBankPosDeviceClass deviceClass = DeviceClassFor(AConfig.Protocol);
  TBankPosProtocolInfo info;
  const QString unsupported =
      Text("Protocolul %1 nu este suportat.").arg(static_cast<int>(AConfig.Protocol));
  if (!deviceClass || !BankPosProtocolInfo(AConfig.Protocol, info))
    throw EBankPosError(unsupported);
  std::shared_ptr<IBankPosChannel> channel;
  if (info.Serial)
    channel = std::make_shared<TBankPosSerialChannel>(AConfig.Param(QStringLiteral("COM")),
                                                      AConfig.ParamInt(QStringLiteral("BaudRate"), 115200));
  std::unique_ptr<TBankPosDevice> device = deviceClass(AConfig, std::move(channel));
  if (!device) throw EBankPosError(unsupported);
  const int id = AConfig.Id;
  device->SetOnLog([id](const QString& AText, int ALevel) { Log(TerminalLine(id, AText), ALevel); });
  return device;
}

void TBankPosManager::LoadTerminals(std::vector<TBankPosTerminalConfig>& AList) {
  AList.clear();
  // Read as it is on disk, without the settings lock: the file is replaced
  // whole, so this sees the old or the new file.
  AList = TerminalsIn(TIniImage::FromFile(SettingsFilePath()));
}

std::optional<TBankPosTerminalConfig> TBankPosManager::FindTerminal(int AId) {
  std::vector<TBankPosTerminalConfig> list;
  LoadTerminals(list);
  for (TBankPosTerminalConfig& config : list)
    if (config.Id == AId) return std::move(config);
  return std::nullopt;
}

int TBankPosManager::NextTerminalId() { return NextIdIn(TIniImage::FromFile(SettingsFilePath())); }

void TBankPosManager::SaveTerminal(TBankPosTerminalConfig& AConfig) {
  UpdateIniFile(SettingsFilePath(), [&AConfig](TIniImage& AImage) {
    // Numbered inside the edit, under the settings lock: two new terminals
    // saved at once never share an id.
    if (AConfig.Id < 1) AConfig.Id = NextIdIn(AImage);
    const QString section = SectionOf(AConfig.Id);
    AImage.EraseSection(section);
    AImage.WriteInteger(section, QStringLiteral("Protocol"), static_cast<int>(AConfig.Protocol));
    AImage.WriteInteger(section, QStringLiteral("Bank"), AConfig.BankId);
    AImage.WriteString(section, QStringLiteral("Name"), AConfig.Name);
    // A parameter spelled like one of the three keys above would overwrite
    // it; the loader never makes one.
    for (const auto& [name, value] : AConfig.Params.Items())
      if (!IsReservedKey(TrimSettingKey(name))) AImage.WriteString(section, name, value);
  });
  QString params = AConfig.ParamsAsText();
  params.replace(QStringLiteral("\r\n"), QStringLiteral(", "));
  Log(QStringLiteral("Terminal %1 salvat: %2; %3")
          .arg(QString::number(AConfig.Id), AConfig.DisplayName(), params),
      0);
}

void TBankPosManager::DeleteTerminal(int AId) {
  UpdateIniFile(SettingsFilePath(),
                [AId](TIniImage& AImage) { AImage.EraseSection(SectionOf(AId)); });
  Log(Text("Terminal %1 șters").arg(AId), 0);
}

bool TBankPosManager::Sale(int ATerminalId, std::int64_t AAmount, TBankPosSaleResult& AResult) {
  std::optional<TBankPosTerminalConfig> config;
  try {
    config = FindTerminal(ATerminalId);
  } catch (const std::exception& e) {
    // The settings file cannot be read: nothing was sent.
    ClearSaleResult(AResult);
    AResult.Amount = AAmount;
    AResult.ErrorMessage = QString::fromUtf8(e.what());
    Log(TerminalLine(ATerminalId, AResult.ErrorMessage), 2);
    return false;
  }
  if (!config) {
    ClearSaleResult(AResult);
    AResult.Amount = AAmount;
    AResult.ErrorMessage = Text("Nu există POS bancar cu numărul %1.").arg(ATerminalId);
    AResult.ErrorCode = QStringLiteral("TERMINAL_NOT_FOUND");
    return false;
  }
  return SaleOnTerminal(*config, AAmount, AResult);
}

bool TBankPosManager::SaleOnTerminal(const TBankPosTerminalConfig& AConfig, std::int64_t AAmount,
                                     TBankPosSaleResult& AResult) {
  ClearSaleResult(AResult);
  AResult.Amount = AAmount;
  const int id = AConfig.Id;
  {
    std::lock_guard lock(BusyLock());
    std::vector<int>& busy = BusyTerminals();
    if (std::find(busy.begin(), busy.end(), id) != busy.end()) {
      AResult.ErrorMessage = Text("Pe acest POS bancar este o tranzacție în curs.");
      AResult.ErrorCode = QStringLiteral("TERMINAL_BUSY");
      return false;
    }
    busy.push_back(id);
  }
  struct TBusyMark {
    int Id;
    ~TBusyMark() {
      std::lock_guard lock(BusyLock());
      std::vector<int>& busy = BusyTerminals();
      if (const auto it = std::find(busy.begin(), busy.end(), Id); it != busy.end()) busy.erase(it);
    }
  } mark{id};

  // Sale and the device's destructor never raise: only making the device
  // can, before anything reached the terminal. A sale that ran is reported
  // as it ended.
  std::unique_ptr<TBankPosDevice> device;
  QString failure;
  try {
    device = CreateDevice(AConfig);
  } catch (const EBankPosError& e) {
    failure = e.Message();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = Text("Eroare neașteptată la pregătirea terminalului.");
  }
  if (!device) {
    AResult.ErrorMessage = failure;
    Log(TerminalLine(id, failure), 2);
    return false;
  }
  device->Sale(AAmount, AResult);
  device.reset();
  return AResult.Approved;
}
