import { configure, reset, type LogRecord } from "@logtape/logtape";
import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DropdownModeToggle, useTheme } from "@/components/theme";
import { DropdownMenu, DropdownMenuContent } from "@/components/ui/dropdown-menu";

const KEY = "useLocalStorage:theme";
let records: LogRecord[] = [];

beforeEach(async () => {
  records = [];
  localStorage.clear();
  document.documentElement.className = "";
  await configure({
    reset: true,
    sinks: { memory: (r) => records.push(r) },
    loggers: [
      { category: ["quendelworth"], sinks: ["memory"], lowestLevel: "trace" },
      { category: ["logtape", "meta"], sinks: [], lowestLevel: "warning" },
    ],
  });
});
afterEach(async () => {
  await reset();
});

describe("useTheme", () => {
  it.each([
    // stored text, theme, warned
    [null, "dark", false],
    ['"light"', "light", false],
    ['"dark"', "dark", false],
    ['"blue"', "dark", true],
    ["light", "dark", true],
  ])("with %s stored gives %s", (stored, theme, warned) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    const { result } = renderHook(() => useTheme());
    expect(result.current[0]).toBe(theme);
    expect(document.documentElement.classList.contains("dark")).toBe(theme === "dark");
    const warnings = records.filter((r) => r.level === "warning");
    expect(warnings.length > 0).toBe(warned);
  });

  it("follows a change made in another window", () => {
    renderHook(() => useTheme());
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    act(() => {
      localStorage.setItem(KEY, '"light"');
      window.dispatchEvent(new StorageEvent("storage", { key: KEY, newValue: '"light"' }));
    });
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });
});

describe("DropdownModeToggle", () => {
  it("offers the other theme and switches to it", () => {
    render(
      <DropdownMenu open>
        <DropdownMenuContent>
          <DropdownModeToggle />
        </DropdownMenuContent>
      </DropdownMenu>,
    );
    fireEvent.click(screen.getByText("Set Light"));
    expect(localStorage.getItem(KEY)).toBe('"light"');
    expect(document.documentElement.classList.contains("dark")).toBe(false);
    expect(screen.getByText("Set Dark")).toBeTruthy();
  });
});
