#include "editor/PreferredLanguage.h"

#import <CoreFoundation/CoreFoundation.h>

namespace karvel
{
std::string firstPreferredLanguage()
{
    std::string tag;
    if (auto languages = CFLocaleCopyPreferredLanguages())
    {
        if (CFArrayGetCount (languages) > 0)
        {
            auto first = (CFStringRef)CFArrayGetValueAtIndex (languages, 0);
            char buffer[64] = {};
            if (CFStringGetCString (first, buffer, sizeof (buffer), kCFStringEncodingUTF8))
                tag = buffer;
        }
        CFRelease (languages);
    }
    return tag;
}
} // namespace karvel
