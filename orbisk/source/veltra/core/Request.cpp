/*
 * Assembles the parts of an HTTP request. Parameter lists turn into a query string or a JSON
 * object, and Body types supply content along with the header lines describing it. Request gathers
 * URL, parameters, headers and body, and joins the parameters to the URL when getUrl is called.
 */
#include "veltra/core/Request.h"

#include "veltra/core/Body.h"
#include "veltra/core/Utils.h"

namespace nbx {

void addParameter(Parameters& list, const std::string& name, const std::string& value) {
    list.emplace_back(name, value);
}

// Overwrites every entry of that name and keeps duplicates: setting a to 3 in a=1, a=2 leaves a=3
// twice. The pair is appended if the name is absent.
void setParameter(Parameters& list, const std::string& name, const std::string& value) {
    bool found = false;
    for (auto& pair : list) {
        if (pair.first != name) continue;
        pair.second = value;
        found = true;
    }
    if (!found) list.emplace_back(name, value);
}

std::string toQueryString(const Parameters& list) {
    std::string query;
    for (const auto& pair : list)
        appendUrlParameter(query, pair);
    return query;
}

util::JSON parametersToJson(const Parameters& list) {
    util::JSON object(util::JSON::Object);
    // Names are unique in the object, so the last duplicate wins: a=1, a=2 becomes a single a with
    // 2.
    for (const auto& [name, value] : list)
        object[name] = value;
    return object;
}

std::set<std::string> JsonBody::getHeaders() const {
    return {"Content-type: application/json"};
}

std::string JsonBody::getContent() const {
    return m_value.toString(false);
}

std::set<std::string> FormDataBody::getHeaders() const {
    return {"Content-type: application/x-www-form-urlencoded"};
}

std::string FormDataBody::getContent() const {
    return toQueryString(m_parameters);
}

std::set<std::string> ProtoBufBody::getHeaders() const {
    return {"Content-Type: application/protobuf"};
}

std::string ProtoBufBody::getContent() const {
    return m_bytes;
}

std::set<std::string> CompressGzip::getHeaders() const {
    auto lines = m_inner.getHeaders();
    lines.insert("Content-Encoding: gzip");
    return lines;
}

std::string CompressGzip::getContent() const {
    return m_inner.getContent();
}

struct Request::Impl {
    std::string url;
    Parameters parameters;
    // Whole lines are the set's keys: an identical line is kept once, but two lines with the same
    // name and different values both stay.
    std::set<std::string> headers;
    std::string body;
    int32_t timeout = 0;
};

Request::Request(const std::string& url) : m_impl(std::make_unique<Impl>()) {
    m_impl->url = url;
}

// Copies the contents, not the pointer, so HttpCloudClient can add identity headers to a copy and
// leave its base request unchanged.
Request::Request(const Request& other) : m_impl(std::make_unique<Impl>(*other.m_impl)) {}

Request& Request::operator=(const Request& other) {
    if (this != &other) *m_impl = *other.m_impl;
    return *this;
}

Request::~Request() = default;

void Request::setUrl(const std::string& url) {
    m_impl->url = url;
}

void Request::addParameter(const Parameter& parameter) {
    m_impl->parameters.push_back(parameter);
}

void Request::addHeader(const std::string& line) {
    m_impl->headers.insert(line);
}

void Request::setBody(const Body& body) {
    m_impl->headers.merge(body.getHeaders());
    // Content is appended: bodies "a" and "b" set in turn give "ab", and the header lines of both
    // are kept.
    m_impl->body += body.getContent();
}

void Request::setTimeout(int32_t milliseconds) {
    m_impl->timeout = milliseconds;
}

int32_t Request::getTimeout() const {
    return m_impl->timeout;
}

std::string Request::getUrl() const {
    if (m_impl->parameters.empty()) return m_impl->url;
    // The stored URL must not contain a query of its own, since the question mark is added here.
    return m_impl->url + "?" + toQueryString(m_impl->parameters);
}

std::string Request::getBody() const {
    return m_impl->body;
}

const std::set<std::string>& Request::getHeaders() const {
    return m_impl->headers;
}

} // namespace nbx
