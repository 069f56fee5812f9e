import { Entry } from "@quendelworth/jazz-schema";
import { NOTES_HOST } from "@quendelworth/shared-model";
import { createMemoryHistory, createRootRoute, createRoute, createRouter, Outlet, RouterProvider } from "@tanstack/react-router";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { Group, type Account } from "jazz-tools";
import { JazzTestProvider } from "jazz-tools/react/testing";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import type { ReactNode } from "react";
import type { Components } from "react-markdown";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { Markdown } from "@/components/ui/markdown";
import { quendelMarkdownComponents } from "./components";
import { QuendelObjectLink, QuendelPrettyObjectLink } from "./object-links";

afterEach(cleanup);

// A router with the workspace and note routes, opened on a workspace with one parameter set.
const inWorkspace = async (ui: ReactNode, account?: Account) => {
  const root = createRootRoute({ component: Outlet });
  const workspace = createRoute({ getParentRoute: () => root, path: "/app/$workspaceId", component: () => <>{ui}</> });
  const note = createRoute({ getParentRoute: () => workspace, path: "$entryId" });
  const router = createRouter({
    routeTree: root.addChildren([workspace.addChildren([note])]),
    history: createMemoryHistory({ initialEntries: ["/app/W1?mode=focus"] }),
  });
  const app = <RouterProvider router={router} />;
  await act(async () => {
    render(account ? <JazzTestProvider account={account}>{app}</JazzTestProvider> : app);
  });
  return router;
};

const objectUrl = (kind: string, id: string) => `https://${NOTES_HOST}/ws/W2/${kind}/${id}`;

describe("Markdown blocks", () => {
  it("draws again only the block that changed while a reply streams in", () => {
    const drawn: string[] = [];
    const components: Partial<Components> = {
      p: ({ children }) => {
        drawn.push(String(children));
        return <p>{children}</p>;
      },
    };
    const { rerender, container } = render(<Markdown components={components}>{"first\n\nsecond"}</Markdown>);
    const firstParagraph = container.querySelector("p");
    drawn.length = 0;
    rerender(<Markdown components={components}>{"first\n\nsecond and more"}</Markdown>);
    expect(drawn).toEqual(["second and more"]);
    expect(container.querySelector("p")).toBe(firstParagraph);
  });

  it("shows raw HTML as text and gives unsafe links no address", async () => {
    await inWorkspace(
      <Markdown components={quendelMarkdownComponents}>
        {'<img src="x" onerror="alert(1)"> [bad](javascript:alert(1)) [good](https://example.com/a)'}
      </Markdown>,
    );
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getByText(/<img src="x"/)).toBeTruthy();
    expect(screen.getByText("bad").getAttribute("href")).toBeNull();
    const good = screen.getByText("good");
    expect([good.getAttribute("href"), good.getAttribute("target"), good.getAttribute("rel")]).toEqual([
      "https://example.com/a",
      "_blank",
      "noopener noreferrer",
    ]);
  });

  const page = window.location.origin;
  it.each([
    ["a remote image", "![chart](https://tracker.example/p.png?q=secret)", null, "https://tracker.example/p.png?q=secret"],
    ["a protocol-relative image", "![x](//tracker.example/p.png)", null, "//tracker.example/p.png"],
    ["an image of another port", `![x](${page.replace(/:\d+$/, "")}:1/p.png)`, null, `${page.replace(/:\d+$/, "")}:1/p.png`],
    ["an attachment's object address", `![photo](blob:${page}/0c1d)`, `blob:${page}/0c1d`, null],
    ["a blob of another origin", "![x](blob:https://tracker.example/0c1d)", null, "blob:https://tracker.example/0c1d"],
    ["an image of the page's own origin", "![logo](/brand/logo.svg)", "/brand/logo.svg", null],
  ])("%s: drawn as an image only when it is the application's own", async (_name, markdown, image, link) => {
    const { container } = render(<Markdown components={quendelMarkdownComponents}>{markdown}</Markdown>);
    // the reasoning view draws with the renderer's own components: the same rule holds there
    const { container: plain } = render(<Markdown>{markdown}</Markdown>);
    expect(plain.querySelector("img")?.getAttribute("src") ?? null).toBe(image);
    expect(container.querySelector("img")?.getAttribute("src") ?? null).toBe(image);
    const anchor = container.querySelector("a");
    expect(anchor ? new URL(anchor.getAttribute("href")!, page).href : null).toBe(link && new URL(link, page).href);
    if (anchor) expect(anchor.getAttribute("rel")).toBe("noopener noreferrer");
  });

  it.each([
    ["a fence with a language", "```python\nx = 1\n```", "python"],
    ["a fence marked c++", "```c++\nint x;\n```", "c"],
  ])("draws %s as the application code block", async (_name, markdown, header) => {
    await inWorkspace(<Markdown components={quendelMarkdownComponents}>{markdown}</Markdown>);
    expect(screen.getByText(header).className).toContain("text-muted-foreground");
    expect(screen.getByText("Copy code")).toBeTruthy();
  });

  it.each([
    ["an unknown language", "```output\n3 passed, 0 failed\n```", "output", "3 passed, 0 failed"],
    ["csv", "```csv\nname,count\nmilk,2\n```", "csv", "name,count\nmilk,2"],
    ["a tilde fence", "~~~ aa ``` ~~~\nfoo\n~~~", "aa", "foo"],
  ])("shows the text of a fence of %s plain", async (_name, markdown, header, text) => {
    await inWorkspace(<Markdown components={quendelMarkdownComponents}>{markdown}</Markdown>);
    expect(screen.getByText(header).className).toContain("text-muted-foreground");
    expect(document.querySelector("pre code")?.textContent).toBe(text);
  });

  it("draws a fence without a language as inline code", async () => {
    await inWorkspace(<Markdown components={quendelMarkdownComponents}>{"```\nplain\n```"}</Markdown>);
    expect(screen.getByText("plain").tagName).toBe("CODE");
    expect(screen.queryByText("Copy code")).toBeNull();
  });
});

