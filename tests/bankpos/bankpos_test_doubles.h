#pragma once
// Card-terminal doubles shared by the card-terminal and folder-scan suites:
// a protocol whose sale is a function the test gives (with the base's byte
// helpers open to it), such protocols registered with the terminal manager,
// a channel that only records what is done to it, and a log that keeps the
// device's lines.
#include "app/bankpos/bankpos_device.h"
#include "app/bankpos/bankpos_manager.h"
#include "app/bankpos/bankpos_types.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace bankpostest {

// The bytes of a terminal emulator as the program's byte arrays.
inline QByteArray Q(const std::vector<std::uint8_t>& ABytes) {
  return QByteArray(reinterpret_cast<const char*>(ABytes.data()),
                    static_cast<qsizetype>(ABytes.size()));
}

class TScriptedDevice : public TBankPosDevice {
 public:
  using TBody = std::function<bool(TScriptedDevice&, std::int64_t, TBankPosSaleResult&)>;

  TScriptedDevice(const TBankPosTerminalConfig& AConfig, std::shared_ptr<IBankPosChannel> AChannel,
                  TBody ABody)
      : TBankPosDevice(AConfig, std::move(AChannel)), FBody(std::move(ABody)) {}

  using TBankPosDevice::ClearInput;
  using TBankPosDevice::EnsureOpen;
  using TBankPosDevice::ExpectByte;
  using TBankPosDevice::Log;
  using TBankPosDevice::LogBytes;
  using TBankPosDevice::SendByte;
  using TBankPosDevice::SendBytes;
  using TBankPosDevice::TryReadByte;

  int Calls = 0;

 protected:
  bool DoSale(std::int64_t AAmount, TBankPosSaleResult& AResult) override {
    ++Calls;
    return FBody ? FBody(*this, AAmount, AResult) : false;
  }

 private:
  TBody FBody;
};

// Scripted protocol classes, one body per protocol, registered through the
// seam for the life of the object. Records what every device was made with.
class TScriptedClasses {
 public:
  std::map<TBankPosProtocol, TScriptedDevice::TBody> Bodies;
  // Raised by the constructor of that protocol's class.
  std::map<TBankPosProtocol, std::string> Raises;

  struct TMade {
    TBankPosTerminalConfig Config;
    std::shared_ptr<IBankPosChannel> Channel;
  };

  TScriptedClasses() {
    TBankPosManager::SetDeviceClassLookup([this](TBankPosProtocol AProtocol) -> TBankPosDeviceClass {
      if (!Bodies.count(AProtocol) && !Raises.count(AProtocol)) return {};
      return [this, AProtocol](const TBankPosTerminalConfig& AConfig,
                               std::shared_ptr<IBankPosChannel> AChannel)
                 -> std::unique_ptr<TBankPosDevice> {
        if (Raises.count(AProtocol)) throw std::runtime_error(Raises.at(AProtocol));
        {
          std::lock_guard lock(FMutex);
          FMade.push_back({AConfig, AChannel});
        }
        return std::make_unique<TScriptedDevice>(AConfig, AChannel, Bodies.at(AProtocol));
      };
    });
  }
  ~TScriptedClasses() { TBankPosManager::SetDeviceClassLookup(nullptr); }
  TScriptedClasses(const TScriptedClasses&) = delete;
  TScriptedClasses& operator=(const TScriptedClasses&) = delete;

  std::vector<TMade> Made() const {
    std::lock_guard lock(FMutex);
    return FMade;
  }

 private:
  mutable std::mutex FMutex;
  std::vector<TMade> FMade;
};

// Records opens, closes and writes; reads give the queued bytes.
class TRecordingChannel : public IBankPosChannel {
 public:
  int Opens = 0;
  int Closes = 0;
  bool Opened = false;
  QByteArray Written;
  QByteArray Incoming;

  void Open() override {
    ++Opens;
    Opened = true;
  }
  void Close() noexcept override {
    if (Opened) ++Closes;
    Opened = false;
  }
  bool IsOpen() const override { return Opened; }
  void Write(const QByteArray& AData) override { Written += AData; }
  bool ReadByte(std::uint32_t, std::uint8_t& AByte) override {
    AByte = 0;
    if (Incoming.isEmpty()) return false;
    AByte = static_cast<std::uint8_t>(Incoming.front());
    Incoming.remove(0, 1);
    return true;
  }
  void ClearInput() override { Incoming.clear(); }
  QString Description() const override { return QStringLiteral("recording"); }
};

struct TLogLine {
  QString Text;
  int Level = 0;
  bool operator==(const TLogLine&) const = default;
};

// The device's log lines, from any thread.
class TLogRecord {
 public:
  TBankPosLogProc Proc() {
    return [this](const QString& AText, int ALevel) {
      std::lock_guard lock(FMutex);
      FLines.push_back({AText, ALevel});
    };
  }
  std::vector<TLogLine> Lines() const {
    std::lock_guard lock(FMutex);
    return FLines;
  }
  // True when this very line was logged at that level.
  bool Has(const QString& AText, int ALevel) const {
    const auto lines = Lines();
    return std::find(lines.begin(), lines.end(), TLogLine{AText, ALevel}) != lines.end();
  }
  // The bytes the device sent, from its own ">>" lines, in order.
  std::vector<QString> Sent() const {
    std::vector<QString> sent;
    for (const TLogLine& line : Lines())
      if (line.Text.startsWith(QStringLiteral(">> "))) sent.push_back(line.Text.mid(3));
    return sent;
  }

 private:
  mutable std::mutex FMutex;
  std::vector<TLogLine> FLines;
};

}  // namespace bankpostest
