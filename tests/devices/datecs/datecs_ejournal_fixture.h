#pragma once
// The journal reader against the emulator's electronic journal, with its
// callbacks bound to a Datecs device object, or against a journal answered
// by a scripted command function (no device, no emulator).
#include <QDateTime>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/devices/datecs/datecs_ejournal_reader.h"
#include "app/foundation/fiscal_device_intf.h"
#include "tests/devices/datecs/datecs_device_fixture.h"
#include "tests/support/datecs_journal_emulator.h"

namespace datecstest {

// A command function that answers from a journal directly, as the device
// would: a device error code becomes the result's ErrorCode and message.
inline TDatecsExecuteCommandFunc ScriptedCommands(testsupport::DatecsJournal& AJournal,
                                                  std::vector<std::pair<int, QStringList>>* ALog = nullptr) {
  return [&AJournal, ALog](int ACommand, const QStringList& AParams, TDatecsAnswer& AAnswer) {
    if (ALog) ALog->emplace_back(ACommand, AParams);
    const testsupport::DatecsReply reply = AJournal.answer(ACommand, AParams);
    AAnswer = TDatecsAnswer();
    AAnswer.ErrorCode = reply.errorCode;
    AAnswer.DataFields = reply.fields;
    TFiscalOperationResult r;
    r.RawRequest = QStringLiteral("CMD %1 %2").arg(ACommand).arg(AParams.join(u','));
    r.RawResponse = reply.fields.join(u'\t');
    r.Success = reply.errorCode == QLatin1String("0");
    if (!r.Success) {
      r.ErrorCode = reply.errorCode;
      r.ErrorMessage = QStringLiteral("Datecs Error Code (%1)").arg(reply.errorCode);
    }
    return r;
  };
}

inline std::unique_ptr<TDatecsEJournalReader> ScriptedReader(testsupport::DatecsJournal& AJournal,
                                                             std::vector<std::pair<int, QStringList>>* ALog = nullptr,
                                                             std::function<bool()> ACancel = {}) {
  return std::make_unique<TDatecsEJournalReader>(
      ScriptedCommands(AJournal, ALog), FormatJournalDateTime, TryParseDatecsInteger, [] { return true; },
      ACancel ? ACancel : [] { return false; });
}

// A device on the emulator whose journal is journal_; onCommand sees each
// journal command before the journal answers it.
class DatecsJournalTest : public DatecsDeviceTest {
 protected:
  void SetUp() override {
    DatecsDeviceTest::SetUp();
    emu_.withDevice([this](testsupport::DatecsDevice& d) {
      for (const int cmd : {124, 125})
        d.setHandler(cmd, [this, cmd](const testsupport::DatecsFrame& frame, testsupport::DatecsDeviceState&) {
          if (onCommand) onCommand(frame);
          return journal_.answer(cmd, frame.params);
        });
    });
    device_ = Connected(testsupport::DatecsTransport::Tcp);
  }

  std::unique_ptr<TDatecsEJournalReader> Reader() {
    auto device = device_;
    return std::make_unique<TDatecsEJournalReader>(
        [device](int ACommand, const QStringList& AParams, TDatecsAnswer& AAnswer) {
          return device->ExecuteCommand(ACommand, AParams, AAnswer);
        },
        FormatJournalDateTime, TryParseDatecsInteger, [device] { return device->IsConnected(); },
        [device, this] { return cancelNow_.load() || device->CancelRequested(); });
  }

  // The journal commands the device received, as (command, parameters).
  Cmds JournalCommands() const {
    Cmds out;
    for (const auto& f : emu_.frames())
      if (f.cmd == 124 || f.cmd == 125) out.emplace_back(f.cmd, f.params);
    return out;
  }

  testsupport::DatecsJournal journal_;
  std::function<void(const testsupport::DatecsFrame&)> onCommand;
  std::shared_ptr<TDatecsFiscalDevice> device_;
  // A cancel the reader sees at its next poll (the device's own cancel also
  // stops the exchange under way).
  std::atomic<bool> cancelNow_{false};
};

}  // namespace datecstest
