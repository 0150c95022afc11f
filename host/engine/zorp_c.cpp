// The C interface over the engine. No C++ exception leaves it: every entry
// point catches, out of memory becomes the shared out-of-memory result (or
// ZORP_ERROR_MEMORY), and a null argument is an error value.
#include <exception>
#include <memory>
#include <new>

#include "plugin_clock.h"
#include "zorp/engine.h"
#include "zorp/zorp.h"

// The project's version, from the build.
#ifndef ZORP_VERSION
#define ZORP_VERSION ""
#endif

struct zorp_request {
    zorp::Request request;
    zorp::OpenOptions open;
    // The first change that could not be made. Converting gives this error,
    // so that a converter or setting lost to a bad argument or to memory is
    // never silently left out. A string literal: remembering allocates nothing.
    zorp_error_kind failed = ZORP_OK;
    const char* failure = "";
};

struct zorp_result {
    zorp::Result result;
    std::vector<std::string> repairs;
};

namespace {

// What every conversion that runs out of memory returns: made when the
// library loads, so that reporting the failure needs no memory. Freeing it
// does nothing.
zorp_result outOfMemory;
const char* const OUT_OF_MEMORY = "out of memory";

// A result holding only an error, or the out-of-memory result.
zorp_result* failedResult(zorp::ErrorKind kind, const char* message) noexcept
{
    try {
        auto out = std::make_unique<zorp_result>();
        out->result.error = {kind, message};
        return out.release();
    } catch (...) {
        return &outOfMemory;
    }
}

// Runs `work`, turning what it throws into an error result.
template <class Work>
zorp_result* guardedResult(Work&& work) noexcept
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return &outOfMemory;
    } catch (const std::exception& e) {
        return failedResult(zorp::ErrorKind::data, e.what());
    } catch (...) {
        return failedResult(zorp::ErrorKind::data, "an unexpected failure inside the engine");
    }
}

zorp_result* converted(zorp::Error opened, zorp::Song song, const zorp_request& request)
{
    auto out = std::make_unique<zorp_result>();
    if (opened) {
        out->result.error = std::move(opened);
        return out.release();
    }
    out->repairs = song.repairs();
    out->result = zorp::convert(std::move(song), request.request);
    return out.release();
}

// The result of converting with a request that remembers a failed change.
zorp_result* rememberedFailure(const zorp_request& request) noexcept
{
    if (request.failed == ZORP_ERROR_MEMORY) return &outOfMemory;
    return failedResult(request.failed == ZORP_ERROR_USAGE ? zorp::ErrorKind::usage : zorp::ErrorKind::data,
                        request.failure);
}

zorp_error_kind remember(zorp_request& request, zorp_error_kind kind, const char* message) noexcept
{
    if (request.failed == ZORP_OK) {
        request.failed = kind;
        request.failure = message;
    }
    return kind;
}

// Applies `change` to a request, which remembers a change it failed to take.
template <class Change>
zorp_error_kind changeRequest(zorp_request* request, Change&& change) noexcept
{
    if (!request) return ZORP_ERROR_USAGE;
    try {
        change(*request);
        return ZORP_OK;
    } catch (const std::bad_alloc&) {
        return remember(*request, ZORP_ERROR_MEMORY, OUT_OF_MEMORY);
    } catch (...) {
        return remember(*request, ZORP_ERROR_DATA, "an unexpected failure inside the engine");
    }
}

// The same for a change that takes text; `nullText` says that it was null.
template <class Change>
zorp_error_kind changeRequest(zorp_request* request, const char* text, const char* nullText, Change&& change) noexcept
{
    if (request && !text) return remember(*request, ZORP_ERROR_USAGE, nullText);
    return changeRequest(request, change);
}

// The error's data of `r` that `part` picks; "" for a null or out-of-memory result.
template <class Part>
const char* errorPart(const zorp_result* r, Part part) noexcept
{
    if (!r || r == &outOfMemory) return "";
    return (r->result.error.*part).c_str();
}

}  // namespace

