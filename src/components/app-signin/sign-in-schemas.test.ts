import { zodResolver } from "@hookform/resolvers/zod";
import { describe, expect, it } from "vitest";
import { CodeFormSchema, EmailFormSchema } from "./sign-in";

const messages = (result: { error?: { issues: { message: string }[] } }) => result.error?.issues.map((issue) => issue.message) ?? [];

describe("sign-in form rules", () => {
  it.each(["", "not-an-address", "a@b", "a..b@c.co", " a@b.co"])("refuses the e-mail %j with \"Invalid email\"", (email) => {
    expect(messages(EmailFormSchema.safeParse({ email }))).toEqual(["Invalid email"]);
  });

  it.each(["a@b.co", "A.B+c@Sub.Example.COM", "a'b@c.co"])("takes the e-mail %j", (email) => {
    expect(EmailFormSchema.safeParse({ email }).success).toBe(true);
  });

  it("the form library's resolver reports the text on the field", async () => {
    const result = await zodResolver(EmailFormSchema)({ email: "not-an-address" }, undefined, { fields: {}, shouldUseNativeValidation: false });
    expect(result.errors.email?.message).toBe("Invalid email");
  });

  it("asks for six characters of code", () => {
    expect(messages(CodeFormSchema.safeParse({ code: "12345" }))).toEqual(["Your one-time password must be 6 characters."]);
    expect(CodeFormSchema.safeParse({ code: "123456" }).success).toBe(true);
  });
});
