#pragma once
// What the caret and the comma syntax tests share: a decoder over the
// receipt settings, restored after each test, and a command taken as its
// class.
#include <gtest/gtest.h>

#include <stdexcept>

#include "driver/receipts/comanda.h"
#include "driver/receipts/command_decoder.h"
#include "tests/receipts/receipt_settings_guard.h"

namespace testreceipts {

class DecoderTest : public ::testing::Test {
 protected:
  ReceiptSettingsGuard settings_;
  CommandDecoder decoder_;
};

// The command as class T; throws when it is of another class.
template <typename T>
T& As(Comanda& command) {
  auto* typed = dynamic_cast<T*>(&command);
  if (typed == nullptr) throw std::runtime_error("command of another class");
  return *typed;
}

}  // namespace testreceipts
