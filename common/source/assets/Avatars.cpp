/*
 * Collects cached avatar JPEGs on shared 500x500 textures, 100 to a sheet, and registers each as a
 * sprite named after its id. loadAvatarSheets must run first, as pictures are refused while there
 * is no sheet; another sheet is made when the last one is full. m_avatarCount alone decides the
 * sheet and slot of the next picture, and m_avatarNames keeps an id from being placed twice.
 */
#include "assets/DynamicHandler.h"

#include "game/Resources.h"
#include "game/Sprite.h"
#include "game/SpriteSheet.h"
#include "gr/Image.h"
#include "img/ImageReader.h"
#include "io/ByteArrayInputStream.h"
#include "io/CacheFileSystem.h"
#include "io/IOException.h"
#include "lang/Format.h"

#include <algorithm>

namespace {

const char* const AVATAR_FOLDER = "/fbAvatarCache";
const char* const SHEET_PREFIX = "fbAvatarSheet_";
constexpr int SHEET_SIDE = 500;
constexpr int SLOT = 50;
// Ten rows of ten slots, since 500 / 50 = 10.
constexpr uint32_t SLOTS = 100;

// Writes every level of the picture at the slot, cropped to it.
void writePicture(img::ImageReader& reader, gr::Image& image, int slotX, int slotY) {
    const SurfaceFormat format = image.getFormat();
    const unsigned levels = std::max(1u, reader.getMipLevelCount());
    for (unsigned level = 0; level < levels; ++level) {
        const int width = std::max(1, int(reader.getWidth() >> level));
        const int height = std::max(1, int(reader.getHeight() >> level));
        std::vector<uint8_t> pixels;
        reader.readSurface(pixels, format);
        // Position and slot halve with each level: at level 1 a slot at x 150 starts at 75 and is
        // 25 wide. Without the lower bound, level 6 would give 50 >> 6 = 0.
        const int slot = std::max(1, SLOT >> level);
        image.upload(slotX >> level, slotY >> level, pixels.data(), pixels.size() / size_t(height),
                     int(level), std::min(width, slot), std::min(height, slot), format);
    }
}

} // namespace

// Ids come from the social network; only plain names may reach the cache path.
bool DynamicHandler::isPlainAvatarId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

// The sheet stays unregistered until addAvatarToSheet puts its first picture on it.
void DynamicHandler::makeAvatarSheet() {
    const std::vector<uint8_t> buffer = makeSheetBuffer(SHEET_SIDE, SHEET_SIDE, "RGBA8888", "fbAvatarSheet");
    const lang::Ptr<io::ByteArrayInputStream> stream = new io::ByteArrayInputStream(buffer);
    const lang::Ptr<game::SpriteSheet> sheet = new game::SpriteSheet();
    sheet->loadImage(m_context, stream.get());
    m_avatarSheets.push_back(sheet);
}

void DynamicHandler::loadAvatarSheets() {
    if (!m_avatarSheets.empty()) releaseAvatarSheets();
    makeAvatarSheet();
}

void DynamicHandler::releaseAvatarSheets() {
    // The names must be built as addAvatarToSheet builds them, prefix plus sheet index.
    for (size_t i = 0; i < m_avatarSheets.size(); ++i)
        m_resources.releaseSpriteSheet(SHEET_PREFIX + std::to_string(i), false);
    m_avatarSheets.clear();
    m_avatarNames.clear();
    m_avatarCount = 0;
}

// False means that no sheet is loaded, the id is already placed or not plain, or the cached file
// or the texture is missing. A picture that fails to read throws io::IOException with its path.
bool DynamicHandler::addAvatarToSheet(const std::string& id) {
    if (m_avatarSheets.empty() || m_avatarNames.count(id) || !isPlainAvatarId(id)) return false;
    if (!io::CacheFileSystem::exists(AVATAR_FOLDER)) return false;
    const size_t index = m_avatarCount / SLOTS;
    if (index >= m_avatarSheets.size()) makeAvatarSheet();
    const std::string path = std::string(AVATAR_FOLDER) + "/avatar" + id + ".jpg";
    if (!io::CacheFileSystem::exists(path)) return false;

    game::SpriteSheet& sheet = *m_avatarSheets[index];
    gr::Image* image = sheet.getImage();
    if (!image) return false;
    const int slot = int(m_avatarCount % SLOTS);
    // After 123 avatars the next one goes to sheet 1, slot 23: x = 3 * 50 = 150, y = 2 * 50 = 100.
    const int x = (slot % 10) * SLOT, y = (slot / 10) * SLOT;
    try {
        img::ImageReader reader(io::CacheFileSystem::createInputStream(path), io::FILEFORMAT_JPG);
        writePicture(reader, *image, x, y);
    } catch (const io::IOException& e) {
        throw io::IOException(lang::Format("Avatar picture {0}: {1}", path, e.what()));
    }
    // The sheet keeps every avatar of its texture, so earlier ones stay found by name.
    sheet.createSprite("fbAvatar" + id, x, y, SLOT, SLOT, 0, 0, int(game::Sprite::UPRIGHT));
    m_resources.addSpriteSheet(SHEET_PREFIX + std::to_string(index), &sheet);
    m_avatarNames.insert(id);
    // Raised last, so a picture that failed leaves its slot to the next one.
    ++m_avatarCount;
    return true;
}
