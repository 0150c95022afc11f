#!/usr/bin/env python3
"""Writes the end-to-end cases in cases/<plugin>.cases (format: zorp_cases.h).

Every case is a random but plausible call: a sorted event list with notes
(often on a few repeated keys), controllers, pitch bends, tempo and phrase
markers, the plug-in's parameter block with fields in and around their
useful ranges, variation records, a time signature, a resolution and a
clock. A few in ten go to the edges: tight capacities (the append refuses),
a *used the list cannot have, no end event, odd resolutions and signatures,
times near the 24-bit limit. The same file is run by the Windows test host
and by the Linux parity test, so the cases need no expected results.

Parameter blocks are packed field by field by name, at the offsets and in
the types of windows/param_layouts.py, the converters' own descriptions
(tests/param_layouts_test.cpp keeps it current).

Run again after changing it: python3 windows/make_cases.py
"""
import os
import random
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the table in the source tree
from param_layouts import LAYOUTS  # noqa: E402

CASES_PER_PLUGIN = 80
HERE = os.path.dirname(os.path.abspath(__file__))

EV_PHRASE, EV_TEMPO, EV_DELETED, EV_END = 0xFE, 0xFD, 0xFC, 0xFF


def record(time, status, b4=0, b5=0, b6=0, b7=0):
    return bytes([time & 0xFF, (time >> 8) & 0xFF, (time >> 16) & 0xFF, status, b4, b5, b6, b7])


def kind_rank(rec):
    if rec[3] < 0x80:
        return 3
    return {EV_PHRASE: 0, EV_TEMPO: 1, EV_END: 4}.get(rec[4], 2)


def rec_time(rec):
    return rec[0] | rec[1] << 8 | rec[2] << 16


def note_length(rng):
    return rng.choice([
        rng.randint(1, 48), rng.randint(24, 400), rng.randint(24, 400), rng.randint(200, 3000),
        0, rng.randint(1, 65535)])


def melody_times(rng, start, count):
    """Note times and lengths one after the other, now and then a chord or an overlap."""
    t, notes = start, []
    for _ in range(count):
        length = rng.choice([12, 24, 48, 96, rng.randint(1, 200)])
        notes.append((t, length))
        if rng.random() < 0.1:
            notes.append((t, rng.choice([length, rng.randint(1, 300)])))
        t += (length + rng.choice([0, 0, 12, 24, 48, rng.randint(0, 400)])
              - (rng.randint(1, 30) if rng.random() < 0.05 else 0))
    return notes


def random_list(rng, controller, note_share):
    """A list in compareEvents order, ended by the end event: notes one after
    the other (the kind most converters select from) or strewn at random."""
    count = rng.choice([rng.randint(0, 2), rng.randint(3, 12), rng.randint(8, 40), rng.randint(8, 40),
                        rng.randint(30, 90)])
    span = rng.choice([384, 1536, 4 * 1536, 40000])
    melody = melody_times(rng, 0, count) if rng.random() < 0.6 else []
    if melody:
        span = max(1, melody[-1][0] + melody[-1][1])
    start = rng.choice([0, 0, 0, 0, rng.randint(0, 5000), 0xFFFFFF - span - 1000])
    melody = [(start + t, length) for t, length in melody]
    keys = rng.sample(range(0, 128), 4) if rng.random() < 0.7 else list(range(0, 128))
    controllers = [controller, controller, 1, 7, 11, 64]
    events = []
    for _ in range(count):
        t = start + rng.randint(0, span)
        if rng.random() < 0.3:
            t -= t % rng.choice([24, 48, 96])  # many events on a grid line
        kind = rng.random()
        if kind < note_share:
            t, length = melody.pop() if melody else (t, note_length(rng))
            chan_stage = rng.randint(0, 15) if rng.random() < 0.2 else 0
            if rng.random() < 0.1:
                chan_stage |= rng.randint(1, 15) << 4
            events.append(record(t, rng.choice(keys), rng.randint(1, 127), length & 0xFF, length >> 8, chan_stage))
        elif kind < 0.77:
            events.append(record(t, 0xB0 | rng.randint(0, 3), rng.choice(controllers), rng.randint(0, 127)))
        elif kind < 0.82:
            bend = rng.randint(0, 16383)
            events.append(record(t, 0xE0 | rng.randint(0, 3), bend & 0x7F, bend >> 7))
        elif kind < 0.86:
            events.append(record(t, 0xFF, EV_TEMPO, rng.randint(20, 240)))
        elif kind < 0.94:
            events.append(record(t, 0xFF, EV_PHRASE, 0 if rng.random() < 0.85 else rng.randint(1, 255)))
        elif kind < 0.97:
            events.append(record(t, rng.choice([0x90, 0xC0, 0xA1]), rng.randint(0, 127), rng.randint(0, 127)))
        else:
            events.append(record(t, 0xFF, rng.choice([EV_DELETED, 0x2F, 0x51]), rng.randint(0, 255)))
    events.sort(key=lambda r: (rec_time(r), kind_rank(r)))
    latest = max([rec_time(r) + (r[5] | r[6] << 8 if r[3] < 0x80 else 0) for r in events], default=0)
    end_time = min(latest, 0xFFFFFF) if rng.random() < 0.85 else rng.randint(0, 0xFFFFFF)
    events.append(record(end_time, 0xFF, EV_END))
    return events


