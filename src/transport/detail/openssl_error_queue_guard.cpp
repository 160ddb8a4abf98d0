#include "transport/detail/openssl_error_queue_guard.hpp"

#include <openssl/err.h>

OpenSslErrorQueueGuard::OpenSslErrorQueueGuard() {
    const char* file = nullptr;
    int line = 0;
    const char* function = nullptr;
    const char* data = nullptr;
    int flags = 0;
    try {
        while (const unsigned long code = ERR_peek_error_all(&file, &line, &function, &data, &flags)) {
            const bool hasData = (flags & ERR_TXT_STRING) != 0 && data != nullptr;
            host_.push_back(Entry{code, file != nullptr ? file : "", line, function != nullptr ? function : "",
                                  hasData ? data : "", hasData});
            // Taken off only once it is copied, so memory that runs out loses no entry.
            ERR_get_error();
        }
    } catch (...) {
        // The entries not copied yet are still on the queue; the copied ones follow them.
        putBack();
        throw;
    }
}

OpenSslErrorQueueGuard::~OpenSslErrorQueueGuard() {
    ERR_clear_error();
    putBack();
}

void OpenSslErrorQueueGuard::putBack() const noexcept {
    for (const Entry& entry : host_) {
        ERR_new();
        ERR_set_debug(entry.file.empty() ? nullptr : entry.file.c_str(), entry.line,
                      entry.function.empty() ? nullptr : entry.function.c_str());
        if (entry.hasData) {
            ERR_set_error(ERR_GET_LIB(entry.code), ERR_GET_REASON(entry.code), "%s", entry.data.c_str());
        } else {
            ERR_set_error(ERR_GET_LIB(entry.code), ERR_GET_REASON(entry.code), nullptr);
        }
    }
}
