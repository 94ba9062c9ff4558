#include "StateChunk.h"

#include <string>
#include <string_view>

namespace karvel
{
namespace
{

// Strict UTF-8. The framework's check only compares a sequence's value with
// the code point ranges, so it lets through a lead byte followed by bytes that
// are not continuation bytes, while the framework's string code steps over as
// many bytes as the lead byte announces, past the end of the text if need be.
bool isStrictUtf8 (const char* text, int size)
{
    if (! juce::CharPointer_UTF8::isValidString (text, size))
        return false;

    for (int i = 0; i < size && text[i] != 0; ++i)
    {
        const auto lead = (uint8_t) text[i];
        auto continuations = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : 0;
        while (continuations-- > 0)
            if (((uint8_t) text[++i] & 0xc0) != 0x80)
                return false;
    }
    return true;
}


// Reads a state text as an XML document: white space, comments, processing
// instructions (the XML declaration among them) and a document type before the
// root element; the root element with its attributes; its content (elements
// with matching end tags, text, comments, instructions, CDATA) checked and
// skipped. Whatever follows the root element is ignored. The framework's own
// parser is not used on these untrusted bytes: it reads past the end of some
// texts and loops forever on others. This reader walks the text once, without
// recursion, and gives up at the first malformed construct.
class StateTextReader
{
public:
    explicit StateTextReader (std::string_view textToRead) : text (textToRead) {}

    std::optional<StateElement> readRootElement()
    {
        if (! skipMisc())
            return {};
        if (startsWith ("<!DOCTYPE") && ! (skipDoctype() && skipMisc()))
            return {};
        if (! consume ("<"))
            return {};

        const auto name = readName();
        if (name.empty())
            return {};

        StateElement element { fromUtf8 (name), {} };
        if (! readAttributes (&element.attributes))
            return {};
        if (consume ("/>"))
            return element;
        if (! consume (">") || ! skipContent (name))
            return {};
        return element;
    }

private:
    using Attributes = std::vector<std::pair<juce::String, juce::String>>;

    static bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool isNameChar (char c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == '.' || c == ':'
               || (uint8_t) c >= 0x80;
    }

    static juce::String fromUtf8 (std::string_view bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); }

    bool startsWith (std::string_view prefix) const { return text.substr (pos, prefix.size()) == prefix; }

    bool consume (std::string_view prefix)
    {
        if (! startsWith (prefix))
            return false;
        pos += prefix.size();
        return true;
    }

    bool skipPast (std::string_view terminator)
    {
        const auto found = text.find (terminator, pos);
        if (found == std::string_view::npos)
            return false;
        pos = found + terminator.size();
        return true;
    }

    void skipSpace()
    {
        while (pos < text.size() && isSpace (text[pos]))
            ++pos;
    }

    std::string_view readName()
    {
        const auto start = pos;
        while (pos < text.size() && isNameChar (text[pos]))
            ++pos;
        return text.substr (start, pos - start);
    }

    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            if (consume ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (consume ("<?"))
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    // The document type with its internal subset, whose entities are not used.
    bool skipDoctype()
    {
        for (int depth = 0; pos < text.size(); ++pos)
        {
            if (text[pos] == '<')
                ++depth;
            else if (text[pos] == '>' && --depth == 0)
            {
                ++pos;
                return true;
            }
        }
        return false;
    }

    // Up to the end of a start tag; the values go to `out` when there is one.
    bool readAttributes (Attributes* out)
    {
        for (;;)
        {
            skipSpace();
            if (startsWith ("/>") || startsWith (">"))
                return true;

            const auto name = readName();
            if (name.empty())
                return false;
            skipSpace();
            if (! consume ("="))
                return false;
            skipSpace();

            std::string value;
            if (! readQuotedValue (value))
                return false;
            if (out != nullptr)
                out->emplace_back (fromUtf8 (name), fromUtf8 (value));
        }
    }

    bool readQuotedValue (std::string& value)
    {
        if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
            return false;

        const auto quote = text[pos++];
        while (pos < text.size())
        {
            const auto c = text[pos];
            if (c == quote)
            {
                ++pos;
                return true;
            }
            if (c == '<')
                return false;
            if (c == '&')
            {
                if (! readReference (value))
                    return false;
            }
            else
            {
                value += c;
                ++pos;
            }
        }
        return false;
    }

    // One of the five predefined entities or a character reference.
    bool readReference (std::string& value)
    {
        const auto semicolon = text.substr (pos, 16).find (';');
        if (semicolon == std::string_view::npos)
            return false;

        const auto name = text.substr (pos + 1, semicolon - 1);
        pos += semicolon + 1;

        constexpr std::pair<std::string_view, char> predefined[] = {
            { "amp", '&' }, { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' }
        };
        for (const auto& [entity, character] : predefined)
        {
            if (name == entity)
            {
                value += character;
                return true;
            }
        }

        if (name.size() < 2 || name[0] != '#')
            return false;

        const bool hex = name[1] == 'x' || name[1] == 'X';
        const auto digits = name.substr (hex ? 2 : 1);
        if (digits.empty())
            return false;

        uint32_t code = 0;
        for (const auto digit : digits)
        {
            const auto digitValue = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (uint8_t) digit)
                                        : (digit >= '0' && digit <= '9' ? digit - '0' : -1);
            if (digitValue < 0)
                return false;
            code = code * (hex ? 16u : 10u) + (uint32_t) digitValue;
            if (code > 0x10ffff)
                return false;
        }
        if (code == 0 || (code >= 0xd800 && code <= 0xdfff))
            return false;

        char encoded[4] = {};
        juce::CharPointer_UTF8 (encoded).write ((juce::juce_wchar) code);
        value.append (encoded, juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar) code));
        return true;
    }

    bool skipContent (std::string_view rootName)
    {
        std::vector<std::string_view> open { rootName };
        while (! open.empty())
        {
            const auto next = text.find ('<', pos);
            if (next == std::string_view::npos)
                return false;
            pos = next;

            if (consume ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (consume ("<![CDATA["))
            {
                if (! skipPast ("]]>"))
                    return false;
            }
            else if (consume ("<?"))
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else if (consume ("</"))
            {
                const auto name = readName();
                skipSpace();
                if (name != open.back() || ! consume (">"))
                    return false;
                open.pop_back();
            }
            else
            {
                ++pos;
                const auto name = readName();
                if (name.empty() || ! readAttributes (nullptr))
                    return false;
                if (consume (">"))
                    open.push_back (name);
                else if (! consume ("/>"))
                    return false;
            }
        }
        return true;
    }

    std::string_view text;
    size_t pos = 0;
};
} // namespace

// The state chunk's root element: the framework's binary XML layout, read
// as its own reader reads it (the text ends at the length field, the end of
// the bytes or a zero byte, whichever comes first), but parsed by the reader
// above. Text that is not valid UTF-8 is not XML either.
std::optional<StateElement> readStateChunk (const void* data, int sizeInBytes)
{
    constexpr uint32_t chunkTag = 0x21324356; // "VC2!"
    if (data == nullptr || sizeInBytes < 9 || juce::ByteOrder::littleEndianInt (data) != chunkTag)
        return {};

    const auto lengthField = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (lengthField <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto* textEnd = std::find (text, text + juce::jmin (lengthField, sizeInBytes - 8), '\0');
    const auto textSize = (int) (textEnd - text);
    if (! isStrictUtf8 (text, textSize))
        return {};

    return StateTextReader ({ text, (size_t) textSize }).readRootElement();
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
