// The sync server as a process of its own, for tests that kill it or give it a small disk. Settings
// come as JSON in QW_TEST_SYNC; it prints "listening <port>" once it accepts connections and logs to stderr.
import fs from "node:fs";
import { startSyncServer } from "../src/sync-server.ts";

const { dbFile, apiKey, certFile, keyFile } = JSON.parse(process.env.QW_TEST_SYNC ?? "{}");
const server = await startSyncServer({
  dbFile,
  apiKey,
  tls: { cert: fs.readFileSync(certFile, "utf8"), key: fs.readFileSync(keyFile, "utf8") },
  port: 0,
  log: (line) => process.stderr.write(`${line}\n`),
});
process.stdout.write(`listening ${server.port}\n`);
process.on("SIGTERM", () => void server.close().then(() => process.exit(0)));
