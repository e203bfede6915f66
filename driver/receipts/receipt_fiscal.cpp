#include "driver/receipts/receipt_fiscal.h"

#include <exception>
#include <stdexcept>

#include "driver/link/fiscal_device.h"
#include "driver/receipts/command_decoder.h"

bool ReceiptFiscal::AddCommandToList(std::unique_ptr<Comanda> command) {
  try {
    switch (command->id) {
      case CMD_DISCOUNT_PROCENT:
      case CMD_DISCOUNT_VALOARE:
      case CMD_ADAOS_PROCENT:
      case CMD_ADAOS_VALOARE:
        if (commands.empty()) {
          m_errorText = "Nu exista vanzari anterioare, pentru aplicarea discountului!";
          return false;
        }
        return AppendDiscountToSale(*command);
      case CMD_VANZARE:
      case CMD_STORNO_VANZARE: {
        auto* sale = dynamic_cast<ComandaBazaVanzare*>(command.get());
        if (sale != nullptr && sale->grupaTva.isPercent) {
          if (!GetVATrates()) return false;
          const int group = GetVATid(sale->grupaTva.percent);
          if (group == 0) {
            m_errorText += "\r\nNu se poate determina grupa de TVA.";
            return false;
          }
          sale->grupaTva.letter = 'A' + group - 1;
          sale->grupaTva.isSet = true;
        }
        break;
      }
      default:
        break;
    }
    PushBack(std::move(command));
    return true;
  } catch (const std::exception& e) {
    m_errorText = std::string("Eroare validare comanda: ") + e.what();
  } catch (...) {
    m_errorText = "Exceptie nespecificata la validare!";
  }
  return false;
}

bool ReceiptFiscal::ModifyReceiptCommandsList() {
  if (hasFiscalOperations && !hasFiscalCodeCommand) {
    std::unique_ptr<Comanda> open;
    switch (Build(&CommandDecoder::command_RO, open)) {
      case BuildResult::Null:
        m_errorText = "Failed to create command open fiscal receipt.";
        return false;
      case BuildResult::Exception:
        m_errorText = "Exception creating command open fiscal receipt.";
        return false;
      case BuildResult::Built:
        PushFront(std::move(open));
        break;
    }
  }
  if (!AddCancelFiscalReceipt_BonPrecedent()) return false;
  if (!hasFiscalOperations) return true;

  std::unique_ptr<Comanda> close;
  if (hasPayment) {
    switch (Build(&CommandDecoder::command_RC, close)) {
      case BuildResult::Null:
        m_errorText = "Failed to create command close fiscal receipt.";
        return false;
      case BuildResult::Exception:
        m_errorText = "Exception creating command close fiscal receipt.";
        return false;
      case BuildResult::Built:
        break;
    }
  } else {
    switch (Build(&CommandDecoder::command_RCC, close)) {
      case BuildResult::Null:
        m_errorText += "Failed to create command cash pay close fiscal receipt!\r\n";
        return false;
      case BuildResult::Exception:
        m_errorText += "Exception creating command cash pay close fiscal receipt!\r\n";
        return false;
      case BuildResult::Built:
        break;
    }
  }
  PushBack(std::move(close));
  return true;
}

bool ReceiptFiscal::OnExecutionError(Comanda* failed) {
  if (!hasFiscalOperations) return true;
  if (failed != nullptr && StepOf(failed) == AttemptRule::Step::Open) {
    // Never sent: nothing of the receipt went out. Sent and left without
    // an answer: nothing goes into what it may have opened. Refused: a
    // receipt open now is not its own.
    if (lastAnswer() == AttemptRule::Answer::Unanswered) SetVerdict(IRP_VERDICT_UNKNOWN);
    if (lastAnswer() == AttemptRule::Answer::Refused) AfterFailure(AttemptRule::Step::Open, lastAnswer(), failed);
    return true;
  }
  // Its own receipt open since its open's answer: the register tells what
  // became of it, and the rule what is done.
  if (opened()) {
    AfterFailure(failed != nullptr ? StepOf(failed) : AttemptRule::Step::Line, lastAnswer(), failed);
    return true;
  }
  // Before its open (the clean-up of a receipt left open before the file):
  // the receipt open is the one the library cancels by design; a
  // non-fiscal one whose close failed is no fiscal receipt to cancel.
  if (failed != nullptr && ClosesNonFiscalLeftOpen(*failed)) return true;
  // Its clean-up carried out though unanswered: nothing is left to cancel.
  if (leftOpenGone()) return true;
  if (cleanUpInDoubt()) {
    FollowUpCleanUpInDoubt();
    return true;
  }
  if (!ReadyForCleanUp()) return true;
  CancelFiscalReceipt_BonCurent();
  return true;
}
