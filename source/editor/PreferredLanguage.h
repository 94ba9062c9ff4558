#pragma once

#include <string>

namespace karvel
{
/** The user's first preferred language as a tag such as "ja-JP" or "en",
    or an empty string when the system names none. */
std::string firstPreferredLanguage();

/** The first preferred language as the POSIX environment gives it:
    LANGUAGE (first entry of its colon-separated list), else LC_ALL,
    LC_MESSAGES, LANG; "ja_JP.UTF-8" gives "ja-JP", "C" and "POSIX" none.
    Any argument may be null. */
std::string preferredLanguageFromEnvironment (const char* language, const char* lcAll, const char* lcMessages,
                                              const char* lang);
} // namespace karvel
