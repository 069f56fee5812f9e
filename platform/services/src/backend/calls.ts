// What the backend needs only once it is called: the tRPC router with its procedures (and through them
// the record schemas and the sync library), the request schemas, and the workspace guard. The backend
// imports this module with its first call (or when it has workspaces to guard), not when it starts.
export { TRPCError } from "@trpc/server";
export { fetchRequestHandler } from "@trpc/server/adapters/fetch";
export { appRouter } from "./router.ts";
export { describeIssues, RunChatBodySchema, WebContentQuerySchema } from "./schemas.ts";
export { administeredMembers, guardWorkspaceRecords } from "./procedures/workspaces.ts";
