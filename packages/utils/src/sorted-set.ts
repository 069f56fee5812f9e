export type Comparator<T> = (a: T, b: T) => number;

const natural = <T>(a: T, b: T): number => (a < b ? -1 : a > b ? 1 : 0);

/** A set kept in comparator order; elements that compare equal are the same element. */
export class SortedSet<T> implements Iterable<T> {
  readonly #items: T[] = [];
  readonly #compare: Comparator<T>;

  constructor(items: Iterable<T> = [], compare: Comparator<T> = natural) {
    this.#compare = compare;
    for (const item of items) this.add(item);
  }

  // First index whose element is not less than `item`.
  #lowerBound(item: T): number {
    let lo = 0;
    let hi = this.#items.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.#compare(this.#items[mid]!, item) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  #found(index: number, item: T): boolean {
    return index < this.#items.length && this.#compare(this.#items[index]!, item) === 0;
  }

  /** Adds `item`; returns false when an equal element is already there. */
  add(item: T): boolean {
    const index = this.#lowerBound(item);
    if (this.#found(index, item)) return false;
    this.#items.splice(index, 0, item);
    return true;
  }

  has(item: T): boolean {
    return this.#found(this.#lowerBound(item), item);
  }

  delete(item: T): boolean {
    const index = this.#lowerBound(item);
    if (!this.#found(index, item)) return false;
    this.#items.splice(index, 1);
    return true;
  }

  at(index: number): T | undefined {
    return this.#items.at(index);
  }

  get size(): number {
    return this.#items.length;
  }

  toArray(): T[] {
    return [...this.#items];
  }

  [Symbol.iterator](): Iterator<T> {
    return this.#items[Symbol.iterator]();
  }
}
