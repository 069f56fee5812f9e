import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { deflateSync } from "node:zlib";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { watchOutsideRequests } from "./lib/browser";
import { type People, startPeople } from "./lib/people";

// The note editor's media: a pasted image becomes an attachment that stays and
// that the other member sees; a pasted web link becomes a chip whose
// description the backend reads from the page (a page served here, on loopback).

let people: People;
let site: { url: string; hits: string[]; holdFor: number; close(): Promise<void> };

const PAGE_TITLE = "Marsh lantern almanac";
const PAGE_DESCRIPTION = "Tide tables & lantern hours for the quendel marshes";

/**
 * A page with a description and a title, answering on 127.0.0.1; every request is counted. The
 * answers to one address are held until `holdFor` requests for it came in (at most 5 s), so that
 * editors open at the same time get theirs at the same moment, the hardest case for their writes.
 */
function startSite(): Promise<typeof site> {
  const hits: string[] = [];
  const held = new Map<string, (() => void)[]>();
  const server = createServer((req, res) => {
    const path = req.url ?? "";
    hits.push(path);
    const answer = () => {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      res.end(
        `<!doctype html><html><head><title>${PAGE_TITLE}</title>` +
          `<meta name="description" content="Tide tables &amp; lantern hours for the quendel marshes">` +
          `</head><body><h1>${PAGE_TITLE}</h1></body></html>`,
      );
    };
    const waiting = [...(held.get(path) ?? []), answer];
    held.set(path, waiting);
    const release = () => {
      held.delete(path);
      for (const send of waiting) send();
    };
    if (waiting.length >= site.holdFor) release();
    else setTimeout(() => held.get(path) === waiting && release(), 5_000);
  });
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () =>
      ok({
        url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
        hits,
        holdFor: 1,
        close: () =>
          new Promise<void>((done) => {
            server.closeAllConnections();
            server.close(() => done());
          }),
      }),
    ),
  );
}

beforeAll(async () => {
  [people, site] = await Promise.all([startPeople("note-media", { webContentAllowLoopback: true }), startSite()]);
});

afterAll(async () => {
  await site?.close();
  await people?.stop();
});

// ---- a PNG of one colour ----

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes: Buffer) => {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type: string, data: Buffer) => {
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE(crc32(body), body.length + 4);
  return out;
};
function solidPng(width: number, height: number, [r, g, b]: [number, number, number]): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB, no interlace
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => [r, g, b]).flat())]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// ---- the note editor ----

const editor = (page: Page) => page.locator(".tiptap[contenteditable='true']");

/** Signs up, makes the personal workspace and lands in its first note, the caret in a new paragraph at its end. */
async function intoOwnNote(email: string): Promise<{ page: Page; workspaceId: string; noteId: string }> {
  const { signUp, see, reach } = people;
  const page = await signUp(email);
  await page.getByRole("button", { name: "Create Personal Workspace" }).click();
  await reach(page, /\/app\/co_z[^/]+\/co_z[^/?]+/);
  const [, , workspaceId, noteId] = new URL(page.url()).pathname.split("/");
  await see(page, "Welcome to Notes - quendelworth");
  await editor(page).click();
  await page.keyboard.press("Control+End");
  // the note ends in a list: Enter makes a new item, and Enter in the empty item leaves the list
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  return { page, workspaceId: workspaceId!, noteId: noteId! };
}

/** Pastes into the editor as the browser would: a paste event carrying the given data. */
async function paste(page: Page, data: { text?: string; file?: { name: string; type: string; base64: string } }) {
  await editor(page).evaluate((element, { text, file }) => {
    const transfer = new DataTransfer();
    if (text !== undefined) transfer.setData("text/plain", text);
    if (file) {
      const bytes = Uint8Array.from(atob(file.base64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], file.name, { type: file.type }));
    }
    element.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, data);
}

/**
 * Records, from now on, when the editor first shows an "Uploading..." mark and when
 * an image first shows inside a file atom (window.__MEDIA_SEEN__).
 */
async function watchUpload(page: Page) {
  await editor(page).evaluate((element) => {
    const seen: { uploading?: number; uploadingText?: string; image?: number; uploadingWithImage?: boolean } = {};
    Object.assign(window, { __MEDIA_SEEN__: seen });
    const look = () => {
      const mark = element.querySelector(".quendel-uploading");
      const image = element.querySelector("[data-fileid] img");
      if (mark && seen.uploading === undefined) {
        seen.uploading = performance.now();
        seen.uploadingText = mark.textContent ?? "";
      }
      if (image && seen.image === undefined) {
        seen.image = performance.now();
        seen.uploadingWithImage = !!mark;
      }
    };
    new MutationObserver(look).observe(element, { childList: true, subtree: true, characterData: true });
  });
}

