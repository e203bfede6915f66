#pragma once
// Receipt command objects: one object per step of a receipt, holding its
// arguments as validated values and knowing the device operation(s) of the
// process-wide FiscalDevice that carry it out.
//
// ExecuteCommand never throws: an error inside a command becomes the device
// object's error text, prefixed by the command's display text.
#include <memory>
#include <string>
#include <vector>

#include "driver/receipts/argument_values.h"

class FiscalDevice;

enum IDCommanda : int {
  CMD_UNKNOWN = 0,
  CMD_VANZARE = 1,
  CMD_DISCOUNT_PROCENT = 2,
  CMD_DISCOUNT_VALOARE = 3,
  CMD_ADAOS_PROCENT = 4,
  CMD_ADAOS_VALOARE = 5,
  CMD_SUBTOTAL = 6,
  CMD_TEXT_LIBER = 7,
  CMD_STORNO_VANZARE = 8,
  CMD_PLATA = 9,
  CMD_INTRODUCERE_NUMERAR = 10,
  CMD_SCOATERE_NUMERAR = 11,
  CMD_COD_FISCAL_BON = 12,
  CMD_RAPORT_X = 13,
  CMD_RAPORT_X_DEPARTAMENT = 14,
  CMD_RAPORT_Z = 15,
  CMD_RAPORT_Z_DEPARTAMENT = 16,
  CMD_ANULARE_BON = 17,
  CMD_DESCHIDERE_SERTAR = 18,
  CMD_IMPRIMARE_COD_DE_BARE = 19,
  CMD_TEXT_DISPLAY_CLIENT = 20,
  CMD_POS = 21,
  CMD_OPEN_RECEIPT = 22,
  CMD_CLOSE_RECEIPT = 23,
  CMD_CANCEL_BON_PRECEDENT = 24,
  CMD_CANCEL_BON_CURENT = 25,
  CMD_OPEN_NON_FISCAL_RECEIPT = 26,
  CMD_CLOSE_NON_FISCAL_RECEIPT = 27,
  CMD_CLOSE_CASH_PAY_BON_CURENT = 28,
  CMD_CLOSE_CASH_PAY_BON_PRECEDENT = 29,
  CMD_NO = 30,
};

// The display text of an id; "Unknown Command" for 0 and unlisted values.
std::string IDCommandaToString(IDCommanda id);

// The operator password of the settings as a wide text.
std::wstring OperatorPasswordSetting();

class Comanda {
 public:
  explicit Comanda(IDCommanda commandId);
  virtual ~Comanda() = default;
  Comanda(const Comanda&) = delete;
  Comanda& operator=(const Comanda&) = delete;

  // The device action; the base does nothing and returns false.
  virtual bool InternalExecuteCommand();
  // Runs InternalExecuteCommand; errors become the device's error text.
  bool ExecuteCommand();

  // The process-wide device object, taken when the command is built (tests
  // may point it at another one before running the command).
  FiscalDevice* device;
  IDCommanda id;
  // The receipt line the command was decoded from; empty for a command the
  // receipt adds itself.
  std::string sourceLine;
};

class ComandaDiscountProcent;
class ComandaDiscountValoare;
class ComandaAdaosProcent;
class ComandaAdaosValoare;

// A command that can carry a discount or markup: a sale, a correction or a
// subtotal. Discounts are negative, markups positive.
class ComandaDiscount : public Comanda {
 public:
  explicit ComandaDiscount(IDCommanda commandId);

  // Copies a discount or markup line's value into this command (through the
  // int setter: limit test, 10000 -> 9999 for percentages). Throws the
  // empty-value error when the line's value is unset.
  void SetDiscount(const ComandaDiscountProcent& line);
  void SetDiscount(const ComandaDiscountValoare& line);
  void SetDiscount(const ComandaAdaosProcent& line);
  void SetDiscount(const ComandaAdaosValoare& line);

  DISCOUNT_PROCENT procent;
  DISCOUNT_VALOARE valoare;
};

// A sale or a correction of a sale.
class ComandaBazaVanzare : public ComandaDiscount {
 public:
  ComandaBazaVanzare(IDCommanda commandId, int minPrice, int maxPrice, int priceDecimals);
  bool InternalExecuteCommand() override = 0;

  // Reads fields 1 to 6 of a caret sale line: name, price, quantity, unit,
  // VAT group, article group. The first error ends the reading.
  void ProcessInputParameters_FiscalNet(const std::vector<std::string>& fields);
  // Reads the fields of a comma-template sale line (9 or 10 fields): name,
  // price and quantity as decimal texts, department, VAT group, and the unit
  // when there are 10.
  void ProcessInputParameters_Vornak(const std::vector<std::string>& fields);

  // The name and unit as the device receives them (30 and 3 characters).
  std::wstring deviceName() const;
  std::wstring deviceUnit() const;

  std::string denumire;
  PRET pret;
  CANTITATE cantitate;
  std::string unitate;
  GRUPA_TVA grupaTva;
  GRUPA_ARTICOLE grupaArticole;
  NUMAR_DEPARTAMENT departament;
};

class ComandaVanzare : public ComandaBazaVanzare {
 public:
  ComandaVanzare();
  bool InternalExecuteCommand() override;
};

class ComandaStornoVanzare : public ComandaBazaVanzare {
 public:
  ComandaStornoVanzare();
  bool InternalExecuteCommand() override;
};

class ComandaSubtotal : public ComandaDiscount {
 public:
  ComandaSubtotal();
  bool InternalExecuteCommand() override;
};

