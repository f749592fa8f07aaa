#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>/seed-*."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SCAN_CHUNK = 64 * 1024


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def le16(v):
    return struct.pack("<H", v & 0xFFFF)


def pack_codes(codes):
    bits, have, out = 0, 0, bytearray()
    for c in codes:
        bits = (bits << 10) | (c & 0x3FF)
        have += 10
        while have >= 8:
            out.append((bits >> (have - 8)) & 0xFF)
            have -= 8
            bits &= (1 << have) - 1
    if have:
        out.append((bits << (8 - have)) & 0xFF)
    return bytes(out)


def key_text(keys):
    keys = list(keys) + ["~~%03d" % k for k in range(len(keys), 235)]
    return b"".join(k.encode() + b"\0" for k in keys)


def front_code(key, entries):
    out, before = bytearray(), key
    for text, case in entries:
        prefix = 0
        while prefix < min(len(before), len(text), 31) and before[prefix] == text[prefix]:
            prefix += 1
        out.append(prefix | case << 5)
        out += text[prefix:].encode("latin-1") + b"\0"
        before = text
    return bytes(out)


# Scan: flags, shift, text.
TEXTS = {
    "plain": b"Hello, world. The (quick) brown fox's e.g. end.) xyzzy... (Hello),\n",
    "crlf": b"one\r\ntwo\rthree\r\n\tfour\x0b\x0cfive",
    "ctrlz": b"before the end\x1aafter it",
    "long": b"x" * 95 + b" " + b"y" * 40 + b". z",
    "high": b"caf\xe9 na\xefve \x85x \xa0a\xa0 ETC. Mr. B2B HeLLO hELLO",
    "nul": b"a\0b c\0 \0d .e.",
    "punct": b"123 -- ... 'quoted' \"double\" (a.) a). .a. a.b.c.",
}
for name, text in TEXTS.items():
    write("scan", name, b"\x00\x00" + text)
write("scan", "failing-read", b"\x40\x00" + TEXTS["plain"])
for kind in range(4):
    for shift in (0, 1, 3, 39, 41):
        write("scan", "boundary-%d-%d" % (kind, shift),
              bytes([0x0F | kind << 4, shift]) + b"abcdefghij" * 5 + b"\r\n.x Y")

# Load: per file mode, 24-bit size, padding, 16-bit data length, data.
def load_file(size, data=b"", padding=0, missing=False):
    return bytes([1 if missing else 0]) + struct.pack("<I", size)[:3] + bytes([padding]) + \
        le16(len(data)) + data


KEYS = key_text(["", "b", "c"])
VALID = [(2460, KEYS, 0), (4096, b"", 0xFF), (8192, b"\x01\x02", 0), (120320, b"\x00\x10", 0)]


def load_seed(changes):
    files = []
    for i, (size, data, padding) in enumerate(VALID):
        missing = False
        if i in changes:
            size, data, padding, missing = changes[i]
        files.append(load_file(size, data, padding, missing))
    return b"".join(files)


write("load", "valid", load_seed({}))
write("load", "oversized", load_seed({1: (5000, b"", 0xEE, False), 3: (240000, b"", 7, False)}))
for i, name in enumerate(["bisrch", "comp", "ram", "disk"]):
    size = VALID[i][0]
    write("load", name + "-missing", load_seed({i: (size, VALID[i][1], VALID[i][2], True)}))
    write("load", name + "-short", load_seed({i: (size - 1, VALID[i][1], VALID[i][2], False)}))
    write("load", name + "-empty", load_seed({i: (0, b"", 0, False)}))
write("load", "bisrch-cr", load_seed({0: (2461, b"\r" + KEYS, 0, False)}))
write("load", "bisrch-ctrlz", load_seed({0: (4000, KEYS[:100] + b"\x1a", 0, False)}))
write("load", "bisrch-few-keys", load_seed({0: (2460, b"k" * 2000, 0x61, False)}))
write("load", "disk-half-block", load_seed({3: (512 * 100 + 7, b"", 3, False)}))

# Search: flags, word, key text, table records, the block.
CAB = [("cab", 0), ("cabin", 0), ("cabinet", 0), ("cable", 0), ("cable", 1)]


