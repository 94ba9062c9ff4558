// libFuzzer target: any text an LV2 host might hand back as the plug-in's
// saved state. The LV2 binary of this build is loaded and instantiated as a
// host does it, and each input reaches the state interface's restore as the
// state property, so JUCE's LV2 client decodes it before our reader sees it.
// Afterwards the instance must still work: the next run gives finite output,
// every parameter value the host knows of lies in range, and the state the
// instance then saves restores into a new instance with the same values. A
// broken rule aborts with a message, which libFuzzer reports as a crash.

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <array>
#include "FuzzFailure.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
constexpr const char* invariantsOf = "LV2 state";

// The host's URI table; the plug-in may map from any thread.
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) i + 1;
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    const char* unmap (LV2_URID urid)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle handle, const char* uri) {
                                 return static_cast<UridMap*> (handle)->map (uri);
                             } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) {
                                     return static_cast<UridMap*> (handle)->unmap (urid);
                                 } };

private:
    std::mutex mutex;
    std::vector<std::string> uris;
};

constexpr double sampleRate = 48000.0;
constexpr int32_t maxBlockLength = 512;
constexpr uint32_t runFrames = 256;
constexpr size_t atomCapacity = 16384;

// The four parameters as the plug-in's Turtle lists them, with its defaults.
constexpr std::array<const char*, 4> parameterIds { "kvEnable", "kvAmount", "kvSnap", "kvOutput" };
using Values = std::array<float, 4>;
constexpr Values defaultValues { 1.0f, 0.5f, 0.6f, 0.5f };

// What a host holds for the plug-in: the library, its descriptor and state
// interface, the features JUCE's client requires (URID map, options with the
// largest block, bounded block length) and where the state was stored.
struct Host
{
    Host()
    {
        library = dlopen (KARVEL_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            karvel::fuzz::failInvariant (invariantsOf, "cannot load %s: %s", KARVEL_LV2_BINARY, dlerror());
        const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
        if (entry == nullptr || (descriptor = entry (0)) == nullptr)
            karvel::fuzz::failInvariant (invariantsOf, "%s has no plug-in at lv2_descriptor (0)", KARVEL_LV2_BINARY);
        if (std::strcmp (descriptor->URI, KARVEL_LV2_URI) != 0)
            karvel::fuzz::failInvariant (invariantsOf, "the plug-in's URI is %s", descriptor->URI);
        state = descriptor->extension_data != nullptr
                    ? static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface))
                    : nullptr;
        if (state == nullptr)
            karvel::fuzz::failInvariant (invariantsOf, "the plug-in offers no state interface");

        for (size_t i = 0; i < parameterIds.size(); ++i)
            parameterUrids[i] = urids.map ((std::string (KARVEL_LV2_URI) + ":" + parameterIds[i]).c_str());
        atomSequence = urids.map (LV2_ATOM__Sequence);
        atomChunk = urids.map (LV2_ATOM__Chunk);
        atomObject = urids.map (LV2_ATOM__Object);
        atomFloat = urids.map (LV2_ATOM__Float);
        atomInt = urids.map (LV2_ATOM__Int);
        patchSet = urids.map (LV2_PATCH__Set);
        patchProperty = urids.map (LV2_PATCH__property);
        patchValue = urids.map (LV2_PATCH__value);

        options[0] = { LV2_OPTIONS_INSTANCE, 0,       urids.map (LV2_BUF_SIZE__maxBlockLength),
                       sizeof (int32_t),     atomInt, &maxBlockLength };
        options[1] = { LV2_OPTIONS_INSTANCE, 0,       urids.map (LV2_BUF_SIZE__nominalBlockLength),
                       sizeof (int32_t),     atomInt, &maxBlockLength };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
    }

    UridMap urids;
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    const LV2_State_Interface* state = nullptr;
    std::array<LV2_URID, 4> parameterUrids {};
    LV2_URID atomSequence = 0, atomChunk = 0, atomObject = 0, atomFloat = 0, atomInt = 0;
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0;

    // Where the plug-in stores its state: learnt from its first save.
    LV2_URID stateKey = 0;
    uint32_t stateType = 0;

    std::array<LV2_Options_Option, 3> options {};
    LV2_Feature mapFeature { LV2_URID__map, &urids.mapFeature };
    LV2_Feature unmapFeature { LV2_URID__unmap, &urids.unmapFeature };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const std::array<const LV2_Feature*, 5> features { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature,
                                                       nullptr };
};

// The property a retrieve callback hands over: one key, its bytes and type.
struct StoredProperty
{
    LV2_URID key = 0;
    std::vector<char> bytes;
    uint32_t type = 0;
};

const void* retrieveProperty (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto& property = *static_cast<const StoredProperty*> (handle);
    if (key != property.key)
        return nullptr;
    *size = property.bytes.size();
    *type = property.type;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return property.bytes.data();
}

LV2_State_Status storeProperty (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                                uint32_t)
{
    auto& property = *static_cast<StoredProperty*> (handle);
    property.key = key;
    property.type = type;
    property.bytes.assign (static_cast<const char*> (value), static_cast<const char*> (value) + size);
    return LV2_STATE_SUCCESS;
}

