/*
 * Darkens the screen edges through an effect it holds a counted reference to, on a borrowed
 * context that must outlive it; it starts disabled until setEnabled(true).
 */
#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace gr {
class Context;
class Shader;
} // namespace gr

// Darkens the screen's edges with one screen-covering quad.
class Vignette : public lang::Object {
public:
    explicit Vignette(gr::Context* context);
    ~Vignette() override;

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void draw();

    gr::Shader* getEffect() const { return m_effect.ptr(); }

private:
    bool m_enabled = false;
    gr::Context* m_context;
    lang::Ptr<gr::Shader> m_effect;
};
