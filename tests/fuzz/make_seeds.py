"""Makes the seed corpus of the fuzz harnesses, one folder per harness, from nothing
but sox, lame, mutagen and the frame and tag layouts written out below.

    make_seeds.py OUTDIR

Every file is deterministic: a short synthesised tone or click track encoded by lame,
frame headers and tags put together byte by byte, texts, sample programs.
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

from mutagen.id3 import (APIC, COMM, ID3, PRIV, TBPM, TIT2, TPE1, TXXX, TYER, Encoding)


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- MPEG audio ---------------------------------------------------------------------

def tone_wav(path, rate, channels, seconds=0.3):
    frames = int(rate * seconds)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        samples = bytearray()
        for i in range(frames):
            v = int(8000 * math.sin(2 * math.pi * 440 * i / rate))
            samples += struct.pack("<h", v) * channels
        w.writeframes(bytes(samples))


def lame(work, name, rate, channels, args):
    wav = os.path.join(work, name + ".wav")
    mp3 = os.path.join(work, name + ".mp3")
    tone_wav(wav, rate, channels)
    subprocess.run(["lame", "--quiet", "--noreplaygain"] + args + [wav, mp3], check=True)
    with open(mp3, "rb") as f:
        return f.read()


BITRATES = {  # kbit/s by (MPEG-1?, layer)
    (True, 1): [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
    (True, 2): [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
    (True, 3): [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    (False, 1): [0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
    (False, 2): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
    (False, 3): [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def frames(version, layer, bitrate_index, rate_index, mode, count, body=b""):
    """`count` frames with this header (version bits 3 = MPEG-1, 2 = MPEG-2, 0 = 2.5;
    layer 1-3), `body` at the start of the first, zeros elsewhere."""
    mpeg1 = version == 3
    kbps = BITRATES[(mpeg1, layer)][bitrate_index]
    rate = RATES[version][rate_index]
    if layer == 1:
        length = 12000 * kbps // rate * 4
    elif layer == 2 or mpeg1:
        length = 144000 * kbps // rate
    else:
        length = 72000 * kbps // rate
    word = (0x7FF << 21) | (version << 19) | ((4 - layer) << 17) | (1 << 16) | \
        (bitrate_index << 12) | (rate_index << 10) | (mode << 6)
    out = b""
    for i in range(count):
        payload = body if i == 0 else b""
        out += struct.pack(">I", word) + payload + b"\0" * (length - 4 - len(payload))
    return out


def stream_seeds(work, folder):
    write(folder, "cbr128.mp3", lame(work, "cbr", 44100, 2, ["-b", "128"]))
    write(folder, "vbr-xing.mp3", lame(work, "vbr", 44100, 2, ["-V", "5"]))
    write(folder, "mono22k.mp3", lame(work, "mono", 22050, 1, ["-m", "m", "-b", "32"]))
    write(folder, "mpeg25-8k.mp3", lame(work, "low", 8000, 1, ["-m", "m", "-b", "16"]))
    write(folder, "layer1.mp3", frames(3, 1, 4, 0, 0, 8))
    write(folder, "layer2-mono.mp3", frames(3, 2, 2, 1, 3, 8))
    write(folder, "mpeg2-layer2.mp3", frames(2, 2, 8, 2, 1, 8))
    vbri = b"\0" * 32 + b"VBRI" + struct.pack(">HHHII", 1, 0, 75, 40000, 250)
    write(folder, "vbri.mp3", frames(3, 3, 9, 0, 0, 12, vbri))
    xing = b"\0" * 32 + b"Xing" + struct.pack(">II", 1, 500)
    mixed = frames(3, 3, 9, 0, 0, 4, xing) + frames(3, 3, 11, 1, 0, 4) + frames(2, 3, 8, 0, 3, 4)
    write(folder, "mixed-rates.mp3", mixed)
    write(folder, "junk-between.mp3", frames(3, 3, 9, 0, 0, 3) + b"\xff\xfb\x00junk" +
          frames(3, 3, 9, 0, 0, 3))
    id3v1 = b"TAG" + b"Title".ljust(30, b"\0") + b"Artist".ljust(30, b" ") + \
        b"Album".ljust(30, b"\0") + b"2001" + b"comment".ljust(30, b"\0") + b"\x11"
    write(folder, "both-tags.mp3", b"ID3\x03\x00\x00\x00\x00\x00\x20" + b"\0" * 32 +
          frames(3, 3, 9, 0, 0, 6) + id3v1)


# --- ID3 tags -------------------------------------------------------------------------

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(major, fid, payload, status=0, fmt=0, plain_size=False):
    if major == 2:
        return fid + len(payload).to_bytes(3, "big") + payload
    size = len(payload).to_bytes(4, "big") if major == 3 or plain_size else syncsafe(len(payload))
    return fid + size + bytes([status, fmt]) + payload


def unsynchronise(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] >= 0xE0):
            out.append(0)
    return bytes(out)


def tag(major, body, flags=0, padding=64, extended=b"", footer=False):
    body = extended + body
    if flags & 0x80 and major < 4:
        body = unsynchronise(body)
    body += b"\0" * padding
    head = b"ID3" + bytes([major, 0, flags]) + syncsafe(len(body))
    return head + body + ((b"3DI" + bytes([major, 0, flags]) + syncsafe(len(body))) if footer else b"")


def text(fid, value, major=3, encoding=0):
    data = value.encode("latin-1") if encoding == 0 else value.encode("utf-16")
    return frame(major, fid, bytes([encoding]) + data)


def rich_body(major, tempo="12917"):
    picture = bytes(range(64))
    return (text(b"TIT2", "Title", major) + text(b"TPE1", "Artiste \xe9", major, 1) +
            text(b"TBPM", tempo, major) +
            frame(major, b"COMM", b"\0eng\0a comment") +
            frame(major, b"APIC", b"\0image/png\0\x03cover\0" + picture) +
            frame(major, b"TXXX", b"\0MOOD\0calm") +
            frame(major, b"PRIV", b"owner@example.org\0\x01\x02\xff\x00\xfe"))


def mutagen_tagged(work, audio, version, frames_):
    path = os.path.join(work, "tagged.mp3")
    with open(path, "wb") as f:
        f.write(audio)
    tags = ID3()
    for f in frames_:
        tags.add(f)
    tags.save(path, v2_version=version, v1=0, padding=lambda info: 32)
    with open(path, "rb") as f:
        return f.read()


def resized(body, fid, new_size, major):
    """`body` with the size field of its first `fid` frame replaced."""
    at = body.index(fid) + 4
    size = new_size.to_bytes(4, "big") if major == 3 else syncsafe(new_size)
    return body[:at] + size + body[at + 4:]


def damaged_seeds(audio):
    """Tags that no reader can walk to their end, which a rewrite must leave alone: a
    broken frame id, a frame size running past the end of the tag or into the audio, in
    the first, a middle and the last frame. The first case is the one fuzzing found
    first: four bytes standing before the last frame's header, so that its id is read
    as a size."""
    v3, v4 = rich_body(3), rich_body(4)
    last3, last4 = v3.index(b"PRIV"), v4.index(b"PRIV")
    return {
        "damaged-bytes-before-last-frame-v23.mp3": tag(3, v3[:last3] + b"USLT" + v3[last3:]) +
        audio,
        "damaged-first-id-v24.mp3": tag(4, b"t" + v4[1:]) + audio,
        "damaged-middle-size-v23.mp3": tag(3, resized(v3, b"COMM", 0x7FFF, 3)) + audio,
        "damaged-last-size-into-audio-v24.mp3": tag(4, resized(v4, b"PRIV", len(v4) - last4, 4),
                                                    padding=0) + audio,
    }


def tag_seeds(work, folders):
    audio = lame(work, "short", 44100, 1, ["-m", "m", "-b", "64"])
    rich = [TIT2(encoding=Encoding.UTF16, text=["Für Elise"]),
            TPE1(encoding=Encoding.LATIN1, text=["Beyoncé"]),
            TBPM(encoding=Encoding.LATIN1, text=["129.17"]),
            COMM(encoding=Encoding.UTF16, lang="eng", desc="note", text=["a comment"]),
            APIC(encoding=Encoding.LATIN1, mime="image/png", type=3, desc="cover",
                 data=bytes(range(64))),
            TXXX(encoding=Encoding.LATIN1, desc="MOOD", text=["calm"]),
            PRIV(owner="owner@example.org", data=b"\x00\x01\xff\xfe"),
            TYER(encoding=Encoding.LATIN1, text=["2001"])]
    utf8 = [TIT2(encoding=Encoding.UTF8, text=["Grüße"]),
            TPE1(encoding=Encoding.UTF16BE, text=["Artist"]),
            TBPM(encoding=Encoding.UTF8, text=["128"])]
    id3v1 = b"TAG" + b"V1 Title".ljust(30, b"\0") + b"V1 Artist".ljust(30, b"\0") + \
        b"\0" * 30 + b"1999" + b"\0" * 30 + b"\x00"
    seeds = {
        "mutagen-v23.mp3": mutagen_tagged(work, audio, 3, rich),
        "mutagen-v24.mp3": mutagen_tagged(work, audio, 4, rich),
        "mutagen-v24-utf8.mp3": mutagen_tagged(work, audio, 4, utf8),
        "v23.mp3": tag(3, rich_body(3)) + audio,
        "v24.mp3": tag(4, rich_body(4, "129.17")) + audio,
        "v24-footer.mp3": tag(4, rich_body(4), flags=0x10, padding=0, footer=True) + audio,
        "v24-plain-sizes.mp3": tag(4, text(b"TIT2", "x" * 200, 4) .replace(
            syncsafe(201), (201).to_bytes(4, "big")) + text(b"TBPM", "85", 4)) + audio,
        "v24-unsync-frame.mp3": tag(4, frame(4, b"PRIV", unsynchronise(b"o\0\xff\xe0\xff"),
                                             fmt=0x02) + text(b"TIT2", "T", 4)) + audio,
        "v23-unsync.mp3": tag(3, rich_body(3) + frame(3, b"PRIV", b"o\0\xff\xfb\xff\x00"),
                              flags=0x80) + audio,
        "v23-extended.mp3": tag(3, rich_body(3), flags=0x40,
                                extended=struct.pack(">IHI", 6, 0, 64)) + audio,
        "v24-extended.mp3": tag(4, rich_body(4), flags=0x40,
                                extended=syncsafe(6) + b"\x01\x00") + audio,
        "v23-discardable.mp3": tag(3, text(b"TIT2", "T") +
                                   frame(3, b"TXXX", b"\0gone\0on change", status=0x80)) + audio,
        "v22.mp3": tag(2, text(b"TT2", "Old title", 2) + text(b"TP1", "Old artist", 2) +
                       text(b"TBP", "120", 2) + frame(2, b"COM", b"\0engold")) + audio,
        "v22-frames.mp3": tag(2, text(b"TT2", "Titel", 2, 1) + text(b"TYE", "2001", 2) +
                              text(b"TCP", "1", 2) + frame(2, b"TXX", b"\0MOOD\0calm") +
                              frame(2, b"WXX", b"\0home\0http://a.example") +
                              frame(2, b"ULT", b"\0eng\0la la") +
                              frame(2, b"UFI", b"owner\0id-1") +
                              frame(2, b"PIC", b"\0PNG\x03cover\0" + bytes(range(64))) +
                              text(b"TBP", "120", 2)) + audio,
        # The two that the writer's check once let through: a comment with no zero
        # after its description, emptied by the tag library, and a tag marked
        # compressed, read as if it were not.
        "v22-comment-no-separator.mp3": tag(2, text(b"TT2", "T", 2) +
                                            frame(2, b"COM", b"\0engold comment")) + audio,
        # A genre written as a bare number, which the 2.3 form writes as a reference.
        "v22-genre-number.mp3": tag(2, text(b"TT2", "T", 2) + text(b"TCO", "1", 2)) + audio,
        "v22-compressed.mp3": tag(2, text(b"TT2", "x" * 113, 2) + text(b"TBP", "120", 2),
                                  flags=0x40) + audio,
        # URL frames closed by a zero, which the tag library leaves out.
        "v23-url-zeros.mp3": tag(3, text(b"TIT2", "T") + frame(3, b"WFED", b"\x03128\x00") +
                                 frame(3, b"WOAR", b"http://a.example\x00")) + audio,
        "v1-only.mp3": audio + id3v1,
        "v23-and-v1.mp3": tag(3, text(b"TBPM", "12917")) + audio + id3v1,
        "two-tbpm-utf16.mp3": tag(3, text(b"TBPM", "100", 3, 1) + text(b"TBPM", "200")) + audio,
        "untagged.mp3": audio,
    }
    seeds.update(damaged_seeds(audio))
    for folder in folders:
        for name, data in seeds.items():
            write(folder, name, data)


# --- texts ------------------------------------------------------------------------------

def text_seeds(folder):
    texts = ["129.17", "12917", "128", "128.5", " 85 ", "1200.00", "120000", "000.00", "00000",
             "Scanning", "ERR:Read Only", "", "8550", "1e308", "9" * 40, ".5", "5.", "-12.5",
             "064.58", "600.00", "129\0", "3.4028235e38", "0.005"]
    for i, t in enumerate(texts):
        write(folder, "text-%02d" % i, t.encode("latin-1"))


def share_seeds(folder):
    smb = (b"[global]\n   workgroup = WORKGROUP\n   usershare path = /var/lib/samba/usershares\n"
           b"   include = /etc/samba/inc1\n\n[music]\n   path = /srv/music/\n   read only = no\n"
           b"[printers]\n   path = /var/spool/samba\n[print$]\n   path = /var/lib/samba/printers\n"
           b"[IPC$]\n  path = /tmp\n[C$]\n path = /\n[home]\n path = /home/%U\n"
           b"[off]\n path = /srv/off\n available = no\n"
           b"# a comment \\\n[cont]\n path = /srv/a\\\n  b\n; include = /etc/samba/inc2\n")
    inc1 = b"[included]\n  path = /srv/inc\n  include = /etc/samba/inc2\n"
    inc2 = b"[deeper]\npath=/srv/deep\ninclude = /etc/samba//inc1\nprintable = yes\n"
    write(folder, "smb-with-includes", smb + b"\0" + inc1 + b"\0" + inc2)
    write(folder, "usershare", b"#VERSION 2\npath=/home/user/Music\ncomment=\n"
          b"usershare_acl=S-1-1-0:F,\nguest_ok=n\nsharename=Music\n")
    write(folder, "exports", b"/srv/nfs  192.168.1.0/24(rw,sync)\n\"/srv/with space\" *(ro)\n"
          b"/srv/oct\\040al host(ro)\n/srv/cont \\\n   other(rw)\n# comment\n/\n")
    write(folder, "available-default", b"[global]\navailable = no\n[a]\npath=/a\n"
          b"[b]\npath=/b\navailable=yes\n")


def metrovox_seeds(folder):
    def click(period_ms, seconds, loudness=100):
        return bytes([2]) + struct.pack("<H", period_ms - 250) + bytes([seconds - 1, loudness])

    def set_param(id_byte, value_index):
        return bytes([4, id_byte, value_index])

    write(folder, "clicks-120", click(500, 20))
    write(folder, "fallback-35s", set_param(6, 1) + click(600, 35))  # id 5 on (1.0)
    write(folder, "bounds-60-300", set_param(7, 5) + set_param(8, 13) + click(400, 15))
    write(folder, "two-detectors", click(500, 8) + bytes([6, 0]) + click(700, 8) +
          bytes([6, 0]) + click(500, 4) + bytes([6, 2]) + click(500, 6))
    write(folder, "stale-onsets", click(450, 10) + bytes([3, 35]) + click(450, 5))
    raw = bytes([0, 255]) + b"".join(struct.pack("<h", (i * 977) % 65536 - 32768)
                                     for i in range(256))
    write(folder, "raw-samples", raw + bytes([1]) + struct.pack("<f", float("nan")) +
          bytes([1]) + struct.pack("<f", float("inf")) + bytes([5]) + struct.pack("<i", 99) +
          bytes([7]) + bytes(range(24)) + bytes([2]))
    write(folder, "odd-bounds", set_param(8, 0) + set_param(7, 11) + set_param(8, 7) +
          bytes([4, 240]) + struct.pack("<i", 1000) + bytes([0]) + click(300, 5))


# --- whole-file scans and the tempo estimator ------------------------------------------

def clicks_mp3(work, name, rate, channels, seconds, period, args):
    """`seconds` of 10 ms clicks every `period` seconds, made by sox (repeatable mode,
    no dither) and encoded by lame with `args`."""
    wav = os.path.join(work, name + ".wav")
    mp3 = os.path.join(work, name + ".mp3")
    repeats = max(0, int(round(seconds / period)) - 1)
    subprocess.run(["sox", "-R", "-D", "-n", "-r", str(rate), "-c", str(channels), "-b", "16",
                    wav, "synth", "0.01", "sine", "2000", "fade", "0", "0.01", "0.008",
                    "pad", "0", "%.3f" % (period - 0.01), "repeat", str(repeats)], check=True)
    subprocess.run(["lame", "--quiet", "--noreplaygain"] + args + [wav, mp3], check=True)
    with open(mp3, "rb") as f:
        return f.read()


def file_scan_seeds(work, folder):
    """Small files (a second or two; a few of four and a half, long enough for the
    whole-file estimator to measure) over the MPEG versions, rates and layouts."""
    long_mpeg25 = clicks_mp3(work, "m25", 8000, 1, 4.5, 0.5, ["-m", "m", "-b", "8"])
    write(folder, "mpeg25-8k-mono.mp3", long_mpeg25)
    write(folder, "mpeg2-22k-mono.mp3",
          clicks_mp3(work, "m2", 22050, 1, 4.5, 0.4, ["-m", "m", "-b", "24"]))
    stereo = clicks_mp3(work, "m1", 44100, 2, 1.0, 0.5, ["-b", "64"])
    write(folder, "mpeg1-44k-stereo.mp3", stereo)
    write(folder, "mpeg1-48k-vbr-xing.mp3",
          clicks_mp3(work, "vbr", 48000, 2, 1.5, 0.6, ["-V", "9"]))
    write(folder, "mpeg1-32k-joint.mp3",
          clicks_mp3(work, "m32", 32000, 2, 4.5, 0.45, ["-m", "j", "-b", "32"]))
    tagged = mutagen_tagged(work, clicks_mp3(work, "tag", 16000, 1, 1.0, 0.5, ["-m", "m", "-b", "16"]),
                            3, [TIT2(encoding=Encoding.LATIN1, text=["Clicks"]),
                                TBPM(encoding=Encoding.LATIN1, text=["120"])])
    write(folder, "id3v2-16k.mp3", tagged)
    write(folder, "truncated.mp3", stereo[:len(stereo) * 2 // 3 + 7])
    # A 44.1 kHz file with a 48 kHz one after it: the rate changes mid-stream.
    write(folder, "two-rates.mp3", stereo +
          clicks_mp3(work, "m48", 48000, 2, 1.0, 0.5, ["-b", "64"]))
    write(folder, "mono-then-stereo-8k.mp3", long_mpeg25[:2000] +
          clicks_mp3(work, "st8", 8000, 2, 1.0, 0.5, ["-b", "16"]))


RATE_INDEX = {8000: 0, 11025: 1, 12000: 2, 16000: 3, 22050: 4, 24000: 5, 32000: 6, 44100: 7,
              48000: 8, 88200: 9, 96000: 10, 192000: 11, 1: 12, 2: 13, 100: 14, 1000: 15,
              5512: 16, 7999: 17, 11024: 18, 65535: 19, 384000: 20, 2147483647: 21}
PIECE_INDEX = {1: 0, 2: 1, 7: 2, 64: 3, 333: 4, 1152: 5, 4096: 6, 4097: 7, 65536: 8, 0: 9}


def tempo_seeds(folder):
    """Programs of tempo_fuzz: a header (rate, channels, feed) and sample material."""
    def head(rate, channels=1, floats=False, piece=0):
        return bytes([RATE_INDEX[rate], channels - 1, PIECE_INDEX[piece] << 1 | int(floats)])

    def click(period_ms, seconds, loudness=200, accent=0, notes=1, between=3):
        """A click track; `notes` to the beat, those between beats `between` + 1
        sixteenths as loud as the beats."""
        return bytes([2]) + struct.pack("<H", period_ms - 100) + bytes(
            [seconds - 1, loudness, accent | (notes - 1) << 3 | between << 5])

    def silence(eighths):
        return bytes([3, eighths])

    write(folder, "clicks-120-stereo", head(44100, 2, piece=1152) + click(500, 12, accent=4))
    write(folder, "clicks-waltz-floats", head(22050, 1, True, 4097) + click(400, 14, accent=3))
    # Quiet eighths in threes under a dotted-quarter pulse: compound time, the tempo in
    # quarter notes; louder ones make the eighth pairs the beat.
    write(folder, "clicks-six-eight", head(44100, 1, piece=4096) +
          click(600, 20, accent=2, notes=3, between=0))
    write(folder, "clicks-threes-loud", head(44100, 1, piece=333) +
          click(900, 20, accent=2, notes=3, between=6))
    write(folder, "clicks-sixteenths-floats", head(32000, 2, True, 1152) + click(500, 16, notes=4))
    write(folder, "clicks-8k-pieces-of-7", head(8000, 1, piece=7) + click(350, 10))
    write(folder, "silence-then-clicks", head(48000, 2, piece=65536) + silence(40) +
          click(600, 8) + bytes([4]) + struct.pack("<h", 3000) + bytes([16]))
    write(folder, "specials-floats", head(16000, 1, True, 64) + click(450, 6) +
          bytes([6, 0, 20, 6, 2, 3, 6, 4, 1, 6, 7, 200]) + click(450, 6))
    write(folder, "square-and-sine", head(11025, 1, piece=333) + bytes([5]) +
          struct.pack("<H", 50) + bytes([40]) + bytes([7]) + struct.pack("<H", 440) +
          bytes([128, 48]))
    write(folder, "raw-8-channels", head(96000, 8, piece=4096) +
          bytes([0, 255]) + bytes(range(256)) * 16 + click(500, 3))
    write(folder, "odd-rate-100", head(100, 1) + click(500, 30))
    write(folder, "odd-rate-1", head(1, 2, True, 1) + click(1000, 30))
    write(folder, "raw-rate", bytes([255]) + struct.pack("<I", 44101) + bytes([0, 0]) +
          click(520, 10))
    # Found by fuzzing: at 20 Hz the analysis window is longer than the first beats,
    # which all lie at time 0.
    write(folder, "raw-rate-20-beats-at-start", bytes.fromhex(
        "ff140000000100000000" + "66" * 16 + "00f260fa00fc090290010bc804" + "66" * 42 + "09" +
        "66" * 8))


def main():
    out = sys.argv[1]
    if os.path.isdir(out):
        shutil.rmtree(out)
    with tempfile.TemporaryDirectory() as work:
        stream_seeds(work, os.path.join(out, "stream_reader"))
        tag_seeds(work, [os.path.join(out, "track_tags"), os.path.join(out, "tag_writer")])
        file_scan_seeds(work, os.path.join(out, "file_scan"))
    text_seeds(os.path.join(out, "bpm_text"))
    share_seeds(os.path.join(out, "share_list"))
    metrovox_seeds(os.path.join(out, "metrovox"))
    tempo_seeds(os.path.join(out, "tempo"))


if __name__ == "__main__":
    main()
