import { create } from "zustand";
import { logger } from "@/logging";

export type UpdateState =
  | { state: "unknown" }
  | { state: "checking" }
  | { state: "latest" }
  | { state: "downloading" }
  | { state: "installing" }
  | { state: "ready_to_restart" }
  | { state: "error"; error: string };

type UpdateStore = {
  state: UpdateState;
  updateInterval: ReturnType<typeof setInterval> | null;
  /** Starts the update checks; called once at start-up. */
  init: () => void;
  /** Starts one check unless one is under way. */
  checkUpdate: () => void;
  /** Restarts into an installed update. */
  install: () => void;
};

// The checks themselves arrive with the update flow; until then the state stays "unknown".
export const useUpdateStore = create<UpdateStore>()((_set, get) => ({
  state: { state: "unknown" },
  updateInterval: null,
  init: () => {},
  checkUpdate: () => {},
  install: () => {
    if (get().state.state !== "ready_to_restart") {
      logger().warn("Install called but not ready to restart");
    }
  },
}));
