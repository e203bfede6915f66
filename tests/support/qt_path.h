// A filesystem path as the program's Qt calls take it.
#pragma once

#include <QString>

#include <filesystem>

namespace testsupport {

inline QString Q(const std::filesystem::path& APath) { return QString::fromStdString(APath.string()); }

}  // namespace testsupport
