// "paniced" is the product's own spelling of this alert; keep it
const PANIC_ALERT = "Code paniced! Going to reload application.";

/**
 * Stops the application when `condition` is false: logs, alerts, reloads the page,
 * and throws so the caller never continues.
 */
export function assert(condition: unknown, ...message: unknown[]): asserts condition {
  if (condition) return;
  console.error("PANIC:", ...message);
  if (typeof window !== "undefined") {
    window.alert(PANIC_ALERT);
    window.location.reload();
  }
  throw new Error(["PANIC:", ...message.map(String)].join(" "));
}
