import { desktopApi, type TrayEvent } from "@/lib/desktop";
import { toggleMainWindow } from "@/lib/window";
import { logger } from "@/logging";

function onTrayAction(event: TrayEvent): void {
  if (event.type === "Click" && event.buttonState === "Down") {
    void toggleMainWindow().catch(() => {});
  }
}

/** Creates the tray icon from the default window icon; rejects when the tray service fails. */
export async function initTray(): Promise<void> {
  const api = await desktopApi();
  const icon = await api.app.defaultWindowIcon();
  if (!icon) {
    logger().error("Failed to load default window icon");
    return;
  }
  await api.tray.TrayIcon.new({ icon, action: onTrayAction });
}
