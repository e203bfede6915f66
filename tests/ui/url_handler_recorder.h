#pragma once
// Stands in for the browser: registered with QDesktopServices for a URL
// scheme, it records every address the program asks to open. The handler
// goes again when the recorder does.
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace uitest {

class TUrlHandlerRecorder : public QObject {
  Q_OBJECT

 public:
  explicit TUrlHandlerRecorder(const QString& AScheme);
  ~TUrlHandlerRecorder() override;

  QList<QUrl> Opened;

 public slots:
  void Open(const QUrl& AUrl);

 private:
  QString FScheme;
};

}  // namespace uitest
