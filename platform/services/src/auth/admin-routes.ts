import crypto from "node:crypto";
import { Hono } from "hono";
import { isPlainObject, parseJsonObject } from "../http/json.ts";
import { type AuthContext, EMAIL_RE, newId, readBody, sha256 } from "./context.ts";
import { normalEmail } from "./email.ts";
import { errors } from "./errors.ts";
import { membershipJSON, orgJSON, userJSON } from "./shapes.ts";

/** Merges a metadata patch into stored metadata; a null value removes its key. */
const mergeMetadata = (stored: string, patch: unknown) => {
  if (!isPlainObject(patch)) throw errors.invalidParam("public_metadata", "publicMetadata must be an object.");
  const merged = parseJsonObject(stored);
  for (const [key, value] of Object.entries(patch)) {
    if (value === null) delete merged[key];
    else merged[key] = value;
  }
  return JSON.stringify(merged);
};

/** The admin interface under /v1/admin: only the backend calls it, with the secret key. */
export function adminRoutes({ db, q, now, userChanges }: AuthContext, secretKey: string) {
  const app = new Hono();

  const secretHash = Buffer.from(sha256(secretKey), "hex");
  app.use("/*", async (c, next) => {
    const given = c.req.header("authorization")?.match(/^Bearer\s+(.+)$/i)?.[1] ?? "";
    if (!crypto.timingSafeEqual(Buffer.from(sha256(given), "hex"), secretHash)) throw errors.adminKey();
    await next();
  });

  const userOr404 = (id: string) => q.userById.get(id) ?? (() => { throw errors.notFound("The user"); })();
  const orgOr404 = (id: string) => q.orgById.get(id) ?? (() => { throw errors.notFound("The organization"); })();

  // ---- users -------------------------------------------------------------

  app.get("/users", (c) => {
    const email = normalEmail(c.req.query("email_address") ?? "");
    const user = email ? q.userByEmail.get(email) : undefined;
    return c.json({ data: user ? [userJSON(user, false)] : [], totalCount: user ? 1 : 0 });
  });
  app.get("/users/:id", (c) => c.json(userJSON(userOr404(c.req.param("id")), "admin")));
  app.patch("/users/:id/metadata", async (c) => {
    const user = userOr404(c.req.param("id"));
    const b = await readBody(c);
    q.setPublic.run(mergeMetadata(user.public_metadata, b.publicMetadata ?? {}), now(), user.id);
    userChanges.changed(user.id);
    return c.json(userJSON(q.userById.get(user.id)!, false));
  });
  app.get("/users/:id/organization_memberships", (c) => {
    const user = userOr404(c.req.param("id"));
    const data = q.membershipsOfUser.all(user.id, 500, 0).map((m) => membershipJSON(q, m));
    return c.json({ data, totalCount: data.length });
  });

  // Public metadata of an address that has no account yet; its sign-up takes it over.
  app.get("/pending_metadata", (c) => {
    const email = normalEmail(c.req.query("email_address") ?? "");
    if (!EMAIL_RE.test(email)) throw errors.invalidEmail();
    return c.json({ emailAddress: email, publicMetadata: parseJsonObject(q.pendingByEmail.get(email)?.public_metadata ?? "{}") });
  });
  app.patch("/pending_metadata", async (c) => {
    const b = await readBody(c);
    const email = typeof b.emailAddress === "string" ? normalEmail(b.emailAddress) : "";
    if (!EMAIL_RE.test(email)) throw errors.invalidEmail();
    if (q.userByEmail.get(email)) throw errors.emailTaken();
    const merged = mergeMetadata(q.pendingByEmail.get(email)?.public_metadata ?? "{}", b.publicMetadata ?? {});
    q.setPending.run(email, merged, now());
    return c.json({ emailAddress: email, publicMetadata: parseJsonObject(merged) });
  });

  // ---- sessions ----------------------------------------------------------

  // Whether a session still stands: the backend asks on every call, so a token minted before
  // sign-out is refused at once.
  app.get("/sessions/:id", (c) => {
    const session = q.sessionById.get(c.req.param("id"));
    if (!session) throw errors.notFound("The session");
    const status = session.ended ? "ended" : session.expire_at <= now() ? "expired" : "active";
    return c.json({ id: session.id, userId: session.user_id, status });
  });

  // ---- organizations -----------------------------------------------------

  app.post("/organizations", async (c) => {
    const b = await readBody(c);
    if (typeof b.name !== "string" || !b.name.trim()) throw errors.missingParam("a name");
    const id = newId("org");
    const t = now();
    db.transaction(() => {
      q.insertOrg.run(id, b.name, typeof b.slug === "string" ? b.slug : null, t, t);
      if (b.publicMetadata !== undefined) q.setOrgPublic.run(mergeMetadata("{}", b.publicMetadata), t, id);
      if (typeof b.createdBy === "string") {
        userOr404(b.createdBy);
        q.upsertMembership.run(newId("orgmem"), id, b.createdBy, "org:admin", t);
      }
    })();
    return c.json(orgJSON(q.orgById.get(id)!));
  });
  app.get("/organizations/:id", (c) => c.json(orgJSON(orgOr404(c.req.param("id")))));
  app.patch("/organizations/:id/metadata", async (c) => {
    const org = orgOr404(c.req.param("id"));
    const b = await readBody(c);
    q.setOrgPublic.run(mergeMetadata(org.public_metadata, b.publicMetadata ?? {}), now(), org.id);
    return c.json(orgJSON(q.orgById.get(org.id)!));
  });
  app.get("/organizations/:id/memberships", (c) => {
    const org = orgOr404(c.req.param("id"));
    const data = q.membershipsOfOrg.all(org.id).map((m) => membershipJSON(q, m));
    return c.json({ data, totalCount: data.length });
  });
  app.post("/organizations/:id/memberships", async (c) => {
    const org = orgOr404(c.req.param("id"));
    const b = await readBody(c);
    if (typeof b.userId !== "string") throw errors.missingParam("a userId");
    userOr404(b.userId);
    const role = b.role === undefined ? "org:member" : b.role;
    if (role !== "org:admin" && role !== "org:member") {
      throw errors.invalidParam("role", 'role must be "org:admin" or "org:member".');
    }
    q.upsertMembership.run(newId("orgmem"), org.id, b.userId, role, now());
    const data = q.membershipsOfOrg.all(org.id).filter((m) => m.user_id === b.userId).map((m) => membershipJSON(q, m));
    return c.json(data[0]);
  });
  app.delete("/organizations/:id/memberships/:userId", (c) => {
    const org = orgOr404(c.req.param("id"));
    q.deleteMembership.run(org.id, c.req.param("userId"));
    return c.json({ deleted: true });
  });

  return app;
}
