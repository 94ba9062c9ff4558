#include "plugin/StateChunk.h"

#include <expat.h>

#include <algorithm>
#include <memory>

namespace karvel
{
namespace
{
// What the parse has found so far; the parser stops once it is settled.
struct RootSearch
{
    XML_Parser parser;
    std::optional<StateElement> root;
};

// The root element's start tag holds all that restoring needs, so whatever
// follows it is neither read nor checked.
void XMLCALL takeRootAndStop (void* userData, const XML_Char* name, const XML_Char** attributes)
{
    auto& search = *static_cast<RootSearch*> (userData);
    XML_StopParser (search.parser, XML_FALSE);
    try
    {
        StateElement element { juce::String::fromUTF8 (name), {} };
        for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
            element.attributes.emplace_back (juce::String::fromUTF8 (attribute[0]),
                                             juce::String::fromUTF8 (attribute[1]));
        search.root = std::move (element);
    }
    catch (...) // an exception must not unwind through expat's C frames
    {}
}

// A saved state has no document type, and one could declare entities.
void XMLCALL refuseDocumentType (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    XML_StopParser (static_cast<RootSearch*> (userData)->parser, XML_FALSE);
}
} // namespace

// The framework's binary XML layout: tag, length, text. The text ends at the
// length field, the end of the bytes or a zero byte, whichever comes first, as
// the framework reads it; cutting at the zero byte also keeps expat from taking
// text with zero bytes between the characters for UTF-16. The text is read as
// UTF-8 whatever its declaration says.
std::optional<StateElement> readStateChunk (const void* data, int sizeInBytes)
{
    constexpr uint32_t chunkTag = 0x21324356; // "VC2!"
    if (data == nullptr || sizeInBytes < 9 || juce::ByteOrder::littleEndianInt (data) != chunkTag)
        return {};

    const auto lengthField = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (lengthField <= 0)
        return {};

    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> parser (
        XML_ParserCreate ("UTF-8"), &XML_ParserFree);
    if (parser == nullptr)
        return {};

    RootSearch search { parser.get(), {} };
    XML_SetUserData (parser.get(), &search);
    XML_SetStartElementHandler (parser.get(), takeRootAndStop);
    XML_SetStartDoctypeDeclHandler (parser.get(), refuseDocumentType);
    const auto* text = static_cast<const char*> (data) + 8;
    const auto* textEnd = std::find (text, text + juce::jmin (lengthField, sizeInBytes - 8), '\0');
    XML_Parse (parser.get(), text, (int) (textEnd - text), XML_TRUE);
    return std::move (search.root);
}

// A restored attribute's number, read by the framework's reader. That reader
// sums exponent digits in an int, which overflows from the tenth significant
// digit on (undefined behaviour; in practice a wrapped exponent, so "1e3000000000"
// would read as 0). An exponent past nine nines gives infinity or zero all the
// same, so a longer one is cut to 999999999 before the text is read.
double readStateNumber (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '+' || *p == '-')
        ++p;

    bool hasDigits = false, hasPoint = false;
    for (;; ++p)
    {
        if (p.isDigit())
            hasDigits = true;
        else if (*p == '.' && ! hasPoint)
            hasPoint = true;
        else
            break;
    }
    if (! hasDigits || (*p != 'e' && *p != 'E'))
        return text.getDoubleValue();

    auto exponentDigits = p + 1;
    if (*exponentDigits == '+' || *exponentDigits == '-')
        ++exponentDigits;
    while (*exponentDigits == '0')
        ++exponentDigits;

    constexpr int longestSafeExponent = 9;
    auto end = exponentDigits;
    int count = 0;
    while (end.isDigit() && count <= longestSafeExponent)
    {
        ++end;
        ++count;
    }
    if (count <= longestSafeExponent)
        return text.getDoubleValue();

    return (juce::String (text.getCharPointer(), exponentDigits) + "999999999").getDoubleValue();
}
} // namespace karvel
