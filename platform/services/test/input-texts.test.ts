import { describe, expect, it } from "vitest";
import {
  AcceptInviteInputSchema,
  CreateWorkspaceInputSchema,
  describeIssues,
  InviteToWorkspaceInputSchema,
  RemoveUsersFromWorkspaceInputSchema,
  RunChatBodySchema,
  WebContentQuerySchema,
} from "../src/backend/schemas.ts";

// The texts a refused request carries, as the backend has always worded them (zod 3's words where a
// schema gives none). Each expectation was taken from the schemas running on zod 3.25.

type Schema = { safeParse(value: unknown): { success: true; data: unknown } | { success: false; error: Parameters<typeof describeIssues>[0] } };

const textOf = (schema: Schema, input: unknown) => {
  const result = schema.safeParse(input);
  return result.success ? { data: result.data } : describeIssues(result.error);
};

const member = { workspaceClerkId: "org_a", workspaceId: "w" };
const invite = { workspaceClerkId: "org_a", workspaceId: "w" };

describe("texts of refused inputs", () => {
  it.each([
    [undefined, "Required"],
    [null, "Expected object, received null"],
    [1, "Expected object, received number"],
    [true, "Expected object, received boolean"],
    ["s", "Expected object, received string"],
    [[], "Expected object, received array"],
    [{}, "name: Workspace name is required; clerkId: The owner id is required"],
    [{ name: "Notes", clerkId: "" }, "clerkId: The owner id is required; clerkId: Invalid clerk Id"],
    [{ name: 5, clerkId: 7 }, "name: Expected string, received number; clerkId: Expected string, received number"],
    [{ name: null, clerkId: null }, "name: Expected string, received null; clerkId: Expected string, received null"],
    [{ name: [], clerkId: {} }, "name: Expected string, received array; clerkId: Expected string, received object"],
    [{ name: Array(101).fill("x"), clerkId: [] }, "name: Expected string, received array; clerkId: Expected string, received array"],
    [{ name: "N", clerkId: "org_x", requestId: "" }, "requestId: The request id is empty"],
    [{ name: "N", clerkId: "org_x", requestId: "x".repeat(101) }, "requestId: The request id is too long"],
    [{ name: "N", clerkId: "org_x", requestId: 3 }, "requestId: Expected string, received number"],
    [{ name: "N", clerkId: "org_x", requestId: [] }, "requestId: Expected string, received array"],
    [{ name: "N", clerkId: "org_x", requestId: null }, "requestId: Expected string, received null"],
  ])("createWorkspace %j: %s", (input, text) => {
    expect(textOf(CreateWorkspaceInputSchema, input)).toBe(text);
  });

  it.each([
    [{}, "workspaceId: The workspace id is required"],
    [{ workspaceId: 1 }, "workspaceId: Expected string, received number"],
  ])("acceptInvite %j: %s", (input, text) => {
    expect(textOf(AcceptInviteInputSchema, input)).toBe(text);
  });

  it.each([
    [{ ...invite }, "emailAddress: The email address is required"],
    [{ ...invite, emailAddress: "" }, "emailAddress: Enter a valid email address"],
    [{ ...invite, emailAddress: "   " }, "emailAddress: Enter a valid email address"],
    [{ ...invite, emailAddress: [] }, "emailAddress: Expected string, received array"],
    [{ emailAddress: 4, workspaceClerkId: "x", workspaceId: "" }, "emailAddress: Expected string, received number; workspaceClerkId: Invalid clerk Id; workspaceId: The workspace id is required"],
  ])("inviteToWorkspace %j: %s", (input, text) => {
    expect(textOf(InviteToWorkspaceInputSchema, input)).toBe(text);
  });

  it("inviteToWorkspace trims the address", () => {
    expect(textOf(InviteToWorkspaceInputSchema, { ...invite, emailAddress: "  a@b.co\n" })).toEqual({ data: { ...invite, emailAddress: "a@b.co" } });
  });

  it.each([
    [{ ...member }, "usersToRemove: Required"],
    [{ ...member, usersToRemove: "" }, "usersToRemove: Expected array, received string"],
    [{ ...member, usersToRemove: { length: 0 } }, "usersToRemove: Expected array, received object"],
    [{ ...member, usersToRemove: [null, 1] }, "usersToRemove.0: Expected object, received null; usersToRemove.1: Expected object, received number"],
    [{ ...member, usersToRemove: [{ clerkUserId: "", jazzAccountId: [] }] }, "usersToRemove.0.clerkUserId: The user id is required; usersToRemove.0.jazzAccountId: Expected string, received array"],
  ])("removeUsersFromWorkspace %j: %s", (input, text) => {
    expect(textOf(RemoveUsersFromWorkspaceInputSchema, input)).toBe(text);
  });

  it.each([
    [null, "Expected object, received null"],
    [{ chatId: [], workspaceId: {}, replyMessageId: 0 }, "chatId: Expected string, received array; workspaceId: Expected string, received object; replyMessageId: Expected string, received number"],
  ])("runChat %j: %s", (input, text) => {
    expect(textOf(RunChatBodySchema, input)).toBe(text);
  });

  it.each([
    [undefined, "url: The url parameter is required"],
    ["", "url: The url parameter is required; url: The url parameter must be a full address such as https://example.com/page"],
    ["https://", "url: The url parameter must be a full address such as https://example.com/page"],
    ["\u00a0https://a.b", "url: The url parameter must be a full address such as https://example.com/page"],
    ["\ufeffhttps://a.b", "url: The url parameter must be a full address such as https://example.com/page"],
    ["ws://a.b", "url: Only http and https addresses can be described"],
  ])("webContent %j: %s", (url, text) => {
    expect(textOf(WebContentQuerySchema, { url })).toBe(text);
  });

  it.each([" https://example.com ", "\thttps://a.b/\n", "https:example.com", "HTTP://a.b"])("webContent takes %j as given", (url) => {
    expect(textOf(WebContentQuerySchema, { url })).toEqual({ data: { url } });
  });
});
