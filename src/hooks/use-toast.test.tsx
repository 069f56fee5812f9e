import { act, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/ui/toaster";
import { TOAST_REMOVE_DELAY, toast, useToast } from "@/hooks/use-toast";

// Removals scheduled by the store (the toast primitive keeps timers of its own).
const removalTimers = () =>
  vi.mocked(setTimeout).mock.calls.filter(([, ms]) => ms === TOAST_REMOVE_DELAY).length;

describe("toast store", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(globalThis, "setTimeout");
  });
  afterEach(() => {
    // leave an empty store for the next case
    const { result, unmount } = renderHook(() => useToast());
    act(() => {
      for (const t of result.current.toasts) result.current.dismiss(t.id);
      vi.advanceTimersByTime(TOAST_REMOVE_DELAY);
    });
    unmount();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it("shows only the second of two quick toasts", () => {
    render(<Toaster />);
    act(() => {
      toast({ title: "First" });
      toast({ title: "Second" });
    });
    expect(screen.queryByText("First")).toBeNull();
    expect(screen.getByText("Second")).toBeTruthy();
  });

  it("keeps a dismissed toast closed until one removal after the delay, however often it is dismissed", () => {
    const { result } = renderHook(() => useToast());
    let id = "";
    act(() => {
      id = toast({ title: "Saved" }).id;
    });
    act(() => {
      result.current.dismiss(id);
      result.current.dismiss(id);
    });
    expect(removalTimers()).toBe(1);
    expect(result.current.toasts).toEqual([expect.objectContaining({ id, open: false })]);

    act(() => vi.advanceTimersByTime(TOAST_REMOVE_DELAY - 1));
    expect(result.current.toasts).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.toasts).toEqual([]);
  });

  it("ignores dismiss without an id, and update or dismiss of an unknown id", () => {
    const { result } = renderHook(() => useToast());
    let handle!: ReturnType<typeof toast>;
    act(() => {
      handle = toast({ title: "Kept" });
    });
    const before = result.current.toasts;
    act(() => {
      result.current.dismiss();
      result.current.dismiss("no-such-id");
    });
    expect(result.current.toasts).toEqual(before);
    expect(removalTimers()).toBe(0);

    act(() => handle.update({ title: "Renamed" }));
    expect(result.current.toasts[0]).toMatchObject({ id: handle.id, title: "Renamed", open: true });
  });

  it("numbers toasts with increasing decimal ids", () => {
    let a = "";
    let b = "";
    act(() => {
      a = toast({ title: "a" }).id;
      b = toast({ title: "b" }).id;
    });
    expect(Number(b)).toBe(Number(a) + 1);
    expect(b).toMatch(/^\d+$/);
  });
});
