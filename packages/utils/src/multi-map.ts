/** A map from each key to a list of values. */
export class MultiMap<K, V> {
  readonly #map = new Map<K, V[]>();

  add(key: K, value: V): this {
    const values = this.#map.get(key);
    if (values) values.push(value);
    else this.#map.set(key, [value]);
    return this;
  }

  /** The values of `key` in the order they were added; empty when there are none. */
  get(key: K): readonly V[] {
    return this.#map.get(key) ?? [];
  }

  has(key: K): boolean {
    return this.#map.has(key);
  }

  /** Removes one value of `key`, or all of them when no value is given. */
  delete(key: K, value?: V): boolean {
    if (arguments.length < 2) return this.#map.delete(key);
    const values = this.#map.get(key);
    const index = values?.indexOf(value as V) ?? -1;
    if (!values || index === -1) return false;
    values.splice(index, 1);
    if (values.length === 0) this.#map.delete(key);
    return true;
  }

  keys(): IterableIterator<K> {
    return this.#map.keys();
  }

  entries(): IterableIterator<[K, V[]]> {
    return this.#map.entries();
  }

  /** Number of keys. */
  get size(): number {
    return this.#map.size;
  }
}
