#include "faces_loader.h"

#include <dlfcn.h>

#include <cstring>

namespace {

struct Loaded {
    const FacesModule* module = nullptr;
    std::string error;
};

// Looked for by name, as the tool's own libraries are (its RUNPATH): beside
// libzorp.so, in the build tree and installed.
Loaded load()
{
    Loaded loaded;
    std::string what = std::string("cannot load ") + FACES_MODULE_FILE + ", which serves the page and renders audio: ";
    void* handle = dlopen(FACES_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.error = what + dlerror();
        return loaded;
    }
    auto entry = reinterpret_cast<const FacesModule* (*)()>(dlsym(handle, "zorp_faces_module"));
    const FacesModule* module = entry ? entry() : nullptr;
    if (!module || module->layout != sizeof(FacesModule) || std::strcmp(module->version, ZORP_VERSION) != 0) {
        loaded.error = what + "it belongs to another build of zorp (" + ZORP_VERSION + " here)";
        return loaded;
    }
    loaded.module = module;
    return loaded;
}

}  // namespace

const FacesModule* facesModule(std::string& error)
{
    static const Loaded loaded = load();  // once per process, on the first call
    error = loaded.error;
    return loaded.module;
}
