// Fuzzes the whole host path: read a file as the tool reads it (events left
// in the bytes), convert it with a chain of the real plug-ins at their
// default settings, write it, read it back; the same file read with every
// event held converts to the same bytes.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>

#include "engine/convert_file.h"
#include "midi/midi_file.h"
#include "settings/param_table.h"
#include "engine/plugin_runner.h"
#include "settings/settings.h"

namespace {

void require(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "host path: %s\n", what);
    std::abort();
}

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    uint8_t chainBits = data[0];  // which converters run, in the order of the table; then two options
    std::span input(data + 1, size - 1);
    MidiFile file;
    if (!readMidi(input, file, false, TrackEvents::leftInBytes).ok) return 0;

    ParsedRequest options;
    options.pluginDirectories = {ZORP_PLUGIN_DIR};
    const auto& converters = allConverters();
    for (size_t i = 0; i < converters.size(); ++i)
        if (chainBits & (1u << i)) options.chain.push_back(defaultSettings(*converters[i]));
    if (options.chain.empty()) options.chain.push_back(defaultSettings(*converters[chainBits % converters.size()]));
    options.wholeTracks = chainBits & 0x40;
    options.fit.singleMeter = chainBits & 0x80;

    ConvertReport report = convertFile(file, options);
    MidiFile held;
    require(readMidi(input, held, false).ok, "a file read from its bytes reads with its events");
    ConvertReport heldReport = convertFile(held, options);
    require(heldReport.error.kind == report.error.kind && heldReport.error.message == report.error.message,
            "both ways of reading convert alike");
    if (report.error) return 0;  // refused with a message
    std::vector<uint8_t> written, heldWritten;
    require(!writeMidi(file, written), "a converted file can be written");
    require(!writeMidi(held, heldWritten) && heldWritten == written, "both ways of reading write the same file");
    MidiFile again;
    require(readMidi(written, again, true).ok, "a converted file reads back strictly");
    return 0;
}