def i16(*values):
    return b"".join(struct.pack("<h", max(-32768, min(32767, v))) for v in values)


def f64(*values):
    return b"".join(struct.pack("<d", v) for v in values)


def pack(plugin, fields, unread=b""):
    """The parameter block of `plugin`: each field (name: value, or a list of
    values for an array) at its offset in its type; the bytes no field covers
    are taken in order from `unread`."""
    size, layout = LAYOUTS[plugin]
    block, gaps = bytearray(), iter(unread)
    for name, offset, kind, count in layout:
        block += bytes(next(gaps) for _ in range(offset - len(block)))
        values = fields.pop(name)
        values = values if isinstance(values, list) else [values]
        assert len(values) == count, name
        block += i16(*values) if kind == "i16" else f64(*values)
    block += bytes(gaps)
    assert not fields and len(block) == size, (plugin, sorted(fields), len(block))
    return bytes(block)


def small_or_wild(rng, low, high):
    """Mostly a value in low..high, now and then one far outside."""
    if rng.random() < 0.9:
        return rng.randint(low, high)
    return rng.choice([-1, 0, -32768, 32767, rng.randint(-2000, 2000)])


def stage_fields(rng):
    return {"stampStage": rng.choice([0, 1]), "ownStage": rng.choice([16, 16, 16, 16, 16, 8, 4, 1, 0, -3, 15])}


def candidate_fields(rng, distance_modes, distance_off):
    """The key, distance and length windows, wide open more often than not."""
    relative = rng.random() < 0.25
    low = small_or_wild(rng, -30, 0) if relative else small_or_wild(rng, 0, 50)
    high = low + small_or_wild(rng, 30, 127)
    mode = rng.choice(distance_modes)
    if rng.random() < 0.6:
        distances = (-5000, 5000)
    else:
        distances = ((rng.randint(-64, 16), rng.randint(0, 256)) if rng.random() < 0.8
                     else (rng.randint(-300, 300), rng.randint(-300, 300)))
    fields = {"pitchLow": low, "pitchHigh": high, "pitchRelative": int(relative),
              "distanceMin": distances[0], "distanceMax": distances[1], "distanceMode": mode}
    if distance_off:
        fields["distanceOff"] = rng.choice([0, 1])
    fields["lengthMin"] = small_or_wild(rng, 0, 8)
    fields["lengthMax"] = small_or_wild(rng, 4, 64)
    fields["lengthWindowOn"] = rng.choice([0, 0, 0, 1])
    return fields


def variation_pair(rng, active, amount_range, spread_range):
    if not active:
        return i16(0, 0) if rng.random() < 0.7 else i16(rng.randint(1, 100), 0) if rng.random() < 0.5 else i16(0, 0)
    return i16(small_or_wild(rng, *amount_range), small_or_wild(rng, *spread_range) if rng.random() < 0.7 else 0)


