import { LogIn, RefreshCw, RotateCcw, X } from "../../icons";
import { useI18n } from "../../i18n/useI18n";
import type { DiscordPhase } from "../../store/appStore";
import { Button } from "../Button";

interface SignInButtonsProps {
  phase: DiscordPhase;
  variant: "accent" | "primary";
  /** Icons before the texts, as the friend picker shows them. */
  icons?: boolean;
  /** Connect, or its cancel, cannot be pressed now (a command running, no usable library). */
  disabled: boolean;
  onConnect: () => void;
  onCancel: () => void;
}

/**
 * The sign-in control of every screen that shows it, so that all of them show one state: Connect,
 * which signs in through the browser; Retry for a kept session that could not reach Discord
 * (Connect resumes it); while a sign-in is under way, the turning "Authorizing…" beside a Cancel
 * that ends it; and while a session is being restored, the turning "Restoring…" alone. Restoring
 * offers no Cancel: the disconnect behind it would delete the session.
 */
export function SignInButtons({
  phase,
  variant,
  icons = false,
  disabled,
  onConnect,
  onCancel,
}: SignInButtonsProps) {
  const { t } = useI18n();
  // What is under way, turning, with nothing to press.
  const underWay = (label: string) => (
    <Button
      type="button"
      size="sm"
      variant={variant}
      disabled
      icon={<RefreshCw size={15} className="spin" />}
    >
      {label}
    </Button>
  );
  if (phase === "authorizing") {
    return (
      <>
        {underWay(t("discordAuthorizing"))}
        <Button
          type="button"
          size="sm"
          disabled={disabled}
          icon={icons ? <X size={15} /> : undefined}
          onClick={onCancel}
        >
          {t("cancel")}
        </Button>
      </>
    );
  }
  if (phase === "restoring") return underWay(t("discordRestoring"));
  const interrupted = phase === "interrupted";
  let icon;
  if (icons) icon = interrupted ? <RotateCcw size={15} /> : <LogIn size={15} />;
  return (
    <Button
      type="button"
      size="sm"
      variant={variant}
      disabled={disabled}
      icon={icon}
      onClick={onConnect}
    >
      {t(interrupted ? "retry" : "discordConnect")}
    </Button>
  );
}
