import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { UNSAVED_NOTICE_MS, UnsavedChangesNotice } from "@/components/app-shell/unsaved-changes";

/** The client's record of changes the sync server has not confirmed, driven by the test. */
const tracker = vi.hoisted(() => {
  const listeners = new Set<(synced: boolean) => void>();
  let unsynced = 0;
  return {
    subscribe(listener: (synced: boolean) => void) {
      listeners.add(listener);
      listener(unsynced === 0);
      return () => listeners.delete(listener);
    },
    isAllSynced: () => unsynced === 0,
    set(n: number) {
      unsynced = n;
      for (const listener of listeners) listener(n === 0);
    },
  };
});
vi.mock("jazz-tools/react", () => ({
  useJazzContextValue: () => ({ node: { syncManager: { unsyncedTracker: tracker } } }),
}));

afterEach(() => {
  cleanup();
  tracker.set(0);
  vi.useRealTimers();
});

const TEXT = "Changes not saved on the server yet";

describe("UnsavedChangesNotice", () => {
  it.each([
    ["confirmed within the wait", [[1, 0], [0, UNSAVED_NOTICE_MS - 1], [0, 10]], [false, false, false]],
    ["still waiting after it", [[1, UNSAVED_NOTICE_MS - 1], [2, 1], [2, 10]], [false, true, true]],
    ["waiting, then confirmed", [[1, UNSAVED_NOTICE_MS], [0, 0]], [true, false]],
  ] as const)("changes %s", (_label, steps, shown) => {
    vi.useFakeTimers();
    render(<UnsavedChangesNotice />);
    steps.forEach(([unsynced, wait], i) => {
      act(() => {
        tracker.set(unsynced);
        vi.advanceTimersByTime(wait);
      });
      expect(screen.queryByRole("status") !== null, `step ${i}`).toBe(shown[i]);
    });
  });

  it("says what is happening and what to do", () => {
    vi.useFakeTimers();
    render(<UnsavedChangesNotice />);
    act(() => {
      tracker.set(1);
      vi.advanceTimersByTime(UNSAVED_NOTICE_MS);
    });
    const notice = screen.getByRole("status");
    expect(notice.textContent).toBe(TEXT);
    expect(notice.title).toMatch(/kept on this device and sent again on their own; keep the app open/);
  });
});
