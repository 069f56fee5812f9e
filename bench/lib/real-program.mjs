// The real program the window benchmarks start: the checkout, its build, and the real-window tests'
// helpers, loaded once QW_APP_BINARY names the build's test program.
import path from "node:path";
import { fileURLToPath } from "node:url";

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const BUILD = path.resolve(REPO, process.env.BUILD || "build");
process.env.QW_APP_BINARY ||= path.join(BUILD, "shell", "quendelworth-notes-test");
export const harness = await import("../../shell/tests/harness.mjs");
export const localCloud = await import("../../shell/tests/local-cloud.mjs");
export const signedInPage = await import("../../shell/tests/signed-in.mjs");
