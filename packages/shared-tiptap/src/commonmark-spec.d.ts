declare module "commonmark-spec" {
  /** One example of the CommonMark spec: its markdown (tabs shown as "→") and the HTML it reads as. */
  export type SpecExample = { markdown: string; html: string; section: string; number: number };
  export const tests: SpecExample[];
  export const text: string;
}
