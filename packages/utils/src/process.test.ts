import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { assert } from "./process";

describe("assert", () => {
  const alert = vi.fn();
  beforeEach(() => {
    alert.mockReset();
    window.alert = alert;
  });
  afterEach(() => vi.restoreAllMocks());

  it("does nothing when the condition holds", () => {
    expect(() => assert(1, "unused")).not.toThrow();
    expect(alert).not.toHaveBeenCalled();
  });

  it("panics: logs, alerts, reloads and never returns", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const reload = vi.spyOn(window.location, "reload").mockImplementation(() => {});
    expect(() => assert(false, "no ENVIRONMENT found")).toThrow("PANIC: no ENVIRONMENT found");
    expect(error).toHaveBeenCalledWith("PANIC:", "no ENVIRONMENT found");
    expect(alert).toHaveBeenCalledWith("Code paniced! Going to reload application.");
    expect(reload).toHaveBeenCalledOnce();
  });
});
