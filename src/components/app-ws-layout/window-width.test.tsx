import { act, render } from "@testing-library/react";
import { useLayoutEffect } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { magicBorder } from "./layout";
import { useWindowWidth } from "./workspace-main-screen";

const startWidth = window.innerWidth;
const resizeTo = (width: number) => {
  Object.defineProperty(window, "innerWidth", {
    configurable: true,
    value: width,
  });
  window.dispatchEvent(new Event("resize"));
};

function Width() {
  return <output>{useWindowWidth()}</output>;
}

// Resizes the window while the page is being laid out, before the passive effects subscribe.
function ResizeDuringMount({ to }: { to: number }) {
  useLayoutEffect(() => resizeTo(to), [to]);
  return null;
}

describe("useWindowWidth", () => {
  afterEach(() => resizeTo(startWidth));

  it("follows resizes after it is mounted", () => {
    resizeTo(900);
    const { container } = render(<Width />);
    expect(container.textContent).toBe(String(900 - magicBorder));
    act(() => resizeTo(1270));
    expect(container.textContent).toBe(String(1270 - magicBorder));
  });

  it("does not miss a resize between the first render and its subscription", () => {
    resizeTo(900);
    const { container } = render(
      <>
        <Width />
        <ResizeDuringMount to={1270} />
      </>,
    );
    expect(container.textContent).toBe(String(1270 - magicBorder));
  });
});
