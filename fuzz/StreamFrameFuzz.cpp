#include "FuzzSupport.h"
#include "assets/DynamicHandler.h"
#include "io/DataInputStream.h"
#include "io/MemoryAliasInputStream.h"
#include "lang/Exception.h"

#include <cstring>

// Stream blocks: the first 20 bytes describe the sheet and the frame (sizes, format, position, block
// size, length, placement), the rest is the stream file. A block either lands inside the sheet buffer
// or throws an engine exception; the header and the buffer's size never change.
namespace {

const char* const FORMATS[] = {"RGBA8888", "RGBA4444", "RGB565", "RGBA5551", "RGBA8888_big", "BGR888"};

int32_t signed16(const uint8_t* p) {
    return static_cast<int16_t>(uint16_t(p[0]) << 8 | p[1]);
}

constexpr size_t PARAMETERS = 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < PARAMETERS) return 0;
    game::SheetInfo info;
    info.width = data[0] % 64;
    info.height = data[1] % 64;
    info.format = FORMATS[data[2] % std::size(FORMATS)];
    const auto mode =
        data[3] & 1 ? DynamicHandler::StreamPlacement::Packed : DynamicHandler::StreamPlacement::Authored;
    game::SheetFrame& frame = info.frames["f"];
    frame.x = signed16(data + 4);
    frame.y = signed16(data + 6);
    frame.position = signed16(data + 8);
    frame.streamWidth = signed16(data + 10);
    frame.streamHeight = signed16(data + 12);
    frame.length =
        int32_t(uint32_t(data[14]) << 24 | uint32_t(data[15]) << 16 | uint32_t(data[16]) << 8 | data[17]);
    try {
        std::vector<uint8_t> buffer =
            DynamicHandler::makeSheetBuffer(info.width, info.height, info.format, "fuzz");
        const std::vector<uint8_t> header(buffer.begin(), buffer.begin() + DynamicHandler::PVR_HEADER_SIZE);
        const size_t before = buffer.size();
        lang::Ptr<io::InputStream> file =
            new io::MemoryAliasInputStream(data + PARAMETERS, size - PARAMETERS, "fuzz.stream");
        io::DataInputStream stream(file);
        try {
            DynamicHandler::copyStreamFrame("f", buffer, info, stream, "fuzz.stream", mode);
        } catch (const lang::Exception&) {
        }
        fuzz::check(buffer.size() == before, "the buffer keeps its size");
        fuzz::check(std::memcmp(buffer.data(), header.data(), header.size()) == 0, "the header stays");
    } catch (const lang::Exception&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    // An 8 x 4 RGBA8888 sheet and a 2 x 2 block at (3, 1) with padding 1 x 1.
    std::vector<uint8_t> seed = {8, 4, 0, 0, 0, 3, 0, 1, 0, 0, 0, 2, 0, 2, 0, 0, 0, 16, 0, 0};
    const uint8_t lead[16] = {0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34};
    seed.insert(seed.end(), lead, lead + 16);
    const uint8_t values[16] = {0, 1, 0, 0, 0, 0, 0, 1};
    seed.insert(seed.end(), values, values + 16);
    seed.insert(seed.end(), 8, 0);
    seed.insert(seed.end(), 16, 0xAB);
    seeds.add("block", seed);
    seed[2] = 2;
    seeds.add("rgb565", seed);
    seed.resize(PARAMETERS + 30);
    seeds.add("truncated", seed);
}
