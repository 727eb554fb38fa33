"""Independent ID3 reader and tagger for the tag tests (mutagen, plus raw bytes where
mutagen cannot write: ID3v2.2, ID3v1 alone, broken tags).

    id3tool.py make KIND FILE   tag FILE (an untagged MP3) in place as KIND
    id3tool.py damage VERSION WHERE HOW FILE
                                tag FILE (untagged) as 2.VERSION with the rich frames
                                and a TBPM, then break the first, middle or last
                                frame (WHERE) by HOW: id (a byte of the id that no id
                                may hold), past-end (a size past the end of the
                                file), into-audio (a size that ends inside the audio),
                                stray (leave the frames, put bytes in the padding);
                                prints the good frames before the damage
    id3tool.py dump FILE        print version, every frame (one a line), the ID3v1
                                tag and the audio digest
    id3tool.py tbpm FILE        print each TBPM frame's texts, one frame a line
    id3tool.py audio FILE       print the SHA-1 of the bytes after the ID3v2 tag
"""
import hashlib
import struct
import sys

from mutagen.apev2 import APEv2

from mutagen.id3 import (APIC, COMM, ID3, TALB, TBPM, TCON, TIT2, TPE1, TRCK, TXXX, TYER,
                         Encoding, ID3NoHeaderError)

PICTURE = bytes(range(256)) * 8  # 2 KiB of picture data


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v1(title, artist):
    def field(text, size):
        data = text.encode("latin-1")[:size]
        return data + b"\0" * (size - len(data))
    return (b"TAG" + field(title, 30) + field(artist, 30) + field("Album", 30) +
            b"2001" + field("", 30) + bytes([17]))


def rich_frames(title_encoding, title):
    return [
        TIT2(encoding=title_encoding, text=[title]),
        TPE1(encoding=Encoding.LATIN1, text=["Beyoncé"]),
        TALB(encoding=Encoding.UTF16, text=["Album ☃"]),
        TRCK(encoding=Encoding.LATIN1, text=["3/12"]),
        COMM(encoding=Encoding.UTF16, lang="eng", desc="note", text=["a comment"]),
        TXXX(encoding=Encoding.LATIN1, desc="MOOD", text=["calm"]),
        APIC(encoding=Encoding.LATIN1, mime="image/png", type=3, desc="cover",
             data=PICTURE),
    ]


def save_v2(path, frames, version, padding=None, v1=1):
    tags = ID3()
    for f in frames:
        tags.add(f)
    kwargs = {"v2_version": version, "v1": v1}
    if padding is not None:
        kwargs["padding"] = lambda info: padding
    tags.save(path, **kwargs)


def prepend(path, data):
    with open(path, "rb") as f:
        audio = f.read()
    with open(path, "wb") as f:
        f.write(data + audio)


def append(path, data):
    with open(path, "ab") as f:
        f.write(data)


def v22_frame(fid, payload):
    return fid + len(payload).to_bytes(3, "big") + payload


def v22_tag(extra=b"", comment=b"\x00eng\x00an old comment", flags=0):
    body = (v22_frame(b"TT2", b"\x01" + "Für Elise".encode("utf-16")) +
            v22_frame(b"TP1", b"\x00" + "Beyoncé".encode("latin-1")) +
            v22_frame(b"TAL", b"\x00Old Album") +
            v22_frame(b"COM", comment) +
            v22_frame(b"TBP", b"\x00120") + extra)
    body += b"\0" * 64
    return b"ID3\x02\x00" + bytes([flags]) + syncsafe(len(body)) + body


def v23_frame(fid, payload, flags=0, extra=b""):
    return fid + struct.pack(">IH", len(extra) + len(payload), flags) + extra + payload


