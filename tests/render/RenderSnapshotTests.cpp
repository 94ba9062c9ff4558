/*
 * Takes pictures of the bundle's editor through the tool's --snapshot and compares regions with
 * the PNG artwork in the resources folder. It checks the lit power and tube images and the knob
 * film-strip frames that match the settings, and the plain background once the plug-in is
 * disabled. It checks that each bundle's window takes the host's display scale, and that the 2x
 * artwork is drawn one to one at scale 2. It also checks that a non-PNG target is refused.
 * largestDifference does all the pixel comparison; snapshot runs the tool and loads the written
 * picture.
 */
#include <gtest/gtest.h>

#include "Display.h"
#include "TestFiles.h"
#include "ToolProcess.h"

#include <juce_graphics/juce_graphics.h>

#include <tuple>

namespace karvel::test
{
namespace
{
juce::Image loadPng (const juce::File& file)
{
    juce::FileInputStream in (file);
    return juce::PNGImageFormat().decodeImage (in);
}

// Resolved against the resources directory given by the build.
juce::Image resource (const char* name)
{
    return loadPng (juce::File (KARVEL_RESOURCES_DIR).getChildFile (name));
}

// Largest channel difference between an area of the window and an image region.
int largestDifference (const juce::Image& window, juce::Rectangle<int> area, const juce::Image& source,
                       juce::Point<int> sourceOrigin)
{
    // Compares area, in window pixels, with the same-sized region of source starting at
    // sourceOrigin; both regions must lie inside their images.
    int largest = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto a = window.getPixelAt (area.getX() + x, area.getY() + y);
            const auto b = source.getPixelAt (sourceOrigin.x + x, sourceOrigin.y + y);
            largest = juce::jmax (largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                  std::abs (a.getBlue() - b.getBlue()));
        }
    return largest;
}

// Options come before the settings, and each setting becomes its own --set pair. Every call
// overwrites window.png, so each returned image is decoded before the next run.
juce::Image snapshot (const TemporaryFolder& folder, const juce::StringArray& settings,
                      const juce::StringArray& options = {}, const char* bundle = KARVEL_BUNDLE_PATH)
{
    const auto target = folder.file ("window.png");
    juce::StringArray arguments { "--plugin", bundle, "--snapshot", target.getFullPathName() };
    arguments.addArray (options);
    for (const auto& setting : settings)
        arguments.addArray ({ "--set", setting });

    const auto run = runRenderTool (arguments);
    EXPECT_EQ (run.exitStatus, 0) << run.standardError;
    return loadPng (target);
}
} // namespace

// The window as the host shows it, through the bundle's own editor.
TEST (RenderSnapshot, ShowsTheSettledWindowForTheParameters)
{
    KARVEL_SKIP_WITHOUT_DISPLAY();
    TemporaryFolder folder;
    const auto background = resource ("background.png");
    const auto amountStrip = resource ("knob_amount.png");

    const auto lit = snapshot (folder, {});
    ASSERT_EQ (lit.getWidth(), 600);
    ASSERT_EQ (lit.getHeight(), 512);
    // Areas are x, y, width, height; the lit artwork files start at their own origin.
    EXPECT_LE (largestDifference (lit, { 27, 27, 43, 42 }, resource ("power_lit.png"), {}), 1);
    EXPECT_LE (largestDifference (lit, { 71, 382, 260, 124 }, resource ("tube_lit.png"), {}), 1);
    // Each strip frame is 283 rows tall, so frame 32 starts at row 32 * 283 = 9056, and the top
    // 200 rows of that frame are compared.
    EXPECT_LE (largestDifference (lit, { 57, 86, 289, 200 }, amountStrip, { 0, 32 * 283 }), 1); // 0.5: frame 32

    // Disabled, the power and tube areas must show the background at the same coordinates; Amount
    // 1 selects frame 64, which starts at row 18112.
    const auto dark = snapshot (folder, { "Enable=off", "Amount=1" });
    EXPECT_LE (largestDifference (dark, { 27, 27, 43, 42 }, background, { 27, 27 }), 1);
    EXPECT_LE (largestDifference (dark, { 71, 382, 260, 124 }, background, { 71, 382 }), 1);
    EXPECT_LE (largestDifference (dark, { 57, 86, 289, 200 }, amountStrip, { 0, 64 * 283 }), 1);
}

