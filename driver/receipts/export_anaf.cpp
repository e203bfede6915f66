#include "driver/receipts/export_anaf.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>

#include "driver/link/fiscal_device.h"
#include "driver/receipts/utf16_text.h"
#include "platform/fresh_file.h"

namespace {

const char16_t kBusy[] = u"Exportul Anaf nu poate fi efectuat! O alta operatiune ruleaza in paralel!";
const char16_t kUnsafeName[] =
    u"Exportul Anaf nu poate fi efectuat! Numarul serial sau codul fiscal citit de la casa de marcat contine "
    u"caractere nepermise intr-un nume de fisier!";
const char16_t kStopped[] = u"Export-ul Anaf a fost intrerupt la cerere!";

// A text read from the device that cannot be part of a file name.
bool UnsafeInFileName(const std::string& text) {
  for (const char c : text)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return true;
  return false;
}

std::wstring ToWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::u16string DeviceError(FiscalDevice& device) {
  const char* text = device.getExceptionString();
  return WidenBytes(text != nullptr ? text : "");
}

}  // namespace

ExportAnaf::ExportAnaf(ProcessingCallback callback, DeviceProvider device)
    : m_callback(callback), m_device(std::move(device)) {}

ExportAnaf::~ExportAnaf() { IRP8(); }

bool ExportAnaf::IRP7(const std::u16string& folder, int firstZ, int lastZ, std::u16string& message) {
  if (firstZ > lastZ || firstZ <= 0 || lastZ <= 0) {
    message = u"Indecsii raport Z incorecti!";
    return false;
  }
  return ExportAnaf_Internal(folder, u"", u"", firstZ, lastZ, ByZNumbers, message);
}

bool ExportAnaf::IRP6(const std::u16string& folder, const std::u16string& startDate, const std::u16string& endDate,
                      std::u16string& message) {
  return ExportAnaf_Internal(folder, startDate, endDate, 0, 0, ByDates, message);
}

void ExportAnaf::IRP8() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running.load()) m_stopRequested = true;
  if (m_thread.joinable()) m_thread.join();
}

bool ExportAnaf::ExportAnaf_Internal(const std::u16string& folder, const std::u16string& startDate,
                                     const std::u16string& endDate, int firstZ, int lastZ, AnafExportType type,
                                     std::u16string& message) {
  if (!IsDirectory(folder)) {
    message = u"Exportul Anaf nu poate incepe! Directorul '" + folder + u"' nu exista!";
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running.load()) {
    message = u"Exportul Anaf ruleaza deja!";
    return false;
  }
  if (m_thread.joinable()) m_thread.join();  // the previous export's thread
  m_folder = folder;
  m_exportType = type;
  if (type == ByZNumbers) {
    m_firstZ = firstZ;
    m_lastZ = lastZ;
    m_startDate.clear();
    m_endDate.clear();
  } else {
    m_startDate = startDate;
    m_endDate = endDate;
    m_firstZ = 0;
    m_lastZ = 0;
  }
  m_stopRequested = false;
  m_running = true;
  try {
    m_thread = std::thread(&ExportAnaf::threadFunction, this);
  } catch (...) {
    m_running = false;
    throw;
  }
  return true;
}

void ExportAnaf::send(EProcessingEvent event) { SendProcessingEvent(m_callback, event, m_buffer); }

void ExportAnaf::threadFunction() {
  ::pthread_setname_np(::pthread_self(), "celdra-anaf");
  m_buffer.clear();
  m_errorText.clear();
  FiscalDevice* device = nullptr;
  bool holdsBusy = false;
  try {
    device = &m_device();
    if (!device->tryTakeBusy()) {
      m_running = false;
      m_buffer = kBusy;
      send(EVENT_EXPORT_ERROR);
      m_buffer.clear();
      m_errorText.clear();
      return;
    }
    holdsBusy = true;
    process_All_Z_Files(*device);
    device->releaseBusy();
    m_running = false;
    return;
  } catch (const std::exception& e) {
    m_errorText = WidenBytes(e.what());
  } catch (...) {
    m_errorText = u"Unknown exception ExportAnaf!";
  }
  if (holdsBusy) device->releaseBusy();
  m_running = false;
  m_buffer += u"Eroare la exportul Anaf!" + m_errorText;
  send(EVENT_EXPORT_ERROR);
}

