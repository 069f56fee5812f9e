import fs from "node:fs";
import https from "node:https";
import path from "node:path";
import { gzipSync } from "node:zlib";
import {
  BrowserClient,
  captureException,
  defaultStackParser,
  flush,
  logger,
  makeFetchTransport,
  setCurrentClient,
} from "@sentry/browser";
import { PostHog } from "posthog-node";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { getJson } from "../src/auth/verify.ts";
import type { CloudMaterial } from "../src/init.ts";
import { parseEnvelope } from "../src/webhost/envelope.ts";
import { startWebHost, type StoredEnvelope, type StoredEvent, type WebHost } from "../src/webhost/index.ts";
import { tempCloud } from "./helpers.ts";

let cloud: CloudMaterial;
let web: WebHost;

const start = () =>
  startWebHost({
    port: 0,
    dataDir: cloud.files.dir,
    analyticsKey: cloud.secrets.posthogApiKey,
    errors: {
      port: 0,
      tls: { cert: cloud.cert, key: cloud.key },
      publicKey: cloud.secrets.sentryPublicKey,
      project: cloud.secrets.sentryProject,
    },
    log: () => {},
  });

beforeAll(async () => {
  cloud = await tempCloud();
  web = await start();
});
afterAll(() => web?.close());

/** The browser's fetch, as far as the SDK uses it, over https trusting the local certificate. */
const trustingFetch = ((url: string, init: RequestInit = {}) =>
  new Promise<Response>((resolve, reject) => {
    const req = https.request(
      url,
      {
        method: init.method ?? "GET",
        ca: cloud.cert,
        headers: { "content-type": "text/plain;charset=UTF-8", origin: "app://localhost", ...(init.headers as object) },
      },
      (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () =>
          resolve(new Response(Buffer.concat(chunks), { status: res.statusCode, headers: res.headers as Record<string, string> })),
        );
      },
    );
    req.on("error", reject);
    req.end(init.body as string | Uint8Array | undefined);
  })) as typeof fetch;

const envelopes = async (type?: string) =>
  (await getJson<{ envelopes: StoredEnvelope[] }>(`${web.errorsUrl}/__test/envelopes${type ? `?type=${type}` : ""}`, cloud.cert))
    .envelopes;
const events = async (event?: string) =>
  (await (await fetch(`${web.url}/dada/__test/events${event ? `?event=${encodeURIComponent(event)}` : ""}`)).json()).events as StoredEvent[];

const envelopeUrl = (project?: string, key?: string | null) =>
  envelopeUrlFor(project ?? cloud.secrets.sentryProject, key === undefined ? cloud.secrets.sentryPublicKey : key);
const envelopeUrlFor = (project: string, key: string | null) =>
  `${web.errorsUrl}/api/${project}/envelope/?sentry_version=7${key === null ? "" : `&sentry_key=${key}`}`;

