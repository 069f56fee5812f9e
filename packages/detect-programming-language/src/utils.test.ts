import { describe, expect, it } from "vitest";
import { base64ToArrayBuffer } from "./utils";

const bytes = (text: string) => Array.from(new Uint8Array(base64ToArrayBuffer(text)));

describe("base64ToArrayBuffer", () => {
  it.each([
    ["", []],
    ["QQ==", [65]],
    ["QUI=", [65, 66]],
    ["QUJD", [65, 66, 67]],
    ["QUI", [65, 66]],
    ["+/8=", [251, 255]],
  ])("%j", (text, expected) => {
    expect(bytes(text)).toEqual(expected);
  });

  it("decodes every byte value as the platform encodes it", () => {
    const all = Uint8Array.from({ length: 256 * 3 + 1 }, (_, i) => (i * 7) % 256);
    expect(bytes(Buffer.from(all).toString("base64"))).toEqual(Array.from(all));
  });

  it.each([
    ["a character beyond 8 bits", "QU€D"],
    ["a character outside the alphabet", "QU*D"],
    ["padding in the middle", "QQ==QQ=="],
  ])("rejects %s", (_name, text) => {
    expect(() => base64ToArrayBuffer(text)).toThrow("Invalid character found.");
  });
});
