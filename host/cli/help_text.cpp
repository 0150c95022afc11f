/*
 * Builds the fixed texts the tool prints: the one-line summary, the version line, the general help
 * and the footer of the examples. The converter list in toolExamples and generalHelp comes from
 * zorp::converterList at each call, so both texts name the converters the engine lists. The
 * version comes from ZORP_VERSION, which falls back to an empty string when the build defines
 * none.
 */
#include "cli/help_text.h"

#include "zorp/engine.h"

// The project's version, from the build.
#ifndef ZORP_VERSION
#define ZORP_VERSION ""
#endif

// generalHelp puts this at its head and adds the period and a blank line after it.
const char* const TOOL_SUMMARY = "zorp: applies MIDI-event converters to Standard MIDI Files";

// The raw string stops at "Converters: " so that the list from converterList follows on the same
// line, and the exit-status sentence then closes the text.
std::string toolExamples()
{
    return R"(Examples:
  zorp convert song.mid tight.mid -c quantizer                 starts to sixteenths or their triplets
  zorp convert song.mid out.mid -c quantizer,articulator --set quantizer.startGrid=5 --seed 7
  zorp convert song.mid out.mid -p examples/presets/snare_rolls.json --tracks 10
  zorp convert song.mid out.mid -c smoother --picture changes.svg --bars 1-8
  zorp convert songs/ -o tight/ -c quantizer --report tight.jsonl    a whole folder, on every core
  zorp dump song.mid --tracks 2                                  the records a converter sees
  zorp help quantizer                                            its fields, units and defaults

Converters: )" + zorp::converterList() +
           ".\nExit status: 0 done, 1 bad data, 2 bad usage. Nothing is written on error.";
}

// A raw string, so its line breaks and leading spaces print exactly as written here.
const char* const CHANNELS_HELP = R"(Channels and tracks:
  By default each MIDI channel of a track is converted as a part of its own: to a
  musician one channel is one part. A format-0 file holds every part in one track,
  and a converter that judged one channel's notes by another's (is this note free?
  is that a repeat? where does the phrase start?) would damage the music.
  Each converter converts its own channels unless told: the roller only channel 10
  (General MIDI drums), the doubler every channel but 10, the others all 16.
  --channels LIST sets them for the whole chain; --set CONV.channels=LIST, or
  "channels" in a preset, for one converter, and wins over --channels.
  --whole-tracks hands each converter the channels of a track it converts as one
  list, for music in which the channels of a track play one part together.

Summary:
  Per converted track, the channels converted and how many notes were moved (the
  start changed), changed (in length or velocity), added and removed; notes kept
  aside (too long or too fast for a record) are written back as read. The last
  line names the seed the random converters drew from (a fresh one each run
  unless --seed gives it; a run over many files names the run's seed, and each
  file's is in --report): --seed with it converts the same again. -v adds how
  the conversion went.)";

// The build's version after "zorp ", or "zorp (version not set)" when ZORP_VERSION is empty.
std::string versionText()
{
    std::string version = ZORP_VERSION;
    return "zorp " + (version.empty() ? std::string("(version not set)") : version);
}

std::string generalHelp()
{
    // The std::string conversion is needed because TOOL_SUMMARY is a plain char pointer, and
    // adding a string literal to it would not concatenate.
    return std::string(TOOL_SUMMARY) +
           ".\n\n"
           "  zorp convert IN OUT --convert NAME[,NAME...] [options]\n"
           "  zorp convert IN... -o OUTDIR --convert NAME[,NAME...] [options]\n"
           "  zorp dump IN [--tracks LIST]\n"
           "  zorp picture IN [IN2] OUT.svg [--tracks LIST] [--bars 9-16]\n"
           "  zorp serve [--port 8765]   (a page for converting in the browser)\n"
           "  zorp help [CONVERTER]\n"
           "  zorp --version\n\n"
           "Converters: " +
           zorp::converterList() +
           ".\n"
           "IN and OUT may be '-' for standard input and output. Exit status: 0 done, 1 bad data, 2 bad usage.\n"
           "Notes are paired first note-on with first note-off of the same channel and key.\n"
           "Each MIDI channel of a track is converted as a part of its own ('zorp convert --help' says why).\n"
           "Run 'zorp convert --help' for the options, 'zorp help CONVERTER' for a converter's settings.\n";
}
