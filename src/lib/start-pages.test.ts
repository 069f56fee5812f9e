import { afterEach, describe, expect, it, vi } from "vitest";
import { makeRouter } from "@/router";
import { preloadStartPages, startPageRoutes } from "./start-pages";

afterEach(() => localStorage.clear());

describe("the pages loaded ahead at the start", () => {
  it.each([
    { name: "a stored workspace: the workspace", stored: JSON.stringify("co_zW1"), lands: "/app/$workspaceId/" },
    { name: "none stored: the sign-in page", stored: null, lands: "/(auth)/signin" },
    { name: "stored as null (signed out): the sign-in page", stored: "null", lands: "/(auth)/signin" },
    { name: "unreadable: the sign-in page", stored: "{not json", lands: "/(auth)/signin" },
  ])("$name", ({ stored, lands }) => {
    if (stored !== null) localStorage.setItem("useLocalStorage:workspaceId", stored);
    const router = makeRouter();
    const load = vi.spyOn(router, "loadRouteChunk").mockImplementation(() => Promise.resolve());
    preloadStartPages(router);
    const loaded = load.mock.calls.map(([route]) => route.id);
    expect(loaded).toContain(lands);
  });

  it.each([null, "co_zW1"])("names routes of the app's route tree (stored %s)", (stored) => {
    const router = makeRouter();
    for (const id of startPageRoutes(stored)) expect(Object.keys(router.routesById)).toContain(id);
  });
});