/** What the first image of a file atom shows, read back from its pixels. */
const shownImage = (page: Page) =>
  editor(page)
    .locator("[data-fileid] img")
    .first()
    .evaluate(async (img: HTMLImageElement) => {
      await img.decode().catch(() => {});
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const ctx = canvas.getContext("2d");
      let pixel: number[] = [];
      if (ctx && img.naturalWidth > 0) {
        ctx.drawImage(img, 0, 0);
        pixel = Array.from(ctx.getImageData(Math.floor(img.naturalWidth / 2), Math.floor(img.naturalHeight / 2), 1, 1).data);
      }
      return {
        src: img.getAttribute("src") ?? "",
        alt: img.alt,
        width: img.getAttribute("width"),
        height: img.getAttribute("height"),
        naturalWidth: img.naturalWidth,
        naturalHeight: img.naturalHeight,
        pixel,
        fileId: img.closest("[data-fileid]")?.getAttribute("data-fileid") ?? "",
      };
    });

const IMAGE = { width: 48, height: 24, colour: [214, 48, 120] as [number, number, number] };
const IMAGE_NAME = "lantern-swatch.png";

/** Waits until the note shows the pasted image, read back from its own pixels. */
async function expectPastedImage(page: Page, fileId?: string) {
  await expect
    .poll(
      async () => {
        const shown = await shownImage(page).catch((error: unknown) => ({ missing: String(error).split("\n")[0] }));
        if ("missing" in shown) return shown;
        const [r = -1, g = -1, b = -1] = shown.pixel;
        const near = (a: number, e: number) => Math.abs(a - e) <= 6;
        const colour = near(r, IMAGE.colour[0]) && near(g, IMAGE.colour[1]) && near(b, IMAGE.colour[2]);
        return shown.src.startsWith("blob:") &&
          shown.naturalWidth === IMAGE.width &&
          shown.naturalHeight === IMAGE.height &&
          colour
          ? "the pasted image"
          : shown;
      },
      { timeout: 30_000, interval: 250 },
    )
    .toBe("the pasted image");
  const shown = await shownImage(page);
  expect(shown.alt).toBe(IMAGE_NAME);
  // drawn 400 pixels wide, keeping the aspect ratio
  expect([shown.width, shown.height]).toEqual(["400", "200"]);
  if (fileId) expect(shown.fileId).toBe(fileId);
  await expect.poll(() => editor(page).locator("[data-fileid]").getByText(IMAGE_NAME).count()).toBe(1);
  return shown;
}


