/*
 * Checks how the processor writes and reads its state chunk: an 8-byte header (a 32-bit tag and a
 * 32-bit text length) followed by UTF-8 XML text and a zero byte. The helpers in the anonymous
 * namespace build such chunks by hand, some with wrong tags, lengths or bytes, and read or set the
 * four parameters. Save tests pin the exact bytes. Restore tests feed chunks into a processor that
 * starts from known values, then compare the parameters and count the changes that HostSide
 * records. A restore must change only the parameters whose values differ, and a rejected chunk
 * must change none.
 */
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "support/HostSide.h"

#include <cstring>
#include <optional>
#include <string>

using karvel::testing::HostSide;

namespace
{
juce::MemoryBlock save (KarvelAudioProcessor& processor)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return chunk;
}

// The size is cast to int because setStateInformation takes an int size.
void restore (KarvelAudioProcessor& processor, const juce::MemoryBlock& chunk)
{
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

// A chunk as the state format lays it out: tag, length, text, zero byte.
juce::MemoryBlock chunkWithText (const juce::String& text, uint32_t tag = 0x21324356,
                                 std::optional<uint32_t> lengthField = std::nullopt)
{
    // The length field counts only the text bytes, not the trailing zero, so "abc" gives a 12-byte
    // chunk: 4 tag, 4 length, 3 text, 1 zero. Passing lengthField writes a length that need not
    // match the text, for the malformed-chunk cases.
    const auto utf8 = text.toStdString();
    juce::MemoryBlock chunk;
    // The false argument starts writing at the beginning of the block instead of appending to it.
    juce::MemoryOutputStream out (chunk, false);
    out.writeInt ((int) tag);
    out.writeInt ((int) lengthField.value_or ((uint32_t) utf8.size()));
    out.write (utf8.data(), utf8.size());
    out.writeByte (0);
    // Flushing trims the block to the bytes actually written before it is returned.
    out.flush();
    return chunk;
}

// The same with text that a juce::String cannot hold, such as a zero byte.
juce::MemoryBlock chunkWithBytes (const std::string& text)
{
    juce::MemoryBlock chunk;
    juce::MemoryOutputStream out (chunk, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return chunk;
}

// ASCII text as UTF-16, little-endian: a zero byte after every character.
std::string utf16le (const std::string& ascii)
{
    std::string text;
    for (const auto c : ascii)
        text += { c, '\0' };
    return text;
}

// The default tag matches the root element that a save writes, so only the attributes differ from
// a real chunk.
juce::MemoryBlock chunkWithAttributes (const juce::String& attributes, const juce::String& tag = "MYPLUGINSETTINGS")
{
    return chunkWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + " " + attributes + "/>");
}

struct Values
{
    bool enable;
    float amount, snap, output;
};

Values valuesOf (const KarvelAudioProcessor& processor)
{
    return { processor.enableParam->get(), processor.amountParam->get(), processor.snapParam->get(),
             processor.outputParam->get() };
}

// setValueNotifyingHost takes normalised values, so each field must lie in 0..1; enable is sent as
// 1 for true and 0 for false.
void setValues (KarvelAudioProcessor& processor, Values values)
{
    processor.enableParam->setValueNotifyingHost (values.enable ? 1.0f : 0.0f);
    processor.amountParam->setValueNotifyingHost (values.amount);
    processor.snapParam->setValueNotifyingHost (values.snap);
    processor.outputParam->setValueNotifyingHost (values.output);
}

// Parameters hold values on their 0.001 grid, which may sit an ulp away from the literal.
void expectValues (const KarvelAudioProcessor& processor, Values expected, const std::string& context)
{
    // EXPECT_FLOAT_EQ allows a difference of 4 ulps; the round-trip test uses EXPECT_EQ because it
    // compares against values already read back from a processor.
    const auto actual = valuesOf (processor);
    EXPECT_EQ (actual.enable, expected.enable) << context;
    EXPECT_FLOAT_EQ (actual.amount, expected.amount) << context;
    EXPECT_FLOAT_EQ (actual.snap, expected.snap) << context;
    EXPECT_FLOAT_EQ (actual.output, expected.output) << context;
}

} // namespace

