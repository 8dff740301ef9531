#!/usr/bin/env python3
"""Writes the golden files of the cipher core from a second, independent model of the
cipher written in Python, so the C++ core and this model check each other.

    python3 make_golden.py          # rewrites golden.key, GOLDEN.TXT, GOLDEN.KRY, STAT.LOG
    python3 make_golden.py --show   # also prints the working of byte 0 (see README.md)
"""
import struct
import sys

M32 = 0xFFFFFFFF
N = 1300
SCAN_START = 300
PLAIN_NAME = b"GOLDEN.TXT"
PLAINTEXT = b"Fractions keep secrets."  # 23 bytes: blocks of 2, the last of 5

# (Real_numerator, Real_divisor, IF_numerator, IF_divisor, SABV, select_digit)
RECORDS = [
    (1, 7, 355, 113, 0x17, 7),                  # 0: byte 0 reaches SABV at its 2nd hit
    (271828, 1000003, 314159, 2718281, 0x20, 3),
    (22, 7, 577215, 6647, 0xA5, 5),
    (12345, 99991, 1414213, 5622, 0x63, 12),    # 3: select digit 12, never a hit
    (987654321, 123456789, 42, 65521, 0x00, 9),
    (4000000000, 3000000000, 2999999999, 4000000000, 0x7F, 1),  # 5: r * 10 wraps
    (1, 3000000000, 17, 429496731, 0xFF, 8),
    (5, 17, 1618033, 987, 0x11, 0),             # 7: select digit 0
    (0, 9, 8, 9, 0x39, 4),                      # 8: real stream all 0
    (173, 1009, 2, 4294967291, 0xC3, 6),        # 9: IF divisor wraps past 2^32
]


def long_divide(num, div, n):
    r = (num % div) * 10 & M32
    out = []
    for _ in range(n):
        d = (r // div) & 0xFF
        out.append(d)
        r = (r - d * div) & M32
        r = r * 10 & M32
    return out


def long_divide_fed(num, div, feed, n):
    r = (num % div) * 10 & M32
    out = []
    for k in range(n):
        assert div != 0
        d = (r // div) & 0xFF
        out.append(d)
        f = feed[k]
        r = (r - d * div) & M32
        r = (r + f) & M32
        r = r * 10 & M32
        div = (div + f) & M32
    return out


def at(stream, p):
    return stream[p] if p < len(stream) else 0


def encipher(b, sabv, sel, stream, n):
    s = 0
    hits = []
    for p in range(SCAN_START, n + 1):
        d = at(stream, p)
        s = (s + d) & 0xFFFF
        if d == sel and s > 10:
            hits.append(s)
            b ^= s & 0xFF
            b ^= s >> 8
            s = 0
            if b == sabv:
                return p, hits
    return (n + 1 if b == sabv else b), hits


def decipher(v, sabv, sel, stream, n):
    b, end = (v & 0xFF, n) if v < SCAN_START else (sabv, v)
    s = 0
    total = 0
    for p in range(SCAN_START, end + 1):
        d = at(stream, p)
        s = (s + d) & 0xFFFF
        if d == sel and s > 10:
            b ^= s & 0xFF
            b ^= s >> 8
            total += s
            s = 0
    return b, total & M32


def blocks(length):
    q = length // 10
    return [q] * 9 + [q + length % 10]


def run(show=False):
    keys = [list(r) for r in RECORDS]
    log = []
    values = []
    m = 0
    for i, length in enumerate(blocks(len(PLAINTEXT))):
        log.append("File Block %2d\n\n" % i)
        stream = long_divide(keys[i][0], keys[i][1], N)
        for _ in range(length):
            plain = PLAINTEXT[m]
            log.append("Begin KRY Encode Translation.  Binary Plaintext: %3d,  Byte: %6d\n"
                       "Select Digit Frame Summation Values shown below.\n\n" % (plain, m))
            j = m % 10
            rec = keys[j]
            feed = stream
            stream = long_divide_fed(rec[2], rec[3], feed, N)
            value, hits = encipher(plain, rec[4], rec[5], stream, N)
            total = sum(hits) & M32
            if show and m == 0:
                show_byte(rec, feed, stream, plain, value, hits)
            log.append("".join("%8d, " % h for h in hits))
            log.append("END SDFS\n\n")
            log.append("File Block Key Used>       %8d\n" % j)
            log.append("KRY_KEYS[%d].IF_numerator> %9d\n" % (j, rec[2]))
            log.append("KRY_KEYS[%d].IF_divisor  > %9d\n" % (j, rec[3]))
            log.append("KRY_KEYS[%d].select_digit> %9d\n" % (j, rec[5]))
            log.append("KRY_KEYS[%d].SABV        > %9d\n" % (j, rec[4]))
            log.append("KRY_KEYS[%d].IF_ numerator & denominator increased by> %9d\n"
                       % (j, total))
            log.append("Cipher Function Random XOR's > %4d\n" % len(hits))
            log.append("PLAIN BINARY Decimal Input   > %4d\n" % plain)
            log.append("KRY Cipher Function Output   > %4d\n" % value)
            avg = (total // len(hits)) & 0xFFFF if hits else 0
            log.append("Average SDFS value           > %4d\n" % avg)
            log.append("KRY Cipher Function Plaintext-to-SABV conversion Successful: %s\n"
                       % ("+ YES +" if value > 300 else "-  NO -"))
            log.append("\xcd" * 75 + "\n\n")
            back, dtotal = decipher(value, rec[4], rec[5], stream, N)
            assert back == plain and dtotal == total, m
            rec[2] = (rec[2] + total) & M32
            rec[3] = (rec[3] + total) & M32
            values.append(value)
            m += 1
        log.append("\n-----------------------------File Block %d Completed"
                   "--------------------\n" % i)
    return values, "".join(log)


def show_byte(rec, feed, stream, plain, value, hits):
    print("byte 0: plain %d (0x%02X), record 0, SABV 0x%02X, select digit %d"
          % (plain, plain, rec[4], rec[5]))
    print("feed (real stream of record 0) 0..9:", feed[:10])
    print("fed stream 0..9:", stream[:10])
    print("fed stream from 300:", stream[300:300 + 40])
    print("hits:", hits, "value:", value)


def main():
    values, log = run(show="--show" in sys.argv)
    key = b"".join(struct.pack("<IIIIIBBBB", 0, rd, rn, idv, inum, sabv, sel, 0, 0)
                   for rn, rd, inum, idv, sabv, sel in RECORDS)
    assert len(key) == 240
    name = PLAIN_NAME + bytes(81 - len(PLAIN_NAME))
    kry = name + b"".join(struct.pack("<H", v) for v in values)
    with open("golden.key", "wb") as f:
        f.write(key)
    with open("GOLDEN.TXT", "wb") as f:
        f.write(PLAINTEXT)
    with open("GOLDEN.KRY", "wb") as f:
        f.write(kry)
    with open("STAT.LOG", "wb") as f:
        f.write(log.replace("\n", "\r\n").encode("latin-1"))
    print("values:", values)


if __name__ == "__main__":
    main()
