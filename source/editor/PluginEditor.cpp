#include "editor/PluginEditor.h"

#include "editor/Artwork.h"
#include "editor/DesktopScale.h"
#include "editor/PreferredLanguage.h"
#include "editor/UpdateCheck.h"

namespace
{
constexpr int editorWidth = 600;
constexpr int editorHeight = 512;
constexpr float glowStep = 0.05f;
const juce::Rectangle<int> tubeArea { 71, 382, 260, 124 };
} // namespace

namespace karvel
{
juce::String updateServerAddress()
{
#if KARVEL_UPDATE_CHECK
    return KARVEL_UPDATE_SERVER_URL;
#else
    return {};
#endif
}
juce::String websiteAddress()
{
    return KARVEL_WEBSITE_URL;
}

namespace
{
// A check still running when the library shuts its framework down would
// return into unloaded code: cancel it then, and wait for it briefly.
class UpdateChecksAtShutdown : public juce::DeletedAtShutdown
{
public:
    ~UpdateChecksAtShutdown() override
    {
        cancelUpdateChecks (2000);
        clearSingletonInstance();
    }

    JUCE_DECLARE_SINGLETON_INLINE (UpdateChecksAtShutdown, false)
};
} // namespace

namespace
{
/** A dialog on the desktop at the scale of the window that opened it: with the
    host's display scale at 2 the window is twice as large on screen, and so is
    its dialog. */
class DialogAtWindowScale : public juce::AlertWindow
{
public:
    DialogAtWindowScale (const juce::Component& window, const juce::String& title, const juce::String& message,
                         juce::MessageBoxIconType icon)
        : juce::AlertWindow (title, message, icon),
          scale (juce::Component::getApproximateScaleFactorForComponent (&window))
    {}

    float getDesktopScaleFactor() const override { return scale; }

private:
    float scale;
};
} // namespace

juce::String defaultTypefaceForLanguage (const juce::String& languageTag)
{
    if (languageTag.startsWith ("zh"))
        return "PingFang SC";
    if (languageTag.startsWith ("ja"))
        return "Arial Unicode MS";
    return {};
}
} // namespace karvel

KarvelAudioProcessorEditor::KarvelAudioProcessorEditor (KarvelAudioProcessor& p, const juce::String& updateServer)
    : AudioProcessorEditor (&p), audioProcessor (p)
{
    // Process-wide: every text drawn in the default sans-serif face follows it.
    // The faces are macOS system fonts; naming one that is not installed
    // would leave the framework drawing no text at all.
    const auto typeface = karvel::defaultTypefaceForLanguage (karvel::firstPreferredLanguage());
    if (typeface.isNotEmpty() && juce::Font::findAllTypefaceNames().contains (typeface))
        juce::Desktop::getInstance().getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (typeface);

    for (auto* parameter : audioProcessor.getParameters())
    {
        auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        const auto id = withId != nullptr ? withId->getParameterID() : juce::String();

        if (id == "kvEnable")
        {
            enableLookAndFeel = std::make_unique<CustomLookAndFeel_BypassBtn>();
            auto* button = new juce::ToggleButton();
            button->setName (parameter->getName (100));
            addAndMakeVisible (button);
            button->setToggleState (true, juce::dontSendNotification);
            button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            button->addListener (this);
            button->setLookAndFeel (enableLookAndFeel.get());
            enableButton = button;
        }
        else if (id == "kvAmount")
        {
            amountLookAndFeel = std::make_unique<CustomLookAndFeel_AmountSlider>();
            addKnob (amountSlider, *parameter, 0.5, *amountLookAndFeel);
        }
        else if (id == "kvSnap")
        {
            snapLookAndFeel = std::make_unique<CustomLookAndFeel_SnapSlider>();
            addKnob (snapSlider, *parameter, (double) 0.6f, *snapLookAndFeel);
        }
        else if (id == "kvOutput")
        {
            outputLookAndFeel = std::make_unique<CustomLookAndFeel_OutputSlider>();
            addKnob (outputSlider, *parameter, 0.5, *outputLookAndFeel);
        }
    }

    notificationLookAndFeel = std::make_unique<CustomLookAndFeel_NoticationBtn>();
    addAndMakeVisible (notificationButton);
    notificationButton.setLookAndFeel (notificationLookAndFeel.get());
    notificationButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    notificationButton.setToggleState (true, juce::dontSendNotification);
    notificationButton.addListener (this);
    notificationButton.setVisible (false);
    // The badge draws itself; the image only lets the framework call its drawing.
    const auto litButton = juce::ImageCache::getFromMemory (temp4, temp4Size);
    notificationButton.setImages (false, false, false, litButton, 1.0f, juce::Colours::transparentBlack, litButton,
                                  1.0f, juce::Colours::transparentBlack, litButton, 1.0f,
                                  juce::Colours::transparentBlack, 0.0f);

    logoButton.setName ("logo");
    addAndMakeVisible (logoButton);
    logoButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    logoButton.addListener (this);

    setSize (editorWidth, editorHeight);
    // Inside a plug-in the framework ignores the desktop's scale; a host that
    // passes none of its own leaves the window at the desktop's.
    desktopScale = karvel::desktopScaleForNewWindow();
    hostUnitScale = karvel::ScopedHostWindow::current().unitScale;
    if (desktopScale.has_value())
    {
        appliedScale = *desktopScale;
        juce::AudioProcessorEditor::setScaleFactor (appliedScale);
    }
    startTimer (movingTickMs);

    // The check shares only the flag, so closing the window never waits for it.
    if (updateServer.isNotEmpty())
    {
        karvel::UpdateChecksAtShutdown::getInstance();
        karvel::startUpdateCheck (updateServer, updateAvailable);
    }
}