TEST (StateSave, DefaultChunkByteForByte)
{
    KarvelAudioProcessor processor;
    const auto chunk = save (processor);
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MYPLUGINSETTINGS kvEnable=\"1\" "
                              "kvAmount=\"0.5\" kvSnap=\"0.6000000238418579\" kvOutput=\"0.5\"/>";
    // 129 text bytes plus the 8-byte header and the trailing zero give the 138 bytes below.
    ASSERT_EQ (text.getNumBytesAsUTF8(), 129u);
    ASSERT_EQ (chunk.getSize(), 138u);

    const auto* bytes = static_cast<const uint8_t*> (chunk.getData());
    // writeInt stores little-endian, so the first four bytes are the tag and the next four hold
    // the length 129 as 0x81 followed by three zero bytes.
    const uint8_t header[] = { 0x56, 0x43, 0x32, 0x21, 0x81, 0x00, 0x00, 0x00 };
    EXPECT_EQ (std::memcmp (bytes, header, sizeof (header)), 0);
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), 129), text);
    EXPECT_EQ (bytes[137], 0);
}

TEST (StateSave, EdgeValuesAreWrittenAsDecimalText)
{
    KarvelAudioProcessor processor;
    setValues (processor, { false, 0.0f, 1.0f, 0.25f });
    const auto chunk = save (processor);
    // Skipping 8 bytes drops the header, and the 9 subtracted from the size cover the header plus
    // the trailing zero.
    const auto text =
        juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()) + 8, (int) chunk.getSize() - 9);
    // Whole numbers keep a ".0" and the flag is written as 0 or 1.
    EXPECT_TRUE (text.contains ("<MYPLUGINSETTINGS kvEnable=\"0\" kvAmount=\"0.0\" kvSnap=\"1.0\" kvOutput=\"0.25\"/>"))
        << text;
    // All of the XML is on one line, which keeps the default chunk's exact bytes stable.
    EXPECT_FALSE (text.containsChar ('\n'));
}

// Values written as decimal text must read back as the very same floats, so equality is exact
// here.
TEST (StateRestore, RoundTripIntoAFreshInstanceIsExact)
{
    const Values cases[] = {
        { false, 0.123f, 0.999f, 0.001f },
        { true, 0.0f, 1.0f, 0.5f },
        { false, 0.777f, 0.333f, 0.667f },
    };
    for (const auto& values : cases)
    {
        KarvelAudioProcessor original;
        setValues (original, values);
        KarvelAudioProcessor restored;
        restore (restored, save (original));
        const auto saved = valuesOf (original);
        const auto reproduced = valuesOf (restored);
        EXPECT_EQ (reproduced.enable, saved.enable);
        EXPECT_EQ (reproduced.amount, saved.amount);
        EXPECT_EQ (reproduced.snap, saved.snap);
        EXPECT_EQ (reproduced.output, saved.output);
    }
}

// Enable was false, so setting it to 1 counts as one change; Amount already holds 0.3, and Snap
// and Output are absent, so they are left alone and announce nothing.
TEST (StateRestore, UnchangedValuesAnnounceNothing)
{
    KarvelAudioProcessor processor;
    setValues (processor, { false, 0.3f, 0.2f, 0.9f });
    const auto chunk = save (processor);

    HostSide host (processor);
    restore (processor, chunk);
    EXPECT_EQ (host.changes.size(), 0);

    restore (processor, chunkWithAttributes ("kvEnable=\"1\" kvAmount=\"0.3\""));
    EXPECT_EQ (host.changes.size(), 1); // Enable only: Amount already holds 0.3
}

