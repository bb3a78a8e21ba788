#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>

namespace gr {
class Context;
class Image;
} // namespace gr

namespace game {

// The process-wide cache of strings rendered by system fonts. Labels are kept up to a budget of image
// bytes and evicted oldest first; the pool empties when the last system font goes. Main thread only.
class LabelPool {
public:
    static constexpr uint64_t BUDGET = 0x500000;

    // One rendered string: an image with a border of margin pixels around the used rectangle.
    class Label : public lang::Object {
    public:
        Label(gr::Image* image, int margin);
        // Rows of the image's own format, covering the whole image; throws when byteCount is short.
        void setPixels(const void* pixels, size_t byteCount);
        void draw(gr::Context* context, float x, float y, float scaleX, float scaleY) const;
        gr::Image* getImage() const { return m_image.ptr(); }
        int getWidth() const { return m_width; }
        int getHeight() const { return m_height; }
        uint64_t getImageSize() const;

    private:
        lang::Ptr<gr::Image> m_image;
        int32_t m_width, m_height;
        int32_t m_margin;
        int32_t m_offsetX = 0, m_offsetY = 0;
    };

    // Everything a label is rendered from; colours packed 0xAARRGGBB.
    struct Inputs {
        std::string fontName;
        std::string text;
        int32_t size = 0;
        int32_t fillColor = 0;
        int32_t strokeSize = 0;
        int32_t strokeColor = 0;
        int32_t style = 0;

        auto tie() const { return std::tie(fontName, text, size, fillColor, strokeSize, strokeColor, style); }
        bool operator<(const Inputs& other) const { return tie() < other.tie(); }
        bool operator==(const Inputs& other) const { return tie() == other.tie(); }
    };

    static LabelPool& getInstance();
    // The 64-bit hash of the inputs over every byte of the name and the text.
    static uint64_t hash(const Inputs& inputs);

    // Null when no label was made from exactly these inputs; the label's age does not change.
    Label* find(const Inputs& inputs) const;
    // Keeps the label, evicting the oldest ones until it fits. A label larger than the whole budget is
    // not kept (the caller draws it once) and evicts nothing; the result tells whether it was kept.
    bool add(const Inputs& inputs, Label* label);
    void retain() { ++m_users; }
    void release();

    uint64_t getTotalBytes() const { return m_totalBytes; }
    size_t getLabelCount() const { return m_labels.size(); }
    int32_t getUsers() const { return m_users; }

private:
    struct Key {
        uint64_t hash;
        Inputs inputs;
        bool operator<(const Key& other) const {
            return hash != other.hash ? hash < other.hash : inputs < other.inputs;
        }
    };

    LabelPool() = default;
    void evictOldest();

    uint64_t m_totalBytes = 0;
    std::map<Key, lang::Ptr<Label>> m_labels;
    // Newest first.
    std::deque<Key> m_keys;
    int32_t m_users = 0;
};

} // namespace game
