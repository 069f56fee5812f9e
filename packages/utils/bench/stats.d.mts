export declare const sorted: (values: readonly number[]) => number[];
export declare const percentile: (values: readonly number[], p: number) => number;
export declare const median: (values: readonly number[]) => number;
export declare const seededRandom: (seed: number) => () => number;
