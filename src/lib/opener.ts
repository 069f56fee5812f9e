import { invoke, isDesktop } from "@/lib/desktop";

/** Opens an address in the system's browser; in a plain browser page, in a new tab. */
export async function openUrl(url: string): Promise<void> {
  if (isDesktop()) {
    await invoke("plugin:opener|open_url", { url });
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
