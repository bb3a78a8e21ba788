#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"

#include <cstddef>
#include <string>

namespace io {

// A sink of bytes; forwards to the stream it was built over unless a derived stream overrides.
class OutputStream : public lang::Object {
public:
    explicit OutputStream(const lang::Ptr<OutputStream>& source);
    explicit OutputStream(OutputStream* target);
    ~OutputStream() override;

    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Number of bytes written.
    virtual size_t write(const void* data, size_t count);
    virtual std::string toString();

    OutputStream* stream() const { return m_target != this ? m_target : m_source.get(); }

protected:
    OutputStream() : OutputStream(lang::Ptr<OutputStream>()) {}

private:
    lang::Ptr<OutputStream> m_source;
    OutputStream* m_target;
};

} // namespace io
