#pragma once
// The codes the receipt processor, the folder monitor and the tax-authority
// export send with a text to the host's callback (ProcessingCallback of the
// exported interface).
#include <cstdint>
#include <string>

#include "driver/include/celdra.h"

// The code passed with a text to the host callback.
enum EProcessingEvent : std::int32_t {
  EVENT_MONITOR_STARTED = 0,
  EVENT_MONITOR_ENDED = 1,
  EVENT_MONITOR_FAILED = 2,
  EVENT_FILE_PROCESSED = 3,
  EVENT_FILE_NOT_DELETED = 4,
  EVENT_FILE_FAILED = 5,
  EVENT_EXPORT_STARTED = 6,
  EVENT_EXPORT_FILE_WRITTEN = 7,
  EVENT_EXPORT_ERROR = 8,
  EVENT_EXPORT_STOPPED = 9,
  EVENT_EXPORT_FINISHED = 10,
};

// Calls the callback, when there is one, with the text; the text is valid
// only during the call.
inline void SendProcessingEvent(ProcessingCallback callback, EProcessingEvent event, const std::u16string& text) {
  if (callback != nullptr) callback(event, text.c_str());
}
