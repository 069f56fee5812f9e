// One seeded run of the convergence test: three members edit one workspace through the action layer,
// dropping off the network at random, while the sync server (a process of its own) is killed and
// started again; then every replica is read below the schema and checked.
import { type ChildProcess, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { LocalNode } from "cojson";
import { NapiCrypto } from "cojson/crypto/NapiCrypto";
import { WebSocketPeerWithReconnection } from "cojson-transport-ws";
import { QuendelAccount, QuendelWorkspace } from "@quendelworth/jazz-schema";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";
import { actionsWorkspaceResolve, workspaceActions } from "@quendelworth/shared-model";
import { Account, Group, type co } from "jazz-tools";
import WebSocket from "ws";
import { openSyncPeer } from "../src/backend/worker-account.ts";
import { ensureCloudDir } from "../src/init.ts";
import { randomAction } from "./convergence-actions.ts";
import { brokenRelations, missingTransactions, readReplica, type Replica } from "./convergence-replica.ts";

const servicesDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

/** A small seeded generator (mulberry32), so a run can be repeated from its seed. */
export function random(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n: number) => Math.floor(next() * n);
  return { next, below, pick: <T>(items: readonly T[]) => items[below(items.length)] as T | undefined };
}
export type Random = ReturnType<typeof random>;

/** The sync server in a process of its own, on a port kept across restarts. */
async function syncServerProcess(dir: string) {
  let child: ChildProcess | undefined;
  let port = 0;
  const start = async () => {
    const started = spawn(process.execPath, ["--import", "tsx", "test/convergence-server.ts", dir, String(port)], {
      cwd: servicesDir,
      stdio: ["ignore", "pipe", "pipe"],
    });
    child = started;
    let output = "";
    started.stderr!.on("data", (chunk) => (output += chunk));
    port = await new Promise<number>((resolve, reject) => {
      started.stdout!.on("data", (chunk) => {
        output += chunk;
        const listening = /listening (\d+)/.exec(output);
        if (listening) resolve(Number(listening[1]));
      });
      started.once("exit", (code) => reject(new Error(`the sync server ended (${code}):\n${output}`)));
    });
  };
  const stop = async (signal: NodeJS.Signals) => {
    const running = child;
    child = undefined;
    if (!running || running.exitCode !== null) return;
    const ended = new Promise((resolve) => running.once("exit", resolve));
    running.kill(signal);
    await ended;
  };
  await start();
  return { port: () => port, start, kill: () => stop("SIGKILL"), stop: () => stop("SIGTERM") };
}

/**
 * The members' sockets. The transport lets go of a socket's error listener when it gives up a
 * connection still being made (a member going offline while it reconnects); when the server then
 * resets that connection, ws would throw the error for want of a listener. The transport learns of
 * every failed connection from its "close".
 */
const memberSocket = (ca: string) =>
  class extends WebSocket {
    constructor(url: string | URL) {
      super(url, { ca });
      this.on("error", () => {});
    }
  };

export type Member = {
  name: string;
  account: Account;
  network: WebSocketPeerWithReconnection;
  online: boolean;
};

async function newMember(name: string, syncUrl: string, ca: string): Promise<Member> {
  const AccountClass = QuendelAccount.getCoValueClass() as unknown as typeof Account;
  const account = await AccountClass.create({ creationProps: { name }, crypto: await NapiCrypto.create(), peers: [] });
  const node = account.$jazz.localNode;
  const network = new WebSocketPeerWithReconnection({
    peer: syncUrl,
    reconnectionTimeout: 100,
    addPeer: (peer) => node.syncManager.addPeer(peer),
    removePeer: () => {},
    WebSocketConstructor: memberSocket(ca) as never,
  });
  network.enable();
  return { name, account, network, online: true };
}

export type RunOptions = {
  seed: number;
  actions: number;
};
export type RunResult = { seed: number; failures: Record<string, string[]>; actionLog: string[] };

/** How long the run waits for one action before it goes on with the next. */
const ACTION_WAIT_MS = 1_000;

/** What the steps of a run share. */
export type Run = {
  rng: Random;
  members: Member[];
  workspaceId: string;
  workspaceOf(member: Member): Promise<co.loaded<typeof QuendelWorkspace, typeof actionsWorkspaceResolve>>;
  /** Waits until the server has all the member holds, and keeps what it holds then as acknowledged. */
  acknowledge(member: Member, step: number): Promise<void>;
  say(line: string): void;
};

