#!/usr/bin/python3
"""Writes the tempo development set as MIDI files plus a manifest.

Every track is an arrangement made here from a seeded random generator: drums (or
sparse percussion, or none), bass, chords and sometimes a lead, in 4/4, 3/4, 6/8 or
5/4, straight or swung, 60 to 200 BPM, with intros without drums, breaks and fades.
The same seed always gives the same files.

The reference tempo is the quarter-note tempo written in the file's tempo event, as
tempo taggers count it. For 6/8 that is the quarter note too, not the dotted quarter
that a listener taps: a 6/8 track written at 150 BPM is 150 here, with its dotted
quarter at 100.

    generate.py OUT_DIR [COUNT] [SEED]

writes OUT_DIR/midi/NNN.mid and OUT_DIR/manifest.tsv with one line per track:
name, reference BPM, meter, drums, feel, soundfont, lame options, sample rate, half
(tune or report), seconds.
"""

import os
import random
import sys

import mido

TPB = 480  # ticks per quarter note

SOUNDFONTS = ["FluidR3_GM", "TimGM6mb"]
ENCODINGS = [
    ("-b 128", 44100), ("-b 192", 44100), ("-b 320", 44100), ("-V 2", 44100),
    ("-V 6", 44100), ("-b 128", 22050), ("-V 2", 48000), ("-b 192", 48000),
    ("-b 128 -m m", 44100), ("-V 4", 44100),
]
# Drum kits of the General MIDI 2 / GS bank (program numbers on channel 10).
KITS = [0, 0, 8, 16, 24, 25, 32, 40]
BASSES = [32, 33, 34, 35, 36, 38, 39, 43, 58]
CHORDS = [0, 1, 2, 4, 5, 16, 17, 18, 24, 25, 26, 27, 29, 48, 49, 50, 52, 61, 88, 89, 90, 91]
LEADS = [11, 12, 13, 22, 40, 41, 56, 57, 60, 64, 65, 66, 68, 71, 73, 74, 80, 81]
SCALE_MAJOR = [0, 2, 4, 5, 7, 9, 11]
SCALE_MINOR = [0, 2, 3, 5, 7, 8, 10]

KICK, SNARE, RIM, CLAP = 36, 38, 37, 39
HAT, PEDAL_HAT, OPEN_HAT, RIDE, CRASH = 42, 44, 46, 51, 49
SHAKER, TAMB, CLAVES, COWBELL, WOODBLOCK = 70, 54, 75, 56, 76

# beats per bar and the length of a beat in quarter notes
METERS = {"4/4": (4, 1.0), "3/4": (3, 1.0), "6/8": (6, 0.5), "5/4": (5, 1.0)}


class Song:
    def __init__(self, rng, bpm):
        self.rng = rng
        self.bpm = bpm
        self.events = []  # (tick, order, message)

    def note(self, ch, start_q, length_q, pitch, vel, jitter_s=0.0):
        """A note from quarter-note time start_q lasting length_q quarter notes."""
        ticks_per_s = TPB * self.bpm / 60.0
        shift = self.rng.gauss(0.0, jitter_s) * ticks_per_s if jitter_s else 0.0
        t0 = max(0, int(round(start_q * TPB + shift)))
        t1 = max(t0 + 1, int(round((start_q + length_q) * TPB + shift)))
        vel = max(1, min(127, int(vel)))
        self.events.append((t0, 1, mido.Message("note_on", channel=ch, note=pitch, velocity=vel)))
        self.events.append((t1, 0, mido.Message("note_off", channel=ch, note=pitch, velocity=0)))

    def control(self, ch, at_q, number, value):
        self.events.append((int(at_q * TPB), 0, mido.Message(
            "control_change", channel=ch, control=number, value=max(0, min(127, int(value))))))

    def program(self, ch, prog):
        self.events.append((0, -1, mido.Message("program_change", channel=ch, program=prog)))

    def write(self, path, meter):
        num, den = (6, 8) if meter == "6/8" else (int(meter[0]), 4)
        track = mido.MidiTrack()
        track.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(self.bpm), time=0))
        track.append(mido.MetaMessage("time_signature", numerator=num, denominator=den, time=0))
        now = 0
        for tick, _, msg in sorted(self.events, key=lambda e: (e[0], e[1])):
            track.append(msg.copy(time=tick - now))
            now = tick
        track.append(mido.MetaMessage("end_of_track", time=TPB))
        f = mido.MidiFile(type=0, ticks_per_beat=TPB)
        f.tracks.append(track)
        f.save(path)


