import { type ChildProcess, spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { LocalNode, type RawCoPlainText } from "cojson";
import { NapiCrypto } from "cojson/crypto/NapiCrypto";
import { createWebSocketPeer } from "cojson-transport-ws";
import WebSocket from "ws";
import { afterAll, describe, expect, it } from "vitest";

const servicesDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-cloud-cli-"));
const children: ChildProcess[] = [];
afterAll(() => {
  for (const child of children) if (child.exitCode === null) child.kill("SIGKILL");
  fs.rmSync(dir, { recursive: true, force: true });
});

function run(args: string[]) {
  const child = spawn(process.execPath, ["--import", "tsx", "src/cli.ts", ...args], {
    cwd: servicesDir,
    env: { ...process.env, QW_CLOUD_DIR: dir, QW_SYNC_PORT: "0", QW_AUTH_PORT: "0", QW_BACKEND_PORT: "0", QW_WEB_PORT: "0", QW_ERRORS_PORT: "0", QW_UPDATES_PORT: "0" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  children.push(child);
  let output = "";
  child.stdout!.on("data", (chunk) => (output += chunk));
  child.stderr!.on("data", (chunk) => (output += chunk));
  const waitFor = async (pattern: RegExp) => {
    const deadline = Date.now() + 60_000;
    while (!pattern.test(output)) {
      if (Date.now() > deadline || child.exitCode !== null) throw new Error(`no ${pattern} in:\n${output}`);
      await new Promise((r) => setTimeout(r, 50));
    }
    return pattern.exec(output)!;
  };
  return { child, waitFor, output: () => output };
}

async function client(port: number) {
  const secrets = JSON.parse(fs.readFileSync(path.join(dir, "secrets.json"), "utf8")) as { syncApiKey: string };
  const ws = new WebSocket(`wss://localhost:${port}/?key=${encodeURIComponent(secrets.syncApiKey)}`, {
    ca: fs.readFileSync(path.join(dir, "tls", "cert.pem"), "utf8"),
  });
  await once(ws, "open");
  const peer = createWebSocketPeer({
    id: "upstream",
    role: "server",
    websocket: ws as unknown as Parameters<typeof createWebSocketPeer>[0]["websocket"],
  });
  const { node } = await LocalNode.withNewlyCreatedAccount({ creationProps: { name: "cli" }, peers: [peer], crypto: await NapiCrypto.create() });
  return node;
}

describe("cloud command", () => {
  it("init makes the data folder and the build values, then exits", async () => {
    const init = run(["init"]);
    const [code] = await once(init.child, "exit");
    expect(code).toBe(0);
    for (const file of ["app.env", "backend.env", "secrets.json", "tls/cert.pem", "tls/key.pem"]) {
      expect(fs.existsSync(path.join(dir, file))).toBe(true);
    }
    expect(init.output()).not.toContain(fs.readFileSync(path.join(dir, "secrets.json"), "utf8").slice(0, 40));
  });

  it("stops on SIGTERM without losing what a client had synced", async () => {
    const first = run([]);
    const port = Number((await first.waitFor(/sync server\s+wss:\/\/localhost:(\d+)\//))[1]);
    await first.waitFor(/Press Ctrl-C to stop\./);
    const node = await client(port);
    const group = node.createGroup();
    group.addMember("everyone", "reader");
    const text = group.createPlainText("kept across a restart");
    await node.syncManager.waitForAllCoValuesSync(10_000);

    first.child.kill("SIGTERM");
    const [code] = await once(first.child, "exit");
    expect(code).toBe(0);
    expect(first.output()).toContain("local cloud stopped");
    await node.gracefulShutdown();

    const second = run([]);
    const port2 = Number((await second.waitFor(/sync server\s+wss:\/\/localhost:(\d+)\//))[1]);
    const reader = await client(port2);
    const loaded = (await reader.load(text.id)) as RawCoPlainText | "unavailable";
    expect(loaded === "unavailable" ? loaded : loaded.toString()).toBe("kept across a restart");
    await reader.gracefulShutdown();
    second.child.kill("SIGINT");
    expect((await once(second.child, "exit"))[0]).toBe(0);
  }, 120_000);
});
