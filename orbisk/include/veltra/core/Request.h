#pragma once

#include "veltra/core/Parameters.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace nbx {

class Body;

// One HTTP request before it is sent. A plain value: copies are deep and nothing is locked.
class Request {
public:
    explicit Request(const std::string& url);
    Request(const Request& other);
    Request& operator=(const Request& other);
    virtual ~Request();

    // Stored as given: nothing is encoded.
    void setUrl(const std::string& url);
    void addParameter(const Parameter& parameter);
    // Whole header lines ("Name: value"); an equal line is kept once.
    void addHeader(const std::string& line);
    // Takes the body's header lines and appends its content; the body is only read.
    void setBody(const Body& body);
    // Milliseconds; 0 leaves it to the client.
    void setTimeout(int32_t milliseconds);
    int32_t getTimeout() const;

    // The URL, then "?" and the query string when there are parameters (even after an earlier "?").
    std::string getUrl() const;
    std::string getBody() const;
    const std::set<std::string>& getHeaders() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nbx
