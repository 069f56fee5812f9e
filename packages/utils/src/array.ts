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
