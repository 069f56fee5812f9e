import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { formatRelativeTime, isoTime, localDay, roundToHours, utcDay } from "./time";

describe("formatRelativeTime", () => {
  const now = new Date("2026-12-16T12:00:00Z");
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(now);
  });
  afterEach(() => vi.useRealTimers());

  const secondsAgo = (s: number) => new Date(now.getTime() - s * 1000);

  it.each([
    [-3_600, "now"],
    [0, "now"],
    [59, "now"],
    [59.999, "now"],
    [60, "1m"],
    [3_599, "59m"],
    [3_600, "1h"],
    [86_399, "23h"],
    [86_400, "1d"],
    [604_799, "6d"],
  ])("%d s ago gives %j", (s, label) => {
    expect(formatRelativeTime(secondsAgo(s))).toBe(label);
  });

  it("gives the locale's date from a week on", () => {
    const date = secondsAgo(604_800);
    expect(formatRelativeTime(date)).toBe(date.toLocaleDateString());
  });
});

// a record's stamps are whatever its writer set: one past the dates a Date holds read as no date
describe("a time as text", () => {
  it.each([
    [Date.UTC(2026, 11, 16, 9, 30), "2026-12-16T09:30:00.000Z", "2026-12-16", false],
    [8.64e15, "+275760-09-13T00:00:00.000Z", "+275760-09-13", false],
    [9e15, "", "", true],
    [Number.MAX_SAFE_INTEGER, "", "", true],
    [Number.NaN, "", "", true],
  ])("%d gives %j, day %j", (ms, iso, day, none) => {
    expect(isoTime(ms)).toBe(iso);
    expect(utcDay(ms)).toBe(day);
    expect(formatRelativeTime(new Date(ms)) === "").toBe(none);
  });
});

// the day shown beside a note is the person's own calendar day; the stored time stays UTC
describe("the local day of a time", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });
  const eveningInNewYork = Date.UTC(2026, 11, 17, 1, 0); // 20:00 on the 16th in New York
  it.each([
    ["America/New_York", eveningInNewYork, "2026-12-16"],
    ["UTC", eveningInNewYork, "2026-12-17"],
    ["Asia/Tokyo", eveningInNewYork, "2026-12-17"],
    ["Pacific/Honolulu", Date.UTC(2026, 0, 1, 9, 59), "2025-12-31"],
    ["Pacific/Kiritimati", Date.UTC(2026, 11, 31, 10, 0), "2027-01-01"],
    ["Europe/Berlin", Date.UTC(2026, 2, 29, 0, 30), "2026-03-29"],
    ["Asia/Kolkata", Date.UTC(2026, 5, 30, 18, 29), "2026-06-30"],
    ["Asia/Kolkata", Date.UTC(2026, 5, 30, 18, 30), "2026-07-01"],
    ["America/New_York", 8.64e15, "+275760-09-12"],
    ["America/New_York", Number.NaN, ""],
  ])("in %s, %d is %j", (tz, ms, day) => {
    process.env.TZ = tz;
    expect(localDay(ms)).toBe(day);
  });
});

describe("roundToHours", () => {
  it.each([
    [Date.UTC(2026, 11, 16, 9, 59, 59, 999), Date.UTC(2026, 11, 16, 9)],
    [Date.UTC(2026, 11, 16, 10), Date.UTC(2026, 11, 16, 10)],
    [0, 0],
  ])("%d gives %d", (ms, hour) => {
    expect(roundToHours(ms)).toBe(hour);
  });
});
