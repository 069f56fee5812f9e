import { util } from "@tensorflow/tfjs-core";
import { expect, it } from "vitest";
import { bigramBucket, bucketCounts, MAX_BIGRAMS, NUM_BUCKETS } from "./features";

it("every byte pair lands in the bucket the runtime's own hash gives it", () => {
  const wrong: string[] = [];
  for (let first = 0; first < 256; first++) {
    for (let second = 0; second < 256; second++) {
      const expected = util.fingerPrint64(new Uint8Array([first, 0x20, second])).modulo(NUM_BUCKETS).getLowBitsUnsigned();
      if (bigramBucket(first, second) !== expected) wrong.push(`${first},${second}`);
    }
  }
  expect(wrong).toEqual([]);
});

const total = (counts: Float32Array) => counts.reduce((sum, n) => sum + n, 0);

it.each([
  ["no bigram in one byte", "a", 0],
  ["one bigram per neighbouring byte pair", "abcd", 3],
  ["multi-byte characters count by their bytes", "äö€", 2 + 2 + 3 - 1],
  ["a lone surrogate counts as its replacement character", "a\ud800b", 1 + 3 + 1 - 1],
  ["at most the first 10,000 bigrams", "x".repeat(30_000), MAX_BIGRAMS],
  ["the cut counts bytes, not characters", "€".repeat(5_000), MAX_BIGRAMS],
])("%s", (_name, text, bigrams) => {
  expect(total(bucketCounts(text))).toBe(bigrams);
});
