#!/usr/bin/python3
"""Scores tempo readings against the development set's manifest.

    score.py MANIFEST NAME=READINGS.tsv...

READINGS.tsv has "tempo<TAB>path" lines (tempo 0 = none); a track is matched by the
file name's stem. Prints ACC1, ACC2 and the count of tracks with no tempo for each
detector on the tune and report halves, then ACC1/ACC2 by metre, tempo range and
drums, and the octave-error pattern of each detector.
"""

import os
import sys

TOLERANCE = 0.04
ACC2_FACTORS = (1.0, 2.0, 0.5, 3.0, 1.0 / 3.0)


def within(value, reference):
    return abs(value - reference) <= TOLERANCE * reference


def load_manifest(path):
    rows = {}
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            rows[row["name"]] = row
    return rows


def load_readings(path):
    readings = {}
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 2:
                continue
            try:
                value = float(parts[0])
            except ValueError:
                value = 0.0
            readings[os.path.splitext(os.path.basename(parts[-1]))[0]] = value
    return readings


def tempo_range(bpm):
    for top, label in ((80, "60-80"), (110, "80-110"), (140, "110-140"), (170, "140-170")):
        if bpm < top:
            return label
    return "170-200"


def relation(value, reference):
    if value <= 0:
        return "none"
    for factor, label in ((1, "x1"), (2, "x2"), (0.5, "x1/2"), (3, "x3"), (1 / 3, "x1/3"),
                          (1.5, "x3/2"), (2 / 3, "x2/3"), (4 / 3, "x4/3"), (0.75, "x3/4")):
        if within(value, reference * factor):
            return label
    return "other"


def stats(names, manifest, readings):
    n = acc1 = acc2 = none = 0
    for name in names:
        ref = float(manifest[name]["bpm"])
        value = readings.get(name, 0.0)
        n += 1
        if value <= 0:
            none += 1
            continue
        acc1 += within(value, ref)
        acc2 += any(within(value, ref * f) for f in ACC2_FACTORS)
    return n, acc1, acc2, none


def pct(k, n):
    return "%5.1f%%" % (100.0 * k / n) if n else "   -  "


def main():
    manifest = load_manifest(sys.argv[1])
    detectors = []
    for arg in sys.argv[2:]:
        name, path = arg.split("=", 1)
        detectors.append((name, load_readings(path)))
    halves = [(h, sorted(n for n in manifest if manifest[n]["half"] == h))
              for h in ("tune", "report")]
    print("Development set: %d tracks (%s)" % (
        len(manifest), ", ".join("%s %d" % (h, len(ns)) for h, ns in halves)))
    print()
    print("| detector | half | ACC1 | ACC2 | no tempo |")
    print("|---|---|---|---|---|")
    for name, readings in detectors:
        for half, names in halves + [("all", sorted(manifest))]:
            n, a1, a2, none = stats(names, manifest, readings)
            print("| %s | %s | %s | %s | %d of %d |" % (name, half, pct(a1, n), pct(a2, n), none, n))
    groups = [
        ("metre", lambda r: r["meter"]),
        ("tempo", lambda r: tempo_range(float(r["bpm"]))),
        ("drums", lambda r: r["drums"].split(":")[0]),
    ]
    for title, key in groups:
        labels = sorted({key(r) for r in manifest.values()})
        print()
        print("ACC1 / ACC2 by %s (all tracks)" % title)
        print("%-12s" % title + "".join("%18s" % ("%s (%d)" % (l, sum(key(r) == l for r in manifest.values())))
                                        for l in labels))
        for name, readings in detectors:
            cells = []
            for label in labels:
                names = [n for n, r in manifest.items() if key(r) == label]
                n, a1, a2, _ = stats(names, manifest, readings)
                cells.append("%18s" % ("%s / %s" % (pct(a1, n).strip(), pct(a2, n).strip())))
            print("%-12s" % name + "".join(cells))
    print()
    print("What each detector reported, relative to the written tempo (all tracks)")
    kinds = ["x1", "x2", "x1/2", "x3", "x1/3", "x3/2", "x2/3", "x4/3", "x3/4", "other", "none"]
    print("%-12s" % "" + "".join("%7s" % k for k in kinds))
    for name, readings in detectors:
        counts = {k: 0 for k in kinds}
        for n, r in manifest.items():
            counts[relation(readings.get(n, 0.0), float(r["bpm"]))] += 1
        print("%-12s" % name + "".join("%7d" % counts[k] for k in kinds))


if __name__ == "__main__":
    main()
