import { clerkIdType, inputObject, lengthText, requiredText, typeTexts } from "@quendelworth/shared-model";
import { z } from "zod";

/**
 * Inputs of the backend's procedures and plain endpoints. The form rules
 * (name length, owner id kinds) are the same ones the app checks before it calls.
 */

/** An owner id of the authentication service: a user ("user_…") or an organisation ("org_…"). */
export const ClerkIdSchema = requiredText("The owner id").refine((id) => {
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

export const CreateWorkspaceInputSchema = inputObject({
  name: WorkspaceNameSchema,
  clerkId: ClerkIdSchema,
  /** Chosen by the caller once per creation; a retry with the same id answers the same workspace. */
  requestId: z
    .string(typeTexts())
    .min(1, lengthText("The request id is empty"))
    .max(100, lengthText("The request id is too long"))
    .optional(),
});

export const AcceptInviteInputSchema = inputObject({
  workspaceId: requiredText("The workspace id"),
});

export const InviteToWorkspaceInputSchema = inputObject({
  emailAddress: z
    .string(typeTexts("The email address is required"))
    .trim()
    .email("Enter a valid email address"),
  workspaceClerkId: ClerkIdSchema,
  workspaceId: requiredText("The workspace id"),
});

export const UserToRemoveSchema = inputObject({
  clerkUserId: requiredText("The user id"),
  jazzAccountId: requiredText("The account id"),
});

export const RemoveUsersFromWorkspaceInputSchema = inputObject({
  workspaceClerkId: ClerkIdSchema,
  workspaceId: requiredText("The workspace id"),
  usersToRemove: z.array(UserToRemoveSchema, typeTexts()).min(1, lengthText("Name at least one member to remove")),
});

// the plain endpoints' inputs are part of their contract with the app
export { RunChatBodySchema, WebContentQuerySchema, type RunChatBody } from "@quendelworth/shared-model";

export type CreateWorkspaceInput = z.infer<typeof CreateWorkspaceInputSchema>;
export type AcceptInviteInput = z.infer<typeof AcceptInviteInputSchema>;
export type InviteToWorkspaceInput = z.infer<typeof InviteToWorkspaceInputSchema>;
export type RemoveUsersFromWorkspaceInput = z.infer<typeof RemoveUsersFromWorkspaceInputSchema>;

/** One line per problem, "field: message", for error texts a person reads. */
export function describeIssues(error: z.ZodError): string {
  return error.issues
    .map((issue) => (issue.path.length ? `${issue.path.join(".")}: ${issue.message}` : issue.message))
    .join("; ");
}
