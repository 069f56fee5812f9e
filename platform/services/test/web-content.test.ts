import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { describeHtml, describeWebPage, isPublicAddress, webContentResponse } from "../src/backend/web-content.ts";

// Pages served on 127.0.0.1; the tests allow loopback for them and nothing else.
let server: Server;
let base: string;

const pages: Record<string, (res: import("node:http").ServerResponse) => void> = {
  "/meta": (res) => html(res, '<head><title>T</title><meta content="A &amp; B&#39;s page" name="Description"></head>'),
  "/og": (res) => html(res, '<meta property="og:description" content="From the graph"><title>T</title>'),
  "/title": (res) => html(res, "<title>\n  Only a   title </title>"),
  "/none": (res) => html(res, "<p>nothing</p>"),
  "/latin1": (res) => {
    res.writeHead(200, { "content-type": "text/html; charset=iso-8859-1" });
    res.end(Buffer.from('<meta name="description" content="caf\xe9">', "latin1"));
  },
  "/json": (res) => {
    res.writeHead(200, { "content-type": "application/json" });
    res.end("{}");
  },
  "/missing": (res) => {
    res.writeHead(404, { "content-type": "text/html" });
    res.end("<title>Not found</title>");
  },
  "/to-meta": (res) => redirect(res, "/meta"),
  "/to-private": (res) => redirect(res, "http://10.1.2.3/"),
  "/to-metadata": (res) => redirect(res, "http://169.254.169.254/latest/meta-data/"),
  "/to-file": (res) => redirect(res, "file:///etc/passwd"),
  "/loop": (res) => redirect(res, "/loop"),
  "/big": (res) => {
    res.writeHead(200, { "content-type": "text/html" });
    res.write('<meta name="description" content="head of a big page">');
    const filler = "x".repeat(64 * 1024);
    let sent = 0;
    const more = () => {
      while (sent < 64 && res.write(filler)) sent++;
      if (sent < 64) res.once("drain", more);
      else res.end();
    };
    more();
  },
  "/slow": () => {
    // never answers
  },
};

// 200 MB bodies of every kind; what each really sent before its connection went is kept
const HUGE = 200 * 1024 * 1024;
type Head = { status: number; headers: Record<string, string | number>; first?: string };
const HUGE_KINDS: Record<string, Head> = {
  "html-with-length": { status: 200, headers: { "content-type": "text/html", "content-length": HUGE }, first: '<meta name="description" content="a huge page">' },
  "html-chunked": { status: 200, headers: { "content-type": "text/html" }, first: "<title>huge and chunked</title>" },
  "html-without-head": { status: 200, headers: { "content-type": "text/html" } },
  "not-html": { status: 200, headers: { "content-type": "application/octet-stream", "content-length": HUGE } },
  "no-type": { status: 200, headers: {} },
  redirect: { status: 302, headers: { location: "/meta", "content-type": "text/html" } },
  "redirect-with-length": { status: 301, headers: { location: "/meta", "content-length": HUGE } },
  "missing-page": { status: 404, headers: { "content-type": "text/html" } },
  packed: { status: 200, headers: { "content-type": "text/html", "content-encoding": "gzip" } },
};
const flooded = new Map<string, Promise<{ sent: number; finished: boolean }>>();

function flood(res: import("node:http").ServerResponse, kind: string, head: Head) {
  res.writeHead(head.status, head.headers);
  let sent = 0;
  if (head.first) {
    res.write(head.first);
    sent += head.first.length;
  }
  const filler = Buffer.alloc(64 * 1024, "x");
  flooded.set(kind, new Promise((resolve) => res.once("close", () => resolve({ sent, finished: res.writableFinished }))));
  const more = () => {
    while (sent < HUGE && !res.destroyed) {
      sent += filler.length;
      if (!res.write(filler)) return void res.once("drain", more);
    }
    if (!res.destroyed) res.end();
  };
  more();
}

function html(res: import("node:http").ServerResponse, body: string) {
  res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
  res.end(body);
}

function redirect(res: import("node:http").ServerResponse, location: string) {
  res.writeHead(302, { location });
  res.end();
}

