import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FullContentError, FullContentLoading } from "@/components/feedback";
import { ObjectSelector } from "@/components/objects/object-selector";
import { RowsInScroller } from "@/components/objects/virtual-rows";
import { Toaster } from "@/components/ui/toaster";
import { reportErrorToUser } from "@/logging";

afterEach(cleanup);

describe("whole-pane views", () => {
  it.each([
    ["no handler, custom text", { actionText: "Retry" }, null],
    ["a handler, default text", { onAction: () => {} }, "Try Again"],
    ["a handler, custom text", { onAction: () => {}, actionText: "Reload Application" }, "Reload Application"],
  ])("FullContentError with %s", (_name, props, button) => {
    render(<FullContentError {...props} />);
    expect(screen.getByText("An error occurred")).toBeTruthy();
    expect(screen.getByText("We're sorry, but something went wrong. Our team has been notified.")).toBeTruthy();
    expect(screen.queryByRole("button")?.textContent ?? null).toBe(button);
  });

  it("FullContentLoading shows its children, or Loading...", () => {
    const { rerender } = render(<FullContentLoading />);
    expect(screen.getByText("Loading...")).toBeTruthy();
    rerender(<FullContentLoading>Loading authentication provider...</FullContentLoading>);
    expect(screen.queryByText("Loading...")).toBeNull();
  });
});

describe("one item that fails to draw", () => {
  // a stand-in for a record whose fault no reader caught
  const Faulty = (): ReactNode => {
    throw new TypeError("Cannot convert object to primitive value");
  };
  const draw = (key: string) => (key === "b" ? <Faulty /> : <span>{`row ${key}`}</span>);

  it.each([
    ["a list row", "note", () => render(<RowsInScroller keys={["a", "b", "c"]} estimateSize={10} renderRow={draw} itemName="note" />)],
    [
      "a picker entry",
      "tag",
      () => {
        const entries = ["a", "b", "c"].map((id) => ({ id, keywords: [id], content: draw(id) }));
        render(
          <ObjectSelector entries={entries} selected={[]} onSelect={() => {}} placeholder="Search" itemName="tag">
            <button type="button">Open</button>
          </ObjectSelector>,
        );
        fireEvent.click(screen.getByRole("button", { name: "Open" }));
      },
    ],
  ] as const)("%s shows a notice in its place, and the others stay", async (_, what, show) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    show();
    expect(await screen.findByText(`Something went wrong! This ${what} could not be shown`)).toBeTruthy();
    expect(screen.getByText("row a")).toBeTruthy();
    expect(screen.getByText("row c")).toBeTruthy();
    vi.restoreAllMocks();
  });
});

describe("reportErrorToUser", () => {
  it.each(["Could not save the note", ""])("shows a destructive Error toast for %j", (message) => {
    render(<Toaster />);
    act(() => reportErrorToUser(message)(new Error("disk full")));
    const title = screen.getByText("Error");
    const toastElement = title.closest("li")!;
    expect(toastElement.className).toContain("destructive");
    if (message) expect(screen.getByText(message)).toBeTruthy();
  });
});