def drum_bar(song, bar_q, meter, style, vel, swing, jitter, sparse):
    """One bar of drums starting at quarter-note time bar_q."""
    rng = song.rng
    beats, beat_q = METERS[meter]

    def hit(pos_q, pitch, v):
        song.note(9, bar_q + pos_q, 0.1, pitch, v * vel / 100.0 + rng.uniform(-8, 8), jitter)

    def swung(eighth):  # position of the n-th eighth in quarters, with swing
        q, odd = divmod(eighth, 2)
        return q + (swing if odd else 0.5) if odd else float(q)

    if sparse:
        # Percussion only: a shaker or claves pattern, maybe a soft rim on some beats.
        inst = rng.choice([SHAKER, TAMB, CLAVES, WOODBLOCK, COWBELL])
        if meter == "6/8":
            # Every eighth, or only the two dotted-quarter beats.
            for e in range(6) if style != "sparse_quarters" else (0, 3):
                hit(e * 0.5, inst, 70 if e % 3 == 0 else 45)
        else:
            for b in range(beats):
                hit(b * beat_q, inst, 75 if b == 0 else 55)
                if style != "sparse_quarters":
                    hit(b * beat_q + (swing if swing else 0.5), inst, 40)
        return
    if meter == "6/8":
        hat = rng.choice([HAT, RIDE])
        if style == "ballad":
            # Cymbal on the two beats only; the eighths come from the band.
            hit(0, hat, 60)
            hit(1.5, hat, 55)
        elif style == "shuffle":
            # Long-short: the first and third eighth of each beat.
            for e in (0, 2, 3, 5):
                hit(e * 0.5, hat, 60 if e % 3 == 0 else 50)
        else:
            for e in range(6):
                hit(e * 0.5, hat, 60 if e % 3 == 0 else 45)
        hit(0, KICK, 100)
        if style == "march":
            # Kick on both beats, snare on the last eighth of each.
            hit(1.5, KICK, 90)
            hit(1.0, SNARE, 70)
            hit(2.5, SNARE, 80)
            return
        hit(1.5, SNARE if style != "soft" else RIM, 90)
        if style == "busy":
            hit(2.5, KICK, 75)
        return
    if meter == "3/4":
        hit(0, KICK, 100)
        if style == "ballad":
            # Kick on one, a rim on two, quarter-note cymbal, straight eighths from
            # the band alone.
            hit(1, RIM, 60)
            for b in range(3):
                hit(b, rng.choice([HAT, RIDE]), 50)
            return
        if style == "jazz":
            for b in range(3):
                hit(b, RIDE, 70)
                if b:
                    hit(b + (swing or 0.5), RIDE, 50)
            hit(1, PEDAL_HAT, 50)
            hit(2, PEDAL_HAT, 50)
        else:
            hit(1, SNARE, 80)
            hit(2, SNARE, 75)
            for e in range(6):
                hit(swung(e), HAT, 55)
        return
    if meter == "5/4":
        hit(0, KICK, 100)
        if style == "two_three":
            # 2 + 3, quarter-note cymbal.
            hit(2, KICK, 90)
            hit(1, SNARE, 85)
            hit(3.5, SNARE, 85)
            for b in range(5):
                hit(b, RIDE, 55)
            return
        hit(3, KICK, 90)
        hit(2, SNARE, 90)
        hit(4, SNARE, 85)
        for e in range(10):
            hit(swung(e), HAT, 60 if e % 2 == 0 else 45)
        return
    # 4/4 styles
    if style == "disco":
        for b in range(4):
            hit(b, KICK, 100)
            hit(b + 0.5, OPEN_HAT, 60)
        hit(1, CLAP, 85)
        hit(3, CLAP, 85)
    elif style == "halftime":
        hit(0, KICK, 100)
        hit(2.5, KICK, 80)
        hit(2, SNARE, 95)
        for e in range(8):
            hit(swung(e), HAT, 55)
    elif style == "dnb":
        hit(0, KICK, 100)
        hit(2.5, KICK, 85)
        hit(1, SNARE, 95)
        hit(3, SNARE, 95)
        for e in range(8):
            hit(e * 0.5, HAT, 50)
    elif style == "funk":
        for pos in (0, 0.75, 2.5, 3.25):
            hit(pos, KICK, 95)
        hit(1, SNARE, 95)
        hit(3, SNARE, 95)
        for s in range(16):
            hit(s * 0.25, HAT, 55 if s % 2 == 0 else 35)
    elif style == "jazz":
        for b in range(4):
            hit(b, RIDE, 70)
            if b % 2 == 1:
                hit(b + (swing or 0.5), RIDE, 55)
                hit(b, PEDAL_HAT, 55)
        hit(0, KICK, 50)
    else:  # rock
        hit(0, KICK, 100)
        hit(2, KICK, 95)
        if rng.random() < 0.3:
            hit(2.5, KICK, 70)
        hit(1, SNARE, 95)
        hit(3, SNARE, 95)
        for e in range(8):
            hit(swung(e), HAT, 60 if e % 2 == 0 else 45)


