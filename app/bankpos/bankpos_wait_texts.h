#pragma once
// Waiting for one control byte from a card terminal, with the texts the
// serial protocols share (Printec, Asseco, MOL): "TimeOut: " and the wait in
// force when nothing came, "06 Expected but NAK found." for a refusal, and
// "06 Expected but 41 found." for any other byte (the expected byte first,
// both in two upper-case hexadecimal digits).
#include <QString>

#include <cstdint>
#include <functional>

// What the awaited byte turned out to be.
enum class TWaitForByteResult {
  wbExpected,  // the expected byte came
  wbNak,       // NAK (0x15) came instead
  wbOther,     // another byte came
  wbTimeout,   // nothing came in time
};

// "TimeOut: " followed by the wait in milliseconds.
QString WaitTimeoutText(std::uint32_t ATimeoutMs);
// "06 Expected but NAK found." when AReceived is NAK, else
// "06 Expected but 41 found.".
QString WaitWrongByteText(std::uint8_t AExpected, std::uint8_t AReceived);

// Reads one byte within ATimeoutMs through AReadByte (a device's
// TryReadByte) and compares it with AExpected. AError is empty when the
// expected byte came, else the text for what happened. Channel failures
// raised by AReadByte pass through.
TWaitForByteResult WaitForByte(const std::function<bool(std::uint32_t, std::uint8_t&)>& AReadByte,
                               std::uint8_t AExpected, std::uint32_t ATimeoutMs, QString& AError);
