// The built LV2 bundle as JUCE's LV2 hosting sees it: the parameters a host
// lists, the state it saves with a session, and the window; and its entry
// point as a host written in C walks it.

#include "Display.h"
#include "MessagePump.h"
#include "PluginHost.h"

#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const juce::File lv2Bundle { KARVEL_LV2_BUNDLE_PATH };

std::unique_ptr<juce::AudioPluginInstance> loadKarvelLv2()
{
    juce::String error;
    auto plugin = karvel::host::loadLv2 (lv2Bundle, 48000.0, 512, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

juce::AudioProcessorParameter& parameterOf (juce::AudioProcessor& processor, const juce::String& name)
{
    if (auto* found = karvel::host::findParameter (processor, name))
        return *found;
    throw std::runtime_error ("the LV2 host sees no parameter named " + name.toStdString());
}

class HostedKarvelLv2Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = loadKarvelLv2();
        ASSERT_NE (plugin, nullptr);
    }

    juce::AudioProcessorParameter& parameter (const juce::String& name) const { return parameterOf (*plugin, name); }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (HostedKarvelLv2Test, IsListedAsAKestraAudioCompressor)
{
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.name, "Karvel");
    EXPECT_EQ (description.manufacturerName, "KESTRA-AUDIO");
    EXPECT_EQ (description.category, "Compressor Plugin");
    EXPECT_FALSE (description.isInstrument);
}

// An LV2 host orders the parameters as it likes (JUCE's by URI) and adds the
// plug-in's enabled port as its bypass; LV2 carries no value texts.
TEST_F (HostedKarvelLv2Test, ListsTheFourParametersBesideTheHostBypass)
{
    struct Expected
    {
        const char* name;
        const char* id;
        float defaultValue;
    };
    const Expected expected[] = {
        { "Enable", "kvEnable", 1.0f },
        { "Amount", "kvAmount", 0.5f },
        { "Snap", "kvSnap", 0.6f },
        { "Output", "kvOutput", 0.5f },
    };

    juce::StringArray names;
    for (const auto* hosted : plugin->getParameters())
        names.add (hosted->getName (1024));
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "Amount", "Bypass", "Enable", "Output", "Snap" }));
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getBypassParameter()->getName (1024), "Bypass");

    for (const auto& [name, id, defaultValue] : expected)
    {
        auto& hosted = parameter (name);
        EXPECT_TRUE (karvel::host::parameterId (hosted).endsWith (juce::String (":") + id))
            << karvel::host::parameterId (hosted);
        EXPECT_NEAR (hosted.getDefaultValue(), defaultValue, 1.0e-6f) << name;
        EXPECT_NEAR (hosted.getValue(), defaultValue, 1.0e-6f) << name;
    }
    EXPECT_TRUE (parameter ("Enable").isBoolean());
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}

// The host hands parameter changes to the plug-in, and hears the plug-in's
// own, with the audio blocks.
void runBlocks (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
        karvel::testing::pumpMessagesFor (10);
    }
}

TEST_F (HostedKarvelLv2Test, SavedStateRestoresIntoAFreshInstance)
{
    plugin->prepareToPlay (48000.0, 512);
    parameter ("Enable").setValueNotifyingHost (0.0f);
    parameter ("Amount").setValueNotifyingHost (0.25f);
    parameter ("Output").setValueNotifyingHost (0.8f);
    runBlocks (*plugin);

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    ASSERT_FALSE (hostState.isEmpty());

    const auto restored = loadKarvelLv2();
    ASSERT_NE (restored, nullptr);
    restored->prepareToPlay (48000.0, 512);
    restored->setStateInformation (hostState.getData(), (int) hostState.getSize());
    runBlocks (*restored);

    const std::pair<const char*, float> expectedValues[] = {
        { "Enable", 0.0f },
        { "Amount", 0.25f },
        { "Snap", 0.6f },
        { "Output", 0.8f },
    };
    for (const auto& [name, value] : expectedValues)
        EXPECT_NEAR (parameterOf (*restored, name).getValue(), value, 1.0e-6f) << name;
}

TEST_F (HostedKarvelLv2Test, OpensItsWindowAtTheFixedSize)
{
    KARVEL_SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (plugin->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    EXPECT_TRUE (karvel::testing::pumpMessagesUntil (
        [&] { return editor->getWidth() == 600 && editor->getHeight() == 512; }, 5000))
        << editor->getWidth() << " x " << editor->getHeight();
    EXPECT_NE (editor->getPeer(), nullptr);

    editor->setVisible (false);
    editor->removeFromDesktop();
    editor.reset();
    karvel::testing::pumpMessagesFor (50);
}

// A host asks for descriptors from index 0 on until it is answered null. Ours
// stands in front of JUCE's for the state interface alone: every other
// extension a host asks for is JUCE's answer.
TEST (Lv2EntryPoint, OneDescriptorTheGuardedStateAndJucesOtherExtensions)
{
    const auto binary = lv2Bundle.getChildFile ("libKarvel.so").getFullPathName();
    void* library = dlopen (binary.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    const auto juceEntry = dlsym (library, "karvelJuceLv2Descriptor");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (juceEntry, nullptr) << "JUCE's own entry point must stay inside the binary";

    const auto* descriptor = entry (0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->URI, KARVEL_LV2_URI);
    for (const uint32_t index : { 1u, 2u, 0xffffffffu })
        EXPECT_EQ (entry (index), nullptr) << index;
    EXPECT_EQ (entry (0), descriptor);

    const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
    ASSERT_NE (state, nullptr);
    EXPECT_NE (state->save, nullptr);
    EXPECT_NE (state->restore, nullptr);
    // JUCE's recall of the Turtle it wrote, which its client asks for by this URI.
    EXPECT_NE (descriptor->extension_data ("https://lv2-extensions.juce.com/turtle_recall"), nullptr);
    EXPECT_EQ (descriptor->extension_data ("urn:karvel:test:no-such-extension"), nullptr);
    dlclose (library);
}
} // namespace