def make(kind, path):
    if kind == "v23":
        save_v2(path, rich_frames(Encoding.UTF16, "Für Elise") +
                [TYER(encoding=0, text=["2001"]), TBPM(encoding=0, text=["12917"])], 3)
    elif kind == "v24":
        save_v2(path, rich_frames(Encoding.UTF8, "Für Elise ♪") +
                [TBPM(encoding=0, text=["128.5"])], 4)
    elif kind == "v23-latin1":
        save_v2(path, rich_frames(Encoding.LATIN1, "Beyoncé"), 3)
    elif kind == "v24-two-tbpm":
        save_v2(path, [TIT2(encoding=3, text=["Two"]), TBPM(encoding=0, text=["100"])], 4,
                padding=0)
        # mutagen keeps one frame per id: add the second TBPM by hand.
        with open(path, "rb") as f:
            data = f.read()
        size = sum((b & 0x7F) << (7 * (3 - i)) for i, b in enumerate(data[6:10]))
        extra = b"TBPM" + syncsafe(4) + b"\0\0" + b"\x00090"
        tag = data[10:10 + size] + extra + b"\0" * 32
        data = data[:6] + syncsafe(len(tag)) + tag + data[10 + size:]
        with open(path, "wb") as f:
            f.write(data)
    elif kind == "v23-utf16-tbpm":
        save_v2(path, [TIT2(encoding=1, text=["Wide"]), TBPM(encoding=1, text=["128"])], 3)
    elif kind == "v23-tight":
        save_v2(path, rich_frames(Encoding.UTF16, "Tight"), 3, padding=0)
    elif kind == "v24-ape-v1":
        save_v2(path, rich_frames(Encoding.UTF8, "Tail"), 4, v1=0)
        ape = APEv2()
        ape["Title"] = "Tail in APE"
        ape.save(path)
        append(path, id3v1("Tail in v1", "Artist One"))
    elif kind == "v22":
        prepend(path, v22_tag())
    elif kind == "v22-unknown":
        prepend(path, v22_tag(b"XYZ" + (5).to_bytes(3, "big") + b"\x00kept"))
    elif kind == "v22-rich":
        # Frames of every layout that 2.3 keeps, a picture whose image format becomes
        # a MIME type, dates that 2.3 readers rebuild.
        prepend(path, v22_tag(
            v22_frame(b"TYE", b"\x002001") + v22_frame(b"TOR", b"\x001999") +
            v22_frame(b"TCO", b"\x00(17)Rock") + v22_frame(b"TCP", b"\x001") +
            v22_frame(b"TXX", b"\x00MOOD\x00calm") + v22_frame(b"WXX", b"\x00home\x00http://a.example") +
            v22_frame(b"WAR", b"http://artist.example") +
            v22_frame(b"ULT", b"\x00eng\x00la la\x00") +
            v22_frame(b"IPL", b"\x00producer\x00Someone") +
            v22_frame(b"UFI", b"owner@example.org\x00id-1") +
            v22_frame(b"PIC", b"\x00PNG\x03cover\x00" + PICTURE)))
    elif kind == "v22-comment-no-separator":
        # No zero between the description and the text: "old comment" is one or the other.
        prepend(path, v22_tag(comment=b"\x00engold comment"))
    elif kind == "v22-compressed":
        # A compression flag, for which no scheme was ever defined.
        prepend(path, v22_tag(v22_frame(b"TT3", b"\x00" + b"s" * 107), flags=0x40))
    elif kind == "v22-original-artist":
        # The tag library moves the original artist into the original album (TOAL).
        prepend(path, v22_tag(v22_frame(b"TOA", b"\x00First Singer")))
    elif kind == "v23-discardable":
        body = (v23_frame(b"TIT2", b"\x00Kept") +
                v23_frame(b"TXXX", b"\x00NOTE\x00drop me when the tag changes", flags=0x8000) +
                b"\0" * 32)
        prepend(path, b"ID3\x03\x00\x00" + syncsafe(len(body)) + body)
    elif kind == "v1":
        append(path, id3v1("Beyoncé", "Artist One"))
    elif kind == "both":
        save_v2(path, [TIT2(encoding=3, text=["Version Two"])], 4, v1=0)
        append(path, id3v1("Version One", "Artist One"))
    elif kind == "none":
        pass
    elif kind == "corrupt-size":
        body = v23_frame(b"TIT2", b"\x00Broken")
        prepend(path, b"ID3\x03\x00\x00" + syncsafe(0x0FFFFFFF) + body)
    elif kind == "v23-terminated":
        # Texts closed by zeros, as some taggers write them.
        body = (v23_frame(b"TIT2", b"\x00Closed\x00") +
                v23_frame(b"TPE1", b"\x01" + "Wide".encode("utf-16") + b"\0\0") +
                v23_frame(b"COMM", b"\x00engnote\x00a comment\x00") + b"\0" * 64)
        prepend(path, b"ID3\x03\x00\x00" + syncsafe(len(body)) + body)
    elif kind == "v23-unknown-id":
        body = (v23_frame(b"TIT2", b"\x00Known") + v23_frame(b"ZZZ9", b"\x01\x02private") +
                b"\0" * 64)
        prepend(path, b"ID3\x03\x00\x00" + syncsafe(len(body)) + body)
    elif kind == "v23-read-only-flag":
        body = (v23_frame(b"TIT2", b"\x00Title") +
                v23_frame(b"TCOP", b"\x00(C) someone", flags=0x2000) + b"\0" * 64)
        prepend(path, b"ID3\x03\x00\x00" + syncsafe(len(body)) + body)
    elif kind.startswith("v23-genre:"):
        # A TCON text as older taggers wrote it, with genre references.
        save_v2(path, [TIT2(encoding=0, text=["Genre"]),
                       TCON(encoding=0, text=[kind.split(":", 1)[1]])], 3)
    elif kind == "compressed-garbage":
        body = (v23_frame(b"TIT2", b"\x00Squeezed") +
                v23_frame(b"TXXX", b"\xde\xad\xbe\xef" * 8, flags=0x0080,
                          extra=struct.pack(">I", 4096)) +
                v23_frame(b"TPE1", b"\x00Packer") + b"\0" * 32)
        prepend(path, b"ID3\x03\x00\x00" + syncsafe(len(body)) + body)
    else:
        sys.exit("unknown kind " + kind)