def search_seed(word, word_case, found_case, keys, entries, block_key, records=(),
                byte_count=None, codes=None):
    decoded = front_code(block_key, entries)
    if codes is None:
        codes = list(decoded)
    count = len(decoded) if byte_count is None else byte_count
    block = struct.pack(">H", count & 0xFFFF) + pack_codes(codes)
    text = key_text(keys)
    queries = word if isinstance(word, list) else [(word, word_case, found_case)]
    out = bytes([len(queries) - 1])
    for query, wc, fc in queries:
        out += bytes([wc | fc << 2, len(query) - 1]) + query.encode("latin-1")
    out += le16(len(text)) + text + bytes([len(records)])
    for index, value in records:
        out += le16(index) + le16(value)
    return out + block[:512]


CAB_KEYS = ["", "cab"]
for word, case in [("cable", 1), ("cable", 2), ("cabbage", 0), ("cabin", 2), ("cabinets", 0),
                   ("cab", 0), ("cablf", 3), ("caa", 0)]:
    write("search", "cab-%s-%d" % (word, case), search_seed(word, case, 0, CAB_KEYS, CAB, "cab"))
# A pair code standing for "ab": code 300 = (0x61, 0x62); and a nested pair 301 = (300, 0x00).
PAIRS = [(300, 0x61), (1024 + 300, 0x62), (301, 300), (1024 + 301, 0)]
entries = front_code("", [("ab", 0), ("abc", 1)])
write("search", "pairs", search_seed("abc", 1, 0, [""], [("ab", 0), ("abc", 1)], "",
                                     PAIRS, codes=[0x00, 301, 0x22, 0x63, 0x00]))
write("search", "cab-many", search_seed(
    [("cable", 1, 0), ("cabin", 2, 0), ("cabbage", 0, 0), ("cab", 0, 0), ("cable", 1, 0),
     ("cabinet", 0, 3), ("cablf", 3, 1), ("cable", 2, 2)], 0, 0, CAB_KEYS, CAB, "cab"))
write("search", "byte-count-zero", search_seed("cab", 0, 3, CAB_KEYS, CAB, "cab", byte_count=0))
write("search", "byte-count-negative",
      search_seed("cab", 0, 3, CAB_KEYS, CAB, "cab", byte_count=0x8000))
write("search", "byte-count-cut", search_seed("cabin", 0, 0, CAB_KEYS, CAB, "cab", byte_count=5))
write("search", "high-bytes", search_seed("caf\xe9", 0, 0, ["", "caf"],
                                          [("caf", 0), ("caf\xe9", 0), ("caf\xff", 0)], "caf"))
write("search", "cycle", search_seed("a", 0, 0, [""], [], "", [(5, 5), (1024 + 5, 5)],
                                     byte_count=100, codes=[5]))
write("search", "long-text", search_seed("a" * 40, 2, 0, [""], [], "", byte_count=200,
                                         codes=[0] + [0x61] * 60))

# Round trip: flags, then words separated by 0x01, each character as 61 + its index.
CHARACTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'-.0123\xe9"


def word_list_seed(words, frequencies=False):
    out = bytearray([1 if frequencies else 0])
    for w in words:
        out += bytes(61 + CHARACTERS.index(c) for c in w) + b"\x01"
    return bytes(out)


write("roundtrip", "small", word_list_seed(["hello", "world", "the", "Hello", "HELLO", "McDonald",
                                             "don't", "e-mail", "B2B", "caf\xe9s"]))
write("roundtrip", "cases", word_list_seed(["cable", "Cable", "CABLE", "cabin", "cabinet", "cab",
                                             "cabbage"], True))
with open(os.path.join(HERE, "..", "data", "words.txt"), encoding="latin-1") as f:
    bundled = [w.strip() for w in f if w.strip() and all(c in CHARACTERS for c in w.strip())]
write("roundtrip", "bundled-300", word_list_seed(bundled[::max(1, len(bundled) // 300)][:300], True))
write("roundtrip", "bundled-run", word_list_seed(bundled[1000:1200]))
write("roundtrip", "long-words", word_list_seed(["a" * 40, "a" * 39 + "b", "abcdefghij" * 4,
                                                 "abcdefghij" * 3 + "abcdefghiz"]))