// Equal bounds, then an exact match over the whole picture, starting at each image's own origin.
bool samePicture (const juce::Image& a, const juce::Image& b)
{
    return a.getBounds() == b.getBounds() && largestDifference (a, a.getBounds(), b, {}) == 0;
}

// A host's display scale, through JUCE's VST3 hosting (the view's content
// scale) and LV2 hosting (ui:scaleFactor): the window takes the scale's
// physical pixels, and a scale of 1 changes nothing.
TEST (RenderSnapshot, TheWindowTakesTheHostsScale)
{
    // This test has no display skip. The expected sizes are 600 by 512 times the scale: 1.5 gives
    // 900 by 768, 2 gives 1200 by 1024.
    TemporaryFolder folder;
    for (const auto* bundle : { KARVEL_BUNDLE_PATH, KARVEL_LV2_BUNDLE_PATH })
    {
        const auto unscaled = snapshot (folder, {}, {}, bundle);
        EXPECT_TRUE (samePicture (snapshot (folder, {}, { "--scale", "1" }, bundle), unscaled)) << bundle;

        for (const auto& [scale, width, height] : { std::tuple { "1.5", 900, 768 }, std::tuple { "2", 1200, 1024 } })
        {
            const auto scaled = snapshot (folder, {}, { "--scale", scale }, bundle);
            EXPECT_EQ (scaled.getWidth(), width) << bundle << " at " << scale;
            EXPECT_EQ (scaled.getHeight(), height) << bundle << " at " << scale;
        }
    }
}

// At 2 the window draws its double-density artwork one to one: each knob's
// area, above its value readout, is the 2x film strip's frame pixel for pixel.
TEST (RenderSnapshot, AtTwiceTheScaleTheKnobsAreTheDoubleDensityFrames)
{
    TemporaryFolder folder;
    struct Knob
    {
        const char* strip;
        juce::Rectangle<int> area; // in the window's units
        int frame;                 // of the parameter's default
    };
    // Areas are in scale-1 units; Amount and Output default to 0.5, giving frame 32, and Snap
    // defaults to 0.6, giving frame 38.
    const Knob knobs[] = { { "2x/knob_amount.png", { 57, 86, 289, 283 }, 32 },
                           { "2x/knob_snap.png", { 417, 86, 156, 159 }, 38 },
                           { "2x/knob_output.png", { 413, 267, 164, 163 }, 32 } };

    const auto window = snapshot (folder, {}, { "--scale", "2" });
    ASSERT_EQ (window.getWidth(), 1200);
    for (const auto& knob : knobs)
    {
        // Doubling scales position and size; the Amount area becomes 114, 172, 578, 566. The 2x
        // frame height equals the doubled height, so frame 32 starts at row 32 * 566 = 18112.
        const auto area = knob.area * 2;
        // Removes the bottom 80 physical rows, 40 window units doubled; for Amount, 486 of the 566
        // rows are compared.
        const auto aboveReadout = area.withHeight (area.getHeight() - 2 * 40);
        // Unlike the other checks, no difference at all is allowed here.
        EXPECT_EQ (
            largestDifference (window, aboveReadout, resource (knob.strip), { 0, knob.frame * area.getHeight() }), 0)
            << knob.strip;
    }
    // The power and tube positions are the scale-1 ones doubled, such as 27 to 54.
    EXPECT_LE (largestDifference (window, { 54, 54, 86, 84 }, resource ("2x/power_lit.png"), {}), 1);
    EXPECT_LE (largestDifference (window, { 142, 764, 520, 248 }, resource ("2x/tube_lit.png"), {}), 1);
}

// A .jpg target must fail with status 2 and the prefixed message, and no file may be written.
TEST (RenderSnapshot, RefusesAnythingButAPngTarget)
{
    TemporaryFolder folder;
    const auto target = folder.file ("window.jpg");
    const auto run = runRenderTool ({ "--plugin", KARVEL_BUNDLE_PATH, "--snapshot", target.getFullPathName() });
    EXPECT_EQ (run.exitStatus, 2);
    EXPECT_TRUE (run.standardError.startsWith ("karvel-render: ")) << run.standardError;
    EXPECT_FALSE (target.exists());
}
} // namespace karvel::test
