import { co, z, type Group } from "jazz-tools";
import { newWorkspaceLists, QuendelWorkspace, QuendelWorkspaceMember } from "./index";

/** An empty current-version workspace owned by `owner`, for tests. */
export function newTestWorkspace(owner: Group, { name = "W", clerkId = "user_alice" } = {}) {
  return QuendelWorkspace.create(
    {
      version: 5,
      deleted: false,
      name,
      clerkId,
      members: co.record(z.string(), QuendelWorkspaceMember).create({}, owner),
      invitatedEmails: co.list(z.string()).create([], owner),
      ...newWorkspaceLists(owner),
      notesCopied: true,
    },
    owner,
  );
}
