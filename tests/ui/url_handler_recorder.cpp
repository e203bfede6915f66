#include "tests/ui/url_handler_recorder.h"

#include <QDesktopServices>

namespace uitest {

TUrlHandlerRecorder::TUrlHandlerRecorder(const QString& AScheme) : FScheme(AScheme) {
  QDesktopServices::setUrlHandler(FScheme, this, "Open");
}

TUrlHandlerRecorder::~TUrlHandlerRecorder() { QDesktopServices::unsetUrlHandler(FScheme); }

void TUrlHandlerRecorder::Open(const QUrl& AUrl) { Opened.append(AUrl); }

}  // namespace uitest
