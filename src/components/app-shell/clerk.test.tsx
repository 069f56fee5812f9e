import { act, cleanup, render, screen } from "@testing-library/react";
import { Component, type ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

// The page's one authentication load, settled by each case.
const auth = vi.hoisted(() => {
  let settle!: { resolve: (clerk: unknown) => void; reject: (error: Error) => void };
  const initClerk = vi.fn(
    () =>
      new Promise((resolve, reject) => {
        settle = { resolve, reject };
      }),
  );
  return { initClerk, settle: () => settle };
});
vi.mock("@quendelworth/auth-client", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  initClerk: auth.initClerk,
}));

const fakeClerk = { publishableKey: "pk_test_unit", loaded: true, user: null, session: null, client: {}, addListener: () => () => {} };

class Boundary extends Component<{ children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null };
  static getDerivedStateFromError(error: Error) {
    return { error: error.message };
  }
  render() {
    return this.state.error ? <p>failed: {this.state.error}</p> : this.props.children;
  }
}

const load = async () => {
  vi.resetModules();
  return import("./clerk");
};

afterEach(cleanup);

describe("the authentication loader", () => {
  it("shows the routes as soon as the client has loaded, with no hold-back after the loading view", async () => {
    const { AppClerkLoader } = await load();
    render(<AppClerkLoader><p>routes</p></AppClerkLoader>);
    expect(screen.queryByText("routes")).toBeNull();
    // A suspending boundary that showed its fallback would keep the content back for 300 ms here.
    await act(async () => auth.settle().resolve(fakeClerk));
    expect(screen.getByText("routes")).toBeTruthy();
    expect(auth.initClerk).toHaveBeenCalledTimes(1);
  });

  it("hands a failed load to the error boundary", async () => {
    const { AppClerkLoader } = await load();
    render(
      <Boundary>
        <AppClerkLoader><p>routes</p></AppClerkLoader>
      </Boundary>,
    );
    await act(async () => auth.settle().reject(new Error("no service")));
    expect(screen.getByText("failed: no service")).toBeTruthy();
  });
});
