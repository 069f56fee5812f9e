/** Wire shapes of the authentication service. */

export type VerificationJSON = {
  status: "unverified" | "verified" | "failed" | "expired";
  strategy: "email_code";
  attempts: number;
  expireAt: number | null;
} | null;

export type EmailAddressJSON = {
  object: "email_address";
  id: string;
  emailAddress: string;
  verification: { status: string; strategy: string };
};

export type UserJSON = {
  object: "user";
  id: string;
  username: string | null;
  firstName: string | null;
  lastName: string | null;
  primaryEmailAddressId: string | null;
  emailAddresses: EmailAddressJSON[];
  publicMetadata: Record<string, unknown>;
  unsafeMetadata?: Record<string, unknown>;
  createdAt: number;
  updatedAt: number;
};

export type SessionJSON = {
  object: "session";
  id: string;
  status: "active" | "revoked" | "ended" | "expired" | "removed" | "abandoned";
  lastActiveAt: number;
  expireAt: number;
  lastActiveOrganizationId: string | null;
  user: UserJSON;
};

export type SignUpJSON = {
  object: "sign_up_attempt";
  id: string;
  status: "missing_requirements" | "complete" | "abandoned";
  emailAddress: string;
  legalAcceptedAt: number | null;
  unverifiedFields: string[];
  verifications: { emailAddress: VerificationJSON };
  createdSessionId: string | null;
  createdUserId: string | null;
};

export type SignInJSON = {
  object: "sign_in_attempt";
  id: string;
  status: "needs_first_factor" | "complete";
  identifier: string;
  supportedFirstFactors: { strategy: "email_code"; safeIdentifier: string }[];
  firstFactorVerification: VerificationJSON;
  createdSessionId: string | null;
};

export type ClientJSON = {
  object: "client";
  id: string;
  sessions: SessionJSON[];
  signUp: SignUpJSON | null;
  signIn: SignInJSON | null;
  lastActiveSessionId: string | null;
  createdAt: number;
};

export type OrganizationJSON = {
  object: "organization";
  id: string;
  name: string;
  slug: string | null;
  publicMetadata: Record<string, unknown>;
  createdAt: number;
  updatedAt: number;
};

export type OrganizationMembershipJSON = {
  object: "organization_membership";
  id: string;
  role: string;
  organization: OrganizationJSON;
  publicUserData: { userId: string; identifier: string; firstName: string | null; lastName: string | null } | null;
  createdAt: number;
};

export type ApiErrorJSON = { code: string; message: string; longMessage: string; meta?: Record<string, unknown> };