extern "C" {

const char* zorp_version(void) noexcept { return ZORP_VERSION; }

zorp_request* zorp_request_new(void) noexcept
{
    try {
        return new zorp_request;
    } catch (...) {
        return nullptr;
    }
}

void zorp_request_free(zorp_request* request) noexcept { delete request; }

zorp_error_kind zorp_request_add_converter(zorp_request* request, const char* names) noexcept
{
    return changeRequest(request, names, "zorp_request_add_converter: names is null",
                         [&](zorp_request& r) { r.request.chain.converters.push_back(names); });
}

zorp_error_kind zorp_request_add_preset(zorp_request* request, const char* path) noexcept
{
    return changeRequest(request, path, "zorp_request_add_preset: path is null",
                         [&](zorp_request& r) { r.request.chain.presetFiles.push_back(path); });
}

zorp_error_kind zorp_request_add_setting(zorp_request* request, const char* assignment) noexcept
{
    return changeRequest(request, assignment, "zorp_request_add_setting: assignment is null",
                         [&](zorp_request& r) { r.request.chain.settings.push_back(assignment); });
}

zorp_error_kind zorp_request_set_seed(zorp_request* request, uint32_t seed) noexcept
{
    return changeRequest(request, [&](zorp_request& r) { r.request.seed = seed; });
}

zorp_error_kind zorp_request_add_track(zorp_request* request, size_t track) noexcept
{
    return changeRequest(request, [&](zorp_request& r) { r.request.tracks.push_back(track); });
}

zorp_error_kind zorp_request_set_channels(zorp_request* request, const char* channels) noexcept
{
    return changeRequest(request, channels, "zorp_request_set_channels: channels is null",
                         [&](zorp_request& r) { r.request.channels = channels; });
}

zorp_error_kind zorp_request_set_strict(zorp_request* request, int strict) noexcept
{
    return changeRequest(request, [&](zorp_request& r) { r.open.strict = strict != 0; });
}

zorp_error_kind zorp_request_add_plugin_dir(zorp_request* request, const char* directory) noexcept
{
    return changeRequest(request, directory, "zorp_request_add_plugin_dir: directory is null",
                         [&](zorp_request& r) { r.request.pluginDirectories.push_back(directory); });
}

zorp_result* zorp_convert_bytes(const uint8_t* bytes, size_t size, const zorp_request* request) noexcept
{
    return guardedResult([&] {
        if (!request) return failedResult(zorp::ErrorKind::usage, "zorp_convert_bytes: request is null");
        // Null bytes are refused even with size 0: no pointer argument may be null.
        if (!bytes) return failedResult(zorp::ErrorKind::usage, "zorp_convert_bytes: bytes is null");
        if (request->failed) return rememberedFailure(*request);
        zorp::Song song;
        zorp::Error opened = zorp::openSong({bytes, size}, song, request->open);
        return converted(std::move(opened), std::move(song), *request);
    });
}

zorp_result* zorp_convert_file(const char* path, const zorp_request* request) noexcept
{
    return guardedResult([&] {
        if (!request) return failedResult(zorp::ErrorKind::usage, "zorp_convert_file: request is null");
        if (!path) return failedResult(zorp::ErrorKind::usage, "zorp_convert_file: path is null");
        if (request->failed) return rememberedFailure(*request);
        zorp::Song song;
        zorp::Error opened = zorp::openSongFile(path, song, request->open);
        return converted(std::move(opened), std::move(song), *request);
    });
}

void zorp_result_free(zorp_result* result) noexcept
{
    if (result != &outOfMemory) delete result;
}

zorp_error_kind zorp_result_error(const zorp_result* r) noexcept
{
    if (!r) return ZORP_ERROR_USAGE;
    if (r == &outOfMemory) return ZORP_ERROR_MEMORY;
    switch (r->result.error.kind) {
    case zorp::ErrorKind::none: return ZORP_OK;
    case zorp::ErrorKind::data: return ZORP_ERROR_DATA;
    case zorp::ErrorKind::usage: return ZORP_ERROR_USAGE;
    }
    return ZORP_ERROR_DATA;
}

const char* zorp_result_message(const zorp_result* r) noexcept
{
    if (!r) return "zorp_result_message: result is null";
    if (r == &outOfMemory) return OUT_OF_MEMORY;
    return r->result.error.message.c_str();
}

const char* zorp_result_error_option(const zorp_result* r) noexcept { return errorPart(r, &zorp::Error::option); }
const char* zorp_result_error_converter(const zorp_result* r) noexcept
{
    return errorPart(r, &zorp::Error::converter);
}
const char* zorp_result_error_field(const zorp_result* r) noexcept { return errorPart(r, &zorp::Error::field); }
const char* zorp_result_error_value(const zorp_result* r) noexcept { return errorPart(r, &zorp::Error::value); }
const char* zorp_result_error_preset(const zorp_result* r) noexcept { return errorPart(r, &zorp::Error::presetFile); }
const char* zorp_result_error_reason(const zorp_result* r) noexcept { return errorPart(r, &zorp::Error::reason); }

int zorp_result_error_track(const zorp_result* r, size_t* track) noexcept
{
    if (!r || !track || r == &outOfMemory || !r->result.error.track) return -1;
    *track = *r->result.error.track;
    return 0;
}

const uint8_t* zorp_result_bytes(const zorp_result* r, size_t* size) noexcept
{
    if (!size) return nullptr;
    *size = 0;
    if (!r || r->result.bytes.empty()) return nullptr;
    *size = r->result.bytes.size();
    return r->result.bytes.data();
}

uint32_t zorp_result_seed(const zorp_result* r) noexcept { return r ? r->result.seed : 0; }
size_t zorp_result_track_count(const zorp_result* r) noexcept { return r ? r->result.tracks.size() : 0; }

int zorp_result_track(const zorp_result* r, size_t index, zorp_track_report* out) noexcept
{
    if (!r || !out || index >= r->result.tracks.size()) return -1;
    const zorp::TrackReport& t = r->result.tracks[index];
    *out = zorp_track_report{t.track,   t.converted,   t.rewritten, t.notes,     t.moved,          t.changed,
                             t.added,   t.removed,     t.eventsAdded, t.keptAside, t.repeatsRemoved, t.channels};
    return 0;
}

size_t zorp_result_repair_count(const zorp_result* r) noexcept { return r ? r->repairs.size() : 0; }

const char* zorp_result_repair(const zorp_result* r, size_t index) noexcept
{
    return r && index < r->repairs.size() ? r->repairs[index].c_str() : "";
}

uint32_t zorp_file_seed(uint32_t run_seed, const char* relative_path) noexcept
{
    // A null path is read as the empty path: the return value has no room for an error.
    return zorp::fileSeed(run_seed, relative_path ? relative_path : "");
}

time_t zorp_plugin_time(time_t* out) { return ZorpPluginTime(out); }

}  // extern "C"
