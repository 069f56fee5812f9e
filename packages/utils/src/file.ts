export const isImageMime = (mimeType: string): boolean => mimeType.startsWith("image/");

const MIME_BY_EXTENSION: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  svg: "image/svg+xml",
  avif: "image/avif",
  heic: "image/heic",
  pdf: "application/pdf",
  json: "application/json",
  zip: "application/zip",
  txt: "text/plain",
  md: "text/markdown",
  csv: "text/csv",
  html: "text/html",
  htm: "text/html",
  mp3: "audio/mpeg",
  wav: "audio/wav",
  mp4: "video/mp4",
  webm: "video/webm",
  mov: "video/quicktime",
};

/** The extension of a file name, lower-cased and without the dot; "" when there is none. */
export const fileExtension = (fileName: string): string => {
  const dot = fileName.lastIndexOf(".");
  return dot <= 0 || dot === fileName.length - 1 ? "" : fileName.slice(dot + 1).toLowerCase();
};

/** The MIME type for a file name's extension, or undefined when it is not known. */
export const mimeTypeForFileName = (fileName: string): string | undefined =>
  MIME_BY_EXTENSION[fileExtension(fileName)];
