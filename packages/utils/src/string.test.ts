import { describe, expect, it } from "vitest";
import { nameFromEmail, parseIdentifier } from "./string";

describe("parseIdentifier", () => {
  it.each([
    ["Hello World", "hello_world"],
    ["Café au lait", "cafe_au_lait"],
    ["2024 plans", "_plans"],
    [" 12abc", "_12abc"],
    ["v2 release", "v2_release"],
    ["C++", "c_"],
    ["a  --  b", "a_b"],
    ["tabs\tand\nlines", "tabs_and_lines"],
    ["日本", "_"],
    ["", "_"],
    ["42", "_"],
  ])("%j gives %j", (text, id) => {
    expect(parseIdentifier(text)).toBe(id);
  });
});

describe("nameFromEmail", () => {
  it.each([
    ["a.b.writer@x.test", "AB Writer"],
    ["sales.TEAM@x.test", "Sales Team"],
    ["big_data-ops@x.test", "Big Data Ops"],
    ["x.files@x.test", "X Files"],
    ["user123@x.test", "User"],
    ["ab2cd@x.test", "Ab Cd"],
    ["jane.doe.2020@x.test", "Jane Doe"],
    ["ab.cd@x.test", "Ab Cd"],
    ["ab.cd.ef@x.test", "Ab Cd Ef"],
    ["jane.doe", "Jane Doe"],
    ["first@second@x.test", "First"],
    ["@x.test", "@x.test"],
    ["12345@x.test", "12345@x.test"],
    ["1.2-3@x.test", "1.2-3@x.test"],
    ["", ""],
  ])("%j gives %j", (email, name) => {
    expect(nameFromEmail(email)).toBe(name);
  });
});
