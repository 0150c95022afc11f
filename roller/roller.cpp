// The roller: turns notes of chosen keys into rolls. A rolled note becomes a
// short stroke, and further strokes follow at a fixed step up to the next
// note of its key group or the next bar line, their velocity growing or
// fading from stroke to stroke.
#include "roller.h"

#include <algorithm>

#include "convcore.h"
#include "roll_velocity.h"
#include "roller_params.h"

namespace {

// The call's settings, refilled at its start.
RollerParams settings;
bool directWalks = false;        // the call's choice of ways (see rollCall)
VariationRecord scaleCopy;       // the host's variationScale, with the override applied
bool velocityVariation = false;  // strokes change velocity, one strength drawn per rolled note
int16_t strength = 0;            // of the note being rolled

constexpr int32_t STROKES_WHEN_UNSET = 1024;

// Ticks of the call's bar and of its thirty-second note (the unit of every
// distance in the settings).
struct Grid {
    int32_t bar;
    int32_t unit;
};

// Where one note's strokes go: the first at `start`, then every `step`
// ticks while a stroke's last tick stays within `limit`.
struct Roll {
    int64_t start;
    int64_t step;
    int64_t limit;
};

// The latest time or note end over the records that will lie before the
// end event after the sort, gathered while they are written, so that the
// end time needs no walk over the sorted list.
int32_t latestRecordEnd = 0;

// The start of the bar the last note asked about lies in, kept so that
// notes in time order cost a division a bar instead of one a note
// (barStartOf). It starts as the first bar, which holds the times below one bar.
int64_t cachedBarStart = 0;

// Folds how far a record reaches into `latest`.
inline void foldEnd(int32_t& latest, const Event& e) { latest = std::max(latest, recordEnd(e)); }

bool hasRollKeys(const VariationRecord& scale, const VariationRecord& base);
void fillGroupsOfKey();
void fillGroupsOfStatus();
bool rollIfSelected(EventList& list, Event* note, const Grid& grid, const VariationRecord& base);
void finishList(EventList& list, Event* endEvent);

}  // namespace

int32_t rollCall(const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                 const VariationRecord* variationScale, const VariationRecord* variationBase, uint32_t timeSig,
                 uint32_t resolution, bool direct)
{
    settings = readRollerParams(params);
    directWalks = direct;
    scaleCopy = readVariationRecord(variationScale);
    if (settings.useOverride) applyOverride(scaleCopy, VAR_VELOCITY, settings.overrideSpread);
    const VariationRecord base = readVariationRecord(variationBase);
    if (!hasRollKeys(scaleCopy, base)) return 1;
    fillGroupsOfKey();
    fillGroupsOfStatus();

    int16_t ticksPerQuarter = resolutionArg(resolution);
    // The bar is held in 16 bits: a longer bar wraps, and is used as it comes out.
    Grid grid{int16_t(barTicks(timeSig, ticksPerQuarter)), ticksPerQuarter >> 3};
    seedFromClock();
    // A bar of no ticks or fewer has no bar lines to roll up to: nothing to do.
    if (grid.bar <= 0) return 1;

    EventList list;
    if (!openEventList(list, eventBlock, capacity, used)) return 0;
    latestRecordEnd = 0;
    cachedBarStart = 0;
    Event* e = list.first;
    for (; !isEndEvent(*e); ++e) {
        if (!rollIfSelected(list, e, grid, base)) return 0;  // the block is gone
        foldEnd(latestRecordEnd, *e);  // as the record now stands
    }
    finishList(list, e);
    closeEventList(list);
    return 1;
}

