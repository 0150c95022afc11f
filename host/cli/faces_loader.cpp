#include "cli/faces_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>

namespace {

struct Loaded {
    const FacesModule* module = nullptr;
    std::string error;
};

// Where the tool's RUNPATH points, beside libzorp.so, in the build tree and
// installed: the folders are named from the program's own, as a loader that
// is not the tool's own (a sanitizer's dlopen) would not search that RUNPATH.
std::string modulePath()
{
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return FACES_MODULE_FILE;  // no /proc: the loader searches by name
    std::istringstream folders(ZORP_FACES_DIRS);
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::filesystem::path path = program.parent_path() / folder / FACES_MODULE_FILE;
        if (access(path.c_str(), F_OK) == 0) return path.string();
    }
    return FACES_MODULE_FILE;
}

Loaded load()
{
    Loaded loaded;
    std::string what = std::string("cannot load ") + FACES_MODULE_FILE + ", which serves the page and renders audio: ";
    void* handle = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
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
