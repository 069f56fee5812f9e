import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { FullContentError, FullContentLoading } from "@/components/feedback";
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