describe("error-monitoring ingestion", () => {
  it("takes the envelopes the browser SDK sends for an exception and a log entry, and lists them", async () => {
    expect(web.dsn).toBe(
      `https://${cloud.secrets.sentryPublicKey}@localhost:${web.errorsPort}/${cloud.secrets.sentryProject}`,
    );
    const answers: Response[] = [];
    const client = new BrowserClient({
      dsn: web.dsn,
      environment: "dev",
      release: "@quendelworth/frontend-native-2@0.4.78",
      enableLogs: true,
      integrations: [],
      stackParser: defaultStackParser,
      transport: (options) =>
        makeFetchTransport(options, (async (url: string, init: RequestInit) => {
          const res = await trustingFetch(url, init);
          answers.push(res.clone());
          return res;
        }) as typeof fetch),
    });
    setCurrentClient(client);
    client.init();
    captureException(new Error("y"), { extra: { message: "x", package: "@quendelworth/frontend-native-2@0.4.78" } });
    logger.info("hello from the logger", { env: "client" });
    expect(await flush(5000)).toBe(true);
    await client.close();

    expect(answers.map((r) => r.status)).toEqual([200, 200]);
    expect(answers[0]!.headers.get("access-control-allow-origin")).toBe("app://localhost");

    const [withEvent] = await envelopes("event");
    const event = withEvent!.items.find((i) => i.type === "event")!.json as any;
    expect(event.exception.values[0]).toMatchObject({ type: "Error", value: "y" });
    expect(event.extra).toEqual({ message: "x", package: "@quendelworth/frontend-native-2@0.4.78" });
    expect(event.environment).toBe("dev");
    expect(withEvent!.header.event_id).toBe(event.event_id);

    const [withLog] = await envelopes("log");
    const log = (withLog!.items[0]!.json as any).items[0];
    expect(log).toMatchObject({ level: "info", body: "hello from the logger", attributes: { env: { value: "client" } } });
  });

  it.each([
    ["no key", undefined, null, {}, 401],
    ["another key", undefined, "0".repeat(32), {}, 401],
    ["another project", "1", undefined, {}, 404],
    ["a wrong key in the auth header", undefined, null, { "x-sentry-auth": "Sentry sentry_version=7, sentry_key=k" }, 401],
  ] as const)("refuses an envelope with %s", async (_label, project, key, headers, status) => {
    const before = (await envelopes()).length;
    const res = await trustingFetch(envelopeUrl(project, key), {
      method: "POST",
      headers,
      body: '{"event_id":"a"}\n{"type":"event"}\n{}',
    });
    expect(res.status).toBe(status);
    expect((await res.json()).detail).toEqual(expect.any(String));
    expect((await envelopes()).length).toBe(before);
  });

  it("takes the key from the auth header or the envelope's own address, and a gzip body", async () => {
    const body = '{"event_id":"b1"}\n{"type":"event"}\n{"message":"one"}\n';
    const viaHeader = await trustingFetch(envelopeUrl(undefined, null), {
      method: "POST",
      headers: { "x-sentry-auth": `Sentry sentry_version=7, sentry_key=${cloud.secrets.sentryPublicKey}` },
      body,
    });
    const viaDsn = await trustingFetch(envelopeUrl(undefined, null), {
      method: "POST",
      body: `{"event_id":"b2","dsn":"${web.dsn}"}\n{"type":"event"}\n{"message":"two"}`,
    });
    const gzipped = await trustingFetch(envelopeUrl(), {
      method: "POST",
      headers: { "content-encoding": "gzip" },
      body: gzipSync(body.replace("b1", "b3")),
    });
    expect([viaHeader.status, viaDsn.status, gzipped.status]).toEqual([200, 200, 200]);
    expect(await viaHeader.json()).toEqual({ id: "b1" });
    const ids = (await envelopes("event")).map((e) => e.header.event_id);
    expect(ids).toEqual(expect.arrayContaining(["b1", "b2", "b3"]));
  });

  it("parses length-prefixed binary items whose bytes hold newlines", () => {
    const envelope = parseEnvelope(fs.readFileSync(path.join(__dirname, "fixtures-backend", "replay.envelope")));
    expect(envelope.items.map((i) => i.type)).toEqual(["replay_event", "replay_recording", "client_report"]);
    const recording = Buffer.from(envelope.items[1]!.base64!, "base64");
    expect(recording.length).toBe(envelope.items[1]!.header.length);
    expect(recording.subarray(0, 17).toString()).toBe('{"segment_id":0}\n');
    expect(envelope.items[2]!.json).toEqual({ discarded_events: [] });
  });

  it.each([
    ["a body that is no envelope", "hello"],
    ["an item longer than the body", '{}\n{"type":"attachment","length":99}\nabc'],
    ["an item without a type", '{}\n{"length":1}\na'],
  ])("answers 400 to %s", async (_label, body) => {
    const res = await trustingFetch(envelopeUrl(), { method: "POST", body });
    expect(res.status).toBe(400);
    expect((await res.json()).detail).toMatch(/^Not an envelope: /);
  });

  it("answers a preflight from the app and not from an unknown origin", async () => {
    const preflight = (origin: string) =>
      trustingFetch(envelopeUrl(), {
        method: "OPTIONS",
        headers: { origin, "access-control-request-method": "POST", "access-control-request-headers": "content-type" },
      });
    const app = await preflight("app://localhost");
    expect(app.headers.get("access-control-allow-origin")).toBe("app://localhost");
    expect(app.headers.get("access-control-allow-headers")).toContain("content-type");
    expect((await preflight("https://evil.example")).headers.get("access-control-allow-origin")).toBeNull();
  });
});

