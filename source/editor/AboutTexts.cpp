/*
 * Builds the About and update dialog texts for a language tag. dialogTextsFor picks the Japanese
 * set when the tag starts with "ja" and the English set for any other tag, including an empty one.
 * Both sets share one button label, and both pass their credit lines through aboutMessage, so the
 * two About messages share one line layout.
 */
#include "editor/AboutTexts.h"

namespace karvel
{
namespace
{
constexpr const char* productName = "Karvel";
constexpr const char* version = "1.0.0";
constexpr const char* copyrightNotice = "Copyright (c) 2026 KESTRA-AUDIO. All rights reserved.";

// Joins eight lines with newlines: the version line, a blank line, the four credit lines, a blank
// line and the notice. Credits go through fromUTF8 so that non-ASCII bytes are read as UTF-8.
juce::String aboutMessage (const char* soundDesign, const char* uiDesign, const char* development,
                           const char* distribution)
{
    return juce::StringArray { juce::String ("Version:") + version,
                               "",
                               juce::String::fromUTF8 (soundDesign),
                               juce::String::fromUTF8 (uiDesign),
                               juce::String::fromUTF8 (development),
                               juce::String::fromUTF8 (distribution),
                               "",
                               copyrightNotice }
        .joinIntoString ("\n");
}
} // namespace

DialogTexts dialogTextsFor (const juce::String& languageTag)
{
    DialogTexts texts;
    texts.aboutButton = "  OK  ";

    // The comparison is case-sensitive, so a tag such as "JA-jp" gets the English texts.
    if (languageTag.startsWith ("ja"))
    {
        texts.aboutTitle = productName + juce::String::fromUTF8 ("について");
        texts.aboutMessage =
            aboutMessage ("サウンドデザイン : KESTRA-AUDIO Sound Team", "UIデザイン : Studio Nordlicht",
                          "開発 : KESTRA-AUDIO（ケストラ・オーディオ）", "販売 : KESTRA-AUDIO Online Store");
        texts.updateTitle = juce::String::fromUTF8 ("新しいバージョンの") + productName
                            + juce::String::fromUTF8 ("がリリースされています");
        texts.updateMessage = juce::String::fromUTF8 ("Webサイトから新しいバージョンを入手しますか？ ");
        texts.updateYes = juce::String::fromUTF8 ("はい");
        texts.updateNo = juce::String::fromUTF8 ("いいえ");
        return texts;
    }

    texts.aboutTitle = juce::String ("About ") + productName;
    texts.aboutMessage = aboutMessage ("Sound design : KESTRA-AUDIO Sound Team", "UI Design :  Studio Nordlicht",
                                       "Development : KESTRA-AUDIO", "Distribute : KESTRA-AUDIO Online Store");
    texts.updateTitle = juce::String ("New ") + productName + " is released";
    texts.updateMessage = "Do you want to get the new version ? ";
    texts.updateYes = "Yes, open the webpage";
    texts.updateNo = "No, check later";
    return texts;
}
} // namespace karvel