// One instance with its ports connected, and the parameter values the host
// has heard of: the Turtle's defaults, then every value the plug-in announces.
class Instance
{
public:
    explicit Instance (Host& hostToUse) : host (hostToUse)
    {
        const auto& descriptor = *host.descriptor;
        handle = descriptor.instantiate (&descriptor, sampleRate, KARVEL_LV2_BUNDLE, host.features.data());
        if (handle == nullptr)
            karvel::fuzz::failInvariant (invariantsOf, "instantiate refused the host's features");
        for (uint32_t channel = 0; channel < 2; ++channel)
        {
            descriptor.connect_port (handle, channel, input[channel].data());
            descriptor.connect_port (handle, 2 + channel, output[channel].data());
        }
        descriptor.connect_port (handle, 4, &atomIn);
        descriptor.connect_port (handle, 5, atomOut.data());
        descriptor.connect_port (handle, 6, &latency);
        descriptor.connect_port (handle, 7, &freeWheeling);
        descriptor.connect_port (handle, 8, &enabled);
        descriptor.activate (handle);

        // A drum-like test signal: a decaying 110 Hz tone with a full-scale click.
        for (uint32_t i = 0; i < runFrames; ++i)
        {
            const auto tone = 0.8 * std::exp (-(double) i / 96.0) * std::sin (2.0 * M_PI * 110.0 * i / sampleRate);
            input[0][i] = (float) tone;
            input[1][i] = (float) (i == 3 ? -1.0 : 0.5 * tone);
        }
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    ~Instance()
    {
        host.descriptor->deactivate (handle);
        host.descriptor->cleanup (handle);
    }

    LV2_State_Status restore (const StoredProperty& property)
    {
        return host.state->restore (handle, retrieveProperty, const_cast<StoredProperty*> (&property),
                                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features.data());
    }

    StoredProperty store()
    {
        StoredProperty property;
        const auto status = host.state->save (handle, storeProperty, &property,
                                              LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features.data());
        if (status != LV2_STATE_SUCCESS || property.key == 0)
            karvel::fuzz::failInvariant (invariantsOf, "saving the state failed (status %d)", (int) status);
        return property;
    }

    // One block; the output must be finite and the announced values in range.
    void run (const char* when)
    {
        atomIn.atom = { sizeof (LV2_Atom_Sequence_Body), host.atomSequence };
        atomIn.body = { 0, 0 };
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        out->atom = { (uint32_t) (atomOut.size() * sizeof (atomOut[0]) - sizeof (LV2_Atom)), host.atomChunk };

        host.descriptor->run (handle, runFrames);

        for (const auto& channel : output)
            for (uint32_t i = 0; i < runFrames; ++i)
                if (! std::isfinite (channel[i]))
                    karvel::fuzz::failInvariant (invariantsOf, "%s: output sample %u is %g", when, i,
                                                 (double) channel[i]);

        if (out->atom.type != host.atomSequence)
            return;
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            if (event->body.type != host.atomObject)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != host.patchSet)
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, host.patchProperty, &property, host.patchValue, &value, 0);
            if (property == nullptr || value == nullptr || value->type != host.atomFloat)
                karvel::fuzz::failInvariant (invariantsOf,
                                             "%s: a parameter announcement without a property or a float value", when);
            announce (reinterpret_cast<const LV2_Atom_URID*> (property)->body,
                      reinterpret_cast<const LV2_Atom_Float*> (value)->body, when);
        }
    }

    Values values = defaultValues;

private:
    void announce (LV2_URID urid, float value, const char* when)
    {
        for (size_t i = 0; i < parameterIds.size(); ++i)
        {
            if (urid != host.parameterUrids[i])
                continue;
            const bool legal = i == 0 ? (value == 0.0f || value == 1.0f) : (value >= 0.0f && value <= 1.0f);
            if (! legal)
                karvel::fuzz::failInvariant (invariantsOf, "%s: %s announced as %.9g", when, parameterIds[i],
                                             (double) value);
            values[i] = value;
            return;
        }
        karvel::fuzz::failInvariant (invariantsOf, "%s: a value announced for an unknown parameter %s", when,
                                     host.urids.unmap (urid));
    }

    Host& host;
    LV2_Handle handle = nullptr;
    std::array<std::array<float, runFrames>, 2> input {}, output {};
    LV2_Atom_Sequence atomIn {};
    std::vector<uint64_t> atomOut = std::vector<uint64_t> (atomCapacity / sizeof (uint64_t));
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};

Host& theHost()
{
    static Host host;
    return host;
}

// Kept for the whole run, so that the library's message thread and JUCE
// itself start once rather than for every input. Its first save tells the
// host under which key and type the plug-in keeps its state.
void startHost()
{
    static Instance anchor (theHost());
    static const bool learnt = [] {
        const auto saved = anchor.store();
        theHost().stateKey = saved.key;
        theHost().stateType = saved.type;
        return true;
    }();
    (void) learnt;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    startHost();
    auto& host = theHost();

    // The input is the state property's text, terminated as an atom:String is.
    StoredProperty given { host.stateKey, std::vector<char> (data, data + size), host.stateType };
    given.bytes.push_back ('\0');

    Instance instance (host);
    instance.restore (given);
    instance.run ("after restoring the input");
    instance.run ("in the block after that");

    const auto saved = instance.store();
    Instance fresh (host);
    if (fresh.restore (saved) != LV2_STATE_SUCCESS)
        karvel::fuzz::failInvariant (invariantsOf, "the state saved after the input does not restore");
    fresh.run ("after restoring the saved state");
    if (fresh.values != instance.values)
        karvel::fuzz::failInvariant (
            invariantsOf,
            "the saved state restores other values\n  saved    %g %.9g %.9g %.9g\n  restored %g %.9g %.9g %.9g",
            (double) instance.values[0], (double) instance.values[1], (double) instance.values[2],
            (double) instance.values[3], (double) fresh.values[0], (double) fresh.values[1], (double) fresh.values[2],
            (double) fresh.values[3]);
    return 0;
}
