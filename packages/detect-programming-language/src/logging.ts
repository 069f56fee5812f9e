import { getLogger, type Logger } from "@logtape/logtape";
import packageJson from "../package.json" with { type: "json" };

export const PACKAGE_ID = `${packageJson.name}@${packageJson.version}`;

const packageLogger = getLogger(["quendelworth", "detect-programming-language"]).with({ package: PACKAGE_ID });

/** The package's logger; its records go to whatever sinks the app configured. */
export const logger = (): Logger => packageLogger;
