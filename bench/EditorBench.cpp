// The editor's costs as a user meets them: opening the window cold (the
// artwork decoded from scratch), repainting the whole window, and the memory
// the decoded artwork holds. Needs a display: run under xvfb-run.
//
//   karvel_editor_bench [--out bench/results] [--reps 15]

#include "Measure.h"
#include "editor/Artwork.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace karvel::testing
{
void tolerateX11Errors();
}

namespace
{
using karvel::bench::median;
double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

juce::String spread (const std::vector<double>& values)
{
    return juce::String (*std::min_element (values.begin(), values.end()), 2) + ".."
           + juce::String (*std::max_element (values.begin(), values.end()), 2);
}

void paintWhole (juce::Component& editor, juce::Image& canvas)
{
    juce::Graphics g (canvas);
    editor.paintEntireComponent (g, true);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    karvel::testing::tolerateX11Errors(); // as a host does: a bare X server lacks some atoms
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    const auto outIndex = args.indexOf ("--out");
    const auto outDir =
        juce::File::getCurrentWorkingDirectory().getChildFile (outIndex >= 0 ? args[outIndex + 1] : "bench/results");
    const auto repsIndex = args.indexOf ("--reps");
    const auto repetitions = repsIndex >= 0 ? args[repsIndex + 1].getIntValue() : 15;
    outDir.createDirectory();

    KarvelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // Cold open: no decoded artwork anywhere, then the editor built, put on
    // screen and painted once, as a host's first look at the window.
    std::vector<double> coldOpen, repaint;
    for (int r = 0; r < repetitions; ++r)
    {
        juce::ImageCache::releaseUnusedImages();
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setVisible (true);
        editor->addToDesktop (0);
        juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        paintWhole (*editor, canvas);
        coldOpen.push_back (millisecondsSince (start));

        // Warm repaints of the whole window, with the artwork decoded.
        for (int k = 0; k < 5; ++k)
        {
            const auto paintStart = std::chrono::steady_clock::now();
            paintWhole (*editor, canvas);
            repaint.push_back (millisecondsSince (paintStart));
        }
        editor->removeFromDesktop();
        editor.reset();
    }

    // The decoded artwork: what the image cache holds for the six images.
    juce::ImageCache::releaseUnusedImages();
    const std::pair<const unsigned char*, int> images[] = { { temp1, temp1Size }, { temp2, temp2Size },
                                                            { temp3, temp3Size }, { temp4, temp4Size },
                                                            { temp5, temp5Size }, { temp6, temp6Size } };
    juce::String imageRows;
    juce::int64 decodedBytes = 0, compressedBytes = 0;
    std::vector<double> decodeTotals;
    int index = 1;
    for (const auto& [data, size] : images)
    {
        std::vector<double> decodeMs;
        for (int r = 0; r < 5; ++r)
        {
            juce::ImageCache::releaseUnusedImages();
            const auto start = std::chrono::steady_clock::now();
            const auto decoded = juce::ImageCache::getFromMemory (data, size);
            decodeMs.push_back (millisecondsSince (start));
        }
        decodeTotals.push_back (median (decodeMs));
        const auto image = juce::ImageCache::getFromMemory (data, size);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        const auto bytes = (juce::int64) pixels.lineStride * pixels.height;
        decodedBytes += bytes;
        compressedBytes += size;
        imageRows << "| temp" << index++ << " | " << image.getWidth() << " x " << image.getHeight() << " | " << size
                  << " | " << bytes << " | " << juce::String (median (decodeMs), 1) << " |\n";
    }

    double decodeTotal = 0.0;
    for (const auto ms : decodeTotals)
        decodeTotal += ms;
    juce::String markdown;
    markdown
        << "# Karvel's editor\n\n"
        << "Median of " << repetitions << " cold opens and " << (int) repaint.size()
        << " full repaints (software renderer, " << juce::SystemStats::getCpuModel() << "), spread as min..max.\n\n"
        << "| Figure | Median | Spread |\n|---|---:|---:|\n"
        << "| Cold open, first in the process: editor built, shown and painted once | "
        << juce::String (coldOpen.front(), 2) << " ms | one run |\n"
        << "| Open again after clearing the image cache | " << juce::String (median (coldOpen), 2) << " ms | "
        << spread (coldOpen) << " ms |\n"
        << "| One full repaint of the window | " << juce::String (median (repaint), 2) << " ms | " << spread (repaint)
        << " ms |\n"
        << "| Decoded artwork held in memory | " << juce::String ((double) decodedBytes / 1048576.0, 1) << " MiB ("
        << decodedBytes << " bytes) | from " << compressedBytes << " bytes of PNG |\n\n"
        << "| Image | Pixels | PNG bytes | Decoded bytes | Decoding, ms (median of 5) |\n|---|---|---:|---:|---:|\n"
        << imageRows << "| all six | | " << compressedBytes << " | " << decodedBytes << " | "
        << juce::String (decodeTotal, 1) << " |\n";
    outDir.getChildFile ("editor.md").replaceWithText (markdown);
    std::printf ("%s\nWrote %s\n", markdown.toRawUTF8(),
                 outDir.getChildFile ("editor.md").getFullPathName().toRawUTF8());
    return 0;
}
