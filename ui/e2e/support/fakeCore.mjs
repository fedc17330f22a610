// The native side of the page bridge, faked inside the page for end-to-end tests: the real bridge
// script runs over a message handler that answers from a table the test controls.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const bridgeSource = readFileSync(
  fileURLToPath(new URL("../../bridge/page-bridge.js", import.meta.url)),
  "utf8",
);

/**
 * The init script for a page. `answers` maps a command or shell operation to {value} or {error};
 * `delays` holds answer delays in milliseconds. Every message lands in window.__fakeCore.posted;
 * a test changes answers through window.__fakeCore.answers. The names in `held` are answered
 * only when the test calls window.__fakeCore.release(name), with the answer current then.
 */
export function fakeCoreScript({ label = "main", answers = {}, delays = {}, held = [] } = {}) {
  const config = JSON.stringify({ label, answers, delays, held });
  return `(() => {
    const fake = JSON.parse(${JSON.stringify(config)});
    fake.answers["window.label"] ??= { value: fake.label };
    fake.posted = [];
    fake.waiting = {};
    fake.release = (name) => (fake.waiting[name]?.splice(0) ?? []).forEach((answer) => answer());
    window.__fakeCore = fake;
    window.webkit = { messageHandlers: { parvela: { postMessage(message) {
      fake.posted.push(message);
      const name = message.kind === "invoke" ? message.command : message.op;
      const reply = () => {
        const answer = fake.answers[name] ?? { value: null };
        return "error" in answer ? { ok: false, error: answer.error } : { ok: true, value: answer.value ?? null };
      };
      if (fake.held.includes(name)) {
        return new Promise((resolve) => (fake.waiting[name] ??= []).push(() => resolve(reply())));
      }
      const answer = reply();
      return new Promise((resolve) => setTimeout(() => resolve(answer), fake.delays[name] ?? 0));
    } } } };
  })();
  ${bridgeSource}`;
}

export function settings(overrides = {}) {
  return {
    locale: "fr",
    theme: "light",
    shortcut: "CommandOrControl+Shift+Space",
    scannerEnabled: true,
    scanArchives: false,
    historyRetentionDays: 90,
    copyLinkAfterUpload: true,
    ...overrides,
  };
}

export function discordStatus(connectionState, sessionSaved = connectionState === "connected") {
  return {
    available: true,
    configured: true,
    buildMode: "test",
    sdkVersion: null,
    applicationIdConfigured: true,
    redirectUri: "http://127.0.0.1/callback",
    connectionState,
    message: "",
    sessionSaved,
  };
}

export function friend(id, displayName, isFavorite) {
  return {
    user: { id, username: displayName.toLowerCase(), displayName, avatarUrl: null, isBot: false },
    relationshipKind: "discord",
    presence: "online",
    isFavorite,
  };
}

/** A core that answers a healthy start: the given settings, one history item, Discord connected. */
export function healthyCore(settingsOverrides = {}) {
  return {
    get_bootstrap: {
      value: {
        settings: settings(settingsOverrides),
        history: [
          {
            id: "h1",
            title: "trace.log",
            service: "tolvane",
            legacyService: null,
            remoteId: "r",
            objectKey: null,
            size: 10,
            mimeType: "text/plain",
            createdAt: "2026-12-01T10:00:00.000Z",
            expiresAt: null,
            deletedAt: "2026-12-02T10:00:00.000Z",
            status: "deleted",
          },
        ],
        discordSends: [],
      },
    },
    discord_sdk_status: { value: discordStatus("connected") },
    discord_get_current_user: { value: friend("7", "Me", false).user },
    discord_list_friends: { value: [friend("1", "Ana", false), friend("2", "Bo", false)] },
    get_discord_send_history: { value: [] },
  };
}
