import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { startLocalCloud } from "../src/cloud.ts";

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-cloud-"));
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

const readEnv = () =>
  Object.fromEntries(
    fs
      .readFileSync(path.join(dir, "app.env"), "utf8")
      .trim()
      .split("\n")
      .map((line) => [line.slice(0, line.indexOf("=")), line.slice(line.indexOf("=") + 1)]),
  );

describe("local cloud", () => {
  it("writes the dev build values for the ports it listens on and keeps its secrets across starts", async () => {
    const printed: string[] = [];
    const cloud = await startLocalCloud({ dir, ports: { sync: 0, auth: 0, backend: 0, web: 0, errors: 0 }, print: (l) => printed.push(l) });
    const env = readEnv();
    await cloud.stop();

    expect(Object.keys(env)).toEqual([
      "QW_ENVIRONMENT",
      "QW_CLERK_PUBLISHABLE_KEY",
      "QW_POSTHOG_API_KEY",
      "QW_SENTRY_DSN",
      "QW_JAZZ_HOST",
      "QW_VORNAK_URL",
      "QW_WEB_HOST",
      "QW_UPDATER_ENDPOINT",
    ]);
    expect(env.QW_ENVIRONMENT).toBe("dev");
    expect([env.QW_VORNAK_URL, env.QW_WEB_HOST, env.QW_UPDATER_ENDPOINT]).toEqual([
      `http://localhost:${cloud.ports.backend}`,
      `http://localhost:${cloud.ports.web}`,
      `https://localhost:${cloud.ports.updates}/api/update`,
    ]);
    expect(env.QW_POSTHOG_API_KEY).toMatch(/^phc_[A-Za-z0-9]{43}$/);
    expect(env.QW_SENTRY_DSN).toMatch(new RegExp(`^https://[0-9a-f]{32}@localhost:${cloud.ports.errors}/\\d+$`));
    const jazz = new URL(env.QW_JAZZ_HOST!);
    expect(jazz.origin).toBe(`wss://localhost:${cloud.ports.sync}`);
    expect(jazz.searchParams.get("key")).toMatch(/^[^@]+@[^@]+\.[a-z]+$/);
    expect(jazz.searchParams.get("key")).toHaveLength(20);
    const pk = env.QW_CLERK_PUBLISHABLE_KEY!;
    expect(pk.startsWith("pk_test_")).toBe(true);
    expect(Buffer.from(pk.slice(8), "base64").toString()).toBe(`localhost:${cloud.ports.auth}$`);

    for (const mode of ["app.env", "secrets.json", "tls/key.pem"].map((f) => fs.statSync(path.join(dir, f)).mode & 0o777)) {
      expect(mode).toBe(0o600);
    }
    const secrets = fs.readFileSync(path.join(dir, "secrets.json"), "utf8");
    const logged = printed.join("\n");
    for (const value of Object.values(JSON.parse(secrets) as Record<string, unknown>)) {
      if (typeof value === "string") expect(logged).not.toContain(value);
    }

    const again = await startLocalCloud({ dir, ports: { sync: 0, auth: 0, backend: 0, web: 0, errors: 0 }, print: () => {} });
    await again.stop();
    expect(fs.readFileSync(path.join(dir, "secrets.json"), "utf8")).toBe(secrets);
    expect(again.certSpki).toBe(cloud.certSpki);
  });
});
