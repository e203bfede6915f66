#include "app/foundation/application_version.h"

#ifndef VORNAK_VERSION_MAJOR
#error "the build passes the program's version in VORNAK_VERSION_MAJOR ... VORNAK_VERSION_TWEAK"
#endif

QString CurrentExeVersion() {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(VORNAK_VERSION_MAJOR)
      .arg(VORNAK_VERSION_MINOR)
      .arg(VORNAK_VERSION_PATCH)
      .arg(VORNAK_VERSION_TWEAK);
}
