import type { RUN_CHAT_PATH, WEB_CONTENT_PATH } from "@quendelworth/shared-model";
import { Hono, type Context } from "hono";
import { createTokenVerifier, type VerifiedToken } from "../auth/verify.ts";
import { crossOrigin } from "../http/access.ts";
import { envelopeOnError, failureBody, respond, ServiceError } from "../http/errors.ts";
import { limitBody } from "../http/limits.ts";
import { closeOnce, closeServer, portOf, serveApp } from "../http/server.ts";
import { aiSettingsFromEnv, LISTEN_HOST, PUBLIC_HOST } from "../settings.ts";
import { createAgent } from "./agent/index.ts";
import { createAuthAdminClient, type AuthAdminClient } from "./auth-admin.ts";
import { appOrigins } from "./origins.ts";
import { checkBearer, MAIN_TEMPLATE, withLiveSession, type Verify } from "./tokens.ts";
import type { BackendContext } from "./trpc.ts";
import { webContentAllowsLoopback, webContentResponse } from "./web-content.ts";
import { ensureWorkerAccount } from "./worker-account.ts";
import { workerSession } from "./procedures/worker-session.ts";
import { backendDbFile, openBackendStore } from "./procedures/store.ts";
import type { RecordGuard } from "./procedures/workspaces.ts";
import { requirePatchedPackages } from "../patched-packages.ts";

export type { AppRouter } from "./router.ts";

export type BackendOptions = {
  port: number;
  host?: string;
  /** The local cloud's data folder; the worker account's credentials live in it. */
  dataDir: string;
  auth: {
    /** Base address of the authentication service (its admin interface lives there too). */
    url: string;
    jwksUrl: string;
    issuer: string;
    /** Secret key of the admin interface. */
    secretKey: string;
  };
  /** The sync server's peer address, API key included. */
  syncUrl: string;
  /** The local certificate (PEM), trusted for the authentication and sync services. */
  ca?: string;
  /** Origins allowed to call from a browser; defaults to the app's. */
  allowedOrigins?: string[];
  log?: (line: string) => void;
};

export type Backend = {
  url: string;
  port: number;
  /** The worker account's id at the sync service (its secret stays in the data folder). */
  workerAccountId: string;
  admin: AuthAdminClient;
  close(): Promise<void>;
};

/** Body limit of every call; the largest legitimate one is a short JSON object. */
const MAX_BODY = 256 * 1024;

// The router, its procedures and the request schemas load with the first call (see calls.ts).
const loadCalls = () => import("./calls.ts");

