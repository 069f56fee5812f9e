import { lookup as dnsLookup, type LookupAddress } from "node:dns";
import { request as httpRequest, type IncomingMessage } from "node:http";
import { request as httpsRequest } from "node:https";
import { BlockList, isIP, type LookupFunction } from "node:net";

// Descriptions of web pages for link chips. The page address comes from a user, so every hop is
// checked: http and https only, and no address of this machine or of a private network, checked on
// the address actually connected to (after name resolution) and again on every redirect.

export type WebContentOptions = {
  /** Lets loopback addresses through; only for tests that serve their own pages. */
  allowLoopback?: boolean;
  timeoutMs?: number;
  maxBytes?: number;
  maxRedirects?: number;
  /** Extra certificate authority (PEM), for tests that serve https. */
  ca?: string;
};

export const WEB_CONTENT_TIMEOUT_MS = 8_000;
export const WEB_CONTENT_MAX_BYTES = 1024 * 1024;
export const WEB_CONTENT_MAX_REDIRECTS = 5;

/** A refusal or failure whose message can be shown to the user as it is. */
export class WebContentError extends Error {
  constructor(
    message: string,
    readonly status: 400 | 422 | 502 | 504,
  ) {
    super(message);
    this.name = "WebContentError";
  }
}

const blocked = new BlockList();
for (const [net, prefix] of [
  ["0.0.0.0", 8],
  ["10.0.0.0", 8],
  ["100.64.0.0", 10],
  ["169.254.0.0", 16], // link-local, the cloud metadata address among them
  ["172.16.0.0", 12],
  ["192.0.0.0", 24],
  ["192.0.2.0", 24],
  ["192.168.0.0", 16],
  ["198.18.0.0", 15],
  ["198.51.100.0", 24],
  ["203.0.113.0", 24],
  ["224.0.0.0", 4],
  ["240.0.0.0", 4],
] as const) {
  blocked.addSubnet(net, prefix, "ipv4");
}
for (const [net, prefix] of [
  ["::", 128],
  ["64:ff9b::", 96],
  ["100::", 64],
  ["2001:db8::", 32],
  ["fc00::", 7], // unique local, the cloud metadata address among them
  ["fe80::", 10],
  ["ff00::", 8],
] as const) {
  blocked.addSubnet(net, prefix, "ipv6");
}
const loopback = new BlockList();
loopback.addSubnet("127.0.0.0", 8, "ipv4");
loopback.addAddress("::1", "ipv6");

const mappedV4 = (address: string) => /^::ffff:(\d+\.\d+\.\d+\.\d+)$/i.exec(address)?.[1];

/** Whether a connection to this IP address may be made. */
export function isPublicAddress(address: string, { allowLoopback = false } = {}): boolean {
  const v4 = mappedV4(address);
  const ip = v4 ?? address;
  const family = isIP(ip) === 4 ? "ipv4" : isIP(ip) === 6 ? "ipv6" : null;
  if (!family) return false;
  if (loopback.check(ip, family)) return allowLoopback;
  return !blocked.check(ip, family);
}

const refusedAddress = () =>
  new WebContentError("This address points to this computer or a private network, so it cannot be described.", 422);

/** Name resolution for the connection itself: every address it could use must be public. */
const guardedLookup =
  (allowLoopback: boolean): LookupFunction =>
  (hostname, options, callback) => {
    dnsLookup(hostname, { ...options, all: true }, (error, addresses: LookupAddress[]) => {
      if (error) return callback(error, "", 0);
      if (addresses.length === 0 || addresses.some((a) => !isPublicAddress(a.address, { allowLoopback }))) {
        return callback(refusedAddress() as unknown as NodeJS.ErrnoException, "", 0);
      }
      if (options.all) return (callback as unknown as (e: null, a: LookupAddress[]) => void)(null, addresses);
      const first = addresses[0]!;
      callback(null, first.address, first.family);
    });
  };

const checkTarget = (url: URL, allowLoopback: boolean) => {
  if (url.protocol !== "http:" && url.protocol !== "https:") {
    throw new WebContentError("Only http and https addresses can be described.", 400);
  }
  const host = url.hostname.replace(/^\[|\]$/g, "");
  if (isIP(host) && !isPublicAddress(host, { allowLoopback })) throw refusedAddress();
};

type Fetched = { status: number; location?: string; contentType: string; body: Buffer };

