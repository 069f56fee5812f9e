import { describe, expect, it } from "vitest";
import { withoutElementTexts } from "./telemetry";

// The monitor's own names for clicked and typed-in elements carry their alt, title, aria-label and
// name values; what people wrote (a file's name, a member's name) must not ride along.
describe("click and key breadcrumbs", () => {
  const page = () => {
    document.body.innerHTML =
      '<div id="note" class="editor"><button aria-label="Remove Ann Secret" title="Zephyr plan"><img alt="falcon-kickoff.png" class="file"></button></div>';
    return document.querySelector("img")!;
  };

  it.each([
    ["ui.click", "click"],
    ["ui.input", "input"],
  ])("%s names the element by its tags, ids and classes only", (category, type) => {
    const target = page();
    const event = new Event(type);
    Object.defineProperty(event, "target", { value: target });
    const message = 'div#note.editor > button[aria-label="Remove Ann Secret"][title="Zephyr plan"] > img.file[alt="falcon-kickoff.png"]';
    const kept = withoutElementTexts({ category, message }, { event });
    expect(kept.message).toBe("html > body > div#note.editor > button > img.file");
  });

  it("leaves other breadcrumbs as they are", () => {
    const crumb = { category: "fetch", message: "GET /x", data: { status: 200 } };
    expect(withoutElementTexts(crumb)).toEqual(crumb);
  });
});
