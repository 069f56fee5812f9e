const MINUTE = 60;
const HOUR = 3_600;
const DAY = 86_400;
const WEEK = 604_800;

/** "now", "5m", "3h", "2d", else the locale's short date. */
export const formatRelativeTime = (date: Date): string => {
  const s = Math.floor((Date.now() - date.getTime()) / 1000);
  if (s < MINUTE) return "now";
  if (s < HOUR) return `${Math.floor(s / MINUTE)}m`;
  if (s < DAY) return `${Math.floor(s / HOUR)}h`;
  if (s < WEEK) return `${Math.floor(s / DAY)}d`;
  return date.toLocaleDateString();
};

/** The start of the clock hour containing `ms`. */
export const roundToHours = (ms: number): number => Math.floor(ms / 3_600_000) * 3_600_000;
