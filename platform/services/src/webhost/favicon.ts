import { Hono } from "hono";

// Icons of web pages for the chat's source chips. Nothing is fetched from the internet:
// every page gets the same neutral globe, drawn at the size asked for.

export const FAVICON_MIN_SIZE = 16;
export const FAVICON_MAX_SIZE = 256;
export const FAVICON_DEFAULT_SIZE = 16;

export const faviconSvg = (size: number) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" stroke="#71717a" stroke-width="1.6" stroke-linecap="round">` +
  `<rect width="24" height="24" rx="6" fill="#f4f4f5" stroke="none"/>` +
  `<circle cx="12" cy="12" r="7.5"/><path d="M4.5 12h15"/><path d="M12 4.5c2.2 2.1 3.2 4.6 3.2 7.5s-1 5.4-3.2 7.5c-2.2-2.1-3.2-4.6-3.2-7.5s1-5.4 3.2-7.5z"/>` +
  `</svg>`;

/** The size query: absent gives the default; anything but a whole number in range is refused. */
export function parseFaviconSize(raw: string | undefined): number | null {
  if (raw === undefined || raw === "") return FAVICON_DEFAULT_SIZE;
  if (!/^\d{1,4}$/.test(raw)) return null;
  const size = Number(raw);
  return size >= FAVICON_MIN_SIZE && size <= FAVICON_MAX_SIZE ? size : null;
}

/** GET /s2/favicons?sz=<pixels>&domain_url=<page address>: an image for the page. */
export function faviconRoutes() {
  const app = new Hono({ strict: false });
  app.get("/", (c) => {
    const size = parseFaviconSize(c.req.query("sz"));
    if (size === null) {
      return c.text(`sz must be a whole number of pixels from ${FAVICON_MIN_SIZE} to ${FAVICON_MAX_SIZE}.`, 400);
    }
    return c.body(faviconSvg(size), 200, {
      "content-type": "image/svg+xml",
      "cache-control": "public, max-age=86400",
      "x-content-type-options": "nosniff",
    });
  });
  return app;
}
