/** Builds the title bar drawn on Windows; nothing is drawn yet. */
export async function createDecorations(): Promise<void> {}
