#pragma once
// Files that must never be left half written (the tax authority's signed
// files): written beside the target as target + ".tmp", flushed to disk and
// renamed onto the target.
#include <QByteArray>
#include <QString>

#include <cstdint>

// Writes the bytes to APath through a fresh APath + ".tmp" (see
// WriteThroughFreshFile: never through whatever lay under that name; a
// random hidden name when it is taken again and again): the temporary file
// is written, flushed to disk and renamed onto APath, and the folder
// flushed, so APath is replaced whole or not at all. On failure the
// temporary file is removed (only if this call created it) and AReason
// says why.
bool WriteFileWhole(const QString& APath, const unsigned char* AData, std::uint32_t ALength, QString& AReason);
inline bool WriteFileWhole(const QString& APath, const QByteArray& ABytes, QString& AReason) {
  return WriteFileWhole(APath, reinterpret_cast<const unsigned char*>(ABytes.constData()),
                        static_cast<std::uint32_t>(ABytes.size()), AReason);
}
