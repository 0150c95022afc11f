#include "engine/plugin_library.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#ifndef ZORP_PLUGIN_RELATIVE_DIRS
#define ZORP_PLUGIN_RELATIVE_DIRS "../plugins:../lib/zorp"
#endif

struct PluginCopy {
    ZorpConvertFn convert = nullptr;
    std::mutex busy;  // held by the call that runs on this copy
};

struct PluginFile {
    std::string path;
    // Room for a copy per core, made when the file is loaded, so that callers
    // look for an idle copy without a lock while another copy is added.
    std::vector<std::unique_ptr<PluginCopy>> copies;
    std::atomic<size_t> loaded{0};  // copies[0, loaded) are there
    std::mutex guard;               // over adding a copy
    bool copyFailed = false;        // another copy could not be made: wait instead
    std::atomic<size_t> nextWait{0};  // the copy the next caller waits for when every copy is busy
};

namespace {

std::mutex loadedGuard;
std::map<std::string, std::unique_ptr<PluginFile>>& loadedFiles()  // by path; never unloaded
{
    static std::map<std::string, std::unique_ptr<PluginFile>> files;
    return files;
}

// The directory of the program or library this code is part of: the tool
// in bin/, or libzorp.so in lib/ in an embedding.
std::string moduleDirectory()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&defaultPluginDirectories), &info) && info.dli_fname &&
        std::strchr(info.dli_fname, '/'))
        return std::filesystem::path(info.dli_fname).parent_path().string();
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    return std::filesystem::path(path).parent_path().string();
}

std::optional<std::string> openCopy(const std::string& path, const std::string& shown, PluginCopy& copy)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return "cannot load " + shown + ": " + dlerror();
    copy.convert = reinterpret_cast<ZorpConvertFn>(dlsym(library, "ZorpConvert"));
    if (!copy.convert) {
        dlclose(library);  // nothing of it is in use yet
        return shown + " does not export ZorpConvert";
    }
    return std::nullopt;
}

// Another copy of the file, loaded from an anonymous in-memory file holding
// its bytes: the loader takes a file it has not seen as a new library, with
// statics of its own. Its libraries are those the first copy loaded.
std::unique_ptr<PluginCopy> loadAnotherCopy(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) return nullptr;
    int fd = memfd_create("zorp-plugin", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    // Closed on every way out but success, an allocation that throws included.
    std::unique_ptr<int, void (*)(int*)> closeOnFailure(&fd, [](int* open) { ::close(*open); });
    bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    auto copy = std::make_unique<PluginCopy>();
    std::string fdPath = "/proc/self/fd/" + std::to_string(fd);
    if (!written || openCopy(fdPath, path, *copy)) return nullptr;
    // The loader knows a library by the name it was opened by, so the file
    // stays open while the copy lives (always): a later copy opened by a
    // reused descriptor's name would be taken for this one.
    closeOnFailure.release();
    return copy;
}

// This thread's place to start looking for an idle copy, so that threads
// spread over the copies instead of all trying the first.
size_t threadSlot()
{
    static std::atomic<size_t> threads{0};
    thread_local size_t slot = threads++;
    return slot;
}

// An idle copy among the first `count`, locked; null when every one is busy.
PluginCopy* idleCopy(PluginFile& file, size_t count)
{
    size_t start = threadSlot();
    for (size_t i = 0; i < count; ++i) {
        PluginCopy& copy = *file.copies[(start + i) % count];
        if (copy.busy.try_lock()) return &copy;
    }
    return nullptr;
}

// A free copy of `file`, locked for the caller: an idle one, else a new one
// while there are fewer copies than cores, else the next in turn once free.
PluginCopy& takeCopy(PluginFile& file)
{
    if (PluginCopy* copy = idleCopy(file, file.loaded.load(std::memory_order_acquire))) return *copy;
    size_t count = 0;
    {
        std::lock_guard lock(file.guard);
        count = file.loaded.load(std::memory_order_relaxed);
        if (PluginCopy* copy = idleCopy(file, count)) return *copy;
        if (count < file.copies.size() && !file.copyFailed) {
            if (auto copy = loadAnotherCopy(file.path)) {
                copy->busy.lock();
                file.copies[count] = std::move(copy);
                file.loaded.store(count + 1, std::memory_order_release);
                return *file.copies[count];
            }
            file.copyFailed = true;
        }
    }
    PluginCopy& wait = *file.copies[file.nextWait++ % count];
    wait.busy.lock();
    return wait;
}

}  // namespace

std::vector<std::string> defaultPluginDirectories()
{
    std::vector<std::string> dirs;
    std::string base = moduleDirectory();
    std::string relative = ZORP_PLUGIN_RELATIVE_DIRS;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t colon = relative.find(':', start);
        std::string part = relative.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!part.empty()) dirs.push_back((std::filesystem::path(base) / part).lexically_normal().string());
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return dirs;
}

std::optional<std::string> loadPlugin(const std::string& name, const std::vector<std::string>& directories,
                                      LoadedPlugin& out)
{
    std::lock_guard lock(loadedGuard);
    auto& loaded = loadedFiles();
    std::string tried;
    for (const std::string& dir : directories) {
        std::string path = (std::filesystem::path(dir) / (name + ".so")).string();
        if (auto it = loaded.find(path); it != loaded.end()) {
            out = LoadedPlugin{name, path, it->second.get()};
            return std::nullopt;
        }
        if (!std::filesystem::exists(path)) {
            tried += "\n  " + path + " (not there)";
            continue;
        }
        auto file = std::make_unique<PluginFile>();
        file->path = path;
        file->copies.resize(std::max(1u, std::thread::hardware_concurrency()));
        file->copies[0] = std::make_unique<PluginCopy>();
        if (auto error = openCopy(path, path, *file->copies[0])) return error;
        file->loaded = 1;
        out = LoadedPlugin{name, path, file.get()};
        loaded.emplace(path, std::move(file));
        return std::nullopt;
    }
    return "no plug-in '" + name + "'; looked for:" + tried + "\n  (give --plugin-dir DIR for the folder that holds " +
           name + ".so)";
}

PluginLease::PluginLease(const LoadedPlugin& plugin)
{
    copy_ = &takeCopy(*plugin.file);
    convert_ = copy_->convert;
}

PluginLease::~PluginLease() { copy_->busy.unlock(); }
