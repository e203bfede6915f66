#pragma once
// The program's own exception types for faults in how a routine is called.
// Each carries a fixed name: a device operation that catches one reports
// that name as the result's ErrorCode (the class name, see
// FiscalResultFromException and ProgramExceptionName).
#include <QString>

#include <exception>
#include <stdexcept>

// The common side of the program's exception types: the fixed name.
class EProgramException {
 public:
  virtual ~EProgramException() = default;
  virtual const char* ClassName() const noexcept = 0;
};

// An argument the routine refuses (too long, out of range). The text is the
// message shown to the user, in UTF-8.
class EArgumentException : public std::invalid_argument, public EProgramException {
 public:
  static constexpr char kClassName[] = "EArgumentException";
  explicit EArgumentException(const QString& AMessage)
      : std::invalid_argument(AMessage.toStdString()) {}
  const char* ClassName() const noexcept override { return kClassName; }
};

// A request the routine does not serve (a device kind without a driver).
class ENotSupportedException : public std::logic_error, public EProgramException {
 public:
  static constexpr char kClassName[] = "ENotSupportedException";
  explicit ENotSupportedException(const QString& AMessage)
      : std::logic_error(AMessage.toStdString()) {}
  const char* ClassName() const noexcept override { return kClassName; }
};

// The fixed name of a program exception; empty for any other error.
inline QString ProgramExceptionName(const std::exception& AError) {
  const auto* own = dynamic_cast<const EProgramException*>(&AError);
  return own ? QString::fromLatin1(own->ClassName()) : QString();
}
