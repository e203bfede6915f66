// Texts and paths as the program's Qt calls take them.
#pragma once

#include <QString>

#include <filesystem>
#include <string>

namespace testsupport {

inline QString Q(const std::filesystem::path& APath) { return QString::fromStdString(APath.string()); }
inline QString Q(const std::string& AText) { return QString::fromStdString(AText); }
inline QString U(const char* AUtf8) { return QString::fromUtf8(AUtf8); }
inline std::string S(const QString& AText) { return AText.toStdString(); }

}  // namespace testsupport