def variation_records(rng, aspects):
    """Scale and base records; each aspect in `aspects` is mostly active."""
    scale, base = b"", b""
    for aspect in range(9):
        on = aspect in aspects and rng.random() < 0.75
        scale += variation_pair(rng, on, (0, 200), (0, 60))
        base += variation_pair(rng, on, (-60, 160), (0, 60))
    return scale, base


def curve(rng, neutral, low, high):
    if rng.random() < 0.25:
        return [neutral] * 128
    points, value = [], rng.randint(low, high)
    for _ in range(128):
        value = max(low, min(high, value + rng.randint(-12, 12)))
        points.append(value)
    return points


def articulator(rng):
    fields = stage_fields(rng) | candidate_fields(rng, [0, 1], distance_off=True)
    fields |= {"expressionCurve": curve(rng, 100, 0, 200), "pitchBendCurve": curve(rng, 256, 0, 512),
               "modulationCurve": curve(rng, 0, 0, 127)}
    fields |= {"tempoPercent": small_or_wild(rng, 50, 160), "lengthPercent": small_or_wild(rng, 30, 160),
               "velocityPercent": small_or_wild(rng, 30, 160), "legato": rng.choice([0, 0, 1]),
               "envelopeStep": rng.choice([0, 6, 12, 24, 48, -5]), "useOverride": rng.choice([0, 0, 1]),
               "overridePair": rng.choice([0, 2, 3, 4, 5, 6, 1, 9]), "overrideSpread": rng.randint(0, 40)}
    return pack("articulator", fields), variation_records(rng, {0, 2, 3, 4, 5, 6, 7})


def doubler(rng):
    fields = stage_fields(rng) | candidate_fields(rng, [0, 1, 2, 3, 4, 5], distance_off=False)
    fields |= {"transpose": small_or_wild(rng, -24, 24), "fromPrevKey": rng.choice([0, 0, 1]),
               "shift": small_or_wild(rng, -64, 64), "keepLength": rng.choice([0, 1]),
               "copyLength": small_or_wild(rng, 1, 64), "clipToNote": rng.choice([0, 1]),
               "velocityScale": rng.choice([1.0, 0.5, 0.8, 1.25, rng.uniform(0, 2.5), rng.uniform(-1, 300), 1e12])}
    return pack("doubler", fields), variation_records(rng, set())


def roller(rng, keys):
    groups = []
    for _ in range(4):
        chosen = [rng.choice(keys) if rng.random() < 0.6 else 0 for _ in range(6)]
        groups.append(chosen)
    if rng.random() < 0.1:
        groups = [[0] * 6 for _ in range(4)]
    fields = stage_fields(rng) | {"rollKeys": [k for g in groups for k in g]}
    fields["minRoom"] = [small_or_wild(rng, 0, 8) for _ in range(4)]
    fields["rollStep"] = [rng.choice([1, 2, 2, 3, 4, 8]) if rng.random() < 0.9 else rng.choice([0, -2])
                          for _ in range(4)]
    fields["startOffset"] = [small_or_wild(rng, 0, 8) for _ in range(4)]
    fields["maxStrokes"] = [rng.choice([0, 1, 2, 4, 8, 30]) for _ in range(4)]
    fields["windowStart"] = [small_or_wild(rng, 0, 16) if rng.random() < 0.4 else 0 for _ in range(4)]
    fields["windowEnd"] = [small_or_wild(rng, -16, 0) if rng.random() < 0.4 else 0 for _ in range(4)]
    fields["velocityFactor"] = [rng.choice([1.0, 0.9, 1.1, rng.uniform(0.3, 1.7), 40.0]) for _ in range(4)]
    fields["minVelocity"] = small_or_wild(rng, 0, 60)
    fields["useOverride"] = rng.choice([0, 0, 1])
    unread = i16(rng.randint(-5, 5))
    fields["overrideSpread"] = rng.randint(0, 40)
    return pack("roller", fields, unread), variation_records(rng, {3, 7})


