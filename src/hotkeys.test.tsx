import { captureLogs, messagesOf } from "@quendelworth/utils/testing";
import { QuendelWorkspace } from "@quendelworth/jazz-schema";
import type { WorkspaceActions } from "@quendelworth/shared-model";
import { act, cleanup, fireEvent, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { newWorkspaceFixture, renderInWorkspace, type TestWorkspace } from "@/testing/workspace";
import { queryClient } from "@/trpc";
import { HOTKEYS, registerGlobalHotkeys } from "./hotkeys";
import { WorkspaceHotKeyManager } from "./workspace-hotkeys";

// The action layer as the shortcuts see it: the fixture's, or none while it "loads".
const actions = vi.hoisted(() => ({ current: undefined as unknown }));
vi.mock("@/state", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/state")>()),
  useWorkspaceActions: () => actions.current as WorkspaceActions | undefined,
}));

const logs = captureLogs();

afterEach(() => {
  cleanup();
  queryClient.clear();
  delete (window as { __DESKTOP__?: unknown }).__DESKTOP__;
  delete (window as { __DESKTOP_INIT__?: unknown }).__DESKTOP_INIT__;
});

type Call = { cmd: string; args?: Record<string, unknown> };

/** A shell stand-in whose global-shortcut commands wait for `release()`. */
function fakeShell(windowLabel = "main", { failRegister = false } = {}) {
  const calls: Call[] = [];
  const channels = new Map<number, (message: unknown) => void>();
  let release = () => {};
  let gate = Promise.resolve();
  const hold = () => {
    gate = new Promise<void>((resolve) => (release = resolve));
  };
  let nextId = 1;
  class Channel {
    id = nextId++;
    constructor(public onmessage?: (message: unknown) => void) {
      channels.set(this.id, (m) => this.onmessage?.(m));
    }
    close() {}
    toJSON() {
      return { __channel: this.id };
    }
  }
  const invoke = async (cmd: string, args?: Record<string, unknown>) => {
    calls.push({ cmd, args });
    if (cmd.startsWith("plugin:global-shortcut|")) await gate;
    if (failRegister && cmd === "plugin:global-shortcut|register") throw "shortcut taken by another program";
    return null;
  };
  Object.assign(window, {
    __DESKTOP__: { core: { invoke, Channel } },
    __DESKTOP_INIT__: { windowLabel, os: { type: "linux" }, plugins: {} },
  });
  const press = (state: "Pressed" | "Released") => {
    const register = calls.find((c) => c.cmd === "plugin:global-shortcut|register");
    const handler = register?.args?.handler as Channel;
    channels.get(handler.id)!({ shortcut: "cmd+esc", id: 1, state });
  };
  return { calls, hold, release: () => release(), press, cmds: () => calls.map((c) => c.cmd) };
}

describe("the OS-global shortcut", () => {
  const registration = ["plugin:global-shortcut|unregister_all", "plugin:global-shortcut|register"];

  it("a second mount while the registration runs shares it; a later mount clears and registers again", async () => {
    const shell = fakeShell();
    shell.hold();
    const first = registerGlobalHotkeys(HOTKEYS.toggleVisibility);
    const second = registerGlobalHotkeys(HOTKEYS.toggleVisibility);
    shell.release();
    await Promise.all([first, second]);
    expect(shell.cmds()).toEqual(registration);
    expect(shell.calls[1]!.args?.shortcuts).toEqual(["cmd+esc"]);
    await registerGlobalHotkeys(HOTKEYS.toggleVisibility);
    expect(shell.cmds()).toEqual([...registration, ...registration]);
  });

  it("a press toggles the window, a release does nothing", async () => {
    const shell = fakeShell();
    await registerGlobalHotkeys(HOTKEYS.toggleVisibility);
    shell.press("Released");
    shell.press("Pressed");
    expect(shell.cmds().slice(2)).toEqual(["toggle_main_window"]);
  });

  it("registers nothing outside the window main, and a failure is logged, never thrown", async () => {
    const other = fakeShell("settings");
    await registerGlobalHotkeys(HOTKEYS.toggleVisibility);
    expect(other.calls).toEqual([]);

    fakeShell("main", { failRegister: true });
    await expect(registerGlobalHotkeys(HOTKEYS.toggleVisibility)).resolves.toBeUndefined();
    expect(messagesOf(logs)).toContain("Failed to setup hotkeys");
  });
});

