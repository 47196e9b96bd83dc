// knobwright-icons: writes the program's icon as PNG files in the freedesktop layout
// (<folder>/<N>x<N>/apps/knobwright.png), drawn at each size rather than scaled from one bitmap.
// Run at build time for the install rules.

#include "output/PngEncoder.h"
#include "paint/Logo.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: knobwright-icons FOLDER SIZE...\n";
        return 2;
    }

    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    for (int i = 2; i < argc; ++i)
    {
        const int size = juce::String (argv[i]).getIntValue();

        if (size < 8 || size > 1024)
        {
            std::cerr << "knobwright-icons: not an icon size: " << argv[i] << "\n";
            return 2;
        }

        juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            kw::Logo::draw (g, static_cast<float> (size));
        }

        const auto name = juce::String (size) + "x" + juce::String (size);
        const auto file = folder.getChildFile (name).getChildFile ("apps").getChildFile ("knobwright.png");
        bool written = file.getParentDirectory().createDirectory().wasOk() && file.deleteFile();

        if (written)
        {
            juce::FileOutputStream out (file);
            written = out.openedOk() && kw::PngEncoder::write (image, out, 9);
            out.flush();
            written = written && out.getStatus().wasOk();
        }

        if (! written)
        {
            std::cerr << "knobwright-icons: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
