const MINUTE = 60;
const HOUR = 3_600;
const DAY = 86_400;
const WEEK = 604_800;

/** A time in ms as ISO text; "" for a value that is no date (a record's stamp is whatever its writer set). */
export const isoTime = (ms: number): string => {
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? "" : date.toISOString();
};

/** The UTC day (year-month-day) of a time in ms; "" for a value that is no date. */
export const utcDay = (ms: number): string => isoTime(ms).split("T")[0] ?? "";

const pad = (n: number, width: number) => String(n).padStart(width, "0");

/**
 * The calendar day (year-month-day) of a time in ms in the person's own time zone, the day shown
 * beside a note; "" for a value that is no date. Years outside 0-9999 are written as ISO writes them.
 */
export const localDay = (ms: number): string => {
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return "";
  const year = date.getFullYear();
  const y = year >= 0 && year <= 9999 ? pad(year, 4) : (year < 0 ? "-" : "+") + pad(Math.abs(year), 6);
  return `${y}-${pad(date.getMonth() + 1, 2)}-${pad(date.getDate(), 2)}`;
};

/** "now", "5m", "3h", "2d", else the locale's short date; "" for a date that is none. */
export const formatRelativeTime = (date: Date): string => {
  if (Number.isNaN(date.getTime())) return "";
  const s = Math.floor((Date.now() - date.getTime()) / 1000);
  if (s < MINUTE) return "now";
  if (s < HOUR) return `${Math.floor(s / MINUTE)}m`;
  if (s < DAY) return `${Math.floor(s / HOUR)}h`;
  if (s < WEEK) return `${Math.floor(s / DAY)}d`;
  return date.toLocaleDateString();
};

/** The start of the clock hour containing `ms`. */
export const roundToHours = (ms: number): number => Math.floor(ms / 3_600_000) * 3_600_000;
