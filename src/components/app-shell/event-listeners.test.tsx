import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppEventListeners } from "@/components/app-shell/event-listeners";
import { useCoreAppState } from "@/state";

type Handler = (event: { event: string; id: number; payload: unknown }) => void;

/** A shell page interface for one window whose events the test sends. */
function installShell(windowLabel: string) {
  const handlers = new Map<string, Handler>();
  const listen = vi.fn(async (event: string, handler: Handler, _options?: unknown) => {
    handlers.set(event, handler);
    return async () => {
      handlers.delete(event);
    };
  });
  Object.defineProperty(window, "__DESKTOP_INIT__", { value: { windowLabel, os: { type: "linux" }, plugins: {} }, configurable: true });
  Object.defineProperty(window, "__DESKTOP__", { value: { core: {}, event: { listen } }, configurable: true });
  const send = (event: string) => act(() => handlers.get(event)?.({ event, id: 1, payload: null }));
  return { listen, handlers, send };
}

afterEach(() => {
  cleanup();
  delete (window as { __DESKTOP__?: unknown }).__DESKTOP__;
  delete (window as { __DESKTOP_INIT__?: unknown }).__DESKTOP_INIT__;
  useCoreAppState.setState({ isInFocus: true });
});

describe("AppEventListeners", () => {
  it("follows the focus of the window main and stops listening on unmount", async () => {
    const shell = installShell("main");
    const view = render(<AppEventListeners />);
    await vi.waitFor(() => expect(shell.handlers.size).toBe(2));
    expect(shell.listen.mock.calls.map((c) => [c[0], c[2]])).toEqual([
      ["desktop://focus", { target: { kind: "Window", label: "main" } }],
      ["desktop://blur", { target: { kind: "Window", label: "main" } }],
    ]);
    shell.send("desktop://blur");
    expect(useCoreAppState.getState().isInFocus).toBe(false);
    shell.send("desktop://focus");
    expect(useCoreAppState.getState().isInFocus).toBe(true);
    view.unmount();
    await vi.waitFor(() => expect(shell.handlers.size).toBe(0));
  });

  it("leaves isInFocus alone in another window", async () => {
    const shell = installShell("settings");
    // listening starts in the mount effect, which render has run
    render(<AppEventListeners />);
    expect(shell.listen).not.toHaveBeenCalled();
    expect(useCoreAppState.getState().isInFocus).toBe(true);
  });
});
