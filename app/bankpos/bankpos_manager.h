#pragma once
// The one entry point to the card terminals for the rest of the program.
// Terminals live in "settings.ini", one section "BankPos_<id>" each, and
// every operation reads the file afresh: nothing is cached. A sale runs
// wholly on the calling thread; a second sale on a terminal that is busy is
// refused at once.
#include "app/bankpos/bankpos_device.h"
#include "app/bankpos/bankpos_types.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Makes the protocol object of a terminal: the configuration (which the
// object copies) and the channel (null for network protocols).
using TBankPosDeviceClass = std::function<std::unique_ptr<TBankPosDevice>(
    const TBankPosTerminalConfig& AConfig, std::shared_ptr<IBankPosChannel> AChannel)>;

// The constructor of a protocol class, for the table of protocol classes.
template <class TDevice>
std::unique_ptr<TBankPosDevice> MakeBankPosDevice(const TBankPosTerminalConfig& AConfig,
                                                  std::shared_ptr<IBankPosChannel> AChannel) {
  return std::make_unique<TDevice>(AConfig, std::move(AChannel));
}

class TBankPosManager {
 public:
  TBankPosManager() = delete;

  // One entry of the card-terminal log ("POSBancar.txt"), subject
  // "POS bancar", levels 0 information, 1 warning, 2 error; card numbers
  // masked.
  static void Log(const QString& AText, int ALevel);

  // The protocol class of a protocol; empty when none is built for it.
  static TBankPosDeviceClass DeviceClassFor(TBankPosProtocol AProtocol);
  // A new protocol object for the terminal, with its serial channel when its
  // protocol is a serial one and its log lines going to Log as "[id] text".
  // Raises EBankPosError when the configuration does not validate or its
  // protocol has no class.
  static std::unique_ptr<TBankPosDevice> CreateDevice(const TBankPosTerminalConfig& AConfig);

  // Every terminal of the settings file, sorted by id; none when the file
  // is missing. A file that cannot be read raises EOSError.
  static void LoadTerminals(std::vector<TBankPosTerminalConfig>& AList);
  static std::optional<TBankPosTerminalConfig> FindTerminal(int AId);
  // The highest id plus 1; 1 without terminals.
  static int NextTerminalId();
  // Replaces the terminal's section (a new terminal, Id below 1, gets the
  // next id, in AConfig too). The settings store's failure is raised; the
  // log line follows only a successful write.
  static void SaveTerminal(TBankPosTerminalConfig& AConfig);
  static void DeleteTerminal(int AId);

  // A sale on the terminal with that id ("TERMINAL_NOT_FOUND" without one).
  static bool Sale(int ATerminalId, std::int64_t AAmount, TBankPosSaleResult& AResult);
  // A sale on a configuration the caller holds ("TERMINAL_BUSY" while
  // another sale runs on the same id). Returns AResult.Approved.
  static bool SaleOnTerminal(const TBankPosTerminalConfig& AConfig, std::int64_t AAmount,
                             TBankPosSaleResult& AResult);

  // Test seam: when set, protocol classes are looked up here instead of
  // the program's table. An empty function restores the table.
  static void SetDeviceClassLookup(std::function<TBankPosDeviceClass(TBankPosProtocol)> ALookup);
};