TEST (StateRestore, AttributeTable)
{
    const Values start { true, 0.4f, 0.4f, 0.4f };
    struct Case
    {
        const char* attributes;
        Values expected;
    };
    // Every case starts from start, so each row shows the effect of one chunk. Enable is true for
    // any nonzero number and false for zero or for words such as "true" and "yes"; NaN leaves a
    // value unchanged; Amount is clamped to 0..1 and kept on its 0.001 grid (0.12345 becomes
    // 0.123); non-numeric text reads as 0. Unknown attributes are ignored, names are
    // case-sensitive and order does not matter.
    const Case cases[] = {
        { "kvEnable=\"0.0\"", { false, 0.4f, 0.4f, 0.4f } },
        { "kvEnable=\"2\"", { true, 0.4f, 0.4f, 0.4f } },
        { "kvEnable=\"true\"", { false, 0.4f, 0.4f, 0.4f } },
        { "kvEnable=\"yes\"", { false, 0.4f, 0.4f, 0.4f } },
        { "kvEnable=\"nan\"", { true, 0.4f, 0.4f, 0.4f } },
        { "kvEnable=\" -0.5e1\"", { true, 0.4f, 0.4f, 0.4f } },
        { "kvAmount=\"1.5\"", { true, 1.0f, 0.4f, 0.4f } },
        { "kvAmount=\"-3\"", { true, 0.0f, 0.4f, 0.4f } },
        { "kvAmount=\"0.12345\"", { true, 0.123f, 0.4f, 0.4f } },
        { "kvAmount=\"abc\"", { true, 0.0f, 0.4f, 0.4f } },
        { "kvAmount=\"inf\"", { true, 1.0f, 0.4f, 0.4f } },
        { "kvAmount=\"-INF\"", { true, 0.0f, 0.4f, 0.4f } },
        { "kvAmount=\"NaN\"", { true, 0.4f, 0.4f, 0.4f } },
        { "kvSnap=\"0.9\"", { true, 0.4f, 0.9f, 0.4f } },
        { "kvOutput=\"1e-1\" kvExtra=\"7\"", { true, 0.4f, 0.4f, 0.1f } },
        { "KVAMOUNT=\"0.9\" KvSnap=\"0.9\"", { true, 0.4f, 0.4f, 0.4f } },
        { "kvOutput=\"0.7\" kvEnable=\"0\" kvAmount=\"0.2\"", { false, 0.2f, 0.4f, 0.7f } },
        // Exponents too long for an int: found by the state fuzzer.
        { "kvAmount=\"1e9999999999999999999999999999999999999999\"", { true, 1.0f, 0.4f, 0.4f } },
        { "kvSnap=\"1e3000000000\"", { true, 0.4f, 1.0f, 0.4f } },
        // Leading zeros make an exponent no longer: 0.5, not 5e-999999999.
        { "kvOutput=\"5e-00000000000001\"", { true, 0.4f, 0.4f, 0.5f } },
    };
    // Each case uses a fresh processor so that no earlier restore leaks into it.
    for (const auto& c : cases)
    {
        KarvelAudioProcessor processor;
        setValues (processor, start);
        restore (processor, chunkWithAttributes (c.attributes));
        // The attribute text serves as the failure message, so a failing row names itself.
        expectValues (processor, c.expected, c.attributes);
    }
}

