import { z } from "zod";

// Minimal shapes of the authentication service's frontend objects.

export const ClientPeriodPublicUserDataSchema = z.object({
  user_id: z.string(),
  identifier: z.string(),
  first_name: z.string().nullable(),
  last_name: z.string().nullable(),
  image_url: z.string().optional(),
});

export const ClientPeriodOrganizationSchema = z.object({
  object: z.literal("organization"),
  id: z.string(),
  name: z.string(),
  slug: z.string().nullable(),
  public_metadata: z.record(z.string(), z.unknown()).nullable().optional(),
});

export const ClientPeriodOrganizationMembershipSchema = z.object({
  object: z.literal("organization_membership"),
  id: z.string(),
  role: z.string(),
  organization: ClientPeriodOrganizationSchema,
  public_user_data: ClientPeriodPublicUserDataSchema.optional(),
});

export const ClientPeriodUserSchema = z.object({
  object: z.literal("user"),
  id: z.string(),
  username: z.string().nullable(),
  first_name: z.string().nullable(),
  last_name: z.string().nullable(),
  primary_email_address_id: z.string().nullable(),
  email_addresses: z.array(z.object({ id: z.string(), email_address: z.string() })),
  public_metadata: z.record(z.string(), z.unknown()),
  organization_memberships: z.array(ClientPeriodOrganizationMembershipSchema).optional(),
});

export const ClientPeriodSessionSchema = z.object({
  object: z.literal("session"),
  id: z.string(),
  status: z.enum(["active", "revoked", "ended", "expired", "removed", "abandoned"]),
  expire_at: z.number(),
  last_active_at: z.number(),
  last_active_organization_id: z.string().nullable(),
  user: ClientPeriodUserSchema,
});

export const ClientPeriodClientSchema = z.object({
  object: z.literal("client"),
  id: z.string(),
  sessions: z.array(ClientPeriodSessionSchema),
  last_active_session_id: z.string().nullable(),
});

export const TokenSchema = z.object({
  object: z.literal("token"),
  jwt: z.string(),
});
