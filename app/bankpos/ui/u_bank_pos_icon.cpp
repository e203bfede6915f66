#include "app/bankpos/ui/u_bank_pos_icon.h"

#include <QIcon>
#include <QPixmap>
#include <QString>

void LoadBankPosIcon(QIcon& AIcon) {
  struct TImage {
    const char* Path;
    qreal Scale;
  };
  const TImage images[] = {{":/vornak/bankpos/bankpos_24.png", 1.0},
                           {":/vornak/bankpos/bankpos_42.png", 1.75}};
  for (const TImage& image : images) {
    QPixmap pixmap(QString::fromLatin1(image.Path));
    if (pixmap.isNull()) continue;
    pixmap.setDevicePixelRatio(image.Scale);
    AIcon.addPixmap(pixmap);
  }
}
