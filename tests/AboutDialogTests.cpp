/*
 * Tests the editor's About and update dialogs: the texts dialogTextsFor picks for a language tag,
 * which dialog the logo and notification buttons open depending on the shared updateAvailable
 * flag, and how Yes, No and Escape lead on to the browser or to the About dialog. DialogFixture
 * puts a real editor on the desktop, and every click is followed by a short message pump so the
 * posted click and the modal callbacks run before the assertions. RecordingBrowser and
 * LanguageScope change process-wide environment variables for one scope and undo the change in
 * their destructors. The last test checks that destroying an editor with a dialog open or an
 * answer pending leaves no modal component behind.
 */
#include <gtest/gtest.h>

#include "editor/AboutTexts.h"
#include "editor/PluginEditor.h"
#include "editor/UpdateCheck.h"
#include "support/Display.h"
#include "support/MessagePump.h"

#include <cstdlib>

using karvel::testing::pumpMessagesFor;
using karvel::testing::pumpMessagesUntil;

namespace
{
// A stand-in browser first on PATH that records the address it is given.
struct RecordingBrowser
{
    // Writes an executable shell script into a fresh folder that appends its first argument as one
    // line to the record file. It then puts that folder first on PATH, so launching the opener by
    // name runs this script.
    RecordingBrowser()
    {
        const auto script = folder.getChildFile ("xdg-open");
        // Each step runs only if the previous one succeeded. On failure the test is marked failed
        // but construction goes on, so PATH is still changed and later restored.
        const bool made =
            folder.createDirectory().wasOk()
            && script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.getFullPathName() + "'\n",
                                       false, false, "\n")
            && script.setExecutePermission (true);
        EXPECT_TRUE (made) << script.getFullPathName();
        // The previous PATH is kept so the destructor can put it back.
        oldPath = std::getenv ("PATH");
        ::setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }
    // Restores PATH and removes the script folder. The record file is the folder's sibling, not
    // its child, so deleteRecursively does not remove it.
    ~RecordingBrowser()
    {
        ::setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    // Reads the record as one address per line. trim drops the script's final newline, so no empty
    // last entry appears.
    juce::StringArray opened() const { return juce::StringArray::fromLines (record.loadFileAsString().trim()); }

    // createTempFile only picks a unique name in the temporary folder; the constructor then makes
    // that path a directory.
    juce::File folder = juce::File::createTempFile ("browser");
    // Named after the unique folder with a suffix, so the record's name is unique to this instance
    // as well.
    juce::File record = folder.getSiblingFile (folder.getFileName() + "-opened.txt");
    juce::String oldPath;
};

// Sets LANGUAGE, which decides the dialog texts, for one scope. The destructor unsets it rather
// than restoring an earlier value.
struct LanguageScope
{
    explicit LanguageScope (const char* tag) { ::setenv ("LANGUAGE", tag, 1); }
    ~LanguageScope() { ::unsetenv ("LANGUAGE"); }
};

// Returns the labels in button index order, the same order the tests use with getButton.
juce::StringArray buttonTexts (const juce::AlertWindow& window)
{
    juce::StringArray texts;
    for (int i = 0; i < window.getNumButtons(); ++i)
        texts.add (window.getButton (i)->getButtonText());
    return texts;
}

// Each test gets a fresh processor and an editor on the desktop, so the dialogs it opens get
// desktop peers of their own.
struct DialogFixture : ::testing::Test
{
    void SetUp() override
    {
        KARVEL_SKIP_WITHOUT_DISPLAY();
        editor->addToDesktop (0);
        editor->setVisible (true);
    }
    // The explicit reset destroys the editor before the pump, so any dialog it owned finishes
    // closing on the message thread while the processor still exists.
    ~DialogFixture() override
    {
        editor.reset();
        pumpMessagesFor (20);
    }

    // triggerClick only posts the click. The pump is what runs the handler and lets a modal dialog
    // open or close before the test looks.
    void click (juce::Button& button)
    {
        button.triggerClick();
        pumpMessagesFor (30);
    }

    // Nothing answers on port 9 of this machine: the check ends at once, unanswered.
    KarvelAudioProcessor processor;
    // Declared after processor because members initialise in declaration order, and the editor
    // takes the processor by reference.
    std::unique_ptr<KarvelAudioProcessorEditor> editor =
        std::make_unique<KarvelAudioProcessorEditor> (processor, "http://127.0.0.1:9");
};
} // namespace