def make_track(index, seed):
    rng = random.Random(seed * 100003 + index)
    meter = rng.choices(["4/4", "3/4", "6/8", "5/4"], weights=[50, 20, 16, 14])[0]
    if meter == "6/8":
        bpm = round(rng.uniform(90, 200), 1)
    else:
        bpm = round(60 * (200 / 60) ** rng.random(), 1)
    drums = rng.choices(["full", "sparse", "none"], weights=[65, 20, 15])[0]
    swing = rng.choice([0.0, 0.0, 0.0, 0.62, 0.667]) if meter in ("4/4", "3/4", "5/4") else 0.0
    if bpm > 160:
        swing = 0.0
    feel = "swing" if swing else "straight"
    styles = {
        # A half-time groove (snare on the third beat) is written at a quick tempo;
        # below 100 it would feel like 30 to 50 BPM, which no song is written as.
        "4/4": ["rock", "rock", "disco", "funk", "halftime" if bpm >= 100 else "rock", "jazz"]
               + (["dnb"] if bpm > 150 else []),
        "3/4": ["waltz", "jazz", "ballad"],
        "6/8": ["plain", "busy", "soft", "ballad", "shuffle", "march"],
        "5/4": ["plain", "two_three"],
    }[meter]
    style = rng.choice(styles)
    if drums == "sparse":
        style = rng.choice(["sparse_quarters", "sparse_eighths"])
    seconds = rng.uniform(30, 90)
    beats, beat_q = METERS[meter]
    bar_q = beats * beat_q
    bar_s = bar_q * 60.0 / bpm
    bars = max(4, int(seconds / bar_s))
    song = Song(rng, bpm)
    jitter = rng.choice([0.0, 0.004, 0.008, 0.015])

    key = rng.randint(0, 11)
    scale = SCALE_MINOR if rng.random() < 0.5 else SCALE_MAJOR
    degrees = rng.choice([[0, 5, 3, 4], [0, 3, 4, 4], [0, 5, 1, 4], [0, 0, 3, 4], [0, 4, 5, 3]])
    kit, bass_prog, chord_prog = rng.choice(KITS), rng.choice(BASSES), rng.choice(CHORDS)
    lead_prog = rng.choice(LEADS) if rng.random() < 0.5 else None
    song.program(9, kit)
    song.program(0, bass_prog)
    song.program(1, chord_prog)
    if lead_prog is not None:
        song.program(2, lead_prog)
    comp = rng.choice(["pad", "stabs", "offbeat", "arpeggio"])
    bass_style = rng.choice(["roots", "eighths", "syncopated", "walking"])
    if meter == "6/8" and bass_style == "walking":
        bass_style = "roots"

    intro = rng.choice([0, 0, 2, 4, 8]) if drums != "none" else 0
    intro = min(intro, bars // 3)
    brk = rng.random() < 0.4 and bars > 12
    brk_at = rng.randint(bars // 3, 2 * bars // 3) if brk else -1
    brk_len = rng.choice([1, 2, 4])
    fade = rng.random() < 0.4
    fade_bars = max(2, bars // 6)

    def chord_tones(degree):
        root = scale[degree % 7]
        third = scale[(degree + 2) % 7] + (12 if (degree + 2) % 7 < degree % 7 else 0)
        fifth = scale[(degree + 4) % 7] + (12 if (degree + 4) % 7 < degree % 7 else 0)
        return [48 + key + root, 48 + key + third, 48 + key + fifth]

    for bar in range(bars):
        t = bar * bar_q
        degree = degrees[bar % len(degrees)]
        tones = chord_tones(degree)
        root = tones[0] - 12 if tones[0] >= 48 else tones[0]
        root = root - 12 if root > 52 else root
        vel = 100
        if fade and bar >= bars - fade_bars:
            vel = 100 * (bars - bar) / (fade_bars + 1)
        in_break = brk and brk_at <= bar < brk_at + brk_len
        if drums != "none" and bar >= intro and not in_break:
            drum_bar(song, t, meter, style, vel, swing, jitter, drums == "sparse")
        # bass
        if not (in_break and rng.random() < 0.5):
            if meter == "6/8" and bass_style == "eighths":
                # Long-short on each beat: root, then the fifth on its third eighth.
                for e, step in ((0, 0), (2, 7), (3, 0), (5, 7)):
                    song.note(0, t + e * 0.5, 0.9 if e % 3 == 0 else 0.4, root + step,
                              (0.9 if e % 3 == 0 else 0.7) * vel, jitter)
            elif meter == "6/8":
                song.note(0, t, 1.4, root, 0.9 * vel, jitter)
                song.note(0, t + 1.5, 1.4, root + (7 if bass_style != "roots" else 0), 0.8 * vel, jitter)
            elif bass_style == "roots":
                for b in range(beats):
                    song.note(0, t + b, 0.9, root, (0.95 if b == 0 else 0.8) * vel, jitter)
            elif bass_style == "eighths":
                for e in range(beats * 2):
                    pos = e // 2 + ((swing or 0.5) if e % 2 else 0.0)
                    song.note(0, t + pos, 0.4, root + (12 if e % 4 == 3 else 0), 0.8 * vel, jitter)
            elif bass_style == "syncopated":
                for pos in [0, 1.5, 2.5][: beats] + ([3.5] if beats > 3 else []):
                    if pos < beats:
                        song.note(0, t + pos, 0.45, root, 0.85 * vel, jitter)
            else:  # walking
                for b in range(beats):
                    step = scale[(degree + b) % 7]
                    song.note(0, t + b, 0.95, 36 + key + step, 0.8 * vel, jitter)
        # chords
        if comp == "pad" or in_break:
            for p in tones:
                song.note(1, t, bar_q * 0.98, p + 12, 0.6 * vel, 0)
        elif comp == "stabs":
            for b in range(beats) if meter != "6/8" else (0, 3):
                pos = b * beat_q
                for p in tones:
                    song.note(1, t + pos, 0.3, p + 12, 0.7 * vel, jitter)
        elif comp == "offbeat":
            for b in range(beats) if meter != "6/8" else range(6):
                pos = b + (swing or 0.5) if meter != "6/8" else b * 0.5
                if meter == "6/8" and b % 3 == 0:
                    continue
                for p in tones:
                    song.note(1, t + pos, 0.25, p + 12, 0.65 * vel, jitter)
        else:  # arpeggio on eighths
            seq = tones + [tones[1] + 12] if meter != "6/8" else tones + tones
            for e in range(int(bar_q * 2)):
                pos = e // 2 + ((swing or 0.5) if e % 2 else 0.0) if meter != "6/8" else e * 0.5
                song.note(1, t + pos, 0.45, seq[e % len(seq)] + 12, 0.6 * vel, jitter)
        # lead: phrases of two bars with a rest every other phrase
        if lead_prog is not None and bar >= intro and (bar // 2) % 2 == 0:
            pos = 0.0
            while pos < bar_q - 0.01:
                length = rng.choice([0.5, 0.5, 1.0, 1.0, 1.5, 2.0]) * (1 if meter != "6/8" else 0.5)
                length = min(length, bar_q - pos)
                pitch = 72 + key + rng.choice(scale) + rng.choice([0, 0, 12])
                if rng.random() < 0.85:
                    song.note(2, t + pos, length * 0.9, pitch, 0.7 * vel, jitter)
                pos += length

    path = os.path.join("midi", "%03d.mid" % index)
    soundfont = SOUNDFONTS[rng.randrange(len(SOUNDFONTS))]
    lame, rate = ENCODINGS[index % len(ENCODINGS)]
    half = "tune" if index % 2 == 0 else "report"
    length_s = bars * bar_s
    return song, meter, path, [
        "%03d" % index, "%.1f" % bpm, meter, drums + ":" + style, feel, soundfont, lame,
        str(rate), half, "%.1f" % length_s]


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 150
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    os.makedirs(os.path.join(out, "midi"), exist_ok=True)
    rows = []
    for i in range(count):
        song, meter, path, row = make_track(i, seed)
        song.write(os.path.join(out, path), meter)
        rows.append(row)
    with open(os.path.join(out, "manifest.tsv"), "w") as f:
        f.write("name\tbpm\tmeter\tdrums\tfeel\tsoundfont\tlame\trate\thalf\tseconds\n")
        for row in rows:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
