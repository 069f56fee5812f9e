export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export type NonUndefined<T> = T extends undefined ? never : T;

/** Object.entries with the record's key and value types kept. */
export const objectEntries = <K extends PropertyKey, V>(record: Record<K, V>): [K, V][] =>
  Object.entries(record) as [K, V][];
