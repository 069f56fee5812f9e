/** Pairs a[i] with b[i]; a pair is dropped when b[i] is missing or falsy. */
export const zip = <A, B>(a: readonly A[], b: readonly B[]): [A, B][] => {
  const pairs: [A, B][] = [];
  a.forEach((x, i) => {
    const y = b[i];
    if (y) pairs.push([x, y]);
  });
  return pairs;
};

export const ensureArray = <T>(value: T | T[] | null | undefined): T[] => {
  if (Array.isArray(value)) return value;
  if (value === null || value === undefined) return [];
  return [value];
};

/** Splits a list into lists of at most `size` elements. */
export const chunk = <T>(list: readonly T[], size: number): T[][] => {
  if (!Number.isInteger(size) || size < 1) throw new RangeError(`chunk size must be a positive integer, got ${size}`);
  const chunks: T[][] = [];
  for (let i = 0; i < list.length; i += size) chunks.push(list.slice(i, i + size));
  return chunks;
};

/** A shuffled copy (Fisher-Yates); the input is left as it is. */
export const shuffle = <T>(list: readonly T[], random: () => number = Math.random): T[] => {
  const copy = [...list];
  for (let i = copy.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [copy[i], copy[j]] = [copy[j]!, copy[i]!];
  }
  return copy;
};

/** The list without repeats, first occurrences kept in order; `key` decides what counts as the same. */
export const unique = <T>(list: readonly T[], key: (item: T) => unknown = (item) => item): T[] => {
  const seen = new Set<unknown>();
  return list.filter((item) => {
    const k = key(item);
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
};
