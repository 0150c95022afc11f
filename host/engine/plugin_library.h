// Finding and loading converter plug-ins, safe under threads.
//
// A plug-in serves one call at a time: its working storage is static. So
// that conversions on several threads can still run at once, a plug-in file
// is loaded in as many copies as calls run on it at once (up to the number
// of cores), each copy with its own storage, and a call takes one copy to
// itself for its duration. Copies are loaded once and kept for the life of
// the process.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zorp_plugin.h"

struct PluginFile;  // the loaded copies of one file

struct LoadedPlugin {
    std::string name;
    std::string path;
    PluginFile* file = nullptr;
};

// Finds <name>.so in the given directories, in order, and loads it (once
// per process). The error lists where it looked.
std::optional<std::string> loadPlugin(const std::string& name, const std::vector<std::string>& directories,
                                      LoadedPlugin& out);

// The directories searched after those given: beside the tool or libzorp.so
// in the build tree (../plugins) and installed (the plug-in directory under
// lib).
std::vector<std::string> defaultPluginDirectories();

// One copy of a plug-in, held by one call: free again when it goes.
class PluginLease {
public:
    explicit PluginLease(const LoadedPlugin& plugin);
    ~PluginLease();
    PluginLease(const PluginLease&) = delete;
    PluginLease& operator=(const PluginLease&) = delete;
    ZorpConvertFn convert() const { return convert_; }

private:
    struct PluginCopy* copy_ = nullptr;
    ZorpConvertFn convert_ = nullptr;
};
