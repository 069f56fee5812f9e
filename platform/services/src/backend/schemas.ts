import { clerkIdType } from "@quendelworth/shared-model";
import { z } from "zod";

/**
 * Inputs of the backend's procedures and plain endpoints. The form rules
 * (name length, owner id kinds) are the same ones the app checks before it calls.
 */

// These error texts are read by people (`describeIssues`) and have been zod 3's wherever a schema
// gives none; the helpers below keep them so under zod 4.

const zod3TypeName = (value: unknown): string => {
  if (value === null) return "null";
  if (Array.isArray(value)) return "array";
  if (typeof value === "number") return Number.isNaN(value) ? "nan" : "number";
  if (typeof value !== "object") return typeof value;
  const thenable = value as { then?: unknown; catch?: unknown };
  if (typeof thenable.then === "function" && typeof thenable.catch === "function") return "promise";
  if (value instanceof Map) return "map";
  if (value instanceof Set) return "set";
  if (value instanceof Date) return "date";
  return "object";
};

/**
 * Type issues in zod 3's words: `missing` (zod 3's "Required" unless given) for an absent value,
 * "Expected string, received number" for one of another type (zod 4: "Invalid input: expected …").
 */
const typeTexts = (missing = "Required") => ({
  error: (issue: { code?: string; expected?: string; input?: unknown }) =>
    issue.code !== "invalid_type"
      ? undefined
      : issue.input === undefined
        ? missing
        : `Expected ${issue.expected}, received ${zod3TypeName(issue.input)}`,
});

/**
 * A length rule's text, checked only on a value of the right type as in zod 3: zod 4 also checks the
 * length of a value of another type that has one (an array given for a string, a string for an
 * array) and adds its text to the type's.
 */
const lengthText = (message: string) =>
  ({
    error: message,
    when: (payload: { issues: { continue?: boolean }[] }) => payload.issues.every((issue) => issue.continue === true),
  }) as z.core.$ZodCheckMinLengthParams & z.core.$ZodCheckMaxLengthParams;

const object = <Shape extends z.ZodRawShape>(shape: Shape) => z.object(shape, typeTexts());


const required = (what: string) => z.string(typeTexts(`${what} is required`)).min(1, lengthText(`${what} is required`));

/** An owner id of the authentication service: a user ("user_…") or an organisation ("org_…"). */
export const ClerkIdSchema = required("The owner id").refine((id) => {
  try {
    clerkIdType(id);
    return true;
  } catch {
    return false;
  }
}, "Invalid clerk Id");

export const WorkspaceNameSchema = z
  .string(typeTexts("Workspace name is required"))
  .min(1, lengthText("Workspace name is required"))
  .max(100, lengthText("Workspace name is too long"));

export const CreateWorkspaceInputSchema = object({
  name: WorkspaceNameSchema,
  clerkId: ClerkIdSchema,
  /** Chosen by the caller once per creation; a retry with the same id answers the same workspace. */
  requestId: z
    .string(typeTexts())
    .min(1, lengthText("The request id is empty"))
    .max(100, lengthText("The request id is too long"))
    .optional(),
});

export const AcceptInviteInputSchema = object({
  workspaceId: required("The workspace id"),
});

export const InviteToWorkspaceInputSchema = object({
  emailAddress: z
    .string(typeTexts("The email address is required"))
    .trim()
    .email("Enter a valid email address"),
  workspaceClerkId: ClerkIdSchema,
  workspaceId: required("The workspace id"),
});

export const UserToRemoveSchema = object({
  clerkUserId: required("The user id"),
  jazzAccountId: required("The account id"),
});

export const RemoveUsersFromWorkspaceInputSchema = object({
  workspaceClerkId: ClerkIdSchema,
  workspaceId: required("The workspace id"),
  usersToRemove: z.array(UserToRemoveSchema, typeTexts()).min(1, lengthText("Name at least one member to remove")),
});

export const RunChatBodySchema = object({
  chatId: required("The chat id"),
  workspaceId: required("The workspace id"),
  replyMessageId: required("The reply message id"),
});

export const WebContentQuerySchema = object({
  url: z
    .string(typeTexts("The url parameter is required"))
    .min(1, lengthText("The url parameter is required"))
    .refine((text) => URL.canParse(text), "The url parameter must be a full address such as https://example.com/page")
    .refine((value) => !URL.canParse(value) || /^https?:$/.test(new URL(value).protocol), "Only http and https addresses can be described"),
});

export type CreateWorkspaceInput = z.infer<typeof CreateWorkspaceInputSchema>;
export type AcceptInviteInput = z.infer<typeof AcceptInviteInputSchema>;
export type InviteToWorkspaceInput = z.infer<typeof InviteToWorkspaceInputSchema>;
export type RemoveUsersFromWorkspaceInput = z.infer<typeof RemoveUsersFromWorkspaceInputSchema>;
export type RunChatBody = z.infer<typeof RunChatBodySchema>;

/** One line per problem, "field: message", for error texts a person reads. */
export function describeIssues(error: z.ZodError): string {
  return error.issues
    .map((issue) => (issue.path.length ? `${issue.path.join(".")}: ${issue.message}` : issue.message))
    .join("; ");
}
