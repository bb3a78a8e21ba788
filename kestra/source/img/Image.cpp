/*
 * Loads one surface of an image stream into memory as A8R8G8B8 pixels, and encodes those pixels
 * back to a file whose format is derived from the path.
 */
#include "img/Image.h"

#include "WriterFormats.h"

#include "img/ImageReader.h"
#include "img/ImageWriter.h"
#include "io/FileFormat.h"
#include "io/FileOutputStream.h"

namespace img {

Image::Image(const lang::Ptr<io::InputStream>& stream) {
    ImageReader reader(stream, io::detectFileFormat(*stream));
    // The size is read before readSurface, which moves the reader on to its next surface.
    m_width = reader.getWidth();
    m_height = reader.getHeight();
    reader.readSurface(m_pixels, SurfaceFormat::A8R8G8B8);
}

void Image::save(const std::string& path) const {
    const io::FileFormat format = io::getFileFormat(path);
    // Refused before the file is opened, so no empty file is left behind.
    if (!detail::isWritableFormat(format)) throw detail::unsupportedWriterFormat(format);
    io::FileOutputStream out(path);
    ImageWriter::write(out, format, m_pixels.data(), m_width, m_height, SurfaceFormat::A8R8G8B8);
}

} // namespace img
