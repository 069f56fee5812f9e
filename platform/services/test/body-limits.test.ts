import { type ChildProcess, spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import http from "node:http";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync, gzipSync } from "node:zlib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

// Every service of a running local cloud (its own process, so its memory can be read) is sent
// bodies far over its limit: declared, streamed without a length, and packed small.

const servicesDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-cloud-limits-"));
let child: ChildProcess;
let output = "";
let ca = "";
const urls: Record<"sync" | "auth" | "backend" | "web" | "errors" | "updates", string> = { sync: "", auth: "", backend: "", web: "", errors: "", updates: "" };
let project = "";

const MB = 1024 * 1024;

/** Peak resident memory of the cloud's process so far, in bytes. */
const peakMemory = () => Number(/VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${child.pid}/status`, "utf8"))![1]) * 1024;

beforeAll(async () => {
  child = spawn(process.execPath, ["--import", "tsx", "src/cli.ts"], {
    cwd: servicesDir,
    env: { ...process.env, QW_CLOUD_DIR: dir, QW_SYNC_PORT: "0", QW_AUTH_PORT: "0", QW_BACKEND_PORT: "0", QW_WEB_PORT: "0", QW_ERRORS_PORT: "0", QW_UPDATES_PORT: "0" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  child.stdout!.on("data", (chunk) => (output += chunk));
  child.stderr!.on("data", (chunk) => (output += chunk));
  const started = await new Promise<boolean>((resolve) => {
    const check = () => (/Press Ctrl-C to stop\./.test(output) ? resolve(true) : child.exitCode !== null ? resolve(false) : setTimeout(check, 50));
    check();
  });
  if (!started) throw new Error(`the local cloud did not start:\n${output}`);
  const find = (pattern: RegExp) => pattern.exec(output)![1]!;
  urls.sync = find(/health: (https:\/\/localhost:\d+)\/health\)/);
  urls.auth = find(/authentication service\s+(\S+)/);
  urls.backend = find(/backend service\s+(\S+)/);
  urls.web = find(/web host\s+(\S+)/);
  urls.errors = find(/error monitoring\s+(\S+)/);
  urls.updates = new URL(find(/updates: (\S+)\)/)).origin;
  ca = fs.readFileSync(path.join(dir, "tls", "cert.pem"), "utf8");
  const dsn = /QW_SENTRY_DSN=(\S+)/.exec(fs.readFileSync(path.join(dir, "app.env"), "utf8"))![1]!;
  project = new URL(dsn).pathname.slice(1);
}, 90_000);

afterAll(async () => {
  if (child && child.exitCode === null) {
    child.kill("SIGTERM");
    await once(child, "exit");
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

type Answer = { status: number; body: any };

/**
 * Sends `total` bytes (zeros) as a body, in 64 KiB pieces, stopping as soon as the service answers;
 * `declared` sends the length up front, otherwise the body is chunked.
 */
function sendLarge(url: string, opts: { method?: string; headers?: Record<string, string>; total: number; declared: boolean }) {
  return new Promise<Answer>((resolve, reject) => {
    const target = new URL(url);
    const send = target.protocol === "https:" ? https.request : http.request;
    let answered = false;
    const req = send(
      target,
      {
        method: opts.method ?? "POST",
        ca,
        headers: { "content-type": "application/json", ...(opts.declared ? { "content-length": String(opts.total) } : {}), ...opts.headers },
      },
      (res) => {
        answered = true;
        let data = "";
        res.setEncoding("utf8");
        res.on("data", (c) => (data += c));
        res.on("end", () => resolve({ status: res.statusCode ?? 0, body: data ? JSON.parse(data) : null }));
        res.on("error", reject);
      },
    );
    req.on("error", (error) => {
      if (!answered) reject(error);
    });
    const piece = Buffer.alloc(64 * 1024, 0x20);
    let sent = 0;
    const more = () => {
      while (!answered && sent < opts.total) {
        sent += piece.length;
        if (!req.write(piece)) return void req.once("drain", more);
      }
      if (!answered) req.end();
    };
    if (opts.method === "GET") req.end();
    else more();
  });
}

/** A small body that unpacks to `size` bytes. */
function packed(url: string, bytes: Buffer, headers: Record<string, string>) {
  return new Promise<Answer>((resolve, reject) => {
    const target = new URL(url);
    const send = target.protocol === "https:" ? https.request : http.request;
    const req = send(target, { method: "POST", ca, headers: { "content-length": String(bytes.length), ...headers } }, (res) => {
      let data = "";
      res.setEncoding("utf8");
      res.on("data", (c) => (data += c));
      res.on("end", () => resolve({ status: res.statusCode ?? 0, body: data ? JSON.parse(data) : null }));
    });
    req.on("error", reject);
    req.end(bytes);
  });
}

function getJson(url: string) {
  return new Promise<unknown>((resolve, reject) => {
    (url.startsWith("https:") ? https : http)
      .get(url, { ca }, (res) => {
        let data = "";
        res.setEncoding("utf8");
        res.on("data", (c) => (data += c));
        res.on("end", () => resolve(JSON.parse(data)));
      })
      .on("error", reject);
  });
}

// the shape of each service's refusal
const authRefusal = { errors: [expect.objectContaining({ code: "request_body_too_large", message: expect.stringMatching(/limit/) })] };
const backendRefusal = { data: null, error: { message: expect.stringMatching(/too large/) } };
const webRefusal = { detail: expect.stringMatching(/too large/) };

describe("every service refuses an oversized body without reading it", () => {
  const big = 100 * MB;
  const cases: [string, () => string, { method?: string; headers?: Record<string, string> }, unknown][] = [
    ["the sign-up route", () => `${urls.auth}/v1/client/sign_ups`, {}, authRefusal],
    ["an admin route, before its key is checked", () => `${urls.auth}/v1/admin/users/user_x/metadata`, { method: "PATCH" }, authRefusal],
    ["a route that reads no body", () => `${urls.auth}/v1/health`, {}, authRefusal],
    ["a tRPC call", () => `${urls.backend}/trpc/inviteToWorkspace`, {}, backendRefusal],
    ["the chat run", () => `${urls.backend}/rpc/runChat`, {}, backendRefusal],
    ["analytics events", () => `${urls.web}/dada/e/`, {}, { ...webRefusal }],
    ["a web host page", () => `${urls.web}/app/profile`, {}, webRefusal],
    ["the update endpoint", () => `${urls.updates}/api/update`, {}, webRefusal],
    ["an error envelope", () => `${urls.errors}/api/${project}/envelope/`, {}, webRefusal],
  ];

  it.each(cases.flatMap(([name, url, opts, refusal]) => [
    [`${name} (length declared)`, url, { ...opts, declared: true }, refusal],
    [`${name} (streamed without a length)`, url, { ...opts, declared: false }, refusal],
  ]))("%s: 413", async (_name, url, opts, refusal) => {
    const before = peakMemory();
    const answer = await sendLarge(url(), { ...opts, total: big });
    expect(answer).toEqual({ status: 413, body: refusal });
    expect(peakMemory() - before).toBeLessThan(48 * MB);
  });

  it("the sync server's health route, a body declared: 413", async () => {
    // its plain routes read no body at all
    const before = peakMemory();
    const answer = await sendLarge(`${urls.sync}/health`, { total: big, declared: true });
    expect(answer).toEqual({ status: 413, body: { error: expect.stringMatching(/too large/) } });
    expect(peakMemory() - before).toBeLessThan(48 * MB);
  });

  it.each([
    ["the sign-in client", () => `${urls.auth}/v1/client`],
    ["the web content endpoint", () => `${urls.backend}/rpc/webContent?url=https%3A%2F%2Fexample.com%2F`],
  ])("a GET that declares a large body to %s: 413", async (_name, url) => {
    const answer = await sendLarge(url(), { method: "GET", total: big, declared: true });
    expect(answer.status).toBe(413);
  });
});

describe("a body under the limit sent in chunks", () => {
  it.each([
    ["the sign-up route", () => `${urls.auth}/v1/client/sign_ups`, { emailAddress: "chunked@example.com" }, 200],
    ["the chat run", () => `${urls.backend}/rpc/runChat`, { chatId: "c" }, 401],
    ["an error envelope", () => `${urls.errors}/api/${project}/envelope/`, "not an envelope", 400],
  ])("%s is read whole", async (_name, url, body, status) => {
    const text = typeof body === "string" ? body : JSON.stringify(body);
    const answer = await new Promise<Answer>((resolve, reject) => {
      const target = new URL(url());
      const send = target.protocol === "https:" ? https.request : http.request;
      const req = send(target, { method: "POST", ca, headers: { "content-type": "application/json" } }, (res) => {
        let data = "";
        res.on("data", (c) => (data += c));
        res.on("end", () => resolve({ status: res.statusCode ?? 0, body: JSON.parse(data) }));
      });
      req.on("error", reject);
      // two pieces, no length: chunked
      req.write(text.slice(0, 5));
      req.end(text.slice(5));
    });
    expect(answer.status).toBe(status);
  });
});

describe("packed bodies never unpack past the limit", () => {
  const bomb = Buffer.alloc(200 * MB, 0x20);
  const gzipped = gzipSync(bomb);
  const deflated = deflateSync(bomb);
  it.each([
    ["analytics, gzip by its magic bytes", () => `${urls.web}/dada/e/`, gzipped, {}],
    ["analytics, compression=gzip-js", () => `${urls.web}/dada/e/?compression=gzip-js`, gzipped, {}],
    ["an error envelope, gzip", () => `${urls.errors}/api/${project}/envelope/`, gzipped, { "content-encoding": "gzip" }],
    ["an error envelope, deflate", () => `${urls.errors}/api/${project}/envelope/`, deflated, { "content-encoding": "deflate" }],
  ])("%s: 413", async (_name, url, bytes, headers) => {
    expect(bytes.length).toBeLessThan(1 * MB);
    const before = peakMemory();
    const answer = await packed(url(), bytes, headers);
    expect(answer.status).toBe(413);
    expect(answer.body).toMatchObject({ detail: expect.stringMatching(/unpacks to more than/) });
    expect(peakMemory() - before).toBeLessThan(48 * MB);
  });

  it("nothing of them was stored", async () => {
    expect(await getJson(`${urls.web}/dada/__test/events`)).toEqual({ events: [] });
    expect(await getJson(`${urls.errors}/__test/envelopes`)).toEqual({ envelopes: [] });
  });
});
