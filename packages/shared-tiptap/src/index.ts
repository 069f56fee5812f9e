export * from "./extensions";
export * from "./extensions-file";
export * from "./extensions-link";
export * from "./extensions-paste";
export * from "./logging";
export * from "./prose-mirror";
export * from "./serde";
