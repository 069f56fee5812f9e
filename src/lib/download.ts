import { desktop } from "@/lib/desktop";
import { fitFileName } from "@/lib/file-name";

/**
 * The name as one file directly in the Downloads folder, cut to the file system's limit with its
 * extension kept; anything that names a folder is refused.
 */
export function downloadFileName(fileName: string): string {
  if (!fileName || fileName === "." || fileName === ".." || /[/\\\0]/.test(fileName)) {
    throw new Error(`Cannot save "${fileName}": a download must be a plain file name, without folders`);
  }
  return fitFileName(fileName);
}

/** Writes a file into the Downloads folder; an existing file of that name is replaced. */
export async function downloadFile({ fileName, content }: { fileName: string; content: Blob }): Promise<void> {
  const fs = desktop()?.fs;
  if (fs) {
    const name = downloadFileName(fileName);
    const bytes = new Uint8Array(await content.arrayBuffer());
    await fs.writeFile(name, bytes, { baseDir: fs.BaseDirectory.Download });
    return;
  }
  // a plain browser page: let the browser save it
  const url = URL.createObjectURL(content);
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = fitFileName(fileName);
    link.click();
  } finally {
    URL.revokeObjectURL(url);
  }
}
