#include "output/PngEncoder.h"

#include <array>

namespace kw
{
namespace
{
    const std::array<juce::uint32, 256>& crcTable()
    {
        static const auto table = []
        {
            std::array<juce::uint32, 256> t{};
            for (juce::uint32 n = 0; n < 256; ++n)
            {
                auto c = n;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
                t[n] = c;
            }
            return t;
        }();
        return table;
    }

    juce::uint32 crcUpdate (juce::uint32 crc, const void* data, size_t size)
    {
        const auto& t = crcTable();
        const auto* p = static_cast<const juce::uint8*> (data);
        for (size_t i = 0; i < size; ++i)
            crc = t[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
        return crc;
    }

    void putBigEndian (juce::MemoryOutputStream& out, juce::uint32 v)
    {
        const juce::uint8 b[4] = { static_cast<juce::uint8> (v >> 24), static_cast<juce::uint8> (v >> 16),
                                   static_cast<juce::uint8> (v >> 8), static_cast<juce::uint8> (v) };
        out.write (b, 4);
    }

    void chunk (juce::MemoryOutputStream& out, const char* type, const void* data, size_t size)
    {
        putBigEndian (out, static_cast<juce::uint32> (size));
        out.write (type, 4);
        if (size > 0)
            out.write (data, size);
        auto crc = crcUpdate (0xffffffffu, type, 4);
        crc = crcUpdate (crc, data, size);
        putBigEndian (out, crc ^ 0xffffffffu);
    }
} // namespace

juce::MemoryBlock PngEncoder::encode (const juce::Image& source, int level)
{
    if (! source.isValid() || source.getWidth() <= 0 || source.getHeight() <= 0)
        return {};

    const bool opaque = source.getFormat() == juce::Image::RGB;
    const auto image = opaque ? source : source.convertedToFormat (juce::Image::ARGB);
    const auto w = static_cast<size_t> (image.getWidth());
    const auto h = static_cast<size_t> (image.getHeight());
    const size_t channels = opaque ? 3 : 4;
    const size_t rowBytes = w * channels;

    // Scanlines with the "Sub" filter (each byte minus the one a pixel to its left): flat areas
    // turn into runs of zeros that deflate at its fastest settings squeezes well.
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zip (compressed, juce::jlimit (1, 9, level));
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        juce::HeapBlock<juce::uint8> raw (rowBytes), filtered (rowBytes + 1);
        for (size_t y = 0; y < h; ++y)
        {
            const auto* line = data.getLinePointer (static_cast<int> (y));
            for (size_t x = 0; x < w; ++x)
            {
                const auto* px = line + x * static_cast<size_t> (data.pixelStride);
                auto* dst = raw.get() + x * channels;
                if (opaque)
                {
                    const auto& p = *reinterpret_cast<const juce::PixelRGB*> (px);
                    dst[0] = p.getRed();
                    dst[1] = p.getGreen();
                    dst[2] = p.getBlue();
                }
                else
                {
                    auto p = *reinterpret_cast<const juce::PixelARGB*> (px);
                    p.unpremultiply();
                    dst[0] = p.getRed();
                    dst[1] = p.getGreen();
                    dst[2] = p.getBlue();
                    dst[3] = p.getAlpha();
                }
            }
            filtered[0] = 1; // Sub
            for (size_t i = 0; i < rowBytes; ++i)
                filtered[i + 1] = static_cast<juce::uint8> (raw[i] - (i >= channels ? raw[i - channels] : 0));
            if (! zip.write (filtered.get(), rowBytes + 1))
                return {};
        }
    } // the compressor finishes the stream as it goes

    juce::MemoryOutputStream out (compressed.getDataSize() + 128);
    const juce::uint8 signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    out.write (signature, 8);

    juce::MemoryOutputStream header;
    putBigEndian (header, static_cast<juce::uint32> (w));
    putBigEndian (header, static_cast<juce::uint32> (h));
    const juce::uint8 rest[5] = { 8, static_cast<juce::uint8> (opaque ? 2 : 6), 0, 0, 0 };
    header.write (rest, 5);
    chunk (out, "IHDR", header.getData(), header.getDataSize());
    chunk (out, "IDAT", compressed.getData(), compressed.getDataSize());
    chunk (out, "IEND", nullptr, 0);
    return out.getMemoryBlock();
}

bool PngEncoder::write (const juce::Image& image, juce::OutputStream& out, int level)
{
    const auto bytes = encode (image, level);
    return ! bytes.isEmpty() && out.write (bytes.getData(), bytes.getSize());
}

} // namespace kw