describe("analytics ingestion under /dada", () => {
  const key = () => cloud.secrets.posthogApiKey;
  const event = (name: string, extra: Record<string, unknown> = {}) => ({
    event: name,
    properties: { token: key(), distinct_id: "person-1", $lib: "web", ...extra },
    timestamp: new Date().toISOString(),
  });
  const post = (pathAndQuery: string, body: BodyInit, contentType: string) =>
    fetch(`${web.url}/dada${pathAndQuery}`, {
      method: "POST",
      headers: { "content-type": contentType, origin: "app://localhost" },
      body,
    });

  it("takes events from the analytics server library", async () => {
    const client = new PostHog(key(), { host: `${web.url}/dada`, flushAt: 1, flushInterval: 0 });
    client.capture({ distinctId: "server-person", event: "server event", properties: { n: 1 } });
    await client.shutdown();
    const [stored] = await events("server event");
    expect(stored).toMatchObject({ distinctId: "server-person", endpoint: "/batch/" });
    expect((stored!.body.properties as Record<string, unknown>).n).toBe(1);
  });

  it.each([
    [
      "gzip by its bytes, as text/plain",
      "/e/?ip=0&_=1&ver=1.455.2",
      () => gzipSync(JSON.stringify({ api_key: key(), batch: [event("gzip a"), event("gzip b")], sent_at: new Date().toISOString() })),
      "text/plain",
      ["gzip a", "gzip b"],
    ],
    [
      "base64 in the form field data",
      "/e/?compression=base64",
      () => `data=${encodeURIComponent(Buffer.from(JSON.stringify(event("base64 form é"))).toString("base64"))}`,
      "application/x-www-form-urlencoded",
      ["base64 form é"],
    ],
    [
      "bare base64 as a beacon sends it",
      "/i/v0/e/?compression=base64",
      () => Buffer.from(JSON.stringify([event("beacon")])).toString("base64"),
      "text/plain",
      ["beacon"],
    ],
    ["plain JSON", "/i/v0/e/", () => JSON.stringify([event("$pageview"), event("$autocapture")]), "application/json", ["$pageview", "$autocapture"]],
    ["a recording", "/s/", () => JSON.stringify([event("$snapshot", { $session_id: "s1" })]), "application/json", ["$snapshot"]],
  ])("takes %s", async (_label, where, body, contentType, names) => {
    const res = await post(where, body(), contentType);
    expect(res.status).toBe(200);
    expect(res.headers.get("access-control-allow-origin")).toBe("app://localhost");
    for (const name of names) expect((await events(name)).map((e) => e.distinctId)).toEqual(["person-1"]);
  });

  it.each([
    ["another project key", () => JSON.stringify({ ...event("foreign"), properties: { token: "phc_other", distinct_id: "p" } }), 401],
    ["no project key", () => JSON.stringify({ event: "foreign", properties: { distinct_id: "p" } }), 401],
    ["a body that is not JSON", () => "{not json", 400],
    ["a gzip marker on broken bytes", () => new Uint8Array([0x1f, 0x8b, 1, 2, 3]), 400],
  ])("refuses %s and stores nothing", async (_label, body, status) => {
    const before = (await events()).length;
    const res = await post("/e/", body(), "text/plain");
    expect(res.status).toBe(status);
    expect((await events()).length).toBe(before);
  });

  it("answers remote config and flags for the project key only", async () => {
    const config = await fetch(`${web.url}/dada/array/${key()}/config`);
    expect(await config.json()).toMatchObject({ token: key(), supportedCompression: ["gzip", "gzip-js"], sessionRecording: false });
    const script = await (await fetch(`${web.url}/dada/array/${key()}/config.js`)).text();
    expect(script).toContain(`window._POSTHOG_REMOTE_CONFIG[${JSON.stringify(key())}]`);
    expect((await fetch(`${web.url}/dada/array/phc_other/config`)).status).toBe(404);

    const flags = await post("/flags/?v=2&config=true", JSON.stringify({ token: key(), distinct_id: "person-1" }), "application/json");
    expect(await flags.json()).toMatchObject({ flags: {}, featureFlags: {}, errorsWhileComputingFlags: false });
    const refused = await post("/flags/?v=2", JSON.stringify({ token: "phc_other", distinct_id: "p" }), "application/json");
    expect(refused.status).toBe(401);
  });

  it("answers the app's preflight with content-type allowed, and not an unknown origin's", async () => {
    const preflight = (origin: string) =>
      fetch(`${web.url}/dada/e/`, {
        method: "OPTIONS",
        headers: { origin, "access-control-request-method": "POST", "access-control-request-headers": "content-type" },
      });
    const app = await preflight("app://localhost");
    expect(app.headers.get("access-control-allow-origin")).toBe("app://localhost");
    expect(app.headers.get("access-control-allow-headers")).toContain("content-type");
    expect((await preflight("https://evil.example")).headers.get("access-control-allow-origin")).toBeNull();
  });

  it("keeps events and envelopes in the data folder across a restart", async () => {
    const counts = [(await events()).length, (await envelopes()).length];
    expect(counts[0]).toBeGreaterThan(0);
    await web.close();
    web = await start();
    expect([(await events()).length, (await envelopes()).length]).toEqual(counts);
    for (const file of ["telemetry.db", "telemetry.db-wal"]) {
      expect(fs.statSync(path.join(cloud.files.dir, "telemetry", file)).mode & 0o777).toBe(0o600);
    }
  });
});