export async function startBackend(opts: BackendOptions): Promise<Backend> {
  const log = opts.log ?? (() => {});
  requirePatchedPackages();
  const admin = createAuthAdminClient({ baseUrl: opts.auth.url, secretKey: opts.auth.secretKey, ca: opts.ca });
  const verify: Verify = withLiveSession(createTokenVerifier({ jwksUrl: opts.auth.jwksUrl, issuer: opts.auth.issuer, ca: opts.ca }), admin);
  const { account: worker } = await ensureWorkerAccount({
    dataDir: opts.dataDir,
    syncUrl: opts.syncUrl,
    ca: opts.ca,
    log,
  });
  const session = workerSession({ worker, syncUrl: opts.syncUrl, ca: opts.ca });
  const store = openBackendStore(backendDbFile(opts.dataDir));
  // The guard of the workspace records comes with the procedures; it is made once, when first needed.
  let guarding: Promise<RecordGuard> | undefined;
  const guardOf = () => (guarding ??= loadCalls().then((calls) => calls.guardWorkspaceRecords({ store, session })));
  const services = { admin, worker, session, store };

  const agent = createAgent({
    account: () => session.account(),
    membersOf: async (worker, workspaceId) => (await loadCalls()).administeredMembers(store, worker, workspaceId),
    settings: aiSettingsFromEnv(),
    runLog: { begin: store.runs.begin, end: store.runs.end, open: () => store.runs.open() },
    // the test setting is read on each fetch, as "/rpc/webContent" does
    webContent: {
      get allowLoopback() {
        return webContentAllowsLoopback();
      },
    },
    log,
  });

  const app = new Hono<{ Variables: { auth: VerifiedToken } }>();
  app.use(
    "*",
    crossOrigin({
      origins: opts.allowedOrigins ?? appOrigins(),
      methods: ["GET", "POST", "OPTIONS"],
      headers: ["authorization", "content-type", "trpc-accept", "trpc-batch-mode"],
      maxAge: 600,
    }),
  );
  app.use("*", limitBody(MAX_BODY, (c) => c.json(failureBody(`The request body is too large: the limit is ${MAX_BODY} bytes.`), 413)));
  // every failure of a route answers the envelope, here
  app.onError(envelopeOnError(log, "backend", "Something went wrong in the backend. Try again."));
  app.notFound((c) => c.json(failureBody(`No such address: ${c.req.method} ${c.req.path}`), 404));

  app.get("/health", (c) => c.json({ status: "ok" }));

  // The token is checked once per request, before any procedure runs. A refused
  // request answers 401 as a whole, with the one error object that the batching
  // client applies to every call of the batch.
  app.all("/trpc/*", async (c) => {
    const [check, { fetchRequestHandler, appRouter, TRPCError }, guard] = await Promise.all([
      checkBearer(verify, c.req.header("authorization")),
      loadCalls(),
      guardOf(),
    ]);
    let req = c.req.raw;
    if (!check.ok) {
      log(`backend: refused a call of ${c.req.path} (${check.reason})`);
      const headers = new Headers(req.headers);
      headers.delete("trpc-accept");
      const body = req.method === "GET" || req.method === "HEAD" ? undefined : await req.arrayBuffer();
      req = new Request(req.url, { method: req.method, headers, body });
    }
    const response = await fetchRequestHandler({
      endpoint: "/trpc",
      req,
      router: appRouter,
      allowMethodOverride: false,
      async createContext(): Promise<BackendContext> {
        if (!check.ok) {
          throw new TRPCError({ code: check.status === 401 ? "UNAUTHORIZED" : "SERVICE_UNAVAILABLE", message: check.message });
        }
        return { auth: check.token, ...services, guard };
      },
      onError({ error, path }) {
        if (error.code === "INTERNAL_SERVER_ERROR") log(`backend: ${path ?? "?"} failed: ${error.message}`);
      },
    });
    if (check.ok) return response;
    const answered = (await response.json()) as { error: { data?: { path?: string } } } | { error: unknown }[];
    const one = (Array.isArray(answered) ? answered[0] : answered) as { error: { data?: { path?: string } } };
    if (one?.error?.data) delete one.error.data.path;
    if (check.status === 401) c.header("WWW-Authenticate", 'Bearer error="invalid_token"');
    return c.json(one, check.status);
  });

  /** Plain endpoints take a token of the "qw-main" template. */
  const requireMainToken = async (c: Context<{ Variables: { auth: VerifiedToken } }>, next: () => Promise<void>) => {
    const check = await checkBearer(verify, c.req.header("authorization"), MAIN_TEMPLATE);
    if (!check.ok) {
      log(`backend: refused a call of ${c.req.path} (${check.reason})`);
      if (check.status === 401) c.header("WWW-Authenticate", 'Bearer error="invalid_token"');
      throw new ServiceError(check.status, check.message);
    }
    c.set("auth", check.token);
    await next();
  };

  // The contract's addresses, checked when compiled: the contract itself loads with the first call.
  app.post("/rpc/runChat" satisfies typeof RUN_CHAT_PATH, requireMainToken, async (c) => {
    const body: unknown = await c.req.json().catch(() => {
      throw new ServiceError(400, 'The body must be JSON: {"chatId", "workspaceId", "replyMessageId"}.');
    });
    const { RunChatBodySchema, describeIssues } = await loadCalls();
    const parsed = RunChatBodySchema.safeParse(body);
    if (!parsed.success) throw new ServiceError(400, describeIssues(parsed.error));
    // an accepted run goes on in the background; the answer comes at once
    return respond(c, await agent.request(c.get("auth").userId, parsed.data));
  });

  app.get("/rpc/webContent" satisfies typeof WEB_CONTENT_PATH, requireMainToken, async (c) => {
    const { WebContentQuerySchema, describeIssues } = await loadCalls();
    const parsed = WebContentQuerySchema.safeParse({ url: c.req.query("url") });
    if (!parsed.success) throw new ServiceError(400, describeIssues(parsed.error));
    return respond(c, await webContentResponse(parsed.data.url));
  });

  const server = await serveApp(app, { port: opts.port, host: opts.host ?? LISTEN_HOST });
  const port = portOf(server);
  // chats that a stopped backend left in "ai" get their end now
  agent.sweep().catch((error: unknown) => log(`backend: cannot end the chats left answering: ${error instanceof Error ? error.message : String(error)}`));
  // Every workspace the table knows is watched from the start; its procedures load after the backend listens.
  if (store.workspaceIds().length > 0) {
    guardOf().then(
      (guard) => guard.start(),
      (error: unknown) => log(`backend: cannot guard the workspace records: ${error instanceof Error ? error.message : String(error)}`),
    );
  }

  return {
    url: `http://${PUBLIC_HOST}:${port}`,
    port,
    workerAccountId: worker.accountID,
    admin,
    close: closeOnce(() =>
      closeServer(server)
        .then(() => agent.close())
        .then(() => guarding?.then((guard) => guard.close(), () => {}))
        .then(() => session.close())
        .finally(() => store.close()),
    ),
  };
}
