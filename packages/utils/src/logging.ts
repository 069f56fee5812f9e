import { getLogger, type Logger } from "@logtape/logtape";

export const PACKAGE_NAME = "@quendelworth/utils";
export const PACKAGE_VERSION = "0.4.77";

const packageLogger = getLogger(["quendelworth", "utils"]).with({
  package: `${PACKAGE_NAME}@${PACKAGE_VERSION}`,
});

/** The package's logger; its records go to whatever sinks the app configured. */
export const logger = (): Logger => packageLogger;
