// The faces that stand on large shared libraries, the page's server (HTTP,
// TLS, compression) and the audio render (FluidSynth and its sound
// systems), built as a module of their own that the tool loads only when a
// command needs one: every other run starts without loading and relocating
// some seventy libraries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/diagnostics.h"
#include "serve/serve_options.h"
#include "render/song_render.h"

// The module's file, found through the tool's own library path.
constexpr const char* FACES_MODULE_FILE = "libzorp-faces.so";

struct FacesModule {
    // Of the build that made the module: the tool refuses one of another.
    uint32_t layout = sizeof(FacesModule);
    const char* version = "";
    // Serves the page until Ctrl-C (or SIGTERM). Returns 0 after stopping,
    // EXIT_DATA after reporting that it cannot listen.
    int (*serve)(const ServeOptions& options, const Diagnostics& diag) = nullptr;
    // renderSong (song_render.h).
    std::optional<std::string> (*renderSong)(const zorp::SongModel& song, const RenderOptions& options,
                                             std::vector<uint8_t>& audio) = nullptr;
};

// The module's one entry, looked up by name.
extern "C" const FacesModule* zorp_faces_module();
