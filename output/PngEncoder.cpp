#include "output/PngEncoder.h"

#include <zlib.h>
#if KW_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kw
{
namespace
{
    void putBigEndian (juce::uint8* at, juce::uint32 v)
    {
        at[0] = static_cast<juce::uint8> (v >> 24);
        at[1] = static_cast<juce::uint8> (v >> 16);
        at[2] = static_cast<juce::uint8> (v >> 8);
        at[3] = static_cast<juce::uint8> (v);
    }

    /** Writes a whole chunk at p: length, type, data and the CRC of type and data. */
    void writeChunk (juce::uint8* p, const char* type, const juce::uint8* data, size_t size)
    {
        putBigEndian (p, static_cast<juce::uint32> (size));
        std::memcpy (p + 4, type, 4);
        if (size > 0)
            std::memcpy (p + 8, data, size);
        const auto crc = crc32 (0, p + 4, static_cast<uInt> (size + 4));
        putBigEndian (p + 8 + size, static_cast<juce::uint32> (crc));
    }

    /** One row as PNG bytes after the "Sub" filter (each byte minus the one a pixel to its left),
        filter type first. Opaque rows become RGB, others RGBA with the premultiplication undone
        exactly as the framework undoes it. */
    void filterRgbRow (const juce::uint8* line, int stride, size_t w, juce::uint8* out)
    {
        *out++ = 1;
        juce::uint8 r0 = 0, g0 = 0, b0 = 0;
        for (size_t x = 0; x < w; ++x, line += stride)
        {
            const auto& p = *reinterpret_cast<const juce::PixelRGB*> (line);
            const auto r = p.getRed(), g = p.getGreen(), b = p.getBlue();
            out[0] = static_cast<juce::uint8> (r - r0);
            out[1] = static_cast<juce::uint8> (g - g0);
            out[2] = static_cast<juce::uint8> (b - b0);
            out += 3;
            r0 = r;
            g0 = g;
            b0 = b;
        }
    }

    void filterRgbaRow (const juce::uint8* line, int stride, size_t w, juce::uint8* out)
    {
        *out++ = 1;
        juce::uint8 r0 = 0, g0 = 0, b0 = 0, a0 = 0;
        for (size_t x = 0; x < w; ++x, line += stride)
        {
            auto p = *reinterpret_cast<const juce::PixelARGB*> (line);
            p.unpremultiply();
            const auto r = p.getRed(), g = p.getGreen(), b = p.getBlue(), a = p.getAlpha();
            out[0] = static_cast<juce::uint8> (r - r0);
            out[1] = static_cast<juce::uint8> (g - g0);
            out[2] = static_cast<juce::uint8> (b - b0);
            out[3] = static_cast<juce::uint8> (a - a0);
            out += 4;
            r0 = r;
            g0 = g;
            b0 = b;
            a0 = a;
        }
    }
    // The signature, the header chunk and the data chunk's length and type come before the
    // compressed data; its CRC and the end chunk after.
    constexpr size_t headerBytes = 8 + 25 + 8;
    constexpr size_t trailerBytes = 4 + 12;

    /** Fills in the data chunk's length and CRC and adds the end chunk to a block holding the
        compressed data up to written. */
    juce::MemoryBlock finishPng (juce::MemoryBlock& out, size_t written)
    {
        out.ensureSize (written + trailerBytes, false);
        auto* bytes = static_cast<juce::uint8*> (out.getData());
        const auto compressed = written - headerBytes;
        auto* idat = bytes + headerBytes - 8;
        putBigEndian (idat, static_cast<juce::uint32> (compressed));
        std::memcpy (idat + 4, "IDAT", 4);
        putBigEndian (bytes + written, static_cast<juce::uint32> (crc32 (0, idat + 4, static_cast<uInt> (compressed + 4))));
        writeChunk (bytes + written + 4, "IEND", nullptr, 0);
        out.setSize (written + trailerBytes);
        return std::move (out);
    }

#if KW_HAVE_LIBDEFLATE
    // Images up to this size (filtered) are compressed whole by libdeflate.
    constexpr size_t wholeImageBytes = 8 * 1024 * 1024;
#endif
} // namespace

juce::MemoryBlock PngEncoder::encode (const juce::Image& source, int level)
{
    if (! source.isValid() || source.getWidth() <= 0 || source.getHeight() <= 0)
        return {};

    const bool opaque = source.getFormat() == juce::Image::RGB;
    const auto image = opaque ? source : source.convertedToFormat (juce::Image::ARGB);
    const auto w = static_cast<size_t> (image.getWidth());
    const auto h = static_cast<size_t> (image.getHeight());
    const size_t rowBytes = w * (opaque ? 3 : 4) + 1;

    // Signature, header chunk, then the data chunk's length and type, filled in at the end; the
    // compressed data goes straight after them. Room for all of it is taken up front, untouched
    // until written.
    juce::MemoryBlock out (headerBytes + compressBound (static_cast<uLong> (rowBytes * h)) + trailerBytes, false);
    auto* bytes = static_cast<juce::uint8*> (out.getData());
    const juce::uint8 signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    std::memcpy (bytes, signature, 8);
    juce::uint8 header[13] = { 0, 0, 0, 0, 0, 0, 0, 0, 8, static_cast<juce::uint8> (opaque ? 2 : 6), 0, 0, 0 };
    putBigEndian (header, static_cast<juce::uint32> (w));
    putBigEndian (header + 4, static_cast<juce::uint32> (h));
    writeChunk (bytes + 8, "IHDR", header, 13);

    size_t written = headerBytes;
#if KW_HAVE_LIBDEFLATE
    // An image of a few megabytes (a report's card) is filtered whole and compressed in one
    // call by libdeflate, about a third quicker than zlib and a little smaller; larger ones
    // (the picture) stream through zlib in batches rather than be held twice.
    if (level <= 3 && rowBytes * h <= wholeImageBytes)
    {
        thread_local std::vector<juce::uint8> whole;
        thread_local std::unique_ptr<libdeflate_compressor, void (*) (libdeflate_compressor*)> compressor (
            libdeflate_alloc_compressor (2), libdeflate_free_compressor);
        if (compressor == nullptr)
            return {};
        whole.resize (std::max (whole.size(), rowBytes * h));
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (size_t y = 0; y < h; ++y)
        {
            const auto* line = pixels.getLinePointer (static_cast<int> (y));
            if (opaque)
                filterRgbRow (line, pixels.pixelStride, w, whole.data() + y * rowBytes);
            else
                filterRgbaRow (line, pixels.pixelStride, w, whole.data() + y * rowBytes);
        }
        const auto bound = libdeflate_zlib_compress_bound (compressor.get(), rowBytes * h);
        out.ensureSize (headerBytes + bound + trailerBytes, false);
        bytes = static_cast<juce::uint8*> (out.getData());
        const auto made = libdeflate_zlib_compress (compressor.get(), whole.data(), rowBytes * h, bytes + headerBytes, bound);
        if (made == 0)
            return {};
        return finishPng (out, headerBytes + made);
    }
#endif

    z_stream zip{};
    if (deflateInit2 (&zip, juce::jlimit (1, 9, level), Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    const std::unique_ptr<z_stream, int (*) (z_stream*)> ending (&zip, deflateEnd);

    // Rows are filtered a batch at a time into a small buffer and compressed into place.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const size_t batchRows = std::max<size_t> (1, (64 * 1024) / rowBytes);
    // Kept by each thread from image to image: the encoders make a thousand cards in a row.
    thread_local std::vector<juce::uint8> filtered;
    filtered.resize (std::max (filtered.size(), batchRows * rowBytes));
    for (size_t y = 0; y < h;)
    {
        const auto rows = std::min (batchRows, h - y);
        for (size_t k = 0; k < rows; ++k)
        {
            const auto* line = data.getLinePointer (static_cast<int> (y + k));
            if (opaque)
                filterRgbRow (line, data.pixelStride, w, filtered.data() + k * rowBytes);
            else
                filterRgbaRow (line, data.pixelStride, w, filtered.data() + k * rowBytes);
        }
        y += rows;
        zip.next_in = filtered.data();
        zip.avail_in = static_cast<uInt> (rows * rowBytes);
        const bool last = y == h;
        for (;;)
        {
            if (out.getSize() - trailerBytes - written < 64)
            {
                // deflateBound holds, so this only guards against a zlib that says otherwise.
                out.ensureSize (out.getSize() * 2, false);
                bytes = static_cast<juce::uint8*> (out.getData());
            }
            zip.next_out = bytes + written;
            zip.avail_out = static_cast<uInt> (out.getSize() - trailerBytes - written);
            const auto result = deflate (&zip, last ? Z_FINISH : Z_NO_FLUSH);
            written = static_cast<size_t> (zip.next_out - bytes);
            if (result == Z_STREAM_END)
                break;
            if (result != Z_OK && result != Z_BUF_ERROR)
                return {};
            if (! last && zip.avail_in == 0)
                break;
        }
    }

    return finishPng (out, written);
}

bool PngEncoder::write (const juce::Image& image, juce::OutputStream& out, int level)
{
    const auto bytes = encode (image, level);
    return ! bytes.isEmpty() && out.write (bytes.getData(), bytes.getSize());
}

} // namespace kw
