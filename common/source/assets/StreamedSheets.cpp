/*
 * Builds sprite sheets in memory from frames stored as separate pixel blocks in a stream.
 * loadStreamedSheet reads the description, allocates a buffer that starts with a PVR header, lets
 * copyStreamFrame copy the blocks into it, and passes it to createStreamedSheets, which loads it
 * as an image, adds the sprites and registers the sheet. Buffers and descriptions are matched by
 * the same key, the sheet's path. The placement mode must be the same for copying and for
 * creating, since it decides which of the two steps applies the padding.
 */
#include "assets/DynamicHandler.h"

#include "game/Resources.h"
#include "game/Sprite.h"
#include "game/SpriteSheet.h"
#include "io/ByteArrayInputStream.h"
#include "io/DataInputStream.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "lang/Exception.h"
#include "lang/Format.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>

namespace {

struct PixelFormat {
    const char* name;
    int32_t bytesPerPixel;
    std::array<uint8_t, 4> channels;
    std::array<uint8_t, 4> bits;
};

// The bits of a row add up to its bytes per pixel: 5 + 6 + 5 = 16 bits for 2 bytes. A channel the
// format lacks is 0 in both arrays.
const PixelFormat FORMATS[] = {
    {"RGBA8888", 4, {'r', 'g', 'b', 'a'}, {8, 8, 8, 8}},
    {"RGBA4444", 2, {'r', 'g', 'b', 'a'}, {4, 4, 4, 4}},
    {"RGB565", 2, {'r', 'g', 'b', 0}, {5, 6, 5, 0}},
    {"RGBA5551", 2, {'r', 'g', 'b', 'a'}, {5, 5, 5, 1}},
};

// The "_big" names only size the atlas bins differently.
const PixelFormat* findFormat(const std::string& name) {
    for (const PixelFormat& format : FORMATS)
        if (name == format.name || name == std::string(format.name) + "_big") return &format;
    return nullptr;
}

const PixelFormat& knownFormat(const std::string& name, const std::string& sheet) {
    const PixelFormat* format = findFormat(name);
    if (!format) throw lang::Exception(lang::Format("Unknown sheet format \"{0}\" in {1}", name, sheet));
    return *format;
}

// Beyond this the buffer would not make a texture anyway.
constexpr int32_t MAX_SHEET_SIDE = 16384;

uint64_t pixelBytes(int32_t width, int32_t height, int32_t bytesPerPixel) {
    // Each factor is widened before multiplying; 65536 x 65536 x 4 would not fit in 32 bits.
    return uint64_t(width) * uint64_t(height) * uint64_t(bytesPerPixel);
}

void putLE32(uint8_t* out, uint32_t value) {
    // Lowest byte first whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

void skipExactly(io::DataInputStream& stream, size_t count) {
    // skip may stop early at the end of the data, and later reads would then start at the wrong
    // place.
    if (stream.skip(count) != count)
        throw io::IOException(lang::Format("Unexpected end of file in {0}.", stream.toString()));
}

} // namespace

int64_t DynamicHandler::clockMilliseconds() {
    using namespace std::chrono;
    // A steady clock does not jump when the system time is set, but its values are meaningful only
    // as differences.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void DynamicHandler::reportSince(int64_t startMilliseconds, bool evenZero) {
    // Subtracted as integers first, because a float could not hold large clock values to the
    // millisecond. 250 ms is reported as 0.25.
    const float seconds = static_cast<float>(clockMilliseconds() - startMilliseconds) * 0.001f;
    if ((seconds > 0 || evenZero) && m_progress) m_progress(seconds);
}

int32_t DynamicHandler::bytesPerPixel(const std::string& format) {
    return knownFormat(format, "").bytesPerPixel;
}

void DynamicHandler::writePVRHeader(std::vector<uint8_t>& buffer, int32_t width, int32_t height,
                                    const std::string& format) {
    const PixelFormat& pf = knownFormat(format, "");
    if (buffer.size() < PVR_HEADER_SIZE) throw lang::Exception("PVR header does not fit its buffer");
    uint8_t* out = buffer.data();
    const uint8_t identifier[4] = {'P', 'V', 'R', 3};
    std::memcpy(out, identifier, 4);
    putLE32(out + 4, 0);
    std::memcpy(out + 8, pf.channels.data(), 4);
    std::memcpy(out + 12, pf.bits.data(), 4);
    // Height comes before width. These nine values fill bytes 16 to 51, so PVR_HEADER_SIZE must be
    // at least 52 for the size check above to cover them.
    const uint32_t rest[] = {1, 0, uint32_t(height), uint32_t(width), 1, 1, 1, 1, 0};
    for (size_t i = 0; i < std::size(rest); ++i)
        putLE32(out + 16 + 4 * i, rest[i]);
}

std::vector<uint8_t> DynamicHandler::makeSheetBuffer(int32_t width, int32_t height, const std::string& format,
                                                     const std::string& name) {
    const PixelFormat& pf = knownFormat(format, name);
    // Checked before allocating, which limits the pixels to 16384 x 16384 x 4 bytes, or 1 GiB.
    if (width < 1 || height < 1 || width > MAX_SHEET_SIDE || height > MAX_SHEET_SIDE)
        throw lang::Exception(
            lang::Format("Sheet size {0} x {1} of {2} is out of range", width, height, name));
    // Pixels that no frame covers keep the fill value 0x0F.
    std::vector<uint8_t> buffer(PVR_HEADER_SIZE + pixelBytes(width, height, pf.bytesPerPixel), 0x0F);
    writePVRHeader(buffer, width, height, format);
    return buffer;
}

// Copies one frame's block into the sheet buffer and stores the padding it finds in info. The
// checks run before the first pixel is written, so a refused block leaves the buffer unchanged.
void DynamicHandler::copyStreamFrame(const std::string& frameName, std::vector<uint8_t>& buffer,
                                     game::SheetInfo& info, io::DataInputStream& stream,
                                     const std::string& streamName, StreamPlacement mode) {
    const auto fail = [&](const char* what) {
        return lang::Exception(
            lang::Format("Stream block of frame {0} in {1}: {2}", frameName, streamName, what));
    };
    // The brackets would add an empty frame for an unknown name, so pass only names that info
    // already holds.
    game::SheetFrame& frame = info.frames[frameName];
    const int32_t bpp = bytesPerPixel(info.format);
    // The sign needs its own test: -16 x -16 has the same product as 16 x 16 and would pass the
    // size comparison.
    if (buffer.size() != PVR_HEADER_SIZE + pixelBytes(info.width, info.height, bpp) || info.width < 0)
        throw fail("the sheet buffer does not match the sheet's size");
    if (frame.position < 0 || !stream.seek(frame.position, 0)) throw fail("position outside the file");

    int16_t values[8] = {};
    try {
        // The block begins with 4 + 2 + 10 + 16 + 8 = 40 bytes ahead of its pixels, and
        // frame.length counts only the pixels.
        stream.readInt();
        stream.readShort();
        skipExactly(stream, 10);
        for (int16_t& value : values)
            value = static_cast<int16_t>(stream.readShort());
        skipExactly(stream, 8);
    } catch (const io::IOException& e) {
        throw fail(e.what());
    }
    frame.padX = static_cast<int16_t>(values[3] + values[7]);
    frame.padY = static_cast<int16_t>(values[0] + values[4]);
    const bool authored = mode == StreamPlacement::Authored;
    // Authored positions give the sprite's corner and packed ones the block's corner. With x 50
    // and padX 3 the block goes to column 47 when authored, with the sprite at 50; when packed it
    // goes to column 50, and createStreamedSheets puts the sprite at 53.
    const int32_t column = static_cast<int16_t>(authored ? frame.x - frame.padX : frame.x);
    const int32_t row = static_cast<int16_t>(authored ? frame.y - frame.padY : frame.y);

    const int32_t w = frame.streamWidth, h = frame.streamHeight;
    if (w < 0 || h < 0) throw fail("negative block size");
    const uint64_t rowBytes = uint64_t(w) * bpp;
    if (frame.length < 0 || uint64_t(frame.length) < rowBytes * uint64_t(h))
        throw fail("the block is shorter than its rows");
    // Added in 64 bits, so a huge block size cannot overflow and slip past the limit.
    if (column < 0 || row < 0 || int64_t(column) + w > info.width || int64_t(row) + h > info.height)
        throw fail("the block falls outside the sheet");
    // Tested before allocating, so a wrong length cannot ask for more memory than the file has
    // bytes left.
    if (uint64_t(frame.length) > stream.available()) throw fail("the file ends inside the block");

    // Left uninitialised: the read fills it or the block is refused.
    const size_t length = static_cast<size_t>(frame.length);
    const std::unique_ptr<uint8_t[]> pixels(new uint8_t[std::max<size_t>(length, 1)]);
    if (stream.read(pixels.get(), length) != length) throw fail("the file ends inside the block");
    for (int32_t r = 0; r < h && rowBytes > 0; ++r) {
        // Source rows lie back to back, while target rows are a full sheet width apart. In a sheet
        // 100 wide with 2 bytes per pixel, row 3, column 10 is 2 x (300 + 10) = 620 bytes past the
        // header.
        const size_t target =
            PVR_HEADER_SIZE + size_t(bpp) * (size_t(info.width) * size_t(row + r) + size_t(column));
        std::memcpy(buffer.data() + target, pixels.get() + rowBytes * size_t(r), rowBytes);
    }
}

void DynamicHandler::createStreamedSheets(SheetBuffers& buffers, const SheetInfos& infos,
                                          StreamPlacement mode) {
    for (const auto& [key, buffer] : buffers) {
        const int64_t start = clockMilliseconds();
        const std::string name = resourceName(key);
        // A sheet already registered under this name is kept, and its buffer is dropped with the
        // rest at the end.
        if (m_resources.getSpriteSheet(name)) continue;
        const auto found = infos.find(key);
        if (found == infos.end())
            throw lang::Exception(lang::Format("No description for the sheet {0}", key));
        const game::SheetInfo& info = found->second;
        const uint64_t size =
            PVR_HEADER_SIZE + pixelBytes(info.width, info.height, bytesPerPixel(info.format));
        if (info.width < 1 || info.height < 1 || buffer.size() < size)
            throw lang::Exception(lang::Format("The sheet buffer of {0} is smaller than the sheet", key));
        const lang::Ptr<io::ByteArrayInputStream> stream = new io::ByteArrayInputStream(buffer.data(), size);
        const lang::Ptr<game::SpriteSheet> sheet = new game::SpriteSheet();
        sheet->setImageName(key);
        sheet->loadImage(m_context, stream.get());
        const bool packed = mode == StreamPlacement::Packed;
        for (const auto& [frameName, frame] : info.frames)
            sheet->createSprite(frame.filename, packed ? frame.x + frame.padX : frame.x,
                                packed ? frame.y + frame.padY : frame.y, frame.w, frame.h, frame.pivotX,
                                frame.pivotY, int(game::Sprite::UPRIGHT));
        // Registered only after the image and sprites are in place, so an exception on the way
        // leaves no half-built sheet behind.
        m_resources.addSpriteSheet(name, sheet.get());
        reportSince(start);
    }
    // Reached only when no sheet failed; after an exception the caller still has the buffers.
    buffers.clear();
}

void DynamicHandler::loadStreamedSheet(const std::string& path) {
    static const std::string suffix = "sheet.json";
    // Paths that do not end in the suffix are ignored silently. The length test comes first, as
    // the subtraction would wrap for a shorter path.
    if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return;
    game::SheetInfo info = m_loader->readSheetInfo(path);
    const std::string folder = PathName(path).getParent().path();
    const lang::Ptr<io::InputStream> file = getFileInputStream(folder, info.image);
    // The lookup has warned already; without the stream there is nothing to build.
    if (!file) return;
    io::DataInputStream stream(file);
    const std::string streamName = PathName(folder, info.image).path();
    SheetBuffers buffers;
    std::vector<uint8_t>& buffer = buffers[path] =
        makeSheetBuffer(info.width, info.height, info.format, path);
    // copyStreamFrame writes the padding into this same map, but the key exists already, so
    // nothing is inserted during the loop. Frames with a negative atlas are not copied, yet they
    // still get a sprite.
    for (const auto& [frameName, frame] : info.frames)
        if (frame.atlas >= 0)
            copyStreamFrame(frameName, buffer, info, stream, streamName, StreamPlacement::Authored);
    createStreamedSheets(buffers, {{path, info}}, StreamPlacement::Authored);
}
