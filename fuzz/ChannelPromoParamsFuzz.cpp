#include "FuzzSupport.h"
#include "glimmo/channel/ChannelPromoViewParams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Reads fixed-size fields from the front of the input; missing bytes read as zero.
struct Reader {
    const uint8_t* data;
    size_t size;

    template <typename T>
    T take() {
        T value{};
        const size_t n = std::min(sizeof(T), size);
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

bool inside(const glimmotv::PromoRect& rect, const glimmotv::PromoScreen& screen) {
    const float slack = 1e-3f * static_cast<float>(screen.width + screen.height);
    const float width = static_cast<float>(screen.width) / screen.scale + slack;
    const float height = static_cast<float>(screen.height) / screen.scale + slack;
    return std::isfinite(rect.x) && std::isfinite(rect.y) && rect.x >= 0 && rect.y >= 0 && rect.width > 0 &&
           rect.height > 0 && rect.x + rect.width <= width && rect.y + rect.height <= height;
}

} // namespace

// The screen (two 16-bit sides, a scale byte), the record's numbers as they lie in memory, then its texts
// separated by NUL bytes. Every element that is made lies on the screen.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    glimmotv::PromoScreen screen;
    screen.width = in.take<uint16_t>();
    screen.height = in.take<uint16_t>();
    screen.scale = static_cast<float>(in.take<uint8_t>() % 5);
    glimmotv::PromoViewParams record;
    record.x = in.take<int32_t>();
    record.y = in.take<int32_t>();
    record.refWidth = in.take<int32_t>();
    record.refHeight = in.take<int32_t>();
    record.durationSeconds = in.take<float>();
    record.normalWidth = in.take<float>();
    record.normalHeight = in.take<float>();
    record.pressedWidth = in.take<float>();
    record.pressedHeight = in.take<float>();
    const auto texts = fuzz::split(in.data, in.size, '\0', 4);
    const auto text = [&](size_t i) { return i < texts.size() ? std::string(texts[i]) : std::string(); };
    record.positionX = text(0);
    record.positionY = text(1);
    record.name = text(2);
    record.redirectUrl = text(3);

    const auto params = glimmotv::convertPromoViewParams(record, screen);
    if (!params) return 0;
    fuzz::check(inside(params->rect, screen), "the normal frame lies on the screen");
    fuzz::check(inside(params->rectPressed, screen), "the pressed frame lies on the screen");
    fuzz::check(params->name == record.name, "the name is kept");
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    using namespace std::literals;
    // 1136 x 640 at scale 2, a quarter-width element at the top left.
    seeds.add("topLeft", "\x70\x04\x80\x02\x02\0\0\0\0\0\0\0\0\0\x08\0\0\0\x06\0\0\0\0\x40\x40\0\0\x80\x3e\0\0\x80\x3e"
                         "\0\0\x80\x3e\0\0\x80\x3eleft\0top\0promo\0https://example.com/"sv);
    for (const char* word : {"left", "right", "top", "bottom"}) seeds.word(word);
}
