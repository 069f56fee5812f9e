import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// a fresh module each time: its queue of background work starts empty
const load = async () => {
  vi.resetModules();
  return import("./idle");
};

/** Frames the test draws itself, at the times it names. */
function stubFrames() {
  let waiting: FrameRequestCallback[] = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => waiting.push(callback));
  return {
    async draw(...times: number[]) {
      for (const time of times) {
        const due = waiting;
        waiting = [];
        for (const callback of due) callback(time);
        await vi.advanceTimersByTimeAsync(0);
      }
    },
  };
}

const settled = (promise: Promise<unknown>) => {
  let done = false;
  void promise.then(() => (done = true), () => (done = true));
  return () => done;
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("requestIdleCallback", undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("after the next frame", () => {
  it("resolves in a task after the frame is drawn", async () => {
    const { afterNextFrame } = await load();
    const frames = stubFrames();
    const done = settled(afterNextFrame(200));
    await vi.advanceTimersByTimeAsync(0);
    expect(done()).toBe(false);
    await frames.draw(16);
    expect(done()).toBe(true);
  });
});

describe("a window that draws no frames (hidden)", () => {
  it.each(["afterNextFrame", "whenIdle"] as const)("%s ends at its deadline", async (wait) => {
    const idle = await load();
    stubFrames();
    const done = settled(idle[wait](200));
    await vi.advanceTimersByTimeAsync(199);
    expect(done()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done()).toBe(true);
  });
});

describe("idle time without idle callbacks", () => {
  it.each([
    ["frames on time", [0, 16, 33, 50, 66, 83, 100], true],
    ["a long task between frames", [0, 16, 33, 250, 266, 283, 300], false],
    ["one late frame in every few", [0, 16, 33, 50, 120, 136, 153, 170, 240, 256], false],
  ])("%s: idle = %s", async (_name, times, idle) => {
    const { whenIdle } = await load();
    const frames = stubFrames();
    const done = settled(whenIdle(10_000));
    await frames.draw(...times);
    expect(done()).toBe(idle);
  });
});

describe("background work in turn", () => {
  it("starts each task in an idle time of its own, after the one before has ended, failed or not", async () => {
    const idle: (() => void)[] = [];
    vi.stubGlobal("requestIdleCallback", (callback: () => void) => idle.push(callback));
    const { whenIdleInTurn } = await load();
    const beIdle = async () => {
      await vi.advanceTimersByTimeAsync(0);
      idle.shift()!();
    };
    const ran: string[] = [];
    let endFirst!: () => void;
    const first = whenIdleInTurn(() => {
      ran.push("first");
      return new Promise<void>((resolve) => (endFirst = resolve));
    });
    const second = whenIdleInTurn(() => {
      ran.push("second");
      throw new Error("second failed");
    });
    const third = whenIdleInTurn(() => ran.push("third"));

    await vi.advanceTimersByTimeAsync(0);
    expect(ran).toEqual([]); // nothing before the page is idle
    await beIdle();
    await vi.advanceTimersByTimeAsync(0);
    expect(ran).toEqual(["first"]);
    expect(idle).toEqual([]); // the next waits for the first to end
    endFirst();
    await first;
    await beIdle();
    await expect(second).rejects.toThrow("second failed");
    await beIdle();
    await expect(third).resolves.toBe(3);
    expect(ran).toEqual(["first", "second", "third"]);
  });

  it("holds the work given after a wait for something else until that has settled, failed or not", async () => {
    vi.stubGlobal("requestIdleCallback", (callback: () => void) => callback());
    const { backgroundWorkAfter, whenIdleInTurn } = await load();
    let fail!: (error: Error) => void;
    backgroundWorkAfter(new Promise((_resolve, reject) => (fail = reject)));
    const ran: string[] = [];
    const task = whenIdleInTurn(() => ran.push("task"));
    await vi.advanceTimersByTimeAsync(1000);
    expect(ran).toEqual([]);
    fail(new Error("never shown"));
    await expect(task).resolves.toBe(1);
  });

  it("gives the web view's idle callback the deadline", async () => {
    const asked: unknown[] = [];
    vi.stubGlobal("requestIdleCallback", (callback: () => void, options: unknown) => {
      asked.push(options);
      callback();
    });
    const { whenIdleInTurn } = await load();
    await expect(whenIdleInTurn(() => "done", 1234)).resolves.toBe("done");
    expect(asked).toEqual([{ timeout: 1234 }]);
  });
});
