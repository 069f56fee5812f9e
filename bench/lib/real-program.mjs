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

/** A page condition: the welcome note's text is in the open note's editor. */
export const NOTE_TEXT = `return !!document.querySelector("[data-testid='note-pane'] .tiptap")?.textContent.includes("Welcome to Notes - quendelworth");`;

/**
 * A home in which `email` has signed up and the welcome note is open; the program has ended.
 * `env` holds the display and the cloud's certificate.
 */
export async function signedInHome(env, values, cloud, email) {
  const { launchShell, quitShell, sleep, tempHome } = harness;
  const home = tempHome();
  const driver = await launchShell(process.env.QW_APP_BINARY, { ...env, ...home.env });
  const skip = await signedInPage.signUp({ driver, values, cloud }, email);
  if (skip) throw new Error(skip);
  await driver.wd.waitFor(NOTE_TEXT, 60000);
  await sleep(3000); // the new workspace reaches the sync server
  await quitShell(driver);
  await sleep(500);
  return home;
}

/**
 * A private X display and a local cloud from the build values, and the environment the program runs
 * in there; exits with a message when the build values are missing. `stop` ends them.
 */
export async function benchPlace(bench) {
  const { startDisplay, tempHome } = harness;
  const found = localCloud.builtValues();
  if (found.missing) {
    console.error(`${bench} bench: ${found.missing} is missing (run \`make web\` first)`);
    process.exit(1);
  }
  const x = await startDisplay();
  const cloudHome = tempHome();
  process.env.QW_AUTH_TEST_OUTBOX = "1"; // the cloud keeps sent sign-in codes for the one sign-up
  const cloud = await localCloud.startBuiltCloud(path.join(cloudHome.root, "cloud"), found.values).catch((error) => {
    x.stop();
    cloudHome.remove();
    throw error;
  });
  const env = {
    ...process.env,
    DISPLAY: x.display,
    QW_AUTOMATION: "1",
    BENCH_AUTOMATION: "1",
    QW_TRUSTED_CERT: cloud.certFile,
    QW_TRUSTED_CERT_HOST: "localhost",
  };
  const stop = async () => {
    await cloud.stop();
    x.stop();
    cloudHome.remove();
  };
  return { values: found.values, cloud, env, stop };
}
