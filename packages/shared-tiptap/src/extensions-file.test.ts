import { Editor } from "@tiptap/core";
import { afterEach, describe, expect, it, vi } from "vitest";
import { getRichEditorExtensions } from "./extensions";
import type { FileUploadOptions } from "./extensions-file";
import { docToHtml } from "./serde";

type Pending = { file: File; resolve: (id: string) => void; reject: (error: Error) => void };

const editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
});

const setup = (content = "<p>ab</p>") => {
  const pending: Pending[] = [];
  const onUploadError = vi.fn();
  const options: FileUploadOptions = {
    uploadFile: (file) => new Promise<string>((resolve, reject) => pending.push({ file, resolve, reject })),
    fileDisplay: () => null,
    onFileUploadKey: () => {},
    onUploadError,
  };
  const element = document.createElement("div");
  document.body.append(element);
  const editor = new Editor({ element, extensions: getRichEditorExtensions({ fileUpload: options, link: { linkRenderer: () => null } }), content });
  editors.push(editor);
  const paste = (...files: File[]) => {
    const event = Object.assign(new Event("paste"), { clipboardData: { files, getData: () => "", types: ["Files"] } });
    return editor.view.someProp("handlePaste", (handle) => handle(editor.view, event as unknown as ClipboardEvent, editor.state.doc.slice(0, 0)));
  };
  const widgets = () => element.querySelectorAll(".quendel-uploading").length;
  const flush = () => new Promise((r) => setTimeout(r, 0));
  return { editor, pending, paste, widgets, flush, onUploadError };
};

const file = (name: string) => new File(["x"], name, { type: "image/png" });

describe("uploads from a paste", () => {
  it("shows a widget per file and inserts the atoms in the order the uploads finish", async () => {
    const { editor, pending, paste, widgets, flush } = setup();
    editor.commands.setTextSelection(2);
    expect(paste(file("one.png"), file("two.png"))).toBe(true);
    expect(pending.map((p) => p.file.name)).toEqual(["one.png", "two.png"]);
    expect(widgets()).toBe(2);
    pending[1]!.resolve("id-two");
    await flush();
    pending[0]!.resolve("id-one");
    await flush();
    expect(widgets()).toBe(0);
    expect(docToHtml(editor.state.doc)).toBe(
      '<p>a</p><quendel-file fileid="id-two"></quendel-file><quendel-file fileid="id-one"></quendel-file><p>b</p>',
    );
  });

  it("removes the widget of a failed upload and says so", async () => {
    const { editor, pending, paste, widgets, flush, onUploadError } = setup();
    paste(file("bad.png"));
    pending[0]!.reject(new Error("offline"));
    await flush();
    expect(widgets()).toBe(0);
    expect(onUploadError).toHaveBeenCalledOnce();
    expect(docToHtml(editor.state.doc)).toBe("<p>ab</p>");
  });

  it("inserts nothing when the text holding the widget was deleted meanwhile", async () => {
    const { editor, pending, paste, flush } = setup("<p>keep</p><p>gone</p>");
    editor.commands.setTextSelection(9);
    paste(file("late.png"));
    editor.commands.deleteRange({ from: 6, to: 12 });
    pending[0]!.resolve("id-late");
    await flush();
    expect(docToHtml(editor.state.doc)).toBe("<p>keep</p>");
  });

  it("leaves a paste without files to the other handlers", () => {
    const { paste } = setup();
    expect(paste()).toBeFalsy();
  });
});
