"""Byte-bigram features exactly as the graph computes them.

The graph splits a text's UTF-8 bytes, joins neighbours as "<byte> <byte>", keeps the first
MAX_BIGRAMS of them and hashes each with FarmHash Fingerprint64 modulo NUM_BUCKETS. A bigram
is always three bytes, so the hash reduces to FarmHash's 1-to-3-byte path and every bucket can
be looked up in a table of 65,536 entries.
"""

import numpy as np

NUM_BUCKETS = 5000
MAX_BIGRAMS = 10000
MAX_CHARS = 100_000

_MASK = (1 << 64) - 1
_K0 = 0xC3A5C85C97CB3127
_K2 = 0x9AE16A3B2F90404F


def _shift_mix(v: int) -> int:
    return v ^ (v >> 47)


def fingerprint64(data: bytes) -> int:
    """FarmHash Fingerprint64 for inputs of 1 to 3 bytes (all a bigram ever is)."""
    n = len(data)
    if not 1 <= n <= 3:
        raise ValueError("only 1 to 3 bytes are supported")
    a, b, c = data[0], data[n >> 1], data[n - 1]
    y = a + (b << 8)
    z = n + (c << 2)
    return (_shift_mix(((_K2 * y) & _MASK) ^ ((_K0 * z) & _MASK)) * _K2) & _MASK


def bucket_table() -> np.ndarray:
    """Bucket of the bigram (first, second) at index first * 256 + second."""
    table = np.empty(65536, dtype=np.int32)
    for first in range(256):
        for second in range(256):
            table[first * 256 + second] = fingerprint64(bytes((first, 0x20, second))) % NUM_BUCKETS
    return table


TABLE = bucket_table()


def buckets(text: str) -> np.ndarray:
    """The bucket of every bigram the graph reads from this text, in order."""
    text = text[:MAX_CHARS].replace("\r\n", "\n")
    raw = np.frombuffer(text.encode("utf-8"), dtype=np.uint8)[: MAX_BIGRAMS + 1].astype(np.int32)
    if raw.size < 2:
        return np.zeros(0, dtype=np.int32)
    return TABLE[raw[:-1] * 256 + raw[1:]]
