#pragma once
// A path of the program (a QString) in the form the system calls take: its
// bytes in the file-name encoding, or a std::filesystem path of them.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <filesystem>

inline QByteArray Native(const QString& APath) { return QFile::encodeName(APath); }
inline std::filesystem::path FsPath(const QString& APath) { return std::filesystem::path(Native(APath).toStdString()); }
