#pragma once

#include <locale.h>

namespace io {

// While it lives, this thread's character locale is UTF-8: libarchive converts archive names through
// it, and the "C" locale would drop every name outside ASCII.
class Utf8Locale {
public:
    Utf8Locale() {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        m_previous = utf8 ? uselocale(utf8) : static_cast<locale_t>(0);
    }
    ~Utf8Locale() {
        if (m_previous) uselocale(m_previous);
    }
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t m_previous;
};

} // namespace io
