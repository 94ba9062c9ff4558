#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>
#include <tuple>

#include "editor/AboutTexts.h"
#include "editor/CustomLookAndFeel.h"
#include "plugin/PluginProcessor.h"

namespace karvel
{
/** The maker's update server and web site, compiled in from the build settings.
    The server address is empty in a build without the update check. */
juce::String updateServerAddress();
juce::String websiteAddress();
} // namespace karvel

/** The plug-in window: a fixed 600 x 512 panel painted from the embedded
    artwork, three film-strip knobs, the power switch, an invisible area over
    the logotype and the update badge. */
class KarvelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::Slider::Listener,
                                   public juce::Timer,
                                   public juce::Button::Listener
{
public:
    /** Opens the window; the update check asks the given server (the
        compiled-in address unless a test names a local one). With no address
        there is no check: no request, no thread and never a badge. */
    explicit KarvelAudioProcessorEditor (KarvelAudioProcessor&,
                                         const juce::String& updateServerAddress = karvel::updateServerAddress());
    ~KarvelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Takes the host's display scale. A scale of 1 before the host has sent
        any other is what the wrappers pass when the host passed none: the
        window then keeps the desktop's scale, read when it opened. */
    void setScaleFactor (float newScale) override;
    void parentSizeChanged() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    void timerCallback() override;

    // The fades step once a tick; a window where nothing has moved for a
    // second polls the parameters four times less often.
    static constexpr int movingTickMs = 50;
    static constexpr int restingTickMs = 200;
    static constexpr int ticksBeforeResting = 20;

    void buttonClicked (juce::Button*) override;

    /** The float parameter whose name is the knob's component name, or null. */
    juce::AudioParameterFloat* getParameterForSlider (juce::Slider*);

    /** Shows the About dialog, or first the update dialog when a newer version
        exists; returns at once, the answer arrives in a callback. */
    void showAboutDialog();

    KarvelAudioProcessor& audioProcessor;
    juce::Slider* amountSlider = nullptr;
    juce::Slider* snapSlider = nullptr;
    juce::Slider* outputSlider = nullptr;
    juce::ToggleButton* enableButton = nullptr;
    juce::ImageButton logoButton;
    juce::ImageButton notificationButton;
    // Written once by the update check's thread; shared with it so the check
    // never writes into an editor that the host has already closed.
    std::shared_ptr<std::atomic<bool>> updateAvailable = std::make_shared<std::atomic<bool>> (false);
    float tubeGlow = 0.0f;
    std::unique_ptr<juce::AlertWindow> updateWindow;
    std::unique_ptr<juce::AlertWindow> aboutWindow;

private:
    juce::AudioProcessorParameter* findParameterByName (const juce::String& name) const;
    void addKnob (juce::Slider*& field, juce::AudioProcessorParameter&, double doubleClickValue,
                  juce::LookAndFeel& knobLookAndFeel);
    void showAbout (const karvel::DialogTexts&);
    struct WindowImages
    {
        juce::Image background, powerLit, tubeLit;
    };
    const WindowImages& heldArtwork (bool doubleDensity);
    bool tubeIsFading() const;
    void keepPace (int intervalMs);

    // What the timer copies into the window, compared from tick to tick.
    struct WatchedState
    {
        bool enable = true;
        float amount = 0.0f, snap = 0.0f, output = 0.0f;
        bool badge = false;
        bool operator!= (const WatchedState& other) const
        {
            return std::tie (enable, amount, snap, output, badge)
                   != std::tie (other.enable, other.amount, other.snap, other.output, other.badge);
        }
    };
    WatchedState lastWatched;
    int quietTicks = 0;

    std::unique_ptr<CustomLookAndFeel_AmountSlider> amountLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_SnapSlider> snapLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_OutputSlider> outputLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_BypassBtn> enableLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_NoticationBtn> notificationLookAndFeel;

    WindowImages singleDensityImages, doubleDensityImages;
    std::optional<float> desktopScale;
    bool hostScaleArrived = false;
    float appliedScale = 1.0f;
    int hostUnitScale = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KarvelAudioProcessorEditor)
};

namespace karvel
{
/** The default sans-serif typeface to use for a preferred language tag, or
    an empty string to leave the framework's choice alone. */
juce::String defaultTypefaceForLanguage (const juce::String& languageTag);
} // namespace karvel