// No window is involved here. The About message must split into exactly eight lines, with blanks
// at 1 and 6 and no trailing newline. An unsupported tag such as the Chinese one falls back to
// English.
TEST (AboutTexts, EnglishAndJapanese)
{
    const auto english = karvel::dialogTextsFor ("en-US");
    EXPECT_EQ (english.aboutTitle, "About Karvel");
    EXPECT_EQ (english.updateTitle, "New Karvel is released");
    EXPECT_EQ (english.updateMessage, "Do you want to get the new version ? ");
    EXPECT_EQ (english.aboutButton, "  OK  ");

    const auto lines = juce::StringArray::fromLines (english.aboutMessage);
    ASSERT_EQ (lines.size(), 8);
    EXPECT_EQ (lines[0], "Version:1.0.0");
    EXPECT_EQ (lines[1], "");
    EXPECT_TRUE (lines[2].startsWith ("Sound design : "));
    EXPECT_TRUE (lines[3].startsWith ("UI Design :  "));
    EXPECT_EQ (lines[4], "Development : KESTRA-AUDIO");
    EXPECT_TRUE (lines[5].startsWith ("Distribute : "));
    EXPECT_EQ (lines[6], "");
    EXPECT_TRUE (lines[7].startsWith ("Copyright"));
    EXPECT_FALSE (english.aboutMessage.endsWith ("\n"));

    const auto japanese = karvel::dialogTextsFor ("ja-JP");
    EXPECT_EQ (japanese.aboutTitle, juce::String::fromUTF8 ("Karvelについて"));
    EXPECT_EQ (japanese.updateTitle, juce::String::fromUTF8 ("新しいバージョンのKarvelがリリースされています"));
    EXPECT_EQ (japanese.updateMessage, juce::String::fromUTF8 ("Webサイトから新しいバージョンを入手しますか？ "));
    EXPECT_EQ (japanese.updateYes, juce::String::fromUTF8 ("はい"));
    EXPECT_EQ (japanese.updateNo, juce::String::fromUTF8 ("いいえ"));
    EXPECT_EQ (japanese.aboutButton, "  OK  ");
    const auto japaneseLines = juce::StringArray::fromLines (japanese.aboutMessage);
    ASSERT_EQ (japaneseLines.size(), 8);
    EXPECT_EQ (japaneseLines[0], "Version:1.0.0");
    EXPECT_TRUE (japaneseLines[4].startsWith (juce::String::fromUTF8 ("開発 : KESTRA-AUDIO（")));
    EXPECT_EQ (japaneseLines[7], lines[7]); // the copyright notice stays English

    EXPECT_EQ (karvel::dialogTextsFor ("zh-Hans-CN").aboutTitle, "About Karvel");
}

