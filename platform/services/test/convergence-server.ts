// The sync server alone in a process of its own, for tests that kill it: `node --import tsx
// convergence-server.ts <data folder> <port>`. Prints "listening <port>" once it takes connections.
import { ensureCloudDir } from "../src/init.ts";
import { startSyncServer } from "../src/sync-server.ts";

const [dir, port] = process.argv.slice(2);
if (!dir || port === undefined) throw new Error("usage: convergence-server.ts <data folder> <port>");
const cloud = await ensureCloudDir(dir);
const server = await startSyncServer({
  dbFile: cloud.files.syncDb,
  apiKey: cloud.secrets.syncApiKey,
  tls: { cert: cloud.cert, key: cloud.key },
  port: Number(port),
  host: "127.0.0.1",
  log: (line) => console.error(line),
});
console.log(`listening ${server.port}`);
process.on("SIGTERM", () => void server.close().then(() => process.exit(0)));
