import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot } from "./lib/browser";
import { type People, startPeople } from "./lib/people";

// Signing out while the sign-in service cannot be reached: the session ends on this device at once,
// a toast says the service is told later, and it is, once it answers again.

let people: People;
beforeAll(async () => {
  people = await startPeople("sign-out-offline");
});
afterAll(async () => {
  await people?.stop();
});

describe("sign out without the sign-in service", () => {
  it("signs out here, says so, and ends the session at the service once it is back", async () => {
    const { page } = await people.signUpToWelcomeNote("offline.leaver@example.com");
    const token = await page.evaluate(() => window.Clerk!.session!.getToken({ template: "qw-main" }));
    // the backend refuses this address without fetching it: 422 while the session stands, 401 once it ended
    const sessionStands = async () => {
      const res = await fetch(`${people.cloud.endpoints.backendUrl}/rpc/webContent?url=${encodeURIComponent("http://10.0.0.1/")}`, {
        headers: { Authorization: `Bearer ${token}` },
      });
      return res.status === 422;
    };
    expect(await sessionStands()).toBe(true);

    const service = `${people.cloud.endpoints.authUrl}/**`;
    await page.context().route(service, (route) => route.abort("internetdisconnected"));
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await people.see(page, "Signed out on this device");
    await people.see(page, "Send email code");
    await shot(page, "signed-out-offline");
    expect(await sessionStands()).toBe(true);

    await page.context().unroute(service);
    await expect.poll(sessionStands, { timeout: 30_000 }).toBe(false);
    await page.reload();
    await people.see(page, "Send email code");
  });
});
