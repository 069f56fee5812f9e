import { getLogger, type Logger } from "@logtape/logtape";
import packageJson from "../package.json" with { type: "json" };

export const PACKAGE_ID = `${packageJson.name}@${packageJson.version}`;

const packageLogger = getLogger(["quendelworth", "jazz-schema"]).with({ package: PACKAGE_ID });

export const logger = (): Logger => packageLogger;
