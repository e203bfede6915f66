#include "app/foundation/application_version.h"

#ifndef VORNAK_VERSION_MAJOR
#error "the build passes the program's version in VORNAK_VERSION_MAJOR ... VORNAK_VERSION_TWEAK"
#endif
#ifndef VORNAK_FILE_VERSION_TEXT
#error "the build passes the program's version as text in VORNAK_FILE_VERSION_TEXT"
#endif

namespace {

// The version of the program file, as the self-update reads it from a file:
// the text "VORNAK_FILE_VERSION=", the four numbers and the NUL byte that
// ends the literal. CurrentExeVersion reads it, so the marker stays in every
// program that reports its version.
[[gnu::used]] constexpr char kFileVersionMarker[] = VORNAK_FILE_VERSION_PREFIX VORNAK_FILE_VERSION_TEXT;
constexpr int kMarkerPrefixLength = sizeof(VORNAK_FILE_VERSION_PREFIX) - 1;

static_assert(sizeof(kFileVersionMarker) > kMarkerPrefixLength + 1);

}  // namespace

QString CurrentExeVersion() {
  const volatile char* text = kFileVersionMarker + kMarkerPrefixLength;
  QByteArray version;
  for (; *text; ++text) version.append(*text);
  return QString::fromLatin1(version);
}
