// Error-monitoring uploads, one at a time: a request in flight beside another opens a connection
// of its own (each TLS connection with its own copy of the certificate store in the network
// process), while requests in turn reuse the one kept-alive connection.

type Fetch = (input: string | URL | Request, init?: RequestInit) => Promise<Response>;

/** A fetch that starts each request once the one before it has been answered or has failed. */
export function fetchInTurn(fetchImpl: Fetch): Fetch {
  let last: Promise<unknown> = Promise.resolve();
  return (input, init) => {
    // a keep-alive request may not share the page's pooled connection; none leaves with the page here
    const run = last.then(() => fetchImpl(input, { ...init, keepalive: false }));
    last = run.catch(() => {});
    return run;
  };
}