def phraser(rng):
    unread = bytes(rng.randint(0, 255) for _ in range(4))
    fields = {"snapRange": small_or_wild(rng, 0, 8), "windowLength": small_or_wild(rng, 0, 4),
              "minGap": small_or_wild(rng, 0, 200)}
    return pack("phraser", fields, unread), variation_records(rng, set())


def smoother(rng):
    before = bytes(rng.randint(0, 255) for _ in range(4))
    fields = {"jumpThreshold": small_or_wild(rng, 1, 30), "rampStep": small_or_wild(rng, 1, 48)}
    after = bytes(rng.randint(0, 255) for _ in range(4))
    return pack("smoother", fields, before + after), variation_records(rng, set())


def quantizer(rng):
    fields = stage_fields(rng) | {"startGrid": small_or_wild(rng, 0, 11), "lengthGrid": small_or_wild(rng, 0, 11),
                                  "lengthOffset": small_or_wild(rng, -40, 40)}
    return pack("quantizer", fields), variation_records(rng, {1, 2})


RESOLUTIONS = [96, 96, 96, 120, 192, 240, 480, 960, 90]
ODD_RESOLUTIONS = [0x10000 + 240, 0x8000 + 5, 0, 1, 7]
SIGNATURES = [(4, 2), (4, 2), (4, 2), (3, 2), (6, 3), (5, 4), (2, 2), (3, 3), (7, 3), (1, 0), (12, 3)]
ODD_SIGNATURES = [(0, 2), (4, 40), (255, 0)]


def hexed(data):
    return data.hex()


def write_case(out, name, plugin, params, scale, base, events, rng, controller):
    list_bytes = 8 * len(events)
    spare = rng.choice([0, 1, 3, 10, 64, 64, 400])
    used = list_bytes
    edge = rng.random()
    if edge < 0.03:
        used = list_bytes + rng.choice([-4, 8, 1])  # not a multiple of 8, or past the block
    elif edge < 0.05:
        events = events[:-1] + [record(0, 0xFF, EV_TEMPO, 120)]  # no end event
    numerator, exponent = rng.choice(SIGNATURES if rng.random() < 0.93 else ODD_SIGNATURES)
    out.write(f"case {name}\nplugin {plugin}\nparams {hexed(params)}\nscale {hexed(scale)}\nbase {hexed(base)}\n")
    out.write(f"timesig 0x{(rng.randint(0, 0xFFFF) << 16) | exponent << 8 | numerator:08x}\n")
    out.write(f"resolution 0x{rng.choice(RESOLUTIONS if rng.random() < 0.9 else ODD_RESOLUTIONS):x}\n")
    out.write(f"controller {controller}\nclock {rng.randint(0, 0xFFFFFFFF)}\n")
    out.write(f"capacity {list_bytes + 8 * spare}\nused {used}\n")
    for i in range(0, len(events), 8):
        out.write("events " + " ".join(hexed(r) for r in events[i:i + 8]) + "\n")
    out.write("\n")


def main():
    makers = {"articulator": articulator, "doubler": doubler, "roller": None, "phraser": phraser,
              "smoother": smoother, "quantizer": quantizer}
    os.makedirs(os.path.join(HERE, "cases"), exist_ok=True)
    for seed, plugin in enumerate(makers, start=1):
        rng = random.Random(1000 + seed)
        path = os.path.join(HERE, "cases", plugin + ".cases")
        with open(path, "w") as out:
            out.write(f"# Written by windows/make_cases.py; random calls of the {plugin}.\n\n")
            for n in range(CASES_PER_PLUGIN):
                controller = rng.choice([7, 11, 1, 64, 0x1207])
                events = random_list(rng, controller & 0xFF, 0.35 if plugin == "smoother" else 0.62)
                keys = sorted({r[3] for r in events if r[3] < 0x80}) or [60]
                params, (scale, base) = roller(rng, keys) if plugin == "roller" else makers[plugin](rng)
                write_case(out, f"{plugin}_{n:02d}", plugin, params, scale, base, events, rng, controller)


if __name__ == "__main__":
    main()
