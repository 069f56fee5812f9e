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
import { Entry, QuendelAccount, QuendelWorkspace, Quest } from "@quendelworth/jazz-schema";
import { newTestWorkspace } from "@quendelworth/jazz-schema/testing";
import { actionsWorkspaceResolve, workspaceActions } from "@quendelworth/shared-model";
import { Account, Group } from "jazz-tools";
import { openSyncPeer } from "../src/backend/worker-account.ts";
import { ensureCloudDir } from "../src/init.ts";
import { brokenRelations, missingTransactions, readReplica, type Replica } from "./convergence-replica.ts";
import { trustingWebSocket } from "./helpers.ts";

const servicesDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

/** A small seeded generator (mulberry32), so a run can be repeated from its seed. */
function random(seed: number) {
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

type Member = {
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
    WebSocketConstructor: trustingWebSocket(ca) as never,
  });
  network.enable();
  return { name, account, network, online: true };
}

export type RunOptions = {
  seed: number;
  actions: number;
  /** Also the checks that do not hold yet (see the README). */
  pendingChecks: boolean;
};
export type RunResult = {
  seed: number;
  failures: Record<string, string[]>;
  actionLog: string[];
  acknowledged: number;
};

const TAG_NAMES = ["alpha", "beta", "gamma"];
/** How long the run waits for one action before it goes on with the next. */
const ACTION_WAIT_MS = 1_000;

