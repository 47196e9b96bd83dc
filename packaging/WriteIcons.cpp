// knobwright-icons: writes the program's icon as PNG files in the freedesktop layout
// (<folder>/<N>x<N>/apps/knobwright.png), drawn at each size rather than scaled from one bitmap.
// Run at build time for the install rules. With --ico it writes the Windows icon file instead
// (resources/knobwright.ico, which the Windows build cannot draw for itself as it cross-compiles).

#include "output/PngEncoder.h"
#include "paint/Logo.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <iostream>

namespace
{
juce::Image drawIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    kw::Logo::draw (g, static_cast<float> (size));
    return image;
}

bool writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return file.getParentDirectory().createDirectory().wasOk() && file.replaceWithData (bytes.getData(), bytes.getSize());
}

/** One image of an icon file as Windows reads it: below 256 pixels a 32-bit bitmap with straight
    alpha, bottom row first, followed by the 1-bit mask older readers use (set where transparent);
    at 256 a PNG, as the bitmap would be 256 KB. */
juce::MemoryBlock iconImage (const juce::Image& image)
{
    const int size = image.getWidth();
    if (size >= 256)
        return kw::PngEncoder::encode (image, 9);

    juce::MemoryOutputStream out;
    out.writeInt (40); // BITMAPINFOHEADER
    out.writeInt (size);
    out.writeInt (size * 2); // the colour rows and the mask's
    out.writeShort (1);
    out.writeShort (32);
    for (int i = 0; i < 6; ++i) // no compression; sizes and palette left to the reader
        out.writeInt (0);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            out.writeByte (static_cast<char> (c.getBlue()));
            out.writeByte (static_cast<char> (c.getGreen()));
            out.writeByte (static_cast<char> (c.getRed()));
            out.writeByte (static_cast<char> (c.getAlpha()));
        }
    const int maskRowBytes = (size + 31) / 32 * 4;
    for (int y = size - 1; y >= 0; --y)
        for (int byte = 0; byte < maskRowBytes; ++byte)
        {
            int bits = 0;
            for (int bit = 0; bit < 8; ++bit)
            {
                const int x = byte * 8 + bit;
                if (x < size && image.getPixelAt (x, y).getAlpha() == 0)
                    bits |= 0x80 >> bit;
            }
            out.writeByte (static_cast<char> (bits));
        }
    return out.getMemoryBlock();
}

/** An .ico file (little-endian): a 6-byte header, a 16-byte entry per image, then the images. */
juce::MemoryBlock iconFile (const juce::Array<int>& sizes)
{
    juce::Array<juce::MemoryBlock> images;
    for (auto size : sizes)
        images.add (iconImage (drawIcon (size)));

    juce::MemoryOutputStream out;
    out.writeShort (0);
    out.writeShort (1); // an icon, not a cursor
    out.writeShort (static_cast<short> (sizes.size()));
    auto offset = 6 + 16 * sizes.size();
    for (int i = 0; i < sizes.size(); ++i)
    {
        const auto side = static_cast<char> (sizes[i] >= 256 ? 0 : sizes[i]); // 0 stands for 256
        out.writeByte (side);
        out.writeByte (side);
        out.writeByte (0); // no palette
        out.writeByte (0);
        out.writeShort (1); // planes
        out.writeShort (32); // bits per pixel
        out.writeInt (static_cast<int> (images[i].getSize()));
        out.writeInt (offset);
        offset += static_cast<int> (images[i].getSize());
    }
    for (const auto& image : images)
        out.write (image.getData(), image.getSize());
    return out.getMemoryBlock();
}

bool parseSizes (int argc, char** argv, int first, juce::Array<int>& sizes)
{
    for (int i = first; i < argc; ++i)
    {
        const int size = juce::String (argv[i]).getIntValue();
        if (size < 8 || size > 1024)
        {
            std::cerr << "knobwright-icons: not an icon size: " << argv[i] << "\n";
            return false;
        }
        sizes.add (size);
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const bool ico = argc > 1 && juce::String (argv[1]) == "--ico";
    const int first = ico ? 2 : 1;
    juce::Array<int> sizes;
    if (argc < first + 2 || ! parseSizes (argc, argv, first + 1, sizes))
    {
        std::cerr << "usage: knobwright-icons FOLDER SIZE...\n"
                     "       knobwright-icons --ico FILE SIZE...   (sizes up to 256)\n";
        return 2;
    }

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[first]));

    if (ico)
    {
        if (std::any_of (sizes.begin(), sizes.end(), [] (int size) { return size > 256; }))
        {
            std::cerr << "knobwright-icons: a Windows icon holds sizes up to 256\n";
            return 2;
        }
        if (! writeFile (target, iconFile (sizes)))
        {
            std::cerr << "knobwright-icons: cannot write " << target.getFullPathName() << "\n";
            return 1;
        }
        return 0;
    }

    for (auto size : sizes)
    {
        const auto name = juce::String (size) + "x" + juce::String (size);
        const auto file = target.getChildFile (name).getChildFile ("apps").getChildFile ("knobwright.png");
        if (! writeFile (file, kw::PngEncoder::encode (drawIcon (size), 9)))
        {
            std::cerr << "knobwright-icons: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
