export { captureLogs, messagesOf } from "./log-capture";
