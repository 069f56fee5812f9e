import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { Editor } from "@tiptap/react";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { co, Group, type Account } from "jazz-tools";
import { JazzTestProvider } from "jazz-tools/react/testing";
import { createJazzTestAccount, setupJazzTestSync } from "jazz-tools/testing";
import { createRef, type ReactNode, useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { QwFile } from "@quendelworth/jazz-schema";
import { Toaster } from "@/components/ui/toaster";
import { VORNAK_URL } from "@/env";
import { downloadFile } from "@/lib/download";
import { fetchDescription } from "./fetch-description";
import { ExternalLinkRenderer } from "./link-renderer";
import { CoRichTextEditor, RichTextEditor } from "./rich-text-editor";

const token = vi.hoisted(() => ({ value: "tok-qw-main" as string | null, templates: [] as unknown[] }));
vi.mock("@/components/app-shell/clerk", () => ({
  loadClerkOnce: async () => ({
    session: {
      getToken: async (options: unknown) => {
        token.templates.push(options);
        return token.value;
      },
    },
  }),
}));

const fetchMock = vi.fn<typeof fetch>();
beforeEach(() => {
  token.value = "tok-qw-main";
  token.templates.length = 0;
  fetchMock.mockReset();
  vi.stubGlobal("fetch", fetchMock);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const answer = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

describe("fetchDescription", () => {
  it("asks the backend with a qw-main token and returns the description", async () => {
    fetchMock.mockResolvedValue(answer(200, { data: { description: "A page" }, error: null }));
    await expect(fetchDescription({ url: "https://example.com/a?b=c" })).resolves.toBe("A page");
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe(`${VORNAK_URL}/rpc/webContent?url=https%3A%2F%2Fexample.com%2Fa%3Fb%3Dc`);
    expect(init?.headers).toEqual({ Authorization: "Bearer tok-qw-main" });
    expect(token.templates).toEqual([{ template: "qw-main" }]);
  });

  it.each([
    ["a status outside 2xx", () => answer(502, {}), "Failed to fetch description: 502"],
    ["an error envelope", () => answer(200, { data: null, error: { message: "blocked" } }), "Failed to fetch description"],
    ["a body of neither form", () => answer(200, { description: "x" }), /invalid_union|Invalid input/],
  ])("fails on %s", async (_name, response, message) => {
    fetchMock.mockResolvedValue(response());
    await expect(fetchDescription({ url: "https://example.com" })).rejects.toThrow(message);
  });

  it("fails without a session, before any request", async () => {
    token.value = null;
    await expect(fetchDescription({ url: "https://example.com" })).rejects.toThrow("Not logged in");
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

const withQueries = (ui: ReactNode, client = new QueryClient({ defaultOptions: { queries: { retry: false } } })) => (
  <QueryClientProvider client={client}>{ui}</QueryClientProvider>
);

describe("external link chips", () => {
  it("fetch a missing description once for chips of one address and write it into each", async () => {
    fetchMock.mockResolvedValue(answer(200, { data: { description: "Docs home" }, error: null }));
    const first = vi.fn();
    const second = vi.fn();
    render(
      withQueries(
        <>
          <ExternalLinkRenderer href="https://docs.example.com" title="docs" description="" updateLink={first} />
          <ExternalLinkRenderer href="https://docs.example.com" title="docs" description=" " updateLink={second} />
        </>,
      ),
    );
    await waitFor(() => expect(first).toHaveBeenCalledWith({ description: "Docs home" }));
    expect(second).toHaveBeenCalledWith({ description: "Docs home" });
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it("show the description of a link another editor inserted, and leave writing it to that editor", async () => {
    fetchMock.mockResolvedValue(answer(200, { data: { description: "Docs home" }, error: null }));
    const asker = vi.fn();
    const updateLink = vi.fn();
    render(
      withQueries(
        <>
          <ExternalLinkRenderer href="https://docs.example.com" title="docs" description="" updateLink={asker} />
          <ExternalLinkRenderer href="https://docs.example.com" title="docs" description="" updateLink={updateLink} insertedRemotely />
        </>,
      ),
    );
    // both chips get the answer in one render: once the first has written it, the second has decided
    await waitFor(() => expect(asker).toHaveBeenCalledWith({ description: "Docs home" }));
    expect(fetchMock).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getAllByTestId("link-chip")[1]!);
    expect(await screen.findByText("Docs home")).toBeTruthy();
    expect(updateLink).not.toHaveBeenCalled();
  });

  it.each([
    ["written by two editors at once", "Docs homeDocs home", true],
    ["written by three editors at once", "Docs homeDocs homeDocs home", true],
    ["written once", "Docs home", false],
    ["a description of its own that starts alike", "Docs home, the start page", false],
  ])("write a loaded link's description back once when it is %s", async (_name, stored, repaired) => {
    fetchMock.mockResolvedValue(answer(200, { data: { description: "Docs home" }, error: null }));
    const asker = vi.fn();
    const updateLink = vi.fn();
    render(
      withQueries(
        <>
          <ExternalLinkRenderer href="https://docs.example.com" title="docs" description="" updateLink={asker} />
          <ExternalLinkRenderer href="https://docs.example.com" title="docs" description={stored} updateLink={updateLink} />
        </>,
      ),
    );
    // both chips get the answer in one render: once the first has written it, the second has decided
    await waitFor(() => expect(asker).toHaveBeenCalledWith({ description: "Docs home" }));
    expect(updateLink.mock.calls).toEqual(repaired ? [[{ description: "Docs home" }]] : []);
  });

  it.each([
    ["a disallowed address", "javascript:alert(1)", ""],
    ["a link that has a description", "https://example.com", "Known"],
  ])("never fetch for %s", async (_name, href, description) => {
    const client = new QueryClient();
    render(withQueries(<ExternalLinkRenderer href={href} title="t" description={description} updateLink={vi.fn()} />, client));
    // a query that may run starts fetching as the chip mounts
    expect(client.getQueryCache().getAll().map((q) => q.state.fetchStatus)).toEqual(["idle"]);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("saves a disallowed address as title and description only", async () => {
    const updateLink = vi.fn();
    render(withQueries(<ExternalLinkRenderer href="https://old.example.com" title="Old" description="d" updateLink={updateLink} />));
    fireEvent.click(screen.getByTestId("link-chip"));
    fireEvent.click(await screen.findByLabelText("Edit link"));
    fireEvent.change(screen.getByLabelText("URL"), { target: { value: "javascript:void(0)" } });
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "New" } });
    fireEvent.click(screen.getByText("Save"));
    expect(updateLink).toHaveBeenCalledWith({ title: "New", description: "d" });
  });
});

describe("the editor host", () => {
  let account: Account;
  beforeAll(async () => {
    await setupJazzTestSync();
    account = await createJazzTestAccount({ isCurrentActiveAccount: true });
  });

  // The editor focuses on the next frame; frames run in the order they were asked for.
  const nextFrame = () => new Promise((r) => requestAnimationFrame(r));
  const newText = (html: string) => co.richText().create(html, Group.create({ owner: account }));

  const mount = async (props: { textId: string; autofocus?: "end"; uploadFile?: (file: File) => Promise<string> }) => {
    const editorRef = createRef<Editor | null>() as { current: Editor | null };
    render(
      <JazzTestProvider account={account}>
        {withQueries(<CoRichTextEditor uploadFile={props.uploadFile ?? (async () => "f")} editorRef={editorRef} {...props} />)}
        <Toaster />
      </JazzTestProvider>,
    );
    await waitFor(() => expect(editorRef.current).not.toBeNull());
    return editorRef;
  };

  it("shows the stored text and writes edits back", async () => {
    const text = newText("<p>hello</p>");
    const editor = await mount({ textId: text.$jazz.id });
    await waitFor(() => expect(screen.getByText("hello")).toBeTruthy());
    act(() => {
      editor.current!.commands.insertContentAt(6, "!");
    });
    expect(text.toString()).toBe("<p>hello!</p>");
  });

  it.each([
    ["with autofocus takes the focus back", "end" as const, true],
    ["without autofocus leaves it", undefined, false],
  ])("on a window focus, an editor %s", async (_name, autofocus, focused) => {
    const text = newText("<p>x</p>");
    const editor = await mount({ textId: text.$jazz.id, ...(autofocus ? { autofocus } : {}) });
    act(() => {
      (editor.current!.view.dom as HTMLElement).blur();
    });
    expect(editor.current!.isFocused).toBe(false);
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
      await nextFrame();
    });
    expect(editor.current!.isFocused).toBe(focused);
  });

  it.each([
    ["with autofocus has the focus, the caret at its end", "end" as const, true],
    ["without autofocus leaves it on the button", undefined, false],
  ])("opened by a press, an editor %s as soon as the press is handled", (_name, autofocus, focused) => {
    const text = newText("<p>first</p>");
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Open
          </button>
          {open && <RichTextEditor value={text} uploadFile={async () => "f"} {...(autofocus ? { autofocus } : {})} />}
        </>
      );
    }
    render(<JazzTestProvider account={account}>{withQueries(<Opener />)}</JazzTestProvider>);
    const button = screen.getByRole("button", { name: "Open" });
    button.focus();
    fireEvent.click(button);
    // no timer and no frame in between: the next key typed goes where the focus is now
    const editor = document.querySelector(".tiptap");
    expect(document.activeElement === editor).toBe(focused);
    expect(document.activeElement === button).toBe(!focused);
    if (focused) expect(window.getSelection()?.focusNode?.textContent).toBe("first");
  });

  it("in the shell, takes the focus back on the shell's focus event of its window", async () => {
    let onFocus: (() => void) | undefined;
    const unlisten = vi.fn(async () => {});
    vi.stubGlobal("__DESKTOP_INIT__", { windowLabel: "main", os: { type: "linux" }, plugins: {} });
    vi.stubGlobal("__DESKTOP__", {
      core: {},
      event: {
        listen: vi.fn(async (event: string, handler: () => void, options: unknown) => {
          expect([event, options]).toEqual(["desktop://focus", { target: { kind: "Window", label: "main" } }]);
          onFocus = handler;
          return unlisten;
        }),
      },
    });
    const text = newText("<p>x</p>");
    const editor = await mount({ textId: text.$jazz.id, autofocus: "end" });
    await waitFor(() => expect(onFocus).toBeDefined());
    act(() => {
      (editor.current!.view.dom as HTMLElement).blur();
    });
    await act(async () => {
      onFocus!();
      await nextFrame();
    });
    expect(editor.current!.isFocused).toBe(true);
    cleanup();
    await waitFor(() => expect(unlisten).toHaveBeenCalled());
  });

  it("draws file atoms: a downloadable file, and a notice for an atom without id", async () => {
    const group = Group.create({ owner: account });
    const content = await co.fileStream().createFromBlob(new Blob(["hello"], { type: "text/plain" }), { owner: group });
    const file = QwFile.create({ version: 1, kind: "file", fileName: "report.txt", fileContentType: "text/plain", content }, group);
    const writeFile = vi.fn(async () => {});
    vi.stubGlobal("__DESKTOP__", { core: {}, fs: { BaseDirectory: { Download: 7 }, writeFile } });
    const text = newText(`<quendel-file fileid="${file.$jazz.id}"></quendel-file><quendel-file fileid=""></quendel-file>`);
    await mount({ textId: text.$jazz.id });
    expect(await screen.findByText("report.txt")).toBeTruthy();
    expect(screen.getByText("Something went wrong! The file id is invalid")).toBeTruthy();
    fireEvent.click(screen.getByText("Download"));
    await waitFor(() => expect(writeFile).toHaveBeenCalledWith("report.txt", new TextEncoder().encode("hello"), { baseDir: 7 }));
    expect(screen.getByText("Download").closest("button")?.disabled).toBe(true);
  });

  // fields another member wrote past the schema: the file still draws, and so does everything around it
  it("draws a file whose name and content type are no text, and the file beside it", async () => {
    const group = Group.create({ owner: account });
    const content = await co.fileStream().createFromBlob(new Blob(["hello"], { type: "text/plain" }), { owner: group });
    const good = QwFile.create({ version: 1, kind: "file", fileName: "report.txt", fileContentType: "text/plain", content }, group);
    const spoilt = QwFile.create({ version: 1, kind: "file", fileName: "odd.txt", fileContentType: "text/plain", content }, group);
    spoilt.$jazz.raw.set("fileContentType", 42 as never);
    spoilt.$jazz.raw.set("fileName", { toString: 0 } as never);
    const text = newText(`<quendel-file fileid="${spoilt.$jazz.id}"></quendel-file><quendel-file fileid="${good.$jazz.id}"></quendel-file><p>after</p>`);
    await mount({ textId: text.$jazz.id });
    expect(await screen.findByText("report.txt")).toBeTruthy();
    await waitFor(() => expect(screen.getAllByTestId("file-attachment")).toHaveLength(2));
    expect(screen.getByText("after")).toBeTruthy();
    expect(screen.queryByText(/could not be shown/)).toBeNull();
  });

  it("tells the person when an upload fails", async () => {
    const text = newText("<p>x</p>");
    const editor = await mount({ textId: text.$jazz.id, uploadFile: async () => Promise.reject(new Error("offline")) });
    const view = editor.current!.view;
    const paste = Object.assign(new Event("paste"), { clipboardData: { files: [new File(["x"], "a.txt")], getData: () => "" } });
    act(() => {
      view.someProp("handlePaste", (handle) => handle(view, paste as unknown as ClipboardEvent, view.state.doc.slice(0, 0)));
    });
    expect(await screen.findByText("Error")).toBeTruthy();
    expect(screen.getByText(/could not be uploaded/)).toBeTruthy();
    expect(text.toString()).toBe("<p>x</p>");
  });
});

describe("downloadFile in the shell", () => {
  const writeFile = vi.fn(async () => {});
  beforeEach(() => {
    writeFile.mockClear();
    vi.stubGlobal("__DESKTOP__", { core: {}, fs: { BaseDirectory: { Download: 7 }, writeFile } });
  });

  it("writes the bytes into the Downloads folder", async () => {
    await downloadFile({ fileName: "notes.md", content: new Blob(["# hi"]) });
    expect(writeFile).toHaveBeenCalledWith("notes.md", new TextEncoder().encode("# hi"), { baseDir: 7 });
  });

  it("cuts a name over the file system's limit to fit, its extension kept", async () => {
    await downloadFile({ fileName: `${"ä".repeat(200)}.pdf`, content: new Blob(["x"]) });
    expect(writeFile).toHaveBeenCalledWith(`${"ä".repeat(125)}.pdf`, expect.any(Uint8Array), { baseDir: 7 });
  });

  it.each(["../escape.md", "sub/dir.md", "..", "a\\b.md", ""])("refuses %j without writing", async (fileName) => {
    await expect(downloadFile({ fileName, content: new Blob(["x"]) })).rejects.toThrow(/plain file name/);
    expect(writeFile).not.toHaveBeenCalled();
  });
});
