import type { ComponentProps } from "react";
import { WEB_APP_URL } from "@/env";

/** Scheme and host: the app's own scheme has no web origin, so origins are compared this way. */
const placeOf = (url: URL) => `${url.protocol}//${url.host}`;

/**
 * Whether an image address is the application's own: a path of this page's origin or of the
 * product's web host, or an attachment's object address (a blob of this page). Any other address
 * would let a crafted answer make the page fetch a URL carrying workspace text to a third party.
 */
export function isAppImageSource(src: string | undefined): boolean {
  if (!src) return false;
  let url: URL;
  try {
    url = new URL(src, window.location.href);
  } catch {
    return false;
  }
  const page = new URL(window.location.href);
  if (url.protocol === "blob:") {
    try {
      return placeOf(new URL(url.pathname)) === placeOf(page);
    } catch {
      return false;
    }
  }
  return placeOf(url) === placeOf(page) || placeOf(url) === placeOf(new URL(WEB_APP_URL));
}

/** A markdown image: drawn when it is the application's own, else a link to its address. */
export function MarkdownImage({ src, alt, title }: ComponentProps<"img">) {
  const source = typeof src === "string" ? src : undefined;
  if (isAppImageSource(source)) return <img src={source} alt={alt ?? ""} title={title} className="max-w-full" />;
  if (!source) return <span>{alt}</span>;
  return (
    <a href={source} target="_blank" rel="noopener noreferrer" className="text-purple-600 underline" title={title}>
      {alt || source}
    </a>
  );
}