describe("Markdown references and links", () => {
  it.each([
    ["a link defined in a later block", "See [the docs][d].\n\n[d]: https://x.test/docs", "the docs", "https://x.test/docs"],
    ["a link defined in an earlier block", "[d]: https://x.test/a\n\n- see [d]", "d", "https://x.test/a"],
    ["a link defined inside a quote", "> [d]: https://x.test/q\n\n[it][D]", "it", "https://x.test/q"],
    ["an image defined elsewhere, drawn as a link", "![chart][c]\n\n[c]: https://x.test/c.png", "chart", "https://x.test/c.png"],
  ])("%s resolves across the message", (_name, markdown, text, href) => {
    render(<Markdown components={quendelMarkdownComponents}>{markdown}</Markdown>);
    expect(screen.getByText(text).closest("a")?.getAttribute("href")).toBe(href);
  });

  it("takes the first of two definitions of a label, whichever block it is in", () => {
    render(<Markdown components={quendelMarkdownComponents}>{"[a]: https://x.test/1\n\n[go][a]\n\n[a]: https://x.test/2"}</Markdown>);
    expect(screen.getByText("go").closest("a")?.getAttribute("href")).toBe("https://x.test/1");
  });

  it("draws a footnote defined in another block: its mark links to its text, which shows", () => {
    const { container } = render(<Markdown components={quendelMarkdownComponents}>{"Claim[^1].\n\n[^1]: Source text."}</Markdown>);
    expect(container.textContent).not.toContain("[^1]");
    const mark = container.querySelector("sup a");
    expect(mark?.textContent).toBe("1");
    expect(container.querySelector(mark!.getAttribute("href")!)?.textContent).toContain("Source text.");
  });

  it("draws again an earlier block only when a definition it refers to arrives", () => {
    const drawn: string[] = [];
    const components: Partial<Components> = {
      ...quendelMarkdownComponents,
      p: ({ children }) => {
        drawn.push(typeof children === "string" ? children : "links");
        return <p>{children}</p>;
      },
    };
    const { rerender } = render(<Markdown components={components}>{"plain\n\nsee [d]\n\nmore"}</Markdown>);
    drawn.length = 0;
    rerender(<Markdown components={components}>{"plain\n\nsee [d]\n\nmore text"}</Markdown>);
    expect(drawn).toEqual(["more text"]);
    drawn.length = 0;
    rerender(<Markdown components={components}>{"plain\n\nsee [d]\n\nmore text\n\n[d]: https://x.test"}</Markdown>);
    expect(drawn).toEqual(["links"]);
    expect(screen.getByText("d").closest("a")?.getAttribute("href")).toBe("https://x.test");
  });

  it("keeps a link's title", () => {
    render(<Markdown components={quendelMarkdownComponents}>{'[a](https://x.test "The title") and [b][r]\n\n[r]: /r "Ref title"'}</Markdown>);
    expect(screen.getByText("a").getAttribute("title")).toBe("The title");
    expect(screen.getByText("b").getAttribute("title")).toBe("Ref title");
  });

  it.each([
    ["mailto:foo@bar.baz", "mailto:foo@bar.baz", "mailto:foo@bar.baz", ""],
    ["write to mailto:a.b-c_d@a.b/ now", "mailto:a.b-c_d@a.b", "mailto:a.b-c_d@a.b", "/ now"],
    ["xmpp:foo@bar.baz", "xmpp:foo@bar.baz", "xmpp:foo@bar.baz", ""],
    ["xmpp:foo@bar.baz/txt", "xmpp:foo@bar.baz/txt", "xmpp:foo@bar.baz/txt", ""],
    ["xmpp:foo@bar.baz/txt@bin.com", "xmpp:foo@bar.baz/txt@bin.com", "xmpp:foo@bar.baz/txt@bin.com", ""],
    ["xmpp:foo@bar.baz/txt/bin", "xmpp:foo@bar.baz/txt", "xmpp:foo@bar.baz/txt", "/bin"],
    ["ask xmpp:bot@bar.baz/desk.", "xmpp:bot@bar.baz/desk", "xmpp:bot@bar.baz/desk", "."],
    ["foo@bar.baz", "mailto:foo@bar.baz", "foo@bar.baz", ""],
  ])("links the bare address in %s whole", (markdown, href, text, rest) => {
    const { container } = render(<Markdown components={quendelMarkdownComponents}>{markdown}</Markdown>);
    const links = container.querySelectorAll("a");
    expect(links).toHaveLength(1);
    expect([links[0]!.getAttribute("href"), links[0]!.textContent]).toEqual([href, text]);
    expect(container.textContent!.endsWith(`${text}${rest}`)).toBe(true);
  });
});

