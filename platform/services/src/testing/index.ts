export { eventually, startSyncMembers, syncMembersForFile, twoMembersWorkspace, type SyncMembers } from "./sync-members";
