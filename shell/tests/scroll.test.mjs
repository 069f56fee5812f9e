// The real program in a real window: content taller than the window scrolls with the mouse wheel
// (XTest button 4 and 5 events), and the frame's header stays where it is.
//
// Nobody is signed in: against the local cloud the app was built for, the embedded app shows its
// sign-in page inside the window frame, whose content area is the one every signed-in page, the
// note among them, lives in.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { sleep, windowGeometry, windowsNamed, saveScreenshot, xdotool as xdo } from "./harness.mjs";
import { startSession } from "./signed-in.mjs";

const TITLE = "Notes - quendelworth";
let session = { skipReason: "" };

before(async () => {
  session = await startSession();
});

after(async () => {
  await session.stop?.();
});

const xdotool = (...args) => xdo(session.x.display, args);

test("a page taller than the window scrolls with the wheel under a fixed header", async (t) => {
  if (session.skipReason) {
    console.log("skipped: " + session.skipReason);
    t.skip(session.skipReason);
    return;
  }
  const wd = session.driver.wd;
  try {
    await wd.waitFor("return !!document.querySelector('main') && location.pathname === '/signin'", 40000);
  } catch (e) {
    const body = await wd.execute("return location.href + '\\n' + document.body.innerText").catch(() => "");
    throw new Error(`${e.message}\n${body}\n${session.cloud.output()}`);
  }
  // a long text in the frame's content area, as a long note stands there
  const tall = await wd.execute(`
    const main = document.querySelector("main");
    const block = document.createElement("div");
    block.id = "long-text";
    for (let i = 1; i <= 120; i++) {
      const p = document.createElement("p");
      p.textContent = "Line " + i + " of a long text";
      p.style.margin = "0 0 8px";
      block.append(p);
    }
    main.append(block);
    return { content: main.scrollHeight, shown: main.clientHeight, top: main.scrollTop };`);
  assert.ok(tall.content > tall.shown * 2, JSON.stringify(tall));
  assert.equal(tall.top, 0);
  const headerTop = () => wd.execute("return document.querySelector('header')?.getBoundingClientRect().top ?? null");
  const before = await headerTop();

  const [id] = windowsNamed(session.x.display, `^${TITLE}$`);
  const win = windowGeometry(session.x.display, id);
  // the web view scrolls with the layout it last painted: the long text must have been painted first
  await wd.execute("window.__painted = false; requestAnimationFrame(() => requestAnimationFrame(() => (window.__painted = true)));");
  await wd.waitFor("return window.__painted", 10000);
  // the wheel goes to what is under the pointer: first the page must see the pointer over its content
  await wd.execute(`window.__pointerIn = ""; window.__wheels = 0; document.addEventListener("wheel", () => window.__wheels++, { capture: true, passive: true });
    document.addEventListener("pointermove", (e) => {
      window.__pointerIn = document.elementFromPoint(e.clientX, e.clientY)?.closest("main") ? "main" : "elsewhere";
    });`);
  const x = win.x + Math.round(win.width / 2);
  const y = win.y + Math.round(win.height / 2);
  for (let step = 0; ; step++) {
    xdotool("mousemove", String(x + (step % 2)), String(y));
    if ((await wd.execute("return window.__pointerIn")) === "main") break;
    if (step > 100) throw new Error("the page never saw the pointer over its content at " + x + "," + y);
    await sleep(100);
  }
  for (let i = 0; i < 8; i++) xdotool("click", "5");
  let down;
  try {
    down = await wd.waitFor("const t = document.querySelector('main').scrollTop; return t > 100 && t", 10000);
  } catch (e) {
    throw new Error(e.message + " wheels seen by the page: " + (await wd.execute("return window.__wheels")) + " scrollTop " + (await wd.execute("return document.querySelector('main').scrollTop")));
  }
  assert.equal(await headerTop(), before, "the header does not move");

  for (let i = 0; i < 3; i++) xdotool("click", "4");
  const up = await wd.waitFor(`const t = document.querySelector('main').scrollTop; return t < ${down} && String(t)`, 10000);
  assert.ok(Number(up) < down);

  await saveScreenshot(wd, "shell-scrolled.png");
});