describe("the note editor's media", () => {
  it("a pasted image shows 'Uploading...', then the image; it stays after reload and the other member sees it", async () => {
    const { see, open } = people;
    const { page: dana, workspaceId, noteId } = await intoOwnNote("dana@example.com");
    const outside = watchOutsideRequests(dana);
    await dana.keyboard.type("Swatch below");
    await expect.poll(() => editor(dana).innerText()).toContain("Swatch below");

    await watchUpload(dana);
    const png = solidPng(IMAGE.width, IMAGE.height, IMAGE.colour);
    await paste(dana, { file: { name: IMAGE_NAME, type: "image/png", base64: png.toString("base64") } });

    const shown = await expectPastedImage(dana);
    const seen = await dana.evaluate(
      () => (window as unknown as { __MEDIA_SEEN__: Record<string, number | string | boolean> }).__MEDIA_SEEN__,
    );
    // the mark came first and was gone by the time the image was drawn
    expect(seen.uploadingText).toBe("Uploading...");
    expect(seen.uploading).toBeLessThan(seen.image as number);
    expect(seen.uploadingWithImage).toBe(false);
    await expect.poll(() => editor(dana).locator(".quendel-uploading").count()).toBe(0);
    // the paste inserted the file atom only, after the line that held the caret
    expect(await storedHtml(dana)).toMatch(new RegExp(`</ul><p>Swatch below</p><quendel-file fileid="${shown.fileId}"></quendel-file>$`));

    // stays after reload
    await dana.reload();
    await see(dana, "Swatch below");
    await expectPastedImage(dana, shown.fileId);
    const stored = await storedHtml(dana);

    // the other member opens the note and sees the same image
    const erin = await people.share(dana, "erin@example.com", workspaceId);
    await open(erin, `/app/${workspaceId}/${noteId}/`);
    await see(erin, "Swatch below");
    await expectPastedImage(erin, shown.fileId);
    expect(await storedHtml(erin)).toBe(stored);
    expect(outside).toEqual([]);
  });

  it("a pasted or typed web link becomes a chip whose description the backend reads from the page, stored once with two pages open", async () => {
    const { see } = people;
    const { page } = await intoOwnNote("finn@example.com");
    // a second page of the same person in the same note: both editors see each new link at once
    const second = await page.context().newPage();
    const outside = [page, second].map(watchOutsideRequests);
    await second.goto(page.url());
    await see(second, "Welcome to Notes - quendelworth");
    site.holdFor = 2;

    await page.keyboard.type("Reading: ");
    await expect.poll(() => editor(second).innerText()).toContain("Reading:");
    const address = `${site.url}/almanac?edition=spring`;
    await paste(page, { text: address });

    const chip = editor(page).getByTestId("link-chip");
    await chip.waitFor({ timeout: 15_000 });
    // the chip shows the host as its title, and the text of the address is not left in the note
    expect(await chip.innerText()).toBe("127.0.0.1");
    expect(await editor(page).innerText()).not.toContain("almanac?edition");

    // each page asks the backend once; the description is written into the link once
    await expect.poll(() => storedDescriptions(page), { timeout: 30_000 }).toEqual([PAGE_DESCRIPTION]);
    await expect.poll(() => storedDescriptions(second), { timeout: 30_000 }).toEqual([PAGE_DESCRIPTION]);
    expect(site.hits).toEqual(["/almanac?edition=spring", "/almanac?edition=spring"]);
    for (const p of [page, second]) {
      await editor(p).getByTestId("link-chip").click();
      const popover = p.getByRole("dialog");
      await popover.getByText(PAGE_DESCRIPTION).waitFor({ timeout: 10_000 });
      await expect.poll(() => popover.getByText(address).count()).toBe(1);
      await p.keyboard.press("Escape");
      await popover.waitFor({ state: "detached" });
    }

    // a markdown-style link typed on the other page becomes a chip with its own description
    const typedAddress = `${site.url}/almanac?edition=autumn`;
    await editor(second).click();
    await second.keyboard.press("Control+End");
    await second.keyboard.type(` and [Autumn almanac](${typedAddress})`);
    await editor(second).getByTestId("link-chip").filter({ hasText: "Autumn almanac" }).waitFor({ timeout: 15_000 });
    for (const p of [page, second]) {
      await expect.poll(() => storedDescriptions(p), { timeout: 30_000 }).toEqual([PAGE_DESCRIPTION, PAGE_DESCRIPTION]);
    }
    expect(site.hits.filter((hit) => hit === "/almanac?edition=autumn")).toHaveLength(2);

    // both stay after reload, without asking the page again
    await second.close();
    const asked = site.hits.length;
    await page.reload();
    await see(page, "Reading:");
    expect(await storedDescriptions(page)).toEqual([PAGE_DESCRIPTION, PAGE_DESCRIPTION]);
    await editor(page).getByTestId("link-chip").filter({ hasText: "Autumn almanac" }).click();
    await page.getByRole("dialog").getByText(PAGE_DESCRIPTION).waitFor({ timeout: 10_000 });
    await page.waitForTimeout(500);
    expect(site.hits).toHaveLength(asked);
    expect(outside).toEqual([[], []]);
  });

  it("a link already in the note with no description gets it stored once when two pages load the note at once", async () => {
    const { see } = people;
    const { page } = await intoOwnNote("gale@example.com");
    const address = `${site.url}/almanac?edition=winter`;
    // the page that pastes the link goes before the answer comes: the link stays without a description
    site.holdFor = 3;
    await page.keyboard.type("Later: ");
    await paste(page, { text: address });
    await editor(page).getByTestId("link-chip").waitFor({ timeout: 15_000 });
    await expect.poll(() => site.hits.filter((hit) => hit.endsWith("winter")).length, { timeout: 15_000 }).toBe(1);
    const url = page.url();
    await page.goto("about:blank");
    // two pages load the note with that link and get the description at the same moment
    const second = await page.context().newPage();
    await Promise.all([page.goto(url), second.goto(url)]);
    await Promise.all([see(page, "Later:"), see(second, "Later:")]);
    for (const p of [page, second]) {
      await expect.poll(() => storedDescriptions(p), { timeout: 30_000 }).toEqual([PAGE_DESCRIPTION]);
    }
    await page.waitForTimeout(1_500);
    for (const p of [page, second]) expect(await storedDescriptions(p)).toEqual([PAGE_DESCRIPTION]);
    await second.close();
  });
});

/** The note as the editor serialises it for storage. */
const storedHtml = (page: Page) =>
  editor(page).evaluate((element) => (element as unknown as { editor: { getHTML(): string } }).editor.getHTML());

/** The descriptions of the note's links, as stored. */
const storedDescriptions = async (page: Page) => {
  const html = await storedHtml(page);
  return editor(page).evaluate((_element, html) => {
    const links = new DOMParser().parseFromString(html, "text/html").querySelectorAll("a[href]");
    return Array.from(links, (a) => a.getAttribute("data-description") ?? "");
  }, html);
};
