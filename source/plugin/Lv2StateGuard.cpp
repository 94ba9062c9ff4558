// The LV2 entry point: JUCE's own, with one guard in front of its state
// restore. JUCE's client reads the byte count that leads the saved text and
// allocates that much before decoding; a count that is negative, overflows or
// promises more than the text holds throws std::bad_alloc out through the
// host's C call, or takes gigabytes. Such a text reaches JUCE as no state at
// all, which leaves the instance as it was.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cstdint>
#include <cstring>

// JUCE's lv2_descriptor, renamed where its client is compiled (CMakeLists.txt).
extern "C" const LV2_Descriptor* karvelJuceLv2Descriptor (uint32_t index);

namespace
{
// The framework's text form of bytes: their count in decimal, a dot, then one
// character for every six bits. Text without a dot is refused by JUCE itself.
bool countFitsText (const void* value, size_t size)
{
    const auto* text = static_cast<const char*> (value);
    const auto length = strnlen (text, size);
    const auto* dot = static_cast<const char*> (std::memchr (text, '.', length));
    if (dot == nullptr)
        return true;

    const auto digits = (size_t) (dot - text);
    if (digits == 0 || digits > 9)
        return false;
    uint64_t count = 0;
    for (size_t i = 0; i < digits; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        count = count * 10 + (uint64_t) (text[i] - '0');
    }
    const auto characters = (uint64_t) (length - digits - 1);
    return count <= characters * 6 / 8 + 1;
}

struct HostRetrieve
{
    LV2_State_Retrieve_Function retrieve;
    LV2_State_Handle handle;
};

const void* retrieveGuarded (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto& host = *static_cast<const HostRetrieve*> (handle);
    const auto* value = host.retrieve (host.handle, key, size, type, flags);
    return value != nullptr && countFitsText (value, *size) ? value : nullptr;
}

const LV2_Descriptor& juceDescriptor()
{
    static const auto& descriptor = *karvelJuceLv2Descriptor (0);
    return descriptor;
}

const LV2_State_Interface& juceState()
{
    static const auto& state =
        *static_cast<const LV2_State_Interface*> (juceDescriptor().extension_data (LV2_STATE__interface));
    return state;
}

LV2_State_Status restoreGuarded (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                 uint32_t flags, const LV2_Feature* const* features)
{
    HostRetrieve host { retrieve, handle };
    return juceState().restore (instance, retrieveGuarded, &host, flags, features);
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface guarded { juceState().save, restoreGuarded };
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &guarded;
    return juceDescriptor().extension_data (uri);
}
} // namespace

// LV2_SYMBOL_EXPORT already declares it extern "C".
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2_Descriptor descriptor = [] {
        auto guarded = juceDescriptor();
        guarded.extension_data = extensionData;
        return guarded;
    }();
    return &descriptor;
}