void ExportAnaf::process_All_Z_Files(FiscalDevice& device) {
  m_buffer = u"Export Anaf initiat! Fisierele se vor genera in directorul: " + m_folder;
  send(EVENT_EXPORT_STARTED);
  m_buffer.clear();

  // Read for every export: the device may have changed since the last one.
  // The serial number points into the reply, so it is copied before the
  // next command.
  const char* serial = nullptr;
  if (!device.IFD25(serial)) {
    m_buffer = u"Eroare la citirea numarului serial!\r\n" + DeviceError(device);
    send(EVENT_EXPORT_ERROR);
    return;
  }
  const std::string serialNumber = serial != nullptr ? serial : "";
  VATNumRes vat{};
  if (!device.IFD40(vat)) {
    m_buffer = u"Eroare la citirea codului fiscal!\r\n" + DeviceError(device);
    send(EVENT_EXPORT_ERROR);
    return;
  }
  const std::string fiscalCode = vat.vATNum != nullptr ? vat.vATNum : "";
  if (UnsafeInFileName(serialNumber) || UnsafeInFileName(fiscalCode)) {
    m_buffer = kUnsafeName;
    send(EVENT_EXPORT_ERROR);
    return;
  }
  m_serialNumber = WidenBytes(serialNumber);
  m_fiscalCode = WidenBytes(fiscalCode);

  if (m_exportType == ByDates) {
    const std::wstring startDate = ToWide(m_startDate);
    const std::wstring endDate = ToWide(m_endDate);
    int z = 0;
    if (!device.IFD21(startDate.c_str(), z)) {
      m_buffer = u"Eroare la apelul functiei ReadFirstZReportNumFromDate\r\n" + DeviceError(device);
      send(EVENT_EXPORT_ERROR);
      return;
    }
    m_firstZ = z;
    z = 0;
    if (!device.IFD68(endDate.c_str(), z)) {
      m_buffer = u"Eroare la apelul functiei ReadLastZReportNumFromDate\r\n" + DeviceError(device);
      send(EVENT_EXPORT_ERROR);
      return;
    }
    m_lastZ = z;
    if (!(m_firstZ > 0 && m_lastZ > 0 && m_lastZ >= m_firstZ)) {
      m_buffer = u"Indecsii determinati pe baza datelor, incorecti!";
      send(EVENT_EXPORT_ERROR);
      return;
    }
  }

  if (m_stopRequested.load()) {
    m_buffer = kStopped;
    send(EVENT_EXPORT_STOPPED);
    return;
  }
  bool anyFailed = false;
  for (long long z = m_firstZ; z <= m_lastZ && !m_stopRequested.load(); ++z) {
    const FileOutcome outcome = process_Single_Z(device, static_cast<int>(z));
    if (outcome == FileOutcome::Ended) return;
    anyFailed = anyFailed || outcome == FileOutcome::WriteFailed;
  }
  if (m_stopRequested.load()) {
    m_buffer = kStopped;
    send(EVENT_EXPORT_STOPPED);
    return;
  }
  const FileOutcome summary = process_Centralizator_Z(device);
  if (summary == FileOutcome::Ended) return;
  if (anyFailed || summary == FileOutcome::WriteFailed) {
    m_buffer = u"Export-ul Anaf s-a incheiat cu erori! Fisierele generate sunt in directorul: " + m_folder;
    send(EVENT_EXPORT_ERROR);
    return;
  }
  m_buffer = u"Export-ul Anaf a fost finalizat cu succes! Fisierele sunt in directorul: " + m_folder;
  send(EVENT_EXPORT_FINISHED);
}

