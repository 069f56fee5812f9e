import http from "node:http";
import https from "node:https";

export type AdminUser = {
  id: string;
  username: string | null;
  firstName: string | null;
  lastName: string | null;
  primaryEmailAddressId: string;
  emailAddresses: { id: string; emailAddress: string; verification?: { status: string } | null }[];
  publicMetadata: Record<string, unknown>;
  /** The user's own metadata, without its secrets; the sync account's id lives here. */
  unsafeMetadata?: Record<string, unknown>;
};

export type AdminOrganization = {
  id: string;
  name: string;
  slug: string | null;
  publicMetadata: Record<string, unknown>;
};

export type AdminSession = { id: string; userId: string; status: "active" | "ended" | "expired" };

export type AdminMembership = {
  id: string;
  role: string;
  organization: AdminOrganization;
  publicUserData: { userId: string; identifier: string } | null;
};

/** A refusal of the authentication service's admin interface, with the service's own message. */
export class AuthAdminError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

type Options = { baseUrl: string; secretKey: string; ca?: string };

/**
 * Client of the authentication service's admin interface. Public metadata is
 * written only through here: a patch merges top-level keys, a null removes one.
 */
export function createAuthAdminClient(opts: Options) {
  const call = <T>(method: string, path: string, body?: unknown) =>
    new Promise<T>((resolve, reject) => {
      const url = new URL(path, opts.baseUrl);
      const send = url.protocol === "https:" ? https.request : http.request;
      const req = send(
        url,
        {
          method,
          ca: opts.ca,
          headers: {
            authorization: `Bearer ${opts.secretKey}`,
            accept: "application/json",
            ...(body !== undefined ? { "content-type": "application/json" } : {}),
          },
        },
        (res) => {
          let data = "";
          res.setEncoding("utf8");
          res.on("data", (chunk) => (data += chunk));
          res.on("end", () => {
            let parsed: any = null;
            try {
              parsed = data ? JSON.parse(data) : null;
            } catch {
              // Fall through with the status alone.
            }
            const status = res.statusCode ?? 0;
            if (status >= 200 && status < 300) return resolve(parsed as T);
            const first = parsed?.errors?.[0];
            reject(
              new AuthAdminError(
                status,
                first?.code ?? "unexpected_status",
                first?.message ?? `The authentication service answered ${status} to ${method} ${url.pathname}.`,
              ),
            );
          });
        },
      );
      req.on("error", (error) =>
        reject(new Error(`The authentication service at ${opts.baseUrl} cannot be reached: ${error.message}`)),
      );
      if (body !== undefined) req.write(JSON.stringify(body));
      req.end();
    });

  const enc = encodeURIComponent;
  return {
    getUser: (userId: string) => call<AdminUser>("GET", `/v1/admin/users/${enc(userId)}`),
    findUserByEmail: async (emailAddress: string) =>
      (await call<{ data: AdminUser[] }>("GET", `/v1/admin/users?email_address=${enc(emailAddress)}`)).data[0] ?? null,
    updateUserPublicMetadata: (userId: string, publicMetadata: Record<string, unknown>) =>
      call<AdminUser>("PATCH", `/v1/admin/users/${enc(userId)}/metadata`, { publicMetadata }),
    /** Public metadata kept for an address without an account; its sign-up takes it over. */
    getPendingMetadata: async (emailAddress: string) =>
      (await call<{ publicMetadata: Record<string, unknown> }>("GET", `/v1/admin/pending_metadata?email_address=${enc(emailAddress)}`))
        .publicMetadata,
    updatePendingMetadata: async (emailAddress: string, publicMetadata: Record<string, unknown>) =>
      (await call<{ publicMetadata: Record<string, unknown> }>("PATCH", "/v1/admin/pending_metadata", { emailAddress, publicMetadata }))
        .publicMetadata,
    getSession: (sessionId: string) => call<AdminSession>("GET", `/v1/admin/sessions/${enc(sessionId)}`),
    getOrganization: (orgId: string) => call<AdminOrganization>("GET", `/v1/admin/organizations/${enc(orgId)}`),
    updateOrganizationPublicMetadata: (orgId: string, publicMetadata: Record<string, unknown>) =>
      call<AdminOrganization>("PATCH", `/v1/admin/organizations/${enc(orgId)}/metadata`, { publicMetadata }),
    organizationMemberships: async (orgId: string) =>
      (await call<{ data: AdminMembership[] }>("GET", `/v1/admin/organizations/${enc(orgId)}/memberships`)).data,
    userOrganizationMemberships: async (userId: string) =>
      (await call<{ data: AdminMembership[] }>("GET", `/v1/admin/users/${enc(userId)}/organization_memberships`)).data,
  };
}

export type AuthAdminClient = ReturnType<typeof createAuthAdminClient>;