namespace {

// Sets the velocity-variation flag; returns whether any key slot is set.
bool hasRollKeys(const VariationRecord& scale, const VariationRecord& base)
{
    bool anyFactorChanges = false;
    for (int g = 0; g < ROLL_GROUPS; ++g) anyFactorChanges |= !settings.velocityFactorIsOne[g];
    velocityVariation = anyFactorChanges && aspectActive(scale, base, VAR_VELOCITY);

    for (const auto& group : settings.rollKeys)
        for (int16_t slot : group)
            if (slot != 0) return true;
    return false;
}

// Per note key (0..127), bit g set when a slot of group g holds it: the
// roll-limit walk asks this for every note it passes. Refilled every call.
uint8_t groupsOfKey[128];

void fillGroupsOfKey()
{
    for (int key = 0; key < 128; ++key) {
        uint8_t groups = 0;
        for (int g = 0; g < ROLL_GROUPS; ++g)
            for (int16_t slot : settings.rollKeys[g])
                if (slot == key) groups |= uint8_t(1u << g);
        groupsOfKey[key] = groups;
    }
}

bool keyInGroup(int key, int g) { return (groupsOfKey[key] >> g) & 1; }

// The same per status byte, for the faster walks: the groups of a note's
// key in bits 0-3 and, on the meta status, bit 7, where the roll-limit walk
// must look for the end event; and the first group of a note's key, -1 for
// a key in no group and for every record that is no note. Refilled every call.
constexpr uint8_t META_STATUS_BIT = 0x80;
uint8_t groupsOfStatus[256];
int8_t firstGroupOfStatus[256];

int findGroup(int key);

void fillGroupsOfStatus()
{
    for (int status = 0; status < 256; ++status) {
        bool note = status < 0x80;
        groupsOfStatus[status] = note ? groupsOfKey[status] : status == STATUS_META ? META_STATUS_BIT : 0;
        firstGroupOfStatus[status] = int8_t(note ? findGroup(status) : -1);
    }
}

// The first group, in slot order, that holds the key (a slot of 0 holds key
// 0); -1 when none does.
int findGroup(int key)
{
    for (int g = 0; g < ROLL_GROUPS; ++g)
        if (keyInGroup(key, g)) return g;
    return -1;
}

// The start of the first later note of the group before the next bar line,
// whatever its stage and channel; else the next bar line.
int64_t rollLimit(const Event* note, int g, int64_t nextBar)
{
    for (const Event* e = note + 1; !isEndEvent(*e) && eventTime(*e) < nextBar; ++e)
        if (isNote(*e) && keyInGroup(noteKey(*e), g)) return eventTime(*e);
    return nextBar;
}

// rollLimit with one table look-up per record passed: a record stops the
// walk when it is a note of the group, and is looked at again only when it
// may be the end event.
int64_t rollLimitByStatus(const Event* note, int g, int64_t nextBar)
{
    const uint8_t group = uint8_t(1u << g), stops = group | META_STATUS_BIT;
    for (const Event* e = note + 1; eventTime(*e) < nextBar; ++e) {
        uint8_t groups = groupsOfStatus[eventStatus(*e)];
        if (groups & stops) {
            if (groups & group) return eventTime(*e);
            if (isEndEvent(*e)) return nextBar;
        }
    }
    return nextBar;
}

// The start of the bar that holds t (>= 0).
int64_t barStartOf(int64_t t, int32_t bar)
{
    if (directWalks) return int64_t(int32_t(t) / bar) * bar;  // 32-bit division: both fit, both >= 0
    if (t < cachedBarStart || t - cachedBarStart >= bar) cachedBarStart = int64_t(int32_t(t) / bar) * bar;
    return cachedBarStart;
}

// Appends one stroke: `stroke` at time s with the given velocity, written
// straight into its slot (built elsewhere and copied, it would be read back
// before its byte writes had landed, a stall per stroke).
inline bool appendStroke(EventList& list, const Event& stroke, int64_t s, int velocity)
{
    if (directWalks) {
        Event built = stroke;
        setEventTime(built, int32_t(s));
        setNoteVelocity(built, velocity);
        return appendEvent(list, built) != 0;
    }
    Event* slot = appendSlot(list);
    if (!slot) return false;
    *slot = stroke;
    setEventTime(*slot, int32_t(s));
    setNoteVelocity(*slot, velocity);
    return true;
}

// Appends the strokes of one rolled note, copies of `stroke` (the note as it
// now stands). Returns false when an append was refused.
bool appendStrokes(EventList& list, const Event& stroke, int g, Roll roll)
{
    // A negative count sets no limit: the limit time alone ends the loop.
    int32_t strokesLeft = settings.maxStrokes[g] == 0 ? STROKES_WHEN_UNSET : settings.maxStrokes[g];
    const double growth = rollGrowth(settings.velocityFactor[g], strength);
    const int32_t length = noteLength(stroke);
    int velocity = noteVelocity(stroke);
    int32_t latest = latestRecordEnd;
    int64_t s = roll.start;
    for (int64_t lastTick = s + roll.step - 1; lastTick <= roll.limit; s += roll.step, lastTick += roll.step) {
        if (velocityVariation) velocity = nextRollVelocity(velocity, growth);
        // A stroke before tick 0 is not written, but it counts and its velocity moves on.
        if (velocity >= settings.minVelocity && s >= 0) {
            if (!appendStroke(list, stroke, s, velocity)) return false;
            latest = std::max(latest, int32_t(s & MAX_EVENT_TIME) + length);  // the stroke's end as stored
        }
        if (--strokesLeft == 0) break;
    }
    latestRecordEnd = latest;
    return true;
}

// Rolls the note if it passes every test; a note that fails one is left
// exactly as it was. Returns false only when an append was refused.
bool rollIfSelected(EventList& list, Event* note, const Grid& grid, const VariationRecord& base)
{
    int g;
    if (directWalks) {
        if (!isNote(*note) || noteStage(*note) >= settings.ownStage) return true;
        g = findGroup(noteKey(*note));
    } else {
        g = firstGroupOfStatus[eventStatus(*note)];  // -1 for every record that is no note
        if (g >= 0 && noteStage(*note) >= settings.ownStage) return true;
    }
    if (g < 0) return true;

    // The bar window: a note on a bar line belongs to the bar that starts there.
    const int64_t u = grid.unit;
    const int64_t t = eventTime(*note);
    const int64_t barStart = barStartOf(t, grid.bar);
    const int64_t nextBar = barStart + grid.bar;
    if (t - barStart < settings.windowStart[g] * u || nextBar + settings.windowEnd[g] * u < t) return true;

    const int64_t limit = directWalks ? rollLimit(note, g, nextBar) : rollLimitByStatus(note, g, nextBar);
    if (limit - t < settings.minRoom[g] * u) return true;
    Roll roll{t + settings.startOffset[g] * u, settings.rollStep[g] * u, limit};
    // A step below one tick would never reach the limit: no roll.
    if (roll.step < 1 || roll.start + roll.step > roll.limit) return true;

    if (velocityVariation) strength = drawRollStrength(scaleCopy, base);
    // The note becomes the first stroke; the copy is changed alongside it
    // rather than read back from the bytes just written.
    Event stroke = *note;
    if (settings.stampStage) setNoteStage(stroke, settings.ownStage);
    // Whatever the note's length was, it becomes a stroke.
    setNoteLength(stroke, int32_t(std::min(roll.step - 1, u)));
    *note = stroke;
    return appendStrokes(list, stroke, g, roll);
}

// Only a list that was appended to is sorted and given a new end time: the
// latest end over the records before the end event after the sort. With no
// other end event in the list, those are all records but the end event
// itself, which then sorts last; with another one, the sorted list is walked.
void finishList(EventList& list, Event* endEvent)
{
    if (!list.appended) return;
    if (directWalks) {
        parkEndEvent(list.first);
        sortEvents(list);
        setEndTime(list.first);
        return;
    }
    // The largest 24-bit time: later records must not sort behind it.
    setEventTime(*endEvent, MAX_EVENT_TIME);
    // The records behind the end event as they came (the strokes went behind them).
    bool otherEndEvent = false;
    for (const Event* e = endEvent + 1; e < list.first + list.entryRecords; ++e) {
        otherEndEvent |= isEndEvent(*e);
        foldEnd(latestRecordEnd, *e);
    }
    sortEvents(list);
    if (otherEndEvent) {
        setEndTime(list.first);
        return;
    }
    Event& sortedEnd = list.first[*list.used / 8 - 1];
    setEventTime(sortedEnd, std::min(latestRecordEnd, MAX_EVENT_TIME));
}

}  // namespace
