#pragma once
// A cashier at a Datecs till while the program prints, for tests over the
// emulator: her acts at the n-th arrival of a command of the program (before
// the register carries it out), and the program's commands that the
// register carried out while a receipt of hers was open.
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/datecs_emulator.h"

namespace datecstest {

// What goes on at the till, under the emulator's lock.
struct TTill {
  // The n-th arrival of a command (and of its first parameter), a frame
  // sent again under the same SEQ aside.
  std::map<std::pair<int, QString>, int> seen;
  int lastSeq = -1;
  bool hers = false;     // her receipt is open
  bool wasHers = false;  // so it was when the frame arrived
  // The program's commands carried out while her receipt was open.
  std::vector<int> onHers;
  // The counts of the frame that arrived last (any, by its first
  // parameter), for the acts right after it.
  int lastAny = 0;
  int lastByParam = 0;
};

// Where an act stands against its frame: right before the register carries
// it out, right after (before its answer is written), or right after with
// its answer lost and the line gone from then on (every answer garbled
// until the test clears the faults).
enum class TTillWhen { Before, After, AnswerLost };

// The cashier's act at the n-th arrival of a command (of that first
// parameter, where given). A fault set there holds for that frame too.
struct TTillAct {
  int cmd = 0;
  QString param;
  int nth = 1;
  std::function<void(testsupport::DatecsDevice&, TTill&)> act;
  TTillWhen when = TTillWhen::Before;
};

// She voids the program's receipt and opens her own, with a sale of 4.50
// or none.
inline void VoidsAndOpensHers(testsupport::DatecsDevice& ADevice, TTill& ATill, bool ASale) {
  testsupport::DatecsDeviceState& s = ADevice.state();
  s.voidOpenReceiptByHand();
  s.openReceiptByHand();
  if (ASale) s.sellByHand(QStringLiteral("Bere"), 450);
  ATill.hers = true;
}

// Installs the acts and the watch on the device (under its lock).
inline void InstallTill(testsupport::DatecsDevice& ADevice, const std::shared_ptr<TTill>& ATill,
                        const std::vector<TTillAct>& AActs) {
  ADevice.setOnReceived([ATill, AActs](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice& ADev) {
    if (AFrame.seq != ATill->lastSeq) {
      ATill->lastSeq = AFrame.seq;
      // Counted apart: a command without parameters would count twice.
      const int any = ++ATill->seen[{AFrame.cmd, QString()}];
      const int byParam = ++ATill->seen[{AFrame.cmd, QStringLiteral("=") + AFrame.params.value(0)}];
      ATill->lastAny = any;
      ATill->lastByParam = byParam;
      for (const TTillAct& a : AActs)
        if (a.when == TTillWhen::Before && a.cmd == AFrame.cmd && a.nth == (a.param.isEmpty() ? any : byParam) &&
            (a.param.isEmpty() || a.param == AFrame.params.value(0)))
          a.act(ADev, *ATill);
    }
    ATill->wasHers = ATill->hers && ADev.state().fiscalReceiptOpen;
  });
  ADevice.setOnExecuted([ATill, AActs](const testsupport::DatecsFrame& AFrame, testsupport::DatecsDevice& ADev) {
    static const std::set<int> kWrites = {48, 49, 51, 53, 54, 56, 60};
    if (ATill->wasHers && kWrites.count(AFrame.cmd)) ATill->onHers.push_back(AFrame.cmd);
    if (ATill->hers && !ADev.state().fiscalReceiptOpen) ATill->hers = false;
    for (const TTillAct& a : AActs) {
      if (a.when == TTillWhen::Before || a.cmd != AFrame.cmd ||
          a.nth != (a.param.isEmpty() ? ATill->lastAny : ATill->lastByParam) ||
          (!a.param.isEmpty() && a.param != AFrame.params.value(0)))
        continue;
      a.act(ADev, *ATill);
      // Its answer garbled, and every one after it: the line gone.
      if (a.when == TTillWhen::AnswerLost) ADev.setFault(testsupport::DatecsFault::WrongBcc, -1);
    }
  });
}

}  // namespace datecstest
