#include "app/ui/main_window_device_factory.h"

#include <memory>
#include <stdexcept>

#include "app/devices/celdra/driver_library.h"
#include "app/devices/fiscal_device_factory.h"
#include "app/foundation/program_exceptions.h"

TFiscalDeviceFactory DefaultFiscalDeviceFactory() {
  return [](TFiscalDeviceKind AKind) -> IFiscalDevicePtr { return CreateFiscalDevice(AKind); };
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
