/** The longest file name the file systems of the desktop take, in bytes of UTF-8. */
export const MAX_FILE_NAME_BYTES = 255;

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

/** The text's user-perceived characters, so a cut never splits a letter from its marks or an emoji. */
const characters = (text: string): string[] =>
  typeof Intl.Segmenter === "function"
    ? Array.from(new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text), (s) => s.segment)
    : Array.from(text);

/**
 * The name cut to at most `maxBytes` bytes of UTF-8 at a character boundary, its extension (".md",
 * ".tar.gz" counts as ".gz") kept; a name that fits comes back as it is.
 */
export function fitFileName(name: string, maxBytes = MAX_FILE_NAME_BYTES): string {
  if (utf8Length(name) <= maxBytes) return name;
  const dot = name.lastIndexOf(".");
  const extension = dot > 0 && utf8Length(name.slice(dot)) <= maxBytes / 4 ? name.slice(dot) : "";
  let room = maxBytes - utf8Length(extension);
  let stem = "";
  for (const character of characters(name.slice(0, name.length - extension.length))) {
    const size = utf8Length(character);
    if (size > room) break;
    stem += character;
    room -= size;
  }
  return stem + extension;
}
