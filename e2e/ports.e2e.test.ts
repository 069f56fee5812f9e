import { DEFAULT_PORTS } from "@quendelworth/local-cloud";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type People, startPeople } from "./lib/people";

// The product on a local cloud whose every port differs from the defaults: the app is built from
// the cloud's own build values only, and a person signs up and creates a workspace.

let people: People;

beforeAll(async () => {
  people = await startPeople("ports");
});

afterAll(async () => {
  await people?.stop();
});

describe("a local cloud on other ports", () => {
  it("is the one the app talks to: sign-up and workspace creation work", async () => {
    const { cloud, signUp, see, reach } = people;
    // the ports the app's pages reach (the update port is the desktop shell's)
    for (const name of ["sync", "auth", "backend", "web", "errors"] as const) {
      expect(cloud.ports[name], `the ${name} port`).not.toBe(DEFAULT_PORTS[name]);
    }
    const alice = await signUp("alice@example.com");
    const defaultHosts = [DEFAULT_PORTS.backend, DEFAULT_PORTS.web].map((port) => `//localhost:${port}`);
    const strays: string[] = [];
    alice.on("request", (request) => {
      if (defaultHosts.some((host) => request.url().includes(host))) strays.push(request.url());
    });
    await alice.getByRole("button", { name: "Create Personal Workspace" }).click();
    await reach(alice, /\/app\/co_z[^/]+\/co_z[^/?]+/);
    await see(alice, "Welcome to Notes - quendelworth");
    expect(strays).toEqual([]);
  });
});
