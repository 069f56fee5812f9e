import { createRouter } from "@tanstack/react-router";
import { routeTree } from "@/routeTree.gen";

export function makeRouter(options: Partial<Parameters<typeof createRouter>[0]> = {}) {
  return createRouter({ routeTree, ...options });
}

export const router = makeRouter();

declare module "@tanstack/react-router" {
  interface Register {
    router: typeof router;
  }
}
