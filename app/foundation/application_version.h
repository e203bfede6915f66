#pragma once
// The program's own version, as the build compiled it in. An ELF program
// carries no version resource, so the four numbers come from the project's
// version in CMake (a missing part counts as 0).
#include <QString>

// "major.minor.release.build" ("0.1.0.0").
QString CurrentExeVersion();