void KarvelAudioProcessorEditor::addKnob (juce::Slider*& field, juce::AudioProcessorParameter& parameter,
                                          double doubleClickValue, juce::LookAndFeel& knobLookAndFeel)
{
    auto* knob = new juce::Slider();
    knob->setName (parameter.getName (100));
    addAndMakeVisible (knob);
    knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob->addListener (this);
    knob->setRange (0.0, 1.0, 0.001);
    knob->setMouseDragSensitivity (300);
    knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob->setDoubleClickReturnValue (true, doubleClickValue);
    knob->setSliderSnapsToMousePosition (false);
    knob->setLookAndFeel (&knobLookAndFeel);
    field = knob;
}

KarvelAudioProcessorEditor::~KarvelAudioProcessorEditor()
{
    for (juce::Component* control :
         { (juce::Component*) amountSlider, (juce::Component*) snapSlider, (juce::Component*) outputSlider,
           (juce::Component*) enableButton, (juce::Component*) &notificationButton })
        if (control != nullptr)
            control->setLookAndFeel (nullptr);

    delete amountSlider;
    delete snapSlider;
    delete outputSlider;
    delete enableButton;
    amountLookAndFeel.reset();
    snapLookAndFeel.reset();
    outputLookAndFeel.reset();
    enableLookAndFeel.reset();
    notificationLookAndFeel.reset();
}

void KarvelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.fillAll (juce::Colours::darkgrey);
    g.setOpacity (1.0f);
    const auto doubleDensity = karvel::drawsAtDoubleDensity (g);
    const auto& images = heldArtwork (doubleDensity);
    // Above a scale of 1 the double-density images fill the same areas: one
    // to one at 2, scaled down smoothly in between.
    if (doubleDensity)
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto draw = [&g, doubleDensity] (const juce::Image& image, int x, int y) {
        if (doubleDensity)
            g.drawImage (image, juce::Rectangle<float> ((float) x, (float) y, (float) image.getWidth() / 2.0f,
                                                        (float) image.getHeight() / 2.0f));
        else
            g.drawImageAt (image, x, y);
    };
    draw (images.background, 0, 0);

    // The power button lights at once; the tube fades one step per paint.
    if (enableButton->getToggleState())
    {
        draw (images.powerLit, 27, 27);
        tubeGlow = juce::jmin (1.0f, (float) ((double) tubeGlow + glowStep));
    }
    else
    {
        tubeGlow = (float) ((double) tubeGlow - glowStep);
        if (tubeGlow < 0.0f)
            tubeGlow = 0.0f;
    }

    g.setOpacity (tubeGlow);
    draw (images.tubeLit, tubeArea.getX(), tubeArea.getY());
    g.setOpacity (1.0f);
}

