export { startLocalCloud, type LocalCloud, type LocalCloudOptions } from "./cloud.ts";
export { startSyncServer, type SyncServer } from "./sync-server.ts";
export { startAuthService, type AuthService, type OutboxMessage } from "./auth/service.ts";
export { createTokenVerifier, getJson, type VerifiedToken } from "./auth/verify.ts";
export { ApiError, type ApiErrorBody } from "./auth/errors.ts";
export {
  ensureCloudDir,
  writeBuildValues,
  endpointsFor,
  publishableKeyFor,
  certSpkiHash,
  cloudFiles,
  type CloudEndpoints,
  type CloudFiles,
  type CloudSecrets,
} from "./init.ts";
export { DEFAULT_PORTS, defaultCloudDir, portsFromEnv, type CloudPorts } from "./settings.ts";
export { startBackend, type Backend, type BackendOptions, type AppRouter } from "./backend/index.ts";
export { startWebHost, ANALYTICS_PREFIX, type WebHost, type WebHostOptions } from "./webhost/index.ts";