def tag_frames(data):
    """(offset, size) of each frame of a well-formed 2.3/2.4 tag at the start of data."""
    version = data[3]
    end = 10 + unsyncsafe(data[6:10])
    frames = []
    pos = 10
    while pos + 10 <= end and data[pos] != 0:
        size = unsyncsafe(data[pos + 4:pos + 8]) if version == 4 else \
            int.from_bytes(data[pos + 4:pos + 8], "big")
        frames.append((pos, size))
        pos += 10 + size
    return frames, pos, end


def unsyncsafe(b):
    return sum((x & 0x7F) << (7 * (3 - i)) for i, x in enumerate(b))


def damage(version, where, how, path):
    save_v2(path, rich_frames(Encoding.UTF16, "Damaged") + [TBPM(encoding=0, text=["100"])],
            version)
    with open(path, "rb") as f:
        data = bytearray(f.read())
    frames, frames_end, tag_end = tag_frames(data)
    if how == "stray":
        data[frames_end + 16:frames_end + 21] = b"JUNK!"
        good = len(frames)
    else:
        good = {"first": 0, "middle": len(frames) // 2, "last": len(frames) - 1}[where]
        pos, _ = frames[good]
        if how == "id":
            data[pos + 1] = ord("#")
        else:
            end = len(data) + 1000 if how == "past-end" else tag_end + 200
            size = end - (pos + 10)
            data[pos + 4:pos + 8] = syncsafe(size) if version == 4 else size.to_bytes(4, "big")
    with open(path, "wb") as f:
        f.write(data)
    print(good)


def describe(frame):
    if isinstance(frame, TCON):
        return "TCON genres=%r" % frame.genres  # what the text means, in any form
    if isinstance(frame, APIC):
        return "APIC %s %s %d %s sha1=%s" % (frame.encoding, frame.mime, frame.type,
                                             frame.desc, hashlib.sha1(frame.data).hexdigest())
    return "%s %r" % (frame.HashKey, frame)


def dump(path):
    try:
        raw = ID3(path, translate=False, load_v1=False)
        print("version 2.%d" % raw.version[1])
        # ID3v2.2 frames are shown under their 2.3 names, as a 2.3 tag would hold them.
        tags = raw
        if raw.version[1] == 2:
            tags = ID3(path, load_v1=False)
            tags.update_to_v23()
        for line in sorted(describe(f) for f in tags.values()):
            print(line)
    except ID3NoHeaderError:
        print("version none")
    with open(path, "rb") as f:
        f.seek(0, 2)
        if f.tell() >= 128:
            f.seek(-128, 2)
            tail = f.read()
            if tail.startswith(b"TAG"):
                print("v1 %r" % tail)
    audio(path)


def tbpm(path):
    try:
        tags = ID3(path, load_v1=False)
    except ID3NoHeaderError:
        return
    for frame in tags.getall("TBPM"):
        print("%d %s" % (frame.encoding, "|".join(frame.text)))


def audio(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        start = ID3(path, load_v1=False).size
    except ID3NoHeaderError:
        start = 0
    print("audio %s" % hashlib.sha1(data[start:]).hexdigest())


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "damage":
        damage(int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5])
    elif sys.argv[1] == "dump":
        dump(sys.argv[2])
    elif sys.argv[1] == "tbpm":
        tbpm(sys.argv[2])
    elif sys.argv[1] == "audio":
        audio(sys.argv[2])
