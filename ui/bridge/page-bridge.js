// The page bridge: the shell injects this script at document start into every page it shows,
// before any script of the page runs. It is the page's only way to the core and to the shell;
// BRIDGE.md describes the contract. The shell embeds this file unchanged, since the page's
// content security policy names it by its SHA-256.
(() => {
  "use strict";
  const handler = window.webkit?.messageHandlers?.parvela;
  if (!handler || window.__PARVELA__ !== undefined) return;

  // Event name -> { entries: [[listener id, handler], ...] }. An entries array is never changed
  // once stored: listen and unlisten store a new one, so an event goes to the listeners there
  // were when it started and delivery copies nothing per event. The holder of a name stays, so a
  // batch looks it up once for a run of events of that name.
  const listeners = new Map();
  let nextListenerId = 1;

  const report = typeof window.reportError === "function" ? window.reportError : console.error;

  const holderOf = (name) => {
    let holder = listeners.get(name);
    if (!holder) listeners.set(name, (holder = { entries: [] }));
    return holder;
  };

  const dispatch = (holder, name, payload) => {
    const entries = holder.entries;
    for (let i = 0; i < entries.length; i++) {
      const id = entries[i][0];
      try {
        entries[i][1]({ event: name, id, payload });
      } catch (error) {
        report(error);
      }
    }
  };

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
      const holder = holderOf(name);
      holder.entries = [...holder.entries, [id, callback]];
      return Promise.resolve(() => {
        holder.entries = holder.entries.filter((entry) => entry[0] !== id);
      });
    },
    // Called by the shell for an event it emits to this page. It never throws back into the
    // shell: a failing handler is reported and the others still run.
    deliver(event, payload) {
      const name = String(event);
      const holder = listeners.get(name);
      if (holder) dispatch(holder, name, payload === undefined ? null : payload);
    },
    // Called by the shell with a batch of events: the JSON text of an array of [event, payload]
    // entries, delivered in their order as deliver would deliver them one by one.
    deliverBatch(text) {
      let batch;
      try {
        batch = JSON.parse(text);
      } catch (error) {
        report(error);
        return;
      }
      if (!Array.isArray(batch)) return;
      let name = null;
      let holder = null;
      for (const entry of batch) {
        if (!Array.isArray(entry) || typeof entry[0] !== "string") continue;
        if (entry[0] !== name) {
          name = entry[0];
          // Made when missing, so a listener that a handler adds for this name during the
          // batch gets the events after the one that added it, as with deliver.
          holder = holderOf(name);
        }
        dispatch(holder, name, entry[1] === undefined ? null : entry[1]);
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
