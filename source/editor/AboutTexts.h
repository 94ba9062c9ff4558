#pragma once

#include <juce_core/juce_core.h>

namespace karvel
{
/** The texts of the About and update dialogs in the user's language. */
struct DialogTexts
{
    juce::String aboutTitle, aboutMessage, aboutButton;
    juce::String updateTitle, updateMessage, updateYes, updateNo;
};

/** Japanese when the language tag starts with "ja", English otherwise. */
DialogTexts dialogTextsFor (const juce::String& languageTag);
} // namespace karvel