const getOnce = (url: URL, opts: Required<Omit<WebContentOptions, "ca">> & { ca?: string }, signal: AbortSignal) =>
  new Promise<Fetched>((resolve, reject) => {
    const request = url.protocol === "https:" ? httpsRequest : httpRequest;
    const req = request(
      url,
      {
        method: "GET",
        lookup: guardedLookup(opts.allowLoopback),
        signal,
        headers: { accept: "text/html,application/xhtml+xml", "user-agent": "quendelworth-link-preview/1" },
        ...(opts.ca ? { ca: opts.ca } : {}),
      },
      (res: IncomingMessage) => {
        const status = res.statusCode ?? 0;
        const location = typeof res.headers.location === "string" ? res.headers.location : undefined;
        const contentType = String(res.headers["content-type"] ?? "");
        if ((status >= 300 && status < 400) || !/html/i.test(contentType)) {
          res.resume();
          resolve({ status, location, contentType, body: Buffer.alloc(0) });
          return;
        }
        const chunks: Buffer[] = [];
        let size = 0;
        res.on("data", (chunk: Buffer) => {
          // only the head of a page is needed; a larger page is read up to the cap
          const room = opts.maxBytes - size;
          if (room <= 0) return;
          chunks.push(chunk.subarray(0, room));
          size += Math.min(chunk.length, room);
          if (size >= opts.maxBytes) {
            res.destroy();
            resolve({ status, location, contentType, body: Buffer.concat(chunks) });
          }
        });
        res.on("end", () => resolve({ status, location, contentType, body: Buffer.concat(chunks) }));
        res.on("error", reject);
      },
    );
    req.on("error", reject);
    req.end();
  });

const ENTITIES: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };

const decodeEntities = (text: string) =>
  text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, name: string) => {
    if (name[0] === "#") {
      const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return Number.isFinite(code) && code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return ENTITIES[name.toLowerCase()] ?? whole;
  });

const attributesOf = (tag: string) => {
  const attrs: Record<string, string> = {};
  for (const m of tag.matchAll(/([^\s=/<>"']+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+))/g)) {
    attrs[m[1]!.toLowerCase()] = m[2] ?? m[3] ?? m[4] ?? "";
  }
  return attrs;
};

const clean = (text: string) => decodeEntities(text).replace(/\s+/g, " ").trim();

/** The page's description metadata, else its title, else null. */
export function describeHtml(html: string): string | null {
  const metas = [...html.matchAll(/<meta\b[^>]*>/gi)].map((m) => attributesOf(m[0]));
  const byName = (key: string) => metas.find((a) => (a.name ?? a.property ?? "").toLowerCase() === key)?.content;
  const description = byName("description") ?? byName("og:description") ?? byName("twitter:description");
  if (description && clean(description)) return clean(description);
  const title = /<title\b[^>]*>([\s\S]*?)<\/title>/i.exec(html)?.[1];
  if (title && clean(title)) return clean(title);
  return null;
}

const charsetOf = (contentType: string) => /charset=["']?([\w-]+)/i.exec(contentType)?.[1] ?? "utf-8";

const decode = (body: Buffer, contentType: string) => {
  try {
    return new TextDecoder(charsetOf(contentType)).decode(body);
  } catch {
    return new TextDecoder("utf-8").decode(body);
  }
};

/** Fetches a page and answers its description, following redirects with the same checks. */
export async function describeWebPage(address: string, options: WebContentOptions = {}): Promise<string> {
  const opts = {
    allowLoopback: options.allowLoopback ?? false,
    timeoutMs: options.timeoutMs ?? WEB_CONTENT_TIMEOUT_MS,
    maxBytes: options.maxBytes ?? WEB_CONTENT_MAX_BYTES,
    maxRedirects: options.maxRedirects ?? WEB_CONTENT_MAX_REDIRECTS,
    ...(options.ca ? { ca: options.ca } : {}),
  };
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    throw new WebContentError("The url parameter must be a full address such as https://example.com/page", 400);
  }
  const signal = AbortSignal.timeout(opts.timeoutMs);
  try {
    for (let hop = 0; ; hop++) {
      checkTarget(url, opts.allowLoopback);
      const page = await getOnce(url, opts, signal);
      if (page.status >= 300 && page.status < 400 && page.location) {
        if (hop >= opts.maxRedirects) throw new WebContentError("The page redirects too often to be described.", 502);
        url = new URL(page.location, url);
        continue;
      }
      if (page.status < 200 || page.status >= 300) {
        throw new WebContentError(`The page answered with status ${page.status}.`, 502);
      }
      const description = page.body.length ? describeHtml(decode(page.body, page.contentType)) : null;
      if (!description) throw new WebContentError("The page has no description or title.", 422);
      return description;
    }
  } catch (error) {
    if (error instanceof WebContentError) throw error;
    if (signal.aborted) throw new WebContentError("The page took too long to answer.", 504);
    throw new WebContentError("The page could not be reached.", 502);
  }
}

/** Whether the local cloud lets the backend describe pages on this machine (tests only). */
export const webContentAllowsLoopback = () => process.env.QW_WEB_CONTENT_ALLOW_LOOPBACK === "1";

type WebContentEnvelope = { data: { description: string }; error: null } | { data: null; error: { message: string } };

/** The endpoint's answer for a checked address: status and envelope. */
export async function webContentResponse(
  url: string,
  options: WebContentOptions = { allowLoopback: webContentAllowsLoopback() },
): Promise<{ status: 200 | WebContentError["status"]; body: WebContentEnvelope }> {
  try {
    return { status: 200, body: { data: { description: await describeWebPage(url, options) }, error: null } };
  } catch (error) {
    if (error instanceof WebContentError) return { status: error.status, body: { data: null, error: { message: error.message } } };
    throw error;
  }
}
