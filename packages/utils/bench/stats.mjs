// The benchmarks' one way to sum up samples: the median of two middles, and percentiles by nearest
// rank (the smallest sample with at least p % of the samples at or below it).

/** The samples in ascending order, as a new array. */
export const sorted = (values) => [...values].sort((a, b) => a - b);

/** The p-th percentile (0 < p <= 100) by nearest rank; NaN without samples. */
export const percentile = (values, p) => {
  if (values.length === 0) return NaN;
  const s = sorted(values);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil((p / 100) * s.length) - 1))];
};

/** The middle sample, or the mean of the two middle ones; NaN without samples. */
export const median = (values) => {
  if (values.length === 0) return NaN;
  const s = sorted(values);
  const mid = Math.floor(s.length / 2);
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};

/** A small seeded generator of numbers in [0, 1), so every run of a benchmark draws the same inputs. */
export const seededRandom = (seed) => {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
};
