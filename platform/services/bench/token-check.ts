// What asking the authentication service about the session costs each backend call: the token
// check with the session asked about, against the signature check alone, in the same run.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createTokenVerifier } from "../src/auth/verify.ts";
import { createAuthAdminClient } from "../src/backend/auth-admin.ts";
import { withLiveSession } from "../src/backend/tokens.ts";
import { ensureCloudDir } from "../src/init.ts";
import { authCaller, startAuthFor } from "../test/helpers.ts";

const CALLS = Number(process.env.QW_BENCH_CALLS ?? 300);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "qw-bench-token-"));
  const cloud = await ensureCloudDir(dir);
  const auth = await startAuthFor(cloud);
  try {
    const base = `https://localhost:${auth.port}`;
    const c = authCaller(base, cloud.cert);
    const id = (await c.call("POST", "/v1/client/sign_ups", { emailAddress: "bench@example.com" })).body.response.id;
    await c.call("POST", `/v1/client/sign_ups/${id}/prepare_verification`, { strategy: "email_code" });
    const done = await c.call("POST", `/v1/client/sign_ups/${id}/attempt_verification`, { strategy: "email_code", code: auth.outbox.at(-1)!.code });
    const token = (await c.call("POST", `/v1/client/sessions/${done.body.response.createdSessionId}/tokens`)).body.jwt as string;

    const plain = createTokenVerifier({ jwksUrl: `${base}/.well-known/jwks.json`, issuer: base, ca: cloud.cert });
    const live = withLiveSession(plain, createAuthAdminClient({ baseUrl: base, secretKey: cloud.secrets.authSecretKey, ca: cloud.cert }));
    const times = { plain: [] as number[], live: [] as number[] };
    for (let i = 0; i < CALLS; i++) {
      // interleaved, so both see the same machine
      for (const [name, verify] of [["plain", plain], ["live", live]] as const) {
        const start = performance.now();
        await verify(token);
        times[name].push(performance.now() - start);
      }
    }
    const [p, l] = [median(times.plain), median(times.live)];
    console.log(`token check, median of ${CALLS}: signature alone ${p.toFixed(3)} ms (baseline), with the session asked ${l.toFixed(3)} ms: ${(l / p).toFixed(1)}x`);
  } finally {
    await auth.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

await main();
