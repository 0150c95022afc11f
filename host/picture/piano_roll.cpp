/*
 * Renders tracks as an SVG piano roll. drawPianoRoll checks the division and bar range, builds one
 * horizontal tick axis shared by all panels, writes the wrapped title lines and a legend, and then
 * stacks one panel per track. Each panel's geometry (key rows, roll, lanes) is worked out before
 * it is drawn. Drawing goes heading, keys, grid, notes, lanes, then markers, so later parts paint
 * over earlier ones. With compare, the before list is drawn faint or dashed under the after list,
 * and after-notes with no match before get a red edge.
 */
#include "picture/piano_roll.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "lists/bar_length.h"
#include "lists/meter_regions.h"
#include "picture/svg_text.h"

namespace {

constexpr double TITLE_LINE = 16;
constexpr double HEADING = 18;      // a panel's heading line
constexpr double BAR_NUMBERS = 12;  // the row of bar numbers above the roll
constexpr double LANE_HEIGHT = 34;
constexpr double LANE_GAP = 5;
constexpr double PANEL_GAP = 16;
constexpr double RIGHT_MARGIN = 16;
constexpr double MIN_WIDTH = 520;
constexpr int MIN_ROWS = 12;  // at least an octave of keys

// The classes the drawing uses: .v0-.v7 are velocity shades, .g marks notes before, .c the red
// edge of new notes, .sa and .sb the after and before step lines, and .ph and .phb the phrase
// markers.
const char* const STYLE =
    "<style>"
    "text{font-family:sans-serif;font-size:9px;fill:#333}"
    ".t{font-size:13px;font-weight:bold}.s{font-size:11px}.h{font-size:11px;font-weight:bold}"
    ".e{text-anchor:end}"
    ".frame{fill:#fff;stroke:#bbb;stroke-width:.5}.bk{fill:#eef0f3}.oct{stroke:#c8c8c8;stroke-width:.5}"
    ".beat{stroke:#e2e2e2;stroke-width:.5}.bar{stroke:#999;stroke-width:.8}"
    ".g{fill:#f4a261;fill-opacity:.45;stroke:#e76f51;stroke-width:.5}"
    ".n{stroke:#08306b;stroke-width:.5}.c{stroke:#d62828;stroke-width:1.2}"
    ".v0{fill:#deebf7}.v1{fill:#c6dbef}.v2{fill:#9ecae1}.v3{fill:#6baed6}"
    ".v4{fill:#4292c6}.v5{fill:#2171b5}.v6{fill:#08519c}.v7{fill:#08306b}"
    ".ph{stroke:#2a9d3a;stroke-width:1.5}.phb{stroke:#2a9d3a;stroke-width:1;stroke-dasharray:3 3;opacity:.5}"
    ".lane{fill:#fafafa;stroke:#ccc;stroke-width:.5}.mid{stroke:#ccc;stroke-width:.5;stroke-dasharray:2 2}"
    ".sa{fill:none;stroke:#1f5fa8;stroke-width:1.3}.sb{fill:none;stroke:#e76f51;stroke-width:1;stroke-dasharray:3 2}"
    "</style>";

// Maps ticks to x, with startTick at ROLL_LEFT. For example, with startTick 1920 and pxPerTick
// 0.05, tick 2880 lies at ROLL_LEFT + 48.
struct Axis {
    double startTick = 0, endTick = 0, pxPerTick = 1;
    double x(double tick) const { return ROLL_LEFT + (tick - startTick) * pxPerTick; }
    double width() const { return (endTick - startTick) * pxPerTick; }
};

// The last tick any list reaches: its end, a record's time, a note's end.
double extentOf(const std::vector<RollTrack>& tracks)
{
    double last = 0;
    for (const RollTrack& t : tracks)
        for (const auto* list : {&t.before, &t.after})
            for (const Event& e : *list) last = std::max(last, double(recordEnd(e)));
    return last;
}

// A note is in view when it starts before the end and ends after the start. A zero-length note is
// in view when it starts inside the range, so a note at tick 0 with length 0 shows in a range
// starting at 0.
bool overlaps(const Event& note, const Axis& axis)
{
    double start = eventTime(note), end = noteEnd(note);
    return start < axis.endTick && (end > axis.startTick || (end == start && start >= axis.startTick));
}

// The keys shown: those of the notes in view (else of all notes), one more
// each side, at least an octave.
std::pair<int, int> keyRange(const RollTrack& track, const Axis& axis)
{
    int low = 128, high = -1;
    // The first pass counts only notes in view; the second, used only when none were in view,
    // counts all notes.
    for (bool inView : {true, false}) {
        for (const auto* list : {&track.before, &track.after})
            for (const Event& e : *list)
                if (isNote(e) && (!inView || overlaps(e, axis))) {
                    low = std::min(low, int(noteKey(e)));
                    high = std::max(high, int(noteKey(e)));
                }
        if (high >= 0) break;
    }
    // With no notes at all, the range centres on key 66.
    if (high < 0) low = high = 66;
    low -= 1, high += 1;
    // Pads to MIN_ROWS, giving the extra row to the top. For keys 60 and 62: 59-63 is 5 rows, need
    // is 7, high becomes 67 and low 56, which is 12 rows.
    int need = MIN_ROWS - (high - low + 1);
    if (need > 0) high += (need + 1) / 2, low -= need / 2;
    // A range pushed past 0 or 127 is shifted back and keeps its row count.
    if (low < 0) high -= low, low = 0;
    if (high > 127) low -= high - 127, high = 127;
    return {std::max(low, 0), high};
}

bool isBlackKey(int key)
{
    // Pitch classes 1, 3, 6, 8 and 10 are the sharps, counting C as 0.
    int pc = key % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

enum class LaneKind { controller, bend, tempo };

// low and high are the values mapped to the lane's bottom and top.
struct Lane {
    LaneKind kind;
    uint8_t number = 0;  // the controller
    double low = 0, high = 127;
    std::string name, detail;
};

bool laneHolds(const Lane& lane, const Event& e)
{
    switch (lane.kind) {
    case LaneKind::controller: return isController(e) && e.bytes[4] == lane.number;
    case LaneKind::bend: return isPitchBend(e);
    case LaneKind::tempo: return isTempo(e);
    }
    return false;
}

int laneValue(const Lane& lane, const Event& e)
{
    switch (lane.kind) {
    case LaneKind::controller: return controllerValue(e);
    case LaneKind::bend: return pitchBendValue(e);
    // The tempo lane plots byte 5 of the tempo record.
    case LaneKind::tempo: return e.bytes[5];
    }
    return 0;
}

std::string controllerName(uint8_t number)
{
    switch (number) {
    case 1: return "modulation";
    case 7: return "volume";
    case 11: return "expression";
    default: return "controller";
    }
}

// The lanes a track needs: each kind that either list holds. Controllers
// of every channel share one lane, as the converters follow them.
std::vector<Lane> lanesOf(const RollTrack& track, const RollOptions& options)
{
    std::vector<Lane> candidates;
    std::vector<uint8_t> seen;
    for (uint8_t c : options.controllers) {
        // Controller numbers above 127 and repeats are skipped; the first occurrence keeps its
        // place.
        if (c > 127 || std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
        seen.push_back(c);
        candidates.push_back({LaneKind::controller, c, 0, 127, controllerName(c), "cc " + std::to_string(c)});
    }
    // Pitch bend spans 0-16383, with its centre at 8192.
    candidates.push_back({LaneKind::bend, 0, 0, 16383, "pitch bend", ""});
    // The tempo range starts empty and is set below from the values actually found.
    candidates.push_back({LaneKind::tempo, 0, 0, 0, "tempo", ""});
    std::vector<Lane> lanes;
    for (Lane lane : candidates) {
        bool any = false;
        int low = 255, high = 0;
        for (const auto* list : {&track.before, &track.after})
            for (const Event& e : *list)
                if (laneHolds(lane, e)) {
                    any = true;
                    low = std::min(low, laneValue(lane, e));
                    high = std::max(high, laneValue(lane, e));
                }
        // A lane is made only when the before or the after list holds a record of its kind.
        if (!any) continue;
        if (lane.kind == LaneKind::tempo) {
            // Room around the tempos used, so a steady tempo sits mid-lane.
            lane.low = std::max(0, low - 10);
            lane.high = high + 10;
            lane.detail = std::to_string(low) + (low == high ? "" : "-" + std::to_string(high)) + " bpm";
        }
        lanes.push_back(lane);
    }
    return lanes;
}

// The values in force over the range as a step line; "" when the list holds
// none in or before it.
std::string stepPath(const std::vector<Event>& list, const Lane& lane, const Axis& axis, double top)
{
    std::vector<Event> events;
    for (const Event& e : list)
        if (laneHolds(lane, e)) events.push_back(e);
    // A stable sort, so records at the same tick keep their list order and the last one wins.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return eventTime(a) < eventTime(b); });
    // A converter may leave a byte above 127; it is drawn at the lane's edge.
    auto y = [&](int v) {
        // Maps the lane's low value to the bottom edge and its high value to the top edge, with 2
        // px of padding on each side.
        double at = std::clamp((v - lane.low) / (lane.high - lane.low), 0.0, 1.0);
        return top + 2 + (1 - at) * (LANE_HEIGHT - 4);
    };
    std::optional<int> value;
    std::string d;
    for (const Event& e : events) {
        double t = eventTime(e);
        int v = laneValue(lane, e);
        // Sorted by time, so the first record at or after the end ends the loop.
        if (t >= axis.endTick) break;
        // Records before the range only set the value in force at the left edge.
        if (t < axis.startTick) {
            value = v;
            continue;
        }
        // The first record in range starts at the left edge at the earlier value when there is
        // one, then steps to the record's value; otherwise the line starts at the record itself.
        if (d.empty())
            d = value ? "M" + svgNumber(axis.x(axis.startTick)) + " " + svgNumber(y(*value)) + "H" +
                            svgNumber(axis.x(t)) + "V" + svgNumber(y(v))
                      : "M" + svgNumber(axis.x(t)) + " " + svgNumber(y(v));
        else
            d += "H" + svgNumber(axis.x(t)) + "V" + svgNumber(y(v));
        value = v;
    }
    // Only earlier values: a flat line at the last of them across the whole range.
    if (d.empty() && value) d = "M" + svgNumber(axis.x(axis.startTick)) + " " + svgNumber(y(*value));
    if (!d.empty()) d += "H" + svgNumber(axis.x(axis.endTick));
    return d;
}

std::string keyName(int key)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // key / 12 - 1 gives the octave, so key 0 is "C-1" and key 127 is "G9".
    return names[key % 12] + std::to_string(key / 12 - 1);  // key 60 is C4
}

using NoteIdentity = std::tuple<int, int, int, int, int>;
// Two notes match only when channel, key, time, length and velocity are all equal.
NoteIdentity identity(const Event& e)
{
    return {noteChannel(e), noteKey(e), eventTime(e), noteLength(e), noteVelocity(e)};
}

struct GridLines {
    std::string beats, bars;
};

GridLines gridLines(const Axis& axis, const BarLength& meter, double top, double bottom)
{
    GridLines lines;
    std::string span = " " + svgNumber(top) + "V" + svgNumber(bottom);
    // Beat lines are drawn only when a beat is at least 4 px wide.
    bool beats = meter.beatTicks * axis.pxPerTick >= 4;
    // There is no bar line at the left edge. The half-tick tolerance stops a bar from starting on
    // the end.
    for (double barStart = axis.startTick; barStart < axis.endTick - 0.5; barStart += meter.barTicks) {
        if (barStart > axis.startTick) lines.bars += "M" + svgNumber(axis.x(barStart)) + span;
        // Beat lines fall at beats 1 to numerator-1 inside each bar; the bar line covers beat 0.
        for (uint32_t b = 1; beats && b < meter.numerator; ++b)
            lines.beats += "M" + svgNumber(axis.x(barStart + double(b) * meter.beatTicks)) + span;
    }
    return lines;
}

// Where one panel's parts lie, worked out before any of them is drawn.
struct PanelGeometry {
    Axis axis;
    BarLength meter;
    uint32_t firstBar = 1;  // the bar the axis starts with, counted from 1
    double top = 0;         // the heading's line
    double rollTop = 0, rowHeight = 0, rollBottom = 0;
    int lowKey = 0, highKey = 0;
    double bottom = 0;  // under the last lane

    double width() const { return axis.width(); }
    int rows() const { return highKey - lowKey + 1; }
    // The highest key lies at rollTop, and each lower key is one row further down.
    double keyTop(int key) const { return rollTop + (highKey - key) * rowHeight; }
};

PanelGeometry panelGeometry(const RollTrack& track, const Axis& axis, const BarLength& meter, uint32_t firstBar,
                            double top, size_t laneCount)
{
    PanelGeometry g{axis, meter, firstBar, top};
    // The roll starts below the heading and the row of bar numbers.
    g.rollTop = top + HEADING + BAR_NUMBERS;
    std::tie(g.lowKey, g.highKey) = keyRange(track, axis);
    // Aims at about 300 px for the keys. 12 rows give 25, clamped to 10; 60 rows give 5; 128 rows
    // give 2, clamped to 4.
    g.rowHeight = std::clamp(std::round(300.0 / g.rows()), 4.0, 10.0);
    g.rollBottom = g.rollTop + g.rows() * g.rowHeight;
    // Each lane adds its gap and its height, 39 px.
    g.bottom = g.rollBottom + double(laneCount) * (LANE_GAP + LANE_HEIGHT);
    return g;
}

// One note's bar, cut to the range.
std::string noteRect(const Event& e, const std::string& cls, const PanelGeometry& g)
{
    // Clips the note to the axis; the 1 px minimum keeps a zero-length note visible.
    double start = std::max<double>(eventTime(e), g.axis.startTick);
    double end = std::min<double>(noteEnd(e), g.axis.endTick);
    double width = std::max((end - start) * g.axis.pxPerTick, 1.0);
    return svgRect(cls, g.axis.x(start), g.keyTop(noteKey(e)), width, g.rowHeight);
}

// The track's heading and the bar numbers above the roll (every bar, or
// every second, fourth, ... when bars are narrow).
void drawHeading(const std::string& heading, const PanelGeometry& g, std::string& out)
{
    out += svgText(4, g.top + 13, "h", heading);
    double barPx = g.meter.barTicks * g.axis.pxPerTick;
    uint32_t every = 1;
    while (every * barPx < 24) every *= 2;
    // The number of bars in view, recovered from the width.
    uint32_t bars = uint32_t(std::lround(g.width() / barPx));
    for (uint32_t b = 0; b < bars; b += every)
        out += svgText(g.axis.x(g.axis.startTick + double(b) * g.meter.barTicks) + 2, g.top + HEADING + 9, "",
                       std::to_string(g.firstBar + b));
}

// The roll's frame, the black keys' rows, and a line and name at each C.
void drawKeys(const PanelGeometry& g, std::string& out)
{
    out += svgRect("frame", ROLL_LEFT, g.rollTop, g.width(), g.rows() * g.rowHeight);
    std::string octaves;
    for (int key = g.highKey; key >= g.lowKey; --key) {
        double y = g.keyTop(key);
        if (isBlackKey(key)) out += svgRect("bk", ROLL_LEFT, y, g.width(), g.rowHeight);
        // At each C, the line lies along the bottom of its row and reaches 22 px left into the
        // label area; all the lines go into one path.
        if (key % 12 == 0) {
            octaves += "M" + svgNumber(ROLL_LEFT - 22) + " " + svgNumber(y + g.rowHeight) + "H" +
                       svgNumber(ROLL_LEFT + g.width());
            out += svgText(ROLL_LEFT - 4, y + g.rowHeight / 2 + 3, "e", keyName(key));
        }
    }
    out += svgPath("oct", octaves);
}

// Beat and bar lines down through the roll and the lanes.
void drawGrid(const PanelGeometry& g, std::string& out)
{
    GridLines grid = gridLines(g.axis, g.meter, g.rollTop, g.bottom);
    out += svgPath("beat", grid.beats) + svgPath("bar", grid.bars);
}

// The notes before (faint, with compare), then the notes now, shaded by
// velocity.
void drawNotes(const RollTrack& track, const PanelGeometry& g, std::string& out)
{
    // Counts the notes before by identity, so duplicates match one to one: with two identical
    // notes before and three after, the third after-note gets a red edge.
    std::map<NoteIdentity, int> kept;
    if (track.compare)
        for (const Event& e : track.before)
            if (isNote(e)) {
                ++kept[identity(e)];
                if (overlaps(e, g.axis)) out += noteRect(e, "g", g);
            }
    for (const Event& e : track.after) {
        if (!isNote(e)) continue;
        // Notes not among the ones before (new, moved or changed) get a red edge.
        bool same = true;
        // Without compare, same stays true, so no note gets a red edge.
        if (track.compare) {
            auto it = kept.find(identity(e));
            same = it != kept.end() && it->second > 0;
            if (same) --it->second;
        }
        if (overlaps(e, g.axis)) {
            // Velocity >> 4 gives shade 0-7; capping at 127 first keeps a larger byte at v7.
            std::string shade = " v" + std::to_string(std::min(noteVelocity(e), uint8_t(127)) >> 4);
            out += noteRect(e, (same ? "n" : "n c") + shade, g);
        }
    }
}

// A lane under the roll for each of `lanes`: its name, the values as
// steps (before, dashed, with compare), and pitch bend's centre line.
void drawLanes(const RollTrack& track, const std::vector<Lane>& lanes, const PanelGeometry& g, std::string& out)
{
    double laneTop = g.rollBottom + LANE_GAP;
    for (const Lane& lane : lanes) {
        out += svgRect("lane", ROLL_LEFT, laneTop, g.width(), LANE_HEIGHT);
        out += svgText(ROLL_LEFT - 4, laneTop + 12, "e", lane.name);
        out += svgText(ROLL_LEFT - 4, laneTop + 23, "e", lane.detail);
        if (lane.kind == LaneKind::bend) {
            // The centre line sits at bend value 8192 within the lane's range.
            double mid = laneTop + 2 + (1 - (8192 - lane.low) / (lane.high - lane.low)) * (LANE_HEIGHT - 4);
            out += svgPath("mid", "M" + svgNumber(ROLL_LEFT) + " " + svgNumber(mid) + "H" +
                                      svgNumber(ROLL_LEFT + g.width()));
        }
        // The before line is drawn first, so the after line lies on top of it.
        if (track.compare) out += svgPath("sb", stepPath(track.before, lane, g.axis, laneTop));
        out += svgPath("sa", stepPath(track.after, lane, g.axis, laneTop));
        laneTop += LANE_HEIGHT + LANE_GAP;
    }
}

// A line down the roll and lanes at each phrase marker in view.
void drawMarkers(const RollTrack& track, const PanelGeometry& g, std::string& out)
{
    auto markers = [&](const std::vector<Event>& list) {
        std::string d;
        for (const Event& e : list)
            if (isPhraseMarker(e) && eventTime(e) >= g.axis.startTick && eventTime(e) < g.axis.endTick)
                d += "M" + svgNumber(g.axis.x(eventTime(e))) + " " + svgNumber(g.rollTop) + "V" + svgNumber(g.bottom);
        return d;
    };
    if (track.compare) out += svgPath("phb", markers(track.before));
    out += svgPath("ph", markers(track.after));
}

// One track: heading, bar numbers, the roll, the lanes. Returns its height.
double drawPanel(const RollTrack& track, const RollOptions& options, const Axis& axis, const BarLength& meter,
                 uint32_t firstBar, double top, std::string& out)
{
    // The lanes come first because the panel's height depends on how many there are.
    std::vector<Lane> lanes = lanesOf(track, options);
    PanelGeometry g = panelGeometry(track, axis, meter, firstBar, top, lanes.size());
    out += "<g>\n";
    drawHeading(track.heading, g, out);
    drawKeys(g, out);
    drawGrid(g, out);
    drawNotes(track, g, out);
    drawLanes(track, lanes, g, out);
    drawMarkers(track, g, out);
    out += "</g>\n";
    return g.bottom - top;
}

// Breaks a line at spaces so that no piece is longer than `most` bytes
// (a word longer than that stands alone).
std::vector<std::string> wrapLine(const std::string& line, size_t most)
{
    std::vector<std::string> pieces;
    std::string rest = line;
    while (rest.size() > most) {
        // Finds the last space at or before index `most`, so the piece stays within the limit.
        // When there is none, the line is cut at the first space, so a long word stands alone;
        // with no space at all, the rest is kept whole.
        size_t cut = rest.rfind(' ', most);
        if (cut == std::string::npos || cut == 0) cut = rest.find(' ');
        if (cut == std::string::npos) break;
        pieces.push_back(rest.substr(0, cut));
        rest = rest.substr(cut + 1);
    }
    pieces.push_back(rest);
    return pieces;
}

std::string legend(bool compare, double y)
{
    std::string out;
    double x = 4;
    // Items run left to right; x advances by the swatch, a label width estimated at 4.8 px per
    // byte, and a 14 px gap.
    auto item = [&](const std::string& swatch, const std::string& label) {
        out += swatch + svgText(x + 18, y + 8, "", label);
        x += 18 + 4.8 * double(label.size()) + 14;
    };
    if (compare) {
        item(svgRect("g", x, y, 14, 8), "before");
        item(svgRect("n v5", x, y, 14, 8), "after");
        item(svgRect("n c v5", x, y, 14, 8), "new or changed");
    }
    item(svgRect("n v1", x, y, 7, 8) + svgRect("n v7", x + 7, y, 7, 8), "velocity: darker is louder");
    item(svgPath("ph", "M" + svgNumber(x + 7) + " " + svgNumber(y - 1) + "V" + svgNumber(y + 9)), "phrase marker");
    if (compare)
        item(svgPath("sb", "M" + svgNumber(x) + " " + svgNumber(y + 6) + "H" + svgNumber(x + 7) + "V" +
                               svgNumber(y + 2) + "H" + svgNumber(x + 14)),
             "controller before");
    return out;
}

}  // namespace

std::optional<std::string> drawPianoRoll(const std::vector<RollTrack>& tracks, const RollOptions& options,
                                         std::string& svg)
{
    // In a standard MIDI file, a division with its top bit set counts SMPTE time, and 0 gives no
    // ticks per quarter note.
    if (options.division == 0 || options.division > 0x7FFF) return "the picture needs ticks per quarter note";
    BarLength meter = barLength(options.timeSig, options.division);
    double barTicks = meter.barTicks;
    // The bar count comes from the furthest tick, with at least 1: an extent of 5000 ticks in
    // 1920-tick bars gives 3.
    uint32_t totalBars = uint32_t(std::max(1.0, std::ceil(extentOf(tracks) / barTicks)));
    if (options.bars.first > totalBars)
        return "bar " + std::to_string(options.bars.first) + " is past the end; there " +
               (totalBars == 1 ? "is 1 bar" : "are " + std::to_string(totalBars) + " bars");
    // A last bar of 0 means the end of the song; a later last bar is cut to the end.
    uint32_t lastBar = options.bars.last == 0 ? totalBars : std::min(options.bars.last, totalBars);
    uint32_t count = lastBar - options.bars.first + 1;
    if (count > ROLL_MAX_BARS)
        return "bars " + std::to_string(options.bars.first) + "-" + std::to_string(lastBar) +
               " are too many to draw (at most " + std::to_string(ROLL_MAX_BARS) + "); choose a shorter range";

    Axis axis;
    // Bars count from 1: a first bar of 2 with 1920-tick bars starts at tick 1920.
    axis.startTick = (options.bars.first - 1) * barTicks;
    axis.endTick = lastBar * barTicks;
    double quarters = count * barTicks / options.division;
    // A short range is widened (up to three times) to fill ROLL_MIN_WIDTH;
    // a long one squeezed to ROLL_MAX_WIDTH.
    double quarterWidth = std::clamp(ROLL_MIN_WIDTH / quarters, options.quarterWidth, 3 * options.quarterWidth);
    quarterWidth = std::min(quarterWidth, ROLL_MAX_WIDTH / quarters);
    axis.pxPerTick = quarterWidth / options.division;

    // The picture is never narrower than MIN_WIDTH, even for a short roll.
    double width = std::max(ROLL_LEFT + axis.width() + RIGHT_MARGIN, MIN_WIDTH);
    std::vector<std::string> title = options.title;
    title.push_back("bars " + std::to_string(options.bars.first) + "-" + std::to_string(lastBar) + " of " +
                    std::to_string(totalBars) + " · meter " + describeMeter(meter.timeSig) + " · " +
                    std::to_string(options.division) + " ticks per quarter note");
    std::string body;
    double y = 0;
    for (size_t i = 0; i < title.size(); ++i)
        for (const std::string& line : wrapLine(title[i], size_t((width - 8) / (i == 0 ? 8.0 : 6.4)))) {
            y += TITLE_LINE;
            body += svgText(4, y - 3, i == 0 ? "t" : "s", line);
        }
    // The legend shows the comparison items when any track compares.
    bool compare = std::any_of(tracks.begin(), tracks.end(), [](const RollTrack& t) { return t.compare; });
    body += legend(compare, y + 4);
    y += 16;
    for (const RollTrack& track : tracks) {
        // Each panel gets half a gap above and half below.
        y += PANEL_GAP / 2;
        y += drawPanel(track, options, axis, meter, options.bars.first, y, body) + PANEL_GAP / 2;
    }
    // The height is rounded up. The white background rectangle comes before the body, so it lies
    // underneath everything else.
    svg = svgDocument(width, std::ceil(y),
                      STYLE + std::string("\n") +
                          svgElement("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "#fff"}}) + body);
    return std::nullopt;
}
