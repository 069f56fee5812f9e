import { nameFromEmail } from "@quendelworth/utils";

export type ClerkIdType = "user" | "org";

export const isClerkUserId = (id: string): boolean => id.startsWith("user_");

/** "user" for a user id, "org" for an organisation id; throws for any other id. */
export const clerkIdType = (id: string): ClerkIdType => {
  if (id.startsWith("user_")) return "user";
  if (id.startsWith("org_")) return "org";
  throw new Error("Invalid clerk Id");
};

/** The parts of an authentication-service user that name it. */
export type ClerkUserNaming = {
  id: string;
  username?: string | null;
  fullName?: string | null;
  primaryEmailAddress?: { emailAddress: string } | null;
};

const primaryEmail = (user: ClerkUserNaming) => user.primaryEmailAddress?.emailAddress || null;

export const displayNameForUser = (user: ClerkUserNaming): string => {
  if (user.username) return user.username;
  if (user.fullName) return user.fullName;
  const email = primaryEmail(user);
  if (email) return nameFromEmail(email);
  return user.id;
};

/** A fuller name, for texts sent to other people such as invitations. */
export const fullDisplayNameForUser = (user: ClerkUserNaming): string => {
  const email = primaryEmail(user);
  if (user.fullName && email) return `${user.fullName} (${email})`;
  if (user.fullName) return user.fullName;
  if (email) return email;
  return `User with ID: ${user.id}`;
};
