// The online panel's part that the online tick uses. The panel itself
// shows these; until it does they are only noted in OnlinePanelCalls.
#include "app/ui/main_window.h"

#include <QPointer>

#include "app/foundation/u_main_thread.h"

void TForm1::ShowOnlineError(const QString& AMessage) {
  OnlinePanelCalls << QStringLiteral("Error: ") + AMessage;
}

void TForm1::ResetOnlineProgress() { OnlinePanelCalls << QStringLiteral("ResetProgress"); }

void TForm1::HandleLocalEJSyncProgress(TVornakOnlineFileQueue*, int ACurrentDocCount, int ATotalDocCount,
                                       const QString& AMessageText) {
  QPointer<TForm1> self(this);
  QueueToMainThread([self, ACurrentDocCount, ATotalDocCount, AMessageText] {
    if (self)
      self->OnlinePanelCalls << QStringLiteral("Progress: %1/%2 %3")
                                    .arg(ACurrentDocCount)
                                    .arg(ATotalDocCount)
                                    .arg(AMessageText);
  });
}
