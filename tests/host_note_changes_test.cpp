// Counting what a conversion did to a track's notes, against a plain
// reading of the counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "lists/note_changes.h"
#include "random_lists.h"

namespace {

// The summary's counts against the plain reading of them: per channel and
// key, the notes that are not kept exactly pair up in time order (time,
// then length, then velocity); a pair at two times is a moved note, at one
// time a changed one; the unpaired are added or removed. Random lists,
// in time order and not.
TEST(HostNoteChanges, CountsMatchTheirPlainReading)
{
    using Note = std::tuple<int32_t, int32_t, int>;  // time, length, velocity
    auto plain = [](const std::vector<Event>& before, const std::vector<Event>& after) {
        std::map<std::pair<int, int>, std::multiset<Note>> was, now;
        for (const Event& e : before)
            if (isNote(e)) was[{noteChannel(e), noteKey(e)}].insert({eventTime(e), noteLength(e), noteVelocity(e)});
        for (const Event& e : after)
            if (isNote(e)) now[{noteChannel(e), noteKey(e)}].insert({eventTime(e), noteLength(e), noteVelocity(e)});
        NoteChanges s;
        for (auto& [group, notes] : now) s.notes += notes.size();
        for (auto& [group, kept] : was) {
            std::multiset<Note>& other = now[group];
            std::vector<Note> gone, come;
            std::set_difference(kept.begin(), kept.end(), other.begin(), other.end(), std::back_inserter(gone));
            std::set_difference(other.begin(), other.end(), kept.begin(), kept.end(), std::back_inserter(come));
            // Notes that kept their start were changed; the others pair up, moved.
            std::map<int, size_t> goneAt, comeAt;
            for (const Note& n : gone) ++goneAt[std::get<0>(n)];
            for (const Note& n : come) ++comeAt[std::get<0>(n)];
            size_t changed = 0;
            for (auto [time, count] : goneAt) changed += std::min(count, comeAt[time]);
            size_t paired = std::min(gone.size(), come.size());
            s.changed += changed;
            s.moved += paired - changed;
            s.removed += gone.size() - paired;
            s.added += come.size() - paired;
        }
        for (auto& [group, notes] : now)
            if (!was.count(group)) s.added += notes.size();
        return s;
    };
    // Notes of three keys on two channels, all on a grid of 10 ticks, so
    // that equal notes and equal times are common.
    auto notes = [](Range count, Mix lengths, bool sorted) {
        return ListShape{.count = count, .times = Range{0, 399}, .grain = 10,
                         .kinds = {noteKind(1, {60, 62}, {1, 3}, lengths, {0, 1})}, .sorted = sorted};
    };
    const ListShape beforeNotes = notes({0, 59}, Range{0, 29}, true), addedNotes = notes({0, 9}, Range{10}, false);
    // A few long lists too: thousands of changed notes are grouped another way.
    ListShape longBefore = beforeNotes;
    longBefore.count = Range{6000, 8000};
    longBefore.times = Range{0, 39999};
    std::mt19937 random(11);
    auto pick = [&](uint32_t n) { return int(random() % n); };
    for (int round = 0; round < 410; ++round) {
        SCOPED_TRACE(round);
        std::vector<Event> before = randomList(random, round < 400 ? beforeNotes : longBefore);
        std::vector<Event> after = before;
        for (Event& e : after) {
            int change = pick(6);
            if (change == 0) setEventTime(e, eventTime(e) + pick(3) * 10);
            if (change == 1) setNoteVelocity(e, 1 + pick(3));
            if (change == 2) setNoteLength(e, pick(3) * 10);
        }
        for (const Event& note : randomList(random, addedNotes))
            after.insert(after.begin() + pick(uint32_t(after.size()) + 1), note);
        if (!after.empty() && pick(2)) after.erase(after.begin() + pick(uint32_t(after.size())));
        if (pick(3))
            std::stable_sort(after.begin(), after.end(),
                             [](const Event& a, const Event& b) { return eventTime(a) < eventTime(b); });
        NoteChanges got = compareNotes(before, after);
        NoteChanges want = plain(before, after);
        EXPECT_EQ(got.notes, want.notes);
        EXPECT_EQ(got.moved, want.moved);
        EXPECT_EQ(got.changed, want.changed);
        EXPECT_EQ(got.added, want.added);
        EXPECT_EQ(got.removed, want.removed);
    }
}

}  // namespace
