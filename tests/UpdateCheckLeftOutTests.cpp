// A build without the update check compiles in no server address; its window
// then makes no request, starts no thread and never shows the badge, while the
// About dialog works as ever.

#include <gtest/gtest.h>

#include "editor/PluginEditor.h"
#include "editor/UpdateCheck.h"
#include "support/Display.h"
#include "support/MessagePump.h"

using karvel::testing::pumpMessagesFor;

TEST (UpdateCheckLeftOut, WindowWithoutAnAddressAsksNothingAndTheAboutDialogOpens)
{
    KARVEL_SKIP_WITHOUT_DISPLAY();
    KarvelAudioProcessor processor;
    auto editor = std::make_unique<KarvelAudioProcessorEditor> (processor, juce::String());
    editor->addToDesktop (0);
    editor->setVisible (true);

    // A check would be running now: its thread starts with the window.
    EXPECT_EQ (karvel::runningUpdateChecks(), 0);

    editor->logoButton.triggerClick();
    pumpMessagesFor (30);
    ASSERT_NE (editor->aboutWindow, nullptr);
    EXPECT_EQ (editor->aboutWindow->getName(), "About Karvel");
    EXPECT_TRUE (editor->aboutWindow->isCurrentlyModal());

    editor.reset();
    pumpMessagesFor (20);
}
