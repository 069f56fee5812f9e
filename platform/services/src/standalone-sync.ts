// The sync server alone, without the rest of the local cloud, and the folder set-up that gives it its
// key and certificate.
export { ensureCloudDir } from "./init.ts";
export { startSyncServer, type SyncServer } from "./sync-server.ts";
