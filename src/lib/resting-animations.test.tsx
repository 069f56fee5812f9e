import { readFileSync } from "node:fs";
import path from "node:path";
import { compile } from "@tailwindcss/node";
import { act, render } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { EmptyChatSuggestions } from "@/components/app-ai-chat/chat-messages";
import { AppToplevelStyles } from "@/components/app-shell/toplevel-styles";
import { useCoreAppState } from "@/lib/window-state";

const SRC = path.resolve(__dirname, "..");
let visibility: DocumentVisibilityState = "visible";
Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });

function setWindow(focused: boolean, shown: boolean) {
  act(() => {
    useCoreAppState.setState({ isInFocus: focused });
    visibility = shown ? "visible" : "hidden";
    document.dispatchEvent(new Event("visibilitychange"));
  });
}

/** The app's stylesheet as the build makes it, for the classes `root` and everything in it use. */
async function builtStylesheet(root: Element): Promise<string> {
  const candidates = new Set<string>();
  for (const el of [root, ...root.querySelectorAll("*")]) for (const c of el.classList) candidates.add(c);
  const compiler = await compile(readFileSync(path.join(SRC, "index.css"), "utf8"), { base: SRC, onDependency: () => {} });
  return compiler.build([...candidates]);
}

/** The selectors of the rules that pause animations, split into those inside a media query for reduced motion and the rest. */
function pausingSelectors(css: string): { always: string[]; reducedMotion: string[] } {
  const out = { always: [] as string[], reducedMotion: [] as string[] };
  const media = /@media \(prefers-reduced-motion: reduce\)\s*\{/g;
  const reducedRanges: [number, number][] = [];
  for (const m of css.matchAll(media)) {
    let depth = 1;
    let i = m.index + m[0].length;
    for (; depth > 0 && i < css.length; i++) depth += css[i] === "{" ? 1 : css[i] === "}" ? -1 : 0;
    reducedRanges.push([m.index, i]);
  }
  for (const m of css.matchAll(/([^{};]+)\{[^{}]*animation-play-state:\s*paused/g)) {
    const inReduced = reducedRanges.some(([from, to]) => m.index >= from && m.index < to);
    (inReduced ? out.reducedMotion : out.always).push(m[1]!.trim());
  }
  return out;
}

afterEach(() => setWindow(true, true));

describe("animations rest while nobody sees them", () => {
  it.each([
    ["focused and shown", true, true, undefined],
    ["out of focus", false, true, "paused"],
    ["hidden", true, false, "paused"],
    ["hidden and out of focus", false, false, "paused"],
  ])("the root element says so: %s", (_case, focused, shown, expected) => {
    render(<AppToplevelStyles />);
    setWindow(focused, shown);
    expect(document.documentElement.dataset.animations).toBe(expected);
    setWindow(true, true);
    expect(document.documentElement.dataset.animations).toBeUndefined();
  });

  describe("the empty chat's glow", () => {
    let css: string;
    const renderGlow = () => render(<EmptyChatSuggestions />).container.querySelector("[class*=animate-]")!;
    beforeAll(async () => {
      const { container, unmount } = render(<EmptyChatSuggestions />);
      css = await builtStylesheet(container);
      unmount();
    }, 60_000);
    // keyframe steps and at-rules are no selectors
    const matches = (el: Element, selector: string) => {
      try {
        return el.matches(selector);
      } catch {
        return false;
      }
    };

    it("pulses a few times and then holds, with no filter: a running animation is drawn anew on every frame", () => {
      const glow = renderGlow();
      expect(glow).toBeTruthy();
      const rules = [...css.matchAll(/([^{};]+)\{([^{}]*)\}/g)].filter(([, selector]) => matches(glow, selector!.trim()));
      const declarations = rules.map(([, , body]) => body).join(";");
      expect(declarations).toMatch(/animation:\s*pulse\b/);
      expect(declarations).not.toMatch(/infinite/);
      expect(declarations).not.toMatch(/(^|[;\s])(backdrop-)?filter:/);
    });

    it("is paused by the stylesheet while the root says so, and always under reduced motion", () => {
      const { always, reducedMotion } = pausingSelectors(css);
      // a fresh element for each state of the root (the DOM caches what a selector matched)
      const pausedBy = (selectors: string[], rootSays: boolean) => {
        if (rootSays) document.documentElement.dataset.animations = "paused";
        try {
          const glow = renderGlow();
          return selectors.some((s) => matches(glow, s));
        } finally {
          delete document.documentElement.dataset.animations;
        }
      };
      expect(pausedBy(always, false)).toBe(false);
      expect(pausedBy(always, true)).toBe(true);
      expect(pausedBy(reducedMotion, false)).toBe(true);
    });
  });
});
