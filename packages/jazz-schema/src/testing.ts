import type { Group } from "jazz-tools";
import { QuendelWorkspace } from "./index";

/** An empty current-version workspace owned by `owner`, for tests. */
export function newTestWorkspace(owner: Group, { name = "W", clerkId = "user_alice" } = {}) {
  return QuendelWorkspace.create(
    {
      version: 5,
      deleted: false,
      name,
      clerkId,
      members: {},
      invitatedEmails: [],
      activityFeed: [],
      notes: [],
      tags: {},
      collections: [],
      quests: [],
      attachments: [],
    },
    owner,
  );
}
