#include "app/devices/celdra/i_fiscal_device_binding.h"

#include "app/devices/celdra/driver_library.h"

namespace IFiscalDeviceBinding {

namespace {
TDriverExportGroup& Group() {
  static TDriverExportGroup group;
  return group;
}
}  // namespace

// One forwarding function per export: bound on its first call, then called
// with the arguments unchanged.
#define VORNAK_FORWARD(name, proc, params, args)     \
  bool name params {                                 \
    static TDriverExport<proc> bound(Group(), #name); \
    return bound.Get() args;                         \
  }

VORNAK_FORWARD(IFD1, TIFD1, (DailyAvailableAmountsRes * a, Msg m), (a, m))
VORNAK_FORWARD(IFD10, TIFD10, (double f, double l, Bytes d, Len n, Msg m), (f, l, d, n, m))
VORNAK_FORWARD(IFD11, TIFD11, (double z, Bytes d, Len n, Msg m), (z, d, n, m))
VORNAK_FORWARD(IFD16, TIFD16, (double o, const char16_t* p, double a, const char16_t* t, Msg m),
               (o, p, a, t, m))
VORNAK_FORWARD(IFD17, TIFD17, (double f, double l, Bytes d, Len n, Msg m), (f, l, d, n, m))
VORNAK_FORWARD(IFD21, TIFD21, (const char16_t* d, std::int32_t* z, Msg m), (d, z, m))
VORNAK_FORWARD(IFD22, TIFD22, (VATratesRes * r, Msg m), (r, m))
VORNAK_FORWARD(IFD25, TIFD25, (const char** s, Msg m), (s, m))
VORNAK_FORWARD(IFD39, TIFD39, (OptionHeaderLine l, HeaderRes* h, Msg m), (l, h, m))
VORNAK_FORWARD(IFD40, TIFD40, (VATNumRes * v, Msg m), (v, m))
VORNAK_FORWARD(IFD42, TIFD42, (double f, double l, Bytes d, Len n, Msg m), (f, l, d, n, m))
VORNAK_FORWARD(IFD51, TIFD51, (StatusRes * s, Msg m), (s, m))
VORNAK_FORWARD(IFD60, TIFD60,
               (const char16_t* p, double a, double b, double c, double d, Msg m),
               (p, a, b, c, d, m))
VORNAK_FORWARD(IFD62, TIFD62,
               (double dep, const char16_t* name, OptionVATClass vat, double* price,
                OptionDepPrice* depPrice, double* value, const char16_t* text, Msg m),
               (dep, name, vat, price, depPrice, value, text, m))
VORNAK_FORWARD(IFD65, TIFD65, (OptionZeroing z, Msg m), (z, m))
VORNAK_FORWARD(IFD68, TIFD68, (const char16_t* d, std::int32_t* z, Msg m), (d, z, m))
VORNAK_FORWARD(IFD72, TIFD72, (const char** v, Msg m), (v, m))
VORNAK_FORWARD(IFD77, TIFD77, (const char16_t* s, const char16_t* e, Bytes d, Len n, Msg m),
               (s, e, d, n, m))
VORNAK_FORWARD(IFD78, TIFD78, (const char16_t* s, const char16_t* e, Bytes d, Len n, Msg m),
               (s, e, d, n, m))
VORNAK_FORWARD(IFD80, TIFD80, (Msg m), (m))
VORNAK_FORWARD(IFD14, TIFD80, (Msg m), (m))
VORNAK_FORWARD(IFD81, TIFD81, (LastAndTotalReceiptNumRes * r, Msg m), (r, m))
VORNAK_FORWARD(IFD82, TIFD82, (double o, OperatorNamePasswordRes* r, Msg m), (o, r, m))
VORNAK_FORWARD(IFD83, TIFD83, (CurrentReceiptInfoRes * r, Msg m), (r, m))
VORNAK_FORWARD(IFD84, TIFD84, (LastDailyReportInfoRes * r, Msg m), (r, m))
VORNAK_FORWARD(IFD86, TIFDZRange, (double f, double l, Msg m), (f, l, m))
VORNAK_FORWARD(IFD87, TIFDDateRange, (const char16_t* s, const char16_t* e, Msg m), (s, e, m))
VORNAK_FORWARD(IFD88, TIFDZRange, (double f, double l, Msg m), (f, l, m))
VORNAK_FORWARD(IFD89, TIFDDateRange, (const char16_t* s, const char16_t* e, Msg m), (s, e, m))
VORNAK_FORWARD(IFD90, TIFDZRange, (double f, double l, Msg m), (f, l, m))
VORNAK_FORWARD(IFD91, TIFDDateRange, (const char16_t* s, const char16_t* e, Msg m), (s, e, m))
VORNAK_FORWARD(IFD92, TIFDZRange, (double f, double l, Msg m), (f, l, m))
VORNAK_FORWARD(IFD93, TIFDDateRange, (const char16_t* s, const char16_t* e, Msg m), (s, e, m))
VORNAK_FORWARD(IFD94, TIFD94,
               (OptionStorageReport s, std::uint8_t df, std::uint8_t rf, double f, double l,
                Bytes d, Len n, Msg m),
               (s, df, rf, f, l, d, n, m))
VORNAK_FORWARD(IFD95, TIFD95,
               (OptionStorageReport s, std::uint8_t df, std::uint8_t rf, const char16_t* b,
                const char16_t* e, Bytes d, Len n, Msg m),
               (s, df, rf, b, e, d, n, m))
VORNAK_FORWARD(IFD96, TIFD96,
               (OptionStorageReport s, std::uint8_t df, std::uint8_t rf, double f, double l,
                Bytes d, Len n, Msg m),
               (s, df, rf, f, l, d, n, m))
VORNAK_FORWARD(IFD97, TIFD97, (double dep, DepartmentRes* r, Msg m), (dep, r, m))

#undef VORNAK_FORWARD

}  // namespace IFiscalDeviceBinding
