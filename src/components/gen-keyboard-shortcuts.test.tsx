import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ShortcutStringDisplay } from "@/components/gen-keyboard-shortcuts";

afterEach(() => {
  cleanup();
  Reflect.deleteProperty(window, "__DESKTOP_INIT__");
});

describe("a shortcut chip", () => {
  it.each<[string | undefined, string, string]>([
    ["linux", "cmdorctrl+n", "Ctrl+N"],
    ["linux", "cmdorctrl+enter", "Ctrl+Enter"],
    ["linux", "cmd+esc", "Super+Esc"],
    ["macos", "cmdorctrl+enter", "⌘⏎"],
    [undefined, "cmdorctrl+shift+n", "Ctrl+Shift+N"],
  ])("on %s shows %s as %s", (os, shortcut, shown) => {
    if (os)
      Object.defineProperty(window, "__DESKTOP_INIT__", {
        value: { windowLabel: "main", os: { type: os }, plugins: {} },
        configurable: true,
      });
    const { container } = render(<ShortcutStringDisplay shortcutStr={shortcut} />);
    expect(container.textContent).toBe(shown);
  });
});
