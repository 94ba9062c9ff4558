// The editor's costs as a user meets them, at a host scale of 1 and of 2:
// opening the window cold (no artwork decoded yet), the heap its artwork
// holds, repainting the whole window, turning a knob end to end, the
// window's CPU while it sits open with nothing moving, and the size of the
// stripped bundles. Needs a display: run under xvfb-run.
//
//   karvel_editor_bench [--out bench/results] [--reps 15] [--idle-seconds 10] [--build build]

#include "Measure.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>

namespace karvel::testing
{
void tolerateX11Errors();
}

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using karvel::bench::median;

// The figures of the earlier stop, 1x only, with the window that repainted
// all of itself every 50 ms and decoded every film strip when it opened.
namespace before
{
constexpr double coldOpenMs = 120.55;
constexpr double decodedBytes = 35687844.0; // 34.0 MiB
constexpr double fullRepaintMs = 0.75;
constexpr double idlePercent = 1.5;
constexpr double strippedBundleBytes = 14.8e6;
} // namespace before

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Small blocks from the arenas plus the large ones malloc maps on its own:
// a decoded image of a megabyte or more is usually one of those.
double heapBytesInUse()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd);
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + 1e-6 * (double) t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

juce::String ms (double value)
{
    return juce::String (value, 2) + " ms";
}

juce::String spread (const std::vector<double>& values)
{
    return juce::String (*std::min_element (values.begin(), values.end()), 2) + ".."
           + juce::String (*std::max_element (values.begin(), values.end()), 2) + " ms";
}

juce::String mib (double bytes)
{
    return juce::String (bytes / 1048576.0, 1) + " MiB";
}

using Editor = KarvelAudioProcessorEditor;

// The window as a host opens it: built, told the host's scale before it is
// shown, then on the desktop. No update server, so no request runs beside it.
std::unique_ptr<Editor> openEditor (KarvelAudioProcessor& processor, float scale)
{
    auto editor = std::make_unique<Editor> (processor, juce::String());
    if (scale != 1.0f)
        editor->setScaleFactor (scale);
    editor->addToDesktop (0);
    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);
    return editor;
}

void closeEditor (std::unique_ptr<Editor>& editor)
{
    editor->removeFromDesktop();
    editor.reset();
}

// The window's physical pixels: the host's scale is the editor's transform.
juce::Image canvasFor (const Editor& editor)
{
    const auto area = editor.getLocalBounds().transformedBy (editor.getTransform());
    return juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
}

// Paints the window, or the part of it inside `area`, as its desktop window
// does: through the editor's transform, so a scale of 2 gives a context of
// two physical pixels per unit. Returns that scale.
float paintWindow (Editor& editor, juce::Image& canvas, juce::Rectangle<int> area = {})
{
    juce::Graphics g (canvas);
    g.addTransform (editor.getTransform());
    if (! area.isEmpty())
        g.reduceClipRegion (area);
    editor.paintEntireComponent (g, true);
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

std::array<juce::Slider*, 3> knobsOf (Editor& editor)
{
    return { editor.amountSlider, editor.snapSlider, editor.outputSlider };
}
constexpr std::array<const char*, 3> knobNames { "Amount", "Snap", "Output" };
constexpr int framesPerStrip = 65;
constexpr int windowWidth = 600, windowHeight = 512;

// One step of a sweep: the knob set to the middle of frame k's values, then
// its area painted, which decodes that frame's patch. False if the knob
// would not show frame k.
bool showFrame (Editor& editor, juce::Image& canvas, juce::Slider& knob, int frame)
{
    knob.setValue ((frame + 0.5) / (framesPerStrip - 1), juce::dontSendNotification);
    paintWindow (editor, canvas, knob.getBounds());
    return karvel::filmStripFrameIndex ((float) knob.valueToProportionOfLength (knob.getValue())) == frame;
}

struct Timing
{
    std::vector<double> coldOpen, repaint, sweepStep, sweepSlowest, sweepSlowestCpu, amountArea;
    std::array<std::vector<double>, 3> knobSlowest;
};

// Heap that one open window holds, from before it was built.
struct Memory
{
    double built = 0, opened = 0, swept = 0, peak = 0, closed = 0;
};

// Counts what the window repaints; it paints nothing itself.
class PaintCounter : public juce::Component
{
public:
    PaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics& g) override
    {
        ++paints;
        area += (double) g.getClipBounds().getWidth() * (double) g.getClipBounds().getHeight();
    }
    int paints = 0;
    double area = 0.0;
};

