import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MessageLoading } from "./message-loading";
import { autosizeHeight, PromptInput, PromptInputContext, PromptInputTextarea, usePromptInput } from "./prompt-input";
import { faviconUrl, Source, SourceTrigger, sourceDomain, useSourceContext } from "./source";

afterEach(cleanup);

function Area(props: { onKeyDown?: () => void; disabled?: boolean }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  return <PromptInputTextarea textareaRef={ref} placeholder="Ask" {...props} />;
}

function Controlled({ onSubmit }: { onSubmit?: () => void }) {
  const [value, setValue] = useState("");
  return (
    <PromptInput value={value} onValueChange={setValue} onSubmit={onSubmit}>
      <Area />
    </PromptInput>
  );
}

const area = () => screen.getByPlaceholderText("Ask") as HTMLTextAreaElement;

describe("PromptInputTextarea keys", () => {
  it.each([
    { name: "Enter", init: { key: "Enter" }, submits: true, kept: false },
    { name: "Control+Enter", init: { key: "Enter", ctrlKey: true }, submits: true, kept: false },
    { name: "Alt+Enter", init: { key: "Enter", altKey: true }, submits: true, kept: false },
    { name: "Meta+Enter", init: { key: "Enter", metaKey: true }, submits: true, kept: false },
    { name: "Shift+Enter", init: { key: "Enter", shiftKey: true }, submits: false, kept: true },
    { name: "a letter", init: { key: "a" }, submits: false, kept: true },
  ])("$name", ({ init, submits, kept }) => {
    const onSubmit = vi.fn();
    const onKeyDown = vi.fn();
    render(
      <PromptInput onSubmit={onSubmit}>
        <Area onKeyDown={onKeyDown} />
      </PromptInput>,
    );
    const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
    act(() => void area().dispatchEvent(event));
    expect(onSubmit).toHaveBeenCalledTimes(submits ? 1 : 0);
    // the default action (the line break) stays only where it should
    expect(event.defaultPrevented).toBe(!kept);
    // the caller's handler hears every key
    expect(onKeyDown).toHaveBeenCalledTimes(1);
  });

  it("sends nothing on Enter while disabled", () => {
    const onSubmit = vi.fn();
    render(
      <PromptInput onSubmit={onSubmit}>
        <Area disabled />
      </PromptInput>,
    );
    const event = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    act(() => void area().dispatchEvent(event));
    expect(onSubmit).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(true);
  });

  it("suppresses the line break without a submit handler", () => {
    render(
      <PromptInput>
        <Area />
      </PromptInput>,
    );
    const event = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    act(() => void area().dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
  });
});

describe("PromptInput value", () => {
  it("keeps its own text without a value, and reports through onValueChange with one", () => {
    const { unmount } = render(
      <PromptInput>
        <Area />
      </PromptInput>,
    );
    fireEvent.change(area(), { target: { value: "own" } });
    expect(area().value).toBe("own");
    unmount();

    render(<Controlled />);
    fireEvent.change(area(), { target: { value: "held by the caller" } });
    expect(area().value).toBe("held by the caller");
  });

  it("is disabled by the context unless the caller decides", () => {
    function Disabling({ disabled }: { disabled?: boolean }) {
      const ref = useRef<HTMLTextAreaElement>(null);
      return (
        <PromptInputContextOverride>
          <PromptInputTextarea textareaRef={ref} placeholder="Ask" disabled={disabled} />
        </PromptInputContextOverride>
      );
    }
    const { rerender } = render(<Disabling />);
    expect(area().disabled).toBe(true);
    rerender(<Disabling disabled={false} />);
    expect(area().disabled).toBe(false);
  });

  it("has the documented defaults outside a PromptInput", () => {
    let seen: ReturnType<typeof usePromptInput> | undefined;
    function Probe() {
      seen = usePromptInput();
      return null;
    }
    render(<Probe />);
    expect(seen).toMatchObject({ isLoading: false, value: "", maxHeight: 240, disabled: false });
    expect(seen?.onSubmit).toBeUndefined();
  });
});

// A context with `disabled` set, which PromptInput itself never sets.
function PromptInputContextOverride({ children }: { children: React.ReactNode }) {
  return (
    <PromptInputContext.Provider value={{ isLoading: false, value: "", setValue: () => {}, maxHeight: 240, disabled: true }}>
      {children}
    </PromptInputContext.Provider>
  );
}

describe("autosizeHeight", () => {
  it.each([
    { scroll: 44, max: 240, height: "44px" },
    { scroll: 900, max: 240, height: "240px" },
    { scroll: 240, max: 240, height: "240px" },
    { scroll: 900, max: "50vh", height: "min(900px, 50vh)" },
  ])("scroll height $scroll, maximum $max: $height", ({ scroll, max, height }) => {
    expect(autosizeHeight(scroll, max)).toBe(height);
  });
});

describe("Source", () => {
  it.each([
    { href: "https://www.example.com/a/b?q=1", domain: "www.example.com", label: "example.com" },
    { href: "https://docs.example.org/x", domain: "docs.example.org", label: "docs.example.org" },
    { href: "https://example.com/www.thing", domain: "example.com", label: "example.com" },
    { href: "not a url/at all", domain: "at all", label: "at all" },
    { href: "trailing/", domain: "trailing/", label: "trailing/" },
  ])("$href reads $label", ({ href, domain, label }) => {
    expect(sourceDomain(href)).toBe(domain);
    render(
      <Source href={href}>
        <SourceTrigger showFavicon />
      </Source>,
    );
    const link = screen.getByRole("link");
    expect(link.textContent).toBe(label);
    expect(link.getAttribute("href")).toBe(href);
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("rel")).toBe("noopener noreferrer");
    // the favicon service gets the whole address, encoded, even when it is no URL
    expect(screen.getByAltText("favicon").getAttribute("src")).toBe(faviconUrl(href));
  });

  it("asks the favicon service with sz before domain_url", () => {
    expect(faviconUrl("https://www.example.com/a b?x=1&y", "http://icons.test")).toBe(
      "http://icons.test/s2/favicons?sz=64&domain_url=https%3A%2F%2Fwww.example.com%2Fa%20b%3Fx%3D1%26y",
    );
  });

  it("shows a given label, numbers included, and no favicon unless asked", () => {
    render(
      <Source href="https://example.com">
        <SourceTrigger label={3} />
      </Source>,
    );
    expect(screen.getByRole("link").textContent).toBe("3");
    expect(screen.queryByAltText("favicon")).toBeNull();
  });

  it("fails outside a Source", () => {
    function Outside() {
      useSourceContext();
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Outside />)).toThrow("Source.* must be used inside <Source>");
  });
});

describe("MessageLoading", () => {
  it("chains each indicator's dots by ids of its own", () => {
    const { container } = render(
      <>
        <MessageLoading />
        <MessageLoading />
      </>,
    );
    const svgs = [...container.querySelectorAll("svg")];
    const ids = svgs.map((svg) => [...svg.querySelectorAll("animate")].map((a) => a.getAttribute("id")).filter(Boolean));
    expect(ids[0]).toHaveLength(2);
    expect(ids[0]?.[0]).toMatch(/^spinner_qFRN_[A-Za-z0-9_]+$/);
    expect(ids[0]?.[1]).toMatch(/^spinner_OcgL_[A-Za-z0-9_]+$/);
    expect(new Set([...ids[0]!, ...ids[1]!]).size).toBe(4);
    // every begin of an indicator names only its own animations
    for (const [index, svg] of svgs.entries()) {
      const begins = [...svg.querySelectorAll("animate")].map((a) => a.getAttribute("begin") ?? "");
      const refs = begins.flatMap((b) => [...b.matchAll(/(spinner_\w+?)\.(?:begin|end)/g)].map((m) => m[1]));
      expect(refs.every((ref) => ids[index]!.includes(ref!))).toBe(true);
    }
  });
});
