export { eventually, startSyncMembers, type SyncMembers } from "./sync-members";
