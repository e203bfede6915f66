#include "app/ui/main_window_device_factory.h"

#include <memory>
#include <stdexcept>

#include "app/devices/driver_library.h"
#include "app/devices/fiscal_device_celdra.h"
#include "app/foundation/program_exceptions.h"

TFiscalDeviceFactory DefaultFiscalDeviceFactory() {
  return [](TFiscalDeviceKind AKind) -> IFiscalDevicePtr {
    if (AKind == TFiscalDeviceKind::fdkCeldra) return std::make_shared<TCeldraFiscalDevice>();
    throw std::invalid_argument("Unsupported fiscal device kind.");
  };
}

TFiscalOperationResult FiscalResultFromTaskError(const QString& AOperation, std::exception_ptr AError) {
  const auto fail = [&](const QString& ACode, const char* AMessage) {
    return TFiscalOperationResult::Fail(AOperation, ACode, QString::fromUtf8(AMessage));
  };
  try {
    if (AError) std::rethrow_exception(AError);
  } catch (const EArgumentException& e) {
    return fail(QLatin1String(EArgumentException::kClassName), e.what());
  } catch (const EDriverExportNotFound& e) {
    return fail(QLatin1String(EDriverExportNotFound::kClassName), e.what());
  } catch (const std::exception& e) {
    return fail(QStringLiteral("Exception"), e.what());
  } catch (...) {
  }
  return fail(QStringLiteral("Exception"), "Eroare necunoscută.");
}
