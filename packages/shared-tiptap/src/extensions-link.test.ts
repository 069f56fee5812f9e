import { Editor } from "@tiptap/core";
import type { CoRichText } from "jazz-tools";
import { afterEach, describe, expect, it } from "vitest";
import { inertExtensions } from "./editor.fixture";
import { isRemoteLink, remoteLinksPluginKey } from "./extensions-link";
import { REMOTE_CHANGE_META } from "./remote-change";
import { CoRichTextSync } from "./prose-mirror";
import { twoWriters } from "./two-writers.fixture";

const editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
});

const extensions = () => inertExtensions();

const openEditor = (content: string, text?: CoRichText) => {
  const editor = new Editor({
    element: document.createElement("div"),
    extensions: [...extensions(), ...(text ? [CoRichTextSync.configure({ coRichText: text })] : [])],
    content,
  });
  editors.push(editor);
  return editor;
};

/** The positions of the links that the editor marks as brought in by a remote change. */
const remoteLinks = (editor: Editor) =>
  (remoteLinksPluginKey.getState(editor.state)?.find() ?? [])
    .filter((decoration) => isRemoteLink([decoration]))
    .map((decoration) => {
      const node = editor.state.doc.nodeAt(decoration.from);
      return `${decoration.from}:${node?.type.name}:${String(node?.attrs.href)}`;
    });

const link = (href: string) => ({ type: "link", attrs: { href, title: new URL(href).hostname, description: null } });

describe("links brought in by a remote change", () => {
  it("are marked; links of the loaded document and links made here are not", () => {
    const editor = openEditor('<p>a <a href="https://loaded.example.com">loaded</a></p>');
    editor.commands.insertContentAt(2, link("https://local.example.com"));
    expect(remoteLinks(editor)).toEqual([]);

    editor.view.dispatch(
      editor.state.tr
        .insert(1, editor.schema.nodeFromJSON(link("https://remote.example.com")))
        .setMeta(REMOTE_CHANGE_META, true),
    );
    expect(remoteLinks(editor)).toEqual(["1:link:https://remote.example.com"]);
  });

  it("keep their mark as text changes around them, and lose it with their node", () => {
    const editor = openEditor("<p>ab</p>");
    editor.view.dispatch(
      editor.state.tr.insert(2, editor.schema.nodeFromJSON(link("https://remote.example.com"))).setMeta(REMOTE_CHANGE_META, true),
    );
    expect(remoteLinks(editor)).toEqual(["2:link:https://remote.example.com"]);

    // local typing before it, then a remote change next to it (which does not touch it)
    editor.commands.insertContentAt(1, "xyz");
    editor.view.dispatch(editor.state.tr.insertText("!", 6).setMeta(REMOTE_CHANGE_META, true));
    expect(remoteLinks(editor)).toEqual(["5:link:https://remote.example.com"]);
    expect(editor.state.doc.textContent).toBe("xyza!b");

    editor.view.dispatch(editor.state.tr.delete(5, 6));
    expect(remoteLinks(editor)).toEqual([]);
  });

});

describe("two open editors of one text", () => {
  const { sharedText } = twoWriters();

  it("a link that one editor pastes is marked in the other open editor of the same text only", async () => {
    const { mine, theirs } = await sharedText("<p>see </p>");

    const a = openEditor("<p>unused</p>", mine);
    const b = openEditor("<p>unused</p>", theirs);
    a.commands.insertContentAt(5, link("https://docs.example.com"));

    const deadline = Date.now() + 15_000;
    const hasLink = () => {
      let found = false;
      b.state.doc.descendants((node) => {
        found ||= node.type.name === "link";
      });
      return found;
    };
    while (!hasLink()) {
      if (Date.now() > deadline) throw new Error(`the link did not arrive: ${b.getHTML()}`);
      await new Promise((r) => setTimeout(r, 20));
    }
    expect(remoteLinks(b)).toEqual(["5:link:https://docs.example.com"]);
    expect(remoteLinks(a)).toEqual([]);
  });
});
