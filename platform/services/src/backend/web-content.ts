import { lookup as dnsLookup, type LookupAddress } from "node:dns";
import { request as httpRequest, type IncomingMessage } from "node:http";
import { request as httpsRequest } from "node:https";
import { BlockList, isIP, type LookupFunction } from "node:net";
import type { WebContentData } from "@quendelworth/shared-model";
import { decodeHTML } from "entities";
import { Parser } from "htmlparser2";
import { answerOf, ServiceError, type Answer } from "../http/errors.ts";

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
  ["64:ff9b::", 96], // NAT64, the well-known prefix
  ["64:ff9b:1::", 48], // NAT64, local use
  ["100::", 64],
  ["2001:db8::", 32],
  ["fc00::", 7], // unique local, the cloud metadata address among them
  ["fe80::", 10],
  ["fec0::", 10], // site-local (deprecated, still routed by some networks)
  ["ff00::", 8],
] as const) {
  blocked.addSubnet(net, prefix, "ipv6");
}
const loopback = new BlockList();
loopback.addSubnet("127.0.0.0", 8, "ipv4");
loopback.addAddress("::1", "ipv6");

/** The eight 16-bit groups of an IPv6 address in any written form (compressed, dotted tail, zone). */
const ipv6Groups = (address: string): number[] | null => {
  let text = address.replace(/%.*$/, "");
  const dotted = /^(.*:)(\d+\.\d+\.\d+\.\d+)$/.exec(text);
  if (dotted) {
    const bytes = dotted[2]!.split(".").map(Number);
    if (isIP(dotted[2]!) !== 4) return null;
    text = `${dotted[1]}${((bytes[0]! << 8) | bytes[1]!).toString(16)}:${((bytes[2]! << 8) | bytes[3]!).toString(16)}`;
  }
  const halves = text.split("::");
  if (halves.length > 2) return null;
  const part = (half: string) => (half === "" ? [] : half.split(":").map((group) => (/^[0-9a-f]{1,4}$/i.test(group) ? parseInt(group, 16) : NaN)));
  const head = part(halves[0]!);
  const tail = halves.length === 2 ? part(halves[1]!) : [];
  const missing = 8 - head.length - tail.length;
  if (halves.length === 2 ? missing < 1 : missing !== 0) return null;
  const groups = [...head, ...Array<number>(halves.length === 2 ? missing : 0).fill(0), ...tail];
  return groups.some(Number.isNaN) ? null : groups;
};

const v4Of = (high: number, low: number) => `${high >> 8}.${high & 0xff}.${low >> 8}.${low & 0xff}`;

/**
 * The IPv4 addresses an IPv6 address carries and reaches: IPv4-mapped (::ffff:0:0/96),
 * IPv4-translated (::ffff:0:0:0/96), IPv4-compatible (::/96), 6to4 (2002::/16), NAT64
 * (64:ff9b::/96, 64:ff9b:1::/48), Teredo (2001::/32: the server, and the client with its bits
 * inverted) and ISATAP interface ids (…:0:5efe:a.b.c.d and …:200:5efe:a.b.c.d under any prefix).
 */
const embeddedV4 = (g: number[]): string[] => {
  const zeros = (from: number, to: number) => g.slice(from, to).every((x) => x === 0);
  const tail = v4Of(g[6]!, g[7]!);
  const found: string[] = [];
  if (zeros(0, 5) && g[5] === 0xffff) found.push(tail);
  if (zeros(0, 4) && g[4] === 0xffff && g[5] === 0) found.push(tail);
  if (zeros(0, 6)) found.push(tail);
  if (g[0] === 0x64 && g[1] === 0xff9b) found.push(tail);
  if ((g[4] === 0 || g[4] === 0x200) && g[5] === 0x5efe) found.push(tail);
  if (g[0] === 0x2002) found.push(v4Of(g[1]!, g[2]!));
  if (g[0] === 0x2001 && g[1] === 0) found.push(v4Of(g[2]!, g[3]!), v4Of(~g[6]! & 0xffff, ~g[7]! & 0xffff));
  return found;
};

/** Whether a connection to this IP address may be made. */
export function isPublicAddress(address: string, { allowLoopback = false } = {}): boolean {
  const family = isIP(address);
  if (family === 4) {
    if (loopback.check(address, "ipv4")) return allowLoopback;
    return !blocked.check(address, "ipv4");
  }
  if (family !== 6) return false;
  const groups = ipv6Groups(address);
  if (!groups) return false;
  const canonical = groups.map((x) => x.toString(16)).join(":");
  if (loopback.check(canonical, "ipv6")) return allowLoopback;
  if (blocked.check(canonical, "ipv6")) return false;
  // "::" and "::1" are caught above; every other carried IPv4 address must itself be public
  return embeddedV4(groups).every((v4) => isPublicAddress(v4, { allowLoopback }));
}

const refusedAddress = () =>
  new ServiceError(422, "This address points to this computer or a private network, so it cannot be described.");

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
    throw new ServiceError(400, "Only http and https addresses can be described.");
  }
  const host = url.hostname.replace(/^\[|\]$/g, "");
  if (isIP(host) && !isPublicAddress(host, { allowLoopback })) throw refusedAddress();
};

type Fetched = { status: number; location?: string; contentType: string; body: Buffer };

/**
 * One GET. Only an HTML page's body is read, and only up to `maxBytes`; the connection is destroyed
 * there, and at once for a redirect or any other kind of body, so no server makes us read more.
 */
