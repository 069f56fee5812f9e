export { ChatContainer } from "./chat-container";
