// The page's `http` namespace: `fetch(input, init)` run by the shell ("plugin:http|fetch…"), answering
// a real Response whose body streams from the shell. Only https addresses are allowed.
// Bytes travel as base64 text both ways: the request body in `clientConfig.data`, each body chunk
// from fetch_read_body in `data` ({ data, done }).
// Extra init fields: connectTimeout (ms), maxRedirections (0 turns redirects off; default 20).
(function () {
  "use strict";
  var D = window.__DESKTOP__;
  if (!D || D.http) return;

  function invoke(cmd, args) { return D.core.invoke("plugin:http|" + cmd, args); }

  function toBase64(bytes) {
    var s = "";
    for (var i = 0; i < bytes.length; i += 0x8000)
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }
  function fromBase64(text) {
    var s = atob(text), out = new Uint8Array(s.length);
    for (var i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  }
  function abortError() {
    return new DOMException("The request was aborted.", "AbortError");
  }

  var NULL_BODY = [101, 103, 204, 205, 304];

  async function fetch(input, init) {
    init = init || {};
    var signal = init.signal || (input instanceof Request ? input.signal : null);
    if (signal && signal.aborted) throw abortError();

    var req = new Request(input, init);
    var body = new Uint8Array(await req.arrayBuffer());
    var headers = [];
    req.headers.forEach(function (value, name) { headers.push([name, value]); });

    var rid = await invoke("fetch", {
      clientConfig: {
        method: req.method,
        url: req.url,
        headers: headers,
        data: body.length ? toBase64(body) : null,
        connectTimeout: init.connectTimeout,
        maxRedirections: init.maxRedirections
      }
    });
    var cancel = function () { return invoke("fetch_cancel", { rid: rid }).catch(function () {}); };
    if (signal) {
      if (signal.aborted) { await cancel(); throw abortError(); }
      signal.addEventListener("abort", cancel, { once: true });
    }

    var head;
    try {
      head = await invoke("fetch_send", { rid: rid });
    } catch (e) {
      if (signal && signal.aborted) throw abortError();
      throw new TypeError(String(e));
    }

    var stream = null;
    if (NULL_BODY.indexOf(head.status) >= 0 || req.method === "HEAD") {
      cancel();
    } else {
      stream = new ReadableStream({
        pull: function (controller) {
          return invoke("fetch_read_body", { rid: rid }).then(function (chunk) {
            if (chunk.done) {
              controller.close();
              if (signal) signal.removeEventListener("abort", cancel);
            } else {
              controller.enqueue(fromBase64(chunk.data));
            }
          }, function (e) {
            controller.error(signal && signal.aborted ? abortError() : new TypeError(String(e)));
          });
        },
        cancel: cancel
      });
    }

    var response = new Response(stream, { status: head.status, statusText: head.statusText, headers: head.headers });
    Object.defineProperty(response, "url", { value: head.url });
    return response;
  }

  Object.defineProperty(D, "http", { value: Object.freeze({ fetch: fetch }), enumerable: true });
})();
