// The real program with its embedded web app in a real window: title, size, position, screenshot.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { APP, sleep, startDisplay, stopProgram, tempHome, windowGeometry, windowName, windowsNamed } from "./harness.mjs";

const TITLE = "Notes - quendelworth";
let x;
let home;
let app;
let stderr = "";

before(async () => {
  x = await startDisplay();
  home = tempHome();
  app = spawn(APP, [], { env: { ...process.env, ...home.env, DISPLAY: x.display }, stdio: ["ignore", "ignore", "pipe"] });
  app.stderr.on("data", (d) => (stderr += d));
});

after(async () => {
  await stopProgram(app);
  x?.stop();
  home?.remove();
});

const SHOT = path.resolve(process.env.QW_SCREENSHOT_DIR || ".", "shell-window.png");

// The page paints: its splash (a white logo on black) or the page after it shows light pixels
// inside the window, below the title strip, where an empty web view stays black. Waits up to 30 s;
// the brightest level seen, the screenshot in SHOT.
async function pagePainted(g, border) {
  const area = `${g.width - 2 * border - 20}x${g.height - 2 * border - 60}+${g.x + border + 10}+${g.y + border + 50}`;
  const brightest = () => {
    execFileSync("import", ["-window", "root", SHOT], { env: { ...process.env, DISPLAY: x.display } });
    return Number(execFileSync("convert", [SHOT, "-crop", area, "+repage", "-colorspace", "Gray", "-format", "%[fx:maxima]", "info:"])
      .toString());
  };
  const end = Date.now() + 30000;
  let light = brightest();
  while (light < 0.7 && Date.now() < end) {
    await sleep(500);
    light = brightest();
  }
  console.log("screenshot: " + SHOT);
  return light;
}

async function mainWindow() {
  const end = Date.now() + 20000;
  while (Date.now() < end) {
    const ids = windowsNamed(x.display, `^${TITLE}$`);
    if (ids.length) return ids;
    if (app.exitCode !== null) throw new Error("the program ended: " + stderr);
    await sleep(200);
  }
  throw new Error("no window titled " + TITLE + ": " + stderr);
}

test("one window titled Notes - quendelworth, 800 x 600, centred; screenshot", async () => {
  const ids = await mainWindow();
  assert.equal(ids.length, 1);
  assert.equal(windowName(x.display, ids[0]), TITLE);
  await sleep(2000);  // let the page paint
  const g = windowGeometry(x.display, ids[0]);
  // The client-side frame adds the same border on every side of the 800 x 600 content.
  const border = (g.width - 800) / 2;
  assert.ok(border >= 0 && border <= 30, JSON.stringify(g));
  assert.equal(g.height - 600, g.width - 800, JSON.stringify(g));
  assert.ok(Math.abs(g.x - (1280 - g.x - g.width)) <= 1, "centred horizontally: " + JSON.stringify(g));
  assert.ok(Math.abs(g.y - (1024 - g.y - g.height)) <= 1, "centred vertically: " + JSON.stringify(g));
  const light = await pagePainted(g, border);
  assert.ok(light >= 0.7, `the page painted nothing inside the window (brightest ${light}); see ${SHOT}`);
});

// The web processes started for the program (WebKit's web process is a child of the program).
function webProcesses(root) {
  const children = [];
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === root && readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("WebKitWebProcess")) children.push(Number(pid));
    } catch {
      // ended meanwhile
    }
  }
  return children;
}

// A web process maps the modules of the folder beside the program once it has set itself up.
async function loadsModule(pid) {
  for (const end = Date.now() + 20000; Date.now() < end; await sleep(100)) {
    if (readFileSync(`/proc/${pid}/maps`, "utf8").includes("/web-process/libqw-page-collect.so")) return true;
  }
  return false;
}

test("the page's web process carries the collection module from beside the program", async () => {
  const [web] = webProcesses(app.pid);
  assert.ok(web, "no web process of the program found");
  assert.ok(await loadsModule(web), `web process ${web} has not loaded web-process/libqw-page-collect.so`);
});

test("a page whose web process is killed is loaded again", async () => {
  const [first] = webProcesses(app.pid);
  assert.ok(first, "no web process of the program found");
  process.kill(first, "SIGKILL");
  const end = Date.now() + 20000;
  let next = [];
  while (Date.now() < end) {
    next = webProcesses(app.pid).filter((pid) => pid !== first);
    if (next.length && stderr.includes("reloading the page")) break;
    await sleep(200);
  }
  assert.ok(stderr.includes("the page's web process ended (it crashed); reloading the page"), stderr);
  assert.ok(next.length, "no new web process after the reload");
  // the reloaded page paints again (and its web process is fully up before the display goes)
  const [id] = windowsNamed(x.display, `^${TITLE}$`);
  const g = windowGeometry(x.display, id);
  assert.ok((await pagePainted(g, (g.width - 800) / 2)) >= 0.7, `the reloaded page painted nothing; see ${SHOT}`);
  assert.ok(await loadsModule(next[0]), "the new web process has not loaded the collection module");
  await sleep(1000);
  assert.equal(app.exitCode, null, "the program ended: " + stderr);
});
