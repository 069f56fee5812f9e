export type Figures = { name: string; p50: number; p95: number; baseP50: number; baseP95: number };

/** One line a figure: p50 and p95 in milliseconds beside the zero-weight graph's, and their ratio. */
export const report = (where: string, figures: Figures[]): string =>
  figures
    .map(
      (f) =>
        `${where} ${f.name}: p50 ${f.p50.toFixed(2)} ms, p95 ${f.p95.toFixed(2)} ms; ` +
        `zero-weight graph p50 ${f.baseP50.toFixed(2)} ms, p95 ${f.baseP95.toFixed(2)} ms; ratio (p50) ${(f.p50 / f.baseP50).toFixed(2)}`,
    )
    .join("\n");
