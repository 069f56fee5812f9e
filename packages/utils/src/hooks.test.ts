import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { z } from "zod";
import { useLocalStorage } from "./hooks";
import { captureLogs, messagesOf } from "./testing/log-capture";

const logs = captureLogs();

const themeSchema = z.enum(["dark", "light"]);
const useTheme = () => useLocalStorage("theme", "dark" as "dark" | "light", themeSchema);

beforeEach(() => {
  window.localStorage.clear();
});
afterEach(() => cleanup());

describe("useLocalStorage loading", () => {
  it.each([
    { stored: null, value: "dark", warning: undefined },
    { stored: "", value: "dark", warning: undefined },
    { stored: '"light"', value: "light", warning: undefined },
    { stored: "light", value: "dark", warning: "Invalid JSON data in local storage" },
    { stored: '"blue"', value: "dark", warning: "Invalid data in local storage" },
    { stored: "null", value: "dark", warning: "Invalid data in local storage" },
  ])("stored $stored reads as $value", ({ stored, value, warning }) => {
    if (stored !== null) window.localStorage.setItem("useLocalStorage:theme", stored);
    const { result } = renderHook(useTheme);
    expect(result.current[0]).toBe(value);
    expect(messagesOf(logs)).toEqual(warning ? [warning] : []);
    if (warning) {
      expect(logs[0]!.level).toBe("warning");
      expect(logs[0]!.properties.key).toBe("useLocalStorage:theme");
    }
    // A bad entry stays until the next write.
    expect(window.localStorage.getItem("useLocalStorage:theme")).toBe(stored);
  });

  it.each([
    { stored: "false", schema: z.boolean(), fallback: true, value: false },
    { stored: "0", schema: z.number(), fallback: 5, value: 0 },
    { stored: "null", schema: z.number().nullable(), fallback: 5, value: 5 },
  ])("reads a stored $stored as $value", ({ stored, schema, fallback, value }) => {
    window.localStorage.setItem("useLocalStorage:flag", stored);
    const { result } = renderHook(() => useLocalStorage<boolean | number | null>("flag", fallback, schema));
    expect(result.current[0]).toBe(value);
    expect(logs).toHaveLength(0);
  });
});

describe("useLocalStorage writing", () => {
  it("writes JSON under the prefixed key and updates every hook of that name", () => {
    const first = renderHook(useTheme);
    const second = renderHook(useTheme);
    act(() => first.result.current[1]("light"));
    expect(window.localStorage.getItem("useLocalStorage:theme")).toBe('"light"');
    expect(first.result.current[0]).toBe("light");
    expect(second.result.current[0]).toBe("light");
  });

  it("calls an updater with the current value", () => {
    const counter = renderHook(() => useLocalStorage("count", 1, z.number()));
    act(() => counter.result.current[1]((n) => n + 1));
    act(() => counter.result.current[1]((n) => n * 10));
    expect(counter.result.current[0]).toBe(20);
    expect(window.localStorage.getItem("useLocalStorage:count")).toBe("20");
  });

  it("rejects a value the schema refuses and writes nothing", () => {
    window.localStorage.setItem("useLocalStorage:theme", '"light"');
    const { result } = renderHook(useTheme);
    expect(() => result.current[1]("blue" as "dark")).toThrow(z.ZodError);
    expect(window.localStorage.getItem("useLocalStorage:theme")).toBe('"light"');
    expect(result.current[0]).toBe("light");
  });

  it("makes hooks of other names reread their own key on any write", () => {
    const theme = renderHook(useTheme);
    const other = renderHook(() => useLocalStorage("workspaceId", "", z.string()));
    // Changed behind the hook's back, e.g. by clear() elsewhere.
    window.localStorage.setItem("useLocalStorage:theme", '"light"');
    expect(theme.result.current[0]).toBe("dark");
    act(() => other.result.current[1]("ws-1"));
    expect(theme.result.current[0]).toBe("light");
  });

  it("stops notifying a hook once it unmounts", () => {
    const writer = renderHook(useTheme);
    const reader = renderHook(useTheme);
    reader.unmount();
    act(() => writer.result.current[1]("light"));
    expect(reader.result.current[0]).toBe("dark");
  });
});

describe("useLocalStorage and other windows", () => {
  const storageEvent = (key: string, value: string) => {
    window.localStorage.setItem(key, value);
    window.dispatchEvent(new StorageEvent("storage", { key, newValue: value }));
  };

  it("reloads on a storage event for its own key only", () => {
    const { result } = renderHook(useTheme);
    act(() => storageEvent("useLocalStorage:theme-other", '"light"'));
    expect(result.current[0]).toBe("dark");
    act(() => storageEvent("useLocalStorage:theme", '"light"'));
    expect(result.current[0]).toBe("light");
  });

  it("falls back to the default when another window stores bad data", () => {
    window.localStorage.setItem("useLocalStorage:theme", '"light"');
    const { result } = renderHook(useTheme);
    act(() => storageEvent("useLocalStorage:theme", '"blue"'));
    expect(result.current[0]).toBe("dark");
    expect(messagesOf(logs)).toEqual(["Invalid data in local storage"]);
  });
});

describe("useLocalStorage clear", () => {
  it("removes the entry but keeps the value until the next reload", () => {
    const { result } = renderHook(useTheme);
    act(() => result.current[1]("light"));
    act(() => result.current[2]());
    expect(window.localStorage.getItem("useLocalStorage:theme")).toBeNull();
    expect(result.current[0]).toBe("light");

    const remounted = renderHook(useTheme);
    expect(remounted.result.current[0]).toBe("dark");
  });
});

describe("useLocalStorageToggle and useDebouncedValue", () => {
  it("toggles a stored boolean", async () => {
    const { useLocalStorageToggle } = await import("./hooks");
    const { result } = renderHook(() => useLocalStorageToggle("returning-user", false));
    act(() => result.current[1]());
    expect(result.current[0]).toBe(true);
    expect(window.localStorage.getItem("useLocalStorage:returning-user")).toBe("true");
  });

  it("settles on the last value once it has held for the delay", async () => {
    const { vi } = await import("vitest");
    const { useDebouncedValue } = await import("./hooks");
    vi.useFakeTimers();
    try {
      const { result, rerender } = renderHook(({ v }) => useDebouncedValue(v, 100), { initialProps: { v: "a" } });
      rerender({ v: "b" });
      act(() => vi.advanceTimersByTime(60));
      rerender({ v: "c" });
      act(() => vi.advanceTimersByTime(60));
      expect(result.current).toBe("a");
      act(() => vi.advanceTimersByTime(40));
      expect(result.current).toBe("c");
    } finally {
      vi.useRealTimers();
    }
  });
});
