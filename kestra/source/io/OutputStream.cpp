/*
 * Forwards writes and the description to the stream that stream() returns; with none, a write
 * reports 0 bytes taken and the description is empty.
 */
#include "io/OutputStream.h"

namespace io {

OutputStream::OutputStream(const lang::Ptr<OutputStream>& source) : m_source(source), m_target(this) {}

OutputStream::OutputStream(OutputStream* target) : m_target(target) {}

OutputStream::~OutputStream() = default;

size_t OutputStream::write(const void* data, size_t count) {
    OutputStream* s = stream();
    return s ? s->write(data, count) : 0;
}

std::string OutputStream::toString() {
    OutputStream* s = stream();
    return s ? s->toString() : std::string();
}

} // namespace io
