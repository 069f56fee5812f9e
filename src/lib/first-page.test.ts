import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { firstPageShown, signedInPageShown } from "./first-page";

/** A router reduced to what the wait reads: its render events, its status and location. */
function fakeRouter() {
  const rendered = new Set<() => void>();
  const router = {
    state: { status: "idle", location: { href: "/" }, matches: [{ routeId: "/signin" }] },
    subscribe: (_event: string, listener: () => void) => {
      rendered.add(listener);
      return () => rendered.delete(listener);
    },
    /** Renders `href`; `then` is what happens before the next frame. */
    render(href: string, then?: { navigateTo?: string; pending?: boolean }, routeId = href) {
      router.state.location = { href };
      router.state.matches = [{ routeId }];
      for (const l of rendered) l();
      if (then?.navigateTo) router.state.location = { href: then.navigateTo };
      if (then?.pending) router.state.status = "pending";
    },
    listeners: () => rendered.size,
  };
  return router;
}

let frames: FrameRequestCallback[] = [];
const drawFrame = async () => {
  const due = frames;
  frames = [];
  for (const f of due) f(performance.now());
  await vi.advanceTimersByTimeAsync(0);
};

beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the first page shown", () => {
  it.each([
    { name: "a page that stays", then: undefined, shown: true },
    { name: "a redirect that navigates on at once", then: { navigateTo: "/app" }, shown: false },
    { name: "a page whose router is loading the next", then: { pending: true }, shown: false },
  ])("$name: shown = $shown", async ({ then, shown }) => {
    const router = fakeRouter();
    let done = false;
    void firstPageShown(router as never, 5000).then(() => (done = true));
    router.render("/signin", then);
    await drawFrame();
    expect(done).toBe(shown);
    if (shown) expect(router.listeners()).toBe(0);
  });

  it("is the page after the start's redirects, or whatever shows at the deadline", async () => {
    const router = fakeRouter();
    let done = false;
    void firstPageShown(router as never, 5000).then(() => (done = true));
    router.render("/", { navigateTo: "/app" });
    await drawFrame();
    router.render("/app", { navigateTo: "/app/w1" });
    await drawFrame();
    expect(done).toBe(false);
    // the workspace landing stays while the workspace loads, then goes on to the note
    router.render("/app/w1", undefined, "/app/$workspaceId/");
    await drawFrame();
    expect(done).toBe(false);
    router.render("/app/w1/n1", undefined, "/app/$workspaceId/$entryId/");
    await drawFrame();
    expect(done).toBe(true);

    const stuck = fakeRouter();
    let late = false;
    void firstPageShown(stuck as never, 5000).then(() => (late = true));
    await vi.advanceTimersByTimeAsync(4999);
    expect(late).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(late).toBe(true);
    expect(stuck.listeners()).toBe(0);
  });
});

describe("the first page of the signed-in app shown", () => {
  it("waits through the sign-in page for as long as it stays, and the landing, for a page under /app", async () => {
    const router = fakeRouter();
    let done = false;
    void signedInPageShown(router as never).then(() => (done = true));
    router.render("/signin", undefined, "/(auth)/signin");
    await drawFrame();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(done).toBe(false);
    router.render("/app/w1", undefined, "/app/$workspaceId/");
    await drawFrame();
    expect(done).toBe(false);
    router.render("/app/mgmt/workspace-select", undefined, "/app/mgmt/workspace-select");
    await drawFrame();
    expect(done).toBe(true);
    expect(router.listeners()).toBe(0);
  });
});
