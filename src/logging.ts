import { getLogger, type Logger } from "@logtape/logtape";
import { APP_RELEASE } from "@/env";
import { toast } from "@/hooks/use-toast";

export const APP_LOG_CATEGORY = ["quendelworth", "notes-app"] as const;

let appLogger: Logger | undefined;

/** The application's structured logger. */
export function logger(): Logger {
  appLogger ??= getLogger(APP_LOG_CATEGORY).with({ package: APP_RELEASE, env: "client" });
  return appLogger;
}

/** A rejection handler that logs `message` at level error with the error value. */
export function logError(message: string): (error: unknown) => void {
  return (error) => {
    logger().error(message, { error });
  };
}

/** Like `logError`, and tells the user with a destructive toast. Never throws. */
export function reportErrorToUser(message: string): (error: unknown) => void {
  return (error) => {
    try {
      logError(message)(error);
    } catch {
      // logging must not keep the user from learning about the failure
    }
    try {
      toast({ title: "Error", description: message, variant: "destructive" });
    } catch {
      // nothing left to tell
    }
  };
}
