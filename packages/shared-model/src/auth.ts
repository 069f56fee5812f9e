import { z } from "zod";

export const ClerkNotAuthedSchema = z.object({
  clerkUserId: z.null(),
  clerkOrgId: z.null(),
  clerkSessionId: z.null(),
});

export const ClerkAuthedNoOrgSchema = z.object({
  clerkUserId: z.string(),
  clerkOrgId: z.null(),
  clerkSessionId: z.string(),
});

export const ClerkAuthedWithOrgSchema = z.object({
  clerkUserId: z.string(),
  clerkOrgId: z.string(),
  clerkSessionId: z.string(),
});

export const ClerkAuthedSchema = z.union([ClerkAuthedNoOrgSchema, ClerkAuthedWithOrgSchema]);
export const ClerkAuthStateSchema = z.union([ClerkNotAuthedSchema, ClerkAuthedSchema]);

export type ClerkNotAuthed = z.infer<typeof ClerkNotAuthedSchema>;
export type ClerkAuthed = z.infer<typeof ClerkAuthedSchema>;
export type ClerkAuthState = z.infer<typeof ClerkAuthStateSchema>;
