#include "editor/PreferredLanguage.h"

#include <cstdlib>

namespace karvel
{
namespace
{
// "ja_JP.UTF-8@euro" -> "ja-JP"; the neutral locales name no language.
std::string localeToLanguageTag (std::string locale)
{
    locale = locale.substr (0, locale.find_first_of (".@"));
    if (locale == "C" || locale == "POSIX")
        return {};
    for (auto& c : locale)
        if (c == '_')
            c = '-';
    return locale;
}
} // namespace

std::string preferredLanguageFromEnvironment (const char* language, const char* lcAll, const char* lcMessages,
                                              const char* lang)
{
    if (language != nullptr)
    {
        const std::string list (language);
        const auto tag = localeToLanguageTag (list.substr (0, list.find (':')));
        if (! tag.empty())
            return tag;
    }

    // The first of these that is set decides, as it does for the C library.
    for (const auto* locale : { lcAll, lcMessages, lang })
        if (locale != nullptr && *locale != '\0')
            return localeToLanguageTag (locale);

    return {};
}

#if ! defined(__APPLE__)
std::string firstPreferredLanguage()
{
    return preferredLanguageFromEnvironment (std::getenv ("LANGUAGE"), std::getenv ("LC_ALL"),
                                             std::getenv ("LC_MESSAGES"), std::getenv ("LANG"));
}
#endif
} // namespace karvel
