#pragma once

#include "util/JSON.h"
#include "veltra/core/Parameters.h"

#include <set>
#include <string>

namespace nbx {

// Header lines and content that a request takes over with Request::setBody.
class Body {
public:
    virtual ~Body() = default;
    virtual std::set<std::string> getHeaders() const = 0;
    virtual std::string getContent() const = 0;
};

// The value as compact JSON text.
class JsonBody : public Body {
public:
    explicit JsonBody(const util::JSON& value) : m_value(value) {}
    std::set<std::string> getHeaders() const override;
    std::string getContent() const override;

private:
    util::JSON m_value;
};

// The pairs as a URL-encoded form.
class FormDataBody : public Body {
public:
    explicit FormDataBody(const Parameters& parameters) : m_parameters(parameters) {}
    std::set<std::string> getHeaders() const override;
    std::string getContent() const override;

private:
    Parameters m_parameters;
};

// A serialised message, sent as it is.
class ProtoBufBody : public Body {
public:
    explicit ProtoBufBody(const std::string& bytes) : m_bytes(bytes) {}
    std::set<std::string> getHeaders() const override;
    std::string getContent() const override;

private:
    std::string m_bytes;
};

// Marks an inner body whose content the caller has already gzipped; compresses nothing itself.
// The inner body is not owned and must outlive this one.
class CompressGzip : public Body {
public:
    explicit CompressGzip(const Body& inner) : m_inner(inner) {}
    std::set<std::string> getHeaders() const override;
    std::string getContent() const override;

private:
    const Body& m_inner;
};

} // namespace nbx
