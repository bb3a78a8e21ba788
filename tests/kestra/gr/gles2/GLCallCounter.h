#pragma once

#include "gr/gles2/GL_Dispatch.h"

#include <map>
#include <string>

namespace gr::gles2::test {

template <class Tag, class F> struct CountedEntry;

// Counts the calls of one dispatch-table entry and forwards them to the entry it replaced.
template <class Tag, class R, class... A> struct CountedEntry<Tag, R (*)(A...)> {
    static inline R (*original)(A...) = nullptr;
    static inline int calls = 0;
    static R call(A... a) {
        ++calls;
        return original(a...);
    }
};

#define KESTRA_GL_COUNTER_TAG(name)                                                                          \
    struct CountTag_##name {};
KESTRA_GLES2_FUNCTIONS(KESTRA_GL_COUNTER_TAG)
#undef KESTRA_GL_COUNTER_TAG

// Counts every GL call made through the dispatch table while it lives; restores the table at its end.
class GLCallCounter {
public:
    GLCallCounter() : m_saved(gl()) {
#define KESTRA_GL_COUNTER_INSTALL(name)                                                                      \
    using Entry_##name = CountedEntry<CountTag_##name, decltype(GL_Dispatch::name)>;                         \
    Entry_##name::original = m_saved.name;                                                                   \
    Entry_##name::calls = 0;                                                                                 \
    gl().name = &Entry_##name::call;                                                                         \
    m_counts[#name] = &Entry_##name::calls;
        KESTRA_GLES2_FUNCTIONS(KESTRA_GL_COUNTER_INSTALL)
#undef KESTRA_GL_COUNTER_INSTALL
    }
    ~GLCallCounter() {
        gl() = m_saved;
    }

    GLCallCounter(const GLCallCounter&) = delete;
    GLCallCounter& operator=(const GLCallCounter&) = delete;

    // Calls of one entry, by its name without the "gl" prefix.
    int count(const std::string& name) const {
        return *m_counts.at(name);
    }
    int total() const {
        int sum = 0;
        for (const auto& [name, calls] : m_counts)
            sum += *calls;
        return sum;
    }
    void reset() {
        for (auto& [name, calls] : m_counts)
            *calls = 0;
    }

private:
    GL_Dispatch m_saved;
    std::map<std::string, int*> m_counts;
};

} // namespace gr::gles2::test
