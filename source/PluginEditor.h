#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

#include "CustomLookAndFeel.h"
#include "PluginProcessor.h"

/** The plug-in window: a fixed 600 x 512 panel painted from the embedded
    artwork, three film-strip knobs, the power switch, an invisible area over
    the logotype and the update badge. */
class KarvelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::Slider::Listener,
                                   public juce::Timer,
                                   public juce::Button::Listener
{
public:
    explicit KarvelAudioProcessorEditor (KarvelAudioProcessor&);
    ~KarvelAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    void timerCallback() override;

    void buttonClicked (juce::Button*) override;

    /** The float parameter whose name is the knob's component name, or null. */
    juce::AudioParameterFloat* getParameterForSlider (juce::Slider*);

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

    std::unique_ptr<CustomLookAndFeel_AmountSlider> amountLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_SnapSlider> snapLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_OutputSlider> outputLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_BypassBtn> enableLookAndFeel;
    std::unique_ptr<CustomLookAndFeel_NoticationBtn> notificationLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KarvelAudioProcessorEditor)
};

namespace karvel
{
/** The default sans-serif typeface to use for a preferred language tag, or
    an empty string to leave the framework's choice alone. */
juce::String defaultTypefaceForLanguage (const juce::String& languageTag);
} // namespace karvel
