import { useCallback, useEffect, useRef, useState } from "react";
import { z, type ZodType } from "zod";
import { logger } from "./logging";

const KEY_PREFIX = "useLocalStorage:";

// Reload callbacks of every mounted useLocalStorage hook in this page.
const listeners = new Set<() => void>();

type Schema<T> = ZodType<T, unknown>;

const load = <T>(key: string, schema: Schema<T>): T | null => {
  if (typeof window === "undefined") return null;
  const text = window.localStorage.getItem(key);
  if (!text) return null;

  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    logger().warn("Invalid JSON data in local storage", { key, error });
    return null;
  }

  const checked = schema.safeParse(parsed);
  if (!checked.success) {
    logger().warn("Invalid data in local storage", { key, error: checked.error.issues });
    return null;
  }
  return checked.data;
};

/** The setting `name` as `useLocalStorage` reads it, outside React; null when unset or bad. */
export const readLocalStorage = <T>(name: string, schema: Schema<T>): T | null => load(KEY_PREFIX + name, schema);

export type SetLocalStorageValue<T> = (valueOrUpdater: T | ((prev: T) => T)) => void;

/**
 * A setting kept in local storage under "useLocalStorage:" + name, checked against
 * `schema`. Writes reach every mounted hook of the page at once, and other windows
 * through the storage event. Bad stored data is logged and reads as the default.
 */
export const useLocalStorage = <T>(
  name: string,
  defaultValue: T,
  schema: Schema<T>,
): [T, SetLocalStorageValue<T>, () => void] => {
  const key = KEY_PREFIX + name;

  const read = (): T => load(key, schema) ?? defaultValue;
  const readRef = useRef(read);
  readRef.current = read;
  const schemaRef = useRef(schema);
  schemaRef.current = schema;

  const [value, setValue] = useState<T>(read);
  const valueRef = useRef(value);
  valueRef.current = value;
  const loadedKey = useRef(key);

  useEffect(() => {
    const reload = () => setValue(readRef.current());
    const onStorage = (event: StorageEvent) => {
      if (event.key === key) reload();
    };
    listeners.add(reload);
    window.addEventListener("storage", onStorage);
    if (loadedKey.current !== key) {
      loadedKey.current = key;
      reload();
    }
    return () => {
      listeners.delete(reload);
      window.removeEventListener("storage", onStorage);
    };
  }, [key]);

  const set = useCallback<SetLocalStorageValue<T>>(
    (valueOrUpdater) => {
      const next =
        typeof valueOrUpdater === "function"
          ? (valueOrUpdater as (prev: T) => T)(valueRef.current)
          : valueOrUpdater;
      schemaRef.current.parse(next);
      window.localStorage.setItem(key, JSON.stringify(next));
      for (const listener of [...listeners]) listener();
    },
    [key],
  );

  const clear = useCallback(() => {
    window.localStorage.removeItem(key);
  }, [key]);

  return [value, set, clear];
};

const booleanSchema = z.boolean();

/** A boolean setting with a toggle, kept like every other `useLocalStorage` value. */
export const useLocalStorageToggle = (name: string, defaultValue: boolean): [boolean, () => void] => {
  const [value, set] = useLocalStorage(name, defaultValue, booleanSchema);
  const toggle = useCallback(() => set((prev) => !prev), [set]);
  return [value, toggle];
};

/** `value`, but only once it has stayed the same for `ms`. */
export const useDebouncedValue = <T>(value: T, ms: number): T => {
  const [debounced, setDebounced] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setDebounced(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return debounced;
};
