#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// Reading a saved state chunk back. The bytes come from the host's project
// files, so nothing here trusts them: the text goes to expat, not to the
// framework's XML parser, which reads past the end of some texts and loops
// forever on others.
namespace karvel
{
// The saved state's root element as restoring needs it: its tag and its
// attributes in document order, values with their references decoded.
struct StateElement
{
    juce::String tag;
    std::vector<std::pair<juce::String, juce::String>> attributes;

    // The first attribute of exactly that name, as the framework's lookup has it.
    const juce::String* find (const juce::String& name) const
    {
        for (const auto& [attributeName, value] : attributes)
            if (attributeName == name)
                return &value;
        return nullptr;
    }
};

/** The chunk's root element, or nothing when the chunk is malformed. The
    chunk is the framework's binary XML layout: a tag, a length and the text. */
std::optional<StateElement> readStateChunk (const void* data, int sizeInBytes);

/** An attribute's number, read as the framework reads one, but safe for
    exponents of any length. */
double readStateNumber (const juce::String& text);
} // namespace karvel
