import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { type DraftText, useTypedDraft } from "./chat-input";
import { PromptInput, PromptInputTextarea } from "./prompt-input";

afterEach(cleanup);

// The synced draft reports each write back later than the next key comes, as the sync does.
function Prompt({ draft }: { draft: DraftText }) {
  const [text, type] = useTypedDraft(draft);
  const ref = useRef<HTMLTextAreaElement>(null);
  return (
    <PromptInput value={text} onValueChange={type}>
      <PromptInputTextarea textareaRef={ref} placeholder="Ask" />
    </PromptInput>
  );
}

const area = () => screen.getByPlaceholderText("Ask") as HTMLTextAreaElement;

function lateDraft(initial = "") {
  const written: string[] = [];
  const draft = (text: string): DraftText => ({ text, write: (next) => written.push(next) });
  const view = render(<Prompt draft={draft(initial)} />);
  return { written, report: (text: string) => view.rerender(<Prompt draft={draft(text)} />) };
}

describe("the chat prompt's typed text", () => {
  it("keeps every key when the draft reports the writes late, and writes each keystroke", () => {
    const { written, report } = lateDraft();
    for (const text of ["b", "bu", "bud", "budg", "budge", "budget"]) fireEvent.change(area(), { target: { value: text } });
    expect(area().value).toBe("budget");
    // the reports of the earlier writes arrive one by one, after the last key
    for (const text of ["b", "bu", "bud", "budg", "budge"]) {
      report(text);
      expect(area().value).toBe("budget");
    }
    report("budget");
    expect(area().value).toBe("budget");
    expect(written).toEqual(["b", "bu", "bud", "budg", "budge", "budget"]);
  });

  it("takes a change made elsewhere (another device), and types on from it", () => {
    const { written, report } = lateDraft("hello");
    expect(area().value).toBe("hello");
    report("hello from the phone");
    expect(area().value).toBe("hello from the phone");
    fireEvent.change(area(), { target: { value: "hello from the phone!" } });
    report("hello from the phone");  // still the text before the key, until the report of its write
    expect(area().value).toBe("hello from the phone!");
    expect(written).toEqual(["hello from the phone!"]);
  });

  it("shows the draft once it has loaded, and nothing is written while it loads", () => {
    const written: string[] = [];
    const view = render(<Prompt draft={null} />);
    fireEvent.change(area(), { target: { value: "x" } });
    expect(written).toEqual([]);
    view.rerender(<Prompt draft={{ text: "saved", write: (t) => written.push(t) }} />);
    expect(area().value).toBe("saved");
  });
});
