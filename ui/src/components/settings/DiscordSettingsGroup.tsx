import { MessageCircle, ShieldCheck } from "../../icons";
import { desktopApi } from "../../desktop/desktopApi";
import { useI18n } from "../../i18n/useI18n";
import { appStore, discordPhase } from "../../store/appStore";
import { Button } from "../Button";
import { SignInButtons } from "../friends/SignInButtons";

/** Connects or disconnects first, then reloads the Discord state; a refusal shows nothing. */
async function runThenRefresh(command: () => Promise<unknown>): Promise<void> {
  try {
    await command();
  } catch {
    return;
  }
  await appStore.getState().refreshDiscord();
}

/** The settings page's Discord section: who is connected, and connect or disconnect. */
export function DiscordSettingsGroup() {
  const { t } = useI18n();
  const status = appStore((state) => state.discordStatus);
  const user = appStore((state) => state.discordUser);
  const phase = discordPhase(status);
  const canConnect = status !== null && status.available && status.configured;
  // Without a user to name, a session that is there, or on its way back, is still a session.
  const title =
    user?.displayName ??
    t(
      phase === "connected" || phase === "interrupted" || phase === "restoring"
        ? "discordSessionKept"
        : "discordNotConnected",
    );

  return (
    <section className="settings-group settings-group--wide settings-discord">
      <h2>
        <MessageCircle size={17} />
        {t("discordSettings")}
      </h2>
      <div className="setting-row">
        <div className="setting-row__text">
          <strong title={title}>{title}</strong>
          <small>{status === null ? t("discordUnavailableHelp") : status.message}</small>
        </div>
        <div className="settings-actions">
          {phase === "connected" ? (
            <>
              <Button
                type="button"
                size="sm"
                onClick={() => void desktopApi.discordOpenSocialSettings().catch(() => undefined)}
              >
                {t("discordSocialSettings")}
              </Button>
              <Button
                type="button"
                size="sm"
                onClick={() => void runThenRefresh(() => desktopApi.discordDisconnect())}
              >
                {t("discordDisconnect")}
              </Button>
            </>
          ) : (
            <SignInButtons
              phase={phase}
              variant="primary"
              disabled={!canConnect}
              onConnect={() => void runThenRefresh(() => desktopApi.discordConnect())}
              onCancel={() => void runThenRefresh(() => desktopApi.discordDisconnect())}
            />
          )}
        </div>
      </div>
      <p className="privacy-callout">
        <ShieldCheck size={16} />
        {t("discordPrivacyFull")}
      </p>
    </section>
  );
}
