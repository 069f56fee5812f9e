import { clerkIdType } from "@quendelworth/shared-model";
import { z } from "zod";

/**
 * Inputs of the backend's procedures and plain endpoints. The form rules
 * (name length, owner id kinds) are the same ones the app checks before it calls.
 */

const required = (what: string) => z.string({ required_error: `${what} is required` }).min(1, `${what} is required`);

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
  .string({ required_error: "Workspace name is required" })
  .min(1, "Workspace name is required")
  .max(100, "Workspace name is too long");

export const CreateWorkspaceInputSchema = z.object({
  name: WorkspaceNameSchema,
  clerkId: ClerkIdSchema,
  /** Chosen by the caller once per creation; a retry with the same id answers the same workspace. */
  requestId: z.string().min(1, "The request id is empty").max(100, "The request id is too long").optional(),
});

export const AcceptInviteInputSchema = z.object({
  workspaceId: required("The workspace id"),
});

export const InviteToWorkspaceInputSchema = z.object({
  emailAddress: z
    .string({ required_error: "The email address is required" })
    .trim()
    .email("Enter a valid email address"),
  workspaceClerkId: ClerkIdSchema,
  workspaceId: required("The workspace id"),
});

export const UserToRemoveSchema = z.object({
  clerkUserId: required("The user id"),
  jazzAccountId: required("The account id"),
});

export const RemoveUsersFromWorkspaceInputSchema = z.object({
  workspaceClerkId: ClerkIdSchema,
  workspaceId: required("The workspace id"),
  usersToRemove: z.array(UserToRemoveSchema).min(1, "Name at least one member to remove"),
});

export const RunChatBodySchema = z.object({
  chatId: required("The chat id"),
  workspaceId: required("The workspace id"),
  replyMessageId: required("The reply message id"),
});

export const WebContentQuerySchema = z.object({
  url: z
    .string({ required_error: "The url parameter is required" })
    .min(1, "The url parameter is required")
    .url("The url parameter must be a full address such as https://example.com/page")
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