const getOnce = (url: URL, opts: Required<Omit<WebContentOptions, "ca">> & { ca?: string }, signal: AbortSignal) =>
  new Promise<Fetched>((resolve, reject) => {
    const request = url.protocol === "https:" ? httpsRequest : httpRequest;
    const req = request(
      url,
      {
        method: "GET",
        lookup: guardedLookup(opts.allowLoopback),
        signal,
        // a fresh connection each time: a destroyed one is never handed back to a pool
        agent: false,
        headers: { accept: "text/html,application/xhtml+xml", "accept-encoding": "identity", "user-agent": "quendelworth-link-preview/1" },
        ...(opts.ca ? { ca: opts.ca } : {}),
      },
      (res: IncomingMessage) => {
        const status = res.statusCode ?? 0;
        const location = typeof res.headers.location === "string" ? res.headers.location : undefined;
        const contentType = String(res.headers["content-type"] ?? "");
        const chunks: Buffer[] = [];
        let size = 0;
        const done = () => resolve({ status, location, contentType, body: Buffer.concat(chunks) });
        // asked for unpacked bytes: a packed body is not read (nor unpacked)
        const packed = String(res.headers["content-encoding"] ?? "identity").trim().toLowerCase() !== "identity";
        if (status < 200 || status >= 300 || !/html/i.test(contentType) || packed) {
          res.destroy();
          done();
          return;
        }
        res.on("data", (chunk: Buffer) => {
          // only the head of a page is needed; a larger page is read up to the cap
          const room = opts.maxBytes - size;
          if (room > 0) chunks.push(chunk.subarray(0, room));
          size += chunk.length;
          if (size >= opts.maxBytes) {
            res.destroy();
            done();
          }
        });
        res.on("end", done);
        res.on("error", reject);
      },
    );
    req.on("error", reject);
    req.end();
  });

/** Character references of HTML text replaced by the characters they name. */
export const decodeEntities = (text: string) => decodeHTML(text);

/** What a page's markup says about it: its first title and its meta elements' attributes. */
export function readPageHead(html: string): { title: string | null; metas: Record<string, string>[] } {
  let title: string | null = null;
  let titleText: string | null = null;
  let foreign = 0; // depth inside svg or math, whose title elements are not the page's
  const metas: Record<string, string>[] = [];
  const parser = new Parser(
    {
      onopentag(name, attrs) {
        if (name === "svg" || name === "math") foreign++;
        else if (name === "meta") metas.push(attrs);
        else if (name === "title" && foreign === 0 && title === null && titleText === null) titleText = "";
      },
      ontext(text) {
        if (titleText !== null) titleText += text;
      },
      onclosetag(name) {
        if (name === "svg" || name === "math") foreign = Math.max(0, foreign - 1);
        else if (name === "title" && titleText !== null) {
          title = titleText;
          titleText = null;
        }
      },
    },
    { decodeEntities: true, lowerCaseTags: true, lowerCaseAttributeNames: true },
  );
  parser.write(html);
  parser.end();
  return { title, metas };
}

const clean = (text: string) => text.replace(/\s+/g, " ").trim();

/** The page's description metadata, else its title, else null. */
export function describeHtml(html: string): string | null {
  const { title, metas } = readPageHead(html);
  const byName = (key: string) =>
    metas.find((a) => (a.name ?? a.property ?? "").trim().toLowerCase() === key && clean(a.content ?? ""))?.content;
  const description = byName("description") ?? byName("og:description") ?? byName("twitter:description");
  if (description) return clean(description);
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

/** An HTML page as fetched: its final address (after redirects) and its decoded text. */
export type FetchedPage = { url: string; html: string };

/** Fetches an HTML page, following redirects with the same checks on every hop; `stop` aborts it. */
export async function fetchWebPage(address: string, options: WebContentOptions = {}, stop?: AbortSignal): Promise<FetchedPage> {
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
    throw new ServiceError(400, "The url parameter must be a full address such as https://example.com/page");
  }
  const timeout = AbortSignal.timeout(opts.timeoutMs);
  const signal = stop ? AbortSignal.any([timeout, stop]) : timeout;
  try {
    for (let hop = 0; ; hop++) {
      checkTarget(url, opts.allowLoopback);
      const page = await getOnce(url, opts, signal);
      if (page.status >= 300 && page.status < 400 && page.location) {
        if (hop >= opts.maxRedirects) throw new ServiceError(502, "The page redirects too often to be described.");
        url = new URL(page.location, url);
        continue;
      }
      if (page.status < 200 || page.status >= 300) {
        throw new ServiceError(502, `The page answered with status ${page.status}.`);
      }
      return { url: url.href, html: page.body.length ? decode(page.body, page.contentType) : "" };
    }
  } catch (error) {
    if (stop?.aborted) throw stop.reason;
    if (error instanceof ServiceError) throw error;
    if (signal.aborted) throw new ServiceError(504, "The page took too long to answer.");
    throw new ServiceError(502, "The page could not be reached.");
  }
}

/** Fetches a page and answers its description. */
export async function describeWebPage(address: string, options: WebContentOptions = {}): Promise<string> {
  const page = await fetchWebPage(address, options);
  const description = page.html ? describeHtml(page.html) : null;
  if (!description) throw new ServiceError(422, "The page has no description or title.");
  return description;
}

/** Whether the local cloud lets the backend describe pages on this machine (tests only). */
export const webContentAllowsLoopback = () => process.env.QW_WEB_CONTENT_ALLOW_LOOPBACK === "1";

/** The endpoint's answer for a checked address: status and envelope. */
export async function webContentResponse(
  url: string,
  options: WebContentOptions = { allowLoopback: webContentAllowsLoopback() },
): Promise<Answer<WebContentData>> {
  return answerOf(async () => ({ description: await describeWebPage(url, options) }));
}