// With updateAvailable left false, the logo opens only the About dialog, modal and without an
// icon, and its single button closes and hides it.
TEST_F (DialogFixture, LogoShowsTheAboutDialogWithoutAnUpdate)
{
    click (editor->logoButton);
    ASSERT_NE (editor->aboutWindow, nullptr);
    EXPECT_EQ (editor->updateWindow, nullptr);
    auto& about = *editor->aboutWindow;
    EXPECT_TRUE (about.isCurrentlyModal());
    EXPECT_EQ (about.getName(), "About Karvel");
    EXPECT_EQ (about.getAlertType(), juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ (buttonTexts (about), juce::StringArray { "  OK  " });

    click (*about.getButton (0));
    EXPECT_FALSE (about.isCurrentlyModal());
    EXPECT_FALSE (about.isVisible());
}

// For each scale and both dialogs, the dialog reports the editor's scale factor, and its peer's
// width is the logical width times that scale within one pixel. For example, a dialog 300 wide at
// 1.5 must span 450 physical pixels.
TEST_F (DialogFixture, DialogsOpenAtTheWindowsScale)
{
    for (const auto scale : { 1.0f, 1.5f, 2.0f })
    {
        editor->setScaleFactor (scale);
        for (const bool update : { false, true })
        {
            editor->updateAvailable->store (update);
            click (editor->logoButton);
            auto* dialog = update ? editor->updateWindow.get() : editor->aboutWindow.get();
            ASSERT_NE (dialog, nullptr);
            EXPECT_FLOAT_EQ (static_cast<juce::Component*> (dialog)->getDesktopScaleFactor(), scale)
                << "update " << update;
            // On screen the dialog takes the scale's physical pixels.
            auto* peer = dialog->getPeer();
            ASSERT_NE (peer, nullptr);
            EXPECT_NEAR ((float) peer->getBounds().getWidth(), (float) dialog->getWidth() * scale, 1.0f);
            // Button 1 of the update dialog is No, which opens the About dialog, so that one is
            // closed too before the next round.
            click (*dialog->getButton (update ? 1 : 0));
            if (update)
                click (*editor->aboutWindow->getButton (0));
        }
    }
}

// The notification badge and the logo both open the update dialog while an update is available.
// Yes closes it without showing About and launches the browser once per click.
TEST_F (DialogFixture, UpdateDialogOpensTheSiteOnYes)
{
    RecordingBrowser browser;
    editor->updateAvailable->store (true);
    for (auto* button : { (juce::Button*) &editor->notificationButton, (juce::Button*) &editor->logoButton })
    {
        click (*button);
        ASSERT_NE (editor->updateWindow, nullptr);
        auto& update = *editor->updateWindow;
        EXPECT_EQ (update.getName(), "New Karvel is released");
        EXPECT_EQ (update.getAlertType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (buttonTexts (update), juce::StringArray ({ "Yes, open the webpage", "No, check later" }));
        click (*update.getButton (0));
        EXPECT_FALSE (update.isVisible());
        EXPECT_EQ (editor->aboutWindow, nullptr); // nothing more is shown
    }
    // The browser is launched asynchronously, so the test polls for up to five seconds until the
    // script has recorded both addresses.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return browser.opened().size() == 2; }, 5000))
        << browser.opened().joinIntoString (",") << " in " << browser.record.getFullPathName();
    EXPECT_EQ (browser.opened(), juce::StringArray (karvel::websiteAddress(), karvel::websiteAddress()));
    EXPECT_TRUE (karvel::websiteAddress().startsWith ("https://"));
}

TEST_F (DialogFixture, NoAndEscapeLeadToTheAboutDialogAndTheBadgeStays)
{
    editor->updateAvailable->store (true);
    // The badge appears only after the editor notices the flag, so the test waits briefly for it.
    pumpMessagesUntil ([&] { return editor->notificationButton.isVisible(); }, 200);

    click (editor->notificationButton);
    click (*editor->updateWindow->getButton (1));
    ASSERT_NE (editor->aboutWindow, nullptr);
    EXPECT_TRUE (editor->aboutWindow->isCurrentlyModal());
    EXPECT_EQ (editor->aboutWindow->getName(), "About Karvel");
    click (*editor->aboutWindow->getButton (0));
    EXPECT_TRUE (editor->notificationButton.isVisible());

    // Dropping the old About dialog means the later non-null check proves that Escape opened a new
    // one.
    editor->aboutWindow.reset();
    click (editor->notificationButton);
    ASSERT_TRUE (editor->updateWindow->isCurrentlyModal());
    static_cast<juce::Component&> (*editor->updateWindow).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessagesFor (30);
    EXPECT_FALSE (editor->updateWindow->isVisible());
    ASSERT_NE (editor->aboutWindow, nullptr);
    EXPECT_TRUE (editor->aboutWindow->isCurrentlyModal());
}

// The editor already exists when LANGUAGE is changed, so the texts are chosen when each dialog
// opens. The tag ja_JP with an underscore is accepted, and an unsupported language gives English.
TEST_F (DialogFixture, TextsFollowTheFirstPreferredLanguage)
{
    editor->updateAvailable->store (true);
    {
        LanguageScope japanese ("ja_JP");
        click (editor->logoButton);
        EXPECT_EQ (editor->updateWindow->getName(),
                   juce::String::fromUTF8 ("新しいバージョンのKarvelがリリースされています"));
        EXPECT_EQ (buttonTexts (*editor->updateWindow),
                   juce::StringArray (juce::String::fromUTF8 ("はい"), juce::String::fromUTF8 ("いいえ")));
        click (*editor->updateWindow->getButton (1));
        EXPECT_EQ (editor->aboutWindow->getName(), juce::String::fromUTF8 ("Karvelについて"));
        EXPECT_EQ (buttonTexts (*editor->aboutWindow), juce::StringArray { "  OK  " });
        click (*editor->aboutWindow->getButton (0));
    }
    {
        LanguageScope chinese ("zh-Hans-CN");
        click (editor->logoButton);
        EXPECT_EQ (editor->updateWindow->getName(), "New Karvel is released");
        click (*editor->updateWindow->getButton (1));
    }
}

TEST_F (DialogFixture, ClosingTheWindowWithADialogOpenOrItsAnswerPending)
{
    editor->updateAvailable->store (true);
    click (editor->logoButton);
    ASSERT_TRUE (editor->updateWindow->isCurrentlyModal());
    // The answer is only posted, so it is still pending when the editor is destroyed on the next
    // line.
    editor->updateWindow->getButton (1)->triggerClick(); // the answer is on its way
    editor.reset();
    pumpMessagesFor (50);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    KarvelAudioProcessor another;
    auto second = std::make_unique<KarvelAudioProcessorEditor> (another, "http://127.0.0.1:9");
    second->addToDesktop (0);
    second->setVisible (true);
    // Calling buttonClicked directly opens About at once, so it is modal without any pump.
    second->buttonClicked (&second->logoButton);
    ASSERT_TRUE (second->aboutWindow->isCurrentlyModal());
    second.reset(); // the open About dialog closes with its window
    pumpMessagesFor (50);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
