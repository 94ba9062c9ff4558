// The LV2 UI entry point: JUCE's own, told whether the host passed a display
// scale, and, inside a GTK 3 host on a scaled desktop, speaking the host's
// units. Such a host scales its own window by the desktop's integer scale and
// reads the size a plug-in asks for in its own logical units; the window,
// already at the desktop's scale, asks for its size divided by that scale and
// takes the sizes the host gives multiplied by it, so it fills the host's
// frame exactly.
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "editor/DesktopScale.h"

// JUCE's lv2ui_descriptor, renamed where its client is compiled (CMakeLists.txt).
extern "C" const LV2UI_Descriptor* karvelJuceLv2UiDescriptor (uint32_t index);

namespace
{
const LV2UI_Descriptor& juceDescriptor()
{
    static const auto& descriptor = *karvelJuceLv2UiDescriptor (0);
    return descriptor;
}

template <typename Data>
Data findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return static_cast<Data> ((*feature)->data);
    return nullptr;
}

bool hostPassesScale (const LV2_Feature* const* features)
{
    const auto* map = findFeature<const LV2_URID_Map*> (features, LV2_URID__map);
    const auto* options = findFeature<const LV2_Options_Option*> (features, LV2_OPTIONS__options);
    if (map == nullptr || options == nullptr)
        return false;
    const auto scaleKey = map->map (map->handle, LV2_UI__scaleFactor);
    for (const auto* option = options; option->key != 0; ++option)
        if (option->key == scaleKey && option->value != nullptr)
            return true;
    return false;
}

// A GTK 3 host has the toolkit loaded before it opens a plug-in's window.
bool insideGtk3Host()
{
    auto* gtk = dlopen ("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (gtk == nullptr)
        return false;
    dlclose (gtk);
    return true;
}

/** One window's translation between the host's logical units and its pixels. */
struct HostUnits
{
    int scale = 1;
    int askedWidth = 0, askedHeight = 0;
    LV2UI_Resize host {};
    LV2UI_Resize towardsHost {};
    LV2_Feature feature { LV2_UI__resize, &towardsHost };
};

std::mutex windowsLock;
std::map<LV2UI_Handle, std::unique_ptr<HostUnits>> windows;

int inHostUnits (int pixels, int scale)
{
    return (int) std::lround ((double) pixels / (double) scale);
}

int askHost (LV2UI_Feature_Handle handle, int width, int height)
{
    auto& units = *static_cast<HostUnits*> (handle);
    units.askedWidth = inHostUnits (width, units.scale);
    units.askedHeight = inHostUnits (height, units.scale);
    return units.host.ui_resize (units.host.handle, units.askedWidth, units.askedHeight);
}

LV2UI_Handle instantiate (const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundlePath,
                          LV2UI_Write_Function writeFunction, LV2UI_Controller controller, LV2UI_Widget* widget,
                          const LV2_Feature* const* features)
{
    const auto passesScale = hostPassesScale (features);
    auto units = std::make_unique<HostUnits>();
    const auto* hostResize = findFeature<const LV2UI_Resize*> (features, LV2_UI__resize);
    if (! passesScale && hostResize != nullptr && insideGtk3Host())
        units->scale = karvel::toolkitWindowScale (karvel::currentDesktopScaleSettings());
    const karvel::ScopedHostWindow scope ({ passesScale, units->scale });

    std::vector<const LV2_Feature*> translated;
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        translated.push_back (*feature);
    if (units->scale > 1)
    {
        units->host = *hostResize;
        units->towardsHost = { units.get(), askHost };
        for (auto& feature : translated)
            if (std::strcmp (feature->URI, LV2_UI__resize) == 0)
                feature = &units->feature;
    }
    translated.push_back (nullptr);

    auto* handle = juceDescriptor().instantiate (descriptor, pluginUri, bundlePath, writeFunction, controller, widget,
                                                 translated.data());
    if (handle != nullptr && units->scale > 1)
    {
        // The host reads the size the window wants from its X hints, where
        // the framework gives it in pixels.
        if (widget != nullptr && units->askedWidth > 0)
            karvel::announceWindowSize ((unsigned long) (uintptr_t) *widget, units->askedWidth, units->askedHeight);
        const std::lock_guard<std::mutex> lock (windowsLock);
        windows[handle] = std::move (units);
    }
    return handle;
}

void cleanup (LV2UI_Handle handle)
{
    juceDescriptor().cleanup (handle);
    const std::lock_guard<std::mutex> lock (windowsLock);
    windows.erase (handle);
}

int scaleOf (LV2UI_Handle handle)
{
    const std::lock_guard<std::mutex> lock (windowsLock);
    const auto it = windows.find (handle);
    return it != windows.end() ? it->second->scale : 1;
}

const LV2UI_Resize& juceResize()
{
    static const auto& resize = *static_cast<const LV2UI_Resize*> (juceDescriptor().extension_data (LV2_UI__resize));
    return resize;
}

// The host resizes the window in its units.
int resizeFromHost (LV2UI_Feature_Handle handle, int width, int height)
{
    const auto scale = scaleOf (handle);
    return juceResize().ui_resize (handle, width * scale, height * scale);
}

const void* extensionData (const char* uri)
{
    static const LV2UI_Resize resize { nullptr, resizeFromHost };
    if (std::strcmp (uri, LV2_UI__resize) == 0 && juceDescriptor().extension_data (uri) != nullptr)
        return &resize;
    return juceDescriptor().extension_data (uri);
}
} // namespace

// LV2_SYMBOL_EXPORT already declares it extern "C".
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;
    static const LV2UI_Descriptor descriptor = [] {
        auto wrapped = juceDescriptor();
        wrapped.instantiate = instantiate;
        wrapped.cleanup = cleanup;
        wrapped.extension_data = extensionData;
        return wrapped;
    }();
    return &descriptor;
}
