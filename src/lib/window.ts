import { invoke } from "@/lib/desktop";

/** Hides, focuses or shows the window "main" through the shell. */
export function toggleMainWindow(): Promise<void> {
  return invoke<void>("toggle_main_window");
}
