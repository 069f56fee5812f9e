import { expect, it, vi } from "vitest";

const model = vi.hoisted(() => ({ init: vi.fn(async () => {}) }));
vi.mock("@quendelworth/detect-programming-language", () => model);

it("loads the model once, and not before the first frame", async () => {
  const frames: FrameRequestCallback[] = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  const { initLocalMl } = await import("./local-ml");

  const first = initLocalMl();
  expect(initLocalMl()).toBe(first);
  await new Promise((resolve) => setTimeout(resolve, 20));
  expect(model.init).not.toHaveBeenCalled();

  for (const frame of frames.splice(0)) frame(performance.now());
  await first;
  expect(model.init).toHaveBeenCalledTimes(1);
  vi.unstubAllGlobals();
});