describe("the in-app shortcuts", () => {
  let ws: TestWorkspace;
  beforeEach(async () => {
    ws = await newWorkspaceFixture();
    actions.current = ws.actions;
  });

  const setup = async (search = "") => {
    const { router } = renderInWorkspace(ws, <WorkspaceHotKeyManager />, search);
    await waitFor(() => expect(router.state.status).toBe("idle"));
    const press = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
      act(() => {
        document.body.dispatchEvent(event);
      });
      return event;
    };
    return { router, press };
  };

  it.each<[string, KeyboardEventInit, Record<string, string>, Record<string, string>]>([
    ["cmdorctrl+shift+i switches to focus", { code: "KeyI", ctrlKey: true, shiftKey: true }, {}, { mode: "focus", menu: "hidden" }],
    ["cmdorctrl+shift+i switches back", { code: "KeyI", ctrlKey: true, shiftKey: true }, { mode: "focus", menu: "hidden" }, { mode: "journal", menu: "mounted" }],
    ["cmdorctrl+shift+u moves the focus", { code: "KeyU", ctrlKey: true, shiftKey: true }, { chatId: "c" }, { chatId: "c", focus: "chat" }],
    ["cmdorctrl+p opens quick open", { code: "KeyP", ctrlKey: true }, { questId: "q" }, { questId: "q", searchModal: "open" }],
    ["cmdorctrl+shift+e hides the menu", { code: "KeyE", ctrlKey: true, shiftKey: true }, {}, { menu: "hidden" }],
    ["cmdorctrl+shift+e shows a sheet in focus mode", { code: "KeyE", ctrlKey: true, shiftKey: true }, { mode: "focus", menu: "hidden" }, { mode: "focus", menu: "sheet" }],
    ["cmdorctrl+k is swallowed", { code: "KeyK", ctrlKey: true }, { mode: "focus" }, { mode: "focus" }],
    ["cmdorctrl+f is swallowed", { code: "KeyF", ctrlKey: true }, { mode: "focus" }, { mode: "focus" }],
    ["cmd+esc is swallowed", { code: "Escape", metaKey: true }, { mode: "focus" }, { mode: "focus" }],
  ])("%s, and its default action is cancelled", async (_name, init, before, after) => {
    const { router, press } = await setup(`?${new URLSearchParams(before)}`);
    const event = press(init);
    expect(event.defaultPrevented).toBe(true);
    await waitFor(() => expect(router.state.location.search).toEqual(after));
  });

  it("names every shortcut to the shell while mounted, so their keys reach the page before the input method, and none after", async () => {
    const emit = vi.fn(async () => {});
    Object.assign(window, { __DESKTOP__: { core: { invoke: async () => null }, event: { emit } } });
    const { router } = renderInWorkspace(ws, <WorkspaceHotKeyManager />);
    await waitFor(() => expect(router.state.status).toBe("idle"));
    await waitFor(() => expect(emit).toHaveBeenCalled());
    const [event, payload] = emit.mock.calls[0] as unknown as [string, { shortcuts: unknown[] }];
    expect(event).toBe("desktop://page-shortcuts");
    expect(payload.shortcuts).toHaveLength(Object.keys(HOTKEYS).length);
    expect(payload.shortcuts).toContainEqual({ code: "KeyU", ctrl: true, shift: true, alt: false, meta: false });
    expect(payload.shortcuts).toContainEqual({ code: "Escape", ctrl: false, shift: false, alt: false, meta: true });
    cleanup();
    expect(emit).toHaveBeenLastCalledWith("desktop://page-shortcuts", { shortcuts: [] });
  });

  it("leaves other keys alone: typing n, and Super-N on Linux", async () => {
    const { press } = await setup();
    expect(press({ code: "KeyN", key: "n" }).defaultPrevented).toBe(false);
    expect(press({ code: "KeyN", metaKey: true }).defaultPrevented).toBe(false);
  });

  const noteIds = async () => {
    const workspace = await QuendelWorkspace.load(ws.workspaceId, { resolve: { notes: true } });
    return workspace.$isLoaded ? workspace.notes.map((n) => n.$jazz.id) : [];
  };

  it("cmdorctrl+n held down creates one note and opens it with the note focused; the next press makes another", async () => {
    const { router, press } = await setup("?focus=chat&mode=focus");
    press({ code: "KeyN", ctrlKey: true });
    // a held key repeats its key-down; some systems do not mark the repeats
    press({ code: "KeyN", ctrlKey: true, repeat: true });
    press({ code: "KeyN", ctrlKey: true });
    await waitFor(() => expect(router.state.location.pathname).not.toBe(`/app/${ws.workspaceId}/`));
    const ids = await noteIds();
    expect(ids).toHaveLength(1);
    expect(router.state.location.pathname).toBe(`/app/${ws.workspaceId}/${ids[0]}`);
    expect(router.state.location.search).toEqual({ focus: "note", mode: "focus" });

    fireEvent.keyUp(document.body, { code: "KeyN", ctrlKey: true });
    press({ code: "KeyN", ctrlKey: true });
    await waitFor(async () => expect(await noteIds()).toHaveLength(2));
  });

  it("cmdorctrl+n while the action layer loads only logs", async () => {
    actions.current = undefined;
    const { router, press } = await setup();
    expect(press({ code: "KeyN", ctrlKey: true }).defaultPrevented).toBe(true);
    expect(messagesOf(logs)).toContain("Tried to call newNote outside of workspace");
    expect(router.state.location.pathname).toBe(`/app/${ws.workspaceId}/`);
    expect(await noteIds()).toEqual([]);
  });
});