const KarvelAudioProcessorEditor::WindowImages& KarvelAudioProcessorEditor::heldArtwork (bool doubleDensity)
{
    // Each density is decoded the first time it is drawn and held while the
    // window is open: a window that repaints only what changed must not find
    // its images dropped from the cache.
    auto& images = doubleDensity ? doubleDensityImages : singleDensityImages;
    if (! images.background.isValid())
    {
        const auto load = [] (const unsigned char* png, int size) {
            return juce::ImageCache::getFromMemory (png, size);
        };
        images =
            doubleDensity
                ? WindowImages { load (artwork2xBackground, artwork2xBackgroundSize),
                                 load (artwork2xPower, artwork2xPowerSize), load (artwork2xTube, artwork2xTubeSize) }
                : WindowImages { load (temp2, temp2Size), load (temp4, temp4Size), load (temp6, temp6Size) };
    }
    return images;
}

bool KarvelAudioProcessorEditor::tubeIsFading() const
{
    return enableButton->getToggleState() ? tubeGlow < 1.0f : tubeGlow > 0.0f;
}

void KarvelAudioProcessorEditor::setScaleFactor (float newScale)
{
    if (! hostScaleArrived && desktopScale.has_value() && juce::approximatelyEqual (newScale, 1.0f))
        newScale = *desktopScale;
    else
        hostScaleArrived = true;
    appliedScale = newScale;
    juce::AudioProcessorEditor::setScaleFactor (newScale);
}

void KarvelAudioProcessorEditor::parentSizeChanged()
{
    // A GTK host on a scaled desktop sizes the window it embeds in its own
    // logical units, a fraction of the window's pixels: the window puts its
    // holder back to its pixels, which fill the host's frame exactly.
    auto* holder = getParentComponent();
    if (hostUnitScale <= 1 || holder == nullptr || holder->isOnDesktop() == false)
        return;
    const auto width = juce::roundToInt ((float) editorWidth * appliedScale);
    const auto height = juce::roundToInt ((float) editorHeight * appliedScale);
    if (holder->getWidth() == width && holder->getHeight() == height)
        return;
    juce::Component::SafePointer<juce::Component> safeHolder (holder);
    juce::MessageManager::callAsync ([safeHolder, width, height] {
        if (safeHolder != nullptr)
            safeHolder->setSize (width, height);
    });
}

void KarvelAudioProcessorEditor::resized()
{
    enableButton->setBounds (27, 27, 43, 42);
    amountSlider->setBounds (57, 86, 289, 283);
    snapSlider->setBounds (417, 86, 156, 159);
    outputSlider->setBounds (413, 267, 164, 163);
    notificationButton.setBounds (570, 6, 24, 24);
    logoButton.setBounds (327, 19, 251, 49);
}

juce::AudioProcessorParameter* KarvelAudioProcessorEditor::findParameterByName (const juce::String& name) const
{
    const auto parameters = audioProcessor.getParameters();
    for (auto* parameter : parameters)
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

juce::AudioParameterFloat* KarvelAudioProcessorEditor::getParameterForSlider (juce::Slider* slider)
{
    return dynamic_cast<juce::AudioParameterFloat*> (findParameterByName (slider->getName()));
}

void KarvelAudioProcessorEditor::sliderDragStarted (juce::Slider* slider)
{
    if (auto* parameter = getParameterForSlider (slider))
        parameter->beginChangeGesture();
}

void KarvelAudioProcessorEditor::sliderDragEnded (juce::Slider* slider)
{
    if (auto* parameter = getParameterForSlider (slider))
        parameter->endChangeGesture();
}

void KarvelAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    auto* parameter = getParameterForSlider (slider);
    if (parameter == nullptr)
        return;

    if (slider == amountSlider || slider == snapSlider || slider == outputSlider)
        *parameter = (float) slider->getValue();
}

void KarvelAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == &logoButton || button == &notificationButton)
    {
        showAboutDialog();
        return;
    }

    auto* parameter = dynamic_cast<juce::AudioParameterBool*> (findParameterByName (button->getName()));
    if (parameter == nullptr || button != enableButton)
        return;

    const bool on = enableButton->getToggleState();
    quietTicks = 0;
    keepPace (movingTickMs); // the tube starts its fade
    parameter->beginChangeGesture();
    if (on != parameter->get())
        *parameter = on;
    parameter->endChangeGesture();
}

void KarvelAudioProcessorEditor::timerCallback()
{
    const WatchedState now { audioProcessor.enableParam->get(), audioProcessor.amountParam->get(),
                             audioProcessor.snapParam->get(), audioProcessor.outputParam->get(),
                             updateAvailable->load() };
    enableButton->setToggleState (now.enable, juce::dontSendNotification);
    amountSlider->setValue (now.amount, juce::dontSendNotification);
    snapSlider->setValue (now.snap, juce::dontSendNotification);
    outputSlider->setValue (now.output, juce::dontSendNotification);

    // The knobs, the switch and the badge repaint themselves when they change;
    // the tube steps its fade once per paint, so its window is asked for
    // while the fade runs. Nothing else is repainted: a still window costs
    // nothing.
    if (isShowing())
    {
        notificationButton.setVisible (updateAvailable->load());
        if (tubeIsFading())
            repaint (tubeArea);
    }

    // Once nothing has moved for a while the window only watches for the
    // host's changes, at a slower pace: each tick wakes the message thread.
    // The first change seen, or a click, brings back the full pace at once.
    quietTicks = (now != lastWatched || (isShowing() && tubeIsFading())) ? 0 : quietTicks + 1;
    lastWatched = now;
    if (quietTicks == 0 || quietTicks == ticksBeforeResting)
        keepPace (quietTicks == 0 ? movingTickMs : restingTickMs);
}

void KarvelAudioProcessorEditor::keepPace (int intervalMs)
{
    // A test that ticks by hand has stopped the timer; it stays stopped.
    if (isTimerRunning() && getTimerInterval() != intervalMs)
        startTimer (intervalMs);
}

void KarvelAudioProcessorEditor::showAboutDialog()
{
    const auto texts = karvel::dialogTextsFor (karvel::firstPreferredLanguage());

    if (! updateAvailable->load())
    {
        showAbout (texts);
        return;
    }

    updateWindow = std::make_unique<karvel::DialogAtWindowScale> (*this, texts.updateTitle, texts.updateMessage,
                                                                  juce::MessageBoxIconType::WarningIcon);
    updateWindow->addButton (texts.updateYes, 1);
    updateWindow->addButton (texts.updateNo, 2);

    // The host may close the window before the answer comes: the callback
    // then finds no editor and does nothing.
    juce::Component::SafePointer<KarvelAudioProcessorEditor> editor (this);
    updateWindow->enterModalState (true, juce::ModalCallbackFunction::create ([editor, texts] (int result) {
                                       if (editor == nullptr || editor->updateWindow == nullptr)
                                           return;
                                       editor->updateWindow->exitModalState (result);
                                       editor->updateWindow->setVisible (false);
                                       if (result == 1)
                                           juce::URL (karvel::websiteAddress()).launchInDefaultBrowser();
                                       else
                                           editor->showAbout (texts);
                                   }),
                                   false);
    updateWindow->grabKeyboardFocus();
}

void KarvelAudioProcessorEditor::showAbout (const karvel::DialogTexts& texts)
{
    aboutWindow = std::make_unique<karvel::DialogAtWindowScale> (*this, texts.aboutTitle, texts.aboutMessage,
                                                                 juce::MessageBoxIconType::NoIcon);
    aboutWindow->addButton (texts.aboutButton, 1);

    juce::Component::SafePointer<KarvelAudioProcessorEditor> editor (this);
    aboutWindow->enterModalState (true, juce::ModalCallbackFunction::create ([editor] (int result) {
                                      if (editor == nullptr || editor->aboutWindow == nullptr)
                                          return;
                                      editor->aboutWindow->exitModalState (result);
                                      editor->aboutWindow->setVisible (false);
                                  }),
                                  false);
    aboutWindow->grabKeyboardFocus();
}
