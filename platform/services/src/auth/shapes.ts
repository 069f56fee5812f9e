import { parseJsonObject } from "../http/json.ts";
import type { AttemptRow, MembershipRow, OrganizationRow, SessionRow, UserRow } from "./db.ts";
import type { Queries } from "./queries.ts";

// The JSON bodies the service answers, made from its rows.

// The admin interface sees a user's unsafe metadata without its secrets.
const withoutSecrets = (metadata: Record<string, unknown>) =>
  Object.fromEntries(Object.entries(metadata).filter(([key]) => !/secret|seed/i.test(key)));

/** `own`: true for the user's own session, "admin" for the admin interface, false for anyone else. */
export const userJSON = (u: UserRow, own: boolean | "admin") => ({
  object: "user",
  id: u.id,
  username: u.username,
  firstName: u.first_name,
  lastName: u.last_name,
  primaryEmailAddressId: u.email_id,
  emailAddresses: [
    { object: "email_address", id: u.email_id, emailAddress: u.email, verification: { status: "verified", strategy: "email_code" } },
  ],
  publicMetadata: parseJsonObject(u.public_metadata),
  // Only the user's own session ever sees these.
  ...(own === true ? { unsafeMetadata: parseJsonObject(u.unsafe_metadata) } : {}),
  ...(own === "admin" ? { unsafeMetadata: withoutSecrets(parseJsonObject(u.unsafe_metadata)) } : {}),
  createdAt: u.created_at,
  updatedAt: u.updated_at,
});

export const orgJSON = (o: OrganizationRow) => ({
  object: "organization",
  id: o.id,
  name: o.name,
  slug: o.slug,
  publicMetadata: parseJsonObject(o.public_metadata),
  createdAt: o.created_at,
  updatedAt: o.updated_at,
});

export const membershipJSON = (q: Queries, m: MembershipRow) => {
  const org = q.orgById.get(m.org_id)!;
  const user = q.userById.get(m.user_id);
  return {
    object: "organization_membership",
    id: m.id,
    role: m.role,
    organization: orgJSON(org),
    publicUserData: user
      ? { userId: user.id, identifier: user.email, firstName: user.first_name, lastName: user.last_name }
      : null,
    createdAt: m.created_at,
  };
};

export const attemptJSON = (a: AttemptRow | undefined) => {
  if (!a) return null;
  const complete = a.verification === "verified" && !!a.created_session_id;
  const verification = a.code_hash
    ? {
        status: a.verification,
        strategy: "email_code",
        attempts: a.code_attempts,
        expireAt: a.code_expire_at,
      }
    : null;
  if (a.kind === "sign_up") {
    return {
      object: "sign_up_attempt",
      id: a.id,
      status: complete ? "complete" : "missing_requirements",
      emailAddress: a.email,
      legalAcceptedAt: a.legal_accepted ? a.created_at : null,
      unverifiedFields: complete ? [] : ["email_address"],
      verifications: { emailAddress: verification },
      createdSessionId: a.created_session_id,
      createdUserId: a.created_user_id,
    };
  }
  return {
    object: "sign_in_attempt",
    id: a.id,
    status: complete ? "complete" : "needs_first_factor",
    identifier: a.email,
    supportedFirstFactors: [{ strategy: "email_code", safeIdentifier: a.email }],
    firstFactorVerification: verification,
    createdSessionId: a.created_session_id,
  };
};

export const sessionJSON = (q: Queries, s: SessionRow) => {
  const user = q.userById.get(s.user_id)!;
  return {
    object: "session",
    id: s.id,
    status: "active",
    lastActiveAt: s.last_active_at,
    expireAt: s.expire_at,
    lastActiveOrganizationId: null,
    user: userJSON(user, true),
  };
};

/** The client with its live sessions and current attempts, as of `now`. */
export const clientJSON = (q: Queries, clientId: string, now: number) => {
  const client = q.clientById.get(clientId)!;
  const sessions = q.sessionsOfClient.all(client.id, now);
  const active = sessions.find((s) => s.id === client.last_active_session_id);
  return {
    object: "client",
    id: client.id,
    sessions: sessions.map((s) => sessionJSON(q, s)),
    signUp: attemptJSON(client.sign_up_id ? q.attemptById.get(client.sign_up_id) : undefined),
    signIn: attemptJSON(client.sign_in_id ? q.attemptById.get(client.sign_in_id) : undefined),
    lastActiveSessionId: active ? active.id : null,
    createdAt: client.created_at,
  };
};
