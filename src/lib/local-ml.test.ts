import { afterEach, expect, it, vi } from "vitest";

const model = vi.hoisted(() => ({ init: vi.fn(async () => {}) }));
vi.mock("@quendelworth/detect-programming-language", () => model);

afterEach(() => vi.unstubAllGlobals());

it("loads the model once, when the page is idle and the background work asked for before it has ended", async () => {
  const idle: (() => void)[] = [];
  vi.stubGlobal("requestIdleCallback", (callback: () => void) => idle.push(callback));
  const { whenIdleInTurn } = await import("./idle");
  const { initLocalMl } = await import("./local-ml");

  let endMonitoring!: () => void;
  void whenIdleInTurn(() => new Promise<void>((resolve) => (endMonitoring = resolve)));
  const first = initLocalMl();
  expect(initLocalMl()).toBe(first);

  const settle = () => new Promise((resolve) => setTimeout(resolve, 10));
  await settle();
  idle.shift()!(); // error monitoring's idle time
  await settle();
  expect(idle).toEqual([]);
  endMonitoring();
  await settle();
  expect(model.init).not.toHaveBeenCalled(); // waits for an idle time of its own
  expect(idle).toHaveLength(1);
  idle.shift()!();
  await first;
  expect(model.init).toHaveBeenCalledTimes(1);
});

it("waits for the pages that need it before it asks for an idle time", async () => {
  vi.resetModules();
  model.init.mockClear();
  const idle: (() => void)[] = [];
  vi.stubGlobal("requestIdleCallback", (callback: () => void) => idle.push(callback));
  const { initLocalMl } = await import("./local-ml");
  let needed!: () => void;
  const warmUp = initLocalMl(new Promise<void>((resolve) => (needed = resolve)));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 10));
  await settle();
  expect(idle).toEqual([]);
  needed();
  await settle();
  expect(idle).toHaveLength(1);
  idle.shift()!();
  await warmUp;
  expect(model.init).toHaveBeenCalledTimes(1);
});
