// The page bridge: the shell injects this script at document start into every page it shows,
// before any script of the page runs. It is the page's only way to the core and to the shell;
// BRIDGE.md describes the contract. The shell embeds this file unchanged, since the page's
// content security policy names it by its SHA-256.
(() => {
  "use strict";
  const handler = window.webkit?.messageHandlers?.parvela;
  if (!handler || window.__PARVELA__ !== undefined) return;

  const listeners = new Map(); // event name -> Map(listener id -> handler)
  let nextListenerId = 1;

  const report = typeof window.reportError === "function" ? window.reportError : console.error;

  // Every message gets exactly one reply, an envelope {ok, value} or {ok, error}: WebKit would
  // turn a rejected reply into a bare Error(string) and lose the core's error record.
  const send = (message) =>
    Promise.resolve(handler.postMessage(message)).then((reply) => {
      if (reply !== null && typeof reply === "object") {
        if (reply.ok === true) return reply.value === undefined ? null : reply.value;
        if (reply.ok === false) throw reply.error;
      }
      throw "The shell answered without a reply envelope.";
    });

  const bridge = {
    invoke(command, args) {
      return send({ kind: "invoke", command: String(command), args: args ?? {} });
    },
    call(op, args) {
      return send({ kind: "shell", op: String(op), args: args ?? {} });
    },
    listen(event, callback) {
      const name = String(event);
      const id = nextListenerId++;
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(id, callback);
      return Promise.resolve(() => {
        listeners.get(name)?.delete(id);
      });
    },
    // Called by the shell for every event it emits to this page. It never throws back into the
    // shell: a failing handler is reported and the others still run.
    deliver(event, payload) {
      const registered = listeners.get(String(event));
      if (!registered) return;
      for (const [id, callback] of [...registered]) {
        try {
          callback({ event: String(event), id, payload: payload === undefined ? null : payload });
        } catch (error) {
          report(error);
        }
      }
    },
  };

  Object.defineProperty(window, "__PARVELA__", {
    value: Object.freeze(bridge),
    configurable: false,
    enumerable: false,
    writable: false,
  });
})();
