#include <gtest/gtest.h>

#include "Display.h"
#include "TestFiles.h"
#include "ToolProcess.h"

#include <juce_graphics/juce_graphics.h>

namespace karvel::test
{
namespace
{
juce::Image loadPng (const juce::File& file)
{
    juce::FileInputStream in (file);
    return juce::PNGImageFormat().decodeImage (in);
}

juce::Image resource (const char* name)
{
    return loadPng (juce::File (KARVEL_RESOURCES_DIR).getChildFile (name));
}

// Largest channel difference between an area of the window and an image region.
int largestDifference (const juce::Image& window, juce::Rectangle<int> area, const juce::Image& source,
                       juce::Point<int> sourceOrigin)
{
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

juce::Image snapshot (const TemporaryFolder& folder, const juce::StringArray& settings)
{
    const auto target = folder.file ("window.png");
    juce::StringArray arguments { "--plugin", KARVEL_BUNDLE_PATH, "--snapshot", target.getFullPathName() };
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
    EXPECT_LE (largestDifference (lit, { 27, 27, 43, 42 }, resource ("power_lit.png"), {}), 1);
    EXPECT_LE (largestDifference (lit, { 71, 382, 260, 124 }, resource ("tube_lit.png"), {}), 1);
    EXPECT_LE (largestDifference (lit, { 57, 86, 289, 200 }, amountStrip, { 0, 32 * 283 }), 1); // 0.5: frame 32

    const auto dark = snapshot (folder, { "Enable=off", "Amount=1" });
    EXPECT_LE (largestDifference (dark, { 27, 27, 43, 42 }, background, { 27, 27 }), 1);
    EXPECT_LE (largestDifference (dark, { 71, 382, 260, 124 }, background, { 71, 382 }), 1);
    EXPECT_LE (largestDifference (dark, { 57, 86, 289, 200 }, amountStrip, { 0, 64 * 283 }), 1);
}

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