// Discount and markup lines: folded by the receipt into the sale or subtotal
// before them; never run on the device.
class ComandaDiscountProcent : public Comanda {
 public:
  ComandaDiscountProcent();
  DISCOUNT_PROCENT valoare;
};

class ComandaDiscountValoare : public Comanda {
 public:
  ComandaDiscountValoare();
  DISCOUNT_VALOARE valoare;
};

class ComandaAdaosProcent : public Comanda {
 public:
  ComandaAdaosProcent();
  ADAOS_PROCENT valoare;
};

class ComandaAdaosValoare : public Comanda {
 public:
  ComandaAdaosValoare();
  ADAOS_VALOARE valoare;
};

class ComandaPlata : public Comanda {
 public:
  ComandaPlata();
  bool InternalExecuteCommand() override;

  int tipPlata = '0';  // OptionPaymentType character
  bool tipPlataSet = false;
  VALOARE_PLATA valoare;
};

// Up to three lines of free text, printed one by one with a readiness wait
// before the second and the third.
class ComandaTextLiber : public Comanda {
 public:
  ComandaTextLiber();
  bool InternalExecuteCommand() override;

  std::string linie1;
  std::string linie2;
  std::string linie3;
};

// Cash in (positive) and cash out (held negative); the operator number and
// password are the settings' when the command is built.
class ComandaIntroducereNumerar : public Comanda {
 public:
  ComandaIntroducereNumerar();
  bool InternalExecuteCommand() override;

  double numarOperator;
  std::wstring parolaOperator;
  SCOATERE_NUMERAR suma;
};

class ComandaScoatereNumerar : public Comanda {
 public:
  ComandaScoatereNumerar();
  bool InternalExecuteCommand() override;

  double numarOperator;
  std::wstring parolaOperator;
  SCOATERE_NUMERAR suma;
};

// Opens the fiscal receipt for a buyer with the buyer's fiscal code.
class ComandaCodFiscalBon : public Comanda {
 public:
  ComandaCodFiscalBon();
  bool InternalExecuteCommand() override;

  int tipBonClient = '1';  // OptionCustomerReceiptPrintType character
  std::wstring dateClient[6];
  double numarOperator;
  std::wstring parolaOperator;
  std::wstring codFiscal;
};

class ComandaRaportX : public Comanda {
 public:
  ComandaRaportX();
  bool InternalExecuteCommand() override;
};

class ComandaRaportZ : public Comanda {
 public:
  ComandaRaportZ();
  bool InternalExecuteCommand() override;
};

class ComandaRaportX_Departament : public Comanda {
 public:
  ComandaRaportX_Departament();
  bool InternalExecuteCommand() override;
};

class ComandaDeschidereSertar : public Comanda {
 public:
  ComandaDeschidereSertar();
  bool InternalExecuteCommand() override;
};

class ComandaImprimareCodDeBare : public Comanda {
 public:
  ComandaImprimareCodDeBare();
  bool InternalExecuteCommand() override;

  int tipCod = 0;  // OptionCodeType character
  double lungime = 0;
  std::wstring cod;
};

// Cancelling the open receipt: a receipt line, and the receipt's own steps
// for the current receipt and for one left open before it.
class ComandaCancelReceipt : public Comanda {
 public:
  ComandaCancelReceipt();
  bool InternalExecuteCommand() override;
};

class ComandaCancelReceiptProprie_BonCurent : public Comanda {
 public:
  ComandaCancelReceiptProprie_BonCurent();
  bool InternalExecuteCommand() override;
};

class ComandaCancelReceiptProprie_BonPrecedent : public Comanda {
 public:
  ComandaCancelReceiptProprie_BonPrecedent();
  bool InternalExecuteCommand() override;
};

class ComandaOpenReceipt : public Comanda {
 public:
  ComandaOpenReceipt(double operatorNumber, const std::wstring& password, int printType);
  bool InternalExecuteCommand() override;

  double numarOperator;
  std::wstring parolaOperator;
  int tipPrintare;  // OptionFiscalReceiptPrintType character
};

class ComandaOpenNonFiscalReceipt : public Comanda {
 public:
  ComandaOpenNonFiscalReceipt(double operatorNumber, const std::wstring& password, int printType);
  bool InternalExecuteCommand() override;

  double numarOperator;
  std::wstring parolaOperator;
  int tipPrintare;  // OptionNonFiscalPrintType character
};

class ComandaCloseReceipt : public Comanda {
 public:
  ComandaCloseReceipt();
  bool InternalExecuteCommand() override;
};

// Pays what remains in cash and closes the receipt: for the current receipt
// and for one left open before it.
class ComandaCloseCashPayReceipt : public Comanda {
 public:
  ComandaCloseCashPayReceipt();
  bool InternalExecuteCommand() override;
};

class ComandaCloseCashPayReceipt_BonPrecedent : public Comanda {
 public:
  ComandaCloseCashPayReceipt_BonPrecedent();
  bool InternalExecuteCommand() override;
};

class ComandaCloseNonFiscalReceipt : public Comanda {
 public:
  ComandaCloseNonFiscalReceipt();
  bool InternalExecuteCommand() override;
};

// Closes a non-fiscal receipt left open before the receipt: the same
// command, the clean-up's and not the receipt's own close.
class ComandaCloseNonFiscalReceipt_BonPrecedent : public ComandaCloseNonFiscalReceipt {
 public:
  ComandaCloseNonFiscalReceipt_BonPrecedent() = default;
};
