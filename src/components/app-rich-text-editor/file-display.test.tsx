import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const state = vi.hoisted(() => ({ record: undefined as unknown }));

vi.mock("jazz-tools/react", () => ({
  useCoState: () => state.record,
  useAccount: () => ({ $isLoaded: true }),
  Image: ({ alt, height }: { alt: string; height: number }) => <img alt={alt} data-height={height} />,
}));
vi.mock("jazz-tools/media", () => ({ loadImage: vi.fn() }));

import { ImageRenderer } from "./file-display";

const loaded = (originalSize: unknown) => ({
  $isLoaded: true,
  fileName: "swatch.png",
  content: { originalSize, $jazz: { id: "co_zImage" } },
});

describe("an image in a note", () => {
  afterEach(() => {
    cleanup();
    state.record = undefined;
  });

  it("is drawn at 400 pixels wide with its own proportions", () => {
    state.record = loaded([800, 600]);
    render(<ImageRenderer imageId="co_zAttachment" />);
    expect(screen.getByAltText("swatch.png").dataset.height).toBe("300");
  });

  // a record synced before its image's size (a reload during an upload) took the whole workspace down
  it.each([
    ["not loaded", { $isLoaded: false }],
    ["no size yet", loaded(undefined)],
    ["one number", loaded([800])],
    ["not numbers", loaded(["800", "600"])],
    ["a zero width", loaded([0, 600])],
  ])("waits while the record has %s", (_, record) => {
    state.record = record;
    render(<ImageRenderer imageId="co_zAttachment" />);
    expect(screen.getByText("Loading image...")).toBeTruthy();
    expect(screen.queryByRole("img")).toBeNull();
  });
});
