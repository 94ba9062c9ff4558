#include "WindowSnapshot.h"

#include "X11Grab.h"

#include <algorithm>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace karvel::render
{
namespace
{
// The window repaints every 50 ms and its fades take twenty repaints; on a
// busy machine they take longer, so the picture is taken once it holds still
// for long enough that a starved message thread cannot pass for a still one.
constexpr int settleMs = 1500;
constexpr int recheckMs = 600;
constexpr int longestWaitMs = 15000;
constexpr int relayoutMs = 3000;

// The framework's own loop can be stopped only once per process, so the tool
// dispatches the messages itself, for as long as it needs.
void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace

juce::Result writeWindowSnapshot (juce::AudioPluginInstance& plugin, const juce::File& target,
                                  std::optional<float> scale)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return juce::Result::fail ("--snapshot needs an X display (run it under xvfb-run)");

    // An LV2 plug-in's window opens inside a window of the host's, which asks
    // for atoms that a bare X server without a window manager lacks.
    tolerateX11Errors();
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return juce::Result::fail ("the plug-in has no window");
    // As a host does before it shows the window: VST3 through the view's
    // content scale, LV2 through the ui:scaleFactor option.
    if (scale.has_value())
        editor->setScaleFactor (*scale);

    editor->addToDesktop (0);
    editor->setTopLeftPosition (0, 0);
    // Other programs' windows on the same display may sit above this one.
    X11WindowCapture capture ((unsigned long) (juce::pointer_sized_uint) editor->getWindowHandle());
    editor->setVisible (true);
    tolerateX11Errors();
    runMessageLoopFor (settleMs);

    int width = 0, height = 0;
    std::vector<uint32_t> pixels, previous;
    std::string error;
    bool grabbed = capture.grab (width, height, pixels, error);
    // A window all of one colour but for a pixel or two shows nothing of the
    // plug-in: now and then the framework's LV2 hosting leaves the window it
    // embeds the plug-in's in at 1 × 1. Laying the editor out again sizes it.
    // A VST3 window is only waited for: its view sizes itself. Each layout
    // starts the window's painting again, so on a busy machine it is given a
    // few seconds to paint before the next.
    const auto unpainted = [&pixels] {
        const auto common = std::count (pixels.begin(), pixels.end(), pixels[pixels.size() / 2]);
        return pixels.size() - (size_t) common < 16;
    };
    const bool embedsLv2 = plugin.getPluginDescription().pluginFormatName == "LV2";
    int laidOutAt = -relayoutMs;
    for (int waited = settleMs; grabbed && (pixels != previous || unpainted()) && waited < longestWaitMs;
         waited += recheckMs)
    {
        if (embedsLv2 && unpainted() && waited - laidOutAt >= relayoutMs)
        {
            laidOutAt = waited;
            const auto size = editor->getBounds();
            editor->setSize (size.getWidth(), size.getHeight() + 1);
            editor->setSize (size.getWidth(), size.getHeight());
        }
        previous = std::move (pixels);
        runMessageLoopFor (recheckMs);
        grabbed = capture.grab (width, height, pixels, error);
    }
    const bool blank = grabbed && unpainted();
    const bool moving = grabbed && pixels != previous;
    editor->removeFromDesktop();
    editor.reset();
    if (! grabbed)
        return juce::Result::fail (error);
    // A picture of a blank or still-changing window would pass for the
    // plug-in's; say what happened instead.
    if (blank)
        return juce::Result::fail ("the window showed nothing within " + juce::String (longestWaitMs / 1000) + " s");
    if (moving)
        return juce::Result::fail ("the window did not hold still within " + juce::String (longestWaitMs / 1000)
                                   + " s");

    juce::Image picture (juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixelAt (x, y, juce::Colour (pixels[(size_t) y * (size_t) width + (size_t) x]));

    // Written beside the target first, so a failure leaves no partial file.
    juce::TemporaryFile file (target);
    {
        juce::FileOutputStream out (file.getFile());
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (picture, out))
            return juce::Result::fail ("cannot write " + target.getFullPathName());
    }
    if (! file.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + target.getFullPathName());
    return juce::Result::ok();
}
} // namespace karvel::render
