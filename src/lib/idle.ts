// Work the first screen does not need waits until the page is idle, one piece at a time.

/** The latest an idle wait lasts, in milliseconds: a page that is never idle still gets its work done. */
export const IDLE_DEADLINE_MS = 4000;

// Without idle callbacks (this web view has none) the page counts as idle once this many frames in a
// row came on time, each within two frame intervals of the one before: nothing long ran between them.
const CALM_FRAMES = 6;
const CALM_FRAME_GAP_MS = 34;

/**
 * Resolves once `finish` is called, or after `deadlineMs` (when given), whichever comes first. `start`
 * gets `finish` and a test of whether it has happened; what it returns is called once it has.
 */
export function untilFinished(
  deadlineMs: number | undefined,
  start: (finish: () => void, finished: () => boolean) => (() => void) | void,
): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    let stop: (() => void) | void;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(deadline);
      stop?.();
      resolve();
    };
    const deadline = deadlineMs === undefined ? undefined : setTimeout(finish, deadlineMs);
    stop = start(finish, () => done);
    if (done) stop?.(); // finished while starting
  });
}

/**
 * Resolves in a task after the first drawn frame for which `enough(frameTime)` holds, or after
 * `deadlineMs` (frames stop while the window is hidden; the deadline does not).
 */
function afterFrames(enough: (now: number) => boolean, deadlineMs: number): Promise<void> {
  return untilFinished(deadlineMs, (finish, finished) => {
    if (typeof requestAnimationFrame !== "function") return;
    const frame = (now: number) => {
      if (finished()) return;
      // the work starts in a task of its own, after this frame is drawn
      if (enough(now)) setTimeout(finish, 0);
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

/**
 * Resolves in a task after the next frame has been drawn, or after `deadlineMs` when no frame comes
 * (a hidden window draws none).
 */
export function afterNextFrame(deadlineMs = 200): Promise<void> {
  return afterFrames(() => true, deadlineMs);
}

type IdleWindow = {
  requestIdleCallback?: (callback: () => void, options?: { timeout?: number }) => number;
};

/** Resolves once the page is idle (after its next frame), at the latest after `deadlineMs`. */
export function whenIdle(deadlineMs = IDLE_DEADLINE_MS): Promise<void> {
  const idleCallback = (globalThis as IdleWindow).requestIdleCallback;
  if (typeof idleCallback === "function") {
    return new Promise((resolve) => void idleCallback(() => resolve(), { timeout: deadlineMs }));
  }
  let last: number | undefined;
  let calm = 0;
  return afterFrames((now) => {
    calm = last !== undefined && now - last <= CALM_FRAME_GAP_MS ? calm + 1 : 0;
    last = now;
    return calm >= CALM_FRAMES;
  }, deadlineMs);
}

let turn: Promise<unknown> = Promise.resolve();

/** Background work given to `whenIdleInTurn` from now on also waits until `ready` has settled. */
export function backgroundWorkAfter(ready: Promise<unknown>): void {
  turn = turn.then(() => ready).catch(() => {});
}

/**
 * Runs `task` once the page is idle and the tasks given before it have ended, so pieces of
 * background work start in the order they were given, each in an idle time of its own. The
 * promise settles as the task does; a failed task does not hold up the next.
 */
export function whenIdleInTurn<T>(task: () => T | Promise<T>, deadlineMs = IDLE_DEADLINE_MS): Promise<T> {
  const run = turn.then(() => whenIdle(deadlineMs)).then(task);
  turn = run.catch(() => {});
  return run;
}
