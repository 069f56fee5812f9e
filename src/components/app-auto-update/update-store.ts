import { toError } from "@quendelworth/utils";
import { z } from "zod";
import { create } from "zustand";
import { invoke } from "@/lib/desktop";
import { settlePendingWrites } from "@/lib/pending-writes";
import { logger } from "@/logging";

export const UpdateStateSchema = z.discriminatedUnion("state", [
  z.object({ state: z.literal("unknown") }),
  z.object({ state: z.literal("checking") }),
  z.object({ state: z.literal("latest") }),
  z.object({ state: z.literal("downloading") }),
  z.object({ state: z.literal("installing") }),
  z.object({ state: z.literal("ready_to_restart") }),
  z.object({ state: z.literal("error"), error: z.string() }),
]);
export type UpdateState = z.infer<typeof UpdateStateSchema>;

export const UPDATE_CHECK_PERIOD_MS = 5 * 60 * 1000;
export const UPDATE_CHECK_TIMEOUT_MS = 5000;

/** An update the shell offers: its resource id and version. */
export type OfferedUpdate = { rid: number; version: string };

/** The shell services the update flow uses. */
export type UpdaterServices = {
  check(options: { timeout: number }): Promise<OfferedUpdate | null>;
  download(update: OfferedUpdate): Promise<void>;
  install(update: OfferedUpdate): Promise<void>;
  restart(): Promise<void>;
};

export const shellUpdater: UpdaterServices = {
  check: (options) => invoke<OfferedUpdate | null>("plugin:updater|check", options),
  download: (update) => invoke<void>("plugin:updater|download", { rid: update.rid }),
  install: (update) => invoke<void>("plugin:updater|install", { rid: update.rid }),
  restart: () => settlePendingWrites().then(() => invoke<void>("plugin:process|restart", {})),
};

type UpdateStore = {
  state: UpdateState;
  updateInterval: ReturnType<typeof setInterval> | null;
  /** Starts the update checks; called once at start-up. */
  init: () => void;
  /** Starts one check unless one is under way; returns at once. */
  checkUpdate: () => void;
  /** Restarts into an installed update; otherwise only logs. */
  install: () => void;
};

const BUSY: ReadonlySet<UpdateState["state"]> = new Set(["checking", "downloading", "installing"]);

export function createUpdateStore(services: UpdaterServices) {
  return create<UpdateStore>()((set, get) => {
    // Version installed in this run and waiting for a restart; checks made while it waits run
    // without changing the state, so the button stays and the same package is not fetched again.
    let installedVersion: string | null = null;
    let backgroundCheck = false;

    const run = async () => {
      const update = await services.check({ timeout: UPDATE_CHECK_TIMEOUT_MS });
      if (!update) {
        logger().debug("No update available");
        if (installedVersion === null) set({ state: { state: "latest" } });
        return;
      }
      if (installedVersion !== null && update.version === installedVersion) {
        logger().debug("No update available");
        return;
      }
      logger().info("Update available, starting download");
      set({ state: { state: "downloading" } });
      await services.download(update);
      logger().info("Update downloaded, installing");
      set({ state: { state: "installing" } });
      await services.install(update);
      installedVersion = update.version;
      logger().info("Update installed, ready to restart");
      set({ state: { state: "ready_to_restart" } });
    };

    return {
      state: { state: "unknown" },
      updateInterval: null,
      init: () => {
        if (get().updateInterval !== null) return;
        get().checkUpdate();
        set({ updateInterval: setInterval(() => get().checkUpdate(), UPDATE_CHECK_PERIOD_MS) });
      },
      checkUpdate: () => {
        const current = get().state.state;
        if (BUSY.has(current) || backgroundCheck) {
          logger().debug("Update check skipped - already in progress");
          return;
        }
        logger().info("Starting update check");
        const waiting = current === "ready_to_restart";
        if (waiting) backgroundCheck = true;
        else set({ state: { state: "checking" } });
        void run()
          .catch((e: unknown) => {
            const error = toError(e);
            logger().error("Update check failed", { error });
            // An installed update still waits for its restart: a failed later check doesn't hide it.
            if (installedVersion !== null) set({ state: { state: "ready_to_restart" } });
            else set({ state: { state: "error", error: error.message } });
          })
          .finally(() => {
            backgroundCheck = false;
          });
      },
      install: () => {
        if (get().state.state !== "ready_to_restart") {
          logger().warn("Install called but not ready to restart");
          return;
        }
        logger().info("Relaunching application for update");
        void services.restart().catch(() => {});
      },
    };
  });
}

export const useUpdateStore = createUpdateStore(shellUpdater);
