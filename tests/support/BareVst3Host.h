#pragma once

// The host side of talking to a VST3 module through its bare interfaces, with
// no framework between the caller and the shared library.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

#include <algorithm>
#include <string>

namespace karvel::testing
{
/** Enough of a host for a component's initialize(). Its owner outlives the
    plug-in that sees it, so reference counts have nothing to decide. */
class MinimalHostApplication : public Steinberg::Vst::IHostApplication
{
public:
    explicit MinimalHostApplication (std::u16string hostName) : name (std::move (hostName)) {}

    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 out) override
    {
        const auto length = std::min (name.size(), (size_t) 127);
        std::copy_n (name.begin(), length, out);
        out[length] = 0;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNotImplemented;
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;
        if (iidEqual (iid, Steinberg::FUnknown_iid) || iidEqual (iid, Steinberg::Vst::IHostApplication_iid))
        {
            *object = this;
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::u16string name;
};

/** The object's Interface, or nullptr when it has none. */
template <typename Interface>
Steinberg::IPtr<Interface> queryAs (Steinberg::FUnknown* object, const Steinberg::TUID iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (iid, &result) != Steinberg::kResultOk || result == nullptr)
        return nullptr;
    return Steinberg::owned (static_cast<Interface*> (result));
}
} // namespace karvel::testing
