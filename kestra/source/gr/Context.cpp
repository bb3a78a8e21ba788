/*
 * Ties a render batcher and a device to one context, opens images from the bundle by path and
 * names the platform type.
 */
#include "gr/Context.h"

#include "gr/RenderBatcher.h"
#include "gr/dev/Device.h"
#include "io/InputStream.h"
#include "io/VirtualFileSystem.h"

namespace gr {

namespace {

// Indexed by platform type, so the order must follow the constants from GLES1 to METAL;
// getPlatformName gives an empty string outside that range.
const char* const PLATFORM_NAMES[] = {"gles1", "gles2", "gl1", "gl2", "dx11", "gl3", "metal"};

} // namespace

Context::Context() : m_batcher(new RenderBatcher(this)) {}

Context::~Context() {
    m_device = nullptr;
    m_batcher = nullptr;
}

Image* Context::loadImage(const std::string& path) {
    lang::Ptr<io::InputStream> stream =
        VirtualFileSystem::createInputStream(path, VirtualFileSystem::SCHEME_BUNDLE);
    return loadImage(stream.ptr(), path);
}

const char* Context::getPlatformName() const {
    const int type = getPlatformType();
    return type >= GLES1 && type <= METAL ? PLATFORM_NAMES[type] : "";
}

void Context::setDevice(dev::Device* device) {
    m_device = device;
}

} // namespace gr
