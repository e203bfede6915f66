#pragma once
// Windows-1250, the ANSI code page of the devices the program drives
// directly (Datecs, Daisy): text to bytes and back through one fixed table.
//
// Stateless and safe on any thread at once (detection encodes and decodes on
// several). Characters below 0x80 pass unchanged both ways, control
// characters included. Going out:
//   - the comma-below letters that Romanian keyboards type, U+0218..U+021B
//     (Ș ș Ț ț), become the cedilla letters Windows-1250 has (Ş ş Ţ ţ:
//     0xAA 0xBA 0xDE 0xFE), which the devices print;
//   - any other character the code page lacks becomes "?" (0x3F), one per
//     character (a surrogate pair is one character). Never a control byte:
//     the usual substitution byte 0x1A would start a text line on the link.
// Coming in, the five bytes the code page leaves unassigned (0x81 0x83 0x88
// 0x90 0x98) become the characters of the same code, as Windows reads them;
// those characters go back out as the same bytes.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

QByteArray ToWindows1250(QStringView AText);
QString FromWindows1250(QByteArrayView ABytes);