describe("Markdown without components", () => {
  it("draws a fenced block in the code frame and a one-line indented block inline", async () => {
    const { container } = render(<Markdown>{"```python\nx = 1\n```\n\ntext\n\n    one line"}</Markdown>);
    const frame = container.querySelector(".not-prose.rounded-xl");
    expect(frame?.textContent).toContain("x = 1");
    const inline = screen.getByText("one line");
    expect(inline.tagName).toBe("SPAN");
    expect(inline.className).toContain("font-mono");
    // the highlighter's markup replaces the plain code once it is ready
    await waitFor(() => expect(frame?.querySelector("pre.shiki")).not.toBeNull(), { timeout: 10_000 });
  });
});

describe("object links", () => {
  it.each([
    ["notes", "N1", "/app/W2/N1?mode=focus&focus=note"],
    ["users", "user_1", "/app/W1?mode=focus&memberId=user_1"],
    ["tags", "T1", "/app/W1?mode=focus&tagId=T1"],
    ["collections", "C1", "/app/W1?mode=focus&collectionId=C1"],
    ["todoitems", "Q1", "/app/W1?mode=focus&questId=Q1"],
  ])("a %s URL links inside the application", async (kind, id, href) => {
    await inWorkspace(<Markdown components={quendelMarkdownComponents}>{`[the ${kind}](${objectUrl(kind, id)})`}</Markdown>);
    const link = screen.getByText(`the ${kind}`).closest("a");
    expect(link?.getAttribute("href")).toBe(href);
    expect(link?.getAttribute("target")).toBeNull();
    expect(link?.querySelector("svg")).not.toBeNull();
  });

  it("draws a notes-host URL that names no object as text without a link", async () => {
    await inWorkspace(<Markdown components={quendelMarkdownComponents}>{`[odd](https://${NOTES_HOST}/about)`}</Markdown>);
    expect(screen.getByText("odd").closest("a")).toBeNull();
  });

  describe("with synced records", () => {
    let account: Account;
    beforeAll(async () => {
      await setupJazzTestSync();
      account = await createJazzTestAccount({ isCurrentActiveAccount: true });
    });

    const note = (text: string, deleted: boolean) => {
      const group = Group.create({ owner: account });
      return Entry.create(
        { version: 5, deleted, text, tags: [], collections: [], quests: [], attachments: [], creatorClerkUserId: "" },
        group,
      ).$jazz.id;
    };

    it("names a note by its title, and draws nothing for a deleted note", async () => {
      const live = note("<h1>Weekly plan</h1><p>x</p>", false);
      const gone = note("<h1>Old plan</h1>", true);
      await inWorkspace(
        <>
          <QuendelPrettyObjectLink href={objectUrl("notes", live)} />
          <span data-testid="gone">
            <QuendelPrettyObjectLink href={objectUrl("notes", gone)} />
          </span>
          <QuendelObjectLink href={objectUrl("notes", gone)}>caller text</QuendelObjectLink>
        </>,
        account,
      );
      await waitFor(() => expect(screen.getByText("Weekly plan").closest("a")).not.toBeNull());
      expect(screen.getByTestId("gone").textContent).toBe("");
      expect(screen.getByText("caller text").closest("a")).not.toBeNull();
    });
  });
});