TEST (StateRestore, RootTagIgnoresCaseAndMalformedChunksChangeNothing)
{
    // Amount starts at 0.25, so a restore of 0.9 is always a change that HostSide records.
    const Values start { false, 0.25f, 0.75f, 0.125f };
    const auto validText = juce::String ("<MYPLUGINSETTINGS kvAmount=\"0.9\"/>");
    auto shortChunk = chunkWithAttributes ("kvAmount=\"0.9\"");
    // Only the 8-byte header is left: the length field still claims text that is no longer there.
    shortChunk.setSize (8);

    struct Case
    {
        const char* name;
        juce::MemoryBlock chunk;
        bool changesAmount;
    };
    // Each case either sets Amount to 0.9 or changes nothing. The root tag matches regardless of
    // case. A length beyond the bytes is cut to the bytes that are there. A wrong tag, a zero or
    // negative length, or an empty chunk is rejected, and so is text that is not XML. A different
    // root tag, a declared document type, a duplicate attribute, or attributes with no space
    // between them are rejected too. Character references are decoded, and the text is read as
    // UTF-8 whatever the declaration says.
    const Case cases[] = {
        { "lower-case root tag", chunkWithAttributes ("kvAmount=\"0.9\"", "mypluginsettings"), true },
        { "length field beyond the bytes is cut", chunkWithText (validText, 0x21324356, 5000), true },
        { "eight bytes", shortChunk, false },
        { "another tag", chunkWithText (validText, 0x21324357), false },
        { "length field zero", chunkWithText (validText, 0x21324356, 0), false },
        { "negative length field", chunkWithText (validText, 0x21324356, 0x80000001u), false },
        { "text that is not XML", chunkWithText ("kvAmount=0.9 this is not xml"), false },
        { "another root tag", chunkWithAttributes ("kvAmount=\"0.9\"", "OTHERSETTINGS"), false },
        { "empty chunk", juce::MemoryBlock(), false },
        { "references in a value are decoded", chunkWithAttributes ("kvAmount=\"&#48;.&#x39;\""), true },
        { "the text is UTF-8 whatever it declares",
          chunkWithText ("<?xml version=\"1.0\" encoding=\"UTF-16\"?><MYPLUGINSETTINGS kvAmount=\"0.9\"/>"), true },
        { "UTF-16 text", chunkWithBytes (utf16le ("<MYPLUGINSETTINGS kvAmount=\"0.9\"/>")), false },
        { "a zero byte inside the start tag",
          chunkWithBytes (std::string ("<MYPLUGINSETTINGS kvAmount=\"0.9\"") + '\0' + "/>"), false },
        { "a document type", chunkWithText ("<!DOCTYPE MYPLUGINSETTINGS><MYPLUGINSETTINGS kvAmount=\"0.9\"/>"), false },
        { "an entity from a document type",
          chunkWithText ("<!DOCTYPE MYPLUGINSETTINGS [<!ENTITY v \"0.9\">]><MYPLUGINSETTINGS kvAmount=\"&v;\"/>"),
          false },
        { "a duplicate attribute", chunkWithAttributes ("kvAmount=\"0.9\" kvAmount=\"0.9\""), false },
        { "attributes without space between them", chunkWithAttributes ("kvSnap=\"0.1\"kvAmount=\"0.9\""), false },
        // The start tag is all a restore reads: what follows is not checked.
        { "an element left open", chunkWithText ("<MYPLUGINSETTINGS kvAmount=\"0.9\">"), true },
        { "a child element's attributes are not read",
          chunkWithText ("<MYPLUGINSETTINGS kvAmount=\"0.9\"><MYPLUGINSETTINGS kvAmount=\"0.1\"/></MYPLUGINSETTINGS>"),
          true },
        { "a second root element",
          chunkWithText ("<MYPLUGINSETTINGS kvAmount=\"0.9\"/><MYPLUGINSETTINGS kvAmount=\"0.1\"/>"), true },
        // Found by the state fuzzer: inputs that made the framework's parser
        // read past the text, or loop forever on an instruction inside the element.
        { "text that is not UTF-8", juce::MemoryBlock ("VC2!~\0> <I n=\"\xfe", 15), false },
        { "character reference cut off after the start tag", chunkWithText ("<MYPLUGINSETTINGS kvAmount=\"0.9\">&#x"),
          true },
        { "instruction before text in the element",
          chunkWithText ("<MYPLUGINSETTINGS kvAmount=\"0.9\"><?p?>t</MYPLUGINSETTINGS>"), true },
    };
    // HostSide must see exactly one change when Amount moves from 0.25 to 0.9, and none for a
    // rejected chunk.
    for (const auto& c : cases)
    {
        KarvelAudioProcessor processor;
        setValues (processor, start);
        HostSide host (processor);
        restore (processor, c.chunk);
        auto expected = start;
        if (c.changesAmount)
            expected.amount = 0.9f;
        expectValues (processor, expected, c.name);
        EXPECT_EQ (host.changes.size(), c.changesAmount ? 1 : 0) << c.name;
    }

    KarvelAudioProcessor processor;
    // A null pointer with size zero must leave the defaults, the same values the default chunk
    // holds.
    processor.setStateInformation (nullptr, 0);
    expectValues (processor, { true, 0.5f, 0.6f, 0.5f }, "null data");
}
