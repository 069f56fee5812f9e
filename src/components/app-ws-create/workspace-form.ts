import { z } from "zod";

/** The create form: a name of 1 to 100 UTF-16 code units, taken as typed. */
export const WorkspaceFormSchema = z.object({
  name: z.string().min(1, "Workspace name is required").max(100, "Workspace name is too long"),
});
export type WorkspaceForm = z.infer<typeof WorkspaceFormSchema>;

export const WorkspaceCreateSearchParamsSchema = z.object({
  name: z.string().optional(),
  clerkId: z.string().optional(),
});
export type WorkspaceCreateSearchParams = z.infer<typeof WorkspaceCreateSearchParamsSchema>;

export const CREATE_TEXTS = {
  user: { title: "Create personal workspace", subtitle: "Set up your personal workspace to get started", word: "Personal" },
  org: { title: "Create team workspace", subtitle: "Create a shared workspace for your team", word: "Team" },
} as const;
