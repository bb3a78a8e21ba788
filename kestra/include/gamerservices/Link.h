#pragma once

#include <cstdint>
#include <memory>

namespace gamerservices {

// Keeps one gamer-service request wanted: its callback runs only while at least one copy of its
// Link is alive when the answer arrives. Counts are plain integers: main thread only.
class Link {
public:
    struct Token {
        int32_t count = 0;
    };

    Link() : m_token(std::make_shared<Token>()) { ++m_token->count; }
    Link(const Link& other) : m_token(other.m_token) { ++m_token->count; }
    Link& operator=(const Link& other) {
        --m_token->count;
        m_token = other.m_token;
        ++m_token->count;
        return *this;
    }
    ~Link() { --m_token->count; }

    const std::shared_ptr<Token>& getToken() const { return m_token; }

private:
    std::shared_ptr<Token> m_token;
};

} // namespace gamerservices