beforeAll(async () => {
  server = createServer((req, res) => {
    const huge = /^\/huge\/(.+)$/.exec(req.url ?? "")?.[1];
    if (huge && HUGE_KINDS[huge]) return flood(res, huge, HUGE_KINDS[huge]);
    (pages[req.url ?? ""] ?? pages["/none"]!)(res);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(async () => {
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
});

const local = { allowLoopback: true, timeoutMs: 2_000 };

describe("page descriptions", () => {
  it.each([
    ["description metadata", "/meta", "A & B's page"],
    ["the open-graph description", "/og", "From the graph"],
    ["the title when there is no description", "/title", "Only a title"],
    ["the page's own character set", "/latin1", "café"],
    ["a redirect to a described page", "/to-meta", "A & B's page"],
    ["the head of a page larger than the cap", "/big", "head of a big page"],
  ])("answers %s", async (_name, path, description) => {
    await expect(describeWebPage(`${base}${path}`, { ...local, maxBytes: 128 * 1024 })).resolves.toBe(description);
  });

  it.each([
    ["a page without description or title", "/none", 422, /no description/],
    ["a page that is not HTML", "/json", 422, /no description/],
    ["a page that is missing", "/missing", 502, /status 404/],
    ["endless redirects", "/loop", 502, /redirects too often/],
    ["a page that never answers", "/slow", 504, /too long/],
  ])("fails clearly on %s", async (_name, path, status, message) => {
    const failure = describeWebPage(`${base}${path}`, { ...local, timeoutMs: 300 });
    await expect(failure).rejects.toMatchObject({ status, message: expect.stringMatching(message) });
  });
});

describe("a 200 MB body of any kind", () => {
  const cap = 256 * 1024;
  it.each([
    ["an HTML page with its length", "html-with-length", { description: "a huge page" }],
    ["an HTML page sent in chunks", "html-chunked", { description: "huge and chunked" }],
    ["an HTML page with nothing in its head", "html-without-head", { status: 422 }],
    ["a body that is not HTML", "not-html", { status: 422 }],
    ["a body without a type", "no-type", { status: 422 }],
    ["a redirect's body", "redirect", { description: "A & B's page" }],
    ["a redirect's body with its length", "redirect-with-length", { description: "A & B's page" }],
    ["an error page", "missing-page", { status: 502 }],
    ["a packed page", "packed", { status: 422 }],
  ])("%s is read up to the cap at most, and its connection destroyed", async (_name, kind, outcome) => {
    const described = describeWebPage(`${base}/huge/${kind}`, { ...local, maxBytes: cap, timeoutMs: 20_000 });
    if ("description" in outcome) await expect(described).resolves.toBe(outcome.description);
    else await expect(described).rejects.toMatchObject({ status: outcome.status });
    const { sent, finished } = await flooded.get(kind)!;
    expect(finished).toBe(false);
    // what the sockets' buffers held beyond the cap, never the whole body
    expect(sent).toBeLessThan(cap + 16 * 1024 * 1024);
  });
});

describe("addresses that are never fetched", () => {
  it.each([
    ["a loopback address", () => `${base}/meta`],
    ["a name that resolves to loopback", () => `${base.replace("127.0.0.1", "localhost")}/meta`],
    ["IPv6 loopback", () => "http://[::1]:1/"],
    ["IPv4 loopback written as IPv6", () => "http://[::ffff:127.0.0.1]:1/"],
    ["IPv4 loopback written as IPv4-translated IPv6", () => "http://[::ffff:0:7f00:1]:1/"],
    ["a private network", () => "http://192.168.1.1/"],
    ["the metadata address", () => "http://169.254.169.254/latest/meta-data/"],
  ])("refuses %s without the test setting", async (_name, url) => {
    await expect(describeWebPage(url(), { timeoutMs: 2_000 })).rejects.toMatchObject({ status: 422 });
  });

  it.each([
    ["a redirect to a private network", "/to-private", 422],
    ["a redirect to the metadata address", "/to-metadata", 422],
    ["a redirect to a file", "/to-file", 400],
  ])("refuses %s even when loopback is allowed", async (_name, path, status) => {
    await expect(describeWebPage(`${base}${path}`, local)).rejects.toMatchObject({ status });
  });

  it.each(["ftp://example.com/", "javascript:alert(1)", "not a url"])("refuses %j before any request", async (url) => {
    await expect(describeWebPage(url)).rejects.toMatchObject({ status: 400 });
  });

  it.each([
    ["8.8.8.8", true],
    ["2606:4700::1111", true],
    ["127.0.0.1", false],
    ["10.0.0.1", false],
    ["172.31.255.255", false],
    ["100.64.0.1", false],
    ["169.254.169.254", false],
    ["0.0.0.0", false],
    ["::", false],
    ["::1", false],
    ["fe80::1", false],
    ["fd00:ec2::254", false],
    ["::ffff:10.0.0.1", false],
    ["::ffff:8.8.8.8", true],
    // every IPv6 form that carries a loopback, private, link-local or metadata IPv4 address
    ["::ffff:127.0.0.1", false],
    ["::ffff:7f00:1", false],
    ["0:0:0:0:0:ffff:7f00:1", false],
    ["::FFFF:A9FE:A9FE", false],
    ["::7f00:1", false],
    ["::127.0.0.1", false],
    ["::a00:1", false],
    ["0:0:0:0:0:0:0:1", false],
    ["2002:7f00:1::", false],
    ["2002:c0a8:101::1", false],
    ["2002:a9fe:a9fe::", false],
    ["2002:808:808::1", true],
    ["64:ff9b::7f00:1", false],
    ["64:ff9b::8.8.8.8", false],
    ["64:ff9b:1::a00:1", false],
    ["2001:0:4136:e378:8000:63bf:80ff:fffe", false],
    ["2001:0:4136:e378:8000:63bf:f7f7:f7f7", true],
    // IPv4-translated (::ffff:0:0:0/96) and ISATAP interface ids
    ["::ffff:0:7f00:1", false],
    ["::ffff:0:127.0.0.1", false],
    ["0:0:0:0:ffff:0:a9fe:a9fe", false],
    ["::ffff:0:10.0.0.1", false],
    ["::ffff:0:8.8.8.8", true],
    ["2606:4700::5efe:7f00:1", false],
    ["2606:4700::200:5efe:192.168.0.1", false],
    ["2606:4700::5efe:808:808", true],
    ["2002:808:808::5efe:a00:1", false],
    ["fe80::1%eth0", false],
    ["fec0::1", false],
    ["fd00:ec2::254", false],
    ["ff02::1", false],
    ["2001:db8::1", false],
    ["::ffff:8.8.8.8.8", false],
    ["1:2:3:4:5:6:7:8:9", false],
    ["2606:4700:4700::1111", true],
  ])("%s is public: %s", (address, expected) => {
    expect(isPublicAddress(address)).toBe(expected);
  });
});

describe("describeHtml", () => {
  it("reads attributes in any order and quoting, and ignores empty descriptions", () => {
    expect(describeHtml("<meta content='x' name=description>")).toBe("x");
    expect(describeHtml('<meta name="description" content="  "><title>T</title>')).toBe("T");
  });

  it.each([
    ["named, numeric and unterminated references", '<meta name="description" content="caf&eacute; &hellip; &#x1F600; &#233; &amp than &lt;">', "café … 😀 é & than <"],
    ["a > inside a quoted attribute", '<meta content="a > b" name="description">', "a > b"],
    ["a meta element in a comment", '<!-- <meta name="description" content="hidden"> --><title>Shown</title>', "Shown"],
    ["a meta element in a script's text", '<script>var s = \'<meta name="description" content="code">\';</script><title>Page</title>', "Page"],
    ["an svg's title before the page's", "<body><svg><title>icon</title></svg></body>", null],
    ["a title that holds markup-like text", "<title>a <b> c &amp; d</title>", "a <b> c & d"],
    ["a property written in capitals", '<META PROPERTY="OG:DESCRIPTION" CONTENT="loud">', "loud"],
    ["a title cut off by the cap", "<title>cut here", "cut here"],
  ])("%s", (_name, page, expected) => {
    expect(describeHtml(page)).toBe(expected);
  });
});

describe("webContentResponse", () => {
  it("answers the envelope, with loopback pages only under the test setting", async () => {
    const url = `${base}/meta`;
    expect(await webContentResponse(url)).toEqual({
      status: 422,
      body: { data: null, error: { message: expect.stringMatching(/private network/) } },
    });
    process.env.QW_WEB_CONTENT_ALLOW_LOOPBACK = "1";
    try {
      expect(await webContentResponse(url)).toEqual({ status: 200, body: { data: { description: "A & B's page" }, error: null } });
    } finally {
      delete process.env.QW_WEB_CONTENT_ALLOW_LOOPBACK;
    }
  });
});