// The old window's way: the whole window asked for every 50 ms.
class WholeWindowRepaints : public juce::Timer
{
public:
    explicit WholeWindowRepaints (juce::Component& c) : window (c) {}
    void timerCallback() override { window.repaint(); }

private:
    juce::Component& window;
};

struct Idle
{
    double percent = 0, seconds = 0;
    int paints = 0;
    double windowsPainted = 0;
    int editorTicks = 0; // the editor's own timer, over the same time
};

// The editor as it is, its timer's ticks counted.
class TickCountingEditor : public Editor
{
public:
    using Editor::Editor;
    void timerCallback() override
    {
        ++ticks;
        Editor::timerCallback();
    }
    int ticks = 0;
};

// The message loop as a host runs it, waiting for the next event, never
// polling; the editor's own timer wakes it at least every 200 ms.
void runMessageLoopFor (double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    while (millisecondsSince (start) < seconds * 1000.0)
        juce::detail::dispatchNextMessageOnSystemQueue (false);
}

enum class IdleWindow
{
    editor,             // the editor as it is
    editorWholeRepaint, // the editor, with the whole window asked for every 50 ms as before
    bareWindow          // an empty framework window of the same size: what any window costs
};

// A window on the desktop, given `scale` as the host's, left there while the
// message loop runs; CPU of the whole process over wall time.
Idle idleWindow (KarvelAudioProcessor& processor, float scale, double seconds, IdleWindow kind)
{
    std::unique_ptr<juce::Component> window;
    std::unique_ptr<TickCountingEditor> editor;
    if (kind == IdleWindow::bareWindow)
    {
        window = std::make_unique<juce::Component>();
        window->setSize (windowWidth, windowHeight);
        if (scale != 1.0f)
            window->setTransform (juce::AffineTransform::scale (scale));
    }
    else
    {
        // Held as the plug-in formats hold it: scaled by its transform inside
        // a desktop window of the scaled size. An editor that is itself the
        // desktop window, with a transform, gets none of its partial repaints
        // above a scale of 1, and its tube never finishes fading in.
        editor = std::make_unique<TickCountingEditor> (processor, juce::String());
        if (scale != 1.0f)
            editor->setScaleFactor (scale);
        window = std::make_unique<juce::Component>();
        window->setSize (juce::roundToInt ((float) windowWidth * scale),
                         juce::roundToInt ((float) windowHeight * scale));
        window->addAndMakeVisible (*editor);
    }
    PaintCounter counter;
    window->addAndMakeVisible (counter);
    counter.setBounds (window->getLocalBounds());
    window->addToDesktop (0);
    window->setTopLeftPosition (0, 0);
    window->setVisible (true);

    // The tube fades in for twenty repaints after the window first shows.
    const auto settleStart = std::chrono::steady_clock::now();
    if (editor != nullptr)
        while (editor->tubeGlow < 1.0f && millisecondsSince (settleStart) < 10000.0)
            runMessageLoopFor (0.1);
    runMessageLoopFor (1.0);

    WholeWindowRepaints wholeWindow (*window);
    if (kind == IdleWindow::editorWholeRepaint)
        wholeWindow.startTimer (50);
    counter.paints = 0;
    counter.area = 0.0;
    if (editor != nullptr)
        editor->ticks = 0;
    const auto cpuStart = processCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    runMessageLoopFor (seconds);
    Idle idle;
    idle.seconds = millisecondsSince (wallStart) / 1000.0;
    idle.percent = 100.0 * (processCpuSeconds() - cpuStart) / idle.seconds;
    wholeWindow.stopTimer();
    idle.paints = counter.paints;
    idle.editorTicks = editor != nullptr ? editor->ticks : 0;
    idle.windowsPainted = counter.area / ((double) window->getWidth() * (double) window->getHeight());

    window->removeAllChildren();
    window->removeFromDesktop();
    window.reset();
    editor.reset();
    return idle;
}

