#pragma once
// The program's own exception types for faults in how a routine is called.
// Each carries a fixed name: a device operation that catches one reports
// that name as the result's ErrorCode (the class name, see
// FiscalResultFromException).
#include <QString>

#include <stdexcept>

// An argument the routine refuses (too long, out of range). The text is the
// message shown to the user, in UTF-8.
class EArgumentException : public std::invalid_argument {
 public:
  static constexpr char kClassName[] = "EArgumentException";
  explicit EArgumentException(const QString& AMessage)
      : std::invalid_argument(AMessage.toStdString()) {}
};
