// The program declares the driver library's records and prototypes itself
// and includes no library header. This unit alone sees both, and checks at
// compile time that they agree: each record's size, alignment, field
// offsets and field types, and each bound export's prototype.
//
// Types are compared after a mapping that the boundary makes harmless: the
// program's option enumerations are compared by their underlying type (the
// library passes plain uint32_t), the program's records by the library's
// record they stand for (their layouts checked here as well), and the
// library's noexcept is dropped (it changes no calling convention).
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "app/devices/celdra/i_fiscal_device_binding.h"
#include "app/devices/celdra/i_receipt_config.h"
#include "app/devices/celdra/i_receipt_processor.h"
#include "driver/include/celdra.h"
#include "driver/include/celdra_tcp.h"

namespace {
namespace VORNAK_UNITY_ID {

namespace B = IFiscalDeviceBinding;
namespace C = IReceiptConfig;
namespace R = IReceiptProcessor;

// The type as it crosses the boundary.
template <class T>
struct Abi {
  using type = T;
};
template <class T>
  requires(std::is_enum_v<T> && !std::is_const_v<T>)
struct Abi<T> {
  using type = std::underlying_type_t<T>;
};
template <class T>
struct Abi<const T> {
  using type = const typename Abi<T>::type;
};
template <class T>
struct Abi<T*> {
  using type = typename Abi<T>::type*;
};
template <class R, class... A>
struct Abi<R(A...)> {
  using type = typename Abi<R>::type(typename Abi<A>::type...);
};
template <class R, class... A>
struct Abi<R(A...) noexcept> {
  using type = typename Abi<R>::type(typename Abi<A>::type...);
};
#define VORNAK_RECORD(name) \
  template <>               \
  struct Abi<B::name> {     \
    using type = ::name;    \
  };
VORNAK_RECORD(DepartmentRes)
VORNAK_RECORD(VATratesRes)
VORNAK_RECORD(StatusRes)
VORNAK_RECORD(HeaderRes)
VORNAK_RECORD(VATNumRes)
VORNAK_RECORD(OperatorNamePasswordRes)
VORNAK_RECORD(LastAndTotalReceiptNumRes)
VORNAK_RECORD(CurrentReceiptInfoRes)
VORNAK_RECORD(LastDailyReportInfoRes)
VORNAK_RECORD(DailyAvailableAmountsRes)
#undef VORNAK_RECORD
template <>
struct Abi<R::TReceiptCheckFigures> {
  using type = ::ReceiptCheckFiguresRes;
};

template <class TProgram, class TLibrary>
inline constexpr bool kSameAbi =
    std::is_same_v<typename Abi<TProgram>::type, typename Abi<TLibrary>::type>;

// The mapping itself: enumerations by underlying type, records, pointers.
static_assert(kSameAbi<B::OptionVATClass, std::uint32_t>);
static_assert(kSameAbi<B::OptionDepPrice*, std::uint32_t*>);
static_assert(!kSameAbi<B::OptionVATClass, std::int32_t>);
static_assert(kSameAbi<const B::StatusRes*, const ::StatusRes*>);
static_assert(!kSameAbi<B::StatusRes*, ::HeaderRes*>);
static_assert(!kSameAbi<bool (*)(double), bool (*)(float)>);

// ---- Records -------------------------------------------------------------------

#define VORNAK_RECORD_SIZE(name)                  \
  static_assert(sizeof(B::name) == sizeof(::name)); \
  static_assert(alignof(B::name) == alignof(::name));
#define VORNAK_FIELD(name, field)                                      \
  static_assert(offsetof(B::name, field) == offsetof(::name, field)); \
  static_assert(kSameAbi<decltype(B::name::field), decltype(::name::field)>);

VORNAK_RECORD_SIZE(DepartmentRes)
VORNAK_FIELD(DepartmentRes, depNum)
VORNAK_FIELD(DepartmentRes, depName)
VORNAK_FIELD(DepartmentRes, optionVATClass)
VORNAK_FIELD(DepartmentRes, turnover)
VORNAK_FIELD(DepartmentRes, soldQuantity)
VORNAK_FIELD(DepartmentRes, lastZReportNumber)
VORNAK_FIELD(DepartmentRes, lastZReportDate)
VORNAK_FIELD(DepartmentRes, price)
VORNAK_FIELD(DepartmentRes, optionDepPrice)
VORNAK_FIELD(DepartmentRes, category)

static_assert(sizeof(R::TReceiptCheckFigures) == sizeof(::ReceiptCheckFiguresRes));
static_assert(alignof(R::TReceiptCheckFigures) == alignof(::ReceiptCheckFiguresRes));
static_assert(offsetof(R::TReceiptCheckFigures, deviceSales) == offsetof(::ReceiptCheckFiguresRes, deviceSales));
static_assert(offsetof(R::TReceiptCheckFigures, deviceAmount) == offsetof(::ReceiptCheckFiguresRes, deviceAmount));
static_assert(offsetof(R::TReceiptCheckFigures, receiptSales) == offsetof(::ReceiptCheckFiguresRes, receiptSales));
static_assert(offsetof(R::TReceiptCheckFigures, receiptAmount) == offsetof(::ReceiptCheckFiguresRes, receiptAmount));
static_assert(kSameAbi<decltype(R::TReceiptCheckFigures::deviceAmount), decltype(::ReceiptCheckFiguresRes::deviceAmount)>);
static_assert(kSameAbi<decltype(R::TReceiptCheckFigures::receiptSales), decltype(::ReceiptCheckFiguresRes::receiptSales)>);

VORNAK_RECORD_SIZE(VATratesRes)
VORNAK_FIELD(VATratesRes, vATrateA)
VORNAK_FIELD(VATratesRes, vATrateB)
VORNAK_FIELD(VATratesRes, vATrateC)
VORNAK_FIELD(VATratesRes, vATrateD)
VORNAK_FIELD(VATratesRes, vATrateE)
VORNAK_FIELD(VATratesRes, alteTaxeF)

VORNAK_RECORD_SIZE(StatusRes)
static_assert(sizeof(B::StatusRes) == B::kStatusFlagCount);
VORNAK_FIELD(StatusRes, fmReadOnly)
VORNAK_FIELD(StatusRes, powerDownInOpenedFiscalReceipt)
VORNAK_FIELD(StatusRes, printerNotReadyOverheated)
VORNAK_FIELD(StatusRes, incorrectTime)
VORNAK_FIELD(StatusRes, incorrectDate)
VORNAK_FIELD(StatusRes, ramReset)
VORNAK_FIELD(StatusRes, dateTimeHardwareError)
VORNAK_FIELD(StatusRes, printerNotReadyNoPaper)
VORNAK_FIELD(StatusRes, reportsRegistersOverflow)
VORNAK_FIELD(StatusRes, blockingAfter24Hours)
VORNAK_FIELD(StatusRes, nonZeroDailyReport)
VORNAK_FIELD(StatusRes, nonZeroArticleReport)
VORNAK_FIELD(StatusRes, nonZeroOperatorReport)
VORNAK_FIELD(StatusRes, nonPrintedCopy)
VORNAK_FIELD(StatusRes, openedNonFiscalReceipt)
VORNAK_FIELD(StatusRes, openedFiscalReceipt)
VORNAK_FIELD(StatusRes, standardCashReceipt)
VORNAK_FIELD(StatusRes, vatIncludedInReceipt)
VORNAK_FIELD(StatusRes, ejNearFull)
VORNAK_FIELD(StatusRes, ejFull)
VORNAK_FIELD(StatusRes, noFmModule)
VORNAK_FIELD(StatusRes, fmError)
VORNAK_FIELD(StatusRes, fmFull)
VORNAK_FIELD(StatusRes, fmNearFull)
VORNAK_FIELD(StatusRes, decimalPoint)
VORNAK_FIELD(StatusRes, fmFiscalized)
VORNAK_FIELD(StatusRes, fmProduced)
VORNAK_FIELD(StatusRes, printerAutomaticCutting)
VORNAK_FIELD(StatusRes, externalDisplayManagement)
VORNAK_FIELD(StatusRes, missingExternalDisplay)
VORNAK_FIELD(StatusRes, drawerAutomaticOpening)
VORNAK_FIELD(StatusRes, customerLogoInReceipt)
VORNAK_FIELD(StatusRes, serviceJumper)
VORNAK_FIELD(StatusRes, noSecIC)
VORNAK_FIELD(StatusRes, noCertificates)
VORNAK_FIELD(StatusRes, noSdCardResponse)
VORNAK_FIELD(StatusRes, wrongSdCard)
VORNAK_FIELD(StatusRes, nearPaperEnd)

VORNAK_RECORD_SIZE(HeaderRes)
VORNAK_FIELD(HeaderRes, headerKind)
VORNAK_FIELD(HeaderRes, optionHeaderLine)
VORNAK_FIELD(HeaderRes, headerText)

VORNAK_RECORD_SIZE(VATNumRes)
VORNAK_FIELD(VATNumRes, vATNum)
VORNAK_FIELD(VATNumRes, fMNum)
VORNAK_FIELD(VATNumRes, optionTypeVATregistration)

VORNAK_RECORD_SIZE(OperatorNamePasswordRes)
VORNAK_FIELD(OperatorNamePasswordRes, operNum)
VORNAK_FIELD(OperatorNamePasswordRes, operName)
VORNAK_FIELD(OperatorNamePasswordRes, operPass)

VORNAK_RECORD_SIZE(LastAndTotalReceiptNumRes)
VORNAK_FIELD(LastAndTotalReceiptNumRes, lastReceiptNum)
VORNAK_FIELD(LastAndTotalReceiptNumRes, totalReceiptCounter)

VORNAK_RECORD_SIZE(CurrentReceiptInfoRes)
VORNAK_FIELD(CurrentReceiptInfoRes, option0)
VORNAK_FIELD(CurrentReceiptInfoRes, text1)
VORNAK_FIELD(CurrentReceiptInfoRes, number2)
VORNAK_FIELD(CurrentReceiptInfoRes, number3)
VORNAK_FIELD(CurrentReceiptInfoRes, number4)
VORNAK_FIELD(CurrentReceiptInfoRes, number5)
VORNAK_FIELD(CurrentReceiptInfoRes, number6)
VORNAK_FIELD(CurrentReceiptInfoRes, option7)
VORNAK_FIELD(CurrentReceiptInfoRes, option8)
VORNAK_FIELD(CurrentReceiptInfoRes, option9)
VORNAK_FIELD(CurrentReceiptInfoRes, optionPaymentInitiated)
VORNAK_FIELD(CurrentReceiptInfoRes, option11)
VORNAK_FIELD(CurrentReceiptInfoRes, option12)
VORNAK_FIELD(CurrentReceiptInfoRes, option13)
VORNAK_FIELD(CurrentReceiptInfoRes, number14)
VORNAK_FIELD(CurrentReceiptInfoRes, option15)
VORNAK_FIELD(CurrentReceiptInfoRes, number16)

VORNAK_RECORD_SIZE(LastDailyReportInfoRes)
VORNAK_FIELD(LastDailyReportInfoRes, lastReportText)
VORNAK_FIELD(LastDailyReportInfoRes, lastZReportNumber)
VORNAK_FIELD(LastDailyReportInfoRes, lastReportValue)

VORNAK_RECORD_SIZE(DailyAvailableAmountsRes)
VORNAK_FIELD(DailyAvailableAmountsRes, amount1)
VORNAK_FIELD(DailyAvailableAmountsRes, amount2)
VORNAK_FIELD(DailyAvailableAmountsRes, amount3)
VORNAK_FIELD(DailyAvailableAmountsRes, amount4)
VORNAK_FIELD(DailyAvailableAmountsRes, amount5)
VORNAK_FIELD(DailyAvailableAmountsRes, amount6)
VORNAK_FIELD(DailyAvailableAmountsRes, amount7)
VORNAK_FIELD(DailyAvailableAmountsRes, amount8)
VORNAK_FIELD(DailyAvailableAmountsRes, amount9)
VORNAK_FIELD(DailyAvailableAmountsRes, amount10)

#undef VORNAK_RECORD_SIZE
#undef VORNAK_FIELD

// ---- Prototypes ----------------------------------------------------------------
// For each bound export: the program's prototype alias against the
// library's declaration, and the program's forwarding function against the
// alias it binds with.

#define VORNAK_EXPORT(ns, name, alias)                        \
  static_assert(kSameAbi<ns::alias, decltype(&::name)>);      \
  static_assert(std::is_same_v<decltype(&ns::name), ns::alias>);

VORNAK_EXPORT(B, IFD1, TIFD1)
VORNAK_EXPORT(B, IFD10, TIFD10)
VORNAK_EXPORT(B, IFD11, TIFD11)
VORNAK_EXPORT(B, IFD16, TIFD16)
VORNAK_EXPORT(B, IFD17, TIFD17)
VORNAK_EXPORT(B, IFD21, TIFD21)
VORNAK_EXPORT(B, IFD22, TIFD22)
VORNAK_EXPORT(B, IFD25, TIFD25)
VORNAK_EXPORT(B, IFD39, TIFD39)
VORNAK_EXPORT(B, IFD40, TIFD40)
VORNAK_EXPORT(B, IFD42, TIFD42)
VORNAK_EXPORT(B, IFD51, TIFD51)
VORNAK_EXPORT(B, IFD60, TIFD60)
VORNAK_EXPORT(B, IFD62, TIFD62)
VORNAK_EXPORT(B, IFD65, TIFD65)
VORNAK_EXPORT(B, IFD68, TIFD68)
VORNAK_EXPORT(B, IFD72, TIFD72)
VORNAK_EXPORT(B, IFD77, TIFD77)
VORNAK_EXPORT(B, IFD78, TIFD78)
VORNAK_EXPORT(B, IFD80, TIFD80)
VORNAK_EXPORT(B, IFD14, TIFD80)
VORNAK_EXPORT(B, IFD81, TIFD81)
VORNAK_EXPORT(B, IFD82, TIFD82)
VORNAK_EXPORT(B, IFD83, TIFD83)
VORNAK_EXPORT(B, IFD84, TIFD84)
VORNAK_EXPORT(B, IFD86, TIFDZRange)
VORNAK_EXPORT(B, IFD87, TIFDDateRange)
VORNAK_EXPORT(B, IFD88, TIFDZRange)
VORNAK_EXPORT(B, IFD89, TIFDDateRange)
VORNAK_EXPORT(B, IFD90, TIFDZRange)
VORNAK_EXPORT(B, IFD91, TIFDDateRange)
VORNAK_EXPORT(B, IFD92, TIFDZRange)
VORNAK_EXPORT(B, IFD93, TIFDDateRange)
VORNAK_EXPORT(B, IFD94, TIFD94)
VORNAK_EXPORT(B, IFD95, TIFD95)
VORNAK_EXPORT(B, IFD96, TIFD96)
VORNAK_EXPORT(B, IFD97, TIFD97)

VORNAK_EXPORT(C, IRC3, TIRC3)
VORNAK_EXPORT(C, IRC13, TIRC13)
VORNAK_EXPORT(C, IRC48, TIRCSetInt)
VORNAK_EXPORT(C, IRC50, TIRCSetInt)
VORNAK_EXPORT(C, IRC51, TIRC51)
VORNAK_EXPORT(C, IRC53, TIRCSetText)
VORNAK_EXPORT(C, IRC54, TIRCSetInt)
VORNAK_EXPORT(C, IRC57, TIRCSetInt)
VORNAK_EXPORT(C, IRC58, TIRCSetInt)
VORNAK_EXPORT(C, IRC61, TIRCSetInt)
VORNAK_EXPORT(C, IRC62, TIRCSetInt)
VORNAK_EXPORT(C, IRC93, TIRCSetInt)
VORNAK_EXPORT(C, IRC97, TIRCSetText)
VORNAK_EXPORT(C, IRC98, TIRCSetInt)
VORNAK_EXPORT(C, IRC99, TIRCSetText)
VORNAK_EXPORT(C, IRC103, TIRCSetInt)
VORNAK_EXPORT(C, IRC104, TIRCSetInt)
VORNAK_EXPORT(C, IRC108, TIRC108)
VORNAK_EXPORT(C, IRC109, TIRC109)

VORNAK_EXPORT(R, IRP1, TIRP1)
VORNAK_EXPORT(R, IRP5, TIRP5)
VORNAK_EXPORT(R, IRP9, TIRP9)
VORNAK_EXPORT(R, IRP10, TIRP10)
VORNAK_EXPORT(R, IRP11, TIRP11)
VORNAK_EXPORT(R, IRP12, TIRP12)

#undef VORNAK_EXPORT

// IRP12's outcomes are the library's.
static_assert(int{R::kLeftOpenNone} == int{IRP_LEFT_OPEN_NONE} &&
              int{R::kLeftOpenCancelled} == int{IRP_LEFT_OPEN_CANCELLED} &&
              int{R::kLeftOpenCashClosed} == int{IRP_LEFT_OPEN_CASH_CLOSED} &&
              int{R::kLeftOpenNonFiscalClosed} == int{IRP_LEFT_OPEN_NON_FISCAL_CLOSED} &&
              int{R::kLeftOpenCancelUnanswered} == int{IRP_LEFT_OPEN_CANCEL_UNANSWERED} &&
              int{R::kLeftOpenCashCloseUnanswered} == int{IRP_LEFT_OPEN_CASH_CLOSE_UNANSWERED} &&
              int{R::kLeftOpenNonFiscalCloseUnanswered} == int{IRP_LEFT_OPEN_NON_FISCAL_CLOSE_UNANSWERED});

// The host callback's event code crosses as the library's int32_t.
static_assert(kSameAbi<R::TProcessingCallback, ::ProcessingCallback>);
static_assert(!kSameAbi<R::TIRP5, bool (*)(const char16_t*, const char**, const char**,
                                           const char**, const char**)>);

// The status table numbers the flags in the record's byte order: flag n is
// the byte at offset n, so each flag reads the library's byte of its bit.
TEST(DriverLibraryLayout, StatusFlagNumbersAreByteOffsets) {
  B::StatusRes status{};
  const auto* base = reinterpret_cast<const unsigned char*>(&status);
  for (int flag = 0; flag < B::kStatusFlagCount; ++flag) {
    const auto* byte = reinterpret_cast<const unsigned char*>(&(status.*B::kStatusFlags[flag]));
    EXPECT_EQ(byte - base, flag) << "flag " << flag;
  }
  EXPECT_EQ(&(status.*B::kStatusFlags[9]), &status.blockingAfter24Hours);
  EXPECT_EQ(&(status.*B::kStatusFlags[25]), &status.fmFiscalized);
}

}  // namespace VORNAK_UNITY_ID
}  // namespace
