// The one record text for a failed block acquisition, shared by both builds' init calls.
#pragma once

#include <string>

#include "log/log.h"
#include "log/quoted.h"
#include "log/record_texts.h"

namespace slidebridge {

// The record both builds' init calls write when their block acquisition fails.
inline void log_acquire_failure(const std::string& message) {
    LOG_ERROR("%s%s", record_text::acquire_failed, quoted_text(message).c_str());
}

}  // namespace slidebridge
