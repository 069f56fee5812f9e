import { describe, expect, it } from "vitest";
import { isJwtExpired, jwtExpiresAt } from "./jwt";

const base64Url = (text: string) => Buffer.from(text, "utf8").toString("base64url");
const token = (payload: string) => `${base64Url('{"alg":"RS256"}')}.${base64Url(payload)}.signature`;

describe("jwtExpiresAt", () => {
  it.each([
    ["an exp claim", token('{"exp":1800000000,"sub":"ü"}'), new Date(1_800_000_000_000)],
    ["no exp claim", token('{"sub":"u1"}'), null],
    ["a text exp", token('{"exp":"soon"}'), null],
    ["a payload that is not JSON", token("not json"), null],
    ["a JSON payload that is not an object", token("42"), null],
    ["two segments", "a.b", null],
    ["no segments", "garbage", null],
    ["", "", null],
  ])("%s", (_label, jwt, expiresAt) => {
    expect(jwtExpiresAt(jwt)).toEqual(expiresAt);
  });
});

describe("isJwtExpired", () => {
  const jwt = token('{"exp":1000}');
  it.each([
    [999_000, 0, false],
    [1_000_000, 0, true],
    [995_000, 5_000, true],
    [994_999, 5_000, false],
  ])("at %d with margin %d: %j", (now, margin, expired) => {
    expect(isJwtExpired(jwt, now, margin)).toBe(expired);
  });

  it("counts an unreadable token as expired", () => {
    expect(isJwtExpired("garbage")).toBe(true);
  });
});
