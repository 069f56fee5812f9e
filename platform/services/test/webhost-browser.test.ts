// @vitest-environment happy-dom
// @vitest-environment-options {"url": "http://localhost:3003/"}
import posthog from "posthog-js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { CloudMaterial } from "../src/init.ts";
import { startWebHost, type WebHost } from "../src/webhost/index.ts";
import { tempCloud } from "./helpers.ts";

let cloud: CloudMaterial;
let web: WebHost;

beforeAll(async () => {
  cloud = await tempCloud();
  web = await startWebHost({
    port: 0,
    dataDir: cloud.files.dir,
    analyticsKey: cloud.secrets.posthogApiKey,
    errors: {
      port: 0,
      tls: { cert: cloud.cert, key: cloud.key },
      publicKey: cloud.secrets.sentryPublicKey,
      project: cloud.secrets.sentryProject,
    },
  });
});
afterAll(() => web?.close());

describe("analytics browser client in a page of the dev server", () => {
  it("sends its events to /dada on the web host and loads no extra script", async () => {
    posthog.init(cloud.secrets.posthogApiKey, {
      api_host: `${web.url}/dada`,
      person_profiles: "always",
      persistence: "localStorage",
      request_batching: false,
      // The page's user agent here is a test runner's.
      opt_out_useragent_filter: true,
    });
    posthog.capture("browser event", { n: 2 });
    posthog.identify("user_browser");

    const arrived = () => web.store.listEvents().map((e) => e.event);
    const deadline = Date.now() + 10_000;
    while (Date.now() < deadline && !["browser event", "$identify"].every((n) => arrived().includes(n))) {
      await new Promise((r) => setTimeout(r, 100));
    }
    const [event] = web.store.listEvents({ event: "browser event" });
    expect(event?.body.properties).toMatchObject({ n: 2, $lib: "web", token: cloud.secrets.posthogApiKey });
    expect(web.store.listEvents({ event: "$identify" })[0]?.distinctId).toBe("user_browser");
    expect([...document.querySelectorAll("script")].map((s) => s.src)).toEqual([]);
  });
});
