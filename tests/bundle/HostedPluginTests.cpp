// The built bundle as JUCE's VST3 hosting sees it: the parameters a host
// lists and the state it stores in its projects.

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Path of the built VST3 bundle, fixed at build time by the macro.
const juce::File bundle { KARVEL_BUNDLE_PATH };

// Loads a fresh instance at 48 kHz with 512-sample blocks. A failure is recorded as nonfatal, with
// the loader's message, and null is returned, so callers must assert on the result.
std::unique_ptr<juce::AudioPluginInstance> loadKarvel()
{
    juce::String error;
    auto plugin = karvel::host::loadVst3 (bundle, 48000.0, 512, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// JUCE's VST3 hosting keeps the component's state as base64 text inside an
// XML document of its own.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    // Stays empty when the host state is not XML or has no IComponent element; findBank then
    // reports that there is no bank.
    juce::MemoryBlock componentState;
    if (const auto document = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = document->getChildByName ("IComponent"))
            componentState.fromBase64Encoding (component->getAllSubText());
    return componentState;
}

struct Vst2Bank
{
    juce::uint32 formatVersion;
    juce::uint32 pluginCode;
    juce::uint32 pluginVersion;
    std::string chunk;
};

// The VST2-compatible bank, big-endian: "FBCh", format version, plug-in code,
// plug-in version, program count, current program, 124 reserved bytes, then
// the chunk's size and the chunk.
std::optional<Vst2Bank> findBank (const juce::MemoryBlock& componentState)
{
    // Copies the bytes into a string so find can locate the marker anywhere in the component
    // state, not only at its start.
    const std::string bytes (static_cast<const char*> (componentState.getData()), componentState.getSize());
    const auto start = bytes.find ("FBCh");
    // Offset of the chunk-size field from the marker: 4 marker bytes, five 4-byte fields and 124
    // reserved bytes, which is 148.
    constexpr size_t chunkSizeOffset = 4 + 5 * 4 + 124;
    // The marker and the whole header through the size field (152 bytes from start) must be
    // present. Shorter input gives no bank rather than a read past the end.
    if (start == std::string::npos || bytes.size() < start + chunkSizeOffset + 4)
        return std::nullopt;

    // Reads the big-endian 32-bit field at offset bytes from the marker: 4 is the format version,
    // 8 the plug-in code and 12 the plug-in version.
    const auto field = [&] (size_t offset) { return juce::ByteOrder::bigEndianInt (bytes.data() + start + offset); };
    const auto chunkStart = start + chunkSizeOffset + 4;
    // substr clamps to the bytes available, so a size field larger than what follows gives a
    // shorter chunk, which xmlTextOf rejects if its own length no longer fits.
    return Vst2Bank { field (4), field (8), field (12), bytes.substr (chunkStart, field (chunkSizeOffset)) };
}

// The processor's chunk: "VC2!", the XML text's length (little-endian), the text, a zero byte.
std::optional<std::string> xmlTextOf (const std::string& chunk)
{
    // Rejects anything shorter than the 8-byte header or not tagged VC2!.
    if (chunk.size() < 8 || chunk.compare (0, 4, "VC2!") != 0)
        return std::nullopt;
    const auto length = juce::ByteOrder::littleEndianInt (chunk.data() + 4);
    // The size check runs first, so the index is in range when the terminator is read. For
    // example, a length of 5 needs at least 14 bytes, with byte 13 zero.
    if (chunk.size() < 8 + size_t { length } + 1 || chunk[8 + length] != '\0')
        return std::nullopt;
    return chunk.substr (8, length);
}

// Throws rather than returning null, so a missing name fails at the lookup instead of leading to a
// null dereference.
juce::AudioProcessorParameter& parameterOf (juce::AudioProcessor& processor, const juce::String& name)
{
    if (auto* found = karvel::host::findParameter (processor, name))
        return *found;
    throw std::runtime_error ("the host sees no parameter named " + name.toStdString());
}

class HostedKarvelTest : public ::testing::Test
{
protected:
    // The ASSERT in SetUp keeps the test body from running with a null plugin.
    void SetUp() override
    {
        plugin = loadKarvel();
        ASSERT_NE (plugin, nullptr);
    }

    juce::AudioProcessorParameter& parameter (const juce::String& name) const { return parameterOf (*plugin, name); }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (HostedKarvelTest, ListsThePluginParametersThenTheWrapperBypass)
{
    std::vector<std::string> names;
    for (const auto* hosted : plugin->getParameters())
        names.push_back (hosted->getName (1024).toStdString());

    // The processor's four parameters in their own order, then the wrapper's bypass appended last.
    EXPECT_EQ (names, (std::vector<std::string> { "Enable", "Amount", "Snap", "Output", "Bypass" }));
    // The reported bypass must be the very same object as the parameter named Bypass, not merely
    // one with an equal value.
    EXPECT_EQ (plugin->getBypassParameter(), &parameter ("Bypass"));
}

TEST_F (HostedKarvelTest, ShowsTheDefaultValueTexts)
{
    const std::pair<const char*, const char*> defaultTexts[] = {
        { "Enable", "On" }, { "Amount", "0.50" }, { "Snap", "0.60" }, { "Output", "0.50" }, { "Bypass", "Off" },
    };

    for (const auto& [name, text] : defaultTexts)
        EXPECT_EQ (parameter (name).getCurrentValueAsText(), text) << name;
}

TEST_F (HostedKarvelTest, StoresThePluginChunkInsideTheVst2Bank)
{
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);

    // Digs through the host's XML and base64 down to the VST2-style bank inside the component's
    // stored data.
    const auto bank = findBank (componentStateOf (hostState));
    ASSERT_TRUE (bank.has_value()) << "no FBCh bank in the component state";
    EXPECT_EQ (bank->formatVersion, 2u);
    // The plug-in code is compared as four characters read big-endian into one integer.
    EXPECT_EQ (bank->pluginCode, juce::ByteOrder::bigEndianInt ("Kvej"));
    EXPECT_EQ (bank->pluginVersion, 0x00010000u);

    const auto xml = xmlTextOf (bank->chunk);
    ASSERT_TRUE (xml.has_value()) << "the bank's chunk does not start with the processor's VC2! chunk";
    // kvSnap shows the double value of the float 0.6, which float cannot hold exactly; the other
    // values are exact in float. The two literals join into the XML declaration, a space, then the
    // element.
    EXPECT_EQ (*xml, R"(<?xml version="1.0" encoding="UTF-8"?> )"
                     R"(<MYPLUGINSETTINGS kvEnable="1" kvAmount="0.5" kvSnap="0.6000000238418579" kvOutput="0.5"/>)");
}

TEST_F (HostedKarvelTest, SavedStateRestoresIntoAFreshInstance)
{
    // Moved away from defaults, so a restore can be told apart from a fresh instance; Snap and
    // Output stay at their defaults to check that untouched values survive too.
    parameter ("Amount").setValueNotifyingHost (0.25f);
    parameter ("Enable").setValueNotifyingHost (0.0f);
    // Bypass on, so that a restore that drops the wrapper's own data shows.
    parameter ("Bypass").setValueNotifyingHost (1.0f);

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);

    const auto restored = loadKarvel();
    ASSERT_NE (restored, nullptr);
    // The fresh instance receives nothing but the saved bytes.
    restored->setStateInformation (hostState.getData(), (int) hostState.getSize());

    const std::pair<const char*, float> expectedValues[] = {
        { "Enable", 0.0f }, { "Amount", 0.25f }, { "Snap", 0.6f }, { "Output", 0.5f }, { "Bypass", 1.0f },
    };

    for (const auto& [name, value] : expectedValues)
        EXPECT_NEAR (parameterOf (*restored, name).getValue(), value, 1.0e-6f) << name;
}
} // namespace
