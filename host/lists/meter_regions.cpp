#include "meter_regions.h"

#include <algorithm>

namespace {

int32_t backInSong(int32_t time, int32_t start)
{
    return int32_t(std::clamp<int64_t>(int64_t(time) + start, 0, MAX_EVENT_TIME));
}

}  // namespace

std::vector<Event> regionList(const std::vector<Event>& list, int32_t start, int64_t stop)
{
    auto records = list.end() - 1;  // the end event is last
    auto before = [](const Event& e, int64_t t) { return eventTime(e) < t; };
    auto first = std::lower_bound(list.begin(), records, int64_t(start), before);
    auto last = std::lower_bound(first, records, stop, before);
    std::vector<Event> region(first, last);
    int64_t end = std::min<int64_t>(stop, eventTime(list.back())) - start;
    for (Event& e : region) {
        setEventTime(e, eventTime(e) - start);
        end = std::max<int64_t>(end, recordEnd(e));
    }
    region.push_back(makeEvent(int32_t(std::clamp<int64_t>(end, 0, MAX_EVENT_TIME)), STATUS_META, EV_END, 0));
    return region;
}

int32_t putRegionBack(const std::vector<Event>& region, int32_t start, std::vector<Event>& out)
{
    int32_t end = 0;
    for (Event e : region) {
        setEventTime(e, backInSong(eventTime(e), start));
        if (isEndEvent(e)) end = std::max(end, eventTime(e));
        else out.push_back(e);
    }
    return end;
}
