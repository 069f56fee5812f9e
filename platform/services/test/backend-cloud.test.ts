import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createTRPCClient, httpBatchStreamLink } from "@trpc/client";
import { afterAll, describe, expect, it } from "vitest";
import type { AppRouter } from "../src/backend/router.ts";
import { workerAccountFile } from "../src/backend/worker-account.ts";
import { startLocalCloud } from "../src/cloud.ts";
import { authCaller } from "./helpers.ts";

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-cloud-backend-"));
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

const readEnv = (file: string) =>
  Object.fromEntries(
    fs
      .readFileSync(path.join(dir, file), "utf8")
      .trim()
      .split("\n")
      .map((line) => [line.slice(0, line.indexOf("=")), line.slice(line.indexOf("=") + 1)]),
  );

describe("local cloud with the backend and the web host", () => {
  it("serves the app's tRPC client with a session token and takes telemetry at the build values' addresses", async () => {
    const printed: string[] = [];
    const cloud = await startLocalCloud({
      dir,
      ports: { sync: 0, auth: 0, backend: 0, web: 0, errors: 0 },
      testOutbox: true,
      print: (line) => printed.push(line),
    });
    const e = cloud.endpoints;
    try {
      const c = authCaller(e.authUrl, cloud.cert);
      const id = (await c.call("POST", "/v1/client/sign_ups", { emailAddress: "cloud@example.com" })).body.response.id;
      await c.call("POST", `/v1/client/sign_ups/${id}/prepare_verification`, { strategy: "email_code" });
      const code = cloud.outbox.at(-1)!.code;
      const done = await c.call("POST", `/v1/client/sign_ups/${id}/attempt_verification`, { strategy: "email_code", code });
      const sessionId = done.body.response.createdSessionId;
      const token = (await c.call("POST", `/v1/client/sessions/${sessionId}/tokens`)).body.jwt as string;

      const trpc = createTRPCClient<AppRouter>({
        links: [httpBatchStreamLink({ url: `${e.backendUrl}/trpc`, headers: () => ({ authorization: `Bearer ${token}` }) })],
      });
      await expect(trpc.acceptInvite.mutate({ workspaceId: "co_zSomething" })).rejects.toMatchObject({
        data: { code: "NOT_FOUND" },
      });

      const app = readEnv("app.env");
      const dsn = new URL(app.QW_SENTRY_DSN!);
      expect(dsn.origin).toBe(e.errorsUrl);
      const key = app.QW_POSTHOG_API_KEY!;
      const sent = await fetch(`${e.webUrl}/dada/e/`, {
        method: "POST",
        headers: { "content-type": "application/json", origin: "app://localhost" },
        body: JSON.stringify({ event: "cloud event", properties: { token: key, distinct_id: "p" } }),
      });
      expect(sent.status).toBe(200);
      const listed = await (await fetch(`${e.webUrl}/dada/__test/events?event=cloud%20event`)).json();
      expect(listed.events).toHaveLength(1);

      const secret = JSON.parse(fs.readFileSync(workerAccountFile(dir), "utf8")).accountSecret as string;
      expect(printed.join("\n")).not.toContain(secret);
    } finally {
      await cloud.stop();
    }
    await expect(fetch(`${e.backendUrl}/health`)).rejects.toThrow();
    await expect(fetch(`${e.webUrl}/health`)).rejects.toThrow();
  });
});
