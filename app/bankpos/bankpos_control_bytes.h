#pragma once
// The control bytes of the card terminals' serial protocols.
#include <QChar>

#include <cstdint>

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kEnq = 0x05;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kDle = 0x10;
inline constexpr std::uint8_t kNak = 0x15;
// The field separator inside a message.
inline constexpr QChar kFs(0x1C);