// Size of the library stripped of what it does not need to load.
juce::int64 strippedSize (const juce::File& library)
{
    if (! library.existsAsFile())
        return -1;
    juce::TemporaryFile stripped (".so");
    juce::ChildProcess strip;
    if (! strip.start (juce::StringArray { "strip", "--strip-unneeded", "-o", stripped.getFile().getFullPathName(),
                                           library.getFullPathName() })
        || ! strip.waitForProcessToFinish (60000) || strip.getExitCode() != 0)
        return -1;
    return stripped.getFile().getSize();
}

juce::String verdict (bool met, const juce::String& shortBy)
{
    return met ? juce::String ("met") : "**not met**: " + shortBy;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    karvel::testing::tolerateX11Errors(); // as a host does: a bare X server lacks some atoms
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    const auto option = [&args] (const char* name, const juce::String& fallback) {
        const auto index = args.indexOf (name);
        return index >= 0 ? args[index + 1] : fallback;
    };
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto outDir = here.getChildFile (option ("--out", "bench/results"));
    const auto repetitions = juce::jmax (1, option ("--reps", "15").getIntValue());
    const auto idleSeconds = juce::jmax (1.0, option ("--idle-seconds", "10").getDoubleValue());
    const auto buildDir =
        here.getChildFile (option ("--build", juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                  .getParentDirectory()
                                                  .getParentDirectory()
                                                  .getFullPathName()));
    outDir.createDirectory();

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::fprintf (stderr, "karvel_editor_bench needs an X display: run it under xvfb-run\n");
        return 1;
    }

    KarvelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    constexpr std::array<float, 2> scales { 1.0f, 2.0f };

    // Each scale opened once first: the fonts and the framework's own caches
    // are then warm, as they are in a host that has shown any window, and the
    // context is checked to draw at the scale asked for.
    for (const auto scale : scales)
    {
        auto editor = openEditor (processor, scale);
        auto canvas = canvasFor (*editor);
        const auto drawnAt = paintWindow (*editor, canvas);
        for (auto* knob : knobsOf (*editor))
            for (int frame = 0; frame < framesPerStrip; ++frame)
                if (! showFrame (*editor, canvas, *knob, frame))
                {
                    std::fprintf (stderr, "the %s knob does not show frame %d\n", knob->getName().toRawUTF8(), frame);
                    return 1;
                }
        closeEditor (editor);
        if (drawnAt != scale)
        {
            std::fprintf (stderr, "the window drew at %.2f physical pixels a unit, not %.2f\n", (double) drawnAt,
                          (double) scale);
            return 1;
        }
    }

    // Cold opens, full repaints and sweeps, the two scales taken in turns so
    // that drift of a shared machine touches both alike.
    std::array<Timing, 2> timing;
    for (int r = 0; r < repetitions; ++r)
        for (size_t turn = 0; turn < scales.size(); ++turn)
        {
            const auto s = (turn + (size_t) r) % scales.size();
            auto& t = timing[s];

            juce::ImageCache::releaseUnusedImages();
            const auto start = std::chrono::steady_clock::now();
            auto editor = openEditor (processor, scales[s]);
            auto canvas = canvasFor (*editor);
            paintWindow (*editor, canvas);
            t.coldOpen.push_back (millisecondsSince (start));

            for (int k = 0; k < 5; ++k)
            {
                const auto paintStart = std::chrono::steady_clock::now();
                paintWindow (*editor, canvas);
                t.repaint.push_back (millisecondsSince (paintStart));
            }

            double slowest = 0.0, slowestCpu = 0.0;
            const auto knobs = knobsOf (*editor);
            for (size_t knob = 0; knob < knobs.size(); ++knob)
            {
                double knobSlowest = 0.0;
                for (int frame = 0; frame < framesPerStrip; ++frame)
                {
                    const auto cpuStart = karvel::bench::threadCpuSeconds();
                    const auto stepStart = std::chrono::steady_clock::now();
                    showFrame (*editor, canvas, *knobs[knob], frame);
                    const auto step = millisecondsSince (stepStart);
                    slowestCpu = std::max (slowestCpu, 1000.0 * (karvel::bench::threadCpuSeconds() - cpuStart));
                    t.sweepStep.push_back (step);
                    knobSlowest = std::max (knobSlowest, step);
                }
                t.knobSlowest[knob].push_back (knobSlowest);
                slowest = std::max (slowest, knobSlowest);
            }
            // The largest knob's area again with its frame unchanged: the
            // painting alone, with nothing to decode.
            for (int k = 0; k < 5; ++k)
            {
                const auto paintStart = std::chrono::steady_clock::now();
                paintWindow (*editor, canvas, editor->amountSlider->getBounds());
                t.amountArea.push_back (millisecondsSince (paintStart));
            }
            t.sweepSlowest.push_back (slowest);
            t.sweepSlowestCpu.push_back (slowestCpu);
            closeEditor (editor);
        }

    // The heap one window holds, from a process that has shown windows
    // before (its fonts loaded) and with no decoded artwork in the cache.
    std::array<Memory, 2> memory;
    for (size_t s = 0; s < scales.size(); ++s)
    {
        auto& m = memory[s];
        juce::ImageCache::releaseUnusedImages();
        const auto canvasArea =
            juce::Rectangle<int> (windowWidth, windowHeight).transformedBy (juce::AffineTransform::scale (scales[s]));
        juce::Image canvas (juce::Image::ARGB, canvasArea.getWidth(), canvasArea.getHeight(), true);
        const auto baseline = heapBytesInUse();
        auto editor = openEditor (processor, scales[s]);
        m.built = heapBytesInUse() - baseline;
        paintWindow (*editor, canvas);
        m.opened = heapBytesInUse() - baseline;
        m.peak = m.opened;
        for (auto* knob : knobsOf (*editor))
            for (int frame = 0; frame < framesPerStrip; ++frame)
            {
                showFrame (*editor, canvas, *knob, frame);
                m.peak = std::max (m.peak, heapBytesInUse() - baseline);
            }
        m.swept = heapBytesInUse() - baseline;
        closeEditor (editor);
        juce::ImageCache::releaseUnusedImages();
        m.closed = heapBytesInUse() - baseline;
    }

    // The window left open on the desktop with the message loop running, as
    // a host leaves it; then the same with the whole window asked for every
    // 50 ms, as the old window did, which shows what the method can see.
    std::array<Idle, 2> idle, wholeWindowIdle, bareIdle;
    for (size_t s = 0; s < scales.size(); ++s)
    {
        idle[s] = idleWindow (processor, scales[s], idleSeconds, IdleWindow::editor);
        wholeWindowIdle[s] = idleWindow (processor, scales[s], idleSeconds, IdleWindow::editorWholeRepaint);
        bareIdle[s] = idleWindow (processor, scales[s], idleSeconds, IdleWindow::bareWindow);
    }

    const std::array<std::pair<const char*, juce::File>, 2> bundles {
        { { "VST3", buildDir.getChildFile ("Karvel.vst3/Contents/x86_64-linux/Karvel.so") },
          { "LV2", buildDir.getChildFile ("Karvel.lv2/libKarvel.so") } }
    };
    std::array<juce::int64, 2> bundleBytes {};
    for (size_t b = 0; b < bundles.size(); ++b)
        bundleBytes[b] = strippedSize (bundles[b].second);

    // The framework's window wakes at this rate, or at 100 Hz when the display reports none.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto reported = display != nullptr ? juce::roundToInt (display->verticalFrequencyHz.value_or (0.0)) : 0;
    const auto refreshRate = reported != 0 ? reported : 100;

    // The report.
    const auto both = [] (const juce::String& first, const juce::String& second) {
        return " | " + first + " | " + second + " |\n";
    };
    const auto medianAndSpread = [] (const std::vector<double>& values) {
        return ms (median (values)) + " (" + spread (values) + ")";
    };
    const auto idleCell = [] (const Idle& i) {
        return juce::String (i.percent, 3) + " % (" + juce::String (i.paints) + " paints, "
               + juce::String (i.windowsPainted, 1) + " windows' area, "
               + juce::String ((double) i.editorTicks / i.seconds, 1) + " editor ticks a second)";
    };
    const auto memoryCell = [] (double bytes) { return mib (bytes) + " (" + juce::String ((juce::int64) bytes) + ")"; };

    juce::String md;
    md << "# Karvel's editor\n\n"
       << "Software renderer on " << juce::SystemStats::getCpuModel() << ", under Xvfb. Times are medians, with "
       << "min..max in brackets, of " << repetitions << " cold opens, " << (int) timing[0].repaint.size()
       << " full repaints and " << repetitions << " sweeps of the three knobs at each scale; the two scales are "
       << "taken in turns. At 2x the editor is given the host's scale with `setScaleFactor (2.0f)` before it is "
       << "shown, and painted through its transform into a canvas of twice the size, so the graphics context "
       << "draws two physical pixels a unit and the window draws its double-density artwork, as on a display "
       << "at 200 %. A cold open counts the canvas of the window's physical size as well, as the window's back "
       << "buffer would be. The editor is built without an update server, so no request runs beside it.\n\n";

    md << "## Before (the earlier stop, 1x only)\n\n"
       << "The window then repainted all of itself every 50 ms and decoded every film strip when it opened.\n\n"
       << "| Figure | 1x |\n|---|---:|\n"
       << "| Cold open, image cache cleared | " << ms (before::coldOpenMs) << " |\n"
       << "| Decoded artwork held in memory | " << mib (before::decodedBytes) << " ("
       << juce::String ((juce::int64) before::decodedBytes) << " bytes) |\n"
       << "| One full repaint of the window | " << ms (before::fullRepaintMs) << " |\n"
       << "| Window open and idle, CPU | about " << juce::String (before::idlePercent, 1) << " % of a core |\n"
       << "| Each bundle, stripped | " << juce::String (before::strippedBundleBytes / 1e6, 1) << " MB |\n\n";

    md << "## Now\n\n| Figure | 1x | 2x |\n|---|---:|---:|\n"
       << "| Cold open: image cache cleared, editor built, on the desktop, painted once"
       << both (medianAndSpread (timing[0].coldOpen), medianAndSpread (timing[1].coldOpen))
       << "| Heap held after opening, bytes" << both (memoryCell (memory[0].opened), memoryCell (memory[1].opened))
       << "| Heap held after sweeping every knob end to end, bytes"
       << both (memoryCell (memory[0].swept), memoryCell (memory[1].swept))
       << "| Most heap held between two steps of that sweep"
       << both (memoryCell (memory[0].peak), memoryCell (memory[1].peak))
       << "| of which before the first paint: components and window, no artwork"
       << both (memoryCell (memory[0].built), memoryCell (memory[1].built))
       << "| Heap left after closing the window and clearing the image cache"
       << both (memoryCell (memory[0].closed), memoryCell (memory[1].closed)) << "| One full repaint of the window"
       << both (medianAndSpread (timing[0].repaint), medianAndSpread (timing[1].repaint))
       << "| Knob sweep, one frame: knob set, its area painted, its patch decoded"
       << both (medianAndSpread (timing[0].sweepStep), medianAndSpread (timing[1].sweepStep))
       << "| Knob sweep, slowest frame of a sweep"
       << both (medianAndSpread (timing[0].sweepSlowest), medianAndSpread (timing[1].sweepSlowest))
       << "| the same in the painting thread's CPU time, which leaves out waits for a busy CPU"
       << both (medianAndSpread (timing[0].sweepSlowestCpu), medianAndSpread (timing[1].sweepSlowestCpu));
    for (size_t knob = 0; knob < knobNames.size(); ++knob)
        md << "| slowest frame of the " << knobNames[knob] << " knob"
           << both (medianAndSpread (timing[0].knobSlowest[knob]), medianAndSpread (timing[1].knobSlowest[knob]));
    md << "| Amount knob's area repainted with its frame unchanged: painting only, nothing decoded"
       << both (medianAndSpread (timing[0].amountArea), medianAndSpread (timing[1].amountArea));
    md << "| Window open and idle for " << juce::String (idleSeconds, 0) << " s, CPU as % of one core"
       << both (idleCell (idle[0]), idleCell (idle[1]))
       << "| the same with the whole window asked for every 50 ms, as before"
       << both (idleCell (wholeWindowIdle[0]), idleCell (wholeWindowIdle[1]))
       << "| an empty framework window of the same size instead, for comparison"
       << both (idleCell (bareIdle[0]), idleCell (bareIdle[1])) << "\n";

    md << "Heap held is `mallinfo2()`'s bytes in use (`uordblks`) plus the large blocks malloc maps on its own "
       << "(`hblkhd`; a decoded image of a megabyte or more is one of them), minus the same before the editor was "
       << "built. It counts everything the open window holds on the heap: the window images it draws (background, "
       << "lit switch and lit tube at the density drawn), each knob's decoded base and the frame it shows, the "
       << "image cache's entries for them, the components, look-and-feels and the desktop window's own objects "
       << "(the row \"before the first paint\"). It leaves out the canvas painted into (allocated before the "
       << "baseline), the framework's back buffer for the X window (not allocated: these paints go to the canvas), "
       << "fonts and glyphs (loaded by an earlier window in the process) and the X server's memory.\n\n"
       << "A sweep steps each knob through its " << framesPerStrip << " frames: the knob set to the frame's value, "
       << "then its area of the window painted as the desktop window paints a repaint, which decodes that frame's "
       << "patch. The slowest frame of each sweep is taken; the figure is the median of those over the sweeps. Idle "
          "CPU is `getrusage` user and system time of the whole process over wall time, with the "
       << "editor on the desktop, its own timer running and the message loop waiting for events, after the "
       << "tube's fade has settled; the X server's own work is not in it. The editor's timer ticks every 50 ms while "
       << "anything moves and every 200 ms once nothing has for a second; its ticks are counted over the same time. "
          "Paints and area are counted by a "
       << "transparent child over the whole window. The empty window shows what the framework's own window "
       << "costs with nothing in it: it runs a timer at the display's refresh rate (" << refreshRate
       << " Hz here) that looks for repaints to flush, whether or not anything changed.\n\n";

    md << "## Bundles, stripped\n\n"
       << "`strip --strip-unneeded` of each bundle's library, against the earlier stop's "
       << juce::String (before::strippedBundleBytes / 1e6, 1) << " MB.\n\n"
       << "| Bundle | Bytes | MB | Against before |\n|---|---:|---:|---:|\n";
    for (size_t b = 0; b < bundles.size(); ++b)
        md << "| " << bundles[b].first << " | " << bundleBytes[b] << " | "
           << juce::String ((double) bundleBytes[b] / 1e6, 1) << " | "
           << juce::String ((double) bundleBytes[b] / before::strippedBundleBytes, 2) << "x |\n";
    md << "\n";

    // The targets, each against the earlier stop's 1x figures.
    const auto over = [] (double value, double limit, const juce::String& unit, int decimals) {
        return juce::String (value - limit, decimals) + unit + " over (" + juce::String (value / limit, 2) + "x)";
    };
    md << "## Targets\n\n| Target | Figure | Verdict |\n|---|---:|---|\n";
    md << "| Idle window at 2x below 0.1 % of a core | " << juce::String (idle[1].percent, 3) << " % | "
       << verdict (idle[1].percent < 0.1, over (idle[1].percent, 0.1, " points", 3)) << " |\n";
    const auto open2x = median (timing[1].coldOpen);
    md << "| Cold open at 2x no slower than the open at 1x before (" << ms (before::coldOpenMs) << ") | " << ms (open2x)
       << " | " << verdict (open2x <= before::coldOpenMs, over (open2x, before::coldOpenMs, " ms", 2)) << " |\n";
    for (const auto& [name, bytes] :
         { std::pair<const char*, double> { "at open", memory[1].opened },
           std::pair<const char*, double> { "after sweeping every knob", memory[1].swept } })
        md << "| Decoded artwork at 2x " << name << ", no more than " << mib (before::decodedBytes) << " | "
           << mib (bytes) << " | "
           << verdict (bytes <= before::decodedBytes,
                       over (bytes / 1048576.0, before::decodedBytes / 1048576.0, " MiB", 1))
           << " |\n";
    for (size_t s = 0; s < scales.size(); ++s)
    {
        const auto slowest = median (timing[s].sweepSlowest);
        const auto worst = *std::max_element (timing[s].sweepSlowest.begin(), timing[s].sweepSlowest.end());
        md << "| No frame of a sweep at " << (int) scales[s] << "x slower than a full repaint before ("
           << ms (before::fullRepaintMs) << ") | " << ms (slowest) << " (in CPU time "
           << ms (median (timing[s].sweepSlowestCpu)) << "; slowest of all sweeps " << ms (worst) << ") | "
           << verdict (slowest <= before::fullRepaintMs, over (slowest, before::fullRepaintMs, " ms", 2)) << " |\n";
    }
    for (size_t b = 0; b < bundles.size(); ++b)
    {
        const auto limit = 1.5 * before::strippedBundleBytes;
        md << "| " << bundles[b].first << " bundle at most 1.5x the stripped size before ("
           << juce::String (limit / 1e6, 1) << " MB) | " << juce::String ((double) bundleBytes[b] / 1e6, 1) << " MB | "
           << (bundleBytes[b] < 0 ? juce::String ("**not measured**: no bundle or no strip")
                                  : verdict ((double) bundleBytes[b] <= limit,
                                             over ((double) bundleBytes[b] / 1e6, limit / 1e6, " MB", 1)))
           << " |\n";
    }

    // Why a target is missed, from the figures above.
    juce::String why;
    if (idle[1].percent >= 0.1)
        why << "- Idle: an empty framework window of the same size takes " << juce::String (bareIdle[1].percent, 3)
            << " % of a core at 2x by itself, with nothing painted: the framework's timer at the display's refresh "
            << "rate. The editor's own timer, resting at 200 ms, adds "
            << juce::String (idle[1].percent - bareIdle[1].percent, 3) << " points here; it paints nothing ("
            << idle[1].paints << " paints).\n";
    if (median (timing[1].sweepSlowest) > before::fullRepaintMs)
        why << "- Sweep at 2x: the slowest frames are the Amount knob's, whose area is 578 x 566 physical pixels at "
               "2x, "
            << "more than the whole window at 1x (600 x 512). Painting that area alone, with nothing to decode, takes "
            << ms (median (timing[1].amountArea)) << "; decoding the frame's patch onto a copy of the knob's base "
            << "takes the rest.\n";
    if (why.isNotEmpty())
        md << "\nWhere a target is not met:\n\n" << why;

    const auto file = outDir.getChildFile ("editor.md");
    file.replaceWithText (md);
    std::printf ("%s\nWrote %s\n", md.toRawUTF8(), file.getFullPathName().toRawUTF8());
    return 0;
}