/** One seeded run; the failures of each check, empty when everything holds. */
export async function convergenceRun({ seed, actions: total, pendingChecks }: RunOptions): Promise<RunResult> {
  const rng = random(seed);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `qw-convergence-${seed}-`));
  const cloud = await ensureCloudDir(dir);
  const server = await syncServerProcess(dir);
  const syncUrl = () => `wss://localhost:${server.port()}/?key=${encodeURIComponent(cloud.secrets.syncApiKey)}`;
  const members: Member[] = [];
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
    for (const name of ["A", "B", "C"]) members.push(await device(name));
    const reader = await device("fresh");
    // a device that writes, is told the server has it, and is gone before the server is killed
    const leaving = await device("D");
    const [a] = members as [Member];
    const group = Group.create({ owner: a.account });
    for (const other of [...members.slice(1), leaving, reader]) {
      await other.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
      const loaded = await Account.load(other.account.$jazz.id, { loadAs: a.account });
      if (!loaded.$isLoaded) throw new Error(`member ${other.name} did not load`);
      group.addMember(loaded, other === reader ? "reader" : "writer");
    }
    say("set up");
    const workspaceId = newTestWorkspace(group, { name: "Converging" }).$jazz.id;
    await a.account.$jazz.waitForAllCoValuesSync({ timeout: 10_000 });
    // the fresh member reads only at the end, on a node of its own
    const freshAccount = { accountID: reader.account.$jazz.id, accountSecret: reader.account.$jazz.localNode.agentSecret };
    reader.network.disable();
    await reader.account.$jazz.localNode.gracefulShutdown();

    const acknowledged: { member: string; step: number; replica: Replica }[] = [];
    const pending: Promise<void>[] = [];
    const restartAt = Math.floor(total / 3) + rng.below(Math.max(1, Math.floor(total / 3)));

    const workspaceOf = async (member: Member) => {
      const workspace = await QuendelWorkspace.load(workspaceId, { loadAs: member.account, resolve: actionsWorkspaceResolve });
      if (!workspace.$isLoaded) throw new Error("the workspace is not loaded");
      return workspace;
    };
    // Only a connected member's wait ends in the server's answer; without a connection it ends at once.
    const acknowledge = async (member: Member, step: number) => {
      if (!member.online || member.network.closed) throw new Error("not connected");
      await member.account.$jazz.waitForAllCoValuesSync({ timeout: 5_000 });
      acknowledged.push({ member: member.name, step, replica: await readReplica(member.account.$jazz.localNode, workspaceId, { load: false }) });
    };

    for (let step = 0; step < total; step++) {
      const member = rng.pick(members)!;
      if (step === restartAt) {
        const workspace = await workspaceOf(leaving);
        const actions = workspaceActions({ clerkUserId: "user_D", workspace, loadAs: leaving.account });
        const note = actions.newNote({ text: "<p>written just before the kill</p>" });
        const tagId = actions.createNewTag({ name: rng.pick(TAG_NAMES)! });
        await actions.addTagToEntry({ tagId, entryId: note.$jazz.id });
        const acked = await acknowledge(leaving, step).then(
          () => "acknowledged",
          (error: unknown) => `not acknowledged (${(error as Error).message})`,
        );
        leaving.network.disable();
        await leaving.account.$jazz.localNode.gracefulShutdown();
        await server.kill();
        say(`${step}: D newNote ${note.$jazz.id} with tag ${tagId}, ${acked}, and leaves; sync server SIGKILLed`);
        await server.start();
        say(`${step}: sync server started again`);
        continue;
      }
      // An action that waits for records the member does not hold (offline) goes on in the background,
      // as in the app, and ends once the member is back online.
      const action = act(member, step).then(
        (line) => say(`${step}: ${member.name} ${line}`),
        (error: unknown) => say(`${step}: ${member.name} failed: ${(error as Error).message}`),
      );
      const done = await Promise.race([action.then(() => true), new Promise((r) => setTimeout(r, ACTION_WAIT_MS, false))]);
      if (!done) {
        say(`${step}: ${member.name} waits for records it does not hold; goes on in the background`);
        pending.push(action);
      }
    }

    async function act(member: Member, step: number): Promise<string> {
      const workspace = await workspaceOf(member);
      const actions = workspaceActions({ clerkUserId: `user_${member.name}`, workspace, loadAs: member.account });
      const ids = (list: { $jazz: { raw: { asArray(): unknown[] } } }) =>
        list.$jazz.raw.asArray().filter((id): id is string => typeof id === "string");
      const notes = ids(workspace.notes);
      const tags = Object.values(workspace.tags.$jazz.raw.toJSON() as Record<string, string>);
      const collections = ids(workspace.collections);
      const quests = ids(workspace.quests);
      const kinds = { tag: tags, collection: collections, quest: quests } as const;
      const choice = rng.below(100);
      if (choice < 8) {
        member.online = !member.online;
        if (member.online) member.network.enable();
        else member.network.disable();
        return member.online ? "reconnects" : "disconnects";
      }
      if (choice < 14) {
        await acknowledge(member, step);
        return "waits until the server has everything";
      }
      if (choice < 26) return `newNote ${actions.newNote({ text: `<p>note ${step}</p>` }).$jazz.id}`;
      if (choice < 32) {
        // the tag picker merges the tags of one name whenever it writes
        const tagId = actions.createNewTag({ name: rng.pick(TAG_NAMES)! });
        await actions.repairTags();
        return `createNewTag ${tagId}`;
      }
      if (choice < 37) return `createNewCollection ${await actions.createNewCollection({ name: `c${step}`, parentCollectionId: rng.below(3) === 0 ? rng.pick(collections) : undefined })}`;
      if (choice < 43) return `newTodo ${await actions.newTodo({ text: `todo ${step}`, parentQuestId: rng.below(3) === 0 ? rng.pick(quests) : undefined })}`;
      if (choice < 63) {
        const kind = rng.pick(["tag", "collection", "quest"] as const)!;
        const other = rng.pick(kinds[kind]);
        const entryId = rng.pick(notes);
        if (!other || !entryId) return `link ${kind}: nothing to link`;
        const link = rng.below(3) > 0;
        if (kind === "tag") await (link ? actions.addTagToEntry : actions.removeTagFromEntry)({ tagId: other, entryId });
        if (kind === "collection") await (link ? actions.addCollectionToEntry : actions.removeCollectionFromEntry)({ collectionId: other, entryId });
        if (kind === "quest") await (link ? actions.addQuestToEntry : actions.removeQuestFromEntry)({ questId: other, entryId });
        return `${link ? "link" : "unlink"} ${kind} ${other} with note ${entryId}`;
      }
      if (choice < 73) {
        const noteId = rng.pick(notes);
        if (!noteId) return "edit: no note";
        const note = await Entry.load(noteId, { loadAs: member.account, resolve: { text: true } });
        if (!note.$isLoaded) return `edit: note ${noteId} not loaded`;
        // the note view settles the links of the note it shows
        await actions.repairNote(noteId);
        const text = `<p>${member.name} edits ${step}</p>`;
        note.text.$jazz.applyDiff(text);
        return `edit ${noteId} to ${text}`;
      }
      if (choice < 80) {
        const questId = rng.pick(quests);
        if (!questId) return "check: no todo item";
        const quest = await Quest.load(questId, { loadAs: member.account });
        if (!quest.$isLoaded) return `check: todo item ${questId} not loaded`;
        const completed = rng.below(2) === 0;
        quest.$jazz.set("completed", completed);
        return `${completed ? "check" : "uncheck"} ${questId}`;
      }
      const kind = rng.pick(["note", "tag", "collection", "quest"] as const)!;
      const target = rng.pick(kind === "note" ? notes : kinds[kind]);
      if (!target) return `delete ${kind}: nothing to delete`;
      if (kind === "note") await actions.deleteNote({ noteId: target });
      if (kind === "tag") await actions.deleteTag({ tagId: target });
      if (kind === "collection") await actions.deleteCollection({ collectionId: target });
      if (kind === "quest") await actions.deleteQuest({ questId: target });
      return `delete ${kind} ${target}`;
    }

    say("quiet period");
    // The quiet period: everyone back online and sent everything.
    for (const member of members) {
      member.network.enable();
      member.online = true;
    }
    await Promise.race([Promise.all(pending), new Promise((r) => setTimeout(r, 20_000))]);
    const settle = () =>
      Promise.all(members.map((member) => member.account.$jazz.waitForAllCoValuesSync({ timeout: 20_000 }).catch(() => {})));
    await settle();
    // Then each member settles the workspace's relations through the action layer, as every writer that looks does.
    await Promise.all(
      members.map(async (member) => {
        const actions = workspaceActions({ clerkUserId: `user_${member.name}`, workspace: await workspaceOf(member), loadAs: member.account });
        await actions.repairRelations().catch((error: unknown) => say(`${member.name} could not settle the relations: ${(error as Error).message}`));
      }),
    );
    await settle();
    const failures: Record<string, string[]> = {};
    const fail = (check: string, found: string[]) => {
      if (found.length > 0) failures[check] = found;
    };

    // Replicas equal, within a deadline after the quiet period.
    const deadline = Date.now() + 15_000;
    let unequal: string[] = [];
    let replicas: Replica[] = [];
    do {
      replicas = await Promise.all(members.map((m) => readReplica(m.account.$jazz.localNode, workspaceId, { load: true })));
      unequal = differences(members.map((m) => m.name), replicas);
      if (unequal.length > 0) await new Promise((resolve) => setTimeout(resolve, 200));
    } while (unequal.length > 0 && Date.now() < deadline);
    fail("replicas equal", unequal);
    say("replicas read");

    // A member who was never online during the run sees every acknowledged write.
    const fresh = await LocalNode.withLoadedAccount({
      ...(freshAccount as { accountID: never; accountSecret: never }),
      sessionID: undefined,
      peers: [await openSyncPeer(syncUrl(), cloud.cert)],
      crypto: await NapiCrypto.create(),
    });
    try {
      const held = await readReplica(fresh, workspaceId, { load: true });
      say("fresh replica read");
      const lost: string[] = [];
      for (const ack of acknowledged) {
        for (const [id, { known }] of ack.replica) {
          const have = held.get(id)?.known ?? (await fresh.load(id as never).then((c) => (c === "unavailable" ? undefined : c.core.knownState().sessions)));
          for (const gap of missingTransactions(known, have)) lost.push(`acknowledged to ${ack.member} at step ${ack.step}: ${id} ${gap}`);
        }
      }
      fail("every acknowledged write stored", [...new Set(lost)]);
      replicas.push(held);
    } finally {
      await fresh.gracefulShutdown();
    }

    const names = [...members.map((m) => m.name), "fresh"];
    const oneSided = replicas.flatMap((r, i) => brokenRelations(r, workspaceId).oneSided.map((line) => `${names[i]}: ${line}`));
    const linkingDeleted = replicas.flatMap((r, i) => brokenRelations(r, workspaceId).linkingDeleted.map((line) => `${names[i]}: ${line}`));
    say("checked");
    const listingDeleted = replicas.flatMap((r, i) => brokenRelations(r, workspaceId).listingDeleted.map((line) => `${names[i]}: ${line}`));
    fail("both sides of every relation", oneSided);
    fail("no live record links a deleted one", linkingDeleted);
    if (pendingChecks) fail("no list of the workspace names a deleted record", listingDeleted);
    if (acknowledged.length === 0) fail("every acknowledged write stored", ["the run had no acknowledged write to check"]);
    return { seed, failures, actionLog, acknowledged: acknowledged.length };
  } finally {
    for (const member of devices) {
      member.network.disable();
      await member.account.$jazz.localNode.gracefulShutdown().catch(() => {});
    }
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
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
