// Caches that hold one person's data register here; a change of person clears them at once. A cache
// registers when its module loads, so the sign-in page does not load the signed-in screens' code
// just to clear caches that do not exist yet.
const clears = new Set<() => void>();

export function registerPersonCache(clear: () => void): void {
  clears.add(clear);
}

export function clearPersonCaches(): void {
  for (const clear of clears) clear();
}
