import { describe, expect, it } from "vitest";
import { computeLayout } from "./layout";

type Row = [inner: number, mode: "journal" | "focus", focus: "note" | "chat", menu: "mounted" | "hidden" | "sheet", main: number, pane: number, strip: number, offset: number, menuWidth: number, showRight: number];

// the window's inner width; W is two less
const rows: Row[] = [
  [1400, "journal", "note", "mounted", 1038, 519, 1038, 0, 360, -40],
  [1000, "journal", "note", "mounted", 638, 606, 1244, -606, 360, -40],
  [1000, "journal", "note", "hidden", 998, 499, 998, 0, 0, 4],
  [800, "journal", "note", "hidden", 798, 766, 1564, -766, 0, 4],
  [1000, "focus", "note", "hidden", 772, 772, 1544, -772, 0, -40],
  [1000, "focus", "chat", "sheet", 772, 772, 1544, 0, 360, -40],
  [2000, "journal", "note", "mounted", 1576, 788, 1576, 0, 360, -40],
  // the break point with the menu mounted: 1,202 side by side, 1,201 slides
  [1202, "journal", "note", "mounted", 840, 420, 840, 0, 360, -40],
  [1201, "journal", "note", "mounted", 839, 807, 1646, -807, 360, -40],
  // hidden menu: break point 860, M never beyond 1576
  [862, "journal", "chat", "hidden", 860, 430, 860, 0, 0, 4],
  [861, "journal", "chat", "hidden", 859, 827, 1686, 0, 0, 4],
  [3000, "journal", "note", "hidden", 1576, 788, 1576, 0, 0, 4],
  // the focus layout ignores the menu and is at most 772 wide
  [3000, "focus", "note", "sheet", 772, 772, 1544, -772, 360, -40],
  [600, "focus", "note", "hidden", 598, 598, 1196, -598, 0, -40],
];

describe("main screen layout", () => {
  it.each(rows)("window %i, %s/%s/%s", (inner, mode, focus, menu, main, pane, strip, offset, menuWidth, showRight) => {
    const layout = computeLayout({ W: inner - 2, mode, focus, menu });
    expect([layout.main, layout.chat, layout.note, layout.strip, layout.offset, layout.menu, layout.showMenuRight]).toEqual([
      main, pane, pane, strip, offset, menuWidth, showRight,
    ]);
    expect(layout.midTrigger.width).toBe(layout.sliding ? 32 : 0);
    // the container always shows exactly M pixels of the strip
    const shown = mode === "journal" && !layout.sliding ? layout.chat + layout.note : layout.sliding ? layout.chat + 32 : layout.note;
    expect(shown).toBe(main);
  });
});
