// Writes into a group's values are judged by the group as it stands when they reach the server.
//
// The sync library judges a transaction by the group as it stood at the time its writer stamped on
// it, so a member who was removed can still write by stamping a time before the removal. The
// server refuses such writes before they are stored or passed on: a session's new transactions on
// a value owned by a group are kept only when their writer holds a write role in that group now.
// A member's offline writes from before their removal that arrive after it are refused alike.
import { cojsonInternals, RawAccount, type LocalNode, type RawGroup, type Role, type SessionID } from "cojson";

type Judge = NonNullable<LocalNode["syncManager"]["refuseIncomingSession"]>;

const WRITE_ROLES: ReadonlySet<Role | undefined> = new Set<Role>(["admin", "manager", "writer", "writeOnly"]);

/** The judge the server's node applies to every session a peer sends. */
export function refuseFormerWriters(node: LocalNode, log: (line: string) => void): Judge {
  return (coValue, sessionID) => {
    const ruleset = coValue.verified.header.ruleset;
    // groups judge their own transactions (only admins change roles); accounts own their values
    if (ruleset.type !== "ownedByGroup") return false;
    const owner = node.getCoValue(ruleset.group);
    // the library loads the owner before it hands over the content; without it nothing can be judged
    if (!owner.isAvailable()) return refuse(log, coValue.id, sessionID, "its group is not loaded");
    const group = owner.getCurrentContent() as RawGroup;
    if (group instanceof RawAccount) return false;
    // a group that extends others gives their members their role there as those groups stand now
    if (WRITE_ROLES.has(group.roleOf(writerOf(sessionID)))) return false;
    return refuse(log, coValue.id, sessionID, "its writer holds no write role in its group");
  };
}

function writerOf(sessionID: SessionID) {
  return cojsonInternals.accountOrAgentIDfromSessionID(sessionID) as Parameters<RawGroup["roleOf"]>[0];
}

function refuse(log: (line: string) => void, id: string, sessionID: SessionID, reason: string) {
  log(`sync: refused the new transactions of session ${sessionID} on ${id}: ${reason}`);
  return true;
}
