/**
 * The model's input features computed in plain code: the graph's own string path (bytes, "<byte>
 * <byte>" bigrams, FarmHash Fingerprint64 modulo the bucket count) is slow in the web view's
 * engine, so the package counts the buckets itself and hands the graph that bag of counts.
 */

export const NUM_BUCKETS = 5000;
export const MAX_BIGRAMS = 10_000;

// FarmHash Fingerprint64 constants k0 and k2, as 32-bit halves.
const K0_HI = 0xc3a5c85c;
const K0_LO = 0x97cb3127;
const K2_HI = 0x9ae16a3b;
const K2_LO = 0x2f90404f;

/** The product of two unsigned 64-bit values modulo 2^64, as [high, low] 32-bit halves. */
function multiply64(aHi: number, aLo: number, bHi: number, bLo: number): [number, number] {
  // The low halves' full product from 16-bit pieces; the cross terms only reach the high half.
  const a0 = aLo & 0xffff;
  const a1 = aLo >>> 16;
  const b0 = bLo & 0xffff;
  const b1 = bLo >>> 16;
  const low = a0 * b0;
  const middle = a1 * b0 + a0 * b1 + Math.floor(low / 0x10000);
  const lo = ((middle & 0xffff) * 0x10000 + (low & 0xffff)) >>> 0;
  const carry = Math.floor(middle / 0x10000) + a1 * b1;
  const hi = (carry + Math.imul(aHi, bLo) + Math.imul(aLo, bHi)) >>> 0;
  return [hi, lo];
}

const TWO_32_MOD = 2 ** 32 % NUM_BUCKETS;

/**
 * The bucket of the bigram of bytes `first` and `second`: Fingerprint64 of the three bytes
 * first, space, second (FarmHash's path for one to three bytes), modulo NUM_BUCKETS.
 */
export function bigramBucket(first: number, second: number): number {
  // a = first, b = the middle byte (a space), c = second; y = a + (b << 8), z = 3 + (c << 2).
  const y = first + (0x20 << 8);
  const z = 3 + (second << 2);
  const [yHi, yLo] = multiply64(K2_HI, K2_LO, 0, y);
  const [zHi, zLo] = multiply64(K0_HI, K0_LO, 0, z);
  const vHi = (yHi ^ zHi) >>> 0;
  const vLo = (yLo ^ zLo) >>> 0;
  // ShiftMix: v ^ (v >> 47).
  const [hi, lo] = multiply64(vHi, (vLo ^ (vHi >>> 15)) >>> 0, K2_HI, K2_LO);
  return ((hi % NUM_BUCKETS) * TWO_32_MOD + (lo % NUM_BUCKETS)) % NUM_BUCKETS;
}

/** Buckets of all 65,536 byte pairs (first * 256 + second), filled as pairs are first seen. */
const buckets = new Int16Array(65536).fill(-1);
const encoder = new TextEncoder();

/**
 * The counts per bucket of the first MAX_BIGRAMS byte bigrams of the text's UTF-8 encoding, as
 * the graph's string path computes them from the same text.
 */
export function bucketCounts(text: string): Float32Array {
  const counts = new Float32Array(NUM_BUCKETS);
  // Every UTF-16 unit is at least one byte, so this many units cover the bigrams read.
  const bytes = encoder.encode(text.length > MAX_BIGRAMS + 2 ? text.slice(0, MAX_BIGRAMS + 2) : text);
  const end = Math.min(bytes.length, MAX_BIGRAMS + 1);
  for (let i = 1; i < end; i++) {
    const pair = (bytes[i - 1]! << 8) | bytes[i]!;
    let bucket = buckets[pair]!;
    if (bucket < 0) {
      bucket = bigramBucket(bytes[i - 1]!, bytes[i]!);
      buckets[pair] = bucket;
    }
    counts[bucket]! += 1;
  }
  return counts;
}