describe("web host pages and update endpoint", () => {
  it.each([
    ["/app/profile", "Account"],
    ["/app/ws/co_zWorkspace1/import", "Import notes"],
    ["/legal/terms-of-service", "Terms of Service"],
    ["/legal/privacy-policy", "Privacy Policy"],
  ])("serves %s as a plain page saying what it is", async (where, title) => {
    const res = await fetch(`${web.url}${where}`);
    expect(res.status).toBe(200);
    expect(res.headers.get("content-type")).toMatch(/^text\/html/);
    expect(await res.text()).toContain(`<h1>${title}</h1>`);
  });

  it("escapes the workspace id on the import page", async () => {
    const html = await (await fetch(`${web.url}/app/ws/${encodeURIComponent("<b>x</b>")}/import`)).text();
    expect(html).toContain("&lt;b&gt;x&lt;/b&gt;");
    expect(html).not.toContain("<b>x</b>");
  });

  it("answers 204 without an update, then the manifest and its package from the updates folder", async () => {
    const updates = path.join(cloud.files.dir, "updates");
    expect((await fetch(`${web.url}/api/update`)).status).toBe(204);

    fs.mkdirSync(updates, { recursive: true });
    const manifest = { version: "0.4.79", url: `${web.url}/api/update/app-0.4.79.tar.gz`, signature: "c2ln" };
    fs.writeFileSync(path.join(updates, "manifest.json"), JSON.stringify(manifest));
    const bytes = Buffer.from([0, 1, 2, 255, 10]);
    fs.writeFileSync(path.join(updates, "app-0.4.79.tar.gz"), bytes);

    const answered = await fetch(`${web.url}/api/update`);
    expect(answered.status).toBe(200);
    expect(await answered.json()).toEqual(manifest);
    const pkg = await fetch(manifest.url);
    expect(Buffer.from(await pkg.arrayBuffer())).toEqual(bytes);

    for (const name of ["missing.tar.gz", "..%2Fsecrets.json", ".hidden"]) {
      expect((await fetch(`${web.url}/api/update/${name}`)).status).toBe(404);
    }

    fs.writeFileSync(path.join(updates, "manifest.json"), "{ broken");
    const broken = await fetch(`${web.url}/api/update`);
    expect(broken.status).toBe(500);
    expect((await broken.json()).error).toMatch(/not valid JSON/);
  });

  it("answers its health checks", async () => {
    expect(await (await fetch(`${web.url}/health`)).json()).toEqual({ status: "ok" });
    expect(await getJson(`${web.errorsUrl}/health`, cloud.cert)).toEqual({ status: "ok" });
  });
});
