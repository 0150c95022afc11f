// The C interface over the engine.
#include <new>

#include "plugin_clock.h"
#include "zorp/engine.h"
#include "zorp/zorp.h"

struct zorp_request {
    zorp::Request request;
    zorp::OpenOptions open;
};

struct zorp_result {
    zorp::Result result;
    std::vector<std::string> repairs;
};

namespace {

zorp_result* converted(zorp::Error opened, zorp::Song song, const zorp_request* request)
{
    auto* out = new (std::nothrow) zorp_result;
    if (!out) return nullptr;
    if (opened) {
        out->result.error = std::move(opened);
        return out;
    }
    out->repairs = song.repairs();
    out->result = zorp::convert(std::move(song), request->request);
    return out;
}

}  // namespace

extern "C" {

zorp_request* zorp_request_new(void) { return new (std::nothrow) zorp_request; }
void zorp_request_free(zorp_request* request) { delete request; }

void zorp_request_add_converter(zorp_request* r, const char* names) { r->request.chain.converters.push_back(names); }
void zorp_request_add_preset(zorp_request* r, const char* path) { r->request.chain.presetFiles.push_back(path); }
void zorp_request_add_setting(zorp_request* r, const char* assignment)
{
    r->request.chain.settings.push_back(assignment);
}
void zorp_request_set_seed(zorp_request* r, uint32_t seed) { r->request.seed = seed; }
void zorp_request_add_track(zorp_request* r, size_t track) { r->request.tracks.push_back(track); }
void zorp_request_set_channels(zorp_request* r, const char* channels) { r->request.channels = channels; }
void zorp_request_set_strict(zorp_request* r, int strict) { r->open.strict = strict != 0; }
void zorp_request_add_plugin_dir(zorp_request* r, const char* directory)
{
    r->request.pluginDirectories.push_back(directory);
}

zorp_result* zorp_convert_bytes(const uint8_t* bytes, size_t size, const zorp_request* request)
{
    zorp::Song song;
    zorp::Error opened = zorp::openSong({bytes, size}, song, request->open);
    return converted(std::move(opened), std::move(song), request);
}

zorp_result* zorp_convert_file(const char* path, const zorp_request* request)
{
    zorp::Song song;
    zorp::Error opened = zorp::openSongFile(path, song, request->open);
    return converted(std::move(opened), std::move(song), request);
}

void zorp_result_free(zorp_result* result) { delete result; }

zorp_error_kind zorp_result_error(const zorp_result* r)
{
    switch (r->result.error.kind) {
    case zorp::ErrorKind::none: return ZORP_OK;
    case zorp::ErrorKind::data: return ZORP_ERROR_DATA;
    case zorp::ErrorKind::usage: return ZORP_ERROR_USAGE;
    }
    return ZORP_ERROR_DATA;
}

const char* zorp_result_message(const zorp_result* r) { return r->result.error.message.c_str(); }

const uint8_t* zorp_result_bytes(const zorp_result* r, size_t* size)
{
    *size = r->result.bytes.size();
    return r->result.bytes.empty() ? nullptr : r->result.bytes.data();
}

uint32_t zorp_result_seed(const zorp_result* r) { return r->result.seed; }
size_t zorp_result_track_count(const zorp_result* r) { return r->result.tracks.size(); }

int zorp_result_track(const zorp_result* r, size_t index, zorp_track_report* out)
{
    if (index >= r->result.tracks.size()) return -1;
    const zorp::TrackReport& t = r->result.tracks[index];
    *out = zorp_track_report{t.track,   t.converted,   t.rewritten, t.notes,     t.moved,          t.changed,
                             t.added,   t.removed,     t.eventsAdded, t.keptAside, t.repeatsRemoved, t.channels};
    return 0;
}

size_t zorp_result_repair_count(const zorp_result* r) { return r->repairs.size(); }
const char* zorp_result_repair(const zorp_result* r, size_t index)
{
    return index < r->repairs.size() ? r->repairs[index].c_str() : "";
}

uint32_t zorp_file_seed(uint32_t run_seed, const char* relative_path)
{
    return zorp::fileSeed(run_seed, relative_path);
}

time_t zorp_plugin_time(time_t* out) { return ZorpPluginTime(out); }

}  // extern "C"
