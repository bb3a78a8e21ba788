/*
 * Keeps rendered text labels for reuse, found by the inputs they were made from, within a byte
 * budget. A map holds the labels and a list holds the same keys, newest first; add, evictOldest
 * and release change both together with the byte total. find does not touch the list, so eviction
 * goes by when a label was added, not by when it was last used.
 */
#include "game/LabelPool.h"

#include "gr/Image.h"
#include "lang/Exception.h"
#include "lang/Format.h"

namespace game {

// The margin is cut from both sides: an image 36 wide with margin 2 leaves a label 32 wide, and
// draw starts reading at 2, 2.
LabelPool::Label::Label(gr::Image* image, int margin)
    : m_image(image), m_width(image->getWidth() - 2 * margin), m_height(image->getHeight() - 2 * margin),
      m_margin(margin) {}

uint64_t LabelPool::Label::getImageSize() const {
    return m_image->getFormat().getImageSize(unsigned(m_image->getWidth()), unsigned(m_image->getHeight()));
}

void LabelPool::Label::setPixels(const void* pixels, size_t byteCount) {
    if (byteCount < getImageSize())
        throw lang::Exception(
            lang::Format("Label pixels too short: {0} bytes for {1}", byteCount, getImageSize()));
    // Rows are taken as packed without gaps, the pitch being the size of an image one row high.
    // Bytes beyond the image size are ignored.
    const SurfaceFormat format = m_image->getFormat();
    m_image->upload(0, 0, pixels, size_t(format.getImageSize(unsigned(m_image->getWidth()), 1)), 0,
                    m_image->getWidth(), m_image->getHeight(), format);
}

void LabelPool::Label::draw(gr::Context* context, float x, float y, float scaleX, float scaleY) const {
    m_image->blit(context, m_margin, m_margin, m_width, m_height, x - float(m_offsetX), y - float(m_offsetY),
                  float(m_width) * scaleX, float(m_height) * scaleY, nullptr, nullptr);
}

LabelPool& LabelPool::getInstance() {
    static LabelPool pool;
    return pool;
}

uint64_t LabelPool::hash(const Inputs& inputs) {
    // Unsigned arithmetic wraps modulo 2^64. Empty font name and text with size 12 give 5381 * 33
    // + 12 = 177585 after the size step.
    uint64_t h = 5381;
    for (unsigned char b : inputs.fontName)
        h = h * 33 + b;
    h *= 33;
    for (unsigned char b : inputs.text)
        h = (h + b) * 33;
    // Widening with the sign makes -1 act as minus one modulo 2^64.
    auto extend = [](int32_t v) { return uint64_t(int64_t(v)); };
    h += extend(inputs.size);
    h = h * 33 + extend(inputs.fillColor);
    h = h * 33 + extend(inputs.strokeSize);
    h = h * 33 + extend(inputs.strokeColor);
    h = h * 33 + extend(inputs.style);
    return h;
}

LabelPool::Label* LabelPool::find(const Inputs& inputs) const {
    const auto found = m_labels.find(Key{hash(inputs), inputs});
    return found == m_labels.end() ? nullptr : found->second.ptr();
}

bool LabelPool::add(const Inputs& inputs, Label* label) {
    lang::Ptr<Label> kept(label);
    const uint64_t bytes = label->getImageSize();
    // A label larger than the whole budget is refused before anything is evicted, which also
    // guarantees that the loop below can make enough room.
    if (bytes > BUDGET) return false;
    while (!m_keys.empty() && m_totalBytes + bytes > BUDGET)
        evictOldest();
    Key key{hash(inputs), inputs};
    auto [slot, inserted] = m_labels.try_emplace(key, kept);
    // The evictions above may already have removed an older label with these inputs; then this is
    // a plain insert.
    if (!inserted) {
        // Stored again under the same inputs: the old label's bytes and place in the order go.
        m_totalBytes -= slot->second->getImageSize();
        std::erase_if(m_keys, [&](const Key& k) { return !(k < key) && !(key < k); });
        slot->second = kept;
    }
    m_keys.push_front(std::move(key));
    m_totalBytes += bytes;
    return true;
}

void LabelPool::evictOldest() {
    // The list must not be empty here, which add checks. The size is asked again at removal, so it
    // must equal what add counted.
    const auto found = m_labels.find(m_keys.back());
    if (found != m_labels.end()) {
        m_totalBytes -= found->second->getImageSize();
        m_labels.erase(found);
    }
    m_keys.pop_back();
}

void LabelPool::release() {
    // Surplus calls leave the count at zero instead of letting it go negative.
    if (--m_users > 0) return;
    m_users = 0;
    m_labels.clear();
    m_keys.clear();
    m_totalBytes = 0;
}

} // namespace game
