#pragma once
// The program's own version, as the build compiled it in. An ELF program
// carries no version resource, so the four numbers come from the project's
// version in CMake (a missing part counts as 0).
#include <QString>

// The text before the version in the program file: the build compiles in
// this prefix, the four numbers and a NUL byte, and the self-update reads
// the version of a program file after it.
#define VORNAK_FILE_VERSION_PREFIX "VORNAK_FILE_VERSION="

// "major.minor.release.build" ("0.1.0.0").
QString CurrentExeVersion();
