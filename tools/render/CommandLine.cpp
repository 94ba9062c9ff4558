/*
 * Turns the render tool's arguments into Options. parseCommandLine starts from defaults and takes
 * --info as a flag. Every other known option takes the following argument as its value, and
 * --block, --scale and --set go to validating helpers. The result is then checked against the
 * chosen mode: --info, --snapshot, or a render that needs --in and --out. The first problem ends
 * parsing with a one-line reason, and relative paths resolve against the working directory.
 */
#include "CommandLine.h"

namespace karvel::render
{
namespace
{
// The largest block accepted is 65536 frames.
constexpr int maximumBlockSize = 1 << 16;

juce::File fileArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Fills blockSizes from scratch, so a later --block replaces an earlier list rather than extending
// it.
juce::Result parseBlockSizes (const juce::String& text, std::vector<int>& blockSizes)
{
    // One length, or a comma-separated list that the render cycles through, as
    // a host that cuts its blocks at loop points and automation events.
    blockSizes.clear();
    for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
    {
        const auto trimmed = item.trim();
        // The six-digit limit keeps getIntValue in range before the bounds check. "1000000" fails
        // here, "100000" fails below for being above 65536, and "0" fails for being below 1.
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 6)
            return juce::Result::fail ("--block needs whole numbers of frames, one or a comma-separated list, got '"
                                       + text + "'");

        const auto blockSize = trimmed.getIntValue();
        if (blockSize < 1 || blockSize > maximumBlockSize)
            return juce::Result::fail ("--block lengths must be between 1 and " + juce::String (maximumBlockSize)
                                       + ", got " + trimmed);
        blockSizes.push_back (blockSize);
    }
    return juce::Result::ok();
}

juce::Result parseScale (const juce::String& text, std::optional<float>& scale)
{
    const auto trimmed = text.trim();
    const auto value = trimmed.getFloatValue();
    // Only digits and a point are allowed, so no sign or exponent gets through. The negated range
    // test also fails on NaN. "2.5" passes, while "0.5" and "5" fail.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || ! (value >= 1.0f && value <= 4.0f))
        return juce::Result::fail ("--scale needs a display scale from 1 to 4, got '" + text + "'");
    scale = value;
    return juce::Result::ok();
}

juce::Result parseSetting (const juce::String& text, std::vector<ParameterSetting>& settings)
{
    const auto equals = text.indexOfChar ('=');
    // Rejects a missing '=' (index -1) and an empty name (index 0). The split is at the first '=',
    // so "a=b=c" gives the value "b=c". An empty value passes here but fails later when it is
    // applied to the plug-in.
    if (equals <= 0)
        return juce::Result::fail ("--set needs NAME=VALUE, got '" + text + "'");

    settings.push_back ({ text.substring (0, equals).trim(), text.substring (equals + 1).trim() });
    return juce::Result::ok();
}
} // namespace

juce::Result parseCommandLine (const juce::StringArray& arguments, const juce::File& defaultPlugin, Options& options)
{
    // Reset first so nothing survives from an earlier call; blockSizes returns to { 512 }.
    options = {};
    options.plugin = defaultPlugin;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];

        if (option == "--info")
        {
            options.info = true;
            continue;
        }

        // Each of these consumes the next argument; anything else that is not --info is an error.
        const bool takesValue = option == "--plugin" || option == "--in" || option == "--out" || option == "--block"
                                || option == "--set" || option == "--state-in" || option == "--state-out"
                                || option == "--snapshot" || option == "--scale";
        if (! takesValue)
            return juce::Result::fail ("unknown option '" + option + "' (see --help)");

        // The next argument is taken as the value as it stands, even if it starts with "--"; only
        // an empty or missing one fails.
        if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
            return juce::Result::fail (option + " needs a value");

        const auto& value = arguments[++i];
        auto result = juce::Result::ok();

        // A repeated file option keeps the last value, while --set settings accumulate in order.
        // The final else can only be --set, because takesValue already limited the options.
        if (option == "--plugin")
            options.plugin = fileArgument (value);
        else if (option == "--in")
            options.input = fileArgument (value);
        else if (option == "--out")
            options.output = fileArgument (value);
        else if (option == "--state-in")
            options.stateIn = fileArgument (value);
        else if (option == "--state-out")
            options.stateOut = fileArgument (value);
        else if (option == "--snapshot")
            options.snapshot = fileArgument (value);
        else if (option == "--block")
            result = parseBlockSizes (value, options.blockSizes);
        else if (option == "--scale")
            result = parseScale (value, options.scale);
        else
            result = parseSetting (value, options.settings);

        if (result.failed())
            return result;
    }

    // --info returns before the --scale and --snapshot checks, and it still accepts --state-in and
    // --set.
    if (options.info)
    {
        if (options.input != juce::File() || options.output != juce::File() || options.stateOut != juce::File())
            return juce::Result::fail ("--info takes no --in, --out or --state-out");
        return juce::Result::ok();
    }

    if (options.scale.has_value() && options.snapshot == juce::File())
        return juce::Result::fail ("--scale goes with --snapshot");

    // A snapshot needs no audio, so --in, --out and --state-out are refused, and the file must end
    // in .png.
    if (options.snapshot != juce::File())
    {
        if (options.input != juce::File() || options.output != juce::File() || options.stateOut != juce::File())
            return juce::Result::fail ("--snapshot takes no --in, --out or --state-out");
        if (! options.snapshot.hasFileExtension ("png"))
            return juce::Result::fail ("--snapshot writes a .png file, got " + options.snapshot.getFileName());
        return juce::Result::ok();
    }

    if (options.input == juce::File())
        return juce::Result::fail ("missing --in (see --help)");
    if (options.output == juce::File())
        return juce::Result::fail ("missing --out (see --help)");
    return juce::Result::ok();
}

juce::String usageText()
{
    return "usage: karvel-render [--plugin PATH] --in IN.wav --out OUT.wav [--block N[,N]...]\n"
           "                     [--set NAME=VALUE]... [--state-in FILE] [--state-out FILE]\n"
           "       karvel-render [--plugin PATH] [--state-in FILE] [--set NAME=VALUE]... --info\n"
           "       karvel-render [--plugin PATH] [--state-in FILE] [--set NAME=VALUE]... [--scale S]\n"
           "                     --snapshot OUT.png\n"
           "\n"
           "Runs a mono or stereo WAV file (16/24-bit PCM or 32-bit float) through a VST3\n"
           "or LV2 plug-in in blocks of N frames (default 512) and writes 32-bit float WAV.\n"
           "  --block N,N,...    block lengths taken in turn, as a host cuts its blocks\n"
           "  --plugin PATH      the VST3 bundle, or an LV2 bundle folder ending in .lv2\n"
           "                     (default: the VST3 bundle of this build)\n"
           "  --set NAME=VALUE   parameter name or ID, normalised value 0..1 (on/off for switches)\n"
           "  --state-in FILE    restores the plug-in's state before the --set values\n"
           "  --state-out FILE   saves the plug-in's state after rendering (VST3: the\n"
           "                     component's state; LV2: the state document in Turtle)\n"
           "  --info             prints the plug-in's identity and parameters as JSON\n"
           "  --snapshot FILE    writes a picture of the plug-in's window as PNG (needs an X display)\n"
           "  --scale S          the display scale a host passes to the window (1 to 4, default 1);\n"
           "                     the picture holds the window's physical pixels\n"
           "Exit status: 0 on success, 2 on bad input or failure.\n";
}
} // namespace karvel::render