/** One seeded run; the failures of each check, empty when everything holds. */
export async function convergenceRun({ seed, actions: total }: RunOptions): Promise<RunResult> {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `qw-convergence-${seed}-`));
  const cloud = await ensureCloudDir(dir);
  const server = await syncServerProcess(dir);
  const syncUrl = () => `wss://localhost:${server.port()}/?key=${encodeURIComponent(cloud.secrets.syncApiKey)}`;
  const devices: Member[] = []; // every node of the run, ended at its end
  const actionLog: string[] = [];
  const say = (line: string) => {
    actionLog.push(line);
    if (process.env.QW_CONVERGENCE_TRACE) process.stderr.write(`TRACE ${new Date().toISOString()} ${line}\n`);
  };
  try {
    const device = async (name: string) => {
      const member = await newMember(name, syncUrl(), cloud.cert);
      devices.push(member);
      return member;
    };
    const members = [await device("A"), await device("B"), await device("C")];
    const reader = await device("fresh");
    const leaving = await device("D");
    const workspaceId = await sharedWorkspace(members, leaving, reader);
    say("set up");
    // the fresh member reads only at the end, on a node of its own
    const freshAccount = { accountID: reader.account.$jazz.id, accountSecret: reader.account.$jazz.localNode.agentSecret };
    reader.network.disable();
    await reader.account.$jazz.localNode.gracefulShutdown();

    const acknowledged: Acknowledged[] = [];
    const run: Run = {
      rng: random(seed),
      members,
      workspaceId,
      say,
      workspaceOf: async (member) => {
        const workspace = await QuendelWorkspace.load(workspaceId, { loadAs: member.account, resolve: actionsWorkspaceResolve });
        if (!workspace.$isLoaded) throw new Error("the workspace is not loaded");
        return workspace;
      },
      // Only a connected member's wait ends in the server's answer; without a connection it ends at once.
      acknowledge: async (member, step) => {
        if (!member.online || member.network.closed) throw new Error("not connected");
        await member.account.$jazz.waitForAllCoValuesSync({ timeout: 5_000 });
        acknowledged.push({ member: member.name, step, replica: await readReplica(member.account.$jazz.localNode, workspaceId, { load: false }) });
      },
    };

    const pending: Promise<void>[] = [];
    const killAt = Math.floor(total / 3) + run.rng.below(Math.max(1, Math.floor(total / 3)));
    for (let step = 0; step < total; step++) {
      if (step === killAt) await leaveAndKill(run, leaving, server, step);
      else pending.push(...(await actInTime(run, step)));
    }
    await quietPeriod(run, pending);

    const failures: Record<string, string[]> = {};
    const fail = (check: string, found: string[]) => {
      if (found.length > 0) failures[check] = found;
    };
    const replicas = await equalReplicas(run);
    fail("replicas equal", replicas.unequal);
    const fresh = await LocalNode.withLoadedAccount({
      ...(freshAccount as { accountID: never; accountSecret: never }),
      sessionID: undefined,
      peers: [await openSyncPeer(syncUrl(), cloud.cert)],
      crypto: await NapiCrypto.create(),
    });
    try {
      const held = await readReplica(fresh, workspaceId, { load: true });
      fail("every acknowledged write stored", await lostWrites(fresh, held, acknowledged));
      replicas.all.push(held);
    } finally {
      await fresh.gracefulShutdown();
    }
    const broken = relationFailures(replicas.all, [...members.map((m) => m.name), "fresh"], workspaceId);
    fail("both sides of every relation", broken.oneSided);
    fail("no live record links a deleted one", broken.linkingDeleted);
    fail("no list of the workspace names a deleted record", broken.listingDeleted);
    return { seed, failures, actionLog };
  } finally {
    for (const member of devices) {
      member.network.disable();
      await member.account.$jazz.localNode.gracefulShutdown().catch(() => {});
    }
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

type Acknowledged = { member: string; step: number; replica: Replica };

/** A's workspace, which the other members and the leaving device write and the fresh member reads. */
async function sharedWorkspace([a, ...others]: Member[], leaving: Member, reader: Member) {
  const group = Group.create({ owner: a!.account });
  for (const other of [...others, leaving, reader]) {
    await other.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    const loaded = await Account.load(other.account.$jazz.id, { loadAs: a!.account });
    if (!loaded.$isLoaded) throw new Error(`member ${other.name} did not load`);
    group.addMember(loaded, other === reader ? "reader" : "writer");
  }
  const workspaceId = newTestWorkspace(group, { name: "Converging" }).$jazz.id;
  await a!.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
  return workspaceId;
}

/**
 * One random action of a random member. One that waits for records the member does not hold (offline)
 * goes on in the background, as in the app, and ends once the member is back online: it is returned.
 */
async function actInTime(run: Run, step: number): Promise<Promise<void>[]> {
  const member = run.rng.pick(run.members)!;
  const action = randomAction(run, member, step).then(
    (line) => run.say(`${step}: ${member.name} ${line}`),
    (error: unknown) => run.say(`${step}: ${member.name} failed: ${(error as Error).message}`),
  );
  const done = await Promise.race([action.then(() => true), new Promise((r) => setTimeout(r, ACTION_WAIT_MS, false))]);
  if (done) return [];
  run.say(`${step}: ${member.name} waits for records it does not hold; goes on in the background`);
  return [action];
}

/** A device writes, is told the server has it, and is gone; then the server is killed and started again. */
async function leaveAndKill(run: Run, leaving: Member, server: Awaited<ReturnType<typeof syncServerProcess>>, step: number) {
  const actions = workspaceActions({ clerkUserId: "user_D", workspace: await run.workspaceOf(leaving), loadAs: leaving.account });
  const note = actions.newNote({ text: "<p>written just before the kill</p>" });
  const tagId = actions.createNewTag({ name: run.rng.pick(["alpha", "beta", "gamma"])! });
  await actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
  const acked = await run.acknowledge(leaving, step).then(
    () => "acknowledged",
    (error: unknown) => `not acknowledged (${(error as Error).message})`,
  );
  leaving.network.disable();
  await leaving.account.$jazz.localNode.gracefulShutdown();
  await server.kill();
  run.say(`${step}: D newNote ${note.$jazz.id} with tag ${tagId}, ${acked}, and leaves; sync server SIGKILLed`);
  await server.start();
  run.say(`${step}: sync server started again`);
}

/** Everyone back online and sent everything; then each member settles the relations, as every writer that looks does. */
async function quietPeriod(run: Run, pending: Promise<void>[]) {
  run.say("quiet period");
  for (const member of run.members) {
    member.network.enable();
    member.online = true;
  }
  await Promise.race([Promise.all(pending), new Promise((r) => setTimeout(r, 20_000))]);
  const sent = () =>
    Promise.all(run.members.map((member) => member.account.$jazz.waitForAllCoValuesSync({ timeout: 20_000 }).catch(() => {})));
  await sent();
  await Promise.all(
    run.members.map(async (member) => {
      const actions = workspaceActions({ clerkUserId: `user_${member.name}`, workspace: await run.workspaceOf(member), loadAs: member.account });
      await actions.repairRelations().catch((error: unknown) => run.say(`${member.name} could not settle the relations: ${(error as Error).message}`));
    }),
  );
  await sent();
}

/** The members' replicas, read until they are equal or 15 s have gone by, and where they still differ. */
async function equalReplicas(run: Run) {
  const deadline = Date.now() + 15_000;
  for (;;) {
    const all = await Promise.all(run.members.map((m) => readReplica(m.account.$jazz.localNode, run.workspaceId, { load: true })));
    const unequal = differences(run.members.map((m) => m.name), all);
    if (unequal.length === 0 || Date.now() > deadline) return { all, unequal };
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

/** The acknowledged transactions the fresh member's node does not hold. */
async function lostWrites(fresh: LocalNode, held: Replica, acknowledged: Acknowledged[]) {
  const lost = new Set<string>();
  if (acknowledged.length === 0) lost.add("the run had no acknowledged write to check");
  for (const ack of acknowledged) {
    for (const [id, { known }] of ack.replica) {
      const have =
        held.get(id)?.known ?? (await fresh.load(id as never).then((c) => (c === "unavailable" ? undefined : c.core.knownState().sessions)));
      for (const gap of missingTransactions(known, have)) lost.add(`acknowledged to ${ack.member} at step ${ack.step}: ${id} ${gap}`);
    }
  }
  return [...lost];
}

/** The broken relations of every replica, each line named by whose replica it is. */
function relationFailures(replicas: Replica[], names: string[], workspaceId: string) {
  const found = replicas.map((replica) => brokenRelations(replica, workspaceId));
  const lines = (pick: (b: ReturnType<typeof brokenRelations>) => string[]) =>
    found.flatMap((b, i) => pick(b).map((line) => `${names[i]}: ${line}`));
  return { oneSided: lines((b) => b.oneSided), linkingDeleted: lines((b) => b.linkingDeleted), listingDeleted: lines((b) => b.listingDeleted) };
}

/** Where the replicas differ from the first one: records one lacks, and records with other transactions. */
function differences(names: string[], replicas: Replica[]): string[] {
  const [first, ...others] = replicas;
  if (!first) return [];
  return others.flatMap((other, i) => {
    const ids = new Set([...first.keys(), ...other.keys()]);
    return [...ids].flatMap((id) => {
      const mine = first.get(id);
      const theirs = other.get(id);
      if (!mine || !theirs) return [`${id} only at ${mine ? names[0] : names[i + 1]}`];
      return JSON.stringify(sorted(mine.known)) === JSON.stringify(sorted(theirs.known))
        ? []
        : [`${id}: ${names[0]} ${JSON.stringify(sorted(mine.known))}, ${names[i + 1]} ${JSON.stringify(sorted(theirs.known))}`];
    });
  });
}

const sorted = (known: Record<string, number>) => Object.fromEntries(Object.entries(known).sort(([x], [y]) => x.localeCompare(y)));