std::u16string ExportAnaf::FilePath(const std::u16string& name) const { return JoinPath(m_folder, name); }

ExportAnaf::FileOutcome ExportAnaf::process_Single_Z(FiscalDevice& device, int z) {
  m_buffer.clear();
  m_errorText.clear();
  m_data.clear();
  const std::u16string path =
      FilePath(u"A4203_" + m_serialNumber + u"_" + m_fiscalCode + u"_" + DecimalText(z) + u".p7b");
  const unsigned char* data = nullptr;
  unsigned int length = 0;
  if (!device.IFD11(z, data, length)) {
    m_buffer = u"Eroare la apelul functiei Anaf_Z_Unic cu indexul: " + DecimalText(z) + u"\r\n" + DeviceError(device);
    send(EVENT_EXPORT_ERROR);
    return FileOutcome::Ended;
  }
  if (data != nullptr) m_data.assign(data, data + length);
  return generareFisier(path);
}

ExportAnaf::FileOutcome ExportAnaf::process_Centralizator_Z(FiscalDevice& device) {
  m_buffer.clear();
  m_errorText.clear();
  m_data.clear();
  const std::u16string path = FilePath(u"A4200_" + m_serialNumber + u"_" + m_fiscalCode + u"_" +
                                       DecimalText(m_firstZ) + u"_" + DecimalText(m_lastZ) + u".p7b");
  const unsigned char* data = nullptr;
  unsigned int length = 0;
  if (!device.IFD10(m_firstZ, m_lastZ, data, length)) {
    m_buffer = u"Eroare la apelul functiei Anaf_Z_Centralizator cu indecsii: " + DecimalText(m_firstZ) + u" ," +
               DecimalText(m_lastZ) + u"\r\n" + DeviceError(device);
    send(EVENT_EXPORT_ERROR);
    return FileOutcome::Ended;
  }
  if (data != nullptr) m_data.assign(data, data + length);
  return generareFisier(path);
}

ExportAnaf::FileOutcome ExportAnaf::generareFisier(const std::u16string& path) {
  if (m_data.empty()) {
    m_buffer += u"Eroare interna la pregatirea fisierului " + path + u" !Nu s-au primit date de la casa de marcat!";
    send(EVENT_EXPORT_ERROR);
    return FileOutcome::WriteFailed;
  }
  const std::optional<std::string> target = PathFromUtf16(path);
  // The temporary file sits beside the target, hidden by its leading dot,
  // and is always a fresh one: whatever lay under its name is taken away
  // unopened, never written through.
  platform::TFreshWrite write;
  write.Error = EINVAL;
  if (target) {
    const std::size_t slash = target->rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target->substr(0, slash == 0 ? 1 : slash);
    const std::string name = target->substr(slash + 1);
    write = platform::WriteThroughFreshFile(folder, "." + name + ".tmp", name, m_data.data(), m_data.size(), 0666,
                                            platform::fwRemoveOnFailure);
  }
  if (!write.Ok()) {
    switch (write.FailedStep) {
      case platform::TFreshStep::Create:
        m_buffer += u"Nu s-a putut crea noul fisier ANAF: '" + path + u" '!";
        send(EVENT_EXPORT_ERROR);
        return FileOutcome::WriteFailed;
      case platform::TFreshStep::Rename:
      case platform::TFreshStep::FlushFolder:
        m_buffer += u"Nu s-a putut sterge fisierul ANAF deja existent: '" + path + u" '!";
        send(EVENT_EXPORT_ERROR);
        return FileOutcome::Ended;
      default:
        m_buffer += u"Eroare la scriere in fisierul ANAF: '" + path + u" '!";
        send(EVENT_EXPORT_ERROR);
        return FileOutcome::WriteFailed;
    }
  }
  m_buffer += u"A fost generat fisierul: '" + path + u" '!";
  send(EVENT_EXPORT_FILE_WRITTEN);
  m_buffer.clear();
  m_errorText.clear();
  return FileOutcome::Written;
}
