// libFuzzer target: any bytes a host might hand back as a saved state.
// Each input is restored into a new processor; afterwards the parameters must
// hold legal values, and the state saved from them must come back unchanged
// through a second new processor, byte for byte. A broken rule aborts with a
// message, which libFuzzer reports as a crash and keeps as an artifact.

#include "plugin/PluginProcessor.h"

#include "FuzzFailure.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
constexpr const char* invariantsOf = "state";

juce::MemoryBlock save (KarvelAudioProcessor& processor)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return chunk;
}

juce::String textOf (const juce::MemoryBlock& chunk)
{
    return chunk.getSize() > 9
               ? juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8, (int) chunk.getSize() - 9)
               : juce::String();
}

// What the Enable parameter stores: the normalised value it was last given.
float enableValue (const KarvelAudioProcessor& processor)
{
    return static_cast<const juce::AudioProcessorParameter&> (*processor.enableParam).getValue();
}

// Enable holds exactly what a restore gives it, 0 or 1 (its default is 1);
// the float parameters hold values from their own 0.001 grid within 0..1.
void checkLegal (const KarvelAudioProcessor& processor, const char* when)
{
    const auto enable = enableValue (processor);
    if (! (juce::exactlyEqual (enable, 0.0f) || juce::exactlyEqual (enable, 1.0f)))
        karvel::fuzz::failInvariant (invariantsOf, "%s: Enable holds %.9g, not 0 or 1", when, (double) enable);

    for (const auto* parameter : { processor.amountParam, processor.snapParam, processor.outputParam })
    {
        const auto value = parameter->get();
        const auto name = parameter->getName (32);
        if (! (value >= 0.0f && value <= 1.0f))
            karvel::fuzz::failInvariant (invariantsOf, "%s: %s holds %.9g, outside 0..1", when, name.toRawUTF8(),
                                         (double) value);

        const auto thousandths = (double) value * 1000.0;
        if (std::abs (thousandths - std::round (thousandths)) > 1e-3)
            karvel::fuzz::failInvariant (invariantsOf, "%s: %s holds %.9g, off the 0.001 grid", when, name.toRawUTF8(),
                                         (double) value);

        if (! juce::exactlyEqual (parameter->range.snapToLegalValue (value), value))
            karvel::fuzz::failInvariant (invariantsOf, "%s: %s holds %.9g, which its own range snaps to %.9g", when,
                                         name.toRawUTF8(), (double) value,
                                         (double) parameter->range.snapToLegalValue (value));
    }
}

// Tag, length field equal to the size less nine, zero byte at the end.
void checkLayout (const juce::MemoryBlock& chunk)
{
    const auto size = chunk.getSize();
    const auto* bytes = static_cast<const uint8_t*> (chunk.getData());
    if (size < 10)
        karvel::fuzz::failInvariant (invariantsOf, "saved chunk has only %zu bytes", size);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356u)
        karvel::fuzz::failInvariant (invariantsOf, "saved chunk does not start with the state tag");
    if (juce::ByteOrder::littleEndianInt (bytes + 4) != (uint32_t) (size - 9))
        karvel::fuzz::failInvariant (invariantsOf, "saved chunk's length field %u does not match its %zu bytes",
                                     (unsigned) juce::ByteOrder::littleEndianInt (bytes + 4), size);
    if (bytes[size - 1] != 0)
        karvel::fuzz::failInvariant (invariantsOf, "saved chunk does not end with a zero byte");
}

void checkSameValues (const KarvelAudioProcessor& a, const KarvelAudioProcessor& b, const juce::MemoryBlock& chunk)
{
    const bool same = juce::exactlyEqual (enableValue (a), enableValue (b))
                      && juce::exactlyEqual (a.amountParam->get(), b.amountParam->get())
                      && juce::exactlyEqual (a.snapParam->get(), b.snapParam->get())
                      && juce::exactlyEqual (a.outputParam->get(), b.outputParam->get());
    if (! same)
        karvel::fuzz::failInvariant (
            invariantsOf,
            "restoring the saved chunk into a new processor gives other values\n"
            "  saved    %g %.9g %.9g %.9g\n  restored %g %.9g %.9g %.9g\n  chunk text: %s",
            (double) enableValue (a), (double) a.amountParam->get(), (double) a.snapParam->get(),
            (double) a.outputParam->get(), (double) enableValue (b), (double) b.amountParam->get(),
            (double) b.snapParam->get(), (double) b.outputParam->get(), textOf (chunk).toRawUTF8());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    KarvelAudioProcessor processor;
    processor.setStateInformation (data, (int) size);
    checkLegal (processor, "after restoring the input");

    const auto saved = save (processor);
    checkLayout (saved);

    KarvelAudioProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    checkLegal (fresh, "after restoring the saved chunk");
    checkSameValues (processor, fresh, saved);

    const auto savedAgain = save (fresh);
    if (savedAgain != saved)
        karvel::fuzz::failInvariant (invariantsOf,
                                     "saving the restored processor gives other bytes\n  first:  %s\n  second: %s",
                                     textOf (saved).toRawUTF8(), textOf (savedAgain).toRawUTF8());
    return 0;
}
